# reveal_save.mcr: a five-letter word saved as a graphic, and a reveal of it at 20 letters a
# second written to disk a field a file: typed00.tga shows no letter, each file after it
# the letters the reveal has typed by then, the last the whole word; the keys are beside
# them (typed00_key.tga on). At 60 fields a second the reveal lasts 15 fields, so 16 files
# hold it from its start to its end. Run it headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/reveal_save.mcr
global $folder $text $typed $saved $report

$folder = @working_dir
$text = $folder %% "/typed_word.kvo"

view_show preview
@root = root
field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="TYPED" layer_name="Word"
file_save_as $text "Word"

$typed = reveal name=$text rate=20 units=chars/sec insert=0
$saved = effect_save name=($folder %% "/typed00.tga") effect=$typed type=frame_per_field

$report = "Reveal saved: " %% $saved %% " fields"
message_box $report
shutdown
