// Tab columns: where a letter stands among the tab letters of its row, the cursor's walks
// from column to column (adding tab letters where a row has too few), and the commands
// that set, clear and move the stops of the current tab list as command text.
#include "model/kgen_doc.h"

#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/undo_link.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/node_commands.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "model/title_undo_items.h"
#include "render/char_class.h"
#include "shell/checkpoint.h"

#include <cmath>

namespace
{
// Null counts as no tab, so callers can pass a neighbour's result straight in.
bool is_tab(const LETTER* letter)
{
    return letter && letter->Code() == tc_tab;
}

// Whether a walk over a row's tabs counts the letter: a tab, except the tab row end that
// ends the row (it begins the next row's columns).
bool counts_in_row(const LETTER* at, const LETTER* end)
{
    return is_tab(at) && !(at == end && at->IsTabRowEnd());
}

// Letters typed in the current style.
KPTR<LETTER> new_tab_letter()
{
    return KPTR<LETTER>(new LETTER(tc_tab, nullptr, nullptr, 0.0, 0.0, 1, 0.0));
}

// The row length the cursor letter's row has, laid out.
double cursor_row_length(FIELD* field, LETTER* cursor)
{
    // Row number and row length both come from the layout, so it is brought up to date first. A
    // negative row is taken as row 0.
    field->LayoutIfNeeded();
    return field->GetRowLength(std::max(cursor->Row(), 0));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Letters and their tab columns

LETTER* LETTER::GetTabRowStart()
{
    // A tab row end closes one row and also opens the first column of the next, so the columns of
    // this row begin at that letter.
    LETTER* before = GetPrevLetter();
    return before && before->IsTabRowEnd() ? before : this;
}

int LETTER::GetTabIndexBefore()
{
    // The letter itself is not counted. In a row of a, tab, b, tab, c, the result is 1 for b and 2
    // for c. A tab row end closing the row before adds one more.
    int count = 0;
    for (LETTER* at = GetRowStart()->GetTabRowStart(); at && at != this; at = at->GetNextLetter())
        if (is_tab(at))
            ++count;
    return count;
}

int LETTER::GetTabNumber()
{
    const FIELD* field = GetField();
    // 0 means the field has no stops at all, or the letter stands before the first tab. Otherwise
    // a tab and the text after it share a number: the first tab and the letters following it are
    // both 1.
    if (!field || field->GetTabCount() == 0)
        return 0;
    if (IsTabRowEnd())
        return 1;
    return GetTabIndexBefore() + (is_tab(this) ? 1 : 0);
}

int LETTER::GetTabCountInRow()
{
    LETTER* end = GetRowEnd(true);
    int count = 0;
    for (LETTER* at = GetRowStart()->GetTabRowStart(); at; at = at->GetNextLetter()) {
        // The end letter is examined before the loop stops, because an ordinary tab may be the
        // last of the row and must count.
        if (counts_in_row(at, end))
            ++count;
        if (at == end)
            break;
    }
    return count;
}

int LETTER::GetAlignType()
{
    if (!IsAlignCode())
        return 0;
    // Other align codes are their own type. A tab has none of its own and takes that of the stop
    // with its number, or left without a field.
    if (!is_tab(this))
        return Code();
    const FIELD* field = GetField();
    return field ? int(field->GetTab(GetTabNumber()).type) : int(tc_left);
}

LETTER* LETTER::FindTabTarget()
{
    if (EndsRow() && !IsTabRowEnd())
        return this;
    LETTER* at = this;
    for (LETTER* next = GetNextLetter(); next; next = next->GetNextLetter()) {
        // Spacers belong to the column's text and are passed over. The first other control-like
        // letter ends the column; without one, the last letter of the chain is returned.
        if (next->IsControlLike() && !next->IsSpacer())
            return next;
        at = next;
    }
    return at;
}

LETTER* LETTER::FindDecimalChar()
{
    const FIELD* field = GetField();
    const char16_t decimal = field && field->GetTabList() ? field->DecimalChar() : u'.';
    for (LETTER* next = GetNextLetter(); next; next = next->GetNextLetter()) {
        if (next->Code() == decimal)
            return next;
        // The column's text ends here, so a decimal character in a later column is not taken for
        // this one's.
        if (next->IsControlLike())
            return nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The cursor's tab columns

void KGEN_DOC::GotoTabColumn(int n)
{
    if (n < 1)
        return;
    LETTER* cursor = GetCursorLetter();
    FIELD* field = cursor ? cursor->GetField() : nullptr;
    if (!field)
        return;
    field->LayoutIfNeeded();
    LETTER* end = cursor->GetRowEnd(true);
    int count = 0;
    for (LETTER* at = cursor->GetRowStart()->GetTabRowStart(); at; at = at->GetNextLetter()) {
        // The count outlives the loop as the number of columns found. For n = 2 in a, tab, b, tab,
        // c, the second tab matches and c becomes the target.
        if (counts_in_row(at, end) && ++count == n) {
            KPTR<LETTER> target(at->GetNextLetter());
            // A tab with nothing after it leaves the count equal to n, so no tab is added below
            // and the cursor goes to the row's end.
            if (!target)
                break;
            target->MakeCurrent(false);
            // The column's text is selected up to the letter before its end. An empty column
            // starts with a control-like letter and just gets the cursor.
            if (!target->IsControlLike())
                SetSelectRun(target.get(), target->FindTabTarget()->GetPrevLetter(), true);
            return;
        }
        if (at == end)
            break;
    }
    // The row has too few columns: tabs are added before its end, where the cursor stays.
    KPTR<LETTER> row_end(cursor->GetRowEnd(true));
    row_end->MakeCurrent(false);
    // With one column present and n = 3, two tabs are added.
    for (; count < n; ++count)
        new_tab_letter()->AttachAt(row_end.get(), true);
}

void KGEN_DOC::CursorNextTabColumn()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    if (!field)
        return;
    field->LayoutIfNeeded();
    // Without stops the tab key's walk goes from field to field, staying in this field if there is
    // no next one. In insert mode 0 the whole field is selected, otherwise the cursor goes to its
    // start.
    if (field->GetTabCount() == 0) {
        FIELD* next = field->GetNextField(true);
        if (!next)
            next = field;
        if (GetInsertMode() == 0) {
            LETTER* last = next->GetLastLetter(true);
            last->MakeCurrent(false);
            SetSelectRun(next->GetFirstLetter(false), last, true);
        } else {
            next->GetFirstLetter(true)->MakeCurrent(false);
        }
        return;
    }
    LETTER* cursor = field->GetCursorLetter();
    const int k = cursor->GetTabIndexBefore();
    // Both limits must be reached before the row is left. With 3 stops and one tab in the row, a
    // cursor after that tab has k = 1 and goes to column 2, which adds a tab; at k = 3 it moves to
    // the next row.
    if (k >= cursor->GetTabCountInRow() && k >= field->GetTabCount()) {
        CursorNextRow();
        GotoTabColumn(1);
    } else {
        GotoTabColumn(k + 1);
    }
}

void KGEN_DOC::CursorPrevTabColumn()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    if (!field)
        return;
    field->LayoutIfNeeded();
    if (field->GetTabCount() == 0) {
        FIELD* previous = field->GetPrevField(true);
        if (!previous)
            previous = field;
        LETTER* first = previous->GetFirstLetter(true);
        LETTER* last = previous->GetLastLetter(true);
        if (GetInsertMode() == 0 && first != last) {
            last->MakeCurrent(false);
            SetSelectRun(first, last->GetPrevLetter(), true);
        } else {
            first->MakeCurrent(false);
        }
        return;
    }
    LETTER* cursor = field->GetCursorLetter();
    int k = cursor->GetTabIndexBefore();
    // Directly after its tab the cursor is already at the start of column k, so it goes to k - 1.
    // From further inside it first returns to the start of k.
    if (is_tab(cursor->GetPrevLetter()))
        --k;
    if (k < 1) {
        CursorPrevRow();
        LETTER* now = GetCursorLetter();
        // Going back over the row's start lands in the last column of the row before, taken as at
        // least 1 because GotoTabColumn ignores smaller numbers.
        k = now ? now->GetTabCountInRow() : 0;
        if (k < 1)
            k = 1;
    }
    GotoTabColumn(k);
}

bool KGEN_DOC::CursorRowHasAlignCode()
{
    LETTER* cursor = GetCursorLetter();
    if (!cursor)
        return false;
    // Only the part from the cursor to the row's end is searched; align codes before the cursor do
    // not count.
    LETTER* end = cursor->GetRowEnd(false);
    for (LETTER* at = cursor; at; at = at->GetNextLetter()) {
        if (at->IsAlignCode())
            return true;
        if (at == end)
            break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The commands

void cmd_tab_set(int32_t type)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr;
    if (!field)
        return;
    document->UpdateLayoutIfNeeded();
    LETTER* cursor = field->GetCursorLetter();
    if (!cursor)
        return;
    const double length = cursor_row_length(field, cursor);
    // The length divides the position below, so a row of practically no length ends the command
    // before anything is recorded.
    if (std::fabs(length) < 1e-6)
        k_command_error(cmd_tab_set, "Field box too small for tabs");
    const double left = cursor->GetLeftEdge();
    const double right = cursor->FindTabTarget()->GetRightEdge();
    // The cursor's own place is used when it stands on a control-like letter. On text, the stop is
    // put where the text already aligns for the type, so the text need not move.
    double p = field->CursorPoint().x;
    if (!cursor->IsControlLike()) {
        switch (type) {
        case tc_center:
            p = (left + right) * 0.5;
            break;
        case tc_right:
            p = right;
            break;
        case tc_decimal: {
            LETTER* decimal = cursor->FindDecimalChar();
            // A number without a decimal character aligns at its right edge, as if the character
            // followed it.
            p = decimal ? decimal->GetLeftEdge() : right;
            break;
        }
        default:
            p = left;
            break;
        }
    }
    // Stops are kept as percentages of the row length. With the box's left at 100, a length of 400
    // and p = 200, the stop is at 25.
    const double percent = (p - field->GetBox().left) * 100.0 / length;
    record_doc_modified_checkpoint(document);
    record_tablist_checkpoint();
    const TABLIST* list = get_default_tablist();
    // This finds the first stop not left of the new one, which keeps the list sorted. Each stop
    // takes two elements, type then position: with stops at 10 and 50, a new one at 25 gives i = 1
    // and goes in at element 3.
    int i = 0;
    while (i < list->Count() && list->Stop(i).position < percent)
        ++i;
    // A type without a name is entered as a left stop.
    const QString name = tab_type_name(type).isEmpty() ? tab_type_name(tc_left) : tab_type_name(type);
    execute_command_text(QString::asprintf("edit insert=%d @tablist %s %.5f", 2 * i + 1, qPrintable(name), percent));
}

void cmd_tab_clear(int32_t all)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    record_doc_modified_checkpoint(document);
    record_tablist_checkpoint();
    if (all) {
        execute_command_text(QStringLiteral("@tablist = tablist"));
        return;
    }
    LETTER* cursor = document->GetCursorLetter();
    // The stop to clear is that of the tab directly before the cursor.
    if (!cursor || !is_tab(cursor->GetPrevLetter()))
        k_command_error(cmd_tab_clear, "Must be on a tab stop to clear it");
    if (FIELD* field = cursor->GetField())
        field->LayoutIfNeeded();
    // That tab is included in the count, so n is its stop's number. For n = 2, elements 3 and 4
    // go, the type and the position together.
    const int n = cursor->GetTabIndexBefore();
    execute_command_text(QString::asprintf("edit delete=%d thru=%d @tablist", 2 * n - 1, 2 * n));
}

void move_tab_stop(double amount, bool pixel)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr;
    LETTER* cursor = field ? field->GetCursorLetter() : nullptr;
    if (!cursor || !is_tab(cursor))
        return;
    const double length = cursor_row_length(field, cursor);
    const int n = cursor->GetTabNumber();
    if (n < 1 || std::fabs(length) < 1e-6)
        return;
    if (pixel)
        amount = raster_dots_to_world(amount);
    // The amount is a distance, not a place, so the box's left edge plays no part: 20 on a row of
    // 400 moves the stop by 5 percent.
    const double percent = amount * 100.0 / length;
    // One step holds the list as it was and the edit.
    UNDO_LINK* link = undo_link();
    // False when there is no undo link or the step was not opened. Only a step opened here may be
    // titled, committed or aborted below.
    const bool opened = link && link->BeginStep(false, false);
    // The position is the second element of its stop, so stop 2 is changed at list[4].
    const QString line = QString::asprintf("@tablist:list[%d] += %.2f", 2 * n, percent);
    if (opened) {
        link->SetStepTitle(QStringLiteral("tab"));
        link->SetStepText(line);
    }
    try {
        record_doc_modified_checkpoint(document);
        record_tablist_checkpoint();
        execute_command_undoable(line);
    } catch (...) {
        // The step is closed before the error travels on, so a failed edit does not leave it open.
        if (opened)
            link->AbortStep();
        throw;
    }
    if (opened)
        link->CommitStep();
}
