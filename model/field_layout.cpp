// The layout pass of a text field (PositionLayerContents): every letter gets its place
// along the line axis, its row and, for row ends, alignment codes, tabs and spacers, its
// advance; rows break at newlines, at tabs beyond the last stop and by word wrap; each row
// is justified at its end; then come the text extent, automatic sizing, the block
// justification and the text cursor.
//
// A pass after changes to ordinary letters only begins at the row before the first
// changed one, with the state that row began with last time, and stops at the first row
// after the last changed one that begins with the same letter, on the same baseline and
// in the same run direction as before: from there on the rows come out as they were.
#include "core/fstring.h"
#include "core/world_coords.h"
#include "model/field_baseline.h"
#include "model/field.h"
#include "model/field_layout.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "geometry/curve.h"
#include "model/text_chars.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/typeface.h"

#include <algorithm>
#include <cmath>

namespace
{
// The baseline curve is sampled to this distance from its chords.
constexpr double baseline_tolerance = 0.01;

// Rows of a vertical field run down from the top of the box, so the advances summed here lower the
// pen there; callers add or subtract the result with its sign.
double line_axis(const LETTER* letter, bool vertical)
{
    return vertical ? letter->AdvanceY() : letter->AdvanceX();
}

double offset_along(const LETTER* letter, bool vertical)
{
    return vertical ? letter->Ty() : letter->Tx();
}

// Sums the advances of the letters after the given one, which is not counted itself, up to the
// first control-like letter or the stop code. A stop of 0 means no stop code. Advances of 10, 20
// and 30 give 60; an empty run gives 0.
double run_width(FIELD& field, LETTER* letter, char16_t stop, bool vertical, LETTER_METRIC_CACHE* cache)
{
    double width = 0.0;
    LETTER* first = nullptr;
    LETTER* last = nullptr;
    for (LETTER* at = letter->GetNextLetter(); at; at = at->GetNextLetter()) {
        if (at->IsControlLike() || (stop != 0 && at->Code() == stop))
            break;
        // These letters lie ahead of the pass, so each is measured before its advance is read.
        at->UpdateGeometry(cache);
        width += line_axis(at, vertical);
        if (!first)
            first = at;
        last = at;
    }
    (void)field;
    // The run spans from the first letter's own offset to the last one's; with one letter the two
    // cancel out.
    if (first)
        width += offset_along(last, vertical) - offset_along(first, vertical);
    return width;
}

// Measures a run that goes against the field's natural direction. The caller has already stored
// the new run direction: if it is the natural one, the run has just ended and is walked backwards
// from the letter before; otherwise it is beginning and is walked forwards from the letter itself.
// Either way the first letter in the natural direction stops the walk.
double reversed_run_width(LETTER* letter, int run_direction, int natural, bool vertical, LETTER_METRIC_CACHE* cache)
{
    double width = 0.0;
    const bool backwards = run_direction == natural;
    for (LETTER* at = backwards ? letter->GetPrevLetter() : letter; at;
         at = backwards ? at->GetPrevLetter() : at->GetNextLetter()) {
        at->UpdateGeometry(cache);
        if (at->Direction() == natural)
            break;
        width += line_axis(at, vertical);
    }
    return width;
}
} // namespace

// The working side of one pass.
class FIELD_LAYOUT {
public:
    explicit FIELD_LAYOUT(FIELD& field) : m_field(field) {}
    void Run();

private:
    bool PrepareResume(LETTER** start);
    void StartRow(LETTER* letter);
    void RowEnd(LETTER* letter);
    void Ordinary(LETTER* letter);
    void Alignment(LETTER* letter);
    void Spacer(LETTER* letter);
    bool NextWordOverflows(LETTER* letter);
    double RowAdvance(LETTER* letter);
    void FinishRowParts(size_t from, size_t to);

    FIELD& m_field;
    LETTER_METRIC_CACHE m_cache;
    // True when lines run along y (orientation 3 or 4). The field's own m_vertical is something
    // else: its block justification.
    bool m_vertical = false;
    // The direction, 1 or 2, of letters that run with the field; letters of the other direction
    // form reversed runs.
    int m_natural = 1;
    bool m_selected = false;
    // The paragraph end the last row advance found, while it lies ahead of the pass.
    LETTER* m_paragraph_end = nullptr;
    // The rows of the previous pass beyond the row the pass resumed at, for the sync test.
    std::vector<FIELD_ROW_MEMO> m_old_rows;
    // The row number of m_old_rows[0], so old row r is found at m_old_rows[r - m_old_offset].
    size_t m_old_offset = 0;
    // Set by StartRow when a row begins exactly as it did last time; it ends the loop in Run.
    bool m_synced = false;
    size_t m_first_new_row = 0;
};

// Either resumes at an earlier row or starts from the top, walks the letters until the text ends
// or a row syncs, and then derives extent, fit and cursor from the result. The handlers advance
// the pen and begin new rows themselves; the loop just dispatches.
void FIELD_LAYOUT::Run()
{
    FIELD& f = m_field;
    // Cleared before the work, so that a request raised during the pass survives for the next one.
    f.m_needs_layout = 0;
    // Must come before any row starts, because GetRowLength takes the row lengths from this path.
    f.RefreshBaselinePath();
    FONT* font = f.m_font.get();
    const int base = font ? font->GetOrientation() : 1;
    f.m_orientation = base >= 1 && base <= 4 ? base : 1;
    m_vertical = f.m_orientation >= 3;
    m_natural = f.m_orientation == 2 ? 2 : 1;
    const DRECT& box = f.GetBox();

    LETTER* start = nullptr;
    const bool resumed = PrepareResume(&start);
    if (!resumed) {
        f.m_rows.clear();
        f.m_run_direction = m_natural;
        f.m_row_index = -1;
        // StartRow takes a whole row advance off this value, so it begins above the box by the
        // part of the scale that capitals do not use. With top 100, scale 10, cap height 0.7 and
        // no leading, 103 - 10 puts the first baseline at 93, and capitals just reach the top.
        if (m_vertical)
            f.m_current_line = box.right;
        else
            f.m_current_line =
                box.top + (1.0 - (font ? font->GetCapHeight() : 0.0)) * (font ? font->GetScaleY() : 1.0);
        start = f.GetFirstLetter(false);
        if (start) {
            // No old rows exist in a full pass, so this call cannot sync and does push row 0.
            StartRow(start);
            const LETTER* end = start->GetRowEnd(false);
            f.m_first_baseline = f.m_current_line + (end ? const_cast<LETTER*>(end)->GetRowSpacing() : 0.0);
        }
    }
    // PrepareResume has already pushed the row it resumed at, so that row is the last one here and
    // the first whose edges need measuring.
    m_first_new_row = resumed ? f.m_rows.size() - 1 : 0;
    for (LETTER* letter = start; letter && !m_synced;) {
        m_selected = m_selected || letter->IsSelected();
        letter->UpdateGeometry(&m_cache);
        // LetterChanged later reads this number to know which rows to redo. It is set before the
        // handlers run, so a letter that ends a row belongs to the row it ends.
        letter->SetRow(f.m_row_index);
        // The pass has reached the paragraph end, so the next RowAdvance has to look for a new
        // one.
        if (letter == m_paragraph_end)
            m_paragraph_end = nullptr;
        if (letter->IsNewline())
            RowEnd(letter);
        else if (letter->IsAlignCode())
            Alignment(letter);
        else if (letter->IsSpacer())
            Spacer(letter);
        else
            Ordinary(letter);
        letter = letter->GetNextLetter();
    }
    if (m_synced) {
        // The synced row was not pushed, so the old rows continue from the current count. After
        // resuming at row 4 and syncing at row 7, m_rows holds 7 entries and copying begins at
        // m_old_rows[3], the old row 7.
        for (size_t k = f.m_rows.size() - m_old_offset; k < m_old_rows.size(); ++k)
            f.m_rows.push_back(std::move(m_old_rows[k]));
        f.m_row_index = int32_t(f.m_rows.size()) - 1;
    } else if (LETTER* last = f.GetLastLetter(false); last && !last->IsNewline()) {
        // A last row without a newline has met no RowEnd, so it is justified here.
        f.JustifyRow();
    }
    // The edges are computed from pen positions, so this waits until the last row is justified.
    FinishRowParts(m_first_new_row, f.m_rows.size());

    // The text extent from the rows' shares.
    const DRECT old_extent = f.m_extent;
    if (LETTER* first = f.GetFirstLetter(false)) {
        double top = first->GetBottomEdge(), bottom = top;
        double left = first->GetLeftEdge(), right = left;
        int32_t rows = 0;
        for (const FIELD_ROW_MEMO& row : f.m_rows) {
            // A row without letters or without width still holds the extreme starting values of
            // FinishRowParts, which would ruin the extent; the two flags keep them out.
            if (row.has_letters) {
                top = std::max(top, row.top);
                bottom = std::min(bottom, row.bottom);
            }
            if (row.has_width) {
                left = std::min(left, row.left);
                right = std::max(right, row.right);
            }
            rows += row.row_ends;
        }
        f.m_extent = DRECT(left, top, right, bottom);
        f.m_row_count = uint32_t(rows);
    } else {
        // An empty field takes its box as extent and counts no rows.
        f.m_extent = box;
        f.m_row_count = 0;
    }
    // A zero stamp forces a new fit below, even if the box has not changed since the last one.
    if (f.m_auto_size != auto_size_off && !f.m_extent.IsEqual(old_extent))
        f.m_fit_stamp = 0;
    if (f.m_box && f.m_fit_stamp < f.m_box->Serial())
        f.FitTextToBox();
    else if (f.m_fit_stamp == 0)
        f.FitTextToBox();
    // The extent follows the block where it moved.
    if (f.m_fit.IsIdentity() && f.ApplyVerticalJustification())
        f.ComputeTextExtent();

    if (LETTER* cursor = f.GetCursorLetter()) {
        // Copied before the cursor is placed anew; afterwards just the component along the line is
        // handed back, the other being zeroed.
        const DPOINT offset = f.m_click_offset;
        f.SetCursorFromLetter(cursor);
        f.SetCursorOffset(m_vertical ? 0.0 : offset.x, m_vertical ? offset.y : 0.0);
    } else {
        f.m_click_offset = DPOINT();
    }
    KGEN_DOC* document = f.GetDocument();
    // A resumed pass visits part of the letters, so m_selected can miss a selection elsewhere; the
    // document's count covers that case.
    if (document && (m_selected || (resumed && document->GetSelectedCount() > 0)))
        document->RequestCacheRefresh();
    f.m_full_layout = false;
    f.m_dirty_first = f.m_dirty_last = -1;
    // Taken at the end, so that serials handed out during the pass do not count as later changes
    // when PrepareResume and LayoutIfNeeded compare them.
    f.m_layout_stamp = next_kobj_serial();
}

// Decides whether the pass can begin part way and, if so, restores the state of that row and
// starts it. Each refusal comes before the field is modified, so the caller can fall back to a
// full pass.
bool FIELD_LAYOUT::PrepareResume(LETTER** start)
{
    FIELD& f = m_field;
    const uint32_t stamp = f.m_layout_stamp;
    const bool inputs_unchanged = (!f.m_box || f.m_box->Serial() <= stamp) && (!f.m_font || f.m_font->Serial() <= stamp) &&
                                  (!f.m_tablist || f.m_tablist->Serial() <= stamp) && f.Serial() <= stamp;
    // Vertical lines, a baseline curve, block justification, automatic sizing and baking all rule
    // out a partial pass, as does a change to the box, font, tab list or field since the last
    // layout.
    if (f.m_full_layout || f.m_dirty_first < 0 || f.m_rows.empty() || !inputs_unchanged || m_vertical ||
        f.m_baseline || f.m_vertical != just_off || f.m_auto_size != auto_size_off || f.m_bake_horizontal ||
        f.m_bake_vertical)
        return false;
    // The row before the first change: a shorter word may move up into it.
    size_t r0 = size_t(std::max(0, f.m_dirty_first - 1));
    r0 = std::min(r0, f.m_rows.size() - 1);
    // A letter removed from the field has another parent and cannot start a pass, so the search
    // steps back to a row whose first letter is still here.
    while (r0 > 0 && f.m_rows[r0].first->GetParent() != &f)
        --r0;
    // A copy, because the rows themselves are moved away below and the state is still needed after
    // that.
    const FIELD_ROW_MEMO memo = f.m_rows[r0];
    if (memo.first->GetParent() != &f)
        return false;
    // Letters put before the first row's first letter (typing into an empty field, or at
    // the start of the text) would be passed over by a pass that resumes there.
    if (r0 == 0 && memo.first->GetPrevLetter())
        return false;
    m_old_rows.assign(std::make_move_iterator(f.m_rows.begin() + std::ptrdiff_t(r0)),
                      std::make_move_iterator(f.m_rows.end()));
    m_old_offset = r0;
    f.m_rows.resize(r0);
    // One less than the row to resume, as StartRow adds one; likewise m_current_line gets the
    // value from before that row's advance was taken off.
    f.m_row_index = int32_t(r0) - 1;
    f.m_current_line = memo.line_before;
    f.m_run_direction = memo.run_direction;
    // This row cannot sync: its number is at most m_dirty_last, and StartRow compares rows beyond
    // that.
    StartRow(memo.first.get());
    *start = memo.first.get();
    return true;
}

// Opens the next row: first tests whether the rest of the old layout still holds, then records the
// state a later pass needs to resume here, and last moves the line on and puts the pen at the
// row's start.
void FIELD_LAYOUT::StartRow(LETTER* letter)
{
    FIELD& f = m_field;
    const int32_t row = f.m_row_index + 1;
    // A row that a tab began is not compared: the tab's own place depends on the row.
    const LETTER* before = letter->GetPrevLetter();
    if (!m_old_rows.empty() && row > f.m_dirty_last && size_t(row) >= m_old_offset &&
        !(before && before->IsTabRowEnd())) {
        const size_t k = size_t(row) - m_old_offset;
        // Same first letter, same line and same run direction, beyond the last change, mean the
        // rows from here come out as before. The line is compared exactly: any shift, however
        // small, keeps the pass going.
        if (k < m_old_rows.size() && m_old_rows[k].first.get() == letter &&
            m_old_rows[k].line_before == f.m_current_line && m_old_rows[k].run_direction == f.m_run_direction) {
            m_synced = true;
            return;
        }
    }
    FIELD_ROW_MEMO memo;
    memo.first = letter;
    // Recorded before the advance is subtracted, so a resumed pass can run StartRow again and
    // reach the same baseline.
    memo.line_before = f.m_current_line;
    memo.run_direction = f.m_run_direction;
    f.m_rows.push_back(std::move(memo));
    f.m_row_index = row;
    f.m_row_first = letter;
    // Bit 1 is set by centring, right and decimal alignment, bit 2 by left alignment;
    // NextWordOverflows reads them.
    f.m_row_flags = 0;
    f.m_tab_index = 0;
    const DRECT& box = f.GetBox();
    const double advance = RowAdvance(letter);
    if (m_vertical) {
        f.m_row_start = box.top;
        // Vertical rows run down, so the end is the smaller value, and each new row lies further
        // left.
        f.m_row_end = box.top - f.GetRowLength(row);
        f.m_current_line -= advance;
        f.m_pen_x = f.m_current_line;
        f.m_pen_y = box.top;
    } else {
        f.m_row_start = box.left;
        f.m_row_end = f.m_row_start + f.GetRowLength(row);
        f.m_current_line -= advance;
        // In orientation 2 lines are filled from right to left, so the pen starts at the row's far
        // end.
        f.m_pen_x = f.m_orientation == 2 ? f.m_row_end : f.m_row_start;
        f.m_pen_y = f.m_current_line;
    }
}

// The distance to the new baseline: the scale of the font before the row, plus the leading, a
// percentage, of the font at the paragraph's end. A scale of 12 with leading 20 on an end font of
// scale 10 gives 12 + 2 = 14.
double FIELD_LAYOUT::RowAdvance(LETTER* letter)
{
    FIELD& f = m_field;
    const LETTER* previous = letter->GetPrevLetter();
    FONT* font = previous ? previous->GetFont() : f.m_font.get();
    if (!font)
        return 0.0;
    const double scale = m_vertical ? font->GetScaleX() : font->GetScaleY();
    double advance = scale;
    // The end found stays valid for the wrapped rows of a paragraph, which saves walking the
    // paragraph again for each of them.
    if (!m_paragraph_end) {
        LETTER* at = letter;
        while (at && !at->EndsRow() && at->GetNextLetter())
            at = at->GetNextLetter();
        m_paragraph_end = at;
    }
    if (FONT* end_font = m_paragraph_end ? m_paragraph_end->GetFont() : nullptr)
        advance += end_font->leading * 0.01 * (m_vertical ? end_font->GetScaleX() : end_font->GetScaleY());
    return advance;
}

// Closes a row for a newline, a tab beyond the last stop or a letter at which the text wraps. The
// newline is placed here; the other two were placed by their callers.
void FIELD_LAYOUT::RowEnd(LETTER* letter)
{
    FIELD& f = m_field;
    if (letter->IsNewline()) {
        letter->SetPen(f.m_pen_x, f.m_pen_y);
        if (letter->Direction() != f.m_run_direction) {
            f.m_run_direction = letter->Direction();
            const double w = reversed_run_width(letter, f.m_run_direction, m_natural, m_vertical, &m_cache);
            letter->SetPen(letter->PenX() - w, letter->PenY());
        }
        // The newline's advance fills the rest of the row: with the row end at 200 and the pen at
        // 150 it is 50 wide.
        if (m_vertical)
            letter->SetAdvance(0.0, f.m_row_end - letter->PenY());
        else if (f.m_orientation == 2)
            letter->SetAdvance(f.m_row_start - letter->PenX(), 0.0);
        else
            letter->SetAdvance(f.m_row_end - letter->PenX(), 0.0);
    }
    // Has to precede StartRow, which overwrites the first letter, bounds and flags of the row.
    f.JustifyRow();
    if (letter->EndsRow())
        m_paragraph_end = nullptr;
    if (LETTER* next = letter->GetNextLetter())
        StartRow(next);
}

void FIELD_LAYOUT::Ordinary(LETTER* letter)
{
    FIELD& f = m_field;
    if (letter->ExtentStamp() < letter->MetricStamp() || letter->ExtentStamp() < f.Serial())
        letter->UpdateExtent();
    // At a change of direction the pen jumps over the reversed run. If two reversed letters have
    // advances of -5 and -7 and the pen is at 100, it moves to 112, the letters bring it back to
    // 100, and the next natural letter moves it to 112 again, past the run.
    if (letter->Direction() != f.m_run_direction) {
        f.m_run_direction = letter->Direction();
        const double w = reversed_run_width(letter, f.m_run_direction, m_natural, m_vertical, &m_cache);
        if (!m_vertical)
            f.m_pen_x -= w;
        else if (f.m_orientation == 4)
            f.m_pen_y -= w;
    }
    letter->SetPen(f.m_pen_x, f.m_pen_y);
    // Spacing vowel marks and joining letters are placed at the pen without moving it, so the
    // letter after them starts at the same place.
    if (!is_spacing_vowel_mark(letter->ShownCode()) && !letter->IsJoining()) {
        f.m_pen_x += letter->AdvanceX();
        f.m_pen_y += letter->AdvanceY();
    }
    letter->UpdateJoinForm();
    const char16_t code = letter->Code();
    // A row can wrap after a space, a CJK character or a fullwidth symbol; after other letters
    // there is nothing to test.
    if (code != u' ' && !is_cjk_char(code) && !is_fullwidth_symbol(code))
        return;
    if (NextWordOverflows(letter)) {
        if (!letter->IsRowBreak()) {
            letter->SetRowBreak(true);
            letter->UpdateJoinForm();
            if (LETTER* previous = letter->GetPrevLetter())
                previous->UpdateJoinForm();
        }
        RowEnd(letter);
    } else if (letter->IsRowBreak()) {
        // The word now fits, so an old break mark must go; FinishRowParts would count it as a row
        // end.
        letter->SetRowBreak(false);
    }
}

// Runs ahead from the pen through the next word and tells whether it reaches the row's end. With
// the pen at 80, the end at 100 and letters 8 wide, the positions are 88, 96 and 104, so the row
// breaks. Landing exactly on the end counts as overflow too.
bool FIELD_LAYOUT::NextWordOverflows(LETTER* letter)
{
    FIELD& f = m_field;
    // Flags of exactly 1 mean the row has centred, right or decimal alignment and no left
    // alignment; such a row is not wrapped.
    if (!f.m_wordwrap || f.m_row_flags == 1)
        return false;
    double position = m_vertical ? f.m_pen_y : f.m_pen_x;
    for (LETTER* at = letter->GetNextLetter(); at; at = at->GetNextLetter()) {
        const char16_t code = at->Code();
        const bool indent = code == tc_right || code == tc_left;
        if (!(indent || code == tc_speed || !at->IsBlank()))
            return false;
        double advance = 0.0;
        if (indent) {
            // A right or left code inside the word counts with the width of the run after it. This
            // advance is provisional: Alignment sets it again when the pass gets there.
            advance = run_width(f, at, 0, m_vertical, &m_cache);
            at->SetAdvance(m_vertical ? 0.0 : advance, m_vertical ? advance : 0.0);
        } else {
            at->UpdateGeometry(&m_cache);
            advance = line_axis(at, m_vertical);
        }
        // Reversed letters still take up room in the row, so their advance is turned round to
        // count forwards.
        if (at->Direction() != m_natural)
            advance = -advance;
        if (!at->IsJoining())
            position += advance;
        if (m_vertical ? position <= f.m_row_end
                       : (f.m_orientation == 2 ? position <= f.m_row_start : position >= f.m_row_end))
            return true;
        // The row may break after such a character, so testing it alone is enough.
        if (is_cjk_char(code) || is_fullwidth_symbol(code))
            return false;
    }
    return false;
}

// Finds where the text after the code must start, moves the pen there and makes the code's advance
// bridge the gap. The following letters then need no knowledge of the alignment.
void FIELD_LAYOUT::Alignment(LETTER* letter)
{
    FIELD& f = m_field;
    if (letter->IsTabRowEnd()) {
        // Whether this tab ends the row is decided afresh below, and the paragraph end found
        // earlier may have rested on the old mark.
        letter->SetTabRowEnd(false);
        m_paragraph_end = nullptr;
    }
    letter->SetPen(f.m_pen_x, f.m_pen_y);
    if (const LETTER* previous = letter->GetPrevLetter(); previous && !previous->IsControlLike()) {
        if (m_vertical)
            letter->SetPen(letter->PenX(), letter->PenY() + previous->Ty());
        else
            letter->SetPen(letter->PenX() + previous->Tx(), letter->PenY());
    }
    double target = offset_along(letter, m_vertical) + f.m_row_start;
    int kind = letter->Code();
    if (kind == tc_centerrow) {
        kind = tc_center;
        // Centres on the middle of the row, wherever the code stands. In a row from 0 to 200, a
        // run 60 wide starts at 100 - 30 = 70.
        target = (f.m_row_start + f.m_row_end) * 0.5;
        f.m_row_flags |= 1;
    } else if (kind == tc_tab) {
        // Without tab stops a tab is as wide as a space; the advance is negative in vertical
        // fields because their lines run down.
        if (f.GetTabCount() == 0) {
            FONT* font = letter->GetFont();
            const double w = font ? font->GetSpaceWidth() * font->GetScaleX() : 0.0;
            letter->SetAdvance(m_vertical ? 0.0 : w, m_vertical ? -w : 0.0);
            f.m_pen_x += letter->AdvanceX();
            f.m_pen_y += letter->AdvanceY();
            return;
        }
        // Beyond the last stop the tab ends its row and goes to the first stop of the next. The
        // mark is set before RowEnd because StartRow looks at it and then does not sync. The
        // target is worked out afterwards, from the new row's bounds.
        if (++f.m_tab_index > f.GetTabCount()) {
            letter->SetTabRowEnd(true);
            RowEnd(letter);
            f.m_tab_index = 1;
        }
        const TAB_STOP stop = f.GetTab(f.m_tab_index);
        kind = stop.type;
        // Stops are percentages of the row: position 25 in a row from 0 to 300 lies at 75. The
        // same sum works downwards in vertical fields, where the end is below the start.
        target = f.m_row_start + (f.m_row_end - f.m_row_start) * stop.position * 0.01;
        f.m_row_flags |= kind == tc_left ? 2 : 1;
    } else {
        f.m_row_flags |= kind == tc_left ? 2 : 1;
    }
    switch (kind) {
    case tc_center:
        target -= 0.5 * run_width(f, letter, 0, m_vertical, &m_cache);
        break;
    // The whole run is taken off, so that it ends at the target. In orientation 2 the left code
    // does this instead, since the pen runs the other way.
    case tc_right:
        if (f.m_orientation == 1)
            target -= run_width(f, letter, 0, m_vertical, &m_cache);
        break;
    case tc_decimal:
        // Just the width before the decimal character is taken off, so that character lands on the
        // stop; without one the whole run ends there.
        target -= run_width(f, letter, f.DecimalChar(), m_vertical, &m_cache);
        break;
    case tc_left:
        if (f.m_orientation == 2)
            target -= run_width(f, letter, 0, m_vertical, &m_cache);
        break;
    default:
        break;
    }
    if (m_vertical)
        f.m_pen_y = target;
    else
        f.m_pen_x = target;
    // If a tab has moved to a new row, this advance also includes the step down to that row's
    // line.
    letter->SetAdvance(f.m_pen_x - letter->PenX(), f.m_pen_y - letter->PenY());
}

void FIELD_LAYOUT::Spacer(LETTER* letter)
{
    FIELD& f = m_field;
    letter->SetPen(f.m_pen_x, f.m_pen_y);
    // Drops the advance across the line, so a spacer cannot shift the baseline.
    letter->SetAdvance(m_vertical ? 0.0 : letter->AdvanceX(), m_vertical ? letter->AdvanceY() : 0.0);
    f.m_pen_x += letter->AdvanceX();
    f.m_pen_y += letter->AdvanceY();
}

// Measures the edges of each row that lacks valid ones; rows taken over after a sync keep theirs
// and are skipped.
void FIELD_LAYOUT::FinishRowParts(size_t from, size_t to)
{
    FIELD& f = m_field;
    for (size_t r = from; r < to; ++r) {
        FIELD_ROW_MEMO& row = f.m_rows[r];
        if (row.parts_valid)
            continue;
        // Keeps the state needed for resuming and returns all the other members to their defaults
        // before counting.
        row = FIELD_ROW_MEMO{std::move(row.first), row.line_before, row.run_direction};
        LETTER* stop = r + 1 < f.m_rows.size() ? f.m_rows[r + 1].first.get() : nullptr;
        // Starting values beyond any real edge, so the first letter replaces them.
        row.top = -1e300;
        row.bottom = 1e300;
        row.left = 1e300;
        row.right = -1e300;
        for (LETTER* at = row.first.get(); at && at != stop; at = at->GetNextLetter()) {
            row.has_letters = true;
            double top, bottom, left;
            if (m_vertical) {
                top = at->GetTopEdge();
                bottom = at->GetBottomEdge();
                left = at->GetLeftEdge();
            } else {
                // The edges of a letter of a horizontal field, as GetTopEdge and its kin give them.
                at->EnsureExtent();
                const DRECT& box = at->ExtentBox();
                top = at->PenY() + box.top;
                bottom = at->PenY() + box.bottom;
                left = at->PenX() + box.left;
            }
            row.top = std::max(row.top, top);
            row.bottom = std::min(row.bottom, bottom);
            // Letters that end a row add to its height and the row count but not to its width, so
            // a filling newline does not widen the text.
            if (at->EndsRow() || at->IsRowBreak()) {
                ++row.row_ends;
                continue;
            }
            row.has_width = true;
            row.left = std::min(row.left, left);
            row.right = std::max(row.right, m_vertical ? at->GetRightEdge() : left + at->AdvanceX());
        }
        row.parts_valid = true;
    }
}

// ---------------------------------------------------------------------------------------
// The field's side

void FIELD::LetterChanged(LETTER* letter)
{
    // Collects the range of rows the next pass must redo, or asks for a full pass where the change
    // cannot be tied to ordinary letters of known rows.
    m_needs_layout = 1;
    if (KGEN_DOC* document = GetDocument())
        document->SetChangeLevel(3);
    DNODE::MarkChanged();
    if (m_full_layout)
        return;
    if (!letter || letter->IsControlLike() || letter->EndsRow() || letter->IsRowBreak()) {
        m_full_layout = true;
        return;
    }
    int32_t row = letter->Row();
    // A letter not yet laid out has no row and borrows that of the letter before, or else the one
    // after. Both loops run at most once.
    for (const LETTER* near = letter->GetPrevLetter(); row < 0 && near; near = nullptr)
        row = near->Row();
    for (const LETTER* near = letter->GetNextLetter(); row < 0 && near; near = nullptr)
        row = near->Row();
    if (row < 0 || size_t(row) >= m_rows.size()) {
        m_full_layout = true;
        return;
    }
    // -1 means no changed row yet, which a plain minimum would keep. Changes in row 5 and then row
    // 3 give the range 3 to 5.
    m_dirty_first = m_dirty_first < 0 ? row : std::min(m_dirty_first, row);
    m_dirty_last = std::max(m_dirty_last, row);
}

void FIELD::LayoutIfNeeded()
{
    if (m_needs_layout || (m_box && m_box->Serial() > m_layout_stamp))
        PositionLayerContents();
}

// Reports without computing anything whether the stored layout and baseline path are current.
bool FIELD::LayoutSettled() const
{
    // As LayoutIfNeeded and RefreshBaselinePath test it, and GetOrientation once it is set.
    if (m_needs_layout || (m_box && m_box->Serial() > m_layout_stamp) || m_orientation == 0)
        return false;
    return m_baseline ? m_baseline_path && m_baseline->Serial() < m_baseline_stamp : !m_baseline_path;
}

void FIELD::PositionLayerContents()
{
    // Keeps a reference to the field until the pass is over.
    KPTR<FIELD> hold(this);
    FIELD_LAYOUT(*this).Run();
}

// Rebuilds the path when the curve is newer than it, and drops it when the curve is gone; the new
// stamp records either change.
void FIELD::RefreshBaselinePath()
{
    if (!m_baseline) {
        if (m_baseline_path) {
            m_baseline_path.reset();
            m_baseline_stamp = next_kobj_serial();
        }
        return;
    }
    if (m_baseline_path && m_baseline->Serial() < m_baseline_stamp)
        return;
    // Taken before the path is built, so a curve changed meanwhile counts as newer.
    m_baseline_stamp = next_kobj_serial();
    m_baseline_path = std::make_shared<const FIELD_BASELINE>(*m_baseline, baseline_tolerance);
}

// The lengths are cumulative, so a row gets the difference of two entries: with 100 and 250, row 0
// is 100 long and row 1 is 150. Rows beyond the last stroke repeat its length, and without usable
// strokes the box decides.
double FIELD::GetRowLength(int row) const
{
    if (m_baseline_path && row >= 0) {
        const std::vector<double>& lengths = m_baseline_path->RowLengths();
        if (!lengths.empty()) {
            const size_t r = std::min(size_t(row), lengths.size() - 1);
            return lengths[r] - (r == 0 ? 0.0 : lengths[r - 1]);
        }
    }
    const DRECT& box = const_cast<FIELD*>(this)->DNODE::GetBox();
    return IsVertical() ? box.top - box.bottom : box.right - box.left;
}

// The same sum as in the layout pass, but it finds the paragraph end on each call. A null letter
// stands for the end of the text, with the field's own font.
double FIELD::GetRowAdvance(LETTER* letter)
{
    const bool vertical = IsVertical();
    const LETTER* previous = letter ? letter->GetPrevLetter() : nullptr;
    FONT* font = previous ? previous->GetFont() : m_font.get();
    if (!font)
        return 0.0;
    double advance = vertical ? font->GetScaleX() : font->GetScaleY();
    LETTER* end = letter;
    while (end && !end->EndsRow() && end->GetNextLetter())
        end = end->GetNextLetter();
    if (!end)
        end = GetLastLetter(false);
    if (FONT* end_font = end ? end->GetFont() : nullptr)
        advance += end_font->leading * 0.01 * (vertical ? end_font->GetScaleX() : end_font->GetScaleY());
    return advance;
}

double FIELD::GetRunWidth(LETTER* letter, char16_t stop_code)
{
    return letter ? run_width(*this, letter, stop_code, IsVertical(), nullptr) : 0.0;
}

double FIELD::GetReversedRunWidth(LETTER* letter)
{
    const int natural = GetOrientation() == 2 ? 2 : 1;
    return letter ? reversed_run_width(letter, m_run_direction, natural, IsVertical(), nullptr) : 0.0;
}

// Computes the transform from the laid-out text to the box. It is the identity when automatic
// sizing is off or the extent has no width or height; the stamp is renewed even then, so the fit
// counts as done.
void FIELD::FitTextToBox()
{
    m_fit_stamp = next_kobj_serial();
    m_fit = DMATRIX();
    const double extent_width = m_extent.right - m_extent.left;
    const double extent_height = m_extent.top - m_extent.bottom;
    if (m_auto_size == auto_size_off || extent_width == 0.0 || extent_height == 0.0)
        return;
    const DRECT& box = DNODE::GetBox();
    double sx = box.Width() / extent_width;
    double sy = box.Height() / extent_height;
    // The smaller factor serves both axes, so the text fits both ways without distortion.
    if (m_maintain_aspect)
        sx = sy = std::min(sx, sy);
    // Shrinking does not enlarge. An extent of 200 by 50 in a box of 100 by 100 gives factors 0.5
    // and 2, held to 0.5 and 1.
    if (m_auto_size == auto_size_shrink) {
        sx = std::min(sx, 1.0);
        sy = std::min(sy, 1.0);
        if (sx == 1.0 && sy == 1.0)
            return;
    }
    double x = box.left;
    if (m_horizontal == just_right)
        x = box.left + (box.Width() - extent_width * sx);
    else if (m_horizontal == just_center)
        x = box.left + (box.Width() - extent_width * sx) * 0.5;
    double y = box.top;
    if (m_vertical == just_bottom)
        y = box.top - (box.Height() - extent_height * sy);
    else if (m_vertical == just_center)
        y = box.top - (box.Height() - extent_height * sy) * 0.5;
    // The top left corner of the text goes to the origin first, so that scaling does not displace
    // it, and then to its justified place in the box.
    m_fit = DMATRIX(DMATRIX::translation, -m_extent.left, -m_extent.top, 0.0);
    m_fit.Multiply(DMATRIX(DMATRIX::scale, sx, sy, 1.0));
    m_fit.Multiply(DMATRIX(DMATRIX::translation, x, y, 0.0));
}
