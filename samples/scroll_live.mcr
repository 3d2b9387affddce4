# scroll_live.mcr: a roll and a crawl written field by field to disk and then played live
# in a sequence, so that the program window's fields can be held against the pictures on
# disk. Rows of colours three screens tall with the word END below them (as
# samples/roll_screens.mcr makes them) roll at
# 300 lines a frame: roll_00.tga on; a line of news crawls at six screens a second:
# crawl_00.tga on. The sequence rolls the rows, clears the program and crawls the line, so
# each effect starts from an empty program as its pictures on disk did. It starts from the
# empty sequence_new.seq beside it. Run it headless from this folder:
#   cd samples && QT_QPA_PLATFORM=offscreen ../build/VellastroPro scroll_live.mcr
global $folder $line $rows $k $top $seq $rolled $crawled $report

$folder = @working_dir
$line = $folder %% "/live_line.kvo"
$rows = $folder %% "/live_rows.kvo"
$seq = $folder %% "/scroll_live.seq"

view_show preview
@root = root
field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font "Liberation Sans" size=48.) string="CRAWLING NEWS" layer_name="Line"
file_save_as $line "Line"
@root = root
scroll vertical=on
for $k=0 ($k<23) $k+=1
    $top = 230 - (60 * $k)
    rectangle box=(fbox $top ($top - 40) -300 300) look=(look (face (rgb (15 + (20 * ($k % 4))) (15 + (20 * (($k / 4) % 4))) (15 + (30 * (($k / 16) % 3))))))
end
field box=(fbox -1150 -1200 -300 300) look=(look (face @white)) font=(font "Liberation Sans" size=40.) string="END"
file_save_as $rows "Rows"

$rolled = effect_save name=($folder %% "/roll_00.tga") effect=(roll name=$rows rate=300 units=lines/frame insert=0) type=frame_per_field frame1=0 frame2=-1
$crawled = effect_save name=($folder %% "/crawl_00.tga") effect=(crawl name=$line rate=6 units=pages/sec insert=0) type=frame_per_field frame1=0 frame2=-1

file_open ($folder %% "/sequence_new.seq")
view_show sequence
roll name=$rows rate=300 units=lines/frame
sequence_cursor down
efx_clear
sequence_cursor down
crawl name=$line rate=6 units=pages/sec
file_save_as $seq "Scroll live"

view_show program
sequence_play event=1

$report = "Scroll live: " %% $rolled %% " roll fields, " %% $crawled %% " crawl fields, playing " %% @effect_playing
message_box $report
shutdown
