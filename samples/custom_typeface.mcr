# custom_typeface.mcr: a custom typeface made from a picture and used in a title. The face
# window takes letter_a.png (from the folder the program was started in) as its 'A', traced
# into an outline, and saves the typeface as Letters.FAC in that folder, made the face folder;
# a title then types "A" in "Letters (Kavo)" and is saved as custom_typeface.tga. Any picture
# of a white letter on a transparent ground will do, e.g. one ImageMagick draws:
#   convert -size 240x240 xc:none -font DejaVu-Sans -pointsize 192 -fill white \
#           -gravity center -annotate +0+0 A PNG32:letter_a.png
global $typeface $saved $picture $written

# Custom typefaces are found in the face folder: here, the folder the program started in.
cd name=@working_dir type=face
file_new type=face
cface function=importfile code=65 name=(@working_dir %% "/letter_a.png")
$typeface = @working_dir %% "/Letters.FAC"
$saved = file_save_as $typeface
file_close type=face

@root = root
field box=(fbox -60 -180 -160 160) look=(look (face @white)) font=(font "Letters (Kavo)" size=150.) string="A" layer_name="Letter" add=1
$picture = @working_dir %% "/custom_typeface.tga"
$written = file_save_as $picture type=preview

message_box ("Custom typeface: saved " %% $saved %% " to " %% $typeface %% ", title picture saved " %% $written %% " to " %% $picture)
shutdown
