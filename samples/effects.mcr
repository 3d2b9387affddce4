# effects.mcr: effects made by their commands, changed in place, and written back as the
# commands that make them: a cut, a dissolve of a second and a half that pauses the
# sequence and starts at one second, and a clear (which moves the whole graphic, 2, whatever
# it is asked). Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/effects.mcr
global $cut $fade $clear $report

$cut = efx_cut insert=0
$fade = dissolve rate=2 units=seconds control=pause intime=00:00:01:00 insert=0
edit $fade rate=1.5
$clear = efx_clear components=layers insert=0

$report = "Effects: " %% (obj2str $cut) %% " | " %% (obj2str $fade) %% " | " %% (obj2str $clear)
$report = $report %% " | rate " %% $fade:rate %% ", clear moves " %% $clear:components
message_box $report
shutdown
