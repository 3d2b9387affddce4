# Called by name from calls_file: doubles its argument.
return $1 * 2
