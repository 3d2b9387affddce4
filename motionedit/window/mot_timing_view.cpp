/*
 * Draws a time bar with two handles for each motion object, plus overlap controls and flags, and
 * edits the timing with the mouse. BuildRegions lays the controls out as rectangles from the
 * document's values; painting and hit testing share that list. A press stores the hit region and
 * the grab point, moves go through MoveTo into the document, and the release finishes buttons and
 * flags and posts motion_timing_link. Ctrl gathers handles or bars of several objects into
 * m_selection, which then move together. Times are fractions of the motion's duration, and frames
 * matter just for the drag text.
 */
#include "motionedit/window/mot_timing_view.h"

#include "motion/motion_doc.h"
#include "motion/motion_timing.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_clipboard.h"
#include "core/errors.h"
#include "shell/child_frame.h"
#include "pixels/video_raster.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{
constexpr int timeline_margin = 18;
constexpr int timing_part = 14;      // handles, buttons and rows of a bar
constexpr int timing_flag_size = 12;      // the knob and the flag pictures
constexpr int timing_row_gap = 17;

// Colours as the window system's 0x00BBGGRR numbers.
QColor timing_colorref(uint32_t value)
{
    // The lowest byte is red, so 0x3399CC is red 0xCC, green 0x99 and blue 0x33, an orange, and
    // not the blue it would be read as in RRGGBB order.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The kinds whose drag changes a start or an end. They alone can join the multiple selection with
// Ctrl, show the dotted guide lines and produce a drag text.
bool is_timing_time_kind(int kind)
{
    return kind == TIMING_REGION::in_handle || kind == TIMING_REGION::out_handle || kind == TIMING_REGION::bar;
}

// Cuts toward zero. Converting a NaN or an infinity to int is undefined in C++, so those become 0.
int timing_whole(double value)
{
    return std::isfinite(value) ? int(value) : 0;
}
} // namespace

// ---- geometry ----

TIMING_GEOMETRY::TIMING_GEOMETRY(int client_width)
    : width(client_width), right(client_width - timeline_margin), slider_left(client_width / 2 - 7),
      slider_right(client_width / 2 + 7)
{
}

// The three lengths tested here are the divisors of XToTime and XToRelation, so a pane too narrow
// for them accepts no edits.
bool TIMING_GEOMETRY::Editable() const
{
    return right > left && slider_left > 0 && width - slider_right - 1 > 0;
}

// Does not clamp: a time below 0 or above 1 lands outside the two margin lines.
int TIMING_GEOMETRY::TimeToX(double t) const
{
    return left + timing_whole(t * (right - left));
}

// With clamp_unit off, a point outside the timeline gives a time below 0 or above 1, which MoveTo
// needs for the shift of a multiple selection.
double TIMING_GEOMETRY::XToTime(int x, bool clamp_unit) const
{
    // A pane narrower than its margins has no timeline: no time rather than a NaN.
    if (right <= left)
        return 0.0;
    const double t = double(x - left) / double(right - left);
    return clamp_unit ? std::clamp(t, 0.0, 1.0) : t;
}

// The positive side's offset is the same both ways, and the square root's round trip is
// rounded rather than cut, so a knob set from a point is drawn at that point and touching
// it does not move it.
int TIMING_GEOMETRY::RelationToX(double v) const
{
    // Overlap fills the left half on a square curve: 1.0 is at x 7, 0.5 at 7 + 145 = 152, and
    // values near 0 approach the centre at 200.
    if (v > 0.0)
        return 7 + int(std::lround((1.0 - v * v) * slider_left));
    // A gap runs in a straight line to the right, five units over the half: -1 gives 207 + 38 - 7
    // = 238 and -5 gives 392.
    if (v < 0.0)
        return slider_right - timing_whole((width - slider_right - 1) * v * 0.2) - 7;
    return width / 2;
}

// Inside the middle button the value is exactly 0, so 0 is easy to hit. Just outside it the value
// jumps to about 0.19 on the left (x 193) and -0.18 on the right (x 207). The ends are held at 1
// and -5.
double TIMING_GEOMETRY::XToRelation(int x) const
{
    if (!Editable())
        return 0.0;
    if (x <= slider_left)
        return std::min(1.0, std::sqrt(std::max(0.0, 1.0 - double(x - 7) / slider_left)));
    if (x < slider_right)
        return 0.0;
    return std::max(-5.0, double((x - slider_right) + 7) / double(width - slider_right - 1) * -5.0);
}

// With units 0 the rate is a length in seconds and the raster rate is twice the frame rate: 2
// seconds at raster rate 50 are 50 frames. With other units the rate is already the number of
// frames.
double motion_duration_frames(int units, double rate, int raster_rate)
{
    return units == 0 ? raster_rate * rate * 0.5 : rate;
}

// Writes seconds;frames. With 120 frames at raster rate 50 (25 a second), a start of 0.5 is frame
// 60, or 2;10, and an end of 0.75 is frame 90, or 3;15. The bar then reads "In 2;10s Out 3;15s"
// and the start handle "In 2;10s Dur 1;5s". A raster rate below 2 gives zeros instead of a
// division by zero.
QString format_timing_drag_text(int kind, double in, double out, double duration_frames, int raster_rate)
{
    const int fps = raster_rate / 2;
    const auto parts = [&](double t, int& seconds, int& frames) {
        const double f = t * duration_frames;
        seconds = fps > 0 ? timing_whole(f / fps) : 0;
        frames = fps > 0 ? timing_whole(std::fmod(f, double(fps))) : 0;
    };
    int s1 = 0, f1 = 0, s2 = 0, f2 = 0;
    switch (kind) {
    case TIMING_REGION::in_handle:
        parts(in, s1, f1);
        parts(out - in, s2, f2);
        return QString::asprintf("In %d;%ds Dur %d;%ds", s1, f1, s2, f2);
    case TIMING_REGION::out_handle:
        parts(out, s1, f1);
        parts(out - in, s2, f2);
        return QString::asprintf("Out %d;%ds Dur %d;%ds", s1, f1, s2, f2);
    case TIMING_REGION::bar:
        parts(in, s1, f1);
        parts(out, s2, f2);
        return QString::asprintf("In %d;%ds Out %d;%ds", s1, f1, s2, f2);
    default: return QString();
    }
}

// ---- one entry of the multiple selection ----

// A tracker of the object's start, end or bar, applied by the document to its object's
// timing record.
struct MOT_TIMING_VIEW::SELECTION_ENTRY : public TIMING_EDIT {
    TIMING_REGION region;
    std::unique_ptr<TIMING_DRAG> drag;
    int32_t GetObject() const override { return region.object; }
    int Apply(MOTION_TIMING& timing, double delta, double* adjustment) override
    {
        return int(drag->Drag(timing, delta, adjustment));
    }
};

// ---- the view ----

MOT_TIMING_VIEW::MOT_TIMING_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("MOT_TIMING_VIEW"));
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends move events just while a button is held, which is all the drags
    // need.
    setMouseTracking(false);
    for (uint16_t message : {uint16_t(motion_rate_changed), uint16_t(motion_msg_playing)})
        motion_notifier().Subscribe(message, this);
}

// Defined after SELECTION_ENTRY, because destroying the owned entries needs the complete type.
MOT_TIMING_VIEW::~MOT_TIMING_VIEW() = default;

MOTION_DOC* MOT_TIMING_VIEW::Document() const
{
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

void MOT_TIMING_VIEW::OnInitialUpdate()
{
    if (MOTION_DOC* document = Document()) {
        m_duration_frames =
            motion_duration_frames(int(document->GetRateUnits()), document->GetRate(), current_rate());
        document->ViewInitialised(0);
    }
}

void MOT_TIMING_VIEW::OnUpdate(DOC_VIEW*, intptr_t hint, void*)
{
    // The hit and the selection remember objects by index, and after a change of objects the same
    // index can mean another one, so both are dropped. The time hints below keep them, so a drag
    // under way can go on.
    if (is_object_hint(hint)) {
        ResetInteraction();
        update();
        return;
    }
    switch (hint) {
    case hint_time_changed:
    case hint_start_changed:
    case hint_end_changed:
    case hint_range_moved:
    case hint_overlap_changed: update(); break;
    default: break;
    }
}

intptr_t MOT_TIMING_VIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    // No repaint follows: bars are placed by fractions of the duration, and the frame count enters
    // the drag text alone.
    if (message == motion_rate_changed)
        m_duration_frames = motion_duration_frames(int(wparam), motion_rate_of_message(lparam), current_rate());
    else if (message == motion_msg_playing)
        setEnabled(!(wparam != 0 && lparam == 0));
    return 0;
}

void MOT_TIMING_VIEW::ResetInteraction()
{
    m_selection.clear();
    m_hit = TIMING_REGION();
    m_pressed = 0;
    m_button_down = false;
    m_drag_text.clear();
}

// The order counts twice. A press takes the first region that contains the point, so the row,
// which covers its whole band, comes last. Painting goes through the same list, so the knob is
// drawn after the tracks and the middle button beneath it.
void MOT_TIMING_VIEW::BuildRegions()
{
    m_regions.clear();
    MOTION_DOC* document = Document();
    if (!document)
        return;
    const TIMING_GEOMETRY g = Geometry();
    for (int i = 0; i < document->GetObjectCount(); ++i) {
        const int y = i * motion_row_height - m_scroll;
        const int in = g.TimeToX(document->GetStart(i));
        const int out = g.TimeToX(document->GetEnd(i));
        // The start handle ends just left of the start and the end handle begins at the end, so
        // neither covers the bar between them. The bar keeps at least one pixel when both times
        // fall on the same x.
        m_regions.push_back({TIMING_REGION::in_handle, QRect(in - timing_part, y, timing_part, timing_part), i});
        m_regions.push_back({TIMING_REGION::out_handle, QRect(out, y, timing_part, timing_part), i});
        m_regions.push_back({TIMING_REGION::bar, QRect(in, y, std::max(1, out - in), timing_part), i});
        // Objects that do not move their units separately have no overlap controls and no sync
        // flag, and their pause flag moves up into the free line, 17 instead of 34 pixels below
        // the row's top.
        const bool relation = document->MovesUnitsSeparately(i) != 0;
        int flags_top = y + timing_row_gap;
        if (relation) {
            const int top = y + timing_row_gap;
            m_regions.push_back({TIMING_REGION::simultaneous, QRect(0, top, timing_part, timing_part), i});
            m_regions.push_back(
                {TIMING_REGION::sequential, QRect(g.slider_left, top, g.slider_right - g.slider_left, timing_part), i});
            const int knob = g.RelationToX(document->GetOverlap(i));
            m_regions.push_back({TIMING_REGION::knob, QRect(knob - timing_flag_size / 2, top + 1, timing_flag_size, timing_flag_size), i});
            flags_top = top + timing_row_gap;
        }
        m_regions.push_back({TIMING_REGION::pause_flag, QRect(g.slider_left - 9, flags_top, timing_flag_size, timing_flag_size), i});
        if (relation)
            m_regions.push_back({TIMING_REGION::sync_flag, QRect(g.slider_left + 9, flags_top, timing_flag_size, timing_flag_size), i});
        m_regions.push_back({TIMING_REGION::row, QRect(0, y, width(), motion_row_height), i});
    }
}

// Takes the object list's scroll position, in pixels, so that both panes show the same rows at the
// same height.
void MOT_TIMING_VIEW::ScrollTo(int position)
{
    if (position == m_scroll)
        return;
    m_scroll = position;
    update();
}

// The list is rebuilt on every call and every paint, so a reference or pointer into it, including
// the one from FindRegion, must not be kept beyond the next of these.
const std::vector<TIMING_REGION>& MOT_TIMING_VIEW::Regions()
{
    BuildRegions();
    return m_regions;
}

const TIMING_REGION* MOT_TIMING_VIEW::FindRegion(int kind, int object)
{
    BuildRegions();
    for (const TIMING_REGION& region : m_regions)
        if (region.kind == kind && region.object == object)
            return &region;
    return nullptr;
}

// The picture is tall enough for every row even when the pane is not; the current scroll position
// still shifts the rows. Sizes are held at 1 or more because QImage makes a null image from an
// empty size.
QImage MOT_TIMING_VIEW::Render()
{
    const int rows = Document() ? Document()->GetObjectCount() : 0;
    QImage picture(std::max(1, width()), std::max({1, height(), rows * motion_row_height}),
                   QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    Paint(painter);
    return picture;
}

void MOT_TIMING_VIEW::OnDraw(QPainter& painter)
{
    Paint(painter);
}

void MOT_TIMING_VIEW::Paint(QPainter& painter)
{
    // Measured on the painted device and not the widget, since Render paints into a picture that
    // can be taller than the pane.
    const QRect area(0, 0, painter.device()->width(), painter.device()->height());
    painter.fillRect(area, timing_colorref(0x545454));
    MOTION_DOC* document = Document();
    if (!document)
        return;
    BuildRegions();
    const TIMING_GEOMETRY g = Geometry();
    const int current = document->GetCurrentObjectIndex();
    if (current >= 0 && current < document->GetObjectCount())
        painter.fillRect(QRect(0, current * motion_row_height - m_scroll, area.width(), motion_row_height),
                         timing_colorref(0x8C8C8C));
    painter.setPen(timing_colorref(0xBDBDBD));
    painter.drawLine(g.left, 0, g.left, area.height());
    painter.drawLine(g.right, 0, g.right, area.height());
    painter.setPen(timing_colorref(0xFFEB8F));
    const int cursor = g.TimeToX(document->GetCurrentTime());
    painter.drawLine(cursor, 0, cursor, area.height());
    // Dotted guides follow the edges being moved: the start for its handle, the end for its
    // handle, and both for the bar. The calls without an index read the current object, which the
    // press has made the pressed one.
    if (m_pressed == 2 && is_timing_time_kind(m_hit.kind)) {
        painter.setPen(QPen(timing_colorref(0xFFEB8F), 1, Qt::DotLine));
        if (m_hit.kind != TIMING_REGION::out_handle)
            painter.drawLine(g.TimeToX(document->GetStart()), 0, g.TimeToX(document->GetStart()), area.height());
        if (m_hit.kind != TIMING_REGION::in_handle)
            painter.drawLine(g.TimeToX(document->GetEnd()), 0, g.TimeToX(document->GetEnd()), area.height());
    }
    const auto held = [&](const TIMING_REGION& region) {
        return m_button_down && m_hit.kind == region.kind && m_hit.object == region.object;
    };
    // Compares the kind as well, since an entry stands for one part of its object: a selected
    // start handle leaves that object's bar and end handle plain.
    const auto selected = [&](const TIMING_REGION& region) {
        const int at = SelectionIndexOf(region.object);
        return at >= 0 && m_selection[size_t(at)]->region.kind == region.kind;
    };
    QFont small = font();
    small.setPointSize(8);
    painter.setFont(small);
    for (const TIMING_REGION& region : m_regions) {
        const QRect& r = region.rect;
        switch (region.kind) {
        case TIMING_REGION::in_handle:
        case TIMING_REGION::out_handle: {
            const QColor fill = held(region) ? timing_colorref(0x38B3C5) : selected(region) ? timing_colorref(0x3399CC)
                                                                                       : timing_colorref(0xD4D4D4);
            QPolygon arrow;
            // The tip of each arrow touches the bar: the start handle points right to the start
            // time, the end handle points left to the end time.
            if (region.kind == TIMING_REGION::in_handle)
                arrow << r.topLeft() << QPoint(r.right(), r.center().y()) << r.bottomLeft();
            else
                arrow << r.topRight() << QPoint(r.left(), r.center().y()) << r.bottomRight();
            painter.setPen(timing_colorref(0x474747));
            painter.setBrush(fill);
            painter.drawPolygon(arrow);
            break;
        }
        case TIMING_REGION::bar: {
            const QColor fill = held(region) ? timing_colorref(0x38B3C5) : selected(region) ? timing_colorref(0x3399CC)
                                                                                       : timing_colorref(0xD4D4D4);
            painter.fillRect(r, timing_colorref(0x474747));
            painter.fillRect(r.adjusted(1, 1, -1, -1), fill);
            break;
        }
        case TIMING_REGION::simultaneous: {
            painter.fillRect(r, held(region) && m_pressed == 2 ? timing_colorref(0xA4A4A4) : timing_colorref(0x999999));
            // The tracks on both sides of the middle button and the row's right end.
            const int top = r.top();
            for (const QRect track : {QRect(timing_part, top, g.slider_left - timing_part, timing_part),
                                      QRect(g.slider_right, top, g.width - timing_part - g.slider_right, timing_part)}) {
                painter.fillRect(track, timing_colorref(0xD4D4D4));
                painter.setPen(timing_colorref(0xFFFFFF));
                painter.drawLine(track.topLeft(), track.topRight());
                painter.setPen(timing_colorref(0x474747));
                painter.drawLine(track.bottomLeft(), track.bottomRight());
            }
            painter.fillRect(QRect(g.width - timing_part, top, timing_part, timing_part), timing_colorref(0x999999));
            break;
        }
        case TIMING_REGION::sequential: {
            const bool pressed = held(region) && m_pressed == 2;
            painter.fillRect(r, pressed ? timing_colorref(0xA4A4A4) : timing_colorref(0x999999));
            // Swapping the light top edge with the dark bottom edge makes the button look pushed
            // in while it is held.
            painter.setPen(timing_colorref(pressed ? 0x474747 : 0xFFFFFF));
            painter.drawLine(r.topLeft(), r.topRight());
            painter.setPen(timing_colorref(pressed ? 0xFFFFFF : 0x474747));
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            break;
        }
        case TIMING_REGION::knob:
            painter.setPen(timing_colorref(0x474747));
            painter.setBrush(held(region) ? timing_colorref(0x38B3C5) : timing_colorref(0xFFFFFF));
            // Qt draws an outlined ellipse one pixel larger than its rectangle, so the rectangle
            // is reduced to stay within the region.
            painter.drawEllipse(r.adjusted(0, 0, -1, -1));
            break;
        case TIMING_REGION::pause_flag:
        case TIMING_REGION::sync_flag: {
            const bool on = region.kind == TIMING_REGION::pause_flag ? document->GetHoldBeforeMoving(region.object) != 0
                                                                     : document->IsLinked(region.object) != 0;
            // A held flag already shows as on while the cursor is over it, although the document
            // changes on release.
            painter.fillRect(r, on || (held(region) && m_pressed == 2) ? timing_colorref(0x3399CC) : timing_colorref(0xBDBDBD));
            painter.setPen(timing_colorref(0x282828));
            painter.drawText(r, Qt::AlignCenter, region.kind == TIMING_REGION::pause_flag ? "P" : "S");
            // The two captions are drawn along with the sync flag, because that flag exists for
            // exactly the rows that have the overlap controls.
            if (region.kind == TIMING_REGION::sync_flag) {
                const bool is_current = region.object == current;
                painter.setPen(timing_colorref(is_current ? 0x282828 : 0xBDBDBD));
                const QRect line(30, r.top() - 2, g.width - 60, timing_flag_size + 4);
                painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Overlap"));
                painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Gap"));
            }
            break;
        }
        default: break;
        }
    }
    painter.setBrush(Qt::NoBrush);
}

int MOT_TIMING_VIEW::SelectionIndexOf(int object) const
{
    for (size_t at = 0; at < m_selection.size(); ++at)
        if (m_selection[at]->region.object == object)
            return int(at);
    return -1;
}

// Keeps one entry per object: an earlier entry for the same object is removed and the new one goes
// to the back. A region for which no tracker is made is not added.
void MOT_TIMING_VIEW::AddSelection(const TIMING_REGION& region)
{
    MOTION_DOC* document = Document();
    if (!document)
        return;
    if (const int at = SelectionIndexOf(region.object); at >= 0)
        m_selection.erase(m_selection.begin() + at);
    auto hit = std::make_unique<TIMING_HIT>();
    hit->code = uint32_t(region.kind);
    hit->object = region.object;
    auto entry = std::make_unique<SELECTION_ENTRY>();
    entry->region = region;
    entry->drag = make_timing_drag(*document, std::move(hit));
    if (entry->drag)
        m_selection.push_back(std::move(entry));
}

void MOT_TIMING_VIEW::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    MOTION_DOC* document = Document();
    if (!document)
        return;
    BuildRegions();
    const QPoint at = event->position().toPoint();
    // Takes the first match, which relies on the order in which BuildRegions lists the regions.
    const auto found = std::find_if(m_regions.begin(), m_regions.end(),
                                    [&](const TIMING_REGION& region) { return region.rect.contains(at); });
    if (found == m_regions.end()) {
        m_hit.kind = 0;
        return;
    }
    // A copy and not a reference, because m_regions is emptied and filled again by the next paint.
    const TIMING_REGION clicked = *found;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The selection grows when the previous hit and the new one are both handles or bars. The
    // previous hit goes in now and the clicked one further down, so a plain click followed by a
    // Ctrl click selects both. A Ctrl press that does not fit this clears the selection.
    const bool grow = ctrl && is_timing_time_kind(m_hit.kind) && is_timing_time_kind(clicked.kind);
    if (grow) {
        AddSelection(m_hit);
    } else if (ctrl) {
        m_selection.clear();
    } else if (const int entry = SelectionIndexOf(clicked.object); entry >= 0) {
        // Pressing a part that is already selected keeps the whole selection for a common drag and
        // moves that entry to the back, making it the last edit handed to the document.
        if (m_selection[size_t(entry)]->region.kind == clicked.kind)
            std::swap(m_selection[size_t(entry)], m_selection.back());
        else if (is_timing_time_kind(clicked.kind)) {
            // Another handle or bar of a selected object replaces its entry. AddSelection puts it
            // at the back, so for A B C with A replaced the list is B C A, and the rotate restores
            // A B C.
            const size_t place = size_t(entry);
            AddSelection(clicked);
            // Back in the place the old entry had.
            std::rotate(m_selection.begin() + long(place), m_selection.end() - 1, m_selection.end());
        } else
            m_selection.clear();
    } else {
        m_selection.clear();
    }
    m_hit = clicked;
    m_pressed = 2;
    m_button_down = true;
    document->SelectObject(clicked.object, this, false);
    const TIMING_GEOMETRY g = Geometry();
    const int x = at.x();
    m_offset = 0;
    switch (clicked.kind) {
    case TIMING_REGION::in_handle:
        m_grab = g.XToTime(x, true);
        // The distance from the cursor to the edge that moves, so the handle does not jump when
        // grabbed off its tip: with the start at x 100 and a press at 90 it is 10, and a move to
        // 95 puts the start at 105.
        m_offset = clicked.rect.x() + clicked.rect.width() - x;
        break;
    case TIMING_REGION::out_handle:
        m_grab = g.XToTime(x, true);
        m_offset = clicked.rect.x() - x;
        break;
    case TIMING_REGION::bar:
        m_grab = g.XToTime(x, true);
        // The bar remembers both times from the press, and each move shifts these and not the last
        // result, so rounding does not add up over a long drag.
        m_kept_in = document->GetStart(clicked.object);
        m_kept_out = document->GetEnd(clicked.object);
        break;
    default: break;
    }
    if (grow)
        AddSelection(clicked);
    UpdateDragText();
    update();
}

// The multiple selection comes first: its entries all get the same shift, counted from the press
// and not from the last move. Otherwise the hit part alone is edited.
void MOT_TIMING_VIEW::MoveTo(int x, bool with_offset)
{
    MOTION_DOC* document = Document();
    const TIMING_GEOMETRY g = Geometry();
    if (!document || !g.Editable())
        return;
    const double time = g.XToTime(x + (with_offset ? m_offset : 0), true);
    if (!m_selection.empty()) {
        std::vector<TIMING_EDIT*> edits;
        for (const auto& entry : m_selection)
            edits.push_back(entry.get());
        document->ApplyTimingEdits(edits, g.XToTime(x, false) - m_grab, this);
        return;
    }
    switch (m_hit.kind) {
    case TIMING_REGION::in_handle:
        // The start stays at least epsilon before the end, and the end handle below keeps the same
        // distance, so the two cannot cross.
        document->SetStart(std::min(time, document->GetEnd() - TIMING_DRAG::epsilon), this);
        break;
    case TIMING_REGION::out_handle:
        document->SetEnd(std::max(time, document->GetStart() + TIMING_DRAG::epsilon), this);
        break;
    case TIMING_REGION::bar:
        // Grabbed at 0.40 with a range from 0.3 to 0.5 and moved to 0.55, the bar asks for a shift
        // of 0.15 with the range length 0.2.
        document->MoveRange(time - m_grab, m_kept_in, m_kept_out, m_kept_out - m_kept_in, this);
        break;
    case TIMING_REGION::knob: document->SetOverlap(g.XToRelation(x), this); break;
    default: break;
    }
}

void MOT_TIMING_VIEW::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_button_down || !(event->buttons() & Qt::LeftButton) || m_hit.kind == 0)
        return;
    const QPoint at = event->position().toPoint();
    switch (m_hit.kind) {
    case TIMING_REGION::simultaneous:
    case TIMING_REGION::sequential:
    case TIMING_REGION::pause_flag:
    case TIMING_REGION::sync_flag:
        if (m_selection.empty()) {
            // Sliding off a button releases it on screen and sliding back presses it again. With a
            // selection present the move drags the selected parts instead.
            m_pressed = m_hit.rect.contains(at) ? 2 : 0;
            break;
        }
        [[fallthrough]];
    default: MoveTo(at.x(), true); break;
    }
    UpdateDragText();
    // Painted at once instead of queued, so the bar keeps up with the cursor.
    repaint();
}

// Buttons and flags act here and not on the press, and just when the button is let go over them;
// leaving the region first cancels them. Handles and the knob have already been applied by the
// moves.
void MOT_TIMING_VIEW::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_button_down)
        return;
    m_button_down = false;
    MOTION_DOC* document = Document();
    const bool inside = m_pressed == 2 && m_hit.rect.contains(event->position().toPoint());
    bool told = is_timing_time_kind(m_hit.kind) || m_hit.kind == TIMING_REGION::knob;
    if (document && Geometry().Editable()) {
        switch (m_hit.kind) {
        case TIMING_REGION::bar:
            if (m_selection.empty())
                MoveTo(event->position().toPoint().x(), false);
            break;
        case TIMING_REGION::simultaneous:
        case TIMING_REGION::sequential:
            if (inside)
                document->SetOverlap(m_hit.kind == TIMING_REGION::simultaneous ? 1.0 : 0.0, this);
            told = inside;
            break;
        case TIMING_REGION::pause_flag:
            if (inside)
                document->SetHoldBeforeMoving(document->GetHoldBeforeMoving() ? 0 : 1, this);
            told = inside;
            break;
        case TIMING_REGION::sync_flag:
            if (inside)
                document->SetLinked(document->IsLinked() ? 0 : 1, this);
            told = inside;
            break;
        default: break;
        }
        // The selected trackers start again from where their objects now are.
        for (const auto& entry : m_selection)
            if (MOTION_TIMING* timing = document->GetTiming(entry->region.object))
                entry->drag->Begin(*timing);
    }
    // Posted and not sent, so receivers run after this handler has finished. Buttons and flags
    // that were cancelled send nothing.
    if (told && document)
        motion_notifier().Notify(this, motion_timing_link, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    m_pressed = 0;
    m_drag_text.clear();
    update();
}

void MOT_TIMING_VIEW::CopyTiming()
{
    MOTION_DOC* document = Document();
    if (const MOTION_TIMING* timing = document ? document->GetTiming() : nullptr)
        put_motion_clip_block(QString::fromUtf16(motion_timing_format_name), motion_timing_clip_block(*timing));
}

// Needs a current timing record to replace. The block is read into a local record first, so a
// damaged one leaves the document as it was.
bool MOT_TIMING_VIEW::PasteTiming()
{
    MOTION_DOC* document = Document();
    const QByteArray block = motion_clip_block_on_clipboard(QString::fromUtf16(motion_timing_format_name));
    if (!document || block.isEmpty() || !document->GetTiming())
        return false;
    MOTION_TIMING timing;
    QString why;
    if (!read_motion_timing_clip_block(block, timing, &why)) {
        report_error(QStringLiteral("Failed to paste from clipboard\n") + why);
        return false;
    }
    document->SetTiming(timing, this);
    update();
    motion_notifier().Notify(this, motion_timing_link, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    return true;
}

void MOT_TIMING_VIEW::keyPressEvent(QKeyEvent* event)
{
    // Keys other than Copy and Paste, Cut among them, go to the base class and are not accepted
    // here.
    if (event->matches(QKeySequence::Copy))
        CopyTiming();
    else if (event->matches(QKeySequence::Paste))
        PasteTiming();
    else {
        DOC_VIEW::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Losing the focus ends the press, so further moves of a held button are ignored. Times already
// applied stay, and so does the multiple selection.
void MOT_TIMING_VIEW::focusOutEvent(QFocusEvent* event)
{
    m_pressed = 0;
    m_button_down = false;
    m_drag_text.clear();
    update();
    DOC_VIEW::focusOutEvent(event);
}

// Reads the pressed object's times back from the document, so the text shows what was stored and
// not what the cursor asked for.
void MOT_TIMING_VIEW::UpdateDragText()
{
    MOTION_DOC* document = Document();
    if (!document || !m_button_down || !is_timing_time_kind(m_hit.kind)) {
        m_drag_text.clear();
        return;
    }
    m_drag_text = format_timing_drag_text(m_hit.kind, document->GetStart(m_hit.object),
                                          document->GetEnd(m_hit.object), m_duration_frames, current_rate());
    setToolTip(m_drag_text);
}

// The name has to match the one the window asks for when it makes its panes, and it must be
// registered before that.
void register_mot_timing_view()
{
    register_view_class(QStringLiteral("MOT_TIMING_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new MOT_TIMING_VIEW; });
}
