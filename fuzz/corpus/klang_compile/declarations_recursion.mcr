# Recursion: every call of a command has locals of its own.
global $r_fact $r_trace

$r_trace = ""

command fact "n!"
    parameter $n default=1
    local $keep $below
    $keep = $n
    if $n <= 1
        $r_trace = $r_trace %% $keep
        return 1
    end
    $below = $n - 1
    $below = fact $below
    # The inner calls set their own $keep; this one is untouched.
    $r_trace = $r_trace %% " " %% $keep
    return $keep * $below
end

$r_fact = fact 6
