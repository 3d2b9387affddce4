# associated_effect.mcr: a graphic plays the effect associated with it through the effect
# form. A motion is built from the language (the outgoing graphic fading out, the incoming
# one fading in) and saved as fade_in.mot; a red card in the preview is associated with it;
# a first frame of a cut brings the effect document with its form into being; then
# play_associated_effect reads the motion into the motion window's document and plays it
# through the form as a motion effect at the motion's own rate (3 seconds), the macro going
# on once it is over. Run it headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/associated_effect.mcr
global $folder $motion $saved $start $tenths $report

$folder = @working_dir
$motion = $folder %% "/fade_in.mot"
motion_list insert
view_show motion
$saved = file_save_as $motion "Fade in"

view_show preview
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Red card"
associate_effect $motion
effect_frame effect=(efx_cut insert=0)

$start = @clock
play_associated_effect
$tenths = @clock - $start

$report = "Associated effect: motion saved " %% $saved %% ", played for 2 seconds or more " %% ($tenths >= 20) %% ", playing after " %% @effect_playing
message_box $report
shutdown
