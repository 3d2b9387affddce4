#include "shell/command_bar/command_bar.h"

#include "core/errors.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/pgm.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace
{
QPointer<COMMAND_BAR> g_bar;
void (*g_dialog_opener)(const QString& text) = nullptr;

// The window kind of the command bar, for the window commands.
constexpr int kind_command_bar = -9;
constexpr int bar_channel_current = 3;
} // namespace

// ---- COMMAND_COMBO ------------------------------------------------------------------------

COMMAND_COMBO::COMMAND_COMBO(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // The history is kept in playing order, whatever is typed; the bar adds the lines itself.
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(COMMAND_BAR::history_limit);
    setMinimumContentsLength(60);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lineEdit()->installEventFilter(this);
}

void COMMAND_COMBO::StepCommandName(int direction)
{
    const QString name = step_command_name(lineEdit()->text(), direction);
    lineEdit()->setText(name);
    lineEdit()->selectAll();
}

bool COMMAND_COMBO::OwnKey(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Copy, paste and cut belong to the entry while the operator types in it, not to
        // the main window's commands on the same keys.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_X)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter plays, as the bar's default button; the combo itself adds nothing.
            emit playRequested();
            return true;
        }
        if (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) {
            StepCommandName(key->key() == Qt::Key_PageUp ? -2 : 2);
            return true;
        }
    }
    return false;
}

bool COMMAND_COMBO::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && OwnKey(event))
        return true;
    return QComboBox::eventFilter(watched, event);
}

bool COMMAND_COMBO::event(QEvent* event)
{
    if (OwnKey(event))
        return true;
    return QComboBox::event(event);
}

void COMMAND_COMBO::showPopup()
{
    // The entry that equals the line exactly is the one selected in the list.
    const QString line = lineEdit()->text();
    const int found = findText(line, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (view())
        view()->setCurrentIndex(found >= 0 ? model()->index(found, 0) : QModelIndex());
    QComboBox::showPopup();
    lineEdit()->setText(line);
}

void COMMAND_COMBO::hidePopup()
{
    // Qt also asks a list that is not dropped to close up (the bar disabled while a run
    // plays): only a list that was open gives the keyboard back to the window worked in.
    const bool dropped = view() && view()->window() != window() && view()->window()->isVisible();
    QComboBox::hidePopup();
    if (dropped)
        emit closedUp();
}

// ---- COMMAND_BAR --------------------------------------------------------------------------

COMMAND_BAR::COMMAND_BAR(QWidget* parent) : QToolBar(QStringLiteral("Command Bar"), parent)
{
    setObjectName(QStringLiteral("COMMAND_BAR"));
    setMovable(false);
    setFloatable(false);
    addWidget(new QLabel(QStringLiteral("Macro or command name:"), this));
    m_combo = new COMMAND_COMBO(this);
    m_combo->setToolTip(QStringLiteral("Macro or Command Name"));
    m_combo->setStatusTip(QStringLiteral("Name of Macro or Kavo command to run"));
    addWidget(m_combo);
    m_play = new QPushButton(QStringLiteral("&Play"), this);
    m_play->setDefault(true);
    m_play->setToolTip(QStringLiteral("Play Macro or Command"));
    m_play->setStatusTip(QStringLiteral("Play the specified macro or built-in command"));
    addWidget(m_play);
    m_prompt = new QPushButton(QStringLiteral("P&rompt"), this);
    m_prompt->setToolTip(QStringLiteral("Prompt for Command Parameters"));
    m_prompt->setStatusTip(QStringLiteral("Prompt for command parameters with a dialog box"));
    addWidget(m_prompt);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setToolTip(QStringLiteral("Hide Command Bar"));
    m_close->setStatusTip(QStringLiteral("Hide the Command Bar"));
    addWidget(m_close);

    connect(m_play, &QPushButton::clicked, this, &COMMAND_BAR::Play);
    connect(m_prompt, &QPushButton::clicked, this, &COMMAND_BAR::Prompt);
    connect(m_close, &QPushButton::clicked, this, &COMMAND_BAR::Close);
    connect(m_combo, &COMMAND_COMBO::playRequested, this, &COMMAND_BAR::Play);
    connect(m_combo, &COMMAND_COMBO::closedUp, this, [] {
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->ActivateDocument(0, create_never);
    });
}

COMMAND_BAR::~COMMAND_BAR() = default;

QLineEdit* COMMAND_BAR::Edit() const
{
    return m_combo->lineEdit();
}

QString COMMAND_BAR::Line() const
{
    return m_combo->lineEdit()->text();
}

QStringList COMMAND_BAR::History() const
{
    QStringList lines;
    for (int i = 0; i < m_combo->count(); ++i)
        lines << m_combo->itemText(i);
    return lines;
}

void COMMAND_BAR::AddToHistory(const QString& line)
{
    if (line.isEmpty())
        return;
    const QString shown = Line();
    while (m_combo->count() >= history_limit)
        m_combo->removeItem(0);
    m_combo->addItem(line);
    FitDropDown();
    m_combo->lineEdit()->setText(shown);
}

void COMMAND_BAR::FitDropDown()
{
    // The dropped list shows every entry.
    m_combo->setMaxVisibleItems(std::max(1, std::min(m_combo->count(), history_limit)));
}

void COMMAND_BAR::SetCommandText(const QString& text)
{
    AddToHistory(text);
    m_combo->lineEdit()->setText(text);
}

void COMMAND_BAR::FocusText(int position)
{
    QLineEdit* edit = m_combo->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    if (position < 0)
        edit->selectAll();
    else {
        edit->deselect();
        edit->setCursorPosition(position);
    }
}

void COMMAND_BAR::ShowErrorPosition(int position)
{
    if (position >= 1)
        FocusText(position - 1);
}

void COMMAND_BAR::Play()
{
    const QString line = Line();
    AddToHistory(line);
    if (DOC_MANAGER* manager = get_doc_manager())
        manager->ActivateDocument(0, create_never);
    if (!line.isEmpty()) {
        const K_ERROR_RECORD& record = k_error_record();
        m_watching = true;
        m_error_before = record.message;
        m_position_before = record.position;
        try {
            run_command_line(line);
            if (MAIN_FRAME* frame = get_main_frame())
                frame->ForceIdle();
        } catch (const DIVUD_EXCEPTION& error) {
            report_divud_exception(&error);
        }
    }
    m_combo->lineEdit()->setText(line);
    // The bar keeps the keys, the line selected: what is typed next is the next line, never
    // letters in the title (where they would replace a selected headline).
    if (isVisible())
        FocusText(-1);
}

void COMMAND_BAR::Prompt()
{
    const QString text = Line();
    m_play->setFocus(Qt::OtherFocusReason);
    if (g_dialog_opener)
        g_dialog_opener(text);
}

void COMMAND_BAR::Close()
{
    // As a command, so that hiding the bar is learned while recording.
    call_view_hide(EXEC_RUN, kind_command_bar, 0, bar_channel_current, false);
}

void COMMAND_BAR::ShowPendingError()
{
    if (!m_watching)
        return;
    const K_ERROR_RECORD& record = k_error_record();
    if (record.message == m_error_before && record.position == m_position_before)
        return;
    m_watching = false;
    if (record.show_location && record.mode == PGM_COMMAND_BAR)
        ShowErrorPosition(int(record.position));
}

COMMAND_BAR* create_command_bar(MAIN_FRAME* frame)
{
    auto* bar = new COMMAND_BAR(frame);
    if (frame) {
        frame->addToolBar(Qt::BottomToolBarArea, bar);
        frame->SetBarWindow(kind_command_bar, bar);
    }
    g_bar = bar;
    IDLE_HOOKS& idle = idle_hooks();
    auto previous = idle.show_pending_error;
    const QPointer<COMMAND_BAR> weak = bar;
    idle.show_pending_error = [weak, previous]() {
        if (previous)
            previous();
        if (weak)
            weak->ShowPendingError();
    };
    return bar;
}

COMMAND_BAR* get_command_bar()
{
    return g_bar.data();
}

void set_command_dialog_opener(void (*open)(const QString& text))
{
    g_dialog_opener = open;
}
