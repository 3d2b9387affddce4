// Text to field: selected text leaves the fields that hold it for new fields of its own,
// without moving on screen. Every copy is put where its letter was; the text that stays
// behind keeps its place (an indent with the run's direction class stands where a run was
// taken out of a row, and the advance of a row taken out goes to the spacing of the next
// row that stays).
#include "model/kgen_doc.h"

#include "core/fstring.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/text_commands.h"
#include "model/title_undo_items.h"
#include "geometry/tform.h"
#include "render/char_class.h"

#include <utility>
#include <vector>

namespace
{
LETTER* next_in_graphic(const LETTER* letter)
{
    return letter->GetNextLetterInGraphic(false);
}

// The letter's place from the last layout: its box offset by its pen, in its field's units.
DRECT letter_rect(LETTER* letter)
{
    letter->EnsureExtent();
    const DRECT& box = letter->ExtentBox();
    const double w = box.right - box.left;
    const double x = letter->PenX();
    const double y = letter->PenY();
    FIELD* field = letter->GetField();
    if (field && field->IsVertical()) {
        const double t = (field->GetRowAdvance(letter) - w) * 0.5;
        return DRECT(box.left + t + x, box.top + y, box.right + t + x, y - box.bottom);
    }
    if (field && field->GetOrientation() == 2 && letter->IsRightToLeftChar())
        return DRECT(x - w, box.top + y, x, box.bottom + y);
    return DRECT(box.left + x, box.top + y, box.right + x, box.bottom + y);
}

bool takes_part(const LETTER* letter, bool multiple)
{
    if (multiple && letter->IsControlLike())
        return false;
    return letter->IsSelected() || letter->EndsRow() || letter->IsRowBreak();
}

// The horizontal justification a run takes from the alignment code before it.
int justification_after(LETTER* first)
{
    LETTER* before = first->GetPrevLetter();
    if (!before || !before->IsAlignCode())
        return just_off;
    switch (before->GetAlignType()) {
    case tc_center: return just_center;
    case tc_right: return just_right;
    case tc_left: return just_left;
    default: return just_off;
    }
}

// One run of selected text into a new field; the letter the next search starts at.
LETTER* convert_run(KGEN_DOC* document, LETTER* from, bool multiple)
{
    LETTER* start = from;
    while (start && !(start->IsSelected() && !start->IsControlLike()))
        start = next_in_graphic(start);
    if (!start)
        return nullptr;
    KPTR<LETTER> s(start);
    FIELD* home = start->GetField();
    LETTER* e = start;
    for (LETTER* at = start; at; at = next_in_graphic(at)) {
        if (multiple && (at->IsControlLike() || at->GetField() != home)) {
            if (at->IsControlLike() && at->GetField() == home && at->IsSelected())
                e = at;
            break;
        }
        if (at->IsSelected())
            e = at;
    }
    KPTR<LETTER> end(next_in_graphic(e));

    // What is copied, and the box of the selected text.
    DRECT united;
    std::vector<KPTR<LETTER>> sources;
    int rows = 0;
    for (LETTER* at = s.get(); at && at != end.get(); at = next_in_graphic(at)) {
        if (at->IsSelected() && !at->IsControlLike())
            united.UnionWith(letter_rect(at));
        if (!takes_part(at, multiple))
            continue;
        if (at->EndsRow() || at->IsRowBreak())
            ++rows;
        sources.emplace_back(at);
    }

    FIELD_SETTINGS settings;
    settings.font = start->GetFont();
    settings.tablist = new TABLIST;
    settings.horizontal = multiple ? justification_after(start) : just_off;
    settings.vertical = just_off;
    settings.extra_space = 4.0;
    settings.wordwrap = rows <= 1 ? 0 : 0x80000000u;
    settings.auto_size = auto_size_off;
    KPTR<TABLIST> hold_tablist(settings.tablist);
    KPTR<FBOX> box(new FBOX(united));
    // The new field stands where the old one stands: a turned field's text stays turned.
    KPTR<TFORM> xform(home ? static_cast<TFORM*>(KOBJ::CloneOrNull(home->GetTform(false))) : nullptr);
    KPTR<FIELD> field(new FIELD(box.get(), start->GetLook(), xform.get(), settings, 0, 1, 0, 0, nullptr, QString(),
                                usage_string, 0.0, 0, QString()));
    document->GetRoot()->AttachUndoable(field.get(), 'e');
    document->SetCurrentNode(field.get());
    field->SetSelect(true);

    std::vector<std::pair<KPTR<LETTER>, KPTR<LETTER>>> pairs;
    for (const KPTR<LETTER>& source : sources) {
        KPTR<LETTER> copy(static_cast<LETTER*>(KOBJ::CloneOrNull(source.get())));
        if (!copy)
            continue;
        copy->SetOffsets(0.0, 0.0);
        field->AttachUndoable(copy.get(), 'e');
        pairs.emplace_back(source, copy);
    }
    if (LETTER* last = field->GetLastLetter(true))
        last->GetRowEnd(true);
    field->UpdateLayout();

    for (auto& [source, copy] : pairs) {
        const DRECT from_rect = letter_rect(source.get());
        const DRECT to_rect = letter_rect(copy.get());
        const double dx = from_rect.left - to_rect.left;
        const double dy = from_rect.top - to_rect.top;
        if (is_zero_1e16(dx) && is_zero_1e16(dy))
            continue;
        copy->SetOffsets(dx, dy);
        copy->Touch();
        field->SetNeedsLayout();
    }
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter()) {
        const LETTER* before = at->GetPrevLetter();
        if (at->EndsRow() && before && !before->IsControlLike())
            at->SetOffsets(before->Tx(), before->Ty());
    }
    field->LayoutIfNeeded();
    return end.get();
}

// The moved text leaves its old field; a field left with nothing but control codes goes.
void fix_up_field(FIELD* field)
{
    if (!field->GetFirstSelectedLetter())
        return;
    bool only_selected = true;
    for (LETTER* at = field->GetFirstLetter(false); at && only_selected; at = at->GetNextLetter())
        only_selected = at->IsSelected() || at->IsControlLike();
    if (only_selected) {
        // The field goes with its letters, so that undo brings both back.
        field->Detach();
        return;
    }
    const bool vertical = field->IsVertical();
    const DRECT box = field->GetBox();
    double advance = 0.0;
    KPTR<LETTER> next;
    for (KPTR<LETTER> at(field->GetFirstLetter(false)); at; at = next) {
        next = at->GetNextLetter();
        if (!next) {
            at->GetRowEnd(true);
            next = at->GetNextLetter();
        }
        const LETTER* before = at->GetPrevLetter();
        if ((at->EndsRow() || at->IsRowBreak()) &&
            (!at->IsSelected() || (before && !before->IsControlLike()))) {
            if (advance != 0.0) {
                at->SetRowSpacing(at->GetRowSpacing() + advance);
                advance = 0.0;
            }
            continue;
        }
        if (!at->IsSelected())
            continue;
        if (at->EndsRow() || at->IsRowBreak())
            advance += field->GetRowAdvance(at.get());
        if (!at->IsControlLike() && next && !next->IsSelected() && !next->IsControlLike()) {
            // The letter after the run keeps its place.
            const char16_t code = field->GetOrientation() == 2 ? tc_right : tc_left;
            const double tx = vertical ? LETTER::InsertOffsetX(next.get(), true) : next->GetPlacedX(false) - box.left;
            const double ty = vertical ? next->GetPlacedY(false) - box.top : LETTER::InsertOffsetY(next.get(), true);
            KPTR<LETTER> indent(new LETTER(code, next->GetFont(), next->GetLook(), tx, ty, 1, 0.0));
            // The letter after the run may have taken its class from the run (a neutral one
            // after right-to-left text): the indent keeps the run's class for it.
            indent->SetDirection(at->Direction());
            next->AttachUndoable(indent.get(), 'l');
        }
        at->Detach();
    }
}
} // namespace

void KGEN_DOC::TextToField(int multiple)
{
    UpdateLayoutIfNeeded();
    LETTER* first = nullptr;
    for (FIELD* field = GetField(1); field && !first; field = field->GetNextField(false))
        first = field->GetFirstSelectedLetter();
    if (!first)
        return;
    record_selected_checkpoint();
    const uint32_t saved_extend = GetExtendSelection();
    SetExtendSelection(1);
    for (KPTR<LETTER> at(first); at;)
        at = convert_run(this, at.get(), multiple != 0);
    for (KPTR<FIELD> field(GetField(1)); field;) {
        KPTR<FIELD> next(field->GetNextField(false));
        fix_up_field(field.get());
        field = next;
    }
    SetExtendSelection(saved_extend);
    post_graphic_hint(HINT_DOCUMENT_OPENED, 0);
}

void cmd_text_to_field(int32_t multiple)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->TextToField(multiple);
}
