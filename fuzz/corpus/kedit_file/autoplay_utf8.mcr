# autoplay
$x = "é"
