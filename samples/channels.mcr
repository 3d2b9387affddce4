# channels.mcr: the hardware settings and the preview and program channels at work. It
# changes the video standard to PAL (the raster, the world and the outputs follow), takes
# the channels offline and back online, turns the keyer on and off and swaps preview and
# program. Only the video standard is kept for the next start. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/channels.mcr
global $before $offline $online $keying
$before = @hardware:video_standard
@hardware = hardware video_standard=pal in_alpha=1
channel offline
$offline = @settings:usage
channel online
$online = @settings:usage
keyer on
$keying = @settings:keying
keyer off
transfer swap
message_box ("Video: standard " %% $before %% " became " %% @hardware:video_standard %% " with " %% @lines %% " lines and a world of " %% @resolution %% "; usage " %% $offline %% ", then " %% $online %% "; keying " %% $keying)
shutdown
