# returnval: STRING fbox 50. -10. -20. 20.
# Every variable holding an object sees an edit, and writes the edited values.
$a = fbox 10 -10 -20 20
$b = $a
edit $a top=50
obj2str $b
