# spline_motion.mcr: keyframe splines moving things across the screen, one picture per
# time. A white bar moves along a smooth path of points; a yellow bar turns about its centre
# along a spline of transforms (its rotations travel as one quaternion); a line of text is
# interpolated, field and letters, between two keyframes. At the times 0, 0.5 and 1 each
# is made by splineval, the graphic is saved as a Targa picture (spline_move_<n>.tga,
# spline_turn_<n>.tga, spline_text_<n>.tga in the folder the program was started in) and
# the thing made is taken off again. Headless the report goes to the log:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/spline_motion.mcr
global $path $turn $first $second $text $made $p $n $t $saved $report

@root = root

# The moving bar follows a smooth path through three points.
$path = spline (point -200 100) (point 0 -50) (point 200 100)
# The turning bar: a quarter turn and a half, the shorter way between its keys.
$turn = spline lineto (xform rz=0) (xform rz=45) (xform rz=90)
# Two keyframes of a line of text: made in the graphic (so that their letters are typed
# into them), kept in a spline prepared once, then taken out of the graphic.
$first = field box=(fbox 200 140 -300 -60) look=(look (face @white)) font=(font "Liberation Sans" size=40.)
type "AB"
$second = field box=(fbox -140 -200 60 300) look=(look (face @white)) font=(font "Liberation Sans" size=40.)
@field_number = 2
type "AB"
$text = spline -nodynamic $first lineto $second
detach $first
detach $second

$saved = 0
$report = ""
for $n=0 $n<=2 $n+=1
    $t = $n / 2.
    # Along the path: a bar 60 wide and 30 high centred on the point.
    $p = splineval $path $t
    $made = rectangle box=(fbox ($p:y + 15) ($p:y - 15) ($p:x - 30) ($p:x + 30)) look=(look (face @white))
    $saved = $saved + (file_save_as (@working_dir %% "/spline_move_" %% $n %% ".tga"))
    $report = $report %% " move " %% $p:x %% "," %% $p:y
    detach $made

    # Turned about its centre: a bar 160 wide and 40 high.
    $made = rectangle box=(fbox 20 -20 -80 80) look=(look (face (rgb 100 86 0))) xform=(splineval $turn $t -noattach)
    $saved = $saved + (file_save_as (@working_dir %% "/spline_turn_" %% $n %% ".tga"))
    $report = $report %% " turn " %% $made:xform:rz
    detach $made

    # The line of text between its keyframes.
    $made = splineval $text $t
    $saved = $saved + (file_save_as (@working_dir %% "/spline_text_" %% $n %% ".tga"))
    detach $made
end

# The world box and the raster, for whoever measures the pictures.
message_box ("Spline motion: " %% $saved %% " pictures saved;" %% $report %% "; world " %% @screenfbox:left %% " " %% @screenfbox:right %% " " %% @screenfbox:top %% " " %% @screenfbox:bottom %% " on " %% @dots %% " x " %% @lines)
shutdown
