# title_picture.mcr: a graphic saved as a picture by the name it is given. A title over a
# teal background is saved with `file_save_as name=title_picture.tga`: the extension
# chooses the format, so the graphic is rendered whole at the program's raster and written
# as a Targa picture with its key (in the folder the program was started in). A .bmp,
# .tif or .jpg name would give that format instead. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/title_picture.mcr
global $picture $saved

background_shader (rgb 0 75 75)
field box=(fbox 30 -30 -280 280) look=(look (face @white) (edge @black size=4.)) font=(font "Liberation Sans" size=40. bold=1) string="Picture by name" layer_name="Title"

$picture = @working_dir %% "/title_picture.tga"
$saved = file_save_as name=$picture

message_box ("Title picture: saved " %% $saved %% " to " %% $picture)
shutdown
