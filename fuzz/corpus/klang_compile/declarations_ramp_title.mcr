# ramp_title.mcr: gradients over a title. "AB" has a face graded per letter from gold to
# red, an edge graded once across the word from white to blue, and an underline graded
# along its row out to the screen's edges; behind it a ramp fills the screen at half
# opacity, and a keyhole rectangle in front cuts through the title and the background
# (the key is clear there, for video behind the graphic to show). The graphic is rendered
# whole and saved as a Targa picture with its key (ramp_title.tga in the folder the program
# was started in). Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/ramp_title.mcr
global $title $hole $picture $saved

@root = root
background_shader (ramp (rgb 10 30 70) (rgb 40 10 60) (rgb 0 50 40) (rgb 10 10 30) opacity=50 group=page)
$title = field box=(fbox 110 -110 -300 300) horizontal=center vertical=center look=(look (face (ramp (hsv 45 90 100) (hsv 45 90 100) (hsv 0 90 80) (hsv 0 90 80))) (edge (ramp @white (rgb 20 40 100) @white (rgb 20 40 100) group=word) size=5.) (underline (ramp @yellow @magenta @yellow @magenta group=row) height=150. offset=-6.)) font=(font "DejaVu Sans" size=150. bold=1) string="AB" layer_name="Title" add=1
$hole = look (face (keyhole))
rectangle box=(fbox 10 -190 60 290) look=$hole layer_name="Keyhole" add=1

$picture = @working_dir %% "/ramp_title.tga"
$saved = file_save_as $picture

# The report, and the end of the run.
message_box ("Ramp title: " %% @layer_count %% " layers rendered, picture saved " %% $saved %% " to " %% $picture)
shutdown
