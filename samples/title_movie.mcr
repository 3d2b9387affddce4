# title_movie.mcr: a title written as movies. "AVI" in bold DejaVu Sans over a dark blue
# screen is saved as a one-page uncompressed movie (title_movie.avi), as a one-page DV
# movie (title_movie_dv.avi: DV keeps 480 of the raster's 486 lines) and as a Targa
# picture without its key (title_movie.tga), all in the folder the program was started in.
# Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/title_movie.mcr
# and look at the movies with `ffprobe title_movie.avi` or `ffplay title_movie_dv.avi`.
global $title $movie $dv_movie $picture $saved_movie $saved_dv $saved_picture

@root = root
background_shader (rgb 10 20 60)
$title = field box=(fbox 110 -110 -300 300) horizontal=center vertical=center font=(font "DejaVu Sans" size=150. bold=1) string="AVI" layer_name="Title" add=1

$movie = @working_dir %% "/title_movie.avi"
$saved_movie = file_save_as $movie compress=0
$dv_movie = @working_dir %% "/title_movie_dv.avi"
$saved_dv = file_save_as $dv_movie compress=1
$picture = @working_dir %% "/title_movie.tga"
$saved_picture = file_save_as $picture export_key=0

# The report, and the end of the run.
message_box ("Title movie: movie saved " %% $saved_movie %% ", DV movie saved " %% $saved_dv %% ", picture saved " %% $saved_picture %% " in " %% @working_dir)
shutdown
