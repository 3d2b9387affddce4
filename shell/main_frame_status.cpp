#include "shell/main_frame.h"

#include "shell/idle_loop.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace
{

// The room a pane leaves beside its text (its frame and a little air).
constexpr int pane_margin = 8;

// The string-table texts the panes show.
constexpr char16_t text_layer_format[] = u"Layer %1 of %2 %3";
constexpr char16_t text_locked[] = u"LOCKED";
constexpr char16_t text_clip[] = u"Clip";
constexpr char16_t text_rendering[] = u"Rendering";
constexpr char16_t text_coarse[] = u"Coarse";
constexpr char16_t text_fine[] = u"Fine";
constexpr char16_t text_insert[] = u"INS";
constexpr char16_t text_overtype[] = u"OVR";

// A bar's control: a tool button anywhere (the tools and effect windows keep theirs in
// plain widgets) or anything on a tool bar. The Tool Tips switch governs these.
bool on_tip_bar(const QWidget* widget)
{
    if (qobject_cast<const QToolButton*>(widget))
        return true;
    for (const QWidget* up = widget; up && !up->isWindow(); up = up->parentWidget())
        if (qobject_cast<const QToolBar*>(up))
            return true;
    return false;
}

// The message line's place in the bar: it takes the room the fixed panes leave and gives it
// to its label, whose size is fixed in turn, so that no text the label shows reaches a layout.
class STATUS_MESSAGE_HOLDER : public QWidget {
public:
    STATUS_MESSAGE_HOLDER(QLabel* label, QWidget* parent) : QWidget(parent), m_label(label)
    {
        m_label->setParent(this);
        m_label->move(0, 0);
        m_label->show();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_label->setFixedSize(size());
    }

private:
    QLabel* m_label;
};
} // namespace

// clang-format off
const STATUS_PANE_ROW status_pane_rows[status_pane_count] = {
    {pane_message, 0, u""},
    {pane_control, 33239, u"Pause Immed."},
    {pane_macro, 33236, u"Macro: XXXXXXXX"},
    {pane_layer, 33226, u"Layer xx of xx XXXXXXX XXXXXXXXXXXX"},
    {pane_cursor, 33224, u" Ln 8888, Dot 8888   "},
    {pane_step, 33235, u"Coarse"},
    {pane_typing, 33221, u"OVR"},
    {pane_caps, 59137, u"CAP"},
    {pane_num, 59138, u"NUM"},
    {pane_clock, 33223, u" 88:88 PM "},
};
// clang-format on

QString layer_pane_text(const LAYER_PANE_INFO& info)
{
    if (!info.title_document_open)
        return QStringLiteral(" ");
    if (!info.has_layer)
        return QString();
    QString text = QString::fromUtf16(text_layer_format)
                       .arg(info.number)
                       .arg(info.count)
                       .arg(info.locked ? QString::fromUtf16(text_locked) : QStringLiteral(" "));
    // The name and the clip mark are separate arguments so that '%' in a name stays text.
    if (!info.name.isEmpty())
        text += QLatin1Char(' ') + info.name;
    if (info.clip)
        text += QStringLiteral(" [") + QString::fromUtf16(text_clip) + QLatin1Char('-') + info.clip_word +
                QLatin1Char(']');
    return text;
}

QString clock_pane_text(const QTime& time)
{
    const int hour = time.hour();
    int shown = hour > 12 ? hour - 12 : hour;
    if (shown == 0)
        shown = 12;
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

// --- building the bar -----------------------------------------------------------------

void MAIN_FRAME::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("status_bar"));
    // A label whose size may change asks its parent's layout to run again whenever its text
    // does, and the status bar's layout is the main window's: every keystroke's cursor pane
    // would lay the whole window out again. So each pane has a fixed size, and the message
    // line, which stretches, stands in a holder of its own without a layout.
    int height = 0;
    for (const STATUS_PANE_ROW& row : status_pane_rows) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane_%1").arg(row.pane));
        m_panes[size_t(row.pane)].label = label;
        if (row.pane == pane_message)
            continue;
        // Each pane is as wide as its sizing text, as the string table sized it.
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        const QString sizing = QString::fromUtf16(row.sizing_text);
        m_panes[size_t(row.pane)].sizing_length = sizing.size();
        label->setText(sizing);
        height = std::max(height, label->sizeHint().height());
        label->clear();
        label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(sizing) + pane_margin);
    }
    auto* holder = new STATUS_MESSAGE_HOLDER(m_panes[pane_message].label, bar);
    holder->setObjectName(QStringLiteral("status_message_holder"));
    holder->setFixedHeight(height);
    bar->addWidget(holder, 1);
    for (const STATUS_PANE_ROW& row : status_pane_rows)
        if (row.pane != pane_message) {
            m_panes[size_t(row.pane)].label->setFixedHeight(height);
            bar->addPermanentWidget(m_panes[size_t(row.pane)].label);
        }
    // Whoever writes to the bar's own message line (the presenter) reaches pane 0.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty() || m_in_message_bridge)
            return;
        m_in_message_bridge = true;
        SetStatusText(text);
        statusBar()->clearMessage();
        m_in_message_bridge = false;
    });
}

// --- status bar -----------------------------------------------------------------------

void MAIN_FRAME::SetPane(int pane, const QString& text, bool enabled)
{
    PANE& entry = m_panes[size_t(pane)];
    entry.text = text;
    entry.enabled = enabled;
    // A disabled pane hides its text.
    const QString shown = enabled ? text : QString();
    if (entry.label->text() == shown) {
        entry.label->setEnabled(enabled);
        return;
    }
    // A text wider than the pane's sizing text (a long layer name) widens the pane once, so
    // that it is read whole; every text that fits leaves the window's layout alone. The
    // sizing texts are of the widest letters: a text of no more characters fits without
    // being measured (measuring shapes the text, a good part of a keystroke's cost).
    if (pane != pane_message && shown.size() > entry.sizing_length) {
        const int needed = entry.label->fontMetrics().horizontalAdvance(shown) + pane_margin;
        if (needed > entry.label->minimumWidth())
            entry.label->setFixedWidth(needed);
    }
    entry.label->setText(shown);
    entry.label->setEnabled(enabled);
}

QString MAIN_FRAME::PaneText(int pane) const
{
    if (pane < 0 || pane >= status_pane_count)
        return QString();
    const PANE& entry = m_panes[size_t(pane)];
    return entry.enabled ? entry.text : QString();
}

bool MAIN_FRAME::PaneEnabled(int pane) const
{
    return pane >= 0 && pane < status_pane_count && m_panes[size_t(pane)].enabled;
}

void MAIN_FRAME::SetStatusText(const QString& text)
{
    // The bar belongs to the main thread; a text from elsewhere is handed over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text]() { SetStatusText(text); }, Qt::QueuedConnection);
        return;
    }
    SetPane(pane_message, text, true);
    m_panes[pane_message].label->repaint();
}

void MAIN_FRAME::SetControlPaneText(const QString& text)
{
    m_control_text = text;
    RefreshStatusBar();
}

QString MAIN_FRAME::ComputeMacroPaneText() const
{
    if (m_hooks.macro_pane_text)
        return m_hooks.macro_pane_text();
    return idle_loop().IsBusy() ? QString::fromUtf16(text_rendering) : QStringLiteral(" ");
}

bool MAIN_FRAME::MacroPaneChanged() const
{
    return ComputeMacroPaneText() != m_macro_cache;
}

void MAIN_FRAME::RefreshStatusBar()
{
    // A closing frame's panes stay as they are.
    if (m_closing_flag || m_close_state != 0)
        return;

    SetPane(pane_control, m_control_text, true);

    m_macro_cache = ComputeMacroPaneText();
    SetPane(pane_macro, m_macro_cache, m_macro_cache != QStringLiteral(" "));

    LAYER_PANE_INFO layer;
    if (m_hooks.layer_info)
        m_hooks.layer_info(layer);
    SetPane(pane_layer, layer_pane_text(layer), layer.title_document_open);

    const QString cursor = m_hooks.cursor_position ? m_hooks.cursor_position() : QString();
    SetPane(pane_cursor, cursor, !cursor.isEmpty());

    const int step = m_hooks.step_size ? m_hooks.step_size() : -1;
    SetPane(pane_step, QString::fromUtf16(step == 1 ? text_fine : text_coarse), step >= 0);

    const int insert = m_hooks.insert_mode ? m_hooks.insert_mode() : -1;
    SetPane(pane_typing, QString::fromUtf16(insert == 1 ? text_insert : text_overtype), insert >= 0);

    SetPane(pane_caps, QStringLiteral("CAP"), m_hooks.caps_lock && m_hooks.caps_lock());
    SetPane(pane_num, QStringLiteral("NUM"), m_hooks.num_lock && m_hooks.num_lock());

    const QTime now = m_hooks.local_time ? m_hooks.local_time() : QTime::currentTime();
    SetPane(pane_clock, clock_pane_text(now), true);
}

void MAIN_FRAME::RefreshCursorPane()
{
    if (m_closing_flag || m_close_state != 0)
        return;
    const QString cursor = m_hooks.cursor_position ? m_hooks.cursor_position() : QString();
    SetPane(pane_cursor, cursor, !cursor.isEmpty());
}

// --- hover help and tool tips ---------------------------------------------------------

void MAIN_FRAME::ShowHoverHelp(const QString& text)
{
    QLabel* line = m_panes[pane_message].label;
    if (!line)
        return;
    const bool show = !text.isEmpty();
    if (show != m_hover_help_shown) {
        // The prompt is read whole: the fixed panes give it their room while it shows.
        for (int pane = pane_message + 1; pane < status_pane_count; ++pane)
            m_panes[size_t(pane)].label->setVisible(!show);
        m_hover_help_shown = show;
    }
    if (show) {
        line->setText(text);
    } else {
        const PANE& entry = m_panes[pane_message];
        line->setText(entry.enabled ? entry.text : QString());
    }
}

void MAIN_FRAME::SetToolTips(bool on)
{
    m_tool_tips = on;
    if (!on) {
        QToolTip::hideText();
        ShowHoverHelp(QString());
    }
}

bool MAIN_FRAME::FilterHelpEvent(QWidget* target, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (m_tool_tips || !on_tip_bar(target))
            return false;
        QToolTip::hideText();
        event->ignore();
        return true;
    case QEvent::StatusTip: {
        const QString text = static_cast<QStatusTipEvent*>(event)->tip();
        // With tips off a bar's controls say nothing on the status line either; menu
        // prompts still come.
        if (!text.isEmpty() && !m_tool_tips && on_tip_bar(target))
            return true;
        m_hover_source = text.isEmpty() ? nullptr : target;
        ShowHoverHelp(text);
        event->accept();
        return true;
    }
    case QEvent::Hide:
        // A control hidden under a resting pointer gets no leave event: its prompt must
        // not keep the panes away.
        if (m_hover_help_shown && (!m_hover_source || target == m_hover_source || target->isAncestorOf(m_hover_source)))
            ShowHoverHelp(QString());
        return false;
    case QEvent::MouseMove:
        // Nor does one that moved from under it (a bar shown above it shifts the others).
        if (m_hover_help_shown) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!m_hover_source || !m_hover_source->isVisible() ||
                !m_hover_source->rect().contains(m_hover_source->mapFromGlobal(at)))
                ShowHoverHelp(QString());
        }
        return false;
    default:
        return false;
    }
}
