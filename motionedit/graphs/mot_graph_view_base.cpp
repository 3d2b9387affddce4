#include "motionedit/graphs/mot_graph_view_base.h"

#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/graphs/curve_clipboard.h"
#include "motionedit/window/mot_toolbars.h"
#include "geometry/polydata.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "pixels/video_raster.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace
{
constexpr uint32_t graph_text_colour = 0xDCDCDC;
constexpr uint32_t graph_background = 0x545454;
constexpr uint32_t graph_ignored_background = 0x414141;
constexpr int cursor_handle_width = 21;
constexpr int cursor_handle_height = 15;
constexpr int region_time_cursor = 1;
// Posted when a scrub of the time cursor ends.
constexpr uint16_t motion_msg_scrub_ended = 9256;

bool graph_is_control(const CURVE_POINT& p)
{
    return p.type == curve_control;
}
} // namespace

QColor graph_colour(uint32_t colorref)
{
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

// ---- GRAPH_LABEL ----

GRAPH_LABEL::GRAPH_LABEL(const QString& text, const QFont* font, KIND kind)
    : m_plain(font ? text : QString()), m_text(m_plain), m_font(font), m_kind(kind)
{
}

void GRAPH_LABEL::SetText(const QString& text)
{
    m_text = text;
    m_rect = QRect();
}

void GRAPH_LABEL::Draw(QPainter& painter, const QRect& area)
{
    if (m_text.isEmpty())
        return;
    painter.save();
    if (m_font)
        painter.setFont(*m_font);
    const QFontMetrics metrics = painter.fontMetrics();
    if (m_rect.isNull())
        m_rect = QRect(0, 0, metrics.horizontalAdvance(m_text), metrics.height());
    if (m_rect.width() <= area.width()) {
        const int bottom = area.top() + area.height() - 1;
        m_rect.moveTo(area.left() + (area.width() - m_rect.width()) / 2, bottom - m_rect.height());
        painter.setPen(graph_colour(graph_text_colour));
        painter.drawText(m_rect, Qt::AlignHCenter | Qt::AlignTop, m_text);
    }
    painter.restore();
}

void GRAPH_LABEL::Update(const MOTION_DOC& document)
{
    if (m_kind == plain || !document.GetCurrentObject())
        return;
    const int blur = m_kind == x_scale ? 12 : 13;
    const int scale = m_kind == x_scale ? 3 : 4;
    const MOTION_PARAM* blur_param = document.GetParam(blur);
    const MOTION_PARAM* scale_param = document.GetParam(scale);
    if (blur_param && scale_param && !blur_param->IsIgnored() && scale_param->IsIgnored()) {
        const QString controlled = m_plain + QStringLiteral(" - Controlled by effect");
        if (m_text != controlled)
            SetText(controlled);
    } else if (m_text != m_plain) {
        SetText(m_plain);
    }
}

// ---- MOT_GRAPH_VIEW_BASE ----

MOT_GRAPH_VIEW_BASE::MOT_GRAPH_VIEW_BASE(QWidget* parent) : DOC_VIEW(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    // The pane paints every pixel from its back buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_label_font = font();
    m_label_font.setPointSize(8);
    m_foreground = graph_colour(0xBEBEBE);
    motion_notifier().Subscribe(motion_msg_playing, this);
    motion_notifier().Subscribe(motion_rate_changed, this);
}

MOT_GRAPH_VIEW_BASE::~MOT_GRAPH_VIEW_BASE()
{
    motion_notifier().Unsubscribe(this);
}

MOTION_DOC* MOT_GRAPH_VIEW_BASE::Document() const
{
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

MOTION_PARAM* MOT_GRAPH_VIEW_BASE::Param() const
{
    const MOTION_DOC* document = Document();
    return document ? document->GetCurrentParam() : nullptr;
}

CURVE* MOT_GRAPH_VIEW_BASE::Curve() const
{
    const MOTION_PARAM* param = Param();
    return param ? param->GetCurve() : nullptr;
}

int MOT_GRAPH_VIEW_BASE::Channel() const
{
    const MOTION_DOC* document = Document();
    return document ? document->GetCurrentChannel() : 0;
}

bool MOT_GRAPH_VIEW_BASE::IsIgnored() const
{
    const MOTION_PARAM* param = Param();
    return param && param->IsIgnored();
}

MOT_CHILD_FRM* MOT_GRAPH_VIEW_BASE::Frame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MOT_CHILD_FRM*>(w))
            return frame;
    return nullptr;
}

int MOT_GRAPH_VIEW_BASE::ValueToY(double v) const
{
    const QRect plot = PlotRect();
    const double bottom = plot.top() + plot.height();
    const double span = m_top - m_bottom;
    if (span == 0.0 || !std::isfinite(v))
        return int(bottom);
    const double y = bottom - (v - m_bottom) / span * plot.height();
    return std::isfinite(y) ? int(std::clamp(y, -1e9, 1e9)) : int(bottom);
}

int MOT_GRAPH_VIEW_BASE::TimeToX(double t) const
{
    const QRect plot = PlotRect();
    return int(plot.left() + plot.width() * t);
}

double MOT_GRAPH_VIEW_BASE::XToTime(int x) const
{
    const QRect plot = PlotRect();
    return plot.width() == 0 ? 0.0 : double(x - plot.left()) / plot.width();
}

void MOT_GRAPH_VIEW_BASE::FitRangeToCurve()
{
    MOTION_PARAM* param = Param();
    const CURVE* curve = Curve();
    if (!param || !curve)
        return;
    const GRAPH_RANGE range = fit_graph_range(curve->GetMaxY(), curve->GetMinY(), param->GetRangeTop(),
                                              param->GetRangeBottom(), param->GetUpperLimit(), param->GetLowerLimit());
    if (StoresRangeInChannel()) {
        param->start_ref.value = range.top;
        param->end_ref.value = range.bottom;
    }
    m_top = range.top;
    m_bottom = range.bottom;
}

void MOT_GRAPH_VIEW_BASE::BuildCurveMatrix()
{
    const MOTION_DOC* document = Document();
    if (!document)
        return;
    m_mapping = GRAPH_MAPPING(PlotRect(), document->GetStart(), document->GetEnd(), m_top, m_bottom);
}

void MOT_GRAPH_VIEW_BASE::UpdateInverseMatrix()
{
    // A drag keeps converting with the mapping it started with.
    if (!m_button_down)
        m_inverse = m_mapping;
}

void MOT_GRAPH_VIEW_BASE::RebuildPixelCurve()
{
    ++m_serial;
    const CURVE* curve = Curve();
    m_pixel_points.clear();
    m_pixel_path = QPainterPath();
    m_has_pixel_curve = curve != nullptr;
    if (!curve)
        return;
    DMATRIX matrix;
    matrix.SetScale(m_mapping.sx, m_mapping.sy, 1.0);
    matrix.AddTranslation(m_mapping.tx, m_mapping.ty, 0.0);
    KPTR<POLYDATA> polydata(curve->ToPolydata(matrix));
    if (polydata)
        polydata->Draw(m_pixel_path);
    m_pixel_points.reserve(size_t(curve->Count()));
    for (const CURVE_POINT& p : curve->Points()) {
        CURVE_POINT q = p;
        q.x = std::trunc(std::clamp(m_mapping.MapX(p.x), -1e9, 1e9));
        q.y = std::trunc(std::clamp(m_mapping.MapY(p.y), -1e9, 1e9));
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            q.x = q.y = 0.0;
        m_pixel_points.push_back(q);
    }
}

void MOT_GRAPH_VIEW_BASE::RebuildAndRedraw()
{
    MOTION_DOC* document = Document();
    if (!document || !document->GetCurrentObject() || !Curve()) {
        // Nothing to show (a cleared motion): the pane is drawn empty, not left with the
        // curve of an object that is gone.
        RebuildPixelCurve();
        Invalidate();
        return;
    }
    FitRangeToCurve();
    BuildCurveMatrix();
    UpdateInverseMatrix();
    RebuildPixelCurve();
    if (m_label)
        m_label->Update(*document);
    Invalidate();
}

void MOT_GRAPH_VIEW_BASE::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    BuildCurveMatrix();
    UpdateInverseMatrix();
    RebuildPixelCurve();
}

void MOT_GRAPH_VIEW_BASE::SetRate(int units, double rate)
{
    m_motion_frames = graph_motion_frames(units, rate, current_rate(), m_motion_frames);
    Invalidate();
}

void MOT_GRAPH_VIEW_BASE::FullReset()
{
    MOTION_DOC* document = Document();
    MOTION_PARAM* param = Param();
    const CURVE* curve = Curve();
    if (!document || !param || !curve || curve->Count() == 0) {
        RebuildAndRedraw();
        return;
    }
    if (MOT_CHILD_FRM* frame = Frame())
        frame->SetValueRange(int(param->GetLowerLimit()), int(param->GetUpperLimit()), param->GetIncrement());
    document->SetCurrentPoint(0, nullptr, false);
    RebuildAndRedraw();
}

void MOT_GRAPH_VIEW_BASE::OnInitialUpdate()
{
    if (MOTION_DOC* document = Document()) {
        // Until the rate bar answers, the document's own rate.
        SetRate(int(document->GetRateUnits()), document->GetRate());
        document->ViewInitialised(hint_view_joined);
    }
}

void MOT_GRAPH_VIEW_BASE::OnUpdate(DOC_VIEW*, intptr_t hint, void*)
{
    switch (hint) {
    case hint_object_changed:
    case hint_object_added:
    case hint_object_deleted:
    case hint_curve_replaced: FullReset(); break;
    case hint_view_joined: {
        MOTION_RATE_QUERY query;
        motion_notifier().Notify(this, motion_msg_ask_rate, 0, reinterpret_cast<intptr_t>(&query),
                                 NOTIFY_CHANNEL::mode_send, nullptr);
        if (query.answered)
            SetRate(query.units, query.rate);
        FullReset();
        break;
    }
    case hint_motion_reloaded:
    case hint_outgoing_changed:
    case hint_object_replaced:
    case hint_channel_active:
    case hint_start_changed:
    case hint_end_changed:
    case hint_range_moved:
    case hint_overlap_changed:
    case hint_timing_replaced: RebuildAndRedraw(); break;
    case hint_time_changed: Invalidate(); break;
    default: break;
    }
}

void MOT_GRAPH_VIEW_BASE::OnActivateView(bool active)
{
    if (active)
        if (MOTION_DOC* document = Document())
            document->SetActiveView(this);
}

intptr_t MOT_GRAPH_VIEW_BASE::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == motion_msg_playing) {
        // A drag in progress keeps the view until the button comes up.
        if (!m_button_down)
            setEnabled(!(wparam != 0 && lparam == 0));
    } else if (message == motion_rate_changed) {
        SetRate(int(wparam), motion_rate_of_message(lparam));
    }
    return 0;
}

intptr_t MOT_GRAPH_VIEW_BASE::OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    if (number == graph_msg_can_cut || number == graph_msg_can_copy || number == graph_msg_can_paste) {
        if (auto* ui = reinterpret_cast<COMMAND_UI*>(second))
            ui->Enable(number == graph_msg_can_copy || (number == graph_msg_can_paste && CanPaste()));
        handled = true;
        return 0;
    }
    return DOC_VIEW::OnPrivateMessage(number, first, second, handled);
}

// ---- painting ----

void MOT_GRAPH_VIEW_BASE::BeginOffscreen()
{
    m_hit_regions.clear();
    const QSize size = this->size().expandedTo(QSize(1, 1));
    if (m_back.size() != size)
        m_back = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_foreground = graph_colour(IsIgnored() ? 0x727272 : 0xBEBEBE);
}

void MOT_GRAPH_VIEW_BASE::Invalidate()
{
    ++m_serial;
    update();
}

MOT_GRAPH_VIEW_BASE::PICTURE_KEY MOT_GRAPH_VIEW_BASE::CurrentPictureKey() const
{
    PICTURE_KEY key;
    key.serial = m_serial;
    key.size = size();
    if (const MOTION_DOC* document = Document()) {
        key.time = document->GetCurrentTime();
        key.point = document->GetCurrentPointIndex();
        key.object = document->GetCurrentObjectIndex();
        key.outgoing = document->IsOutgoing();
        key.kind = document->GetMotionKind();
    }
    key.ignored = IsIgnored();
    key.mode = ModeKey();
    key.pressed = m_button_down && m_press_region == region_time_cursor;
    return key;
}

void MOT_GRAPH_VIEW_BASE::OnDraw(QPainter& painter)
{
    // Nothing the picture shows has changed: the back buffer is shown again as it is.
    const PICTURE_KEY key = CurrentPictureKey();
    if (key == m_painted && m_back.size() == size()) {
        painter.drawImage(0, 0, m_back);
        return;
    }
    m_painted = key;
    BeginOffscreen();
    {
        QPainter back(&m_back);
        if (!Param()) {
            back.fillRect(m_back.rect(), graph_colour(graph_background));
        } else {
            back.fillRect(m_back.rect(), graph_colour(IsIgnored() ? graph_ignored_background : graph_background));
            DrawPlot(back);
        }
    }
    painter.drawImage(0, 0, m_back);
}

void MOT_GRAPH_VIEW_BASE::DrawDots(QPainter& painter, QPoint from, QPoint to, const QColor& colour)
{
    // Every other pixel written straight into the back buffer: a dash pattern through the
    // painter costs a segment per dot, and these lines cross the whole pane.
    if (painter.device() != &m_back || (from.x() != to.x() && from.y() != to.y())) {
        painter.setPen(QPen(colour, 0, Qt::DotLine));
        painter.drawLine(from, to);
        return;
    }
    const QRgb rgb = colour.rgb() | 0xFF000000u;
    const int width = m_back.width();
    const int height = m_back.height();
    if (from.y() == to.y()) {
        const int y = from.y();
        if (y < 0 || y >= height)
            return;
        auto* line = reinterpret_cast<QRgb*>(m_back.scanLine(y));
        const int first = std::max(0, std::min(from.x(), to.x()));
        const int last = std::min(width - 1, std::max(from.x(), to.x()));
        for (int x = first + ((first - std::min(from.x(), to.x())) & 1); x <= last; x += 2)
            line[x] = rgb;
        return;
    }
    const int x = from.x();
    if (x < 0 || x >= width)
        return;
    const int first = std::max(0, std::min(from.y(), to.y()));
    const int last = std::min(height - 1, std::max(from.y(), to.y()));
    for (int y = first + ((first - std::min(from.y(), to.y())) & 1); y <= last; y += 2)
        reinterpret_cast<QRgb*>(m_back.scanLine(y))[x] = rgb;
}

void MOT_GRAPH_VIEW_BASE::DrawValueLine(QPainter& painter, double v, const QRect& area)
{
    const int y = ValueToY(v);
    const QRect plot = PlotRect();
    DrawDots(painter, QPoint(area.left(), y), QPoint(plot.left() + plot.width(), y), m_foreground);
}

void MOT_GRAPH_VIEW_BASE::DrawSpanMarks(QPainter& painter)
{
    const QRect plot = PlotRect();
    for (double x : {m_mapping.tx, m_mapping.tx + m_mapping.sx}) {
        const int column = int(std::clamp(x, -1e9, 1e9));
        DrawDots(painter, QPoint(column, plot.top()), QPoint(column, plot.top() + plot.height()), graph_colour(0xDECC7C));
    }
}

bool MOT_GRAPH_VIEW_BASE::IsDefaultAt(double t) const
{
    MOTION_PARAM* param = Param();
    return !param || param->IsIgnored() || param->IsAtRest(t);
}

void MOT_GRAPH_VIEW_BASE::DrawCurve(QPainter& painter)
{
    if (!m_has_pixel_curve)
        return;
    const bool editable = !IsIgnored();
    painter.setPen(QPen(graph_colour(editable ? 0x00FFFF : 0x009999), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(m_pixel_path);
    const std::vector<CURVE_POINT>& points = m_pixel_points;
    if (points.empty())
        return;
    const MOTION_DOC* document = Document();
    const bool program_side = document && document->IsOutgoing();
    if (!IsDefaultAt(program_side ? 0.0 : 1.0)) {
        const CURVE_POINT& p = program_side ? points.front() : points.back();
        painter.fillRect(QRect(int(p.x) - 4, int(p.y) - 4, 8, 8), graph_colour(editable ? 0xFFFFFF : 0x999999));
    }
    const int current = document ? document->GetCurrentPointIndex() : -1;
    for (int i = 0; i < int(points.size()); ++i) {
        const CURVE_POINT& p = points[size_t(i)];
        const QRect mark(int(p.x) - 2, int(p.y) - 2, 4, 4);
        if (p.type >= 1 && p.type <= 4) {
            painter.fillRect(mark, graph_colour(editable ? 0x00FFFF : 0x009999));
            if (i == current)
                painter.fillRect(mark, graph_colour(editable ? 0x0000FF : 0x000099));
        } else if (p.type == curve_control) {
            painter.fillRect(mark, i == current ? graph_colour(editable ? 0x0000FF : 0x000099)
                                                : graph_colour(editable ? 0xFF9696 : 0x995A5A));
            int other = i - 1;
            if (other >= 0 && graph_is_control(points[size_t(other)]))
                other = i + 1;
            if (other >= 0 && other < int(points.size())) {
                painter.setPen(QPen(graph_colour(editable ? 0xFF9696 : 0x995A5A), 0));
                painter.drawLine(int(p.x), int(p.y), int(points[size_t(other)].x), int(points[size_t(other)].y));
            }
        }
    }
    // What the channel holds before its first and after its last keyframe.
    const QRect plot = PlotRect();
    painter.setPen(QPen(graph_colour(editable ? 0x00C8C8 : 0x007878), 0));
    painter.drawLine(plot.left(), int(points.front().y), int(points.front().x), int(points.front().y));
    painter.drawLine(plot.left() + plot.width(), int(points.back().y), int(points.back().x), int(points.back().y));
}

void MOT_GRAPH_VIEW_BASE::DrawTimeCursor(QPainter& painter)
{
    const MOTION_DOC* document = Document();
    if (!document)
        return;
    const double t = document->GetCurrentTime();
    const int x = TimeToX(t);
    const int half = cursor_handle_width / 2;
    const bool pressed = m_button_down && m_press_region == region_time_cursor;
    // The handle: a tab pointing down at the cursor line.
    const QPolygon handle({QPoint(x - half, 0), QPoint(x + half, 0), QPoint(x + half, cursor_handle_height - 6),
                           QPoint(x, cursor_handle_height - 1), QPoint(x - half, cursor_handle_height - 6)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(graph_colour(pressed ? 0x8F8F8F : 0xD8D8D8));
    painter.drawPolygon(handle);
    painter.setBrush(Qt::NoBrush);
    AddHitRegion(region_time_cursor, QRect(QPoint(x - half, 0), QPoint(x + half - 1, cursor_handle_height - 5)));
    painter.setFont(m_label_font);
    const QString text = time_cursor_text(t, m_motion_frames, current_rate());
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(graph_colour(graph_text_colour));
    painter.drawText(x - half - metrics.horizontalAdvance(text) - 2, metrics.ascent(), text);
    const QRect plot = PlotRect();
    painter.setPen(QPen(graph_colour(0xFFEB8F), 0));
    painter.drawLine(x, plot.top(), x, plot.top() + plot.height());
}

// ---- editing ----

void MOT_GRAPH_VIEW_BASE::UpdateCursor()
{
    if (m_press_region == region_time_cursor) {
        setCursor(Qt::ArrowCursor);
    } else if (m_tool == tool_edit) {
        if (m_button_down) {
            if (!m_pointer_hidden) {
                m_pointer_hidden = true;
                setCursor(Qt::BlankCursor);
            }
        } else {
            const QPoint at = mapFromGlobal(QCursor::pos());
            setCursor(pick_graph_point(m_pixel_points, at.x(), at.y()) >= 0 ? Qt::SizeAllCursor : Qt::CrossCursor);
        }
    } else if (m_tool == tool_insert) {
        setCursor(Qt::PointingHandCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void MOT_GRAPH_VIEW_BASE::SetTool(int tool)
{
    if (m_tool == tool)
        return;
    m_tool = tool;
    UpdateCursor();
    // The point bar shows the tool the pane is in.
    if (MOT_CHILD_FRM* frame = Frame())
        frame->UpdateButtons();
}

void MOT_GRAPH_VIEW_BASE::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        DOC_VIEW::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    m_press = at;
    m_button_down = true;
    m_constraint = 0;
    m_last_drag = QPoint(-0x7FFFFFFF, -0x7FFFFFFF);
    m_press_region = 0;
    for (const HIT_REGION& region : m_hit_regions)
        if (region.area.contains(at)) {
            m_press_region = region.kind;
            break;
        }
    MOTION_DOC* document = Document();
    if (m_press_region == 0 && document) {
        if (m_tool == tool_edit) {
            m_hover = pick_graph_point(m_pixel_points, at.x(), at.y());
            if (m_hover >= 0 && m_hover != document->GetCurrentPointIndex()) {
                document->SetCurrentPoint(m_hover, nullptr, false);
                DragPointTo(at.x(), at.y());
            }
        } else if (m_tool == tool_insert) {
            // The press ends the insert tool unless Ctrl keeps it, before the insertion's
            // hints refresh the window's bars.
            if (!(event->modifiers() & Qt::ControlModifier))
                SetTool(tool_edit);
            double x = 0.0;
            double y = 0.0;
            if (Curve() && m_inverse.Unmap(at.x(), at.y(), &x, &y)) {
                document->AddPoint(x, y, 0.0, this);
                RebuildAndRedraw();
            }
        }
    }
    UpdateCursor();
    Invalidate();
}

void MOT_GRAPH_VIEW_BASE::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    UpdateCursor();
    if (!m_button_down) {
        m_hover = pick_graph_point(m_pixel_points, at.x(), at.y());
        return;
    }
    int x = at.x();
    int y = at.y();
    if (event->modifiers() & Qt::ControlModifier) {
        x = m_press.x();
        m_constraint = 1;
    } else if (event->modifiers() & Qt::ShiftModifier) {
        y = m_press.y();
        m_constraint = 2;
    } else {
        m_constraint = 0;
    }
    if (m_press_region == region_time_cursor) {
        if (MOTION_DOC* document = Document())
            document->SetCurrentTime(std::clamp(XToTime(x), 0.0, 1.0), this);
    } else {
        DragPointTo(x, y);
    }
    repaint();
}

void MOT_GRAPH_VIEW_BASE::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_button_down) {
        DOC_VIEW::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    m_button_down = false;
    m_pointer_hidden = false;
    if (m_press_region == region_time_cursor) {
        m_press_region = 0;
        motion_notifier().Notify(this, motion_msg_scrub_ended, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    } else if (m_tool == tool_edit && m_hover >= 0) {
        const int x = m_constraint == 1 ? m_press.x() : at.x();
        const int y = m_constraint == 2 ? m_press.y() : at.y();
        MovePointTo(x, y);
    }
    UpdateCursor();
    UpdateInverseMatrix();
    Invalidate();
}

void MOT_GRAPH_VIEW_BASE::DragPointTo(int x, int y)
{
    if (m_hover < 0 || QPoint(x, y) == m_last_drag)
        return;
    m_last_drag = QPoint(x, y);
    MOTION_DOC* document = Document();
    if (!document || !document->GetCurrentPoint())
        return;
    if (IsIgnored())
        document->SetChannelActive(Channel(), true, this);
    MovePointTo(x, y);
    RebuildPixelCurve();
}

void MOT_GRAPH_VIEW_BASE::MovePointTo(int x, int y)
{
    MOTION_DOC* document = Document();
    const MOTION_PARAM* param = Param();
    const CURVE* curve = Curve();
    const CURVE_POINT* point = document ? document->GetCurrentPoint() : nullptr;
    double t = 0.0;
    double v = 0.0;
    if (!point || !param || !curve || !m_inverse.Unmap(x, y, &t, &v))
        return;
    constrain_graph_point(curve->Points(), document->GetCurrentPointIndex(), param->GetLowerLimit(),
                          param->GetUpperLimit(), &t, &v);
    const double dt = t - point->x;
    const double dv = v - point->y;
    if (dt == 0.0 && dv == 0.0)
        return;
    document->MovePoint(dt, dv, 0.0, this);
    FitRangeToCurve();
    BuildCurveMatrix();
}

void MOT_GRAPH_VIEW_BASE::Nudge(double dt, double dv)
{
    MOTION_DOC* document = Document();
    const MOTION_PARAM* param = Param();
    const CURVE* curve = Curve();
    const CURVE_POINT* point = document ? document->GetCurrentPoint() : nullptr;
    if (!point || !param || !curve)
        return;
    double t = dt != 0.0 ? point->x + dt : 0.0;
    double v = dv != 0.0 ? point->y + dv : 0.0;
    constrain_graph_point(curve->Points(), document->GetCurrentPointIndex(), param->GetLowerLimit(),
                          param->GetUpperLimit(), &t, &v);
    const double move_t = dt != 0.0 ? t - point->x : 0.0;
    const double move_v = dv != 0.0 ? v - point->y : 0.0;
    if (move_t == 0.0 && move_v == 0.0)
        return;
    document->MovePoint(move_t, move_v, 0.0, this);
    RebuildAndRedraw();
}

void MOT_GRAPH_VIEW_BASE::SetPointValue(double value)
{
    MOTION_DOC* document = Document();
    const CURVE_POINT* point = document ? document->GetCurrentPoint() : nullptr;
    if (!point || !std::isfinite(value) || value == point->y)
        return;
    document->MovePoint(0.0, value - point->y, 0.0, this);
    RebuildAndRedraw();
}

void MOT_GRAPH_VIEW_BASE::DeletePoint()
{
    MOTION_DOC* document = Document();
    const CURVE* curve = Curve();
    if (!document || !curve || curve->Count() == 0)
        return;
    const int i = document->GetCurrentPointIndex();
    if (i <= 0 || i >= curve->Count() - 1 || curve->GetPointType(i) == curve_control)
        return;
    document->DeletePoint(this);
    RebuildAndRedraw();
}

void MOT_GRAPH_VIEW_BASE::SetSegmentType(int type)
{
    MOTION_DOC* document = Document();
    const CURVE* curve = Curve();
    if (!document || !curve || curve->Count() == 0)
        return;
    const int i = document->GetCurrentPointIndex();
    const int before = curve->GetPointType(i);
    if (i <= 0 || before == type || before == curve_control)
        return;
    document->SetCurrentPointType(type, this);
    if (type == curve_lineto && document->GetCurrentPointIndex() >= curve->Count())
        document->SetCurrentPoint(curve->Count() - 1, nullptr, false);
    if (type == curve_bezier && before == curve_lineto) {
        // Both ends of a new curve segment start symmetrical.
        document->SetCurrentPoint(i - 1, nullptr, false);
        document->SetCurrentPointSmoothness(curve_symmetric, this);
        document->SetCurrentPoint(std::min(i + 2, curve->Count() - 1), nullptr, false);
        document->SetCurrentPointSmoothness(curve_symmetric, this);
    }
    RebuildAndRedraw();
}

bool MOT_GRAPH_VIEW_BASE::CanPaste() const
{
    return m_clip_kind >= 0 && clipboard_has_curve(m_clip_kind);
}

void MOT_GRAPH_VIEW_BASE::OnEditCopy()
{
    const CURVE* curve = Curve();
    if (curve && m_clip_kind >= 0)
        put_curve_clip_block(m_clip_kind, curve_clip_block(*curve));
}

bool MOT_GRAPH_VIEW_BASE::OnEditPaste()
{
    MOTION_DOC* document = Document();
    MOTION_PARAM* param = Param();
    if (!document || !param || m_clip_kind < 0)
        return false;
    QString why;
    KPTR<CURVE> curve = read_curve_clip_block(curve_clip_block_on_clipboard(m_clip_kind), param->GetLowerLimit(),
                                              param->GetUpperLimit(), &why);
    if (!curve) {
        // The channel keeps its curve.
        do_message_box(QStringLiteral("The curve on the clipboard cannot be pasted. %1").arg(why), 0x30);
        return false;
    }
    document->SetChannelCurve(curve.get(), this);
    param->SetIgnored(false);
    document->UpdateViews(hint_channel_changed, nullptr, true);
    FullReset();
    return true;
}

bool MOT_GRAPH_VIEW_BASE::OnPaneCommand(int id)
{
    MOTION_DOC* document = Document();
    switch (id) {
    case id_graph_edit_points: SetTool(tool_edit); break;
    case id_graph_insert_points: SetTool(tool_insert); break;
    case id_graph_delete_points: DeletePoint(); break;
    case id_graph_next_point:
        if (document)
            document->NextPoint(this);
        RebuildAndRedraw();
        break;
    case id_graph_previous_point:
        if (document)
            document->PrevPoint(this);
        RebuildAndRedraw();
        break;
    case id_graph_move: SetSegmentType(curve_moveto); break;
    case id_graph_line: SetSegmentType(curve_lineto); break;
    case id_graph_curve: SetSegmentType(curve_bezier); break;
    case id_graph_cusp:
    case id_graph_smooth:
    case id_graph_symmetrical:
        if (document)
            document->SetCurrentPointSmoothness(id - id_graph_cusp, this);
        RebuildAndRedraw();
        break;
    case id_graph_reset:
        if (document && !IsIgnored())
            document->ResetCurrentChannel(document->GetCurrentObject());
        break;
    case id_graph_copy: OnEditCopy(); break;
    case id_graph_paste: OnEditPaste(); break;
    default: return false;
    }
    UpdateCursor();
    return true;
}

bool MOT_GRAPH_VIEW_BASE::OnUpdatePaneCommand(int id, bool& enabled, bool& checked)
{
    const MOTION_DOC* document = Document();
    const CURVE* curve = Curve();
    const int count = curve ? curve->Count() : 0;
    const int i = document ? document->GetCurrentPointIndex() : -1;
    const int type = curve && i >= 0 && i < count ? curve->GetPointType(i) : 0;
    const int smoothness = curve && i >= 0 && i < count ? curve->GetSmoothness(i) : -1;
    const bool inner = count > 0 && i > 0 && i < count - 1;
    enabled = false;
    checked = false;
    switch (id) {
    case id_graph_edit_points:
        enabled = true;
        checked = m_tool == tool_edit;
        break;
    case id_graph_insert_points:
        enabled = count > 1;
        checked = m_tool == tool_insert;
        break;
    case id_graph_delete_points: enabled = inner && type != curve_control; break;
    case id_graph_next_point:
    case id_graph_previous_point: enabled = count > 0; break;
    case id_graph_move:
        enabled = inner && type != curve_control;
        checked = type == curve_moveto;
        break;
    case id_graph_line:
    case id_graph_curve:
        enabled = count > 0 && i > 0 && type != curve_control;
        checked = id == id_graph_line ? type == curve_lineto : (type == curve_bezier || type == curve_control);
        break;
    case id_graph_cusp:
        enabled = type != curve_moveto && type != curve_control && count > 0;
        checked = enabled && smoothness == curve_corner;
        break;
    case id_graph_smooth:
        enabled = document && document->CanCurrentPointBeSmooth();
        checked = smoothness == curve_smooth;
        break;
    case id_graph_symmetrical:
        enabled = document && document->CanCurrentPointBeSymmetric();
        checked = smoothness == curve_symmetric;
        break;
    case id_graph_reset: enabled = Param() && !IsIgnored(); break;
    case id_graph_cut: enabled = false; break;
    case id_graph_copy: enabled = curve != nullptr; break;
    case id_graph_paste: enabled = CanPaste(); break;
    default: return false;
    }
    return true;
}

bool MOT_GRAPH_VIEW_BASE::HandleKey(QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    MOTION_DOC* document = Document();
    const MOTION_PARAM* param = Param();
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) {
        if (!document)
            return true;
        if (event.key() == Qt::Key_Backtab || mods)
            document->PrevPoint(this);
        else
            document->NextPoint(this);
        RebuildAndRedraw();
        return true;
    }
    if (mods)
        return false;
    switch (event.key()) {
    case Qt::Key_Left: Nudge(-0.01, 0.0); return true;
    case Qt::Key_Right: Nudge(0.01, 0.0); return true;
    case Qt::Key_Up:
        if (param)
            Nudge(0.0, 0.2 * param->GetIncrement());
        return true;
    case Qt::Key_Down:
        if (param)
            Nudge(0.0, -0.2 * param->GetIncrement());
        return true;
    case Qt::Key_Insert: SetTool(tool_insert); return true;
    case Qt::Key_Delete: DeletePoint(); return true;
    default: return false;
    }
}

void MOT_GRAPH_VIEW_BASE::keyPressEvent(QKeyEvent* event)
{
    // Shift and Ctrl constrain a drag from the moment they go down.
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control) {
        m_constraint = event->key() == Qt::Key_Shift ? 2 : 1;
        UpdateCursor();
        return;
    }
    if (!HandleKey(*event))
        DOC_VIEW::keyPressEvent(event);
    else if (MOT_CHILD_FRM* frame = Frame())
        frame->UpdateButtons();
}

void MOT_GRAPH_VIEW_BASE::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control) {
        m_constraint = 0;
        if (m_tool == tool_insert)
            SetTool(tool_edit);
        UpdateCursor();
        return;
    }
    DOC_VIEW::keyReleaseEvent(event);
}

bool MOT_GRAPH_VIEW_BASE::event(QEvent* event)
{
    // Tab steps through the points here, not through the window's controls.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return DOC_VIEW::event(event);
}
