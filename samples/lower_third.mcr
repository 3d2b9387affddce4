# lower_third.mcr: a news lower third built by commands and rendered to a picture. A
# translucent panel with a thin white rim and a soft shadow lies behind two lines of text,
# each with a white face, a black edge and a blurred drop shadow. The graphic is rendered
# whole and saved as a Targa picture with its key (lower_third.tga in the folder the
# program was started in). `make run` plays it headless and leaves the picture in build/.
global $panel $headline $caption $picture $saved

@root = root
$panel = rectangle box=(fbox -100 -205 -300 300) look=(look (face (rgb 55 6 8 88)) (edge @white size=1.5 type=outer) (shadow distance=3. blur=4.)) layer_name="Panel"
$headline = field box=(fbox -108 -150 -282 290) look=(look (face @white) (edge @black size=6.) (shadow distance=8. blur=6.)) font=(font "Liberation Sans" size=32. bold=1) string="BREAKING NEWS: CITY COUNCIL" layer_name="Headline" add=1
$caption = field box=(fbox -152 -198 -282 290) look=(look (face @white) (edge @black size=6.) (shadow distance=8. blur=6.)) font=(font "Liberation Sans" size=24. bold=1) string="Live from the town hall, 6:30 PM" layer_name="Caption" add=1

$picture = @working_dir %% "/lower_third.tga"
$saved = file_save_as $picture

# The report, and the end of the run.
message_box ("Lower third: " %% @layer_count %% " layers rendered, picture saved " %% $saved %% " to " %% $picture %% "; the glyph cache holds " %% @glyph_cache_used %% " bytes")
shutdown
