# motion_sequence.mcr: a motion made in the motion window and played as a sequence event.
# Two cards are saved as graphics; the motion window's new motion has the outgoing graphic
# fade out over the first tenth and the incoming one fade in; the incoming graphic is then
# made to come in from the left as well, and the motion is saved as slide_in.mot. The
# sequence cuts to the first card and plays the second with the motion over a second;
# saved, opened again and played, it leaves the second card on program. The sequence
# starts from the empty sequence_new.seq beside it. Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro motion_sequence.mcr
global $folder $g1 $g2 $mot $seq $made $saved $opened $report

$folder = @working_dir
$g1 = $folder %% "/m1_blue.kvo"
$g2 = $folder %% "/m2_red.kvo"
$mot = $folder %% "/slide_in.mot"
$seq = $folder %% "/cut_motion.seq"

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="M1 card"
file_save_as $g1 "M1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="M2 card"
file_save_as $g2 "M2"

view_show motion
motion_cursor bottom
motion_obj_edit active=1
$made = file_save_as $mot "Slide in"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$g1
sequence_cursor down
motion name=$g2 motionname=$mot rate=1 units=seconds
$saved = file_save_as $seq "Cut and motion"
sequence_list delete
sequence_list delete
$opened = file_open $seq

view_show program
sequence_play event=1

view_show program
@layer_number = 1
$report = "Motion sequence: motion " %% $made %% ", saved " %% $saved %% ", opened " %% $opened
$report = $report %% ", on program " %% @layer:layer_name %% ", playing " %% @effect_playing
message_box $report
shutdown
