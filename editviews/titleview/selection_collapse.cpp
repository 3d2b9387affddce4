#include "editviews/titleview/selection_collapse.h"

#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/view_commands.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"

namespace
{
constexpr int32_t cursor_nearest = 19;

// The last selected letter of the graphic in tree order.
LETTER* last_selected_letter(KGEN_DOC* document)
{
    ROOT* root = document->GetRootIfAny();
    LETTER* last = nullptr;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (auto* letter = dynamic_cast<LETTER*>(at); letter && letter->IsSelected())
            last = letter;
    return last;
}
} // namespace

void collapse_selection_to_end(KGEN_DOC* document)
{
    if (!document || document->GetSelectedCount() == 0)
        return;
    document->UpdateLayoutIfNeeded();
    LETTER* last = last_selected_letter(document);
    if (!last)
        return;
    // The cursor goes before the letter after the selection; a selection that takes in the
    // field's closing row end leaves the cursor before it, at the end of the text.
    LETTER* target = last->GetNextLetter() ? last->GetNextLetter() : last;
    const auto* parent = as_dnode(target->GetParent());
    DMATRIX world = target->GetLocalMatrix();
    if (parent)
        world.Multiply(parent->WorldMatrix());
    // A point in the leading quarter of the letter, half its height up: the letter itself
    // is the one found there, never the one after it.
    const DRECT bounds = target->GetLocalBounds();
    const double quarter = (bounds.right - bounds.left) * 0.25;
    const double x = target->GetDirection() == 2 ? bounds.right - quarter : bounds.left + quarter;
    const DPOINT point = DPOINT(x, (bounds.top + bounds.bottom) * 0.5).Transformed(world);
    run_view_command(u"text_cursor", {K_ARG(cursor_nearest), K_ARG(point.x), K_ARG(point.y), K_ARG(int32_t(0))});
}

void keep_selection_from_next_key(DIVUD_DOC* document)
{
    if (auto* graphic = dynamic_cast<KGEN_DOC*>(document))
        if (auto* view = dynamic_cast<KGEN_VIEW*>(graphic->GetView()))
            view->KeepSelectionFromNextKey();
}
