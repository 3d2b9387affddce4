/*
 * Holds a read-only line edit that other code fills through SetText and reads back through Text.
 * The strip can exist before it has a place: PlaceInMenuBar puts it in the main window's menu bar
 * and may be called again after it has returned false.
 */
#include "editviews/style/keypad_line_window.h"

#include "platform/control_table.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>

KEYPAD_LINE_WINDOW::KEYPAD_LINE_WINDOW(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KEYPAD_LINE"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 3, 0);
    m_edit = new QLineEdit(this);
    set_dlg_item_id(m_edit, edit_id);
    m_edit->setReadOnly(true);
    m_edit->setFrame(false);
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    QFont bold = m_edit->font();
    bold.setBold(true);
    m_edit->setFont(bold);
    QPalette palette = m_edit->palette();
    // The two colours are copied from the application palette once, when the strip is built.
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    m_edit->setPalette(palette);
    m_edit->setMinimumWidth(120);
    layout->addWidget(m_edit);
}

KEYPAD_LINE_WINDOW::~KEYPAD_LINE_WINDOW() = default;

void KEYPAD_LINE_WINDOW::SetText(const QString& text)
{
    m_edit->setText(text);
}

QString KEYPAD_LINE_WINDOW::Text() const
{
    return m_edit->text();
}

bool KEYPAD_LINE_WINDOW::PlaceInMenuBar()
{
    MAIN_FRAME* frame = get_main_frame();
    if (!frame || frame->isMinimized())
        return false;
    QMenuBar* bar = frame->menuBar();
    if (!bar)
        return false;
    // A second call finds the strip already in the corner and leaves the bar alone. Otherwise the
    // menu bar becomes its parent, and since Qt hides a widget that gets a new parent, show() must
    // follow.
    if (bar->cornerWidget(Qt::TopRightCorner) != this)
        bar->setCornerWidget(this, Qt::TopRightCorner);
    show();
    return true;
}

void KEYPAD_LINE_WINDOW::focusInEvent(QFocusEvent* event)
{
    // The focus goes straight back to where it came from.
    QWidget::focusInEvent(event);
    if (QWidget* previous = QApplication::focusWidget(); previous == this)
        clearFocus();
}
