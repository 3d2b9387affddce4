# title_picture.mcr: a graphic saved as pictures by the names it is given, and a picture
# opened as the background of a new graphic. A title over a teal background is saved with
# `file_save_as name=title_picture.tga`: the extension chooses the format, so the graphic
# is rendered whole at the program's raster and written as a Targa picture with its key.
# Saved as title_picture.bmp too, the BMP is opened again: it becomes the background of a
# new graphic (named title_picture.qvx, beside the picture), which is saved as
# from_bmp.tga, the same picture. Last the same words are written as text files, in UTF-16
# with its mark (words_utf16.TXT) and in 8-bit Windows-1252 text (words_1252.TXT); each is
# opened as a graphic of its letters and saved as a picture (words_utf16.tga,
# words_1252.tga): the same letters give the same picture. All files go to the folder the
# program was started in.
# Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/title_picture.mcr
global $picture $saved $bmp $saved_bmp $opened $again $wrote $read $shown

background_shader (rgb 0 75 75)
field box=(fbox 30 -30 -280 280) look=(look (face @white) (edge @black size=4.)) font=(font "Liberation Sans" size=40. bold=1) string="Picture by name" layer_name="Title"

$picture = @working_dir %% "/title_picture.tga"
$saved = file_save_as name=$picture
$bmp = @working_dir %% "/title_picture.bmp"
$saved_bmp = file_save_as name=$bmp

$opened = file_open $bmp
$again = file_save_as name=(@working_dir %% "/from_bmp.tga")

message_box ("Title picture: saved " %% $saved %% " to " %% $picture %% ", as BMP " %% $saved_bmp %% ", opened " %% $opened %% " as the background of a graphic of " %% @layer_count %% " layers, saved again " %% $again)

$wrote = writetext "words_utf16.TXT" "Grüße aus Köln, café crème" where=replace -unicode directory=@working_dir
$wrote += writetext "words_1252.TXT" "Grüße aus Köln, café crème" where=replace directory=@working_dir
$read = file_open (@working_dir %% "/words_utf16.TXT")
$shown = file_save_as name=(@working_dir %% "/words_utf16.tga")
$read += file_open (@working_dir %% "/words_1252.TXT")
$shown += file_save_as name=(@working_dir %% "/words_1252.tga")
message_box ("Text files: written " %% $wrote %% ", opened " %% $read %% ", saved as pictures " %% $shown)
shutdown
