#include "editviews/kedit/kedit_doc.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/execute.h"
#include "klang/pgm.h"
#include "klang/recorder.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

IMPLEMENT_SERIAL_CLASS(KEDIT_DOC, DIVUD_DOC, 1)

namespace
{
constexpr int kind_macro_editor = 2;

QString wrapped(const QString& text)
{
    FSTRING shown(text);
    shown.WrapCommandText(72);
    return shown;
}
} // namespace

// ---- KEDIT_DOC --------------------------------------------------------------------------

KEDIT_DOC::KEDIT_DOC() = default;
KEDIT_DOC::~KEDIT_DOC() = default;

KEDIT_VIEW* KEDIT_DOC::View() const
{
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* edit = dynamic_cast<KEDIT_VIEW*>(view))
            return edit;
    return nullptr;
}

int KEDIT_DOC::GetTextLength() const
{
    const KEDIT_VIEW* view = View();
    return view ? int(view->Edit()->toPlainText().size()) : 0;
}

bool KEDIT_DOC::GetText(QString& text) const
{
    const KEDIT_VIEW* view = View();
    if (!view)
        return false;
    text = view->Edit()->toPlainText();
    return true;
}

void KEDIT_DOC::InsertText(const QString& text, bool line_break, bool scroll)
{
    KEDIT_VIEW* view = View();
    if (!view)
        return;
    QPlainTextEdit* edit = view->Edit();
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(wrapped(text));
    if (line_break) {
        // A line already ending after the caret is not broken again.
        QTextCursor after = cursor;
        after.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        const QString next = after.selectedText();
        if (next.isEmpty() || next[0] != QChar::ParagraphSeparator)
            cursor.insertText(QStringLiteral("\n"));
    }
    edit->setTextCursor(cursor);
    SetModifiedFlag(true);
    if (scroll)
        edit->ensureCursorVisible();
}

void KEDIT_DOC::PrependText(const QString& text)
{
    KEDIT_VIEW* view = View();
    if (!view)
        return;
    QTextCursor cursor(view->Edit()->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(wrapped(text) + QStringLiteral("\n"));
    SetModifiedFlag(true);
}

void KEDIT_DOC::SelectRange(int position, int length)
{
    KEDIT_VIEW* view = View();
    if (!view || position < 1)
        return;
    QPlainTextEdit* edit = view->Edit();
    QTextCursor cursor = edit->textCursor();
    const int end = int(edit->document()->characterCount()) - 1;
    cursor.setPosition(std::min(position - 1, end));
    cursor.setPosition(std::min(position - 1 + std::max(length, 0), end), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

void KEDIT_DOC::CollapseSelection()
{
    KEDIT_VIEW* view = View();
    if (!view)
        return;
    QTextCursor cursor = view->Edit()->textCursor();
    cursor.setPosition(cursor.selectionEnd());
    view->Edit()->setTextCursor(cursor);
    view->Edit()->ensureCursorVisible();
}

void KEDIT_DOC::DeleteContents()
{
    if (KEDIT_VIEW* view = View())
        view->Edit()->clear();
    DIVUD_DOC::DeleteContents();
}

// ---- KEDIT_VIEW -------------------------------------------------------------------------

KEDIT_VIEW::KEDIT_VIEW(QWidget* parent) : DOC_VIEW(parent), m_edit(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Undo is the program's, not the edit's own.
    m_edit->setUndoRedoEnabled(false);
    m_edit->setTabStopDistance(4 * m_edit->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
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
        compile_command(m_edit->toPlainText(), PGM_MACRO_EDITOR);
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

// ---- the program's macro editor ---------------------------------------------------------

KEDIT_DOC* get_kedit_doc(bool create)
{
    DOC_MANAGER* manager = get_doc_manager();
    DIVUD_DOC* document = manager ? manager->GetDocument(kind_macro_editor, create ? create_keep_active : create_never)
                                  : nullptr;
    return dynamic_cast<KEDIT_DOC*>(document);
}

void install_macro_editor()
{
    MACRO_EDITOR_LINK link;
    link.insert_line = [](const QString& text, bool scroll) {
        if (KEDIT_DOC* document = get_kedit_doc(true))
            document->InsertText(text, true, scroll);
    };
    link.has_text = [] {
        const KEDIT_DOC* document = get_kedit_doc(false);
        return document && document->GetTextLength() > 0;
    };
    link.clear = [] {
        if (KEDIT_DOC* document = get_kedit_doc(false))
            document->DeleteContents();
    };
    link.prepend_line = [](const QString& text) {
        if (KEDIT_DOC* document = get_kedit_doc(false))
            document->PrependText(text);
    };
    link.scroll_to_caret = [] {
        if (KEDIT_DOC* document = get_kedit_doc(false); document && document->View())
            document->View()->Edit()->ensureCursorVisible();
    };
    set_macro_editor_link(link);
    register_view_class(QStringLiteral("KEDIT_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new KEDIT_VIEW; });
}
