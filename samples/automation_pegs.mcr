# automation_pegs.mcr: the automation link as a PEGS keypad sees it, on the pipe
# "vellastro_pegs". The keypad recalls message 1005 (B3 C7 CB CB C5 A0): the program runs
# the macro named 1005 of the macro folder (~/.local/share/VellastroPro/macros/1005.mcr,
# here two lines: "global $done" and "$done = 1005"), which ends the run; without such a
# macro it would open the message file 1005.
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro automation_pegs.mcr &
#   python3 automation_peer.py "$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_PEGS" peer.log pegs
# or by hand:
#   printf '\xB3\xC7\xCB\xCB\xC5\xA0' | socat - UNIX-CONNECT:"$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_PEGS"
global $done $i

$done = 0
edit @settings automation_type=2 automation_id=1 automation_enabled=1 automation_hostname="vellastro_pegs"
automation_init "vellastro_pegs"
for $i=1 ($i<=30000)&&($done==0) $i+=1
    wait 0.1
end
message_box ("PEGS recall ran macro " %% $done)
automation_close
shutdown
