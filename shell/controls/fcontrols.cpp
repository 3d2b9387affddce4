#include "shell/controls/fcontrols.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "platform/private_message.h"
#include "shell/idle_loop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QWheelEvent>

KCOLOR* query_colour_at(QWidget* widget, const QPoint& local)
{
    if (!widget)
        return nullptr;
    return reinterpret_cast<KCOLOR*>(send_private_message(widget, WM_QUERY_COLOR_AT, local.x(), local.y()));
}

QPoint colour_query_point(intptr_t first, intptr_t second)
{
    return QPoint(int(first), int(second));
}

void notify_parent(QWidget* control, int notification)
{
    if (!control || !control->parentWidget())
        return;
    const intptr_t first = (intptr_t(notification) << 16) | (dlg_item_id(control) & 0xFFFF);
    send_private_message(control->parentWidget(), WM_CONTROL_COMMAND, first, reinterpret_cast<intptr_t>(control));
}

// ---- FCOMBO ----

FCOMBO::FCOMBO(QWidget* parent) : QComboBox(parent)
{
    Init(this);
    setInsertPolicy(QComboBox::NoInsert);
}

bool FCOMBO::SubclassItem(int id, QWidget* parent, int flags)
{
    if (auto* item = qobject_cast<QComboBox*>(dlg_item(parent, id)))
        setEditable(item->isEditable());
    take_over_dlg_item(this, id, parent);
    m_flags = flags;
    return true;
}

void FCOMBO::AddItem(const QString& text, const DISPLAY_NAME* table)
{
    FSTRING shown(text);
    if (m_flags & underscores_as_blanks)
        shown.ReplaceChar(u'_', u' ');
    if (table)
        shown.MapByTable(table, false);
    if (!shown.isEmpty())
        addItem(shown);
}

void FCOMBO::FillFromChoiceTable(const CHOICE_TABLE_ENTRY* rows, const DISPLAY_NAME* table)
{
    if (!rows)
        return;
    clear();
    for (const CHOICE_TABLE_ENTRY* row = rows;; ++row) {
        AddItem(row->keyword ? QString::fromUtf16(row->keyword) : QString(), table);
        if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
            break;
    }
    SizeDropWidthToText();
}

void FCOMBO::FillFromStringArray(const QStringList& strings)
{
    clear();
    addItems(strings);
    SizeDropWidthToText();
}

void FCOMBO::SizeDropWidthToText()
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_drop_width = widest + 2 * frame + scroll;
    view()->setMinimumWidth(m_drop_width);
}

void FCOMBO::SetDropDownRows(int n)
{
    setMaxVisibleItems(std::max(1, std::min(n, count())));
}

void FCOMBO::SelectIndex(int index)
{
    setCurrentIndex(index < 0 || index >= count() ? -1 : index);
    if (currentIndex() < 0 && isEditable())
        setEditText(QString());
}

void FCOMBO::ExchangeText(EXCHANGE dx, QString& text, const DISPLAY_NAME* table)
{
    if (dx == exchange_save) {
        FSTRING chosen(currentIndex() >= 0 ? itemText(currentIndex()) : QString());
        if (m_flags & underscores_as_blanks)
            chosen.ReplaceChar(u' ', u'_');
        if (table)
            chosen.MapByTable(table, true);
        text = chosen;
        return;
    }
    if (text.isEmpty()) {
        SelectIndex(-1);
        return;
    }
    FSTRING shown(text);
    if (m_flags & underscores_as_blanks)
        shown.ReplaceChar(u'_', u' ');
    if (table)
        shown.MapByTable(table, false);
    // As a list selects a string: the first item that begins with it, case ignored.
    const int found = findText(shown, Qt::MatchStartsWith);
    if (found >= 0)
        setCurrentIndex(found);
}

void FCOMBO::wheelEvent(QWheelEvent* event)
{
    if (rect().contains(event->position().toPoint()))
        QComboBox::wheelEvent(event);
    else
        event->accept();
}

void FCOMBO::showPopup()
{
    if (m_drop_width > 0)
        view()->setMinimumWidth(m_drop_width);
    QComboBox::showPopup();
}

void CLIP_NAME_COMBO::hidePopup()
{
    QComboBox::hidePopup();
    if (currentIndex() < 0)
        setEditText(m_restore);
}

// ---- FEDIT ----

FEDIT::FEDIT(QWidget* parent) : QLineEdit(parent)
{
    Init(this);
}

void FEDIT::SelectAllIfAsked()
{
    if (!m_select_all)
        return;
    setSelection(0, int(text().size()));
    // The start of the text in sight, as a scrolled caret would show it.
    home(true);
    setSelection(0, int(text().size()));
}

void FEDIT::ExchangeText(EXCHANGE dx, QString& value)
{
    if (dx == exchange_save) {
        SelectAllIfAsked();
        value = text();
        return;
    }
    if (text() != value)
        setText(value);
    SelectAllIfAsked();
}

void FEDIT::focusOutEvent(QFocusEvent* event)
{
    // The key that took the keyboard away (Enter, Tab) is let go elsewhere: the field's
    // pause of the idle work for typing ends here, not at a release it never sees.
    idle_loop().SetTypingDeadline(false);
    m_last_focus = QApplication::focusWidget();
    QLineEdit::focusOutEvent(event);
    SelectAllIfAsked();
}

void FEDIT::keyPressEvent(QKeyEvent* event)
{
    idle_loop().SetTypingDeadline(true);
    QLineEdit::keyPressEvent(event);
}

void FEDIT::keyReleaseEvent(QKeyEvent* event)
{
    idle_loop().SetTypingDeadline(false);
    QLineEdit::keyReleaseEvent(event);
}

// ---- STATIC_CLEAR_BGD ----

STATIC_CLEAR_BGD::STATIC_CLEAR_BGD(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

void STATIC_CLEAR_BGD::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (font)
        painter.setFont(*font);
    painter.setPen(text_colour);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
}

// ---- FFORM_VIEW ----

FFORM_VIEW::FFORM_VIEW(QWidget* parent) : QWidget(parent)
{
    // Statics, buttons and the form itself on the button face; edits and lists keep
    // the window colour of their own palette role.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != this && isAncestorOf(now))
            m_remembered = now;
    });
}

namespace
{
bool is_auto_radio(const QWidget* widget)
{
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    return radio && (radio->autoExclusive() || radio->group());
}

bool is_checked_radio(const QWidget* widget)
{
    return is_auto_radio(widget) && static_cast<const QRadioButton*>(widget)->isChecked();
}
} // namespace

void FFORM_VIEW::focusInEvent(QFocusEvent* event)
{
    QWidget* remembered = m_remembered;
    auto* radio = qobject_cast<QRadioButton*>(remembered);
    if (radio && is_auto_radio(radio) && !radio->isChecked() && radio->isVisible() && radio->isEnabled()) {
        // Walk the group forward from the remembered button, round to it again.
        QList<QAbstractButton*> members;
        if (radio->group())
            members = radio->group()->buttons();
        else if (radio->parentWidget())
            for (QRadioButton* other : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                if (other->autoExclusive())
                    members.append(other);
        const qsizetype start = members.indexOf(radio);
        for (qsizetype k = 1; start >= 0 && k < members.size(); ++k) {
            QAbstractButton* candidate = members[(start + k) % members.size()];
            if (is_checked_radio(candidate)) {
                m_remembered = candidate;
                break;
            }
        }
    }
    QWidget::focusInEvent(event);
    if (m_remembered)
        m_remembered->setFocus(event->reason());
}

// ---- CARET ----

void CARET::Show()
{
    if (!m_owner || !m_owner->hasFocus())
        return;
    m_shown = true;
    m_owner->update(Rect());
}

void CARET::Hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_owner)
        m_owner->update(Rect());
}

void CARET::Paint(QPainter& painter) const
{
    if (!m_shown)
        return;
    painter.save();
    if (m_kind == grey) {
        painter.fillRect(Rect(), QBrush(Qt::gray, Qt::Dense4Pattern));
    } else {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Rect(), Qt::white);
    }
    painter.restore();
}
