// Justification: each row along its line (left, right, centre, full, spread) at the end
// of the row in the layout pass, the whole block of rows across them (top, bottom,
// centre, full, baseline), the text extent both use, the justification codes of a field,
// and the command "justify". A vertical field swaps the roles: its columns are justified
// along their length with the vertical code and the block across with the horizontal one.
#include "klang/preference.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/text_links.h"
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------------------
// Codes

void FIELD::SetJustification(int h, int v)
{
    // The arguments are compared as they were given, before the steps below settle them, so a
    // request that ends up changing neither code can clear the stamp too.
    if (h != m_horizontal || v != m_vertical)
        m_fit_stamp = 0;
    KGEN_DOC* document = GetDocument();
    TITLE_TEXT_LINK& link = title_text_link();
    // A graphic that scrolls along an axis has no justification on it: whatever code was asked for
    // becomes just_off, which passes the checks below as a valid code.
    if (document && link.ScrollsHorizontally(document))
        h = just_off;
    if (document && link.ScrollsVertically(document))
        v = just_off;
    // A horizontal code outside the known range means "keep what the field has", the same as
    // just_unchanged.
    if (h == just_unchanged || h < just_off || h > just_bake)
        h = m_horizontal;
    // Baking turns the present justification into offsets of the letters themselves and then
    // switches the code off. With the code already off there is nothing to bake, so the flag stays
    // clear.
    if (h == just_bake) {
        if (m_horizontal != just_off)
            m_bake_horizontal = 1;
        h = just_off;
    }
    // just_bake has been handled by now; what remains above just_spread is no horizontal code, and
    // the field keeps its own.
    if (h > just_spread)
        h = m_horizontal;
    // The vertical codes are not one unbroken range, so they are listed one by one; just_spread,
    // for one, is refused here and leaves the vertical code as it was.
    const bool v_known = v == just_off || v == just_center || v == just_full || v == just_top ||
                         v == just_bottom || v == just_baseline || v == just_bake;
    if (!v_known)
        v = m_vertical;
    if (v == just_bake) {
        if (m_vertical != just_off)
            m_bake_vertical = 1;
        v = just_off;
    }
    if (v != m_vertical)
        TrimBlankRows();
    // The layout runs while m_horizontal and m_vertical still hold the old codes, because
    // JustifyRow and ApplyVerticalJustification need them to work out the shift to bake. The flags
    // are cleared straight after, or the next layout would add the same shift to the letters
    // again.
    if (m_bake_horizontal || m_bake_vertical) {
        SetNeedsLayout();
        PositionLayerContents();
        m_bake_horizontal = m_bake_vertical = 0;
    }
    if (h == m_horizontal && v == m_vertical)
        return;
    // The undo record must be taken before the two codes change, and is skipped above when neither
    // does.
    RecordUndo();
    m_horizontal = uint8_t(h);
    m_vertical = uint8_t(v);
    MarkChanged();
}

void FIELD::TrimBlankRows()
{
    // Row ends at the head of the text are dropped as long as another letter follows, so a text of
    // nothing but row ends keeps one. The next letter is read before Detach takes the current one
    // out of the chain.
    LETTER* first = GetFirstLetter(false);
    while (first && first->EndsRow() && first->GetNextLetter()) {
        LETTER* next = first->GetNextLetter();
        first->Detach();
        first = next;
    }
    // At the tail a run of row ends shrinks to one: a word followed by three row ends keeps the
    // first of them, since the loop asks that the letter before also ends a row.
    LETTER* last = GetLastLetter(false);
    while (last && last->EndsRow() && last->GetPrevLetter() && last->GetPrevLetter()->EndsRow()) {
        LETTER* previous = last->GetPrevLetter();
        last->Detach();
        last = previous;
    }
    if (first)
        if (FONT* font = first->GetRowEnd(false)->GetFont())
            font->leading = 0.0;
}

// ---------------------------------------------------------------------------------------
// Rows

void FIELD::JustifyRow()
{
    // Needs the row that the layout pass has just finished: m_row_first, m_row_start, m_row_end
    // and m_extra_space describe it.
    if (m_row_flags != 0 || !m_row_first)
        return;
    const bool vertical = IsVertical();
    LETTER* first = m_row_first;
    LETTER* last = first;
    double start = first->GetStartEdge();
    double end = first->GetEndEdge();
    int spaces = 0, letters = 0;
    // Columns run downwards while y grows upwards, so in a vertical field the start is the largest
    // edge and the end the smallest; a horizontal row is the other way round.
    const auto take_edges = [&](LETTER* letter) {
        if (vertical) {
            start = std::max(start, letter->GetStartEdge());
            end = std::min(end, letter->GetEndEdge());
        } else {
            start = std::min(start, letter->GetStartEdge());
            end = std::max(end, letter->GetEndEdge());
        }
    };
    // Finds the row's last letter, its outer edges and its counts of spaces and letters. Nothing
    // has moved yet, so an align code met anywhere in the row can still leave the whole row as it
    // was laid out.
    for (LETTER* at = first; at; at = at->GetNextLetter()) {
        last = at;
        if (at->IsAlignCode())
            return;
        // A space at which the row wraps is neither counted nor measured, so it does not push the
        // visible text away from the row's end.
        if (at->IsRowBreak()) {
            if (!at->IsSpace()) {
                ++letters;
                take_edges(at);
            }
            break;
        }
        if (at->EndsRow())
            break;
        if (at->IsSpace())
            ++spaces;
        else
            ++letters;
        take_edges(at);
    }
    // In a vertical field the text length comes out negative, as its end lies below its start; the
    // offsets and gaps below keep their sign and need no case of their own.
    const double row_length = m_row_end - m_row_start;
    const double text_length = end - start;
    // A row that stops at a row end, or at the end of the text, has no row break as its last
    // letter and so counts as the last of its paragraph.
    const bool soft_end = last->IsRowBreak();
    const double extra = m_extra_space;
    double offset = 0.0;
    double gap = 0.0;
    bool spaces_only = false;
    // The gaps lie between letters: the first letter takes none.
    const auto spread = [&] {
        if (first->IsSpace())
            --spaces;
        else
            --letters;
        // A row of a single letter has no gap to widen, and the division below would have a zero
        // divisor.
        if (spaces + letters == 0)
            return;
        // With orientation 2 the row is held at its right end and opened towards the left, hence
        // the negative gap, and the spaces take all of it.
        if (!vertical && m_orientation == 2 && spaces * extra != 0.0) {
            gap = -(row_length - text_length) / (spaces * extra);
            spaces_only = true;
        } else {
            // A space weighs m_extra_space times a letter. With a row of 100, text of 76, five
            // letters, one space and an extra of 2, the first letter drops out and the gap is 24 /
            // (2 + 4) = 4: the space takes 8 and four letters take 4 each, 24 in all.
            gap = (row_length - text_length) / (spaces * extra + letters);
        }
    };
    // Horizontal rows follow the horizontal code, the columns of a vertical field the
    // vertical one; full justification leaves the last row of a paragraph at its start.
    int code = vertical ? m_vertical : m_horizontal;
    if (code == just_full && !soft_end)
        code = vertical ? just_top : (m_orientation == 2 ? just_right : just_left);
    const bool end_first = !vertical && m_orientation == 2;
    switch (code) {
    case just_left:
    case just_top:
        offset = m_row_start - start;
        break;
    case just_right:
    case just_bottom:
        offset = m_row_end - end;
        break;
    case just_center:
        // For a row from 0 to 100 and text from 10 to 50 this gives -10 + 60 * 0.5 = 20, and the
        // text ends up from 30 to 70.
        offset = (m_row_start - start) + (row_length - text_length) * 0.5;
        break;
    case just_full:
    case just_spread:
        spread();
        offset = end_first ? m_row_end - end : m_row_start - start;
        break;
    default:
        return;
    }
    if (offset == 0.0 && gap == 0.0)
        return;
    const bool bake = vertical ? m_bake_vertical != 0 : m_bake_horizontal != 0;
    bool second = false;
    // The offset grows along the row: the first letter moves by the offset alone, and those after
    // it by the gaps gathered so far as well. A row end adds no gap of its own.
    for (LETTER* at = first;; at = at->GetNextLetter()) {
        if (at->EndsRow())
            gap = 0.0;
        if (second)
            offset += at->IsSpace() ? gap * extra : (spaces_only ? 0.0 : gap);
        second = true;
        if (vertical)
            at->SetPen(at->PenX(), at->PenY() + offset);
        else
            at->SetPen(at->PenX() + offset, at->PenY());
        // Baking adds the same shift to the letter's own offsets, so that it outlives the code
        // that caused it; the letter is saved for undo before that.
        if (bake && offset != 0.0 && !at->IsAlignCode()) {
            at->RecordUndo();
            at->SetOffsets(at->Tx() + (vertical ? 0.0 : offset), at->Ty() + (vertical ? offset : 0.0));
            at->Touch();
        }
        if (at == last)
            break;
    }
}

// ---------------------------------------------------------------------------------------
// The block of rows

void FIELD::ComputeTextExtent()
{
    m_row_count = 0;
    LETTER* first = GetFirstLetter(false);
    // Without letters the extent is the box itself, so the slack and the block's offset both come
    // out as zero.
    if (!first) {
        m_extent = DNODE::GetBox();
        return;
    }
    const bool vertical = IsVertical();
    // The extent starts as a single point on the first letter and grows from there, so no made-up
    // limits can leak into it.
    double top = first->GetBottomEdge(), bottom = top;
    double left = first->GetLeftEdge(), right = left;
    for (LETTER* at = first; at; at = at->GetNextLetter()) {
        top = std::max(top, at->GetTopEdge());
        bottom = std::min(bottom, at->GetBottomEdge());
        // Row ends and row breaks add to the row count and to the height, but leave the left and
        // right edges alone.
        if (at->EndsRow() || at->IsRowBreak()) {
            ++m_row_count;
            continue;
        }
        left = std::min(left, at->GetLeftEdge());
        right = std::max(right, vertical ? at->GetRightEdge() : at->GetLeftEdge() + at->AdvanceX());
    }
    m_extent = DRECT(left, top, right, bottom);
}

double FIELD::GetVerticalOffset(double* gap)
{
    // The two helpers are named after the field's direction, not after the axis they move along: a
    // vertical field's block of columns moves sideways.
    return IsVertical() ? GetBlockOffsetVertical(gap) : GetBlockOffsetHorizontal(gap);
}

namespace
{
// How a block moves across its rows: to the side rows start from (the top, or the right of
// a vertical field), to the other side, centred, or spread with a gap between rows.
enum BLOCK_MOVE { block_none, block_start, block_end, block_centre, block_full };

double block_offset(BLOCK_MOVE move, double box_start, double box_end, double extent_start, double extent_end,
                    uint32_t rows, double* gap)
{
    *gap = 0.0;
    // Starts lie above ends here (top over bottom, right over left), so the slack is positive when
    // the box is larger than the text. With a box from 100 to 0 and text from 90 to 50 it is 60.
    const double slack = (box_start - box_end) - (extent_start - extent_end);
    // One row has no gap to share, and rows - 1 must not be zero or wrap round below.
    if (move == block_full && rows < 2)
        move = block_start;
    switch (move) {
    case block_start:
        return box_start - extent_start;
    case block_end:
        return box_end - extent_end;
    // With the numbers above, 10 - 30 = -20 brings the text to 70 to 30, with 30 free on both
    // sides.
    case block_centre:
        return (box_start - extent_start) - slack * 0.5;
    // Three rows with a slack of 60 get a gap of 30: the first row goes to the box's top, and each
    // later row moves down by 30 more than the one before it.
    case block_full:
        *gap = slack / (rows - 1);
        return box_start - extent_start;
    default:
        return 0.0;
    }
}
} // namespace

namespace
{
// The move a code asks of a block: of the rows of a horizontal field (its vertical code) or
// of the columns of a vertical one (its horizontal code).
BLOCK_MOVE block_move(int code, bool columns)
{
    switch (code) {
    case just_center:
        return block_centre;
    case just_full:
        return block_full;
    case just_baseline:
        return block_end;
    default:
        break;
    }
    // Columns begin at the right, so just_right is their start and just_left their end. A code
    // that belongs to the other axis moves nothing.
    if (columns)
        return code == just_right ? block_start : code == just_left ? block_end : block_none;
    return code == just_top ? block_start : code == just_bottom ? block_end : block_none;
}
} // namespace

double FIELD::GetBlockOffsetHorizontal(double* gap)
{
    // The qualified call reads DNODE's own box, whatever a derived class may answer for GetBox.
    const DRECT& box = DNODE::GetBox();
    return block_offset(block_move(m_vertical, false), box.top, box.bottom, m_extent.top, m_extent.bottom,
                        m_row_count, gap);
}

double FIELD::GetBlockOffsetVertical(double* gap)
{
    const DRECT& box = DNODE::GetBox();
    return block_offset(block_move(m_horizontal, true), box.right, box.left, m_extent.right, m_extent.left,
                        m_row_count, gap);
}

bool FIELD::ApplyVerticalJustification()
{
    // Relies on m_extent and m_row_count from ComputeTextExtent for the present layout. The result
    // tells whether the letters were moved.
    double gap = 0.0;
    double offset = GetVerticalOffset(&gap);
    if (offset == 0.0 && gap == 0.0)
        return false;
    const bool vertical = IsVertical();
    const double columns = double(m_row_count);
    const double extent_width = m_extent.right - m_extent.left;
    bool first_end = true;
    int32_t advance_row = -1;
    double advance = 0.0;
    double slack = 0.0;
    for (LETTER* at = GetFirstLetter(false); at; at = at->GetNextLetter()) {
        if (!vertical) {
            at->SetPen(at->PenX(), at->PenY() + offset);
        } else {
            // The column advance is worked out once per row. What the advances cover beyond the
            // extent is cut to less than one advance: three columns of 50 over an extent of 90
            // leave 60, of which 10 is kept.
            if (at->Row() != advance_row) {
                advance_row = at->Row();
                advance = GetRowAdvance(at->GetRowStart());
                slack = advance * columns - extent_width;
                if (columns > 1 && advance != 0.0)
                    slack = (slack / advance - std::trunc(slack / advance)) * advance;
            }
            const bool shift = m_horizontal == just_right || m_horizontal == just_full;
            at->SetPen(at->PenX() + (shift ? offset - slack : offset), at->PenY());
        }
        // The gap is taken off after the row's last letter has moved, so it reaches the next row
        // first.
        if (at->EndsRow() || at->IsRowBreak()) {
            if (gap != 0.0)
                offset -= gap - (vertical && m_row_count > 1 ? slack / (m_row_count - 1) : 0.0);
            // When baking, the shift is kept in the spacing of the first row end met, and the rows
            // below follow from that one.
            if (first_end && m_bake_vertical)
                at->SetRowSpacing(at->GetRowSpacing() - offset);
            first_end = false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The command "justify"

void cmd_justify(int32_t horizontal, int32_t vertical)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    TITLE_TEXT_LINK& link = title_text_link();
    // With nothing selected the command sets the codes of the current field. With layers selected
    // it leaves their codes alone and moves the layers inside the safe title box instead.
    if (document->GetSelectedCount() == 0) {
        if (FIELD* field = link.CurrentField(document, false))
            field->SetJustification(horizontal, vertical);
        return;
    }
    document->TextToField(0);
    std::vector<LAYER*> layers;
    DRECT group;
    // The layers are gathered before any is moved, and their boxes joined, so one shift applies to
    // the whole group and the layers keep their places relative to each other.
    for (LAYER* layer = document->GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
        if (!layer->IsSelected())
            continue;
        DRECT box;
        layer->GetBox(box);
        group.UnionWith(box);
        layers.push_back(layer);
    }
    if (group.IsEmpty())
        return;
    const FBOX* safe = get_safe_title_box();
    if (!safe)
        return;
    const DRECT& target = safe->rect;
    double dx = 0.0, dy = 0.0;
    // A code without a case here leaves its axis at zero, so the group can be moved along one axis
    // alone.
    switch (horizontal) {
    case just_left: dx = target.left - group.left; break;
    case just_right: dx = target.right - group.right; break;
    case just_center: dx = target.GetCenter().x - group.GetCenter().x; break;
    default: break;
    }
    switch (vertical) {
    case just_center: dy = target.GetCenter().y - group.GetCenter().y; break;
    case just_top: dy = target.top - group.top; break;
    case just_bottom: dy = target.bottom - group.bottom; break;
    default: break;
    }
    for (LAYER* layer : layers) {
        // The reference keeps the layer alive for as long as Position works on it.
        KPTR<LAYER> hold(layer);
        layer->Position(dx, dy, 0.0, 1);
    }
}
