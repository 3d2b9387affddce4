# sequence_play.mcr: two cards saved as graphics, a sequence that cuts to the first and
# dissolves to the second in a second, saved, opened again and played. The program window
# shows each field of the dissolve as it is made; at the end the second card is on
# program. The sequence starts from the empty sequence_new.seq beside it (opening a
# sequence file is how a sequence window comes up). Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro sequence_play.mcr
global $folder $g1 $g2 $seq $saved $opened $report

$folder = @working_dir
$g1 = $folder %% "/g1_blue.kvo"
$g2 = $folder %% "/g2_red.kvo"
$seq = $folder %% "/cut_dissolve.seq"

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="G1 card"
file_save_as $g1 "G1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="G2 card"
file_save_as $g2 "G2"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$g1
sequence_cursor down
dissolve name=$g2 rate=1 units=seconds
$saved = file_save_as $seq "Cut and dissolve"
sequence_list delete
sequence_list delete
$opened = file_open $seq

view_show program
sequence_play event=1

view_show program
@layer_number = 1
$report = "Sequence: saved " %% $saved %% ", opened " %% $opened %% ", on program " %% @layer:layer_name
$report = $report %% ", playing " %% @effect_playing %% ", paused " %% @effect_paused
message_box $report
shutdown
