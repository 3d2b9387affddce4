# A single plain statement: one step.
global $r_one
$r_one = 1
