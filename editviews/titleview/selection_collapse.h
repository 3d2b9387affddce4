// A title's selection of letters collapsed to its end: the selection goes and the text
// cursor stands after its last letter, so that the key typed next goes on after the text
// instead of replacing it. The title view does so before the first character typed after
// a style field (the style window's, the text bar's size) has applied a style to the
// selection and handed the keys back.
#pragma once

class DIVUD_DOC;
class KGEN_DOC;

// Nothing without a selected letter. One "text_cursor" command, learned and undone as the
// operator's.
void collapse_selection_to_end(KGEN_DOC* document);

// The keys handed back to the graphic from a style field: its window keeps its selection
// from the next key (KGEN_VIEW::KeepSelectionFromNextKey). Nothing for another document.
void keep_selection_from_next_key(DIVUD_DOC* document);
