# prompts.mcr: the number and colour prompts, each the program's own dialog (a numeric
# edit with its spin button; four percent edits beside a colour swatch). With a person at
# the display the dialogs wait for an answer; headless they keep their defaults and say so
# in the log. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro verbose samples/prompts.mcr
global $lines $colour
$lines = getnum "Lines of text" init=12 minimum=1 maximum=20 increment=1 type=integer title="Lines"
$colour = getcolor "Headline colour" color=(rgb 100 50 0) title="Headline"
message_box ("Prompts: lines " %% $lines %% ", colour " %% (obj2str $colour))
shutdown
