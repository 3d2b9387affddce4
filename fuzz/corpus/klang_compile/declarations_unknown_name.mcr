# Calls a name that is neither a command nor a macro file.
global $r_before $r_after
$r_before = 1
no_such_macro_anywhere 1 2
$r_after = 1
