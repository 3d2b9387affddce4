# command_events.mcr: three cards saved as graphics, and a sequence that cuts to the first,
# repeats the cut through the second and third (a repeat_thru event naming the last), and
# then runs a command event: its text saves the graphic on program, the third card, as a
# file of its own. The sequence starts from the empty sequence_new.seq beside it. Run it
# headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro command_events.mcr
global $folder $card1 $card2 $card3 $written $i $report

$folder = @working_dir
$card1 = $folder %% "/card1.kvo"
$card2 = $folder %% "/card2.kvo"
$card3 = $folder %% "/card3.kvo"
$written = $folder %% "/written_by_event.kvo"

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="Card 1"
file_save_as $card1 "Card 1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 80 0))) layer_name="Card 2"
file_save_as $card2 "Card 2"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Card 3"
file_save_as $card3 "Card 3"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$card1
sequence_cursor down
repeat_thru name=$card3
sequence_cursor down
efx_cmd name="file_save_as $written ""Saved by a command event"""

view_show program
sequence_play event=1
# The command event runs above this macro while it waits; a run that never ends is given
# up after a minute.
for $i=1 ($i<=600)&&(@effect_playing!=0) $i+=1
    wait 0.1
end

view_show program
@layer_number = 1
$report = "Command events: on program " %% @layer:layer_name %% ", written " %% (file_util $written exists)
$report = $report %% " (" %% (file_util $written comment) %% "), playing " %% @effect_playing
message_box $report
shutdown
