# automation_link.mcr: the automation link listening on the pipe "vellastro_link" with the
# I.I.I. protocol, as a newsroom system drives it. automation_init opens the automation
# window, which takes the settings below and connects. The peer (automation_peer.py, or socat for a look by hand)
# stores and updates a message, gets the reply codes of bad messages, puts a line of text
# into the preview and ends the run by setting $done through a K command:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro automation_link.mcr &
#   python3 automation_peer.py "$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_LINK" peer.log
# or by hand:
#   socat - UNIX-CONNECT:"$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_LINK",crlf
# The same runs over a serial line: map COM7 to one end of a socat pty pair
#   socat pty,raw,echo=0,link=/tmp/link-program pty,raw,echo=0,link=/tmp/link-peer &
# set automation_hostname="COM7" below and give the peer /tmp/link-peer.
global $done $i

$done = 0
edit @settings automation_type=3 automation_id=1 automation_enabled=1 automation_hostname="vellastro_link"
view_show preview
automation_init "vellastro_link"
# The peer says when it is done; the count only guards against a peer that never comes.
for $i=1 ($i<=30000)&&($done==0) $i+=1
    wait 0.1
end
automation_close
shutdown
