# User commands with parameters, defaults, keywords and a choice list.
global $r_given $r_defaults $r_keyword $r_choice $r_choice_default $r_prefix $r_text

command sum3 "Adds three numbers"
    parameter $a default=1 description="The first"
    parameter $b default=10
    parameter $c default=100
    return $a + $b + $c
end

command speed_of "The value of a speed"
    choice $speeds "slow" "medium" "fast"
    parameter $speed choice=$speeds default="medium"
    return $speed
end

command greet
    parameter $who default="Zoë"
    return "¡Hola " %% $who %% "!"
end

$r_given = sum3 2 20 200
$r_defaults = sum3
$r_keyword = sum3 c=5 7
$r_choice = speed_of fast
$r_choice_default = speed_of
$r_prefix = speed_of sl
$r_text = greet
