# automation_emem.mcr: the automation link as an EMEM controller sees it, on the pipe
# "vellastro_emem". automation_init opens the automation window; choosing EMEM shows the
# E-MEM list beside it. The controller learns the current item into a register and gets
# the register's number back:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro automation_emem.mcr &
#   python3 automation_peer.py "$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_EMEM" peer.log emem
# or by hand (the reply is C4 5E 01 and the register):
#   printf '\xE4' | socat -t 2 - UNIX-CONNECT:"$XDG_RUNTIME_DIR/vellastro-pipe-VELLASTRO_EMEM" | od -An -tx1
# The run stays until the program is closed (the count only guards against a run left
# behind).
global $i $item
edit @settings automation_type=1 automation_id=1 automation_enabled=1 automation_hostname="vellastro_emem"
view_show preview
# The preview's graphic, saved and read back, is the list's current item.
view_show emem
$item = @working_dir %% "/emem_item"
file_save_as $item type=preview
file_open $item
automation_init "vellastro_emem"
for $i=1 $i<=30000 $i+=1
    wait 0.1
end
automation_close
shutdown
