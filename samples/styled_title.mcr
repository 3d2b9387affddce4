# styled_title.mcr: a styled lower third built by commands alone, and saved. The first run
# builds it: a background, a band and a badge as shapes, the current style edited (its
# font, its look and its details), a headline and a strap as text fields typed in that
# style, a centre tab stop in the headline, and a row of the strap split by a tab. Any
# later run finds the file, opens it and saves it again; the file keeps its bytes (the tab
# stop too). Run it headless:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/styled_title.mcr
global $folder $path $saved $read $report $n $names $name $headline $strap $text

$folder = @working_dir
$path = $folder %% "/styled_title.kvo"

if (file_util $path exists)
    # Reopened: the graphic comes back from the file and is saved again.
    $read = file_open $path
    $saved = file_save_as $path "Styled title"
    $report = "Styled title: read " %% $read %% ", saved again " %% $saved %% ", layers " %% @layer_count
else
    # An empty graphic; its background and the shapes behind the text.
    @root = root
    background_shader (rgb 4 8 24)
    rectangle box=(fbox -95 -205 -310 310) look=(look (face (rgb 8 16 48 85)) (edge (rgb 90 70 0) size=2.)) layer_name="Band"
    ellipse box=(fbox -105 -195 -300 -210) look=(look (face (hsv 45 90 100)) (shadow distance=6.)) layer_name="Badge"

    # The headline's style: its font, a white face, an edge and a soft shadow.
    font_edit typeface="DejaVu Sans" size=36. -bold
    look_replace (look (face @white))
    detail_insert (edge (rgb 0 0 0) size=3.) 2
    detail_insert (shadow distance=8. blur=4.) 3
    face_shader (rgb 100 95 80)
    detail_edit 2 size=4.

    field box=(fbox -110 -150 -190 300) layer_name="Headline"
    type "Evening news"

    # A centre tab stop of the headline where its second word begins.
    text_cursor rowbegin
    text_cursor nextword
    tab_set center

    # The strap: a lighter, smaller style; a tab sets the temperature apart.
    font_edit size=24. bold=0
    detail_delete 3
    italic
    field box=(fbox -155 -195 -190 300) layer_name="Strap"
    # The new field becomes the current one, so that the strap's text goes into it (the
    # headline keeps the cursor otherwise); it keeps its place among the layers.
    layer_select last
    type "Rain spreading from the west"
    text_control tab
    type "12 C"

    # Layers count from the front: the shapes go behind the text, the band at the back.
    layer_select layer 2
    layer_position to_back
    layer_select layer 1
    layer_position to_back
    $saved = file_save_as $path "Styled title"
    $report = "Styled title: built " %% @layer_count %% " layers, saved " %% $saved
end

# The layers from the front, the styles the text took and the text of each field, as the
# file keeps them (a field's text is read without its closing row end).
$names = ""
for $n=1 $n<=@layer_count $n+=1
    @layer_number = $n
    $name = @layer:layer_name
    $names = $names %% "[" %% $name %% "]"
    if ($name == "Headline") || ($name == "Strap")
        select field
        $text = @selected
        $text = "[" %% (substr $text 1 ((length $text) - 1)) %% "]"
        select clear
    end
    if $name == "Headline"
        $headline = $text %% ", " %% (@layer:font):typeface %% " bold " %% (@layer:font):bold %% ", details " %% (@layer:look):details[0] %% ", tabs " %% (obj2str @layer:tablist)
    elseif $name == "Strap"
        $strap = $text %% ", italic " %% (@layer:font):italic %% ", details " %% (@layer:look):details[0]
    end
end
message_box ($report %% "; " %% $names %% "; headline " %% $headline %% "; strap " %% $strap)
shutdown
