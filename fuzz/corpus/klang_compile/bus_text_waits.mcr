trigger_wait
$y = 5
$y * 2