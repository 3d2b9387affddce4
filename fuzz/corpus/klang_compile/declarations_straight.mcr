# Three plain statements: three steps.
global $r_third
$r_first = 1
$r_second = 2
$r_third = 3
