# One test, then only branches and labels: the whole program runs in one step.
if 0
    $never = 1
    while 1
        $never = 2
    end
else
end
