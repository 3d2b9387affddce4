# texture_page.mcr: a title's face filled with a picture, as the shader window's texture
# page fills it. With the text bar's face swatch as the window's target, the picture named
# in the page's File name and the group set to page, the window learns the face_shader line
# below (with the picture's full name); played here it gives the letters of a new title the
# same face. The graphic is saved, naming its picture relative to itself, and drawn to a
# Targa picture. pastel.jpg (a warm pastel) stands in samples/; run it in a folder holding
# a copy of it:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/texture_page.mcr
global $picture $graphic $shown $saved $drawn

$picture = @working_dir %% "/pastel.jpg"
$graphic = @working_dir %% "/texture_page.kvo"
$shown = @working_dir %% "/texture_page.tga"

background_shader (rgb 10 10 40)
field box=(fbox 150 -150 -300 300) font=(font "DejaVu Sans" size=160. bold=1) string="TX" layer_name="Title" add=1
text_cursor home
select letters
face_shader (texture $picture group=page nonnative_aspect=scale unknown_resolution=scale_full_screen how_to_scale_to_target=scale autoscale=fit)
$saved = file_save_as $graphic
$drawn = file_save_as $shown

message_box ("Texture page: graphic saved " %% $saved %% ", picture drawn " %% $drawn %% " to " %% $shown)
shutdown
