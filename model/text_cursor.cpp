// The text cursor: a place before a letter of a field and, on a row with free space after
// its text, an offset into that space. The field keeps the cursor's geometry (its point,
// its anchor and the click offset); the title document moves it by letters, words, rows,
// tab columns and points; the command "text_cursor" runs one move, extending the
// selection over what it crossed when asked.
#include "model/kgen_doc.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/node_commands.h"
#include "model/text_commands.h"
#include "model/title_links.h"
#include "model/title_undo_items.h"
#include "render/char_class.h"
#include "render/font.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rows the nearest move appends at most.
constexpr int max_appended_rows = 1000;

// The current field of the graphic (made when needed) and its cursor letter.
struct AT_CURSOR {
    FIELD* field = nullptr;
    LETTER* letter = nullptr;   // null when there is none
};

// Gives both pointers or neither: a cursor letter that belongs to another field counts as none.
// Callers therefore test only the letter and may then use the field.
AT_CURSOR at_cursor(KGEN_DOC* document)
{
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
    LETTER* letter = field ? field->GetCursorLetter() : nullptr;
    return letter && letter->GetField() == field ? AT_CURSOR{field, letter} : AT_CURSOR{};
}

// The cursor letter made current: the cursor stands at its start.
void place(LETTER* letter)
{
    if (!letter)
        return;
    // The reference keeps the letter alive through MakeCurrent, since its field is asked for
    // afterwards. The offset is cleared here, so a caller that wants the cursor out in free space
    // sets the offset after this call.
    KPTR<LETTER> hold(letter);
    letter->MakeCurrent(false);
    if (FIELD* field = letter->GetField())
        field->SetCursorOffset(0.0, 0.0);
}

// Appends rows while they fit, as the box fills up.
void fill_box_with_rows(FIELD* field)
{
    for (int i = 0; i < max_appended_rows; ++i)
        if (!field->AppendRowEnd(true))
            break;
}

// The letter's place along the line axis and the end of its span.
double along(const LETTER* letter, bool vertical)
{
    return vertical ? letter->PenY() : letter->PenX();
}

double span(const LETTER* letter, bool vertical)
{
    return vertical ? letter->AdvanceY() : letter->AdvanceX();
}

// A row's height for the nearest move: the font's line, scaled.
double line_height(const LETTER* letter)
{
    // Leading is a percentage of the font's height: a scale of 40 with leading 25 gives 50.
    // Without a font the height is 0.
    FONT* font = letter->GetFont();
    return font ? font->GetScaleY() * (1.0 + font->leading * 0.01) : 0.0;
}

bool inside(const DRECT& outer, const DRECT& inner)
{
    // World y grows upwards, so top is the larger value. Touching edges count as inside.
    return inner.left >= outer.left && inner.right <= outer.right && inner.top <= outer.top &&
           inner.bottom >= outer.bottom;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The field's cursor geometry

int FIELD::GetCursorAnchor(DPOINT& out)
{
    // Finds the point the row moves aim for, and a code for how far it was shifted from the stored
    // anchor along the line. With a space of 10, an advance of 12 shifts it by 10 ('R'), 7 by 5
    // ('C') and 4 not at all ('L'); a control-like letter takes half a space. PlaceCursorAtPoint
    // takes the same shift off again, so the codes and amounts must match there.
    out = m_cursor_anchor;
    LETTER* cursor = GetCursorLetter();
    LETTER* previous = cursor ? cursor->GetPrevLetter() : nullptr;
    // At the start of the field or after a control-like letter the stored anchor is used as it is.
    if (!cursor || !previous || previous->IsControlLike())
        return 'L';
    const bool vertical = IsVertical();
    const double s = cursor->GetSpaceAdvance();
    const double a = vertical ? cursor->AdvanceY() : cursor->AdvanceX();
    double move = 0.0;
    int code = 'L';
    if (cursor->IsControlLike()) {
        move = s * 0.5;
        code = 'C';
    } else if (std::fabs(a) > std::fabs(s)) {
        move = s;
        code = 'R';
    } else if (std::fabs(a) > std::fabs(s) * 0.5) {
        move = s * 0.5;
        code = 'C';
    }
    if (vertical)
        out.y -= move;
    else
        out.x += move;
    return code;
}

DPOINT FIELD::FieldToWorld(const DPOINT& point)
{
    // Auto-size is applied first and the world matrix second; WorldToField undoes them in the
    // opposite order, and the two must stay mirror images.
    DPOINT mapped = point;
    if (GetAutoSize() != auto_size_off)
        mapped = mapped.Transformed(AutoSizeTransform());
    return mapped.Transformed(ComputeWorldMatrix());
}

DPOINT FIELD::WorldToField(const DPOINT& point)
{
    DPOINT mapped = point.Untransform(ComputeWorldMatrix());
    if (GetAutoSize() != auto_size_off)
        mapped = mapped.Untransform(AutoSizeTransform());
    return mapped;
}

// Puts the cursor on the letter's row at the place along the line nearest the point, given in
// field coordinates. Only x counts on a horizontal row and only y on a vertical one. Where the
// letter found allows it, the rest of the distance becomes an offset into its free space.
void FIELD::PlaceCursorAtPoint(LETTER* letter, double x, double y, int code)
{
    if (!letter || letter->GetField() != this)
        return;
    KPTR<LETTER> hold(letter);
    LayoutIfNeeded();
    LETTER* start = letter->GetRowStart();
    LETTER* end = letter->GetRowEnd(false);
    // A tab row end that opens the row is left out of the search when other letters follow it.
    if (start->IsTabRowEnd() && start != end)
        start = start->GetNextLetter();
    const bool vertical = IsVertical();
    // The coordinate across the line comes from the row itself, so a point taken from another row
    // still hits this one.
    const DPOINT point = vertical ? DPOINT(start->PenX(), y) : DPOINT(x, start->PenY());
    KGEN_DOC* document = GetDocument();
    LETTER* found = document ? document->HitTestLetter(FieldToWorld(point), start, end, false) : nullptr;
    // A miss, or a hit in another field, falls back to the row's end.
    if (!found || found->GetField() != this)
        found = end;
    place(found);
    // place has already cleared the offset, so the cursor stands right before a letter without
    // free space.
    if (!found->AllowsFreeCursor())
        return;
    const double s = found->GetSpaceAdvance();
    // Vertical free space runs down: measured with y turned round, it runs forward.
    const double sign = vertical ? -1.0 : 1.0;
    // Example for a vertical row: pen 100 and advance -40 give p = -100 and e = -60, and y = 75
    // gives c = -75. The offset comes out as 25 and is stored as -25.
    const double p = sign * along(found, vertical);
    const double e = p + sign * span(found, vertical);
    // Takes off the shift GetCursorAnchor added, so that repeated moves up and down don't drift
    // along the line.
    double c = sign * (vertical ? y : x);
    if (code == 'R')
        c -= s;
    else if (code == 'C')
        c -= s * 0.5;
    double offset = 0.0;
    if (p <= e) {
        // Less than half a space stays at the letter; beyond that the offset is at least one space
        // and at most the span. With p = 100, e = 160 and a space of 10, c = 104 gives 0, 107
        // gives 10, 130 gives 30 and 200 gives 60.
        if (c >= p + s * 0.5)
            offset = std::min(std::max(c, p + s), e) - p;
    } else if (c <= p + s * 0.5) {
        // The span runs backwards, so offsets are zero or negative: p = 100 and e = 40 turn c = 80
        // into -20 and c = 20 into -60.
        offset = std::min(std::max(c, e) - p, 0.0);
    }
    if (vertical)
        SetCursorOffset(0.0, -offset);
    else
        SetCursorOffset(offset, 0.0);
}

// ---------------------------------------------------------------------------------------
// The moves

LETTER* KGEN_DOC::CursorToFirstLetter()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    LETTER* first = field ? field->GetFirstLetter(true) : nullptr;
    place(first);
    return first;
}

LETTER* KGEN_DOC::CursorToLastLetter()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    LETTER* last = field ? field->GetLastLetter(true) : nullptr;
    place(last);
    return last;
}

void KGEN_DOC::CursorHome()
{
    LETTER* first = CursorToFirstLetter();
    if (!first || !IsVerticalScroll())
        return;
    DRECT box;
    first->GetFreshWorldBounds(box);
    // Scrolls only when the first letter isn't wholly on the screen, so a visible start doesn't
    // make the view jump.
    if (!inside(current_world_box(), box))
        title_doc_link().ScrollToTop(this);
}

void KGEN_DOC::CursorEnd()
{
    LETTER* last = CursorToLastLetter();
    if (!last || !IsVerticalScroll())
        return;
    DRECT extent;
    if (!title_doc_link().ScrollExtent(this, &extent))
        return;
    const DRECT screen = current_world_box();
    // The last screenful of the extent: with its bottom at -500 and a screen from 100 to -100, the
    // page's top is at -300. The view scrolls only if the last letter lies outside this page.
    const DRECT last_page(extent.left, extent.bottom + (screen.top - screen.bottom), extent.right, extent.bottom);
    DRECT box;
    last->GetFreshWorldBounds(box);
    if (!inside(last_page, box))
        title_doc_link().ScrollToBottom(this);
}

namespace
{
// The arrows' moves by the field's orientation: left to right, right to left, vertical.
enum ARROW { arrow_left, arrow_right, arrow_up, arrow_down };
using CURSOR_MOVE = void (KGEN_DOC::*)();
// clang-format off
const CURSOR_MOVE arrow_moves[4][3] = {
    {&KGEN_DOC::CursorPrevLetter, &KGEN_DOC::CursorNextLetter, &KGEN_DOC::CursorRowBelow},
    {&KGEN_DOC::CursorNextLetter, &KGEN_DOC::CursorPrevLetter, &KGEN_DOC::CursorRowAbove},
    {&KGEN_DOC::CursorRowAbove, &KGEN_DOC::CursorRowAbove, &KGEN_DOC::CursorPrevLetter},
    {&KGEN_DOC::CursorRowBelow, &KGEN_DOC::CursorRowBelow, &KGEN_DOC::CursorNextLetter},
};
// clang-format on

void arrow_move(KGEN_DOC* document, ARROW arrow)
{
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
    const int orientation = field ? field->GetOrientation() : 1;
    // Picks the table column: 0 left to right, 1 right to left, 2 vertical. The left arrow thus
    // goes to the previous letter, the next letter or the row below. Without a field, left to
    // right is assumed.
    const int column = orientation >= 3 ? 2 : orientation == 2 ? 1 : 0;
    (document->*arrow_moves[arrow][column])();
}
} // namespace

void KGEN_DOC::CursorLeft()
{
    arrow_move(this, arrow_left);
}

void KGEN_DOC::CursorRight()
{
    arrow_move(this, arrow_right);
}

void KGEN_DOC::CursorUp()
{
    arrow_move(this, arrow_up);
}

void KGEN_DOC::CursorDown()
{
    arrow_move(this, arrow_down);
}

// Steps through a letter's free space one space at a time before going on to the next letter, and
// past the last letter goes on to the next row.
void KGEN_DOC::CursorNextLetter()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    KPTR<LETTER> hold(cursor);
    // The last letter gets a row end after it, unless it ends a row itself, so that the cursor has
    // a letter to stand before.
    if (!cursor->GetNextLetter() && !cursor->EndsRow())
        field->AppendRowEnd(false);
    field->LayoutIfNeeded();
    const bool vertical = field->IsVertical();
    const double s = cursor->GetSpaceAdvance();
    const double offset = field->GetCursorOffsetAlong();
    LETTER* next = cursor->GetNextLetter();
    // While extending, the move goes by whole letters. On a last control-like letter it makes a
    // single step of one space into the free space, and only from offset 0.
    if (IsExtendingSelection()) {
        if (next)
            place(next);
        else if (cursor->IsControlLike() && offset == 0.0)
            field->AdjustCursorOffset(s);
        return;
    }
    if (cursor->AllowsFreeCursor()) {
        // The step is taken if a quarter space would still be left over: with a space of 10 and a
        // free span of 60, offset 40 grows to 50, but from 50 the cursor leaves the letter. A
        // graphic that scrolls along the line has no such limit.
        const double grown = offset + s;
        const double free_span = vertical ? -cursor->AdvanceY() : std::fabs(cursor->AdvanceX());
        const bool scrolls = vertical ? IsVerticalScroll() : IsHorizontalScroll();
        if (scrolls || grown + s * 0.25 < free_span) {
            field->AdjustCursorOffset(grown);
            return;
        }
    }
    if (next)
        place(next);
    else
        CursorNextRow();
}

// The reverse of CursorNextLetter: back through the free space first, then to the previous letter,
// then to the previous row.
void KGEN_DOC::CursorPrevLetter()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    field->LayoutIfNeeded();
    const bool extend = IsExtendingSelection();
    const double s = cursor->GetSpaceAdvance();
    const double offset = field->GetCursorOffsetAlong();
    // When extending, the first step only gives up the free-space offset; the letter before is
    // reached by the next one.
    if (extend && offset != 0.0) {
        field->SetCursorOffset(0.0, 0.0);
        return;
    }
    LETTER* previous = cursor->GetPrevLetter();
    // A remainder of up to a quarter space counts as no offset: with a space of 10, 12 goes back
    // to 2, and from 2 the cursor moves on to the previous letter.
    if ((!extend || !previous) && offset > s * 0.25) {
        field->AdjustCursorOffset(offset - s);
        return;
    }
    if (!previous) {
        if (!extend)
            CursorPrevRow();
        return;
    }
    // Crossing a row boundary is left to CursorPrevRow, which also chooses how far into that row's
    // free space the cursor goes.
    if (previous->EndsRow()) {
        CursorPrevRow();
        return;
    }
    place(previous);
    if (extend || !previous->AllowsFreeCursor())
        return;
    // Stepping back onto a row with free space: the cursor stands a space before its end.
    if (field->IsVertical()) {
        // The advance is negative in a vertical field: -60 with a space of 10 gives an offset of
        // 50, the same as 60 does in the horizontal branch.
        const double advance = previous->AdvanceY();
        if (advance < -s)
            field->AdjustCursorOffset(-(advance + s));
    } else {
        const double advance = std::fabs(previous->AdvanceX());
        if (advance > s)
            field->AdjustCursorOffset(advance - s);
    }
}

void KGEN_DOC::CursorRowBelow()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    field->LayoutIfNeeded();
    DPOINT anchor;
    // The anchor is read before a row may be appended, while it still describes the row being
    // left.
    const int code = field->GetCursorAnchor(anchor);
    LETTER* target = cursor->GetRowEnd(false)->GetNextLetter();
    if (!target)
        target = field->AppendRowEnd(true);
    // No further row fits: the move wraps to the first row, except while extending, where it stays
    // put so the selection doesn't jump back to the start.
    if (!target) {
        if (IsExtendingSelection())
            return;
        target = field->GetFirstLetter(true);
    }
    field->PlaceCursorAtPoint(target, anchor.x, anchor.y, code);
}

void KGEN_DOC::CursorRowAbove()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    field->LayoutIfNeeded();
    DPOINT anchor;
    const int code = field->GetCursorAnchor(anchor);
    LETTER* target = cursor->GetRowStart()->GetPrevLetter();
    // From the first row the move wraps to the last, but not while extending or in a vertically
    // scrolling graphic. With vertical justification off the box is filled with rows first, so the
    // wrap lands on the lowest row that fits.
    if (!target) {
        if (IsExtendingSelection() || IsVerticalScroll())
            return;
        if (field->GetVertical() == just_off)
            fill_box_with_rows(field);
        target = field->GetLastLetter(true);
    }
    field->PlaceCursorAtPoint(target, anchor.x, anchor.y, code);
}

void KGEN_DOC::CursorWordBegin()
{
    if (LETTER* cursor = at_cursor(this).letter)
        place(cursor->GetWordStart());
}

void KGEN_DOC::CursorWordEnd()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    LETTER* last = cursor->GetWordEnd();
    // The cursor stands before a letter, so the end of a word is the letter after it. A word that
    // closes the field needs a row end appended, unless its last letter already ends the row.
    LETTER* target = last->GetNextLetter();
    if (!target)
        target = last->EndsRow() ? last : field->AppendRowEnd(false);
    place(target);
}

void KGEN_DOC::CursorNextWord()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    // From inside a word the search starts after it, from a blank at the cursor itself. When only
    // blanks remain it wraps to the first letter.
    LETTER* at = cursor->IsBlank() ? cursor : cursor->GetWordEnd()->GetNextLetter();
    while (at && at->IsBlank())
        at = at->GetNextLetter();
    place(at ? at : field->GetFirstLetter(true));
}

void KGEN_DOC::CursorPrevWord()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    LETTER* start = cursor->GetWordStart();
    // Inside a word the move goes to its start; already there, it skips the blanks behind and
    // takes the word before. With none before, it wraps to the last letter.
    if (start == cursor) {
        LETTER* previous = cursor->GetPrevLetter();
        previous = previous ? previous->SkipBlanksBack() : nullptr;
        start = previous && !previous->IsBlank() ? previous->GetWordStart() : field->GetLastLetter(true);
    }
    place(start);
}

void KGEN_DOC::CursorRowBegin()
{
    if (LETTER* cursor = at_cursor(this).letter)
        place(cursor->GetRowStart());
}

void KGEN_DOC::CursorRowEnd()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    LETTER* end = cursor->GetRowEnd(true);
    if (end->GetRowStart() == end && field->GetHorizontal() == just_left) {
        // An empty row: the cursor goes as far into it as the box allows.
        const DRECT& box = field->GetBox();
        // The point is the far corner of the box; PlaceCursorAtPoint limits the offset to the row
        // end's span, so the cursor can't leave the row's free space.
        field->PlaceCursorAtPoint(end, field->IsVertical() ? box.left : box.right, box.bottom, 'L');
        return;
    }
    place(end);
}

void KGEN_DOC::CursorNextRow()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    // Tries the row below, then a newly appended one, and wraps to the first letter when no more
    // fit.
    LETTER* next = cursor->GetRowEnd(false)->GetNextLetter();
    if (!next)
        next = field->AppendRowEnd(true);
    if (!next)
        next = field->GetFirstLetter(true);
    place(next);
}

void KGEN_DOC::CursorPrevRow()
{
    const auto [field, cursor] = at_cursor(this);
    if (!cursor)
        return;
    LETTER* target = cursor->GetRowStart()->GetPrevLetter();
    if (!target) {
        // Filling the box first makes the wrap from the first row end at its bottom. A vertically
        // scrolling graphic isn't filled and wraps to its present last letter.
        if (field->GetVertical() == just_off && !IsVerticalScroll())
            fill_box_with_rows(field);
        target = field->GetLastLetter(true);
    }
    const int h = field->GetHorizontal();
    // With free space at the end of the row the cursor goes to its far end. In other
    // justifications, and while extending, it stands right before the row's last letter.
    if (!IsExtendingSelection() && (h == just_off || h == just_left)) {
        const DRECT& box = field->GetBox();
        field->PlaceCursorAtPoint(target, field->IsVertical() ? box.left : box.right, box.bottom, 'L');
        return;
    }
    place(target);
}

void KGEN_DOC::CursorInsertRow()
{
    LETTER* cursor = GetCursorLetter();
    if (!cursor || !cursor->GetField())
        return;
    KPTR<LETTER> hold(cursor);
    // Comes before the row start is asked for, because making the row hard may change where the
    // row begins.
    cursor->MakeRowHard(false);
    KPTR<LETTER> start(cursor->GetRowStart());
    place(start.get());
    KPTR<LETTER> newline(new LETTER(tc_newline, nullptr, nullptr, 0.0, 0.0, 1, 0.0));
    newline->AttachAt(start.get(), true);
    // The step back crosses onto the new row and may leave the cursor far out in its free space;
    // the second move brings it to the row's start.
    CursorPrevLetter();
    CursorRowBegin();
}

void KGEN_DOC::CursorGotoRow(int row)
{
    FIELD* field = GetCurrentField(field_place_cursor);
    if (!field || row < 1)
        return;
    field->LayoutIfNeeded();
    // Rows count from 1 here but from 0 in GetRowStart, so row 3 is index 2. Missing rows are
    // appended until one doesn't fit or the limit is reached.
    for (int i = 0; field->GetRowCount() < row && i < max_appended_rows; ++i)
        if (!field->AppendRowEnd(true))
            break;
    LETTER* start = field->GetRowCount() >= row ? field->GetRowStart(row - 1, false) : nullptr;
    // The row couldn't be made: going up from the first letter wraps to the bottom row in a
    // horizontal field, where wrapping is allowed.
    if (!start) {
        CursorToFirstLetter();
        CursorUp();
        return;
    }
    const DRECT& box = field->GetBox();
    field->PlaceCursorAtPoint(start, box.left, box.top, 'L');
}

// Puts the cursor at the letter nearest a world point. With in_field only the current field is
// searched, and with append_rows a point below its last row adds rows until one comes near it.
void KGEN_DOC::CursorNearest(const DPOINT& point, bool in_field, bool append_rows)
{
    FIELD* field = GetCurrentField(field_look);
    LETTER* found = nullptr;
    if (in_field && field)
        found = HitTestLetter(point, field->GetFirstLetter(false), field->GetLastLetter(false), false);
    else
        found = HitTestLetter(point, nullptr, nullptr, false);
    if (!found)
        return;
    KPTR<LETTER> hold(found);
    FIELD* home = found->GetField();
    // Rows are added only if the hit is the last letter of the field that was current before the
    // move; a hit in another field just moves the cursor there.
    if (append_rows && home && home == field && found == field->GetLastLetter(false)) {
        const bool vertical = field->IsVertical();
        const double quarter = line_height(found) * 0.25;
        const DPOINT local = field->WorldToField(point);
        // A quarter line of slack: with a line height of 40 and the last row at y = 100, a point
        // at 95 adds nothing and one at 85 adds a row. Vertical fields grow to the left, hence the
        // test on x.
        const auto beyond = [&](const LETTER* last) {
            return vertical ? last->PenX() - local.x > quarter : last->PenY() - local.y > quarter;
        };
        for (int i = 0; beyond(found) && i < max_appended_rows; ++i) {
            LETTER* added = field->AppendRowEnd(true);
            if (!added)
                break;
            // The new row's pen position is needed for the next test, so the layout must run in
            // each round.
            field->LayoutIfNeeded();
            found = added;
            hold = added;
        }
    }
    place(found);
    if (home && home == field && found->AllowsFreeCursor())
        field->AdjustCursorOffset(found->GetFreeOffset(point));
}

void KGEN_DOC::CursorSetPosition(const DPOINT& point)
{
    FIELD* field = GetCurrentField(field_place_cursor);
    LETTER* last = CursorToLastLetter();
    if (!field || !last)
        return;
    // The last letter is used as it is only when it is alone in its row; otherwise a fresh row is
    // begun, so that existing text isn't moved.
    if (last->GetRowStart() != last) {
        last = field->AppendRowEnd(false);
        place(last);
    }
    KPTR<LETTER> row_end(last);
    field->LayoutIfNeeded();
    // The row comes down to the point's height; the indent carries the point's x.
    const DPOINT local = field->WorldToField(point);
    // With the pen at y = 200 and the point at 150 the spacing grows by 50. The layout above must
    // be current for this difference to hold.
    row_end->SetRowSpacing(row_end->GetRowSpacing() + (row_end->PenY() - local.y));
    const char16_t code = field->GetOrientation() == 2 ? tc_right : tc_left;
    KPTR<LETTER> indent(
        new LETTER(code, row_end->GetFont(), row_end->GetLook(), local.x - field->GetBox().left, 0.0, 1, 0.0));
    row_end->AttachUndoable(indent.get(), 'l');
}

void KGEN_DOC::MoveCursor(int direction, const DPOINT& point)
{
    switch (direction) {
    case cursor_home: CursorHome(); break;
    case cursor_end: CursorEnd(); break;
    case cursor_left: CursorLeft(); break;
    case cursor_right: CursorRight(); break;
    case cursor_up: CursorUp(); break;
    case cursor_down: CursorDown(); break;
    case cursor_wordbegin: CursorWordBegin(); break;
    case cursor_wordend: CursorWordEnd(); break;
    case cursor_rowbegin: CursorRowBegin(); break;
    case cursor_rowend: CursorRowEnd(); break;
    case cursor_nextword: CursorNextWord(); break;
    case cursor_prevword: CursorPrevWord(); break;
    case cursor_nextrow: CursorNextRow(); break;
    case cursor_prevrow: CursorPrevRow(); break;
    case cursor_nexttab: CursorNextTabColumn(); break;
    case cursor_prevtab: CursorPrevTabColumn(); break;
    case cursor_insert_row: CursorInsertRow(); break;
    case cursor_goto_row_column: {
        const double row = std::trunc(point.y);
        const double column = std::trunc(point.x);
        // Each part counts only when positive, so (0, 3) goes to row 3 and leaves the column
        // alone. NaN fails the test, and the cap keeps the conversion to int in range.
        if (row > 0.0)
            CursorGotoRow(int(std::min(row, 1e6)));
        if (column > 0.0)
            GotoTabColumn(int(std::min(column, 1e6)));
        break;
    }
    case cursor_nearest:
    case cursor_scroll:
        // While extending, the search stays in the current field. Only the nearest move may append
        // rows; the scroll move doesn't.
        CursorNearest(point, IsExtendingSelection(), direction == cursor_nearest);
        break;
    case cursor_set_position: CursorSetPosition(point); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// The commands

void cmd_text_cursor(int32_t direction, double x, double y, int32_t select, int32_t pixel)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // Hit tests and row moves read letter positions, so the layout is brought up to date before
    // the point is used.
    document->UpdateLayoutIfNeeded();
    DPOINT point(x, y);
    if (pixel) {
        // Without a view the frame buffer is the whole raster.
        DPOINT world;
        if (!title_doc_link().ViewPointToWorld(document, point, &world)) {
            const DRECT box = current_world_box();
            world = DPOINT(box.left + raster_dots_to_world(point.x), box.top - raster_lines_to_world(point.y));
        }
        point = world;
    }
    // Taken before the selection or the cursor changes, so that the checkpoints hold the state to
    // go back to.
    record_selected_and_cursor_checkpoints();
    // Asked before the next line, which may make a field; afterwards it would no longer show
    // whether one was there, and the hint depends on it.
    const bool had_field = document->GetCurrentField(KGEN_DOC::field_look) != nullptr;
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
    post_graphic_hint(had_field ? HINT_SELECTION_CHANGED : HINT_LAYER_ADDED, had_field ? 0 : -1);
    KPTR<LETTER> old(field ? field->GetCursorLetter() : nullptr);
    if (!old)
        return;
    // Read before the move, because placing the cursor clears the offset. SelectRange needs to
    // know for both ends whether the cursor stood in free space.
    const bool old_free = old->EndsRow() && field->GetCursorOffsetAlong() != 0.0;
    const uint32_t saved_extend = document->GetExtendSelection();
    // The point's goal direction travels on a selection of the field when it has one.
    if (select || (direction == cursor_scroll && document->HasSelection()))
        document->SetExtendSelection(1);
    // A plain move drops the selection. The saved style is restored while the selection still
    // exists, and only if the auto_select preference is off.
    if (!document->IsExtendingSelection()) {
        const PREFERENCE* preferences = current_preferences();
        if (document->HasSelection() && preferences && !preferences->auto_select)
            title_style_link().RestoreSavedStyle();
        document->SelectAll(false);
    }
    document->MoveCursor(direction, point);
    // The selection runs from the letter held before the move to the new cursor letter; the
    // reference in old keeps that end alive meanwhile.
    if (select) {
        FIELD* now_field = document->GetCurrentField(KGEN_DOC::field_look);
        LETTER* now = now_field ? now_field->GetCursorLetter() : nullptr;
        const bool now_free = now && now->EndsRow() && now_field->GetCursorOffsetAlong() != 0.0;
        document->SelectRange(old.get(), now, old_free, now_free);
        title_style_link().UpdateStyleFromText();
    }
    // The extend state was raised for this one move only; left set, later plain moves would go on
    // extending.
    document->SetExtendSelection(saved_extend);
}

void cmd_diddle(int32_t count)
{
    // Each round runs the full command twice, checkpoints and hints included. A count of zero or
    // less does nothing.
    for (int32_t i = 0; i < count; ++i) {
        cmd_text_cursor(cursor_right, 0.0, 0.0, 0, 0);
        cmd_text_cursor(cursor_left, 0.0, 0.0, 0, 0);
    }
}
