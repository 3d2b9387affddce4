# returnval: INT 120
# A command defined in the program, calling itself.
command fact
parameter $n
if $n <= 1
    return 1
end
return $n * (fact ($n - 1))
end
fact 5
