# hello.mcr: a first look at the command language. It loops, splits and sorts some
# words, shows the results and then shuts the program down the way the operator would.
# Run it headless with `make run RUN_MACRO=samples/hello.mcr`: the notice goes to the log.
global $sum $i $count $w $order $line

# The sum of the squares of 1 to 10.
$sum = 0
for $i=1 $i<=10 $i+=1
    $sum = $sum + $i * $i
end

# Words split, sorted and joined again.
$count = strparse "title crawl roll still reveal" $w
sort $count $order $w
$line = $w[$order[1]]
for $i=2 $i<=$count $i+=1
    $line = $line %% " " %% $w[$order[$i]]
end

message_box ("Hello from Vellastro Pro: the squares of 1 to 10 add up to " %% $sum %% "; the effects in order: " %% $line)
shutdown
