# style_tools.mcr: the current style and the tools window at work. It shows the tools
# window, gives the current style a font of its own, saves the style as a file, changes
# the style and reads the file back, then types in the style it read. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/style_tools.mcr
global $style $saved $read $font
view_show tools
@font = (font size=3. -bold)
$style = @working_dir %% "/evening.sty"
$saved = file_save_as $style "Evening style" type=style
@font = (font size=1.)
$read = file_open $style
type "Hello"
$font = obj2str @font
message_box ("Style: saved " %% $saved %% ", read " %% $read %% ", font " %% $font)
view_hide tools
shutdown
