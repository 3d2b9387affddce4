#include "editviews/kedit/kedit_doc.h"

#include "core/errors.h"
#include "editviews/textinput/keyboard.h"
#include "klang/recorder.h"
#include "klang/execute.h"
#include "klang/pgm.h"
#include "platform/text_printer.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace
{
// Tab stops every 16 dialog units: four average characters.
constexpr int tab_columns = 4;
// The dedicated keyboard's lamps of the macro window's key and of the record key.
constexpr int lamp_macro_window = 207;
constexpr int lamp_record = 137;

QString expand_tabs(const QString& line)
{
    if (!line.contains(u'\t'))
        return line;
    QString out;
    for (const QChar c : line) {
        if (c == u'\t')
            out += QString(tab_columns - out.size() % tab_columns, u' ');
        else
            out += c;
    }
    return out;
}
} // namespace

KEDIT_VIEW::KEDIT_VIEW(QWidget* parent) : DOC_VIEW(parent), m_edit(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    // The system's fixed-pitch font stands in for the fixed font the window was made with.
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Undo is the program's, not the edit's own.
    m_edit->setUndoRedoEnabled(false);
    m_edit->setTabStopDistance(tab_columns * m_edit->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    m_edit->installEventFilter(this);
    QObject::connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        if (KEDIT_DOC* document = GetKeditDocument(); document && !m_filling)
            document->SetModifiedFlag(true);
    });
}

KEDIT_VIEW::~KEDIT_VIEW() = default;

KEDIT_DOC* KEDIT_VIEW::GetKeditDocument() const
{
    return dynamic_cast<KEDIT_DOC*>(GetDocument());
}

QString KEDIT_VIEW::Text() const
{
    // The plain-text form turns non-breaking spaces into blanks; the raw form keeps every
    // character and marks line ends as paragraph separators.
    QString text = m_edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void KEDIT_VIEW::SetText(const QString& text)
{
    const bool filling = m_filling;
    m_filling = true;
    m_edit->setPlainText(text);
    m_filling = filling;
}

void KEDIT_VIEW::GotoPosition(int position)
{
    if (position < 1)
        return;
    if (QWidget* frame = window(); frame && frame != this)
        frame->raise();
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(std::min(position - 1, int(m_edit->document()->characterCount()) - 1));
    m_edit->setTextCursor(cursor);
}

void KEDIT_VIEW::PlayText()
{
    try {
        compile_command(Text(), PGM_MACRO_EDITOR);
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->ActivateDocument(-2, create_never);
        if (MAIN_FRAME* frame = get_main_frame())
            frame->ForceIdle();
    } catch (const DIVUD_EXCEPTION& error) {
        report_divud_exception(&error);
    }
}

QString KEDIT_VIEW::StatusPosition() const
{
    const QTextCursor cursor = m_edit->textCursor();
    return QStringLiteral("Ln %1, Dot %2").arg(cursor.blockNumber() + 1).arg(cursor.positionInBlock() + 1);
}

void KEDIT_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    if (KEYBOARD* keyboard = get_keyboard()) {
        keyboard->SetKeyLight(lamp_macro_window, active);
        if (!recording_on())
            keyboard->SetKeyLight(lamp_record, false);
    }
}

TEXT_PRINT_JOB KEDIT_VIEW::PrintJob() const
{
    TEXT_PRINT_JOB job;
    if (const KEDIT_DOC* document = GetKeditDocument())
        job.title = document->GetTitle().isEmpty() ? document->GetPathName() : document->GetTitle();
    // The window does not wrap lines, so its lines are the text's lines.
    const QString text = Text();
    if (!text.isEmpty())
        for (const QString& line : text.split(u'\n'))
            job.lines << expand_tabs(line);
    job.font = m_edit->font();
    // A size in screen pixels would print tiny on a printer's dots: pages take points.
    if (job.font.pointSizeF() <= 0)
        job.font.setPointSizeF(job.font.pixelSize() * 72.0 / std::max(logicalDpiY(), 1));
    return job;
}

bool KEDIT_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return DOC_VIEW::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The edit keeps Ctrl+Z for itself: it comes here as a key, for the program's undo.
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) {
            if (MAIN_FRAME* frame = get_main_frame())
                frame->RunCommand(id_edit_undo);
            return true;
        }
        // Typing holds off the renderer's idle slices for a moment.
        idle_loop().SetTypingDeadline(true);
        break;
    case QEvent::KeyRelease:
        idle_loop().SetTypingDeadline(false);
        break;
    default:
        break;
    }
    return DOC_VIEW::eventFilter(watched, event);
}
