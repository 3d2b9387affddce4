# learning.mcr: the macro recorder and the command dialog without a person at the display.
# `learn` alone turns the recorder on and off. A graphic of two letters that share a look is
# built and saved; `learn @root -declare` writes it into the macro window as the lines that
# rebuild it (the look once, as a variable both letters name); those lines, played in a new
# graphic, rebuild it byte for byte. `prompt` opens the command dialog where someone can
# fill it in; headless it says so in the log and the macro goes on. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/learning.mcr
global $folder $on $off $built $played $lk $EDGE1 $LOOK1 $report

$folder = @working_dir
learn
$on = @recording
learn
$off = @recording

# Two letters that share a look of their own.
@root = root
field string_usage=none
{
$lk = look (edge)
letter a look=$lk
letter b look=$lk
}
free $lk
$built = file_save_as ($folder %% "/built.kvo") "Learned"
learn @root -declare

# What learn writes for it, played in a new graphic.
@root    = root
{
	field string_usage=none
	{
		$EDGE1   = edge
		$LOOK1   = look $EDGE1
		letter a look=$LOOK1
		letter b look=$LOOK1
	}
}
$played = file_save_as ($folder %% "/played.kvo") "Learned"

# Nobody is there to fill in the dialog: it is not opened, and the macro goes on.
prompt font
prompt no_such_command_here
$report = "Learning: recorder on " %% $on %% ", off " %% $off %% ", saved " %% $built %% " and " %% $played
message_box $report
shutdown
