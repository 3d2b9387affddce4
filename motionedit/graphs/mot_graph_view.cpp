/*
 * Draws the graph of one channel of the current motion object, and for the two position channels
 * also a mode drop-down with an optional start value. A row of graph_class_rows ties a view's name
 * to its channel; register_mot_graph_view registers a maker for each row, and make_graph_view
 * builds the view. DrawPlot works from back to front and rebuilds both grids first, because the
 * drawing steps read the pixels and values stored there. The position view keeps a copy of the
 * channel's mode, limits and start value: Exchange(false) loads it when the axes are drawn,
 * Exchange(true) writes it back and notifies the others. A chosen mode arrives as a private
 * message, which event hands to OnModeChosen.
 */
#include "motionedit/graphs/mot_graph_view.h"

#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/motion_choice_lists.h"
#include "motionedit/window/mot_toolbars.h"
#include "platform/private_message.h"
#include "shell/child_frame.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/list_controls.h"

#include <QRegularExpressionValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{
// The channel number in the second column decides the class: make_graph_view builds a position
// graph for 1 and 2. The X and Y channels of a pair share a clipboard kind, so a curve copied from
// one is offered to the other.
const std::vector<GRAPH_CHANNEL_CLASS> graph_class_rows = {
    {"MOT_X_POSITION_GRPH_VW", 1, u"X Position", GRAPH_LABEL::plain, curve_clip_position},
    {"MOT_Y_POSITION_GRPH_VW", 2, u"Y Position", GRAPH_LABEL::plain, curve_clip_position},
    {"MOT_X_SCALE_GRAPH_VIEW", 3, u"X Scale", GRAPH_LABEL::x_scale, curve_clip_scale},
    {"MOT_Y_SCALE_GRAPH_VIEW", 4, u"Y Scale", GRAPH_LABEL::y_scale, curve_clip_scale},
    {"MOT_X_ROTATE_GRAPH_VIEW", 5, u"X Rotate", GRAPH_LABEL::plain, curve_clip_rotate},
    {"MOT_Y_ROTATE_GRAPH_VIEW", 6, u"Y Rotate", GRAPH_LABEL::plain, curve_clip_rotate},
    {"MOT_Z_ROTATE_GRAPH_VIEW", 7, u"Z Rotate", GRAPH_LABEL::plain, curve_clip_rotate},
    {"MOT_SKEW_GRAPH_VIEW", 8, u"Skew", GRAPH_LABEL::plain, curve_clip_skew},
    {"MOT_KERN_GRAPH_VIEW", 9, u"Kern", GRAPH_LABEL::plain, curve_clip_kern},
    {"MOT_OPACITY_GRAPH_VIEW", 10, u"Opacity", GRAPH_LABEL::plain, curve_clip_opacity},
    {"MOT_DVE_PLUGIN_TIME_GRAPH_VIEW", 11, u"Effect Progress", GRAPH_LABEL::plain, curve_clip_effect_time},
    {"MOT_X_BLUR_GRAPH_VIEW", 12, u"X Blur", GRAPH_LABEL::plain, curve_clip_blur},
    {"MOT_Y_BLUR_GRAPH_VIEW", 13, u"Y Blur", GRAPH_LABEL::plain, curve_clip_blur},
};

// A channel's graph: its title and clipboard format set, nothing else of its own.
template <class BASE>
class CHANNEL_GRAPH : public BASE {
public:
    // The arguments after the row go to the base class: the channel flag and the parent for a
    // position graph, the parent alone for the others.
    template <class... ARGS>
    CHANNEL_GRAPH(const GRAPH_CHANNEL_CLASS& row, ARGS... args) : BASE(args...)
    {
        this->SetClipKind(row.clip_kind);
        this->SetLabel(std::make_unique<GRAPH_LABEL>(QString::fromUtf16(row.title), &this->LabelFont(),
                                                     GRAPH_LABEL::KIND(row.label_kind)));
        this->setObjectName(QString::fromLatin1(row.name));
    }
};

} // namespace

const std::vector<GRAPH_CHANNEL_CLASS>& graph_channel_classes()
{
    return graph_class_rows;
}

MOT_GRAPH_VIEW_BASE* make_graph_view(const QString& name)
{
    for (const GRAPH_CHANNEL_CLASS& row : graph_class_rows) {
        if (name != QLatin1String(row.name))
            continue;
        // Channel 1 is the X position, so the comparison gives the x_channel flag. The view is
        // made without a parent, and an unknown name gives null.
        if (row.param_number <= 2)
            return new CHANNEL_GRAPH<MOT_POSITION_GRPH_VW>(row, row.param_number == 1, nullptr);
        return new CHANNEL_GRAPH<MOT_GRAPH_VIEW>(row, nullptr);
    }
    return nullptr;
}

// ---- MOT_GRAPH_VIEW ----

MOT_GRAPH_VIEW::MOT_GRAPH_VIEW(QWidget* parent) : MOT_GRAPH_VIEW_BASE(parent)
{
    m_value_grid.reserve(4);
    m_time_grid.reserve(4);
}

void MOT_GRAPH_VIEW::OnInitialUpdate()
{
    const MOTION_DOC* document = Document();
    if (const MOTION_PARAM* param = document && document->GetCurrentObject() ? Param() : nullptr) {
        // The shown range starts from the channel's two reference values; without a current object
        // it stays as it was.
        m_top = param->start_ref.value;
        m_bottom = param->end_ref.value;
    }
    MOT_GRAPH_VIEW_BASE::OnInitialUpdate();
}

void MOT_GRAPH_VIEW::BuildValueGrid()
{
    m_value_grid.clear();
    const MOTION_PARAM* param = Param();
    if (!param)
        return;
    // The step derives from the channel's own range while the lines cover the shown one, so the
    // grid widens in whole multiples when the curve reaches further. The pixel is stored with the
    // value, which makes the list valid for the present size and range alone.
    for (double v : value_grid_values(m_top, m_bottom, param->GetRangeTop(), param->GetRangeBottom()))
        m_value_grid.push_back({v, ValueToY(v)});
}

void MOT_GRAPH_VIEW::BuildTimeGrid()
{
    m_time_grid.clear();
    for (double t : {0.25, 0.5, 0.75})
        m_time_grid.push_back({t, TimeToX(t)});
}

void MOT_GRAPH_VIEW::DrawGrid(QPainter& painter)
{
    const QRect plot = PlotRect();
    const int right = plot.left() + plot.width();
    const int bottom = plot.top() + plot.height();
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's scale.
    painter.setPen(QPen(graph_colour(0x383838), 0));
    for (const GRID_LINE& line : m_value_grid)
        painter.drawLine(plot.left(), line.pixel, right, line.pixel);
    for (const GRID_LINE& line : m_time_grid)
        painter.drawLine(line.pixel, plot.top(), line.pixel, bottom);
    // The label has the strip of 18 pixels right below the plot, inside the 20 that
    // graph_plot_rect leaves free there.
    if (GRAPH_LABEL* label = Label())
        label->Draw(painter, QRect(plot.left(), bottom, plot.width(), 18));
}

void MOT_GRAPH_VIEW::DrawValueTick(QPainter& painter, double value)
{
    const QRect plot = PlotRect();
    const int y = ValueToY(value);
    painter.setPen(QPen(Foreground(), 0));
    painter.drawLine(plot.left(), y, plot.left() - 4, y);
    // The number is padded to eight characters, so it is trimmed before the rectangle aligns it to
    // the right.
    const QString text = graph_value_text(value, m_top, m_bottom);
    // The text's top six pixels above the row, from three pixels left of the pane.
    painter.drawText(QRect(-3, y - 6, plot.left() - 4 + 3, painter.fontMetrics().height()), Qt::AlignRight | Qt::AlignTop,
                     text.trimmed());
}

void MOT_GRAPH_VIEW::DrawAxes(QPainter& painter)
{
    const QRect plot = PlotRect();
    const int right = plot.left() + plot.width();
    const int bottom = plot.top() + plot.height();
    painter.save();
    painter.setFont(LabelFont());
    painter.setPen(QPen(Foreground(), 0));
    painter.drawLine(plot.left(), plot.top(), plot.left(), bottom);
    painter.drawLine(right, plot.top(), right, bottom);
    // Uses the values BuildValueGrid stored, so the grid has to be built before the axes are
    // drawn.
    for (const GRID_LINE& line : m_value_grid)
        DrawValueTick(painter, line.value);
    if (const MOTION_PARAM* param = Param()) {
        // The grid stops short of the top: for 1 down to 0 its last line is 0.875, and the tick at
        // 1 comes from here. An end that has moved away from the channel's own range gets no tick
        // of its own.
        if (m_bottom == param->GetRangeBottom())
            DrawValueTick(painter, m_bottom);
        if (m_top == param->GetRangeTop())
            DrawValueTick(painter, m_top);
    }
    for (double v : {m_top, m_bottom, 0.0})
        DrawValueLine(painter, v, plot);
    painter.restore();
}

void MOT_GRAPH_VIEW::DrawPlot(QPainter& painter)
{
    // The grids are rebuilt at each drawing, since the pane's size or the range may have changed.
    // The curve comes after the axes, so the lines at the ends and at zero do not cover it.
    BuildValueGrid();
    BuildTimeGrid();
    DrawGrid(painter);
    DrawSpanMarks(painter);
    DrawAxes(painter);
    DrawCurve(painter);
    DrawTimeCursor(painter);
}

// ---- position graphs ----

std::vector<POSITION_CAPTION> position_mode_captions(int mode, bool x_channel, uint32_t motion_kind,
                                                     double start_value)
{
    // Motion kinds 1 and 2 add a second line to the captions that name a place; for another kind
    // the string is empty and with_object adds none.
    const QString object = motion_kind == 1 ? QStringLiteral("(layer)")
                           : motion_kind == 2 ? QStringLiteral("(object)")
                                              : QString();
    std::vector<POSITION_CAPTION> captions;
    const auto with_object = [&](double value, const QString& text) {
        // Both captions stand at the same curve value, the second 20 pixels lower. Its last field
        // marks it as an object caption, which DrawPositionAxes does not drop under the drop-down.
        captions.push_back({value, text, 0, false});
        if (!object.isEmpty())
            captions.push_back({value, object, 20, true});
    };
    const auto plain = [&](double value, const QString& text) { captions.push_back({value, text, 0, false}); };
    // In most modes 1 is the place away and 0 is home. Modes 2, 5 and 8 run from one side to the
    // other with the centre at 0.5, and mode 9 has home at 0.5.
    switch (mode) {
    case 0: with_object(1.0, QStringLiteral("Left")); plain(0.0, QStringLiteral("Home")); break;
    case 1: with_object(1.0, QStringLiteral("Right")); plain(0.0, QStringLiteral("Home")); break;
    case 2:
        with_object(1.0, QStringLiteral("Left"));
        with_object(0.5, QStringLiteral("Center"));
        with_object(0.0, QStringLiteral("Right"));
        break;
    case 3: with_object(1.0, QStringLiteral("Top")); plain(0.0, QStringLiteral("Home")); break;
    case 4: with_object(1.0, QStringLiteral("Bottom")); plain(0.0, QStringLiteral("Home")); break;
    case 5:
        with_object(1.0, QStringLiteral("Top"));
        with_object(0.5, QStringLiteral("Center"));
        with_object(0.0, QStringLiteral("Bottom"));
        break;
    case 6: with_object(1.0, QStringLiteral("Center")); plain(0.0, QStringLiteral("Home")); break;
    case 7:
        plain(1.0, QStringLiteral("Abs"));
        // A start value of 0.5 reads "(0.50)". It is no object caption, so it is left out where
        // the drop-down covers its row.
        captions.push_back({1.0, QString::asprintf("(%2.2f)", start_value), 20, false});
        plain(0.0, QStringLiteral("Home"));
        break;
    case 8:
        // Modes 8 and 9 serve both channels, so the words depend on the axis.
        plain(1.0, x_channel ? QStringLiteral("Abs Lf") : QStringLiteral("Abs Up"));
        plain(0.5, QStringLiteral("Center"));
        plain(0.0, x_channel ? QStringLiteral("Abs Rt") : QStringLiteral("Abs Dn"));
        break;
    case 9:
        plain(1.0, x_channel ? QStringLiteral("Off Lf") : QStringLiteral("Off Up"));
        plain(0.5, QStringLiteral("Home"));
        plain(0.0, x_channel ? QStringLiteral("Off Rt") : QStringLiteral("Off Dn"));
        break;
    default: break;
    }
    return captions;
}

std::vector<double> position_mode_lines(int mode, double top, double bottom)
{
    std::vector<double> lines = {top, bottom, 1.0, 0.0};
    // These are the modes that have a caption at 0.5; the line there has to follow the cases of
    // position_mode_captions.
    if (mode == 2 || mode == 5 || mode == 8 || mode == 9)
        lines.push_back(0.5);
    return lines;
}

// The drop-down's rows: the channel's position modes, the caption their short text.
class MOT_POSITION_GRPH_VW::MODE_SOURCE : public DROPDOWN_SOURCE {
public:
    explicit MODE_SOURCE(const POSITION_MODE_LIST& list) : m_list(list) {}
    QString ListText(intptr_t data) override
    {
        QString text;
        m_list.GetText(int(data), text);
        return text;
    }
    QString Caption(intptr_t data) override
    {
        QString text;
        m_list.GetShortText(int(data), text);
        return text;
    }
    // A row's data is its mode number, not its index; ListText and Caption look their texts up by
    // the same number.
    intptr_t DataAt(int index) override { return m_list.GetValue(index); }
    int Count() override { return m_list.GetCount(); }

private:
    // Held by reference, so the list has to outlive this source.
    const POSITION_MODE_LIST& m_list;
};

MOT_POSITION_GRPH_VW::MOT_POSITION_GRPH_VW(bool x_channel, QWidget* parent)
    : MOT_GRAPH_VIEW(parent), m_x_channel(x_channel),
      m_source(std::make_unique<MODE_SOURCE>(x_channel ? x_position_mode_list() : y_position_mode_list()))
{
    // The drop-down gets a plain pointer; m_source keeps the ownership and has to exist before
    // this line, which the initializer list sees to.
    m_picker = std::make_unique<DROPDOWN_LABEL>(LabelFont(), m_source.get());
}

MOT_POSITION_GRPH_VW::~MOT_POSITION_GRPH_VW()
{
    // The edit and the spin go while this object is still whole, because their handlers use its
    // members. Left to the base class, they would be deleted after those members are gone.
    DeleteValueControls();
}

void MOT_POSITION_GRPH_VW::OnInitialUpdate()
{
    // Loads the mode, the limits and the start value before the base class starts.
    // MOT_GRAPH_VIEW's own step is passed over: it would take start_ref as the top of the range,
    // and in mode 7 that holds the start value.
    Exchange(false);
    // The range follows the curve alone: nothing is copied from the channel.
    MOT_GRAPH_VIEW_BASE::OnInitialUpdate();
}

bool MOT_POSITION_GRPH_VW::ChannelInUse() const
{
    const MOTION_PARAM* param = Param();
    // An ignored channel neither draws its drop-down nor lets it take the mouse.
    return param && !param->IsIgnored();
}

double MOT_POSITION_GRPH_VW::ClampValue(double value) const
{
    value = std::clamp(value, double(m_lower), double(m_upper));
    // A value just below zero becomes 0: -0.004 would otherwise print as "-0.00", while -0.01
    // stays. The limits are those of the last load, cut to whole numbers.
    return value > -0.01 && value < 0.0 ? 0.0 : value;
}

void MOT_POSITION_GRPH_VW::Exchange(bool saving)
{
    auto* param = dynamic_cast<POSN_MOTION_PARAM*>(const_cast<MOTION_PARAM*>(Param()));
    if (!param)
        return;
    // Set after the check for a channel, so the early return cannot leave it standing. While it is
    // set, DrawPositionAxes does not load.
    m_exchanging = true;
    if (!saving) {
        m_mode = param->GetPreset();
        m_upper = int(param->GetUpperLimit());
        m_lower = int(param->GetLowerLimit());
        if (m_mode == 7) {
            m_start_value = param->start_ref.value;
        } else {
            // -1.0 stands for no start value; OnModeChosen tests for it when mode 7 is chosen.
            m_start_value = -1.0;
            DeleteValueControls();
        }
        m_picker->Select(m_mode);
        // The edit is rewritten only when the channel's value changed elsewhere: the
        // operator's typing, stored as typed, stays as it stands.
        if (m_value_edit) {
            bool ok = false;
            const double shown = m_value_edit->text().trimmed().toDouble(&ok);
            // Text that is no number yet, such as a lone minus, is left to the operator.
            if (ok && shown != m_start_value)
                ShowValue();
        }
    } else {
        param->SetPreset(m_mode, m_x_channel, m_start_value);
        // Else the mode is lost when the window closes without another change.
        if (MOTION_DOC* document = Document())
            document->SetModifiedFlag(true);
        // Sent while m_exchanging is still set, so a repaint during the notice does not load over
        // the members being saved.
        motion_notifier().Notify(this, motion_channel_changed, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    }
    m_exchanging = false;
}

void MOT_POSITION_GRPH_VW::ShowValue()
{
    if (!m_value_edit)
        return;
    // The clamped value goes back into the member, so what is saved after this call agrees with
    // the limits.
    m_start_value = ClampValue(m_start_value);
    // setText raises textChanged but not textEdited, so showing a value does not store it again.
    m_value_edit->setText(QString::asprintf("%4.2f", m_start_value).trimmed());
}

int MOT_POSITION_GRPH_VW::OnModeChosen(int mode)
{
    // -1 means that no mode was chosen: nothing is saved, but the drop-down's result is still
    // taken and the pane redrawn.
    if (mode != -1) {
        m_mode = mode;
        m_picker->Select(mode);
        // On entering mode 7 without a start value, the channel's present one is taken over. It
        // has to happen before the saving below, which would otherwise store -1.0.
        if (mode == 7 && m_start_value == -1.0)
            if (const MOTION_PARAM* param = Param())
                m_start_value = ClampValue(param->start_ref.value);
        if (mode != 7) {
            m_start_value = -1.0;
            DeleteValueControls();
        }
        Exchange(true);
    }
    m_picker->TakeResult(-1);
    RebuildAndRedraw();
    return 1;
}

void MOT_POSITION_GRPH_VW::DeleteValueControls()
{
    // The two controls are made and deleted as a pair, so testing m_value_edit speaks for both.
    // Cleared pointers let PlaceValueControls build them anew.
    delete m_value_edit;
    delete m_value_spin;
    m_value_edit = nullptr;
    m_value_spin = nullptr;
}

void MOT_POSITION_GRPH_VW::PlaceValueControls(bool shown)
{
    // Built at the first drawing in mode 7; later drawings just move and show them.
    if (!m_value_edit) {
        m_value_edit = new QLineEdit(this);
        m_value_edit->setObjectName(QStringLiteral("item_33648"));
        // Digits, the point and the minus only; whether the text is one number is asked
        // when it changes and when the edit loses the focus.
        m_value_edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-.0-9]*")), m_value_edit));
        m_value_spin = new FORM_SPIN(this);
        m_value_spin->setObjectName(QStringLiteral("item_33674"));
        connect(m_value_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            // Stored as typed: the limits apply when the value is shown.
            if (ok) {
                // A half-typed "-" is no number and stores nothing; "-2" stores -2 and marks the
                // motion modified at once.
                m_start_value = value;
                Exchange(true);
            }
        });
        connect(m_value_edit, &QLineEdit::editingFinished, this, [this] {
            bool ok = false;
            m_value_edit->text().trimmed().toDouble(&ok);
            // Text that is still no number when the edit is left gives way to the last stored
            // value.
            if (!ok)
                ShowValue();
        });
        connect(m_value_spin, &FORM_SPIN::Stepped, this, [this](int delta) {
            // The sign of delta alone counts: below 0 goes one step down, anything else one step
            // up.
            m_start_value += delta < 0 ? -m_spin_step : m_spin_step;
            // Shown before it is saved, because ShowValue clamps the member and the channel should
            // receive the clamped value.
            ShowValue();
            Exchange(true);
            update();
        });
        ShowValue();
    }
    // The controls hang three pixels below the drop-down, which DrawPositionAxes draws before it
    // calls this.
    const QRect box = m_picker->RepaintArea();
    const int top = box.bottom() + 3;
    m_value_edit->setGeometry(0, top, 40, 20);
    m_value_spin->setGeometry(40, top, 16, 20);
    m_value_edit->setVisible(shown);
    m_value_spin->setVisible(shown);
}

void MOT_POSITION_GRPH_VW::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A press on the drop-down ends here, so the graph below does not take it as a click on the
    // curve.
    if (event->button() == Qt::LeftButton && ChannelInUse() && m_picker->Box().contains(at)) {
        m_picker->OnLButtonDown(this, at);
        return;
    }
    MOT_GRAPH_VIEW::mousePressEvent(event);
}

void MOT_POSITION_GRPH_VW::mouseMoveEvent(QMouseEvent* event)
{
    if (ChannelInUse()) {
        // Hovering does not use the move up: the graph gets it as well. A repaint is asked for
        // when the drop-down reports a hover change.
        m_picker->OnMouseMove(this, event->position().toPoint());
        if (m_picker->TakeHover())
            update();
    }
    MOT_GRAPH_VIEW::mouseMoveEvent(event);
}

void MOT_POSITION_GRPH_VW::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The list opens on release, and for a press that began on the drop-down. Such a release is
    // kept from the graph even if the channel has become ignored meanwhile, since the graph never
    // saw the press.
    if (event->button() == Qt::LeftButton && m_picker->Pressed()) {
        if (ChannelInUse())
            m_picker->OpenList(this, at);
        return;
    }
    MOT_GRAPH_VIEW::mouseReleaseEvent(event);
}

bool MOT_POSITION_GRPH_VW::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        if (message->number == WM_DROPDOWN_RESULT) {
            // Cast through the signed type, so that a result of -1 arrives as -1.
            message->result = OnModeChosen(int(intptr_t(message->first)));
            message->handled = true;
            return true;
        }
    }
    return MOT_GRAPH_VIEW::event(event);
}

int MOT_POSITION_GRPH_VW::Mode() const
{
    const auto* param = dynamic_cast<const POSN_MOTION_PARAM*>(Param());
    // Read from the channel itself, not from m_mode, so it holds before a load too; without a
    // position channel it is 0.
    return param ? param->GetPreset() : 0;
}

double MOT_POSITION_GRPH_VW::ModeKey() const
{
    const MOTION_PARAM* param = Param();
    // Joins the mode and the start value into one number that changes with either: mode 7 with a
    // start value of 0.5 gives 7000000.5.
    return param ? Mode() * 1e6 + param->start_ref.value : 0.0;
}

bool MOT_POSITION_GRPH_VW::IsDefaultAt(double t) const
{
    const MOTION_PARAM* param = Param();
    const CURVE* curve = Curve();
    // With no channel, an ignored one or an empty curve there is nothing away from home, and the
    // points below must not be read.
    if (!param || param->IsIgnored() || !curve || curve->Count() == 0)
        return true;
    // A time of 0 or less asks about the first point, any later time about the last.
    const CURVE_POINT& p = t <= 0.0 ? curve->Points().front() : curve->Points().back();
    // Modes 2, 5 and 8 have no home and so no default; mode 9 has its home at 0.5, the others at
    // 0, and the comparison is exact.
    switch (Mode()) {
    case 2:
    case 5:
    case 8: return false;
    case 9: return p.y == 0.5;
    default: return p.y == 0.0;
    }
}

void MOT_POSITION_GRPH_VW::DrawPositionAxes(QPainter& painter)
{
    const QRect plot = PlotRect();
    const int bottom = plot.top() + plot.height();
    painter.save();
    painter.setFont(LabelFont());
    painter.setPen(QPen(Foreground(), 0));
    painter.drawLine(plot.left(), plot.top(), plot.left(), bottom);
    painter.drawLine(plot.left() + plot.width(), plot.top(), plot.left() + plot.width(), bottom);
    // Loaded at each drawing, so a change made elsewhere shows here. During a save the members are
    // the newer ones and are left alone.
    if (!m_exchanging)
        Exchange(false);
    const int mode = Mode();
    for (double v : position_mode_lines(mode, m_top, m_bottom))
        DrawValueLine(painter, v, plot);
    const bool in_use = ChannelInUse();
    QRect picker_area;
    if (in_use) {
        m_picker->Draw(painter, QRect(QPoint(2, plot.top() + 40), QPoint(plot.left() - 2, bottom)));
        // Eight pixels more above and below keep the captions clear of the drop-down.
        picker_area = m_picker->RepaintArea().adjusted(0, -8, 0, 8);
        if (mode == 7)
            PlaceValueControls(true);
        else
            DeleteValueControls();
    } else if (m_value_edit) {
        // Hidden rather than deleted: the mode is still 7, and the controls return when the
        // channel is used again.
        m_value_edit->hide();
        m_value_spin->hide();
    }
    const MOTION_DOC* document = Document();
    const MOTION_PARAM* param = Param();
    const double start = param && mode == 7 ? param->start_ref.value : -1.0;
    // Rebuilt at each drawing with what was really drawn; captions left out do not appear in it.
    m_drawn.clear();
    painter.setPen(Foreground());
    const QFontMetrics metrics = painter.fontMetrics();
    for (const POSITION_CAPTION& caption :
         position_mode_captions(mode, m_x_channel, document ? document->GetMotionKind() : 0, start)) {
        // The test below takes the drop-down's own middle column, so the height of the caption
        // alone decides.
        const int row = ValueToY(caption.value);
        // A mode caption whose row falls on the drop-down is left out.
        if (!caption.object_caption && picker_area.isValid() &&
            picker_area.contains(QPoint(picker_area.center().x(), row + caption.below)))
            continue;
        // drawText takes the baseline, so the descent is taken off the text's bottom: row 120 with
        // 20 below gives a bottom of 145, and with a descent of 3 a baseline of 142.
        const int y = row + 5 + caption.below;
        // Right-aligned at four pixels left of the plot, the text's bottom on the row.
        const QPoint at(plot.left() - 4 - metrics.horizontalAdvance(caption.text), y - metrics.descent());
        painter.drawText(at, caption.text);
        m_drawn.push_back({caption.text, at});
    }
    painter.restore();
}

void MOT_POSITION_GRPH_VW::DrawPlot(QPainter& painter)
{
    BuildValueGrid();
    BuildTimeGrid();
    DrawGrid(painter);
    DrawSpanMarks(painter);
    // Stands where the other graphs draw their axes: captions take the place of the numbered
    // ticks. It also loads the channel, so the mode drawn is the present one.
    DrawPositionAxes(painter);
    DrawCurve(painter);
    DrawTimeCursor(painter);
}

void register_mot_graph_view()
{
    for (const GRAPH_CHANNEL_CLASS& row : graph_class_rows) {
        const QString name = QString::fromLatin1(row.name);
        // The maker holds its own copy of the name, since the local one ends with this turn of the
        // loop; the document handed to it is not used.
        register_view_class(name, [name](DIVUD_DOC*) -> DOC_VIEW* { return make_graph_view(name); });
    }
}
