// Text deletion: the letter at the cursor, the one before it, or what a selection code
// names. Deleting at the cursor knows the free space after a row: a row end deleted while
// the cursor stands in that space joins the next row there, and a left indent narrows by
// a space at a time. The closing newline of a field is never deleted.
#include "model/kgen_doc.h"

#include "model/field.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/text_commands.h"
#include "render/char_class.h"

#include <algorithm>
#include <vector>

namespace
{
bool is_letter(const KNODE* node)
{
    return node && node->ClassCode() == LETTER::kclass_LETTER.code;
}

// The deletion of one selected node; a rest-of-row deletion keeps the row's end.
struct DELETION {
    int what;
};

void delete_node(DNODE* node, void* context)
{
    const auto* deletion = static_cast<const DELETION*>(context);
    if (deletion->what == KGEN_DOC::what_rowend && is_letter(node) && static_cast<LETTER*>(node)->EndsRow())
        return;
    node->Detach();
}

int layer_number_of(KGEN_DOC* document, DNODE* node)
{
    LAYER* layer = node ? node->GetLayer() : nullptr;
    return layer ? document->GetLayerNumber(layer) : 0;
}
} // namespace

void KGEN_DOC::DeleteText(int what)
{
    const bool was_letter = is_letter(GetCurrentNode());
    if (what == what_letter) {
        FIELD* field = GetCurrentField(field_place_cursor);
        if (LETTER* cursor = field ? field->GetCursorLetter() : nullptr)
            DeleteLetter(cursor);
        if (field)
            post_graphic_hint(HINT_LAYER_TEXT_CHANGED, GetLayerNumber(field));
    } else if (what == what_previous) {
        DeletePrevious();
    } else {
        const int layer_before = GetCurrentLayerNumber();
        std::vector<int> layers;
        DELETION deletion{what};
        ApplyToSelection(what, delete_node, &deletion, &layers);
        if (what != what_field) {
            if (layers.size() == 1) {
                if (was_letter)
                    post_graphic_hint(HINT_LAYER_TEXT_CHANGED, layer_number_of(this, GetCurrentNode()));
                else
                    post_graphic_hint(HINT_LAYER_DELETED, layer_before - 1);
            } else if (layers.size() > 1) {
                send_layer_list_hint(HINT_LAYERS_DELETED, layers);
            }
        }
    }
    if (was_letter && GetCurrentField(field_look))
        GetCursorLetter();
    if (HasSelection())
        RecountSelection();
    SetModified(true);
}

void KGEN_DOC::DeleteLetter(LETTER* letter)
{
    if (!letter)
        return;
    KPTR<LETTER> hold(letter);
    FIELD* field = letter->GetField();
    if (!field) {
        letter->Detach();
        return;
    }
    LETTER* next = letter->GetNextLetter();
    if (letter->IsNewline() && !next)
        return;
    LETTER* cursor = field->GetCursorLetter();
    if (!cursor)
        cursor = field->GetFirstLetter(true);
    field->LayoutIfNeeded();
    const DRECT& box = field->GetBox();
    const double offset = field->GetCursorOffsetAlong();
    if (letter->IsNewline() && letter == cursor && offset != 0.0) {
        // The next row's text continues at the cursor's place on this row.
        const double tx = field->CursorAnchor().x - box.left;
        letter->RecordUndo();
        letter->SetCode(tc_left);
        letter->SetOffsets(tx, letter->Ty());
        letter->MarkChanged();
        letter->MakeCurrent(false);
        return;
    }
    if (letter == cursor && letter->Code() == tc_left) {
        const double s = letter->GetSpaceAdvance();
        const bool vertical = field->IsVertical();
        // The indent's span beyond one space, but never shorter than where the cursor stands.
        double d = vertical ? letter->PenY() - (box.top + letter->Ty()) - s
                            : (box.left + letter->Tx()) - letter->PenX() - s;
        d = std::max(d, offset);
        if (d > s * 0.5) {
            letter->RecordUndo();
            if (vertical)
                letter->SetOffsets(letter->Tx(), letter->PenY() - d - box.top);
            else
                letter->SetOffsets(letter->PenX() - box.left + d, letter->Ty());
            letter->MarkChanged();
            if (!(offset + s < d))
                letter->MakeCurrent(false);
            return;
        }
    }
    letter->Detach();
}

void KGEN_DOC::DeletePrevious()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    LETTER* cursor = field ? field->GetCursorLetter() : nullptr;
    if (!cursor)
        return;
    KPTR<LETTER> hold(cursor);
    if (field->GetCursorOffsetAlong() != 0.0) {
        if (cursor->IsNewline()) {
            CursorPrevLetter();
            return;
        }
        if (cursor->Code() == tc_left) {
            CursorPrevLetter();
            DeleteLetter(cursor);
            return;
        }
    }
    if (LETTER* previous = cursor->GetPrevLetter())
        DeleteLetter(previous);
}

void cmd_text_delete(int32_t what)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    if (!document)
        return;
    document->DeleteText(what);
    if (FIELD* field = document->GetCurrentField(KGEN_DOC::field_look))
        post_graphic_hint(HINT_LAYER_TEXT_CHANGED, document->GetLayerNumber(field));
}
