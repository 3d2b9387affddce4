# layer_browser.mcr: three layers named with the layer browser shown, the names chosen to
# trip a careless command line: one with a quote, one with the control character 4 (the
# command text's blank marker), one that reads like an option, "lock=1". The graphic is
# saved; any later run finds the file and opens it. Either way every layer is selected in
# turn and its name and lock read back: the names stay whole and nothing is locked. Run it
# headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/layer_browser.mcr
global $path $saved $read $report $n $locked

$path = @working_dir %% "/layer_browser.kvo"

view_show layer_browser
view_show preview
if (file_util $path exists)
    $read = file_open $path
    $report = "Layer browser: read " %% $read
else
    @root = root
    rectangle box=(fbox 150 50 -300 -100) look=(look (face (rgb 80 15 15))) layer_name="a"""
    rectangle box=(fbox 100 0 -50 100) look=(look (face (rgb 15 80 15))) layer_name=("x" %% (ascii2str 4) %% "y")
    rectangle box=(fbox 50 -50 150 300) look=(look (face (rgb 15 15 80))) layer_name="lock=1"
    $saved = file_save_as $path "Layer browser"
    $report = "Layer browser: saved " %% $saved
end

$locked = 0
for $n=1 $n<=@layer_count $n+=1
    layer_select layer $n
    $report = $report %% " [" %% @layer:layer_name %% "]"
    $locked = $locked + @layer:lock
end
$report = $report %% ", layers " %% @layer_count %% ", locked " %% $locked
message_box $report
shutdown
