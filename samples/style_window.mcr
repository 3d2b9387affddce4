# style_window.mcr: what the style window's form learned in a session, played on a new
# graphic. A word is typed in a plain style and selected; then the lines the form learned
# (tests/editviews/style_view_test.cpp records them from the real window): the Font page's
# size, an edge added on the Look page and its size typed, the Layer button, the box's
# Left and Width typed on the Layer page's second panel. The graphic is saved; any later
# run finds the file, opens it and saves it again, and the file keeps its bytes. Run it
# headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/style_window.mcr
global $path $saved $read $report

$path = @working_dir %% "/style_window.kvo"

if (file_util $path exists)
    $read = file_open $path
    $saved = file_save_as $path "Style window"
    $report = "Style window: read " %% $read %% ", saved again " %% $saved
else
    @root = root
    font_edit typeface="DejaVu Sans" size=40.
    look_replace (look (face (rgb 90 90 90)))
    field box=(fbox 100 -100 -250 250)
    type "Style"
    select field

    # The style window learned these lines:
    font_edit size=60.
    detail_insert (edge) 2
    detail_edit 2 size=6.
    layer_select layer 1
    position 20.
    width 480.
    # End of what it learned.

    $saved = file_save_as $path "Style window"
    $report = "Style window: saved " %% $saved
end

select field
$report = $report %% "; size " %% (@layer:font):size %% ", details " %% (@layer:look):details[0] %% ", layers " %% @layer_count
message_box $report
shutdown
