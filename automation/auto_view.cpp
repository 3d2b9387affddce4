#include "automation/auto_view.h"

#include "automation/auto_doc.h"
#include "automation/emem_view.h"
#include "klang/settings.h"
#include "shell/child_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimerEvent>

#include <chrono>
#include <thread>
#include <utility>

namespace
{
// The wait between closing the link and connecting again; empty: the real clock.
AUTO_VIEW::PAUSE& reconnect_pause()
{
    static AUTO_VIEW::PAUSE pause;
    return pause;
}

// How many CR LF the text holds: each is one line break in the edit.
qsizetype line_ends_in(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(u"\r\n"); at >= 0; at = text.indexOf(u"\r\n", at + 2))
        ++count;
    return count;
}
} // namespace

AUTO_VIEW::AUTO_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    if (const SETTINGS* settings = GetSettings()) {
        m_enabled = settings->automation_enabled != 0;
        m_wide_input = settings->automation_unicode != 0;
        m_machine_id = settings->automation_id;
        m_port = settings->automation_hostname;
        m_type = std::clamp<int>(settings->automation_type, 0, 3);
        m_default_doc = settings->automation_buffer == 1 ? 1 : 0;
    }
    m_applied_type = m_type;
    m_applied_wide_input = m_wide_input;

    auto* grid = new QGridLayout(this);
    m_enabled_box = new QCheckBox(tr("Automation &Enabled"), this);
    m_type_list = new QComboBox(this);
    m_type_list->addItems({QStringLiteral("None"), QStringLiteral("EMEM"), QStringLiteral("PEGS"), QStringLiteral("I.I.I.")});
    m_id_edit = new QLineEdit(this);
    m_id_edit->setValidator(new QIntValidator(0, 9999, m_id_edit));
    m_port_edit = new QLineEdit(this);
    m_clear_button = new QPushButton(tr("Clear"), this);
    m_log_edit = new QPlainTextEdit(this);
    m_log_edit->setReadOnly(true);
    // The log only grows at its end and is cut at its top: nothing to undo, and an undo
    // record of every line would grow without end.
    m_log_edit->setUndoRedoEnabled(false);
    m_default_doc_label = new QLabel(tr("Default Doc"), this);
    m_default_doc_list = new QComboBox(this);
    m_default_doc_list->addItems({QStringLiteral("Preview"), QStringLiteral("Program")});
    m_unicode_box = new QCheckBox(tr("CMD in Unicode"), this);

    auto* type_label = new QLabel(tr("&Type"), this);
    type_label->setBuddy(m_type_list);
    auto* id_label = new QLabel(tr("&ID"), this);
    id_label->setBuddy(m_id_edit);
    auto* port_label = new QLabel(tr("&Port"), this);
    port_label->setBuddy(m_port_edit);
    grid->addWidget(m_enabled_box, 0, 0, 1, 2);
    grid->addWidget(type_label, 0, 2);
    grid->addWidget(m_type_list, 0, 3);
    grid->addWidget(id_label, 0, 4);
    grid->addWidget(m_id_edit, 0, 5);
    grid->addWidget(port_label, 0, 6);
    grid->addWidget(m_port_edit, 0, 7);
    grid->addWidget(m_clear_button, 0, 8);
    grid->addWidget(new QLabel(tr("Status"), this), 1, 0);
    grid->addWidget(m_log_edit, 1, 1, 2, 6);
    grid->addWidget(m_default_doc_label, 1, 7);
    grid->addWidget(m_default_doc_list, 1, 8);
    grid->addWidget(m_unicode_box, 2, 7, 1, 2);

    connect(m_enabled_box, &QCheckBox::clicked, this, [this] { ToggleEnabled(); });
    connect(m_unicode_box, &QCheckBox::clicked, this, [this] { ToggleUnicode(); });
    connect(m_id_edit, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(m_port_edit, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(m_type_list, &QComboBox::activated, this, [this] {
        MarkChanged();
        // The boxes follow the type at once.
        m_type = m_type_list->currentIndex();
        DataExchange(false);
    });
    connect(m_default_doc_list, &QComboBox::activated, this, [this] { MarkChanged(); });
    connect(m_clear_button, &QPushButton::clicked, this, [this] { ClearLog(); });
    m_idle_timer = startTimer(100);
}

AUTO_DOC* AUTO_VIEW::GetAutoDocument() const
{
    return dynamic_cast<AUTO_DOC*>(GetDocument());
}

void AUTO_VIEW::OnInitialUpdate()
{
    DataExchange(false);
    ApplySettings();
}

void AUTO_VIEW::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_idle_timer) {
        OnIdle();
        return;
    }
    DOC_VIEW::timerEvent(event);
}

void AUTO_VIEW::MarkChanged()
{
    if (!m_filling)
        m_changed = true;
}

void AUTO_VIEW::ToggleEnabled()
{
    DataExchange(true);
    m_enabled = m_type != 0 && !m_enabled;
    ApplySettings();
    DataExchange(false);
}

void AUTO_VIEW::ToggleUnicode()
{
    DataExchange(true);
    m_wide_input = m_type != 0 && !m_wide_input;
    ApplySettings();
    DataExchange(false);
}

void AUTO_VIEW::ClearLog()
{
    m_log_text.clear();
    m_log_edit->clear();
}

void AUTO_VIEW::DataExchange(bool take)
{
    m_filling = true;
    if (take) {
        m_machine_id = m_id_edit->text().toInt();
        m_port = m_port_edit->text();
        m_type = std::max(0, m_type_list->currentIndex());
        m_default_doc = std::max(0, m_default_doc_list->currentIndex());
    } else {
        m_id_edit->setText(QString::number(m_machine_id));
        m_port_edit->setText(m_port);
        m_type_list->setCurrentIndex(m_type);
        m_default_doc_list->setCurrentIndex(m_default_doc);
    }
    // Type None switches the link and the width off.
    if (m_type == 0) {
        m_enabled = false;
        m_wide_input = false;
    }
    m_enabled_box->setEnabled(m_type != 0);
    m_unicode_box->setEnabled(m_type != 0);
    m_enabled_box->setChecked(m_enabled);
    m_unicode_box->setChecked(m_wide_input);
    m_default_doc_label->setEnabled(m_type == 3);
    m_default_doc_list->setEnabled(m_type == 3);
    m_port_edit->setEnabled(true);
    if (AUTO_DOC* document = GetAutoDocument())
        AppendLog(document->TakePendingLog());
    m_filling = false;
}

void AUTO_VIEW::AppendLog(const QString& text)
{
    if (text.isEmpty())
        return;
    // The edit holds the log with CR LF as one break and without the last line's end. It is
    // changed where the log changes, at its top and at its end, in one step, never written
    // anew: what a message costs here follows its own lines, not the (perhaps very long)
    // ones before it, which are laid out again only where they are still shown.
    qsizetype gone = 0;
    if (m_log_text.size() > log_limit) {
        const qsizetype cut = m_log_text.size() / 2;
        // A CR LF counts once in the edit; one split by the cut stays whole there (its LF is
        // kept).
        gone = cut - line_ends_in(QStringView(m_log_text).left(cut + 1));
        m_log_text.remove(0, cut);
    }
    // The line end the edit left out comes before the new text; the new text's last one is
    // left out in turn.
    const bool ended_line = m_log_text.endsWith(u'\n');
    m_log_text += text;
    QString added = text;
    added.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (added.endsWith(u'\n'))
        added.chop(1);
    if (ended_line)
        added.prepend(u'\n');
    // One edit block: the layout hears of the change once, and the cursor is placed by
    // position (moving it would lay out the line it stands on, the cut one among them).
    QTextDocument* shown = m_log_edit->document();
    QTextCursor cursor(shown);
    cursor.beginEditBlock();
    if (gone > 0) {
        // The line the cut falls in is laid out again only when it is shown.
        shown->firstBlock().clearLayout();
        cursor.setPosition(int(gone), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(shown->characterCount() - 1);
    cursor.insertText(added);
    cursor.endEditBlock();
    m_log_edit->verticalScrollBar()->setValue(m_log_edit->verticalScrollBar()->maximum());
}

AUTO_VIEW::PAUSE AUTO_VIEW::SetPause(PAUSE pause)
{
    return std::exchange(reconnect_pause(), std::move(pause));
}

void AUTO_VIEW::ApplySettings()
{
    AUTO_DOC* document = GetAutoDocument();
    SETTINGS* settings = GetSettings();
    if (!document)
        return;
    document->SetType(m_type);
    if (settings)
        settings->automation_type = m_type;
    if (settings && settings->automation_buffer != m_default_doc) {
        settings->automation_buffer = m_default_doc;
        document->SetTargetBuffer(m_default_doc == 1 ? 1 : 2);
    }
    document->SetMachineId(m_machine_id);
    if (settings) {
        settings->automation_id = m_machine_id;
        settings->automation_unicode = m_wide_input ? 1 : 0;
        settings->automation_enabled = m_enabled ? 1 : 0;
    }
    if (!m_enabled) {
        document->SetEnabled(false);
    } else if (document->IsEnabled()) {
        if (m_port == m_applied_port && m_type == m_applied_type && m_wide_input == m_applied_wide_input &&
            document->IsLinkOpen()) {
            if (!document->SetEnabled(true)) {
                m_enabled = false;
                DataExchange(false);
            }
        } else {
            document->CloseLink();
            if (const PAUSE& pause = reconnect_pause(); pause)
                pause(reconnect_pause_ms);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(reconnect_pause_ms));
            document->Connect(m_port);
            m_applied_port = m_port;
            m_applied_type = m_type;
            m_applied_wide_input = m_wide_input;
            document->SetTargetBuffer(m_default_doc == 1 ? 1 : 2);
        }
    } else {
        document->Connect(m_port);
        m_applied_port = m_port;
        m_applied_type = m_type;
        m_applied_wide_input = m_wide_input;
        document->SetTargetBuffer(m_default_doc == 1 ? 1 : 2);
        if (!document->IsLinkOpen()) {
            m_enabled = false;
            document->SetEnabled(false);
            DataExchange(false);
        }
    }
    if (settings)
        settings->automation_hostname = m_port;
}

int AUTO_VIEW::OnIdle()
{
    if (m_changed) {
        DataExchange(true);
        ApplySettings();
        m_changed = false;
        DataExchange(false);
    } else if (AUTO_DOC* document = GetAutoDocument()) {
        AppendLog(document->TakePendingLog());
    }
    if (AUTO_DOC* document = GetAutoDocument())
        document->OnIdleWork();
    return 0;
}

void register_automation_views()
{
    register_view_class(QStringLiteral("AUTO_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new AUTO_VIEW; });
    register_view_class(QStringLiteral("EMEM_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new EMEM_VIEW; });
}
