# sequence_window.mcr: the sequence window and a run that waits for its operator. Three
# cuts to nothing (the program keeps its picture), the second and third with a pause: the
# run stops at each with "Sequence paused. Press Alt+Enter to continue." on the status
# line, until Alt+Enter, a right press or sequence_resume lets it go on; Escape cancels it.
# While it plays only RUN, PAWS and STOP of the sequence window take clicks. Run it from
# this folder with a display and press the keys:
#   cd samples && ../build/VellastroPro sequence_window.mcr
global $folder
$folder = @working_dir

view_show preview
file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut
sequence_cursor down
efx_cut control=pause
sequence_cursor down
efx_cut control=pause
sequence_play event=1
