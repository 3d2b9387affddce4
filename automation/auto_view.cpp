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

// Characters the edit would take for the end of a line inside one line of the log.
bool ends_a_line_in_the_edit(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
           c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// One line of the log (without its CR LF) as the edit shows it: a line longer than
// shown_line_limit shows its beginning and its length, so that laying it out costs the same
// whatever the line (a long line with nowhere to break it cost the edit time in the square
// of its length, again at every addition); a character the edit would break the line at is
// a blank.
QString shown_line(QStringView line)
{
    QString shown;
    if (line.size() > AUTO_VIEW::shown_line_limit) {
        qsizetype keep = AUTO_VIEW::shown_line_limit;
        if (line[keep - 1].isHighSurrogate())
            --keep;
        shown = line.left(keep).toString() + QStringLiteral(" \u2026 (%1 characters)").arg(line.size());
    } else {
        shown = line.toString();
    }
    for (QChar& c : shown)
        if (ends_a_line_in_the_edit(c))
            c = u' ';
    return shown;
}

// Text of the log as the edit shows it: each line shown, one break between two, and no
// empty line after a last CR LF.
QString shown_lines(QStringView text)
{
    QString shown;
    qsizetype from = 0;
    for (qsizetype end = text.indexOf(u"\r\n"); end >= 0; end = text.indexOf(u"\r\n", from)) {
        shown += shown_line(text.mid(from, end - from));
        shown += u'\n';
        from = end + 2;
    }
    if (from < text.size())
        shown += shown_line(text.mid(from));
    else if (!shown.isEmpty())
        shown.chop(1);
    return shown;
}

qsizetype line_ends_in(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(u"\r\n"); at >= 0; at = text.indexOf(u"\r\n", at + 2))
        ++count;
    return count;
}

// Selects the edit's text from the start of block first to the end of block last.
void select_blocks(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last)
{
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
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
    // The edit shows the log a line to a block (shown_lines), and is changed only where the
    // log changes, at its top and at its end, in one step: what an addition costs follows
    // its own lines, not the ones before it, and no line it shows is longer than
    // shown_line_limit and its count.
    QTextDocument* shown = m_log_edit->document();
    QTextCursor cursor(shown);
    cursor.beginEditBlock();
    if (m_log_text.size() > log_limit) {
        const qsizetype cut = m_log_text.size() / 2;
        // The lines the cut takes go, and the line it falls in is shown from where it now
        // begins (a CR LF it splits leaves its LF to the next line, a blank there).
        const qsizetype first_end = m_log_text.indexOf(u"\r\n", cut);
        if (first_end < 0) {
            select_blocks(cursor, shown->firstBlock(), shown->lastBlock());
            cursor.insertText(shown_lines(QStringView(m_log_text).mid(cut)));
        } else {
            const QTextBlock last =
                shown->findBlockByNumber(int(line_ends_in(QStringView(m_log_text).left(first_end))));
            select_blocks(cursor, shown->firstBlock(), last.isValid() ? last : shown->lastBlock());
            cursor.insertText(shown_line(QStringView(m_log_text).mid(cut, first_end - cut)));
        }
        m_log_text.remove(0, cut);
    }
    // The log's last line is shown anew with what continues it; after a last CR LF (whose
    // empty line the edit leaves out) the text begins a line of its own.
    const qsizetype last_end = m_log_text.lastIndexOf(u"\r\n");
    const qsizetype last_start = last_end < 0 ? 0 : last_end + 2;
    if (!m_log_text.isEmpty() && last_start == m_log_text.size()) {
        // Placed by position: a move would lay out the line it passes.
        cursor.setPosition(shown->characterCount() - 1);
        cursor.insertText(u'\n' + shown_lines(text));
    } else {
        select_blocks(cursor, shown->lastBlock(), shown->lastBlock());
        cursor.insertText(shown_lines(QStringView(m_log_text).mid(last_start).toString() + text));
    }
    m_log_text += text;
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
