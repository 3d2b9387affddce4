// What the text bar reads and changes of the current style.
#pragma once

#include <QString>

class FONT;

// The current style's font; null without a style document.
FONT* text_bar_style_font();
// The typeface and size (empty and 0 leave one as it is) of the selected text, else of the
// current style, as one learned command; a style document is made when there is none.
void text_bar_apply_typeface_and_size(const QString& name, double size);
