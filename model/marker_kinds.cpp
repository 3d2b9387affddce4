/*
 * Builds the on-screen markers for text editing and draws them: cursors, symbols for control
 * letters, frames of nodes and fields, baselines, tab rulers and safe title lines. The For...
 * functions measure a letter, field or root and return a new marker holding a local rectangle and
 * a matrix. UpdateScreen() then brings it into client pixels, and Draw() works from those screen
 * corners and bounds, so it needs an UpdateScreen() for the current view first. IsEquivalent()
 * compares what a kind adds to the base marker, and Touches() narrows the areas that concern
 * markers with an empty middle.
 */
#include "model/marker_kinds.h"

#include "model/field.h"
#include "model/letter.h"
#include "model/marker_draw.h"
#include "model/root.h"
#include "model/tablist.h"
#include "model/text_links.h"
#include "geometry/curve.h"
#include "render/char_class.h"
#include "render/font.h"
#include "geometry/polydata.h"
#include "render/typeface.h"
#include "model/model_registrations.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

IMPLEMENT_MARKER_CLASS(MA_QUAD, MARKER, "mqad")
IMPLEMENT_MARKER_CLASS(MA_IBEAM, MARKER, "mibm")
IMPLEMENT_MARKER_CLASS(MA_NEWLINE, MARKER, "manl")
IMPLEMENT_MARKER_CLASS(MA_TAB, MARKER, "mtab")
IMPLEMENT_MARKER_CLASS(MA_SPEED, MARKER, "mspd")
IMPLEMENT_MARKER_CLASS(MA_MARKED, MARKER, "mrkd")
IMPLEMENT_MARKER_CLASS(MA_FIELD, MARKER, "mfld")
IMPLEMENT_MARKER_CLASS(MA_BASELINE, MARKER, "mbas")
IMPLEMENT_MARKER_CLASS(MA_TABLIST, MARKER, "mtls")
IMPLEMENT_MARKER_CLASS(MA_SAFE, MARKER, "msaf")

using namespace marker_draw;

namespace
{
// Without a typeface the height is 0, so the tab and speed symbols built from it shrink to a point
// instead of failing.
double x_height(const LETTER* letter)
{
    const TYPEFACE* typeface = letter->GetTypeface();
    return typeface ? typeface->x_height : 0.0;
}

// The end of the letter's advance in its own coordinates: the advance is laid out along
// the field, so it is taken back through the letter's matrix (without its place and
// without the field's automatic-size fit, which the layout's advances do not carry).
DPOINT advance_end(LETTER* letter)
{
    // For a letter scaled by 2 with an advance of 100, the result is 50: the world matrix applied
    // to the marker later scales it back to 100.
    DMATRIX back = letter->GetLocalMatrix();
    if (FIELD* field = letter->GetField(); field && field->GetAutoSize() != auto_size_off) {
        DMATRIX fit = field->AutoSizeTransform();
        // A fit that cannot be inverted is left in the matrix.
        if (fit.Invert())
            back.Multiply(fit);
    }
    back.m[12] = back.m[13] = back.m[14] = 0.0;
    // A letter squashed flat has no inverse, so the symbol gets a default point as its offset.
    if (!back.Invert())
        return DPOINT();
    DPOINT advance(letter->AdvanceX(), letter->AdvanceY());
    advance.TransformVector(back);
    return advance;
}

// Tabs (9) take the kind of the stop they reach: the count of tabs of their row up to
// them, wrapping past the field's stops as the layout does.
int tab_stop_kind(LETTER* letter)
{
    FIELD* field = letter->GetField();
    if (!field)
        return tc_left;
    // Counts from 1 and includes the letter itself, so the first tab of a row has index 1.
    int index = 0;
    for (LETTER* at = letter->GetRowStart(); at; at = at->GetNextLetter()) {
        if (at->Code() == tc_tab)
            ++index;
        if (at == letter)
            break;
    }
    const int count = field->GetTabCount();
    // With 3 stops the fifth tab gives (5 - 1) % 3 + 1 = 2, the second stop. Index 3 stays 3,
    // which is why the modulo is taken on index - 1. With no stops the index is passed on
    // unwrapped.
    if (count > 0 && index > count)
        index = (index - 1) % count + 1;
    return field->GetTab(index).type;
}

bool vertical_field(const LETTER* letter)
{
    const FIELD* field = letter->GetField();
    return field && field->IsVertical();
}

void hatch_if(bool highlight, QPainter& painter, const INT_RECT& bounds, const INT_RECT& clip, int32_t dx = 0,
              int32_t dy = 0)
{
    if (highlight)
        hatch_rows(painter, bounds, clip, dx, dy);
}
} // namespace

double marker_letter_width(LETTER* letter)
{
    // The speed letter is measured by its glyph in the typeface and not by its own Width().
    if (letter->Code() == tc_speed) {
        TYPEFACE* typeface = letter->GetTypeface();
        return typeface ? typeface->GetCharWidth(tc_speed) : 0.0;
    }
    double width = letter->Width();
    if (const FONT* font = letter->GetFont(); font && font->spacing == 1)
        width -= 2.0 * letter->Centring();
    return width;
}

// ---------------------------------------------------------------------------------------
// The text cursor

MA_QUAD::MA_QUAD(const DRECT& local, const DMATRIX& object, bool highlight)
    : MARKER(&kclass_MA_QUAD, local, object, highlight, true)
{
}

MA_QUAD* MA_QUAD::ForLetter(LETTER* letter, bool highlight)
{
    // Rectangles here are left, top, right, bottom with y pointing up, so the cap height is the
    // top and the baseline is 0.
    const DRECT local(0.0, letter->GetCapHeight(), marker_letter_width(letter), 0.0);
    return new MA_QUAD(local, letter->GetCaretMatrix(false), highlight);
}

void MA_QUAD::Draw(QPainter& painter, const INT_RECT& clip)
{
    painter.setPen(solid_white());
    painter.setBrush(Qt::NoBrush);
    outline(painter, m_quad, clip);
}

MA_IBEAM::MA_IBEAM(const DRECT& local, const DMATRIX& object, bool highlight)
    : MARKER(&kclass_MA_IBEAM, local, object, highlight, true)
{
}

MA_IBEAM* MA_IBEAM::ForLetter(LETTER* letter, bool highlight)
{
    // The beam takes its height from the text link's current font, so it can differ from the
    // letter it stands at; the letter's own cap height is used only when there is no current font.
    // A height of 80 gives a beam from -10 to 10 across.
    KPTR<FONT> style(title_text_link().CurrentFont());
    const double c = style ? style->GetCapHeight() : letter->GetCapHeight();
    return new MA_IBEAM(DRECT(-c / 8.0, c, c / 8.0, 0.0), letter->GetCaretMatrix(true), highlight);
}

void MA_IBEAM::Draw(QPainter& painter, const INT_RECT& clip)
{
    const IPOINT* p = m_quad.p;
    painter.setPen(solid_white());
    // p[0]-p[1] and p[3]-p[2] are the two short bars, and the stem joins their middles. Because
    // all three come from the corners, the beam follows a rotated or slanted letter.
    line(painter, p[0], p[1], clip);
    line(painter, p[3], p[2], clip);
    line(painter, mid(p[0], p[1]), mid(p[3], p[2]), clip);
}

// ---------------------------------------------------------------------------------------
// Letter symbols

MA_NEWLINE::MA_NEWLINE(const DRECT& local, const DMATRIX& object, bool highlight, bool right_to_left)
    : MARKER(&kclass_MA_NEWLINE, local, object, highlight, true), m_right_to_left(right_to_left ? 1 : 0)
{
}

MA_NEWLINE* MA_NEWLINE::ForLetter(LETTER* letter, bool highlight)
{
    const DRECT local(0.0, x_height(letter), marker_letter_width(letter), 0.0);
    return new MA_NEWLINE(local, letter->WorldMatrix(), highlight, letter->Direction() == 2);
}

bool MA_NEWLINE::IsEquivalent(const KOBJ* other) const
{
    // The base comparison has to come first: the cast is valid only once it has accepted the other
    // object as the same kind.
    return MARKER::IsEquivalent(other) &&
           static_cast<const MA_NEWLINE*>(other)->m_right_to_left == m_right_to_left;
}

void MA_NEWLINE::Draw(QPainter& painter, const INT_RECT& clip)
{
    const IPOINT* p = m_quad.p;
    IPOINT triangle[3];
    // The tip is the middle of one side, and the weights add up to 8. In an 80 by 80 box, left to
    // right, the tip is at (0, 40) and the other corners are at (60, 10) and (60, 70); right to
    // left mirrors this, with the tip at x = 80 and the others at x = 20.
    if (m_right_to_left) {
        triangle[0] = mid(p[1], p[2]);
        triangle[1] = IPOINT::WeightedMean(p[1], 2, p[0], 5, p[3], 1);
        triangle[2] = IPOINT::WeightedMean(p[2], 2, p[3], 5, p[0], 1);
    } else {
        triangle[0] = mid(p[0], p[3]);
        triangle[1] = IPOINT::WeightedMean(p[0], 2, p[1], 5, p[2], 1);
        triangle[2] = IPOINT::WeightedMean(p[3], 2, p[2], 5, p[1], 1);
    }
    const INT_RECT& b = m_bounds;
    // The bounds include their last pixel and the clip does not, so right and bottom need a strict
    // comparison. A symbol cut by the clip, or one without an owner to hold the pictures, is drawn
    // directly further down.
    if (m_owner && b.left >= clip.left && b.top >= clip.top && b.right < clip.right && b.bottom < clip.bottom) {
        // Inside the clip nothing is cut: the same triangle and hatching drawn once into a
        // picture, a pixel of margin around the bounds, are copied over.
        const int32_t x0 = b.left - 1, y0 = b.top - 1;
        // One pixel for the inclusive end and one of margin on each side make 3. Bounds from 10 to
        // 20 give a picture 13 wide starting at 9.
        const int width = b.Width() + 3, height = b.Height() + 3;
        SYMBOL_PICTURES::KEY key;
        // Everything the drawing below depends on must be in the key, or a stale picture would be
        // shown. Corners are taken relative to the picture, so the same symbol elsewhere on the
        // client can reuse it.
        key.values = {int32_t(ClassCode()), width, height, triangle[0].x - x0, triangle[0].y - y0,
                      triangle[1].x - x0, triangle[1].y - y0, triangle[2].x - x0, triangle[2].y - y0,
                      int32_t(m_highlight),
                      // The hatching's phases on the client.
                      m_highlight ? ((b.left % 4) + 4) % 4 : 0, m_highlight ? ((b.top % 12) + 12) % 12 : 0};
        const QImage& picture = m_owner->Symbols().Get(key, width, height, [&](QPainter& into) {
            const INT_RECT area(0, 0, width, height);
            IPOINT local[3];
            for (int i = 0; i < 3; ++i)
                local[i] = offset(triangle[i], -x0, -y0);
            into.setPen(solid_white());
            into.setBrush(Qt::white);
            polygon(into, local, 3, area);
            into.setBrush(Qt::NoBrush);
            const INT_RECT bounds(b.left - x0, b.top - y0, b.right - x0, b.bottom - y0);
            // Passing x0 and y0 makes the rows and dashes fall where they would if drawn directly
            // on the client.
            hatch_if(Highlight(), into, bounds, area, x0, y0);
        });
        // The picture is a reference into the owner's set, so it is used at once, before another
        // symbol can replace it.
        painter.drawImage(QPoint(x0, y0), picture);
        return;
    }
    painter.setPen(solid_white());
    painter.setBrush(Qt::white);
    polygon(painter, triangle, 3, clip);
    painter.setBrush(Qt::NoBrush);
    hatch_if(Highlight(), painter, m_bounds, clip);
}

MA_TAB::MA_TAB(const DRECT& local, const DMATRIX& object, bool highlight, int kind)
    : MARKER(&kclass_MA_TAB, local, object, highlight, true), m_kind(uint32_t(kind))
{
}

MA_TAB* MA_TAB::ForLetter(LETTER* letter, bool highlight)
{
    const double x = x_height(letter);
    // The symbol sits beside the end of the advance. With an x-height of 100 and an advance of 200
    // in a horizontal field it spans 165 to 190; in a vertical field it lies on the other side of
    // that point, from 10 to 35 past it.
    DRECT local = vertical_field(letter) ? DRECT(0.1 * x, x, 0.35 * x, 0.0) : DRECT(-0.35 * x, x, -0.1 * x, 0.0);
    local.Offset(advance_end(letter));
    // The stop kind is settled now and stored, so Draw() needs no field. A row-centring letter
    // draws like a centre stop, a tab takes the kind of its stop, and other codes are kept
    // unchanged.
    int kind = letter->Code();
    if (kind == tc_centerrow)
        kind = tc_center;
    else if (kind == tc_tab)
        kind = tab_stop_kind(letter);
    return new MA_TAB(local, letter->WorldMatrix(), highlight, kind);
}

bool MA_TAB::IsEquivalent(const KOBJ* other) const
{
    return MARKER::IsEquivalent(other) && static_cast<const MA_TAB*>(other)->m_kind == m_kind;
}

void MA_TAB::Draw(QPainter& painter, const INT_RECT& clip)
{
    // Hatching goes first so that the symbol's lines are drawn over it.
    hatch_if(Highlight(), painter, m_bounds, clip);
    const IPOINT* p = m_quad.p;
    // The right edge of an upright symbol stands two pixels inside.
    const int32_t shift = m_axis_aligned ? -2 : 0;
    painter.setPen(solid_white());
    line(painter, p[0], p[1], clip);
    // The kinds differ in which sides are closed: left closes p[3]-p[0], right closes the opposite
    // side, centre closes both. The decimal kind leaves out the far bar and draws its own shape
    // below.
    if (m_kind != tc_decimal)
        line(painter, p[3], p[2], clip);
    if (m_kind == tc_left || m_kind == tc_center)
        line(painter, p[3], p[0], clip);
    if (m_kind == tc_right || m_kind == tc_center)
        line(painter, offset(p[2], shift, 0), offset(p[1], shift, 0), clip);
    if (m_kind == tc_decimal) {
        // These points lie a quarter of the way from p[0]-p[1] to the opposite side. In a symbol
        // 80 high that makes a box 20 high, with a stem from the middle of its upper edge to the
        // middle of p[3]-p[2].
        const IPOINT left = IPOINT::WeightedMean(p[0], 3, p[3], 1);
        const IPOINT right = IPOINT::WeightedMean(p[1], 3, p[2], 1);
        line(painter, left, right, clip);
        line(painter, p[0], left, clip);
        line(painter, offset(p[1], shift, 0), offset(right, shift, 0), clip);
        line(painter, mid(p[3], p[2]), mid(left, right), clip);
    }
}

MA_SPEED::MA_SPEED(const DRECT& local, const DMATRIX& object, bool highlight)
    : MARKER(&kclass_MA_SPEED, local, object, highlight, true)
{
}

MA_SPEED* MA_SPEED::ForLetter(LETTER* letter, bool highlight)
{
    const double x = x_height(letter);
    DRECT local = vertical_field(letter) ? DRECT(-0.3 * x, 0.4 * x, 0.0, 0.0) : DRECT(0.0, 0.4 * x, 0.3 * x, 0.0);
    local.Offset(advance_end(letter));
    return new MA_SPEED(local, letter->WorldMatrix(), highlight);
}

void MA_SPEED::Draw(QPainter& painter, const INT_RECT& clip)
{
    hatch_if(Highlight(), painter, m_bounds, clip);
    painter.setPen(solid_red());
    painter.setBrush(Qt::NoBrush);
    outline(painter, m_quad, clip);
    const IPOINT centre = mid(mid(m_quad.p[0], m_quad.p[2]), mid(m_quad.p[1], m_quad.p[3]));
    // The point goes to the painter directly and not through line(), so it needs its own clip
    // test, with right and bottom exclusive.
    if (centre.x >= clip.left && centre.x < clip.right && centre.y >= clip.top && centre.y < clip.bottom)
        painter.drawPoint(centre.x, centre.y);
}

MA_MARKED::MA_MARKED(const DRECT& local, const DMATRIX& object, bool highlight, bool frame)
    : MARKER(&kclass_MA_MARKED, local, object, highlight, true), m_frame(frame ? 1 : 0)
{
}

MA_MARKED* MA_MARKED::ForNode(DNODE* node, bool highlight, bool frame)
{
    // Letters are framed by their local bounds, other nodes by their box.
    const DRECT local = dynamic_cast<LETTER*>(node) ? node->GetLocalBounds() : node->GetBox();
    return new MA_MARKED(local, node->WorldMatrix(), highlight, frame);
}

bool MA_MARKED::IsEquivalent(const KOBJ* other) const
{
    return MARKER::IsEquivalent(other) && static_cast<const MA_MARKED*>(other)->m_frame == m_frame;
}

void MA_MARKED::Draw(QPainter& painter, const INT_RECT& clip)
{
    // Highlight and frame are independent: with neither, the marker draws nothing. A highlighted
    // frame turns from dotted to solid.
    hatch_if(Highlight(), painter, m_bounds, clip);
    if (m_frame) {
        painter.setPen(Highlight() ? solid_white() : dotted_white());
        painter.setBrush(Qt::NoBrush);
        outline(painter, m_quad, clip);
    }
}

// ---------------------------------------------------------------------------------------
// Field markers

MA_FIELD::MA_FIELD(const DRECT& local, const DMATRIX& object, bool highlight)
    : MARKER(&kclass_MA_FIELD, local, object, highlight, true)
{
}

MA_FIELD* MA_FIELD::ForField(FIELD* field, bool highlight)
{
    return new MA_FIELD(field->GetBox(), field->WorldMatrix(), highlight);
}

void MA_FIELD::Draw(QPainter& painter, const INT_RECT& clip)
{
    painter.setPen(Highlight() ? solid_white() : dotted_white());
    painter.setBrush(Qt::NoBrush);
    outline(painter, m_quad, clip);
}

bool MA_FIELD::Touches(const INT_RECT& rect) const
{
    if (!m_axis_aligned)
        return MARKER::Touches(rect);
    const INT_RECT& b = m_bounds;
    // Only the outline is drawn, so a change in the middle of the field need not repaint it. Each
    // strip is two pixels thick and reaches the inclusive last pixel: bounds from 10 to 50 test
    // columns 10 and 11 at the left, 49 and 50 at the right. Drawing anything inside the frame
    // would require widening this test.
    const INT_RECT strips[4] = {INT_RECT(b.left, b.top, b.right + 1, b.top + 2),
                                INT_RECT(b.left, b.bottom - 1, b.right + 1, b.bottom + 1),
                                INT_RECT(b.left, b.top, b.left + 2, b.bottom + 1),
                                INT_RECT(b.right - 1, b.top, b.right + 1, b.bottom + 1)};
    return std::any_of(std::begin(strips), std::end(strips), [&](const INT_RECT& strip) { return meets(strip, rect); });
}

MA_BASELINE::MA_BASELINE(const DRECT& local, const DMATRIX& object, bool highlight, CURVE* curve)
    : MARKER(&kclass_MA_BASELINE, local, object, highlight, true), m_curve(curve)
{
}

MA_BASELINE::~MA_BASELINE() = default;

MA_BASELINE* MA_BASELINE::ForField(FIELD* field, bool highlight)
{
    const CURVE* curve = field->GetBaseline();
    // A field without a baseline has no such marker, so callers must expect null.
    if (!curve)
        return nullptr;
    // The marker keeps its own copy of the curve, so a later edit of the field's baseline shows up
    // as a difference in IsEquivalent() instead of changing both sides. The local pointer holds
    // the clone until the marker has taken it.
    KPTR<KOBJ> copy(curve->Clone());
    return new MA_BASELINE(field->GetBox(), field->WorldMatrix(), highlight, dynamic_cast<CURVE*>(copy.get()));
}

bool MA_BASELINE::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    if (!MARKER::IsEquivalent(other))
        return false;
    const CURVE* curve = static_cast<const MA_BASELINE*>(other)->m_curve.get();
    // A marker without a curve is equivalent only to itself, which the identity test at the top
    // settles.
    return m_curve && curve && m_curve->IsEquivalent(curve);
}

const POLYDATA* MA_BASELINE::ScreenPath() const
{
    return m_path.get();
}

void MA_BASELINE::UpdateScreen(const DMATRIX& view)
{
    // The base goes first because the path is built with m_screen_matrix, and its bounds stay in
    // force when there is no path.
    MARKER::UpdateScreen(view);
    m_path = m_curve ? m_curve->ToPolydata(m_screen_matrix) : nullptr;
    if (!m_path || m_path->Count() == 0)
        return;
    INT_RECT bounds = m_path->GetBounds(false);
    const auto held = [](int32_t v) { return std::clamp(v, -marker_screen_limit, marker_screen_limit); };
    // The curve can leave the field's box, so the bounds follow the path. They are held within the
    // screen limit to keep later sums on them small.
    m_bounds = INT_RECT(held(bounds.left), held(bounds.top), held(bounds.right), held(bounds.bottom));
}

void MA_BASELINE::Draw(QPainter& painter, const INT_RECT& clip)
{
    if (!m_path)
        return;
    painter.setPen(Highlight() ? solid_white() : dotted_white());
    const POLYDATA& path = *m_path;
    const int32_t n = path.Count();
    DPOINT last;
    bool have_last = false;
    for (int32_t i = 0; i < n; ++i) {
        // The close flag shares the byte with the point type and is masked off so that the
        // comparisons below match.
        const uint8_t type = path.TypeAt(i) & ~POLYDATA::pt_closefigure;
        const DPOINT point(path.PointAt(i).x, path.PointAt(i).y);
        if (type == POLYDATA::pt_bezierto && have_last && i + 2 < n) {
            // A cubic segment flattened in steps of about eight pixels along its control
            // polygon, at most 64.
            const DPOINT c1 = point, c2(path.PointAt(i + 1).x, path.PointAt(i + 1).y),
                         end(path.PointAt(i + 2).x, path.PointAt(i + 2).y);
            const double length = last.Distance(c1) + c1.Distance(c2) + c2.Distance(end);
            // The minimum is taken before the conversion to int, so a huge length cannot overflow
            // it. A length of 100 gives 12 steps, and a length of 3 gives 0, raised to 1.
            const int steps = std::clamp(int(std::min(length / 8.0, 64.0)), 1, 64);
            DPOINT previous = last;
            for (int s = 1; s <= steps; ++s) {
                const double t = double(s) / steps, u = 1.0 - t;
                const DPOINT at(u * u * u * last.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                                u * u * u * last.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y);
                line(painter, previous.x, previous.y, at.x, at.y, clip);
                previous = at;
            }
            last = end;
            // A cubic uses three points: two are skipped here and the loop's own step takes the
            // third.
            i += 2;
            continue;
        }
        if (type == POLYDATA::pt_lineto && have_last)
            line(painter, last.x, last.y, point.x, point.y, clip);
        // A move, or a point with nothing before it, draws nothing and only becomes the start of
        // the next piece.
        last = point;
        have_last = true;
    }
}

MA_TABLIST::MA_TABLIST(const DRECT& local, const DMATRIX& object, bool highlight, TABLIST* tabs)
    : MARKER(&kclass_MA_TABLIST, local, object, highlight, true), m_tabs(tabs), m_count(tabs ? tabs->Count() : 0)
{
}

MA_TABLIST::~MA_TABLIST() = default;

MA_TABLIST* MA_TABLIST::ForField(FIELD* field, bool highlight, double world_height)
{
    const DRECT& box = field->GetBox();
    // The strip stands on the bottom edge of the field's box and is a fiftieth of the world height
    // tall: 1000 gives 20.
    const DRECT local(box.left, box.bottom + world_height / 50.0, box.right, box.bottom);
    const TABLIST* tabs = field->GetTabList();
    // A copy of the stops, so that later changes to the field's list can be told apart from what
    // this marker shows.
    KPTR<TABLIST> copy(tabs ? new TABLIST(*tabs) : nullptr);
    return new MA_TABLIST(local, field->WorldMatrix(), highlight, copy.get());
}

bool MA_TABLIST::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    if (!MARKER::IsEquivalent(other))
        return false;
    const TABLIST* tabs = static_cast<const MA_TABLIST*>(other)->m_tabs.get();
    return m_tabs && tabs && m_tabs->IsEquivalent(tabs);
}

void MA_TABLIST::Draw(QPainter& painter, const INT_RECT& clip)
{
    if (!m_tabs)
        return;
    painter.setPen(solid_white());
    const IPOINT* p = m_quad.p;
    // The strip's height and half of it laid along the ruler, in client pixels.
    const double h = m_local_rect.Height();
    // Both are directions, turned into client pixels without the matrix's translation, so they can
    // be added to any point of the ruler.
    DPOINT up(0.0, h), along(h / 2.0, 0.0);
    up.TransformVector(m_screen_matrix);
    along.TransformVector(m_screen_matrix);
    const auto draw = [&](const DPOINT& a, const DPOINT& b) { line(painter, a.x, a.y, b.x, b.y, clip); };
    for (int i = 0; i < m_count && i < m_tabs->Count(); ++i) {
        const TAB_STOP& stop = m_tabs->Stop(i);
        // Positions are percentages of the ruler, kept to a tenth: 25 gives w = 250 and weights
        // 750 and 250, a quarter of the way from p[0] to p[1]. The clamp keeps the conversion and
        // the weights within 32 bits for extreme positions.
        const int32_t w = std::clamp(round_half_away(stop.position * 10.0), -1000000, 1000000);
        const IPOINT at = IPOINT::WeightedMean(p[0], 1000 - w, p[1], w);
        const DPOINT P(at.x, at.y);
        const DPOINT Q = P + up;
        // A quarter of the strip's height, so the centre and decimal shapes are as wide as the arm
        // of a left or right stop.
        const DPOINT half(along.x / 2.0, along.y / 2.0);
        switch (stop.type) {
        case tc_left:
            draw(P, Q);
            draw(Q, Q + along);
            break;
        case tc_right:
            draw(P, Q);
            draw(Q, Q - along);
            break;
        case tc_center:
            draw(Q - half, P - half);
            draw(Q + half, P + half);
            draw(Q - half, Q + half);
            break;
        case tc_decimal: {
            // The decimal stop is a stem from the top down to the middle, standing on a box that
            // is open at the ruler.
            const DPOINT M((P.x + Q.x) / 2.0, (P.y + Q.y) / 2.0);
            draw(Q, M);
            draw(M - half, M + half);
            draw(M - half, P - half);
            draw(M + half, P + half);
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The safe title lines

MA_SAFE::MA_SAFE(const DRECT& safe, const DMATRIX& object) : MARKER(&kclass_MA_SAFE, safe, object, false, true) {}

MA_SAFE* MA_SAFE::ForRoot(ROOT* root, const DRECT& safe)
{
    return new MA_SAFE(safe, root->WorldMatrix());
}

void MA_SAFE::UpdateScreen(const DMATRIX& view)
{
    // The rectangle is taken as world coordinates already: only the view is applied, and the
    // base's update with the object matrix is not used.
    m_world_rect = m_local_rect;
    m_screen_matrix = view;
    const DRECT& r = m_local_rect;
    const DPOINT corners[4] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
    for (int i = 0; i < 4; ++i)
        m_quad.p[i] = marker_screen_point(corners[i], view);
    m_axis_aligned = m_quad.IsAxisAligned() ? 1 : 0;
    // The lines cross the whole client, so the bounds are as large as the limit allows, not just
    // the rectangle. The 1 comes off because bounds include their last pixel.
    m_bounds = INT_RECT(-marker_screen_limit, -marker_screen_limit, marker_screen_limit - 1, marker_screen_limit - 1);
}

void MA_SAFE::Draw(QPainter& painter, const INT_RECT& clip)
{
    // The lines run from one edge of the clip to the other at the rectangle's outer limits, so
    // they stay horizontal and vertical even if the view turns the rectangle. line() drops those
    // that miss the clip.
    const INT_RECT edges = m_quad.GetBounds();
    painter.setPen(dotted_red());
    for (const int32_t y : {edges.top, edges.bottom})
        line(painter, IPOINT(clip.left, y), IPOINT(clip.right, y), clip);
    for (const int32_t x : {edges.left, edges.right})
        line(painter, IPOINT(x, clip.top), IPOINT(x, clip.bottom), clip);
}

bool MA_SAFE::Touches(const INT_RECT& rect) const
{
    const INT_RECT edges = m_quad.GetBounds();
    const int32_t far = marker_screen_limit;
    // The bounds cover everything, so the test uses the four lines themselves, each as a strip two
    // pixels thick and as long as the limit. Redrawing an area between the lines then leaves this
    // marker out.
    const INT_RECT strips[4] = {INT_RECT(-far, edges.top, far, edges.top + 2),
                                INT_RECT(-far, edges.bottom, far, edges.bottom + 2),
                                INT_RECT(edges.left, -far, edges.left + 2, far),
                                INT_RECT(edges.right, -far, edges.right + 2, far)};
    return std::any_of(std::begin(strips), std::end(strips), [&](const INT_RECT& strip) { return meets(strip, rect); });
}

// Each kind declared with IMPLEMENT_MARKER_CLASS above needs its call here, since the macro only
// defines the function. A new kind has to be added in both places.
void register_marker_kinds_classes()
{
    register_class_MA_QUAD();
    register_class_MA_IBEAM();
    register_class_MA_NEWLINE();
    register_class_MA_TAB();
    register_class_MA_SPEED();
    register_class_MA_MARKED();
    register_class_MA_FIELD();
    register_class_MA_BASELINE();
    register_class_MA_TABLIST();
    register_class_MA_SAFE();
}
