# sequence_timecode.mcr: a sequence whose second event airs on timecode. Two cards are
# saved as graphics; the first is cut to at once, the second waits for its in time
# 00:00:02:00 on the timecode source of port COM9, which the timecode reader asks until
# the source gets there. The port map names the device of COM9: a tape machine's serial
# line, or, to try it without one, one end of a socat pty pair with
# timecode_responder.py speaking on the other end:
#   socat pty,raw,echo=0,link=/tmp/tc-program pty,raw,echo=0,link=/tmp/tc-source &
#   python3 timecode_responder.py /tmp/tc-source 1 replies.json responder.log &
# with the port map's value COM9 = /tmp/tc-program. Run it from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro sequence_timecode.mcr
global $folder $g1 $g2 $i $report

$folder = @working_dir
$g1 = $folder %% "/tc_first.kvo"
$g2 = $folder %% "/tc_second.kvo"

edit @settings timecode_comport="COM9"
view_show preview
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name="First card"
file_save_as $g1 "First"
@root = root
rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 80 0 0))) layer_name="Timecode card"
file_save_as $g2 "Timecode"

file_open ($folder %% "/sequence_new.seq")
view_show sequence
efx_cut name=$g1
sequence_cursor down
efx_cut name=$g2 control=tcode intime=00:00:02:00

view_show program
sequence_play event=1
# The run waits for the source; a source that never gets there is given up after a minute.
for $i=1 ($i<=600)&&(@effect_playing!=0) $i+=1
    wait 0.1
end

view_show program
@layer_number = 1
$report = "Timecode: on program " %% @layer:layer_name %% ", playing " %% @effect_playing
message_box $report
sequence_cancel
shutdown
