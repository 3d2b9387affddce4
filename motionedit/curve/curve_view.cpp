/*
 * Runs the curve editor's window: it turns mouse gestures, keys and commands into curve calls and
 * paints the result over a picture of the title. A press, its moves and its release form one
 * gesture; the moves only preview it on a copy, and EndGesture issues the call that changes the
 * document. The document reaches the view again through VIEW_LINK or OnUpdate, and a changed stamp
 * makes Refresh rebuild the cached outline. UpdateMatrix has to run before RebuildOutline, as the
 * outline is kept in window pixels, and mouse points may be mapped to the curve only while
 * m_matrix_valid is set.
 */
#include "motionedit/curve/curve_view.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/nudge.h"
#include "editviews/titleview/tools_doc.h"
#include "fileio/document_file_commands.h"
#include "motionedit/motionedit_registrations.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_commands.h"
#include "motion/curve_doc.h"
#include "platform/gdi_objects.h"
#include "platform/wait_cursor.h"
#include "pixels/color_shader.h"
#include "render/curve_tracer.h"
#include "geometry/polydata.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "pixels/video_raster.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// The fitter's further settings for a stroke: neighbours for tangents, straightness (a
// fraction of a text line) and neighbours for straight runs.
constexpr int stroke_tangent_window = 3;
constexpr double stroke_straightness = 0.009;
constexpr int stroke_straight_window = 15;
// The fitter's outline units per text line.
constexpr double outline_units_per_line = 2048.0;
// Odd, so that a marker has a middle pixel: 7 / 2 is 3, which leaves three pixels on either side
// of the point.
constexpr int marker_size = 7;
constexpr uint32_t default_window_colour = 0xFF808080u;

// The editor's drawing objects: strokes and the curve in one pen, the markers framed.
const QColor stroke_colour(0, 255, 0);
const QColor curve_colour(255, 255, 0);
const QColor marker_colour(255, 255, 255);
const QColor rubber_colour(255, 0, 255);

// The cursor of each mode (orders of the program's cursors): the pen while drawing, a
// cross for boxes, the arrow to pick (the move cross while dragging), then scale, move,
// rotate and the plus of insertion.
constexpr int cursor_pen = 18, cursor_cross = 5, cursor_arrow = 1, cursor_move = 7, cursor_scale = 12,
              cursor_rotate = 13, cursor_plus = 16;

// An operator's action that failed is reported where every command's failure is; the
// gesture ends there.
template <class ACTION>
void run_step(ACTION&& action)
{
    // Only DIVUD_EXCEPTION ends here; any other exception type goes on to the caller. One with the
    // code already_reported is dropped silently, so that the user does not see the same failure
    // twice.
    try {
        action();
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
}

bool finite(const DPOINT& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The search starts at the parent, so the widget itself is not considered. It answers null for a
// null widget and for one that stands in no CHILD_FRAME.
CHILD_FRAME* frame_holding(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(w))
            return frame;
    return nullptr;
}

// The alpha byte is forced to 255, since the colour is used to cover the whole window. Missing
// preferences, or a window colour that is no KCOLOR, give the default.
uint32_t window_colour()
{
    const PREFERENCE* preference = GetPreferences();
    if (const auto* colour = preference ? dynamic_cast<const KCOLOR*>(preference->GetWindowColor()) : nullptr)
        return colour->Pixel().Word() | 0xFF000000u;
    return default_window_colour;
}

// The current title document's editing view.
KGEN_VIEW* current_title_view()
{
    // The document's render view is preferred; when that is no KGEN_VIEW, the first one among the
    // document's views is taken. Callers have to expect null, as there may be no open title or no
    // such view.
    KGEN_DOC* document = get_kgen_doc_if_open();
    if (!document)
        return nullptr;
    if (auto* view = dynamic_cast<KGEN_VIEW*>(document->GetRenderView()))
        return view;
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* title = dynamic_cast<KGEN_VIEW*>(view))
            return title;
    return nullptr;
}

// ---- the document's questions of its view ----
class VIEW_LINK : public CURVE_VIEW_LINK {
public:
    void Repaint(CURVE_DOC* document) override
    {
        if (CURVE_VIEW* view = curve_view_of(document))
            view->Refresh();
        else
            CURVE_VIEW_LINK::Repaint(document);
    }
    void Refit(CURVE_DOC* document) override
    {
        // Rebuilds without looking at the change stamp. Refresh would skip the work when the curve
        // itself is unchanged, although the mapping it is drawn with may be another one.
        if (CURVE_VIEW* view = curve_view_of(document)) {
            view->UpdateMatrix();
            view->RebuildOutline();
            view->update();
        }
    }
    void EnterDrawMode(CURVE_DOC* document) override
    {
        if (CURVE_VIEW* view = curve_view_of(document))
            view->SetMode(CURVE_VIEW::mode_draw);
    }
    bool HoldsMouse(const CURVE_DOC* document) override
    {
        const CURVE_VIEW* view = curve_view_of(document);
        return view && view->Dragging();
    }
};
// Static, because register_curve_view hands out its address.
VIEW_LINK g_view_link;

// The status pane follows the mouse while the editor is the active window.
QPointer<MAIN_FRAME> g_status_frame;
void join_status_pane()
{
    // Each new view calls this, but a frame's hook is wrapped once only: without the comparison
    // every view would add one more link to the chain. The QPointer turns null when the frame is
    // destroyed, so a later frame gets its own hook.
    MAIN_FRAME* frame = get_main_frame();
    if (!frame || frame == g_status_frame)
        return;
    g_status_frame = frame;
    MAIN_FRAME_HOOKS& hooks = frame->Hooks();
    // The earlier hook is copied into the lambda before the assignment replaces it, and it answers
    // whenever no curve editor is active. The view is looked up at each call and not captured, so
    // the hook can outlive any view.
    hooks.cursor_position = [before = hooks.cursor_position]() -> QString {
        if (CURVE_DOC* document = get_curve_doc(create_never))
            if (CURVE_VIEW* view = curve_view_of(document); view && view->IsActiveEditor())
                return view->StatusPosition();
        return before ? before() : QString();
    };
}
} // namespace

// Answers with the first CURVE_VIEW of the document, or null; the link and the status hook both
// rely on a null answer when no window is open.
CURVE_VIEW* curve_view_of(const CURVE_DOC* document)
{
    if (!document)
        return nullptr;
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* curve = qobject_cast<CURVE_VIEW*>(view))
            return curve;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The frame

CURVE_FRAME::CURVE_FRAME(QWidget* parent) : CHILD_FRAME(parent) {}

bool CURVE_FRAME::QueryClose()
{
    // A document on its way out has let go of the view already: nothing to empty then.
    if (auto* document = dynamic_cast<CURVE_DOC*>(Document()))
        document->Clear();
    return CHILD_FRAME::QueryClose();
}

void CURVE_FRAME::FitClientToVideoAspect()
{
    auto* view = findChild<CURVE_VIEW*>();
    // The height is the divisor of the aspect ratio below, so a world without height leaves the
    // window as it is.
    if (!view || world_height() <= 0)
        return;
    INT_RECT client(0, 0, view->width(), view->height());
    const INT_RECT before = client;
    fit_rect_to_video_aspect(client, world_width() / world_height());
    if (client == before)
        return;
    // The frame is changed by the difference in the view's size, which leaves the room for borders
    // and title bar untouched. If a view of 400 by 400 is fitted to 400 by 300, the frame loses
    // 100 pixels of height and no width.
    resize(width() + client.Width() - before.Width(), height() + client.Height() - before.Height());
}

void CURVE_FRAME::changeEvent(QEvent* event)
{
    CHILD_FRAME::changeEvent(event);
    // The document follows the field the text cursor is in by itself; a restore does not
    // make it read the field again (Qt reports the first show as one, and a reload would
    // drop the edits not yet applied).
    if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized() && !isMaximized())
        FitClientToVideoAspect();
}

// ---------------------------------------------------------------------------------------
// The view's commands on the main frame: only while its window is the active one.

class CURVE_VIEW::COMMANDS : public COMMAND_TARGET {
public:
    // Joins the frame at once; the view calls Join again at each activation to get back to the
    // front of the list.
    explicit COMMANDS(CURVE_VIEW* view) : m_view(view), m_frame(get_main_frame()) { Join(); }
    ~COMMANDS() override
    {
        // The main frame closes the desktop's windows from its base class's destructor,
        // when it is no longer a main frame (and no longer the program's): only the live
        // one is told.
        if (MAIN_FRAME* frame = get_main_frame(); frame && frame == m_frame)
            frame->RemoveCommandTarget(this);
    }
    // The frame's list holds this object's address, so a copy would be a target the frame does not
    // know.
    COMMANDS(const COMMANDS&) = delete;
    COMMANDS& operator=(const COMMANDS&) = delete;

    // First in the frame's list, before the tools window's answers to the bar's buttons.
    void Join()
    {
        if (!m_frame)
            return;
        // Removed first, so that a repeated call moves the entry to the front instead of adding a
        // second one.
        m_frame->RemoveCommandTarget(this);
        m_frame->AddCommandTarget(this, true);
    }
    // An inactive editor answers false, which leaves the command to the other targets. This
    // matters when several windows are open on the same main frame.
    bool OnCommand(int id) override { return m_view->IsActiveEditor() && m_view->OnCommand(id); }
    bool OnUpdateCommand(COMMAND_UI& ui) override { return m_view->IsActiveEditor() && m_view->OnUpdateCommand(ui); }

private:
    // A plain pointer is enough: the view owns this object through m_commands and so outlives it.
    CURVE_VIEW* m_view;
    // The frame can be destroyed before the view; the QPointer is then null and is not mistaken
    // for the live frame in the destructor.
    QPointer<MAIN_FRAME> m_frame;
};

// ---------------------------------------------------------------------------------------
// The view

CURVE_VIEW::CURVE_VIEW(QWidget* parent) : DOC_VIEW(parent), m_commands(std::make_unique<COMMANDS>(this))
{
    // Moves have to arrive without a button held too: the status pane follows them, and so does
    // the rubber line between two clicks of a polyline.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for an opaque widget, so Paint has to cover the whole
    // window before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    join_status_pane();
}

CURVE_VIEW::~CURVE_VIEW() = default;

CURVE_DOC* CURVE_VIEW::GetCurveDocument() const
{
    return dynamic_cast<CURVE_DOC*>(GetDocument());
}

// Three things are needed: a frame around the view, that frame being the active one, and a curve
// document. The last test keeps commands away from a view whose document has gone.
bool CURVE_VIEW::IsActiveEditor() const
{
    const CHILD_FRAME* frame = frame_holding(this);
    return frame && frame == active_child_frame() && GetCurveDocument();
}

void CURVE_VIEW::SetMode(int mode)
{
    // A value outside the range is ignored and the old mode stays. The test relies on mode_draw
    // being the lowest mode and mode_insert the highest.
    if (mode < mode_draw || mode > mode_insert)
        return;
    m_mode = mode;
    SetCursorForMode();
}

void CURVE_VIEW::SetCursorForMode()
{
    int order = cursor_arrow;
    switch (m_mode) {
    case mode_draw:
    case mode_polyline: order = cursor_pen; break;
    case mode_rectangle:
    case mode_ellipse: order = cursor_cross; break;
    // The edit cursor depends on m_dragging as well as on the mode, so a press and a release both
    // have to call this again.
    case mode_edit: order = m_dragging ? cursor_move : cursor_arrow; break;
    case mode_scale: order = cursor_scale; break;
    case mode_move: order = cursor_move; break;
    case mode_rotate: order = cursor_rotate; break;
    case mode_insert: order = cursor_plus; break;
    default: break;
    }
    if (MOUSE_CURSOR* cursor = program_cursor(order))
        cursor->Set(this);
}

// ---- the mapping ----

void CURVE_VIEW::UpdateMatrix()
{
    // Cleared first, so that each early return below leaves the mapping marked unusable. m_matrix
    // may then be new while m_inverse is still the old one.
    m_matrix_valid = false;
    const int w = width(), h = height();
    if (w <= 0 || h <= 0)
        return;
    const CURVE_DOC* document = GetCurveDocument();
    DMATRIX to_client;
    to_client.SetBoxToRect(current_world_box(), INT_RECT(0, 0, w, h));
    // A curve point goes through the field's matrix and then from the world box to the window.
    // Without a document the field's part is the default matrix.
    m_matrix = (document ? document->GetFieldMatrix() : DMATRIX()).Product(to_client);
    // The plane's own inverse: a field scaled to nothing (or a world without size) maps
    // the whole window onto one line, and then no mouse point names a curve point.
    const double* m = m_matrix.m;
    const double det = m[0] * m[5] - m[1] * m[4];
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m[12]) || !std::isfinite(m[13]))
        return;
    // The inverse covers the plane only. For a scale of 2 and -2 with offset (100, 50), det is -4,
    // the inverse scales are 0.5 and -0.5 and its offset is (-50, 25). The curve point (2, 2) is
    // shown at (104, 46), and the inverse brings that back to (2, 2).
    m_inverse = DMATRIX();
    double* r = m_inverse.m;
    r[0] = m[5] / det;
    r[1] = -m[1] / det;
    r[4] = -m[4] / det;
    r[5] = m[0] / det;
    r[12] = -(m[12] * r[0] + m[13] * r[4]);
    r[13] = -(m[12] * r[1] + m[13] * r[5]);
    // A determinant that passed the test can still give an overflowing quotient, so the six
    // computed entries are checked before the mapping is declared usable.
    for (int i : {0, 1, 4, 5, 12, 13})
        if (!std::isfinite(r[i]))
            return;
    m_matrix_valid = true;
}

DPOINT CURVE_VIEW::ScreenToWorld(const QPointF& point) const
{
    // Meaningful only while m_matrix_valid is set; the callers test it before they ask, since an
    // old or default inverse would answer without any sign of error.
    return DPOINT(point.x(), point.y()).Transformed(m_inverse);
}

QPointF CURVE_VIEW::WorldToScreen(const DPOINT& point) const
{
    // The result can be infinite or not a number for extreme points, so it has to be tested before
    // it is rounded to pixels.
    const DPOINT p = point.Transformed(m_matrix);
    return QPointF(p.x, p.y);
}

// ---- what the window shows ----

void CURVE_VIEW::GrabGraphic()
{
    // Emptied before anything can fail: each return below then leaves a null snapshot, and Paint
    // falls back to the plain window colour.
    m_snapshot = QImage();
    const QSize size = this->size();
    if (size.isEmpty())
        return;
    KGEN_VIEW* title = current_title_view();
    KGEN_DOC* document = title ? title->Document() : nullptr;
    if (!document)
        return;
    WAIT_CURSOR wait;
    // The title is rendered to its end before its buffer is asked for, so the snapshot does not
    // show a half-finished picture. This can take time, hence the wait cursor.
    document->RenderToCompletion();
    title->GetDisplayBuffer();
    const QImage* shown = title->DisplayBuffer();
    if (!shown || shown->isNull())
        return;
    QImage snapshot(size, QImage::Format_ARGB32_Premultiplied);
    // The background goes in first, so transparent parts of the title show the window colour and
    // not uninitialised pixels.
    snapshot.fill(QColor::fromRgba(window_colour()));
    QPainter painter(&snapshot);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched over the entire window, just as UpdateMatrix stretches the world
    // box over it. The two have to cover the same rectangle for the curve to lie on the text.
    painter.drawImage(QRect(QPoint(0, 0), size), *shown);
    // A painter has to be finished before the image it paints on is moved away.
    painter.end();
    m_snapshot = std::move(snapshot);
}

QPainterPath CURVE_VIEW::OutlinePath(const CURVE* curve) const
{
    // An empty path stands for nothing to draw: no curve, no points, no usable mapping or no
    // outline from the conversion. Callers need no null test.
    QPainterPath path;
    if (!curve || curve->Count() == 0 || !m_matrix_valid)
        return path;
    KPTR<POLYDATA> outline(curve->ToPolydata(m_matrix));
    if (!outline)
        return path;
    const int32_t n = outline->Count();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t type = outline->TypeAt(i);
        const POLYDATA::POINT& p = outline->PointAt(i);
        // The closing flag is combined with the point type in one byte, so it is masked off for
        // the choice and looked at separately below.
        switch (type & ~POLYDATA::pt_closefigure) {
        case POLYDATA::pt_moveto: path.moveTo(p.x, p.y); break;
        case POLYDATA::pt_bezierto:
            if (i + 2 < n) {
                const POLYDATA::POINT& b = outline->PointAt(i + 1);
                const POLYDATA::POINT& c = outline->PointAt(i + 2);
                path.cubicTo(p.x, p.y, b.x, b.y, c.x, c.y);
                // A Bezier segment uses three entries, and the loop's own step adds the third.
                // With the entries 1, 2 and 3, i goes from 1 to 3, so the closing flag below is
                // read from the segment's last point, and the loop continues at 4.
                i += 2;
            }
            break;
        default: path.lineTo(p.x, p.y); break;
        }
        if (outline->TypeAt(i) & POLYDATA::pt_closefigure)
            path.closeSubpath();
    }
    return path;
}

void CURVE_VIEW::RebuildOutline()
{
    const CURVE_DOC* document = GetCurveDocument();
    const CURVE* curve = document ? document->GetCurve() : nullptr;
    m_outline = OutlinePath(curve);
    // Tells whether the curve has points, not whether the path has anything in it: with an
    // unusable mapping the path is empty and this is still true. OnActivateView picks the starting
    // mode by it.
    m_has_outline = curve && curve->Count() > 0;
    // Kept beside the outline it belongs to, so that Refresh can tell an unchanged curve from one
    // that needs a new path.
    m_outline_stamp = document ? document->GetChangeStamp() : 0;
}

void CURVE_VIEW::Refresh()
{
    const CURVE_DOC* document = GetCurveDocument();
    // A repaint request without a change reuses the cached path. While there is no outline the
    // work is repeated each time, which costs little for an empty curve.
    if (document && (!m_has_outline || document->GetChangeStamp() != m_outline_stamp)) {
        UpdateMatrix();
        RebuildOutline();
    }
    update();
}

void CURVE_VIEW::OnDraw(QPainter& painter)
{
    Paint(painter);
}

QImage CURVE_VIEW::Render()
{
    // The new image holds undefined pixels; that is harmless because Paint begins by covering them
    // with the snapshot or the window colour.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Paint(painter);
    return image;
}

void CURVE_VIEW::Paint(QPainter& painter)
{
    // The title is rendered here only when it is needed, the first time the curve is shown after
    // the snapshot was dropped. While a new shape is being drawn, m_show_curve is off and no grab
    // slows the hand down.
    if (m_show_curve && m_snapshot.isNull())
        GrabGraphic();
    if (!m_snapshot.isNull())
        painter.drawImage(0, 0, m_snapshot);
    else
        painter.fillRect(rect(), QColor::fromRgba(window_colour()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    // The stroke (a freehand line or the polyline so far).
    if (!m_stroke.empty()) {
        painter.setPen(QPen(stroke_colour, 1));
        // A polyline needs two points to show anything, so the start of a stroke is drawn as a
        // single dot.
        if (m_stroke.size() == 1)
            painter.drawPoint(m_stroke.front());
        else
            painter.drawPolyline(m_stroke.data(), int(m_stroke.size()));
    }
    // The rubber line or box of the gesture under way.
    if (m_captured) {
        painter.setPen(QPen(rubber_colour, 1));
        // The box follows the same Ctrl rule as the release, so that what is shown is what will be
        // made.
        const QPoint to = m_down + Displacement(m_mouse, m_ctrl);
        // Here no button has to be down: a polyline stays captured between its clicks, and the
        // line runs from the last corner to the mouse itself.
        if (m_mode == mode_polyline && !m_stroke.empty())
            painter.drawLine(m_stroke.back(), m_mouse);
        else if (m_dragging && m_mode == mode_rectangle)
            painter.drawRect(QRect(m_down, to).normalized());
        else if (m_dragging && m_mode == mode_ellipse)
            painter.drawEllipse(QRect(m_down, to).normalized());
    }
    // While a stroke or a new box is drawn, the existing curve and its markers stay hidden.
    if (!m_show_curve)
        return;

    const CURVE_DOC* document = GetCurveDocument();
    const CURVE* curve = document ? document->GetCurve() : nullptr;
    KPTR<CURVE> preview;
    // Before the first real movement there is nothing to preview, and the cached outline serves.
    // The range takes in the edit, scale, move and rotate gestures, the ones DragPreview knows.
    if (m_dragging && m_mode >= mode_edit && m_mode <= mode_rotate && m_mouse != m_down)
        preview = DragPreview(m_mouse, m_ctrl);
    if (preview)
        curve = preview.get();
    const QPainterPath outline = preview ? OutlinePath(curve) : m_outline;
    if (!outline.isEmpty()) {
        painter.setPen(QPen(curve_colour, 1));
        painter.drawPath(outline);
    }
    // A curve that is not null implies a document that is not null, which the lines below rely on.
    // Without a usable mapping the markers have no place in the window.
    if (!curve || !m_matrix_valid)
        return;

    // The markers: anchors framed squares, controls crosses joined to their anchor.
    const int32_t selected = document->GetSelected();
    const int32_t count = curve->Count();
    const QPen marker_pen(marker_colour, 1);
    QPen link_pen(Qt::black, 1, Qt::DotLine);
    for (int32_t i = 0; i < count; ++i) {
        const CURVE_POINT& p = curve->Points()[size_t(i)];
        const QPointF at = WorldToScreen(DPOINT(p.x, p.y));
        // Rounding such a value to an integer has no defined result, so the point gets no marker.
        if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
            continue;
        const QPoint c(int(std::lround(at.x())), int(std::lround(at.y())));
        // For a centre at 10 the box covers the pixels 7 to 13.
        const QRect box(c.x() - marker_size / 2, c.y() - marker_size / 2, marker_size, marker_size);
        if (p.type == curve_control) {
            // The anchor: the previous point, or the next one after a control.
            int32_t anchor = i - 1;
            // In the sequence anchor, control, control, anchor the control at 1 belongs to 0. The
            // control at 2 has another control before it, so it belongs to 3. If there is no such
            // point, GetPoint answers null and no line is drawn.
            if (anchor < 0 || curve->GetPointType(anchor) == curve_control)
                anchor = i + 1;
            if (const CURVE_POINT* a = curve->GetPoint(anchor)) {
                const QPointF to = WorldToScreen(DPOINT(a->x, a->y));
                painter.setPen(link_pen);
                painter.drawLine(QPointF(c), to);
            }
            painter.setPen(marker_pen);
            if (i == selected) {
                painter.fillRect(box, marker_colour);
            } else {
                painter.drawLine(box.topLeft(), box.bottomRight());
                painter.drawLine(box.bottomLeft(), box.topRight());
            }
            continue;
        }
        painter.setPen(marker_pen);
        if (i == selected)
            painter.fillRect(box, marker_colour);
        // An outline drawn with a one-pixel pen is one pixel wider and higher than its rectangle.
        // Taking that off makes the frame match the filled box of a selected point.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

// ---- the gestures ----

QPoint CURVE_VIEW::Displacement(const QPoint& to, bool ctrl) const
{
    // Ctrl keeps the longer direction and clears the other: (12, -5) becomes (12, 0) and (4, 9)
    // becomes (0, 9). At equal lengths the horizontal one is kept.
    QPoint d = to - m_down;
    if (ctrl) {
        if (std::abs(d.x()) >= std::abs(d.y()))
            d.setY(0);
        else
            d.setX(0);
    }
    return d;
}

void CURVE_VIEW::ExtendStroke(const QPoint& to)
{
    if (m_stroke.empty()) {
        m_stroke.push_back(to);
        return;
    }
    // Points about every ten pixels on the way, so the fitter sees the speed of the hand
    // no more than the shape.
    const QPoint from = m_stroke.back();
    // A jump of 30 pixels along x gives n = 3 and the steps 1/4, 2/4 and 3/4, so 8, 15 and 23 are
    // put in before the end point at 30. A jump shorter than five pixels adds the end point alone.
    const double distance = std::hypot(double(to.x() - from.x()), double(to.y() - from.y()));
    const int n = int(std::lround(distance / 10.0));
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / double(n + 1);
        m_stroke.emplace_back(int(std::lround(from.x() + (to.x() - from.x()) * t)),
                              int(std::lround(from.y() + (to.y() - from.y()) * t)));
    }
    m_stroke.push_back(to);
}

KPTR<CURVE> CURVE_VIEW::DragPreview(const QPoint& to, bool ctrl) const
{
    const CURVE_DOC* document = GetCurveDocument();
    const CURVE* curve = document ? document->GetCurve() : nullptr;
    if (!curve || curve->Count() == 0 || !m_matrix_valid)
        return {};
    // The gesture is applied to a copy, so the document stays unchanged until the release. The
    // arithmetic of each mode has to match EndGesture, or the curve would jump when the button is
    // let go.
    KPTR<CURVE> copy(curve->MakeCopy());
    // This takes the raw mouse position and applies Ctrl itself, whereas EndGesture receives a
    // point that has been constrained already.
    const QPoint d = Displacement(to, ctrl);
    const QPoint up = m_down + d;
    switch (m_mode) {
    case mode_edit:
        if (const CURVE_POINT* p = curve->GetPoint(document->GetSelected())) {
            const DPOINT w = ScreenToWorld(up);
            // The shift is measured from the point's own position, not from where the button went
            // down. The point therefore lands under the mouse even when the press was some way off
            // it.
            copy->MovePoint(document->GetSelected(), w.x - p->x, w.y - p->y, 0.0);
        }
        break;
    case mode_scale: {
        double sx = 1, sy = 1;
        const double w = width(), h = height();
        // In a window 400 wide, 100 pixels to the right give 1.25 and 100 to the left give 0.75.
        // Vertically, upward enlarges, because window y grows downward.
        sx = d.x() >= 0 ? 1 + std::abs(d.x()) / w : 1 - std::abs(d.x()) / w;
        sy = d.y() <= 0 ? 1 + std::abs(d.y()) / h : 1 - std::abs(d.y()) / h;
        // Without Ctrl the vertical movement alone sets both factors. With Ctrl, Displacement has
        // cleared one direction, whose factor is then 1, so the curve is stretched along the
        // other.
        if (!ctrl)
            sx = sy;
        copy->Scale(std::max(sx, min_scale_factor), std::max(sy, min_scale_factor), 1.0);
        break;
    }
    case mode_move: {
        // Both ends are mapped and then subtracted, which cancels the offset in the inverse and
        // leaves the shift in curve units.
        const DPOINT a = ScreenToWorld(m_down), b = ScreenToWorld(up);
        copy->Translate(b.x - a.x, b.y - a.y, 0.0);
        break;
    }
    // The height of the window stands for one full turn: a quarter of it downward gives -90
    // degrees.
    case mode_rotate: copy->Rotate(0.0, 0.0, double(d.y()) / double(height()) * -360.0); break;
    default: break;
    }
    return copy;
}

void CURVE_VIEW::AppendCurve(CURVE* curve)
{
    // An empty or null curve is dropped quietly, so callers can pass on a conversion that produced
    // nothing.
    if (curve && curve->Count() > 0)
        run_step([&] { call_curve_append(EXEC_RUN, curve); });

}

void CURVE_VIEW::ToolsSelectTool()
{
    // With a tools document the mode follows when id_tool_changed reaches OnCommand, which maps
    // the select tool to the edit mode. Without one the view has to set the mode itself.
    if (TOOLS_DOC* tools = get_tools_doc(create_never))
        tools->SetTool(TOOLS_DOC::tool_select);
    else
        SetMode(mode_edit);
}

KPTR<CURVE> CURVE_VIEW::FitStroke()
{
    std::vector<QPoint> stroke;
    // The stroke is taken out before any test, so a failed fit leaves none of it to be drawn or
    // used again.
    stroke.swap(m_stroke);
    if (stroke.empty() || !m_matrix_valid)
        return {};
    WAIT_CURSOR wait;
    std::vector<DPOINT> points;
    points.reserve(stroke.size());
    // The fit works on curve coordinates, so its tolerance does not depend on the window's size.
    for (const QPoint& p : stroke)
        points.push_back(ScreenToWorld(p));
    const double tolerance = m_loose_fit ? loose_tolerance : tight_tolerance;
    KPTR<POLYDATA> fitted = fit_curve_points(points, false, tolerance, stroke_tangent_window, stroke_straightness,
                                             stroke_straight_window);
    if (!fitted || fitted->Count() == 0)
        return {};
    // The fitter answers in outline units: 2048 to a text line.
    const double unit = world_units_per_line() / outline_units_per_line;
    DMATRIX scale;
    // This brings 2048 outline units to the height of one text line in world units, and 1024 to
    // half of it.
    scale.SetScale(unit, unit, 1.0);
    return KPTR<CURVE>(CURVE::FromPolydata(*fitted, scale));
}

void CURVE_VIEW::FinishLine()
{
    // In any other mode this does nothing, so callers such as ApplyBaseline can call it without
    // asking whether a polyline is open.
    if (m_mode != mode_polyline)
        return;
    m_captured = false;
    // One corner makes no line. Such a polyline is dropped, but the state below is reset all the
    // same.
    if (m_stroke.size() >= 2 && m_matrix_valid) {
        POLYDATA line;
        for (size_t i = 0; i < m_stroke.size(); ++i)
            line.AddPoint(i == 0 ? POLYDATA::pt_moveto : POLYDATA::pt_lineto, m_stroke[i].x(), m_stroke[i].y());
        // The corners were collected in window pixels; the inverse brings them to curve
        // coordinates as the curve is made.
        KPTR<CURVE> curve(CURVE::FromPolydata(line, m_inverse));
        AppendCurve(curve.get());
    }
    m_stroke.clear();
    // The next click in polyline mode has to begin a new line and not lengthen this one.
    m_polyline_started = false;
    m_show_curve = true;
    SetMode(mode_draw);
    update();
}

void CURVE_VIEW::EndGesture(const QPoint& up, bool ctrl)
{
    CURVE_DOC* document = GetCurveDocument();
    if (!document)
        return;
    // The point handed in has gone through Displacement already, so Ctrl needs no second treatment
    // here; the flag is still wanted to choose between one and two scale factors.
    const QPoint d = up - m_down;
    const double w = width(), h = height();
    switch (m_mode) {
    case mode_draw: {
        KPTR<CURVE> curve = FitStroke();
        if (!curve || curve->Count() == 0) {
            // A click without a stroke begins a polyline there.
            SetMode(mode_polyline);
            // The release has just ended the capture. It is taken again so that the rubber line
            // follows the mouse with no button held.
            m_captured = true;
            m_polyline_started = true;
            m_show_curve = false;
            // The place of the click is the first corner, and since the polyline counts as
            // started, the next press adds the second one.
            m_stroke.assign(1, up);
            break;
        }
        AppendCurve(curve.get());
        break;
    }
    case mode_rectangle:
    case mode_ellipse: {
        // A box without width or height makes no curve, but the tool goes back to select in either
        // case.
        if (d.x() != 0 && d.y() != 0 && m_matrix_valid) {
            const DPOINT a = ScreenToWorld(m_down), b = ScreenToWorld(up);
            KPTR<CURVE> curve(CURVE::FromBox(a.x, a.y, b.x, b.y, m_mode == mode_rectangle ? 0 : 1));
            AppendCurve(curve.get());
        }
        ToolsSelectTool();
        break;
    }
    case mode_edit: {
        const CURVE_POINT* p = document->GetSelectedPoint();
        // The press has made the nearest point the selection, so this moves the point that was
        // picked. A click without movement changes the selection and nothing more.
        if (d.isNull() || !p || !m_matrix_valid)
            break;
        const DPOINT to = ScreenToWorld(up);
        const double dx = to.x - p->x, dy = to.y - p->y;
        if (std::isfinite(dx) && std::isfinite(dy))
            run_step([&] { call_curve_util(EXEC_RUN, curve_move, dx, dy, 0.0, curve_moveto); });
        break;
    }
    case mode_scale: {
        if (d.isNull() || !m_matrix_valid)
            break;
        // A drag past the window's edge would make a factor of nothing or less: the curve
        // keeps a hundredth of its size at the least.
        double sx = d.x() >= 0 ? 1 + std::abs(d.x()) / w : 1 - std::abs(d.x()) / w;
        const double sy = std::max(d.y() <= 0 ? 1 + std::abs(d.y()) / h : 1 - std::abs(d.y()) / h, min_scale_factor);
        // Same choice as in the preview: without Ctrl the vertical factor serves for both
        // directions.
        sx = ctrl ? std::max(sx, min_scale_factor) : sy;
        if (std::isfinite(sx) && std::isfinite(sy))
            run_step([&] { call_curve_util(EXEC_RUN, curve_scale, sx, sy, 1.0, curve_moveto); });
        break;
    }
    case mode_move: {
        if (d.isNull() || !m_matrix_valid)
            break;
        const DPOINT a = ScreenToWorld(m_down), b = ScreenToWorld(up);
        const double dx = b.x - a.x, dy = b.y - a.y;
        // An overflowing result is dropped here, before it could get into the stored curve.
        if (std::isfinite(dx) && std::isfinite(dy))
            run_step([&] { call_curve_util(EXEC_RUN, curve_translate, dx, dy, 0.0, curve_moveto); });
        break;
    }
    case mode_rotate: {
        // Rotation reads the vertical movement alone, so a purely sideways drag is no step.
        if (d.y() == 0 || !m_matrix_valid)
            break;
        const double angle = double(d.y()) / h * -360.0;
        run_step([&] { call_curve_util(EXEC_RUN, curve_rotate, 0.0, 0.0, angle, curve_moveto); });
        break;
    }
    case mode_insert: {
        // The point goes in where the button was released; unlike the drags, this needs no
        // movement.
        if (m_matrix_valid) {
            const DPOINT at = ScreenToWorld(up);
            run_step([&] { call_curve_util(EXEC_RUN, curve_insert, at.x, at.y, 0.0, curve_moveto); });
        }
        ToolsSelectTool();
        break;
    }
    default: break;
    }
}

void CURVE_VIEW::mousePressEvent(QMouseEvent* event)
{
    // Taken here: a press passed on would reach the frame, which moves the window.
    event->accept();
    // Other buttons are accepted but start no gesture.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Drops an Escape pressed while no gesture was running, which would otherwise cancel this one.
    m_cancel = false;
    m_dragging = true;
    // Otherwise the first move would also repaint the area the last drag had covered.
    m_drag_change = QRect();
    m_down = at;
    m_mouse = at;
    m_ctrl = event->modifiers() & Qt::ControlModifier;
    switch (m_mode) {
    case mode_draw:
        m_show_curve = false;
        m_stroke.assign(1, at);
        break;
    case mode_polyline:
        m_show_curve = false;
        // The first click starts the list of corners and later clicks add to it. The flag and not
        // the stroke decides, because a polyline begun by a click in draw mode arrives here with
        // its first corner set.
        if (!m_polyline_started) {
            m_stroke.assign(1, at);
            m_polyline_started = true;
        } else {
            m_stroke.push_back(at);
        }
        break;
    case mode_rectangle:
    case mode_ellipse: m_show_curve = false; break;
    case mode_edit: {
        m_show_curve = true;
        CURVE_DOC* document = GetCurveDocument();
        const CURVE* curve = document ? document->GetCurve() : nullptr;
        if (!curve || curve->Count() == 0 || !m_matrix_valid)
            break;
        // The nearest point becomes the selection; picking the one selected already is no
        // change and no step of its own.
        const DPOINT w = ScreenToWorld(at);
        // A mapped point that is infinite or not a number has no meaningful nearest neighbour.
        if (!finite(w))
            break;
        const int32_t nearest = curve->FindNearest(w.x, w.y, 0.0);
        if (nearest >= 0 && nearest != document->GetSelected())
            run_step([&] { call_curve_util(EXEC_RUN, curve_nearest, w.x, w.y, 0.0, curve_moveto); });
        break;
    }
    default: m_show_curve = true; break;
    }
    // Comes after m_dragging is set, so that the edit mode shows its move cross.
    SetCursorForMode();
    m_captured = true;
    update();
}

void CURVE_VIEW::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint at = event->position().toPoint();
    m_mouse = at;
    m_ctrl = event->modifiers() & Qt::ControlModifier;
    // The status pane follows at the idle pass, once for all the moves of the pass.
    if (MAIN_FRAME* frame = get_main_frame(); frame && IsActiveEditor())
        frame->RequestIdleUpdate();
    // A plain hover ends here: it changes the status position but nothing in the picture.
    if (!m_captured)
        return;
    switch (m_mode) {
    case mode_draw:
        // The constraint is measured from the press, so with Ctrl the line stays on the horizontal
        // or vertical through the starting point.
        if (m_dragging)
            ExtendStroke(m_down + Displacement(at, m_ctrl));
        break;
    case mode_polyline:
        // Leaving the window ends the polyline with the corners clicked so far; the place where
        // the mouse left is not added.
        if (!rect().contains(at)) {
            FinishLine();
            return;
        }
        break;
    default: break;
    }
    // A drag's feedback is drawn at once, as the hand moves; a point's drag only where the
    // picture changes, between where the point was last drawn and where it is now.
    if (m_dragging && m_mode == mode_edit) {
        const CURVE_DOC* document = GetCurveDocument();
        KPTR<CURVE> preview = m_mouse != m_down ? DragPreview(m_mouse, m_ctrl) : KPTR<CURVE>();
        // A preview exists only if there is a document with a curve, so the document can be used
        // here without another test.
        const QRect change = preview ? DragChange(document->GetCurve(), preview.get()) : QRect();
        // The area of the previous move is joined in, since the curve has to be erased where it
        // was and drawn where it is. If the point returns to its start, the current change is
        // empty and the old area alone is repainted.
        const QRect area = change | m_drag_change;
        m_drag_change = change;
        if (!area.isEmpty())
            repaint(area);
    } else if (m_dragging) {
        // The scale, move and rotate drags change the curve as a whole, and a box or stroke has no
        // area worked out for it, so the full window is painted.
        repaint();
    } else {
        update();
    }
}

QRect CURVE_VIEW::DragChange(const CURVE* curve, const CURVE* preview) const
{
    // The whole window is the answer whenever the change cannot be bounded: with a curve missing,
    // or when the points of the two do not match one for one.
    if (!curve || !preview || curve->Count() != preview->Count())
        return rect();
    const int32_t count = curve->Count();
    // The limit of three points below is not relied on for a curve with an mspline point in it.
    if (curve->FindType(curve_mspline, 0) >= 0)
        return rect();
    // A point moved draws its segments, and a Bezier end its handles, up to three points
    // either side of it.
    constexpr int32_t reach = 3;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    // The first point sets the box and later ones widen it; starting from zero would always pull
    // in the window's corner.
    const auto take = [&](const CURVE* c, int32_t i) {
        const CURVE_POINT& p = c->Points()[size_t(i)];
        const QPointF at = WorldToScreen(DPOINT(p.x, p.y));
        left = any ? std::min(left, at.x()) : at.x();
        right = any ? std::max(right, at.x()) : at.x();
        top = any ? std::min(top, at.y()) : at.y();
        bottom = any ? std::max(bottom, at.y()) : at.y();
        any = true;
    };
    for (int32_t i = 0; i < count; ++i) {
        const CURVE_POINT& a = curve->Points()[size_t(i)];
        const CURVE_POINT& b = preview->Points()[size_t(i)];
        // All points are compared and not just the selected one, so whatever MovePoint shifted
        // along with it is covered. Untouched points are exact copies, which makes the exact
        // comparison sound.
        if (a.x == b.x && a.y == b.y)
            continue;
        // For point 5 of a curve with 7 points this runs from 2 to 6. Old and new places are both
        // taken, as one has to be erased and the other drawn.
        for (int32_t j = std::max(0, i - reach); j <= std::min(count - 1, i + reach); ++j) {
            take(curve, j);
            take(preview, j);
        }
    }
    // Nothing moved, so there is nothing to repaint.
    if (!any)
        return QRect();
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return rect();
    // The markers and a pen's width around them.
    const double margin = marker_size + 2;
    const QRectF area(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin));
    // Rounded outward to whole pixels, so no edge is cut off, and then limited to the window.
    return area.toAlignedRect() & rect();
}

void CURVE_VIEW::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release without its press is ignored, for example after OnActivateView has ended the drag.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // A polyline goes on after each click, so its capture lasts until FinishLine.
    if (m_mode != mode_polyline)
        m_captured = false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (m_cancel) {
        m_cancel = false;
        // Emptied before FinishLine, which then finds no corners to append and just resets the
        // polyline's state.
        m_stroke.clear();
        if (m_mode == mode_polyline)
            FinishLine();
        m_show_curve = true;
        SetCursorForMode();
        update();
        return;
    }
    const QPoint up = m_down + Displacement(event->position().toPoint(), ctrl);
    m_mouse = event->position().toPoint();
    // Set before EndGesture, which switches it off again when a click begins a polyline. In the
    // other order that polyline would be drawn over the visible curve.
    m_show_curve = m_mode != mode_polyline;
    EndGesture(up, ctrl);
    SetCursorForMode();
    update();
}

// ---- keys ----

bool CURVE_VIEW::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab step through the points, not through the widgets.
    return false;
}

bool CURVE_VIEW::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor's own keys come here before the main frame's accelerators.
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        // Accepting a ShortcutOverride makes Qt send the key on as an ordinary key press instead
        // of using it as a shortcut. A key that keyPressEvent is to handle but that is also an
        // accelerator has to be listed here.
        case Qt::Key_Down: event->accept(); return true;
        default: break;
        }
    }
    return DOC_VIEW::event(event);
}

void CURVE_VIEW::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Tested before the branch that gives modified keys to the base class, which would otherwise
    // take Alt+Enter away.
    if (enter && alt) {
        OnCommand(id_curve_accept);
        return;
    }
    // Qt usually reports Shift+Tab as Key_Backtab, so both forms are accepted; Ctrl+Tab steps back
    // as well.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (shift || ctrl))) {
        OnCommand(id_curve_prev_point);
        return;
    }
    const int arrow = key == Qt::Key_Left ? nudge_left
                      : key == Qt::Key_Right ? nudge_right
                      : key == Qt::Key_Up ? nudge_up
                      : key == Qt::Key_Down ? nudge_down
                                            : -1;
    // Ctrl is passed on as a modifier of the nudge. Arrows with Shift fall through to the base
    // class.
    if (arrow >= 0 && !shift) {
        Nudge(arrow, ctrl);
        return;
    }
    // From here on the keys count only without modifiers.
    if (shift || ctrl || alt) {
        DOC_VIEW::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Tab: OnCommand(id_curve_next_point); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: OnCommand(id_curve_apply); return;
    case Qt::Key_Escape:
        // A polyline ends there, keeping what was drawn; any other gesture is dropped at
        // the next release.
        if (m_mode == mode_polyline && m_captured)
            FinishLine();
        else
            m_cancel = true;
        return;
    case Qt::Key_Insert: SetMode(mode_insert); return;
    case Qt::Key_Delete: OnCommand(id_curve_delete_point); return;
    default: DOC_VIEW::keyPressEvent(event); return;
    }
}

void CURVE_VIEW::Nudge(int arrow, bool ctrl)
{
    CURVE_DOC* document = GetCurveDocument();
    if (!document || !m_matrix_valid)
        return;
    const int step_size = tools_step_size();
    const PREFERENCE* preference = GetPreferences();
    const int cursor_unit = preference ? preference->cursor_unit : PREFERENCE::cursor_pixels;
    const NUDGE_STEP step = nudge_move_step(step_size, cursor_unit, world_height());
    const bool horizontal = arrow == nudge_left || arrow == nudge_right;
    // Right and up are positive: curve coordinates grow upward here, the opposite of window
    // pixels.
    const double sign = arrow == nudge_left || arrow == nudge_down ? -1.0 : 1.0;
    // A step in pixels moves by that many dots of the raster.
    const double amount =
        step.pixel ? (horizontal ? dots_to_world_x(step.amount) : dots_to_world(step.amount)) : step.amount;
    const double dx = horizontal ? sign * amount : 0.0, dy = horizontal ? 0.0 : sign * amount;
    run_step([&] {
        switch (m_mode) {
        case mode_scale: {
            // Opposite arrows use reciprocal factors, so one step each way restores the size: 1.25
            // times 0.8 is 1.
            const double f = sign > 0 ? scale_step(step_size) : 1.0 / scale_step(step_size);
            // Without Ctrl both directions get the same factor; with Ctrl the direction of the
            // arrow alone is scaled and the other keeps 1.
            const double along = f, across = ctrl ? 1.0 : f;
            call_curve_util(EXEC_RUN, curve_scale, horizontal ? along : across, horizontal ? across : along, 1.0,
                            curve_moveto);
            break;
        }
        case mode_move: call_curve_util(EXEC_RUN, curve_translate, dx, dy, 0.0, curve_moveto); break;
        case mode_rotate:
            // Right and up turn by a negative angle, left and down by a positive one.
            call_curve_util(EXEC_RUN, curve_rotate, 0.0, 0.0, -sign * unit_step(step_size), curve_moveto);
            break;
        default:
            // The remaining modes nudge the selected point, and do nothing without a selection.
            if (document->GetSelectedPoint())
                call_curve_util(EXEC_RUN, curve_move, dx, dy, 0.0, curve_moveto);
            break;
        }
    });
}

// ---- commands ----

bool CURVE_VIEW::SelectedSectionClosed() const
{
    const CURVE_DOC* document = GetCurveDocument();
    const CURVE* curve = document ? document->GetCurve() : nullptr;
    // False also when there is no curve, so a caller that wants to close a section has to test for
    // points itself.
    return curve && curve->Count() > 0 && curve->IsClosedSection(document->GetSelected());
}

void CURVE_VIEW::DeletePoint()
{
    CURVE_DOC* document = GetCurveDocument();
    const CURVE_POINT* p = document ? document->GetSelectedPoint() : nullptr;
    // The first point and the controls cannot be deleted. The test repeats the one in
    // OnUpdateCommand because the Delete key comes here without passing through it.
    if (!p || document->GetSelected() == 0 || p->type == curve_control)
        return;
    run_step([] { call_curve_util(EXEC_RUN, curve_delete, 0.0, 0.0, 0.0, curve_moveto); });
}

void CURVE_VIEW::ApplyBaseline(bool close)
{
    CURVE_DOC* document = GetCurveDocument();
    if (!document)
        return;
    // A polyline still being drawn becomes part of the curve before the curve is applied.
    FinishLine();
    // The title will look different afterwards, so the next paint has to grab it anew. With the
    // window about to close that work is spared.
    if (!close)
        DropSnapshot();
    run_step([&] { call_baseline(EXEC_RUN, document->GetCurve()); });
    if (close) {
        // The command takes the document, and this view with it: nothing of the view is
        // touched after it.
        if (CHILD_FRAME* frame = frame_holding(this))
            frame->CloseByCommand();
        return;
    }
    update();
}

bool CURVE_VIEW::OnCommand(int id)
{
    CURVE_DOC* document = GetCurveDocument();
    // Answering false hands the command to the next target; answering true ends the search, even
    // when the command had nothing to do.
    if (!document)
        return false;
    const CURVE* curve = document->GetCurve();
    const bool has_points = curve && curve->Count() > 0;
    const auto point_type = [](int32_t type) {
        run_step([type] { call_curve_point_type(EXEC_RUN, type); });
    };
    const auto smoothness = [](int32_t value) {
        run_step([value] { call_curve_point_smoothness(EXEC_RUN, value); });
    };
    // Wraps the common call: z is 0, and the point type is curve_moveto unless a command names
    // another.
    const auto util = [](int32_t function, double x = 0.0, double y = 0.0, int32_t type = curve_moveto) {
        run_step([=] { call_curve_util(EXEC_RUN, function, x, y, 0.0, type); });
    };
    switch (id) {
    case id_curve_draw: SetMode(mode_draw); return true;
    case id_curve_polyline: SetMode(mode_polyline); return true;
    case id_curve_edit: SetMode(mode_edit); return true;
    case id_curve_loose_fit: m_loose_fit = true; return true;
    case id_curve_tight_fit: m_loose_fit = false; return true;
    case id_curve_insert_point:
        if (has_points)
            SetMode(mode_insert);
        return true;
    case id_curve_delete_point: DeletePoint(); return true;
    case id_curve_add_point:
        if (const CURVE_POINT* p = document->GetSelectedPoint())
            util(curve_add, p->x, p->y, curve_lineto);
        return true;
    case id_curve_close_section:
        // A section is closed only if the curve has at least two points and the selected section
        // is still open.
        if (curve && curve->Count() > 1 && !SelectedSectionClosed())
            util(curve_close);
        return true;
    case id_curve_open_section:
        if (SelectedSectionClosed())
            util(curve_open);
        return true;
    case id_curve_reverse:
        if (curve && curve->Count() >= 2)
            util(curve_reverse);
        return true;
    // Stepping through the points goes straight to the document, without run_step.
    case id_curve_next_point: document->SelectNext(); return true;
    case id_curve_prev_point: document->SelectPrev(); return true;
    case id_curve_type_moveto: point_type(curve_moveto); return true;
    case id_curve_type_lineto: point_type(curve_lineto); return true;
    case id_curve_type_bezier: point_type(curve_bezier); return true;
    case id_curve_type_mspline: point_type(curve_mspline); return true;
    case id_curve_cusp: smoothness(curve_corner); return true;
    case id_curve_smooth: smoothness(curve_smooth); return true;
    case id_curve_symmetric: smoothness(curve_symmetric); return true;
    case id_curve_apply: ApplyBaseline(false); return true;
    case id_curve_accept: ApplyBaseline(true); return true;
    case id_curve_cancel:
        if (CHILD_FRAME* frame = frame_holding(this))
            frame->CloseByCommand();
        return true;
    case id_arrow_mode_changed:
        // The tools window's arrow mode; the kerning mode leaves the mode as it is. Others
        // follow the change too.
        switch (tools_arrow_mode()) {
        case TOOLS_DOC::arrow_move: SetMode(mode_move); break;
        case TOOLS_DOC::arrow_scale: SetMode(mode_scale); break;
        case TOOLS_DOC::arrow_rotate: SetMode(mode_rotate); break;
        default: break;
        }
        // False although the mode has changed, so that the targets after this one hear of the
        // change too.
        return false;
    case id_tool_changed:
        // A tool not listed here leaves the editor's mode alone.
        switch (tools_current_tool()) {
        case TOOLS_DOC::tool_select: SetMode(mode_edit); break;
        case TOOLS_DOC::tool_text: SetMode(mode_draw); break;
        case TOOLS_DOC::tool_rectangle: SetMode(mode_rectangle); break;
        case TOOLS_DOC::tool_ellipse: SetMode(mode_ellipse); break;
        default: break;
        }
        // As with the arrow mode, the other targets are to see this notice as well.
        return false;
    default: break;
    }
    for (int clear : curve_clear_commands) {
        if (id != clear)
            continue;
        // During a drag the command is swallowed: clearing then would take away the curve that the
        // gesture is working on. It still counts as handled, so no other target clears something
        // else.
        if (!m_dragging)
            run_step([] { call_clear(EXEC_RUN, clear_curve, -1); });
        return true;
    }
    return false;
}

bool CURVE_VIEW::OnUpdateCommand(COMMAND_UI& ui)
{
    const CURVE_DOC* document = GetCurveDocument();
    if (!document)
        return false;
    const CURVE* curve = document->GetCurve();
    const bool has_points = curve && curve->Count() > 0;
    const int32_t selected = document->GetSelected();
    const CURVE_POINT* point = document->GetSelectedPoint();
    // Without a selected point the type is curve_unset, which matches none of the type items, so
    // none of them is checked.
    const uint8_t type = point ? point->type : uint8_t(curve_unset);
    const uint8_t smooth = point ? point->smoothness : uint8_t(curve_corner);
    const bool control = type == curve_control;
    // Returns true so that each case can set the item and report it as answered in one statement.
    const auto set = [&](bool enabled, bool checked) {
        ui.Enable(enabled);
        ui.SetCheck(checked);
        return true;
    };
    switch (ui.id) {
    case id_curve_draw: return set(true, m_mode == mode_draw);
    case id_curve_polyline: return set(true, m_mode == mode_polyline);
    case id_curve_edit: return set(true, m_mode == mode_edit);
    case id_curve_loose_fit: return set(true, m_loose_fit);
    case id_curve_tight_fit: return set(true, !m_loose_fit);
    case id_curve_insert_point: return set(has_points, m_mode == mode_insert);
    // Same conditions as in DeletePoint; the two have to change together.
    case id_curve_delete_point: return set(has_points && selected != 0 && point && !control, false);
    case id_curve_add_point: return set(has_points && point, false);
    case id_curve_close_section: return set(curve && curve->Count() > 1 && !SelectedSectionClosed(), false);
    case id_curve_open_section: return set(SelectedSectionClosed(), false);
    case id_curve_reverse: return set(curve && curve->Count() >= 2, false);
    case id_curve_next_point:
    case id_curve_prev_point: return set(has_points, false);
    case id_curve_type_moveto: return set(point && !control, type == curve_moveto);
    // The first point of the curve can only be a moveto, so the other types are disabled at index
    // 0.
    case id_curve_type_lineto: return set(point && !control && selected != 0, type == curve_lineto);
    case id_curve_type_bezier:
        // A control belongs to a Bezier segment, so the item shows a check for it although it
        // cannot be chosen.
        return set(point && !control && selected != 0, type == curve_bezier || control);
    case id_curve_type_mspline:
        return set(point && !control && selected != 0 && type != curve_mspline, type == curve_mspline);
    case id_curve_cusp: {
        // A moveto or a control is never shown as a cusp, even though its smoothness may hold that
        // value.
        const bool allowed = point && type != curve_moveto && !control;
        return set(allowed, allowed && smooth == curve_corner);
    }
    // The smoothness falls back to curve_corner without a point, and the test for a point guards
    // the check mark in any case.
    case id_curve_smooth: return set(document->CanSelectedBeSmooth(), point && smooth == curve_smooth);
    case id_curve_symmetric: return set(document->CanSelectedBeSymmetric(), point && smooth == curve_symmetric);
    case id_curve_apply:
    case id_curve_accept:
    case id_curve_cancel: return set(true, false);
    // The graphic toolbar shows the mode.
    case id_tool_select: return set(true, m_mode == mode_edit);
    // One toolbar button stands for both ways of drawing.
    case id_tool_curve: return set(true, m_mode == mode_draw || m_mode == mode_polyline);
    case id_tool_rectangle: return set(true, m_mode == mode_rectangle);
    case id_tool_ellipse: return set(true, m_mode == mode_ellipse);
    case id_arrow_move: return set(true, m_mode == mode_move);
    case id_arrow_scale: return set(true, m_mode == mode_scale);
    case id_arrow_rotate: return set(true, m_mode == mode_rotate);
    case id_arrow_kern: return set(true, false);
    default: break;
    }
    // The first three clear commands need a curve with points; those from index 3 on are enabled
    // even when it is empty.
    for (int i = 0; i < int(std::size(curve_clear_commands)); ++i)
        if (ui.id == curve_clear_commands[i])
            return set(i >= 3 || has_points, false);
    return false;
}

QString CURVE_VIEW::StatusPosition() const
{
    const PREFERENCE* preference = GetPreferences();
    if (preference && preference->cursor_unit == PREFERENCE::cursor_screen_units) {
        // Without a usable mapping there is no curve position to name, so the pane stays empty.
        if (!m_matrix_valid)
            return QString();
        const DPOINT w = ScreenToWorld(m_mouse);
        return QStringLiteral("X: %1 Y: %2")
            .arg(double_to_cstring(round_to_line_grid(w.x, 1000)), double_to_cstring(round_to_line_grid(w.y, 1000)));
    }
    // The line is the mouse's y and the dot its x, both in window pixels: at x 120 and y 45 this
    // reads Ln 45, Dot 120.
    return QStringLiteral("Ln %1, Dot %2").arg(m_mouse.y()).arg(m_mouse.x());
}

// ---- life cycle ----

void CURVE_VIEW::OnInitialUpdate()
{
    // The window takes the place of the title window it edits.
    if (KGEN_VIEW* title = current_title_view())
        if (CHILD_FRAME* title_frame = frame_holding(title))
            if (CHILD_FRAME* frame = frame_holding(this); frame && title_frame->isVisible())
                frame->setGeometry(title_frame->NormalRect());
    // Done after the frame has its geometry, because the mapping depends on the view's size.
    UpdateMatrix();
    RebuildOutline();
}

void CURVE_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    // The arguments are not looked at; the document's change stamp decides how much has to be
    // rebuilt.
    Refresh();
}

void CURVE_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    // The mapping, the outline and the snapshot all depend on the window's size, so none survives
    // a resize. The mapping comes first because the outline is computed with it.
    UpdateMatrix();
    RebuildOutline();
    DropSnapshot();
}

void CURVE_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    TOOLS_DOC* tools = get_tools_doc(create_never);
    if (active) {
        // Windows opened since may have put their own targets in front; joining again makes this
        // editor the first to be asked.
        m_commands->Join();
        DropSnapshot();
        UpdateMatrix();
        // Needed before SetMode below, which looks at m_has_outline: a curve with points opens for
        // editing, an empty one for drawing.
        RebuildOutline();
        GrabGraphic();
        SetMode(m_has_outline ? mode_edit : mode_draw);
        if (tools)
            tools->ShowCurveButton();
        update();
        return;
    }
    // Ends the gesture without carrying it out: a release that still arrives finds no drag and is
    // ignored.
    m_dragging = false;
    if (m_mode == mode_polyline) {
        // The corners are thrown away first, so FinishLine appends nothing and only resets the
        // polyline. Losing the window thus drops the line, where Escape would keep it.
        m_stroke.clear();
        FinishLine();
    }
    m_captured = false;
    if (tools) {
        tools->SetTool(TOOLS_DOC::tool_select);
        tools->ShowTextButton();
    }
}

void register_curve_view()
{
    // View and frame are made by name through these factories, and each call gives a new object.
    // The document passed to the first is not used.
    register_view_class(QStringLiteral("CURVE_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new CURVE_VIEW; });
    register_frame_class(QStringLiteral("CURVE_FRAME"), []() -> CHILD_FRAME* { return new CURVE_FRAME; });
    // From here on the document's requests for repainting, refitting and the draw mode reach
    // whichever curve view is open.
    set_curve_view_link(&g_view_link);
}
