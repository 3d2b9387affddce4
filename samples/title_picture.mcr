# title_picture.mcr: a graphic saved as pictures by the names it is given, and a picture
# opened as the background of a new graphic. A title over a teal background is saved with
# `file_save_as name=title_picture.tga`: the extension chooses the format, so the graphic
# is rendered whole at the program's raster and written as a Targa picture with its key.
# Saved as title_picture.bmp too, the BMP is opened again: it becomes the background of a
# new graphic (named title_picture.qvx, beside the picture), which is saved as
# from_bmp.tga, the same picture. All files go to the folder the program was started in.
# Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/title_picture.mcr
global $picture $saved $bmp $saved_bmp $opened $again

background_shader (rgb 0 75 75)
field box=(fbox 30 -30 -280 280) look=(look (face @white) (edge @black size=4.)) font=(font "Liberation Sans" size=40. bold=1) string="Picture by name" layer_name="Title"

$picture = @working_dir %% "/title_picture.tga"
$saved = file_save_as name=$picture
$bmp = @working_dir %% "/title_picture.bmp"
$saved_bmp = file_save_as name=$bmp

$opened = file_open $bmp
$again = file_save_as name=(@working_dir %% "/from_bmp.tga")

message_box ("Title picture: saved " %% $saved %% " to " %% $picture %% ", as BMP " %% $saved_bmp %% ", opened " %% $opened %% " as the background of a graphic of " %% @layer_count %% " layers, saved again " %% $again)
shutdown
