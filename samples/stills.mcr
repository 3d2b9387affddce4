# stills.mcr: the stills window's work as the language does it. Four cards saved as
# graphics go in as stills the way files dropped on the window's first cell do (an event
# each, a cut held by a pause, in the order dropped), then the first still is dragged
# onto the fourth cell: the window cuts it and pastes it before the still that lay there.
# The sequence is saved as stills.seq beside this file: card 2, card 3, card 1, card 4.
# Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro stills.mcr
global $folder $saved $report

$folder = @working_dir

view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 90 0 0))) layer_name="Card 1"
file_save_as ($folder %% "/still_1.kvo") "Still 1"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 90 0))) layer_name="Card 2"
file_save_as ($folder %% "/still_2.kvo") "Still 2"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 90))) layer_name="Card 3"
file_save_as ($folder %% "/still_3.kvo") "Still 3"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 90 90 0))) layer_name="Card 4"
file_save_as ($folder %% "/still_4.kvo") "Still 4"

# The drop on the first cell: each file inserted at that cell, the last first.
view_show stills
sequence_cursor goto_event index=1
sequence_list insert
sequence_replace (efx_cut name=($folder %% "/still_4.kvo") control=pause -noinsert)
sequence_list insert
sequence_replace (efx_cut name=($folder %% "/still_3.kvo") control=pause -noinsert)
sequence_list insert
sequence_replace (efx_cut name=($folder %% "/still_2.kvo") control=pause -noinsert)
sequence_list insert
sequence_replace (efx_cut name=($folder %% "/still_1.kvo") control=pause -noinsert)

# Still 1 dragged onto cell 4: cut, and pasted at the cell before it.
sequence_cursor goto_event index=1
cut events
sequence_cursor goto_event index=3
paste

view_show sequence
$saved = file_save_as ($folder %% "/stills.seq") "Stills"
$report = "Stills: saved " %% $saved %% ", current " %% @current_event
message_box $report
shutdown
