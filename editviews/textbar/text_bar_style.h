// What the text bar reads and changes of the current style.
#pragma once

#include <QString>

class FONT;
class TYPEFACE;

// The current style's font; null without a style document.
FONT* text_bar_style_font();
// The typeface and size (empty and 0 leave one as it is) of the selected text, else of the
// current style, as one learned command; a style document is made when there is none.
void text_bar_apply_typeface_and_size(const QString& name, double size);

// ---- sizes of custom typefaces ----
// A custom typeface is of fixed proportions: its characters are pictures drawn at a size of
// its own, which a font of it takes. Its file keeps that size as a fraction of the world
// height. An installed family (or a custom typeface without a size of its own) answers 0:
// any size suits it.
double typeface_own_size(const TYPEFACE* typeface);
// The same for the typeface of a name, looked up as a font would.
double typeface_own_size(const QString& name);

// What a change of typeface does to the size. `size` is the size the font takes (0: it
// keeps its own); `remember` says that the size the operator had is to be kept in the
// style, to come back when the font returns to an ordinary typeface.
struct TYPEFACE_SIZE_CHANGE {
    double size = 0.0;
    bool remember = false;
};
// From a typeface of own size old_ratio to one of new_ratio (0: ordinary): a typeface of
// fixed proportions brings its own size (times the world height); back to an ordinary one
// the remembered size returns (when there is one); between ordinary typefaces the size
// stays. The size is remembered when an ordinary typeface is left.
TYPEFACE_SIZE_CHANGE size_for_typeface_change(double old_ratio, double new_ratio, double remembered,
                                              double world_height);

// The size the current style keeps for the return to an ordinary typeface (0: none, or no
// style document), and keeping one there.
double text_bar_remembered_size();
void text_bar_remember_size(double size);
