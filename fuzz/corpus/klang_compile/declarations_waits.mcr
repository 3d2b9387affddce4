# A timed wait parks the frame; the event loop goes on meanwhile.
global $r_before $r_after
$r_before = 1
wait 0.3
$r_after = 2
