# preview_program.mcr: one title on the preview, another on the program, then the two
# swapped. The preview window gets a red card reading "WEATHER", the program window a
# blue card reading "NEWS"; "transfer swap" takes the red card to air in the program
# window and brings the blue one back to the preview. The program window's picture is
# what the video output shows. Headless the report goes to the log:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/preview_program.mcr
global $first $second

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Weather card"
field box=(fbox 40 -40 -250 250) look=(look (face @white)) font=(font "Liberation Sans" size=48.) horizontal=center string="WEATHER" layer_name="Weather text" add=1

view_show program
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="News card"
field box=(fbox 40 -40 -250 250) look=(look (face @white)) font=(font "Liberation Sans" size=48.) horizontal=center string="NEWS" layer_name="News text" add=1
@layer_number = 2
$first = @layer:layer_name

transfer swap
@layer_number = 2
$second = @layer:layer_name

message_box ("Program before the swap: " %% $first %% "; after it: " %% $second)
shutdown
