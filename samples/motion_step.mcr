# motion_step.mcr: the effect form following the motion window's time cursor. A blue card
# goes on program and a red card on preview; the motion window comes up with its new
# motion (the outgoing card fading out, the incoming one fading in) and the effect form
# with it. Each move of the motion window's time cursor then puts the motion's frame at
# that time on the program window, played through the effect document. Run it headless
# from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/motion_step.mcr
global $report

view_show program
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="Going card"
view_show preview
@root = root
rectangle box=(fbox 150 -50 -200 250) look=(look (face (rgb 80 0 0))) layer_name="Coming card"
view_show motion
view_show effect
$report = "Motion step: ready"
message_box $report
shutdown
