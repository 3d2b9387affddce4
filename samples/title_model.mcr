# title_model.mcr: a graphic built by commands. The root takes three layers: a sky, a sun
# with an edge and a shadow, and a dark band for a lower third; the band is added in
# front, then the sun is brought to the front. Headless the report goes to the log.
global $sky $sun $band $copy $names $n

@root = root
$sky = rectangle box=(fbox 240 -240 -320 320) look=(look (face (rgb 20 35 70))) layer_name="Sky"
$sun = ellipse box=(fbox 200 80 140 260) look=(look (face (hsv 45 90 100)) (edge (rgb 90 50 0) size=3.) (shadow distance=8.)) layer_name="Sun"
$band = rectangle box=(fbox -120 -200 -300 300) look=(look (face (rgb 10 10 10 80))) layer_name="Lower third" add=1
layer_select layer 3
layer_position to_front

# The layers from the front, and a copy of the sun that is equal to it.
$names = ""
for $n=1 $n<=@layer_count $n+=1
    @layer_number = $n
    $names = $names %% "[" %% @layer:layer_name %% "]"
end
$copy = dup $sun

# The report, and the end of the run.
message_box ("Graphic of " %% @layer_count %% " layers: " %% $names %% "; the copy of the sun is equal: " %% (equivalent $copy $sun))
shutdown
