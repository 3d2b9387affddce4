# returnval: STRING bird cat dog|3|9|ird|100|d
# Built-in functions working together: split a line into words, sort them, join them,
# find the last blank, take a piece, and turn a character into its code and back.
$count = strparse "dog cat bird" $w
sort $count $order $w
$line = $w[$order[1]]
for $i=2 $i<=$count $i+=1
    $line = $line %% " " %% $w[$order[$i]]
end
$last = index $line " " -last
$piece = substr $line 2 3
$code = str2ascii "d"
$back = ascii2str $code
$line %% "|" %% $count %% "|" %% $last %% "|" %% $piece %% "|" %% $code %% "|" %% $back
