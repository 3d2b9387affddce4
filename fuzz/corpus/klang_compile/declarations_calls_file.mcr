# Other macro files called by name, with arguments, from any line-end style.
global $r_twice $r_nested
$r_twice = twice 21
$r_nested = twice (twice 5)
