# crawl_roll.mcr: a line of news saved as a graphic and crawled at one screen a second, its
# fields 40 to 45 written one field a picture as crawl20.tga to crawl25.tga; then a list of
# credits saved as a rolling graphic and rolled at 4 lines a frame, its fields 40 to 45 as
# roll20.tga to roll25.tga. Each picture shows the text one step further: 12 dots a field
# for the crawl on NTSC (720 dots, 60 fields a second), 2 lines a field for the roll. Run it
# headless from a folder of your own:
#   QT_QPA_PLATFORM=offscreen /path/to/build/VellastroPro /path/to/samples/crawl_roll.mcr
# then check the pictures with Pillow:
#   python3 /path/to/samples/scroll_fields.py . crawl 20 25 12 left
#   python3 /path/to/samples/scroll_fields.py . roll 20 25 2 top
global $folder $line $list $crawl $roll $crawled $rolled $report

$folder = @working_dir
$line = $folder %% "/crawl_line.kvo"
$list = $folder %% "/roll_list.kvo"

view_show preview
@root = root
field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="CRAWLING NEWS" layer_name="Line"
file_save_as $line "Line"

$crawl = crawl name=$line rate=1 units=pages/sec insert=0
$crawled = effect_save name=($folder %% "/crawl20.tga") effect=$crawl type=frame_per_field frame1=20 frame2=22

@root = root
scroll vertical=on
font_edit size=40.
type "Credits"
newline
type "Director"
newline
type "Producer"
newline
type "Writer"
newline
type "Editor"
newline
type "Camera"
newline
type "Sound"
newline
type "Lighting"
newline
type "Graphics"
newline
type "Music"
newline
type "Titles"
newline
type "The End"
file_save_as $list "List"

$roll = roll name=$list rate=4 units=lines/frame insert=0
$rolled = effect_save name=($folder %% "/roll20.tga") effect=$roll type=frame_per_field frame1=20 frame2=22

$report = "Crawl and roll: " %% $crawled %% " crawl fields, " %% $rolled %% " roll fields"
message_box $report
shutdown
