# text_editing.mcr: a title edited the way the operator edits it, by commands: three rows
# typed, the word at the cursor selected and replaced, every "ten" replaced, the last row
# deleted, a tab stop set where a word begins, and a word lifted into a field of its own
# where it stood. Headless the report goes to the log:
#   QT_QPA_PLATFORM=offscreen build/VellastroPro samples/text_editing.mcr
global $first $second $stops $layers $report

# Half a line high, so that each row fits across the screen (a font is one line high
# unless it says otherwise).
font_edit size=40.
type "Evening news"
newline
type "Weather at ten"
newline
type "Sports"

# The second word of the first row becomes "headlines".
text_cursor home
text_cursor nextword
select word
text_replace "headlines"

# Every "ten" becomes "nine"; the third row goes.
text_find "ten" replace="nine" -all
text_cursor end
text_delete row

# A centre stop where "at" begins on the second row.
text_cursor home
text_cursor nextrow
text_cursor nextword
tab_set center
$stops = obj2str @tablist

# The rows as they read now, each without its row end.
text_cursor home
select row
$first = @selected
text_cursor nextrow
select row
$second = @selected
select clear

# "Weather" moves into a field of its own, where it stood.
text_find "Weather" -quiet
text_to_field
$layers = @layer_count

$report = "Edited: [" %% (substr $first 1 ((length $first) - 1)) %% "] [" %% (substr $second 1 ((length $second) - 1)) %% "], layers " %% $layers %% ", stops " %% $stops
message_box $report
shutdown
