# test_pictures.mcr: the pictures an operator lines a video chain up with. Each becomes the
# graphic's background and is saved as a Targa picture in the folder the program was
# started in: the colour bars (bars.tga: white, the six 75 % colours and black, 90
# columns each on a 720-column raster), the multiburst line (multiburst.tga: six bursts of
# rising frequency on a grey pedestal, the same on every line) and a frame of the border
# test (border.tga: 4 pixels of yellow around black). The key of the keyed multiburst
# (multiburst_key.tga) is the grey of the line itself. Last the keyer test (keyer_test.tga):
# an opaque and a keyable ramp at the top, five grey bars woven in below them, the colour
# bars in the lower half and a grey panel with the instructions over them. Flattening two
# layers into the background with `unshape` is then undone. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/test_pictures.mcr
global $saved $picture $flattened

$saved = 0
@root = root
colorbars
$picture = @working_dir %% "/bars.tga"
$saved += file_save_as $picture
multiburst
$picture = @working_dir %% "/multiburst.tga"
$saved += file_save_as $picture
multiburst -key
$picture = @working_dir %% "/multiburst_key.tga"
$saved += file_save_as $picture
bordertest border_size=4 border_color=@yellow
$picture = @working_dir %% "/border.tga"
$saved += file_save_as $picture
keyer_test
$picture = @working_dir %% "/keyer_test.tga"
$saved += file_save_as $picture

# A tool that flattens the layers into the background is one undo step: undo gives them
# back.
@root = root
rectangle box=(fbox 100 -100 -200 200) look=(look (face (rgb 0 0 80))) layer_name="Card"
rectangle box=(fbox 50 -50 -100 100) look=(look (face (rgb 80 0 0))) layer_name="Badge"
unshape
$flattened = @layer_count
undo
message_box ("Unshaped to " %% $flattened %% " layer, undone to " %% @layer_count %% " layers")

# The report, and the end of the run.
message_box ("Test pictures: " %% $saved %% " saved")
shutdown
