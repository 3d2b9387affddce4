# automation_link.mcr: the automation link listening on the pipe "vellastro_link" with the
# I.I.I. protocol, as a newsroom system drives it. automation_init opens the automation
# window, which takes the settings below and connects. The peer (automation_peer.py, or socat for a look by hand)
# stores and updates a message, gets the reply codes of bad messages, plays two effects on
# the graphic saved here as automation_news.qvx, puts a line of text into the preview and
# ends the run by setting $done through a K command. The text the preview then shows and
# the automation window's log (headless: in the program's log) tell what happened.
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro automation_link.mcr &
#   python3 automation_peer.py "$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_LINK" peer.log
# or by hand:
#   socat - UNIX-CONNECT:"$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_LINK",crlf
# The same runs over a serial line: automation_link_com7.mcr.
global $done $i $news $text

$done = 0
edit @settings automation_type=3 automation_id=1 automation_enabled=1 automation_hostname="vellastro_link"
view_show preview
# The graphic the peer's effects play.
$news = @working_dir %% "/automation_news.qvx"
file_save_as $news type=preview
automation_init "vellastro_link"
# The peer says when it is done; the count only guards against a peer that never comes.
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
