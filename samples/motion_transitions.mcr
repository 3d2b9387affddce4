# motion_transitions.mcr: five titles, each a coloured card with two rows of text, saved as
# graphics, and a sequence that cuts to the first and then goes from title to title with
# five transitions made of motions, a second each: a push up, a wipe to the left, a climb
# of the rows, an alternate push of the rows and a slide to the right that brings the
# first title back. Saved, opened again and played, it leaves the first title on program.
# The sequence starts from the empty sequence_new.seq beside it. Run it headless from this
# folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro motion_transitions.mcr
global $folder $t1 $t2 $t3 $t4 $t5 $seq $saved $opened $report

$folder = @working_dir
$t1 = $folder %% "/t1_blue.kvo"
$t2 = $folder %% "/t2_red.kvo"
$t3 = $folder %% "/t3_green.kvo"
$t4 = $folder %% "/t4_olive.kvo"
$t5 = $folder %% "/t5_teal.kvo"
$seq = $folder %% "/transitions.seq"

view_show preview
@root = root
field box=(fbox 160 80 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="FIRST TITLE" layer_name="T1 top"
field box=(fbox 60 -20 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="Blue card" layer_name="T1 bottom"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 0 0 80))) layer_name="T1 card"
file_save_as $t1 "T1"
@root = root
field box=(fbox 160 80 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="SECOND TITLE" layer_name="T2 top"
field box=(fbox 60 -20 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="Red card" layer_name="T2 bottom"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 80 0 0))) layer_name="T2 card"
file_save_as $t2 "T2"
@root = root
field box=(fbox 160 80 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="THIRD TITLE" layer_name="T3 top"
field box=(fbox 60 -20 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="Green card" layer_name="T3 bottom"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 0 80 0))) layer_name="T3 card"
file_save_as $t3 "T3"
@root = root
field box=(fbox 160 80 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="FOURTH TITLE" layer_name="T4 top"
field box=(fbox 60 -20 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="Olive card" layer_name="T4 bottom"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 80 80 0))) layer_name="T4 card"
file_save_as $t4 "T4"
@root = root
field box=(fbox 160 80 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="FIFTH TITLE" layer_name="T5 top"
field box=(fbox 60 -20 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="Teal card" layer_name="T5 bottom"
rectangle box=(fbox 200 -200 -300 300) look=(look (face (rgb 0 80 80))) layer_name="T5 card"
file_save_as $t5 "T5"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$t1
sequence_cursor down
push_up name=$t2 rate=1 units=seconds
sequence_cursor down
wipe_left name=$t3 rate=1 units=seconds
sequence_cursor down
climb name=$t4 rate=1 units=seconds
sequence_cursor down
altpush_left name=$t5 rate=1 units=seconds
sequence_cursor down
slide_right name=$t1 rate=1 units=seconds
$saved = file_save_as $seq "Five transitions"
sequence_list delete
$opened = file_open $seq

view_show program
sequence_play event=1

view_show program
@layer_number = 1
$report = "Motion transitions: saved " %% $saved %% ", opened " %% $opened
$report = $report %% ", on program " %% @layer:layer_name %% ", playing " %% @effect_playing
message_box $report
shutdown
