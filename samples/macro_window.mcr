# macro_window.mcr: the macro window at work. Two lines written into the window are saved
# as a macro file; more lines go in, the file is opened in the window again (they are gone),
# a line holding a name outside the 8-bit code page is added, and the text is saved under a
# second name, which makes it a UTF-16 file. The window's text is then played twice. Run it
# headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/macro_window.mcr
global $folder $first $second $mw_count $mw_name $saved $opened $again $size_first $size_second
$folder = @working_dir
$first = $folder %% "/count.mcr"
$second = $folder %% "/count_named.mcr"
$mw_count = 0
learn string="global $mw_count"
learn string="$mw_count = $mw_count + 1"
# The file commands save and open the window worked in last: the macro window is chosen.
window select "Macro - Untitled"
$saved = file_save_as $first
learn string="$mw_count = 1000"
$opened = file_open $first
learn string="global $mw_name"
learn string="$mw_name = ""Ωmega"""
$again = file_save_as $second
play
play
$size_first = file_util $first size
$size_second = file_util $second size
message_box ("Macro window: saved " %% $saved %% $again %% ", opened " %% $opened %% "; played twice, count " %% $mw_count %% ", name " %% $mw_name %% "; files of " %% $size_first %% " and " %% $size_second %% " bytes")
shutdown
