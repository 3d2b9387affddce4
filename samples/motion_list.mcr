# motion_list.mcr: a motion built from the language. Asked before any motion window is
# open, motion_list says "No Motion!" on the status line. The motion window then opens
# with the new motion's two graphic objects (the outgoing one fading out over the first
# tenth, the incoming one fading in); motion_list inserts a third object, the incoming
# background, and motion_obj_edit makes it move its opacity over the middle half of the
# effect. The motion is saved as built.mot, read back and saved again as again.mot (the
# same bytes); clear motion empties it, saved as cleared.mot. Run it headless from a folder
# of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro verbose /path/to/samples/motion_list.mcr
global $folder $built $again $cleared

$folder = @working_dir

motion_list insert
view_show motion
motion_list insert
motion_obj_edit start=0.25 end=0.75 active=10
$built = file_save_as ($folder %% "/built.mot") "Built from the language"
file_open ($folder %% "/built.mot")
$again = file_save_as ($folder %% "/again.mot") "Built from the language"
clear motion
$cleared = file_save_as ($folder %% "/cleared.mot") "Cleared"

message_box ("Motion: built " %% $built %% ", again " %% $again %% ", cleared " %% $cleared)
shutdown
