# effect_save.mcr: a red card saved as a graphic, a dissolve to it over ten frames, and its
# first four frames written to disk as numbered Targa pictures (shot07.tga to shot10.tga)
# with their keys beside them (shot07_key.tga to shot10_key.tga); frames asked the wrong
# way round write nothing; then its first three frames as a movie, spin.avi, with its key
# movie spin_key.avi, and again under names whose ending is written in capitals, UP.AVI and
# Mixed.Avi (with UP_key.AVI and Mixed_key.Avi): movies all the same. Each page of a movie
# is opaque, its frame as it shows over black. The frames are the raster's size. Run it
# headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/effect_save.mcr
global $folder $card $fade $saved $none $movie $upper $mixed $report

$folder = @working_dir
$card = $folder %% "/card_red.kvo"

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Red card"
file_save_as $card "Red"

$fade = dissolve name=$card rate=10 units=frames insert=0
$saved = effect_save name=($folder %% "/shot07.tga") effect=$fade frame1=0 frame2=3
$none = effect_save name=($folder %% "/none.tga") effect=$fade frame1=4 frame2=3
$movie = effect_save name=($folder %% "/spin") effect=$fade frame2=2
$upper = effect_save name=($folder %% "/UP.AVI") effect=$fade frame2=2
$mixed = effect_save name=($folder %% "/Mixed.Avi") effect=$fade frame2=2

$report = "Effect save: " %% $saved %% " frames, " %% $none %% " the wrong way round, " %% $movie %% " pages"
$report = $report %% "; " %% $upper %% " and " %% $mixed %% " pages in capitals"
message_box $report
shutdown
