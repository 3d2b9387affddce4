# motion_window.mcr: the motion window with its panes and toolbars. A motion is built from
# the language (the new motion's two graphic objects and a third, the incoming background,
# moving its opacity over the middle half), its window opens with the object list, the
# object form, the channel tree, the graph of the X position channel and the timing view
# under the action, point-editing, rate and value toolbars, and the effect form comes up to
# play it when the window's Play button is pressed. Run it headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/motion_window.mcr
global $report

motion_list insert
view_show motion
motion_list insert
motion_obj_edit start=0.25 end=0.75 active=10
view_show effect
$report = "Motion window: ready"
message_box $report
shutdown
