# sequence_language.mcr: a sequence made and played by the language alone, with no
# sequence window and no sequence file: two cards saved as graphics, a cut to the first
# held by a delay, a dissolve to the second in half a second, then the sequence played
# from its first event. At the end the second card is on program and nothing plays.
# Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro sequence_language.mcr
global $folder $g1 $g2 $report

$folder = @working_dir
$g1 = $folder %% "/lang_g1_green.kvo"
$g2 = $folder %% "/lang_g2_white.kvo"

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 80 0))) layer_name="Green card"
file_save_as $g1 "G1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 90 90 90))) layer_name="White card"
file_save_as $g2 "G2"

# The one sequence document is there from the start: each creating command inserts its
# event at the cursor, which then moves down.
sequence_select 1
efx_cut name=$g1 control=delay time=5
sequence_cursor down
dissolve name=$g2 rate=0.5 units=seconds
sequence_select 2
$report = "Sequence: event 2 is " %% @current_event

view_show program
sequence_play event=1

view_show program
@layer_number = 1
$report = $report %% " | on program " %% @layer:layer_name %% ", playing " %% @effect_playing
message_box $report
shutdown
