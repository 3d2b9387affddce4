# automation_link_com7.mcr: automation_link.mcr over a serial line, the port COM7. A socat
# pty pair stands in for the cable: map COM7 to one end (the key PortMap of the settings,
# value COM7 = the device) and give the peer the other:
#   socat pty,raw,echo=0,link=/tmp/link-program pty,raw,echo=0,link=/tmp/link-peer &
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro automation_link_com7.mcr &
#   python3 automation_peer.py /tmp/link-peer peer.log
global $done $i $news $text

$done = 0
edit @settings automation_type=3 automation_id=1 automation_enabled=1 automation_hostname="COM7"
view_show preview
$news = @working_dir %% "/automation_news.qvx"
file_save_as $news type=preview
automation_init "COM7"
for $i=1 ($i<=30000)&&($done==0) $i+=1
    wait 0.1
end
# What the peer's Y message put into the preview: the preview saved and opened again.
$news = @working_dir %% "/automation_shown.qvx"
file_save_as $news type=preview
file_open $news
text_cursor home
select field
$text = @selected
message_box ("Preview text: [" %% $text %% "]")
automation_close
shutdown
