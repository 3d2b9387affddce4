# returnval: STRING Rome 2|Oslo 3|2
# The rows between the markers of cities.tbl, beside this program in the macro folder.
table $t file="cities.tbl" begin="[cities]" end="[end]"
$rows = @returnval
$t[1][1] %% " " %% $t[1][2] %% "|" %% $t[2][1] %% " " %% $t[2][2] %% "|" %% $rows
