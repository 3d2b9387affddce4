# returnval: STRING fbox 10. -10. -20. 20.
# An object held in a variable is written as the command that makes it.
$b = fbox 10 -10 -20 20
obj2str $b
