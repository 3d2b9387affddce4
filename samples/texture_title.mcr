# texture_title.mcr: a title filled with a picture. The picture is made first: bands of
# colour rendered by the program and saved as a Targa file beside the graphic. Then the
# title: its words' faces are filled with the picture, one copy stretched across each word
# (left+right), the letters' edges with a copy per letter, and a band below them names a
# picture that is not there but may be replaced later, so it shows the stand-in. The graphic
# is saved (it refers to its picture by a name relative to itself, so the two can move
# together), and rendered to a Targa picture with its key. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/texture_title.mcr
global $folder $picture $graphic $shown $made $saved $drawn $n

$folder = @working_dir
$picture = $folder %% "/bands.tga"
$graphic = $folder %% "/texture_title.kvo"
$shown = $folder %% "/texture_title.tga"

# The picture: eight upright bands of colour around the hue circle.
@root = root
background_shader (rgb 0 0 0)
for $n=0 $n<8 $n+=1
    rectangle box=(fbox 240 -240 (-320 + $n * 80) (-240 + $n * 80)) look=(look (face (hsv ($n * 45) 85 100))) add=1
end
$made = file_save_as $picture

# The title.
@root = root
background_shader (rgb 8 10 28)
field box=(fbox 150 -20 -300 300) look=(look (face (texture name=$picture group=word hgroup="left+right" autoscale=fit)) (edge (texture name=$picture group=letter autoscale=fit) size=5.)) font=(font "Liberation Sans" size=64. bold=1) string="GOLDEN HOUR" layer_name="Title" add=1
rectangle box=(fbox -60 -160 -280 280) look=(look (face (texture name="marble.tga" group=page replaceable=1))) layer_name="Marble" add=1
$saved = file_save_as $graphic
$drawn = file_save_as $shown

message_box ("Texture title: picture made " %% $made %% ", " %% @layer_count %% " layers, graphic saved " %% $saved %% ", picture drawn " %% $drawn %% " to " %% $shown)
shutdown
