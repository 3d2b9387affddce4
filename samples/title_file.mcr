# title_file.mcr: a title typed, saved, changed, read back and saved again, all through
# the file commands. The edit made after the first save is gone once the file is read
# back, so the second file holds the same bytes as the first. Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/title_file.mcr
global $folder $first $second $saved $again $read $typed $report

$folder = @working_dir
$first = $folder %% "/evening.kvo"
$second = $folder %% "/evening_again.kvo"
# Half a line high, so that each row fits across the screen.
font_edit size=40.
type "Evening news"
newline
type "Rain tonight"
$saved = file_save_as $first "Evening opener"
type " and tomorrow"
$typed = @row_number
$read = file_open $first
$again = file_save_as $second "Evening opener"

$report = "Title: saved " %% $saved %% $again %% ", read " %% $read %% ", layers " %% @layer_count
$report = $report %% ", rows after the edit " %% $typed %% ", row now " %% @row_number
message_box $report
shutdown
