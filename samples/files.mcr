# files.mcr: the file commands at work. It saves the style document under a numbered
# name and under the next number, asks about the files, reads the first one back, and
# shows how a name that cannot be opened is refused. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/files.mcr
global $folder $first $second $saved $again $read $size $comment $next $refused $missing
$folder = @working_dir
$first = $folder %% "/look07.sty"
$saved = file_save_as $first "Look of the evening news" type=style
$second = file_util $first increment
$again = file_save_as $second "Look of the late news" type=style
$size = file_util $second size
$comment = file_util $first comment
$next = file_util $first next
$next = filename_util $next
$read = file_open $first
$refused = file_open ($folder %% "/tool.exe") -quiet
$missing = file_util ($folder %% "/look09.sty") exists
message_box ("Files: saved " %% $saved %% $again %% ", read " %% $read %% ", refused " %% $refused %% "; after look07 comes " %% $next %% " of " %% $size %% " bytes; look07 is '" %% $comment %% "'; look09 exists: " %% $missing)
# A file that is not there is reported to the operator (headless: in the log).
file_open ($folder %% "/look09.sty")
shutdown
