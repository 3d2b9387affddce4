/*
 * Supplies the default selection behaviour and the pointer through which another object can
 * replace it. The nodes' selected flags are the shared state: SelectByWhat sets them,
 * for_each_node finds the nodes, and ApplyToSelection runs an operation on those that are
 * selected. Restyling and moving are both such operations. Restyling adds a second pass over the
 * fields, which depends on the letters still being selected.
 */
#include "model/selection_link.h"

#include "klang/kerror.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "render/font.h"
#include "shell/checkpoint.h"

#include <vector>

namespace
{
TITLE_SELECTION_LINK g_default;
TITLE_SELECTION_LINK* g_link = nullptr;

// Every display node of the graphic in tree order, the root left out.
template <class VISIT>
void for_each_node(KGEN_DOC* document, VISIT visit)
{
    // A null document or one without a root visits nothing. The step to the next node is taken
    // after visit returns, so a visitor must not remove the node it is given.
    ROOT* root = document ? document->GetRootIfAny() : nullptr;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && node != root)
            visit(node);
}

// The letters from first to last (siblings) become selected; when all already were, all
// become unselected.
void toggle_run(LETTER* first, LETTER* last)
{
    if (!first || !last)
        return;
    std::vector<LETTER*> run;
    for (LETTER* at = first; at; at = at->GetNextLetter()) {
        run.push_back(at);
        if (at == last)
            break;
    }
    // All flags are read before the first is written, so the run gets one answer: selected,
    // unselected, selected becomes all selected, and a second call unselects all three.
    bool all_selected = true;
    for (LETTER* letter : run)
        all_selected = all_selected && letter->IsSelected();
    for (LETTER* letter : run)
        letter->SetSelect(!all_selected);
}
} // namespace

TITLE_SELECTION_LINK::~TITLE_SELECTION_LINK() = default;

bool TITLE_SELECTION_LINK::HasSelection(KGEN_DOC* document)
{
    return document && document->GetSelectedCount() > 0;
}

DNODE* TITLE_SELECTION_LINK::FirstSelectedNode(KGEN_DOC* document)
{
    DNODE* first = nullptr;
    for_each_node(document, [&first](DNODE* node) {
        if (!first && node->IsSelected())
            first = node;
    });
    return first;
}

void TITLE_SELECTION_LINK::SelectByWhat(KGEN_DOC* document, int what)
{
    if (!document)
        return;
    // Made before the switch, so it also happens for what_none and for codes that end in the
    // error.
    record_doc_modified_checkpoint(document);
    switch (what) {
    case what_letter:
    case what_node:
        if (DNODE* node = document->GetCurrentNode(); node && node != document->GetRootIfAny())
            node->SetSelect(true);
        break;
    case what_cursor:
        if (LETTER* cursor = document->GetCursorLetter())
            cursor->SetSelect(true);
        break;
    case what_row:
        if (LETTER* cursor = document->GetCursorLetter())
            toggle_run(cursor->GetRowStart(), cursor->GetRowEnd(true));
        break;
    case what_rowend:
        if (LETTER* cursor = document->GetCursorLetter())
            toggle_run(cursor, cursor->GetRowEnd(true));
        break;
    case what_field:
        if (FIELD* field = document->GetCurrentField(KGEN_DOC::field_create))
            toggle_run(field->GetFirstLetter(true), field->GetLastLetter(true));
        break;
    case what_all:
        document->SelectAll(true);
        break;
    case what_clear:
        document->SelectAll(false);
        break;
    case what_nomore:
        document->SetExtendSelection(0);
        break;
    case what_more:
        document->SetExtendSelection(1);
        break;
    case what_letters:
        for_each_node(document, [](DNODE* node) {
            if (dynamic_cast<LETTER*>(node))
                node->SetSelect(true);
        });
        break;
    case what_layers:
        for_each_node(document, [](DNODE* node) {
            if (dynamic_cast<LAYER*>(node))
                node->SetSelect(true);
        });
        break;
    case what_none:
        break;
    default:
        k_error("selecting by the code %d is not available yet", what);
    }
}

void TITLE_SELECTION_LINK::ApplyToSelection(KGEN_DOC* document, int what, const NODE_OPERATION& operation)
{
    if (!document)
        return;
    // Clearing first matters for rows and fields: toggle_run would unselect a run that was already
    // fully selected, and the operation would then miss it.
    if (what != what_selected) {
        document->SelectAll(false);
        SelectByWhat(document, what);
    }
    const uint32_t extending = document->GetExtendSelection();
    document->SetExtendSelection(1);
    // Collected before the first operation runs, so an operation can change the tree or the flags
    // without disturbing the walk.
    std::vector<KPTR<DNODE>> nodes;
    for_each_node(document, [&nodes](DNODE* node) {
        if (node->IsSelected())
            nodes.emplace_back(node);
    });
    DNODE* last = nullptr;
    for (const KPTR<DNODE>& node : nodes) {
        operation(node.get());
        last = node.get();
    }
    // An operation may have taken the last node out of the document, hence the check. The node
    // becomes current while extending is still on; the earlier setting comes back afterwards.
    if (last && document->ContainsNode(last))
        document->SetCurrentNode(last);
    document->SetExtendSelection(extending);
    if (what != what_selected)
        document->SelectAll(false);
}

void TITLE_SELECTION_LINK::ApplyStyleToSelection(KGEN_DOC* document, FONT* font, LOOK* look, int flags)
{
    if ((!font && !look) || !HasSelection(document))
        return;
    ApplyToSelection(document, what_selected, [font, look, flags](DNODE* node) { node->ApplyLook(font, look, flags); });
    // Must follow the restyling, because it copies the font and look that the first letter has by
    // now.
    SyncFieldStyles(document);
}

void TITLE_SELECTION_LINK::SyncFieldStyles(KGEN_DOC* document)
{
    for (FIELD* field = document ? document->GetField(1) : nullptr; field; field = field->GetNextField(false)) {
        LETTER* first = field->GetFirstLetter(false);
        if (!first)
            continue;
        // One unselected letter is enough to leave the field's own style alone.
        bool all_selected = true;
        for (LETTER* at = first; at && all_selected; at = at->GetNextLetter())
            all_selected = at->IsSelected();
        if (all_selected)
            field->ApplyLook(first->GetFont(), first->GetLook(), 0);
    }
}

// A letter is skipped when its parent is selected too, or it would move twice: with x = 10, once
// by 10 with its field and again by 10 on its own.
void TITLE_SELECTION_LINK::MoveSelected(KGEN_DOC* document, double x, double y)
{
    ApplyToSelection(document, what_selected, [x, y](DNODE* node) {
        // A selected field stands for its letters.
        if (DNODE* parent = as_dnode(node->GetParent()); dynamic_cast<LETTER*>(node) && parent && parent->IsSelected())
            return;
        node->Move(x, y, 0.0, 1);
    });
}

TITLE_SELECTION_LINK& title_selection_link()
{
    return g_link ? *g_link : g_default;
}

// Passing null brings the default back. The link must outlive its installation, since just the
// pointer is kept.
TITLE_SELECTION_LINK* set_title_selection_link(TITLE_SELECTION_LINK* link)
{
    TITLE_SELECTION_LINK* previous = g_link;
    g_link = link;
    return previous;
}
