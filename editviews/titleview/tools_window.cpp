/*
 * Builds the tools window: a bar of buttons with pictures painted in code, and the frame and view
 * that hold it. A click makes TOOLS_BAR emit commandChosen, which TOOLS_VIEW hands to
 * TOOLS_DOC::OnCommand. The document then updates its views, and OnUpdate has the bar read its
 * check marks back from the document, so the bar keeps no tool state of its own. The bar starts
 * hidden in TOOLS_FRAME and moves into the view's layout at the first OnInitialUpdate; under
 * another kind of frame the view makes its own bar.
 */
#include "editviews/titleview/tools_window.h"

#include "editviews/editviews_registrations.h"
#include "klang/settings.h"
#include "editviews/titleview/tools_doc.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

// clang-format off
const TOOLS_BAR::BUTTON TOOLS_BAR::buttons[12] = {
    {id_tool_select, u"LAYER", u"Select text insertion point, select text or select a layer"},
    {id_tool_text, u"TEXT", u"Add a text layer to the current graphic"},
    {id_tool_curve, u"PENCIL", u"Add a curve to current baseline"},
    {id_tool_rectangle, u"RECTANGL", u"Add a rectangle to the current graphic"},
    {id_tool_ellipse, u"ELLIPSE_", u"Add an ellipse to the current graphic"},
    {id_arrow_move, u"MOVE", u"Alt + cursor key moves the selected characters or layer"},
    {id_arrow_scale, u"SCALE", u"Alt + up/down arrow scales; Alt + left/right arrow changes width"},
    {id_arrow_rotate, u"ROTATE", u"Alt + up/down arrow rotates; Alt + left/right arrow skews (italicizes)"},
    {id_arrow_kern, u"KERN", u"Alt + left/right arrow kerns; Alt + up/down arrow changes leading"},
    {id_edit_cut, u"EDITCUT", u"Cut the selection and put it on the Clipboard"},
    {id_edit_copy, u"EDITCOPY", u"Copy the selection and put it on the Clipboard"},
    {id_edit_paste, u"EDITPAST", u"Insert Clipboard contents"},
};
// clang-format on

namespace
{
constexpr int picture_size = 20;
// Leaves 3 pixels round the picture on each side: (26 - 20) / 2.
constexpr int button_size = 26;

// Where each button stands on the bar: the drawing tools and the clipboard above, the
// arrow modes below. The text and curve buttons share a place.
struct PLACE {
    int id;
    int row;
    int column;
};
// Matched to the buttons table by id, not by position. A button without a row here would stay
// outside the grid layout, so a new button needs an entry in both tables. Paste stands in the
// lower row, under Cut.
constexpr PLACE places[] = {
    {id_tool_select, 0, 0}, {id_tool_text, 0, 1},   {id_tool_curve, 0, 1},    {id_tool_rectangle, 0, 2},
    {id_tool_ellipse, 0, 3}, {id_edit_cut, 0, 4},   {id_edit_copy, 0, 5},     {id_arrow_move, 1, 0},
    {id_arrow_scale, 1, 1},  {id_arrow_rotate, 1, 2}, {id_arrow_kern, 1, 3}, {id_edit_paste, 1, 4},
};

// Decides which buttons can stay down. The clipboard commands are momentary, so their buttons are
// not checkable and Refresh passes over them.
bool is_tool_or_mode(int id)
{
    switch (id) {
    case id_tool_select:
    case id_tool_text:
    case id_tool_curve:
    case id_tool_rectangle:
    case id_tool_ellipse:
    case id_arrow_move:
    case id_arrow_scale:
    case id_arrow_rotate:
    case id_arrow_kern: return true;
    default: return false;
    }
}

void arrow_head(QPainter& p, QPointF tip, QPointF from)
{
    // The head is a triangle 4 long and 6 wide, built from the unit vector u along the arrow and
    // its normal n. For tip (10, 2) and from (10, 10), u is (0, -1) and n is (1, 0), which puts
    // the back corners at (13, 6) and (7, 6).
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    // Coinciding points have no direction, and the division below would be by zero.
    if (length <= 0.0)
        return;
    const QPointF u(d.x() / length, d.y() / length);
    const QPointF n(-u.y(), u.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - u * 4.0 + n * 3.0);
    head.lineTo(tip - u * 4.0 - n * 3.0);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

void arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    arrow_head(p, to, from);
}
} // namespace

QPixmap tools_button_picture(const QString& bitmap)
{
    // The pixels of a new QPixmap are undefined, so it is filled before painting. A name that
    // matches no branch gives a fully transparent picture.
    QPixmap picture(picture_size, picture_size);
    // Pure green is the transparent colour of the program's pictures.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    const QRectF all(0, 0, picture_size, picture_size);
    if (bitmap == QLatin1String("LAYER")) {
        QPainterPath cursor;
        cursor.moveTo(6, 3);
        cursor.lineTo(6, 16);
        cursor.lineTo(9, 13);
        cursor.lineTo(11.5, 18);
        cursor.lineTo(13.5, 17);
        cursor.lineTo(11, 12);
        cursor.lineTo(15, 12);
        cursor.closeSubpath();
        // Filled before it is outlined, so that the white does not cover the inner half of the
        // line.
        p.fillPath(cursor, Qt::white);
        p.drawPath(cursor);
    } else if (bitmap == QLatin1String("TEXT")) {
        p.drawText(all, Qt::AlignCenter, QStringLiteral("A"));
    } else if (bitmap == QLatin1String("PENCIL")) {
        p.drawLine(QPointF(4, 16), QPointF(15, 5));
        p.drawLine(QPointF(6, 17), QPointF(17, 6));
        p.drawLine(QPointF(3, 18), QPointF(4, 16));
        p.drawLine(QPointF(3, 18), QPointF(6, 17));
    } else if (bitmap == QLatin1String("RECTANGL")) {
        p.drawRect(QRectF(3.5, 5.5, 13, 9));
    } else if (bitmap == QLatin1String("ELLIPSE_")) {
        p.drawEllipse(QRectF(3.5, 5.5, 13, 9));
    } else if (bitmap == QLatin1String("MOVE")) {
        const QPointF c(10, 10);
        arrow(p, c, QPointF(10, 2));
        arrow(p, c, QPointF(10, 18));
        arrow(p, c, QPointF(2, 10));
        arrow(p, c, QPointF(18, 10));
    } else if (bitmap == QLatin1String("SCALE")) {
        p.drawRect(QRectF(3.5, 8.5, 8, 8));
        arrow(p, QPointF(8, 12), QPointF(17, 3));
    } else if (bitmap == QLatin1String("ROTATE")) {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at the top, (10, 4), runs through the left and the bottom and ends at
        // the right, (16, 10).
        p.drawArc(QRectF(4, 4, 12, 12), 90 * 16, 270 * 16);
        // The tip sits on the arc's starting point and, coming from (14, 4), points left.
        arrow_head(p, QPointF(10, 4), QPointF(14, 4));
    } else if (bitmap == QLatin1String("KERN")) {
        // The painter holds its own copy of the font, so the smaller size has to be set on it
        // again.
        font.setPixelSize(10);
        p.setFont(font);
        p.drawText(QRectF(0, 0, picture_size, 12), Qt::AlignCenter, QStringLiteral("AV"));
        arrow(p, QPointF(8, 16), QPointF(2, 16));
        arrow(p, QPointF(12, 16), QPointF(18, 16));
    } else if (bitmap == QLatin1String("EDITCUT")) {
        p.drawEllipse(QRectF(3, 13, 4, 4));
        p.drawEllipse(QRectF(13, 13, 4, 4));
        p.drawLine(QPointF(6, 13), QPointF(13, 3));
        p.drawLine(QPointF(14, 13), QPointF(7, 3));
    } else if (bitmap == QLatin1String("EDITCOPY")) {
        p.fillRect(QRectF(3.5, 3.5, 9, 11), Qt::white);
        p.drawRect(QRectF(3.5, 3.5, 9, 11));
        // The white fill hides the part of the first sheet's outline that lies under the second
        // sheet.
        p.fillRect(QRectF(7.5, 6.5, 9, 11), Qt::white);
        p.drawRect(QRectF(7.5, 6.5, 9, 11));
    } else if (bitmap == QLatin1String("EDITPAST")) {
        p.fillRect(QRectF(4.5, 4.5, 11, 13), QColor(0xC8, 0xA0, 0x60));
        p.drawRect(QRectF(4.5, 4.5, 11, 13));
        p.fillRect(QRectF(7.5, 2.5, 5, 4), Qt::lightGray);
        p.drawRect(QRectF(7.5, 2.5, 5, 4));
    }
    return picture;
}

// ---------------------------------------------------------------------------------------
// TOOLS_BAR

TOOLS_BAR::TOOLS_BAR(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TOOLS_BAR"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    for (const BUTTON& row : buttons) {
        auto* button = new QToolButton(this);
        const QString bitmap = QString::fromUtf16(row.bitmap);
        button->setObjectName(bitmap);
        button->setIcon(QIcon(tools_button_picture(bitmap)));
        button->setIconSize(QSize(picture_size, picture_size));
        button->setFixedSize(button_size, button_size);
        button->setCheckable(is_tool_or_mode(row.id));
        button->setAutoRaise(false);
        // A tool button takes no focus, so the window being edited stays the active one.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStatusTip(QString::fromUtf16(row.prompt));
        // The id kept on the button is how Button and Refresh find out which command it stands
        // for.
        button->setProperty("command", row.id);
        button->installEventFilter(this);
        const int id = row.id;
        connect(button, &QToolButton::clicked, this, [this, id] { emit commandChosen(id); });
        // The button is already a child of the bar, which deletes it; the grid only places it.
        for (const PLACE& place : places)
            if (place.id == row.id)
                grid->addWidget(button, place.row, place.column);
        m_buttons.push_back(button);
    }
    // Text and curve occupy the same cell, so one of them must be hidden. This matches the
    // document's initial m_curve_button of false.
    Button(id_tool_curve)->hide();
    // Taken after the buttons are in the grid. Six columns give 6 * 26 + 5 * 1 + 4 = 165 pixels of
    // width, and two rows give 2 * 26 + 1 + 4 = 57 of height.
    setFixedSize(sizeHint());
}

QToolButton* TOOLS_BAR::Button(int id) const
{
    for (QToolButton* button : m_buttons)
        if (button->property("command").toInt() == id)
            return button;
    // Refresh and the constructor use the result for the text and curve ids unchecked, so both
    // must stay in the buttons table.
    return nullptr;
}

void TOOLS_BAR::Refresh(const TOOLS_DOC* document)
{
    if (!document)
        return;
    for (QToolButton* button : m_buttons) {
        const int id = button->property("command").toInt();
        if (!button->isCheckable())
            continue;
        COMMAND_UI ui;
        ui.id = id;
        // The cast is needed because OnUpdateCommand is not const, although it changes nothing in
        // the document. setChecked does not emit clicked, so a refresh sends no command back.
        if (const_cast<TOOLS_DOC*>(document)->OnUpdateCommand(ui))
            button->setChecked(ui.checked);
    }
    Button(id_tool_curve)->setVisible(document->CurveButtonShown());
    Button(id_tool_text)->setVisible(!document->CurveButtonShown());
}

void TOOLS_BAR::SetToolTips(bool on)
{
    // The tip reuses the status prompt; an empty string turns it off.
    for (QToolButton* button : m_buttons)
        button->setToolTip(on ? button->statusTip() : QString());
}

bool TOOLS_BAR::eventFilter(QObject* watched, QEvent* event)
{
    // The button's prompt on the status line while the button is down.
    if (event->type() == QEvent::MouseButtonPress)
        if (auto* button = qobject_cast<QToolButton*>(watched))
            status_message_text(button->statusTip());
    // The press is watched, not consumed: the base class returns false, so the button still
    // receives it and the click follows.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// TOOLS_FRAME and TOOLS_VIEW

TOOLS_FRAME::TOOLS_FRAME(QWidget* parent) : CHILD_FRAME(parent), m_bar(new TOOLS_BAR(this))
{
    // A click inside the window (a tool button) gives it no focus and so does not make it
    // the active window: the window being edited stays active. Its caption still does.
    setFocusPolicy(Qt::NoFocus);
    // Kept out of sight until DockBar gives it a place in the view.
    m_bar->hide();
}

void TOOLS_FRAME::DockBar(QWidget* view)
{
    if (!m_bar || !view || !view->layout())
        return;
    // The view becomes the bar's parent and so its owner. Changing the parent also hides a widget,
    // which is why show() is called at the end.
    m_bar->setParent(view);
    if (auto* row = qobject_cast<QHBoxLayout*>(view->layout()))
        row->insertWidget(0, m_bar);
    m_bar->show();
}

TOOLS_VIEW::TOOLS_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("TOOLS_VIEW"));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch takes the spare width. The bar is inserted at index 0, before it, and so stays
    // at the left edge.
    row->addStretch(1);
}

TOOLS_DOC* TOOLS_VIEW::GetToolsDocument() const
{
    // Null when there is no document or it is of another class; OnCommand and Refresh both accept
    // that.
    return dynamic_cast<TOOLS_DOC*>(GetDocument());
}

bool TOOLS_VIEW::OnCommand(int id)
{
    TOOLS_DOC* document = GetToolsDocument();
    return document && document->OnCommand(id);
}

void TOOLS_VIEW::OnInitialUpdate()
{
    // Guards against a repeated initial update, which would otherwise connect commandChosen again
    // and run each command twice.
    if (!m_bar) {
        if (auto* frame = qobject_cast<TOOLS_FRAME*>(child_frame_of(this))) {
            frame->DockBar(this);
            m_bar = frame->Bar();
        } else {
            m_bar = new TOOLS_BAR(this);
            // The cast relies on the constructor having installed a QHBoxLayout.
            static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_bar);
        }
        connect(m_bar, &TOOLS_BAR::commandChosen, this, [this](int id) { OnCommand(id); });
    }
    const SETTINGS* settings = GetSettings();
    // Tips are shown when there are no settings to ask.
    m_bar->SetToolTips(!settings || settings->tooltips != 0);
    m_bar->Refresh(GetToolsDocument());
    DOC_VIEW::OnInitialUpdate();
}

void TOOLS_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    // The bar does not exist before OnInitialUpdate, and an update may come earlier.
    if (m_bar)
        m_bar->Refresh(GetToolsDocument());
    DOC_VIEW::OnUpdate(sender, hint, hint_object);
}

void register_tools_window()
{
    // Registers factories by class name; no window is made until one of them is called.
    register_view_class(QStringLiteral("TOOLS_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new TOOLS_VIEW; });
    register_frame_class(QStringLiteral("TOOLS_FRAME"), []() -> CHILD_FRAME* { return new TOOLS_FRAME; });
}
