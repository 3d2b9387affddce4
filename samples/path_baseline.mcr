# path_baseline.mcr: text set on a curved baseline and shapes placed along a path.
# The arc is the upper half of a circle of radius 200 about (0, -100), from left to right,
# as two quarter circles (Bezier segments whose handles are 0.5523 of the radius long).
# A line of blue text takes it as its baseline (`baseline`); `path` turns the same arc
# into a spline of transforms, and `splineval` at five evenly spaced distances along it
# places five small yellow squares, each turned to the arc's direction there. The
# baseline editor's document then moves the arc's top point with `curve_util`, and
# `undo` takes the move back. The graphic is saved as a Targa picture
# (path_baseline.tga in the folder the program was started in). Headless the report
# goes to the log:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/path_baseline.mcr
global $arc $path $made $n $t $saved $report $p

@root = root

$arc = curve moveto (point -200 -100) bezier (point -200 10.457) (point -110.457 100) (point 0 100) bezier (point 110.457 100) (point 200 10.457) (point 200 -100)

# Five squares along the path, at 0, 1/4, 1/2, 3/4 and the whole of its length.
$path = path $arc corners=averaged
$report = ""
for $n=0 $n<=4 $n+=1
    $t = $n / 4.
    $p = splineval $path $t -noattach
    # A square 16 wide about the path's point (the transform's origin), turned as the
    # path turns there.
    $made = rectangle box=(fbox ($p:oy + 8) ($p:oy - 8) ($p:ox - 8) ($p:ox + 8)) look=(look (face (rgb 100 86 0))) xform=(xform rz=$p:rz)
    $report = $report %% " square " %% $p:ox %% "," %% $p:oy %% "," %% $p:rz
end

# The text on the arc: its letters stand on the circle, upright to it.
field box=(fbox 300 -300 -300 300) look=(look (face (rgb 30 80 100))) font=(font "Liberation Sans" size=20.)
type "ON AN ARC"
baseline $arc

# The baseline editor: the top point moved up by 50, then the move undone.
view_show outline -noactivate
curve_util nearest x=0 y=100
curve_util move x=0 y=50
undo
# The graphic is the document saved, not the editor.
view_hide outline
view_show preview

$saved = file_save_as (@working_dir %% "/path_baseline.tga")

# The world box and the raster, for whoever measures the picture.
message_box ("Path baseline: " %% $saved %% " saved;" %% $report %% "; world " %% @screenfbox:left %% " " %% @screenfbox:right %% " " %% @screenfbox:top %% " " %% @screenfbox:bottom %% " on " %% @dots %% " x " %% @lines)
shutdown
