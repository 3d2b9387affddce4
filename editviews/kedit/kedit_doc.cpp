/*
 * Connects a macro text file with the edit view that holds its live text. The view is looked up
 * again on each call, and without one the editing calls do nothing; m_loaded_text then stands in
 * for serialization. Loading reads the whole file, fills the view, clears the modified state and
 * sets the path, and saving turns the view's text back into bytes with the line ends noted at
 * load. Opening a file may also play it, by preference or because its first line asks.
 */
#include "editviews/kedit/kedit_doc.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "editviews/kedit/kedit_file.h"
#include "shell/file_preferences.h"
#include "klang/macro_player.h"
#include "klang/recorder.h"
#include "platform/archive.h"
#include "shell/child_frame.h"
#include "shell/desktop_startup.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "editviews/editviews_registrations.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

IMPLEMENT_SERIAL_CLASS(KEDIT_DOC, DIVUD_DOC, 1)

namespace
{
constexpr int kind_macro_editor = 2;
// "Play the current Macro", posted to the main window by a file that asks to be played.
constexpr int id_play_current_macro = 32800;

QString wrapped(const QString& text)
{
    FSTRING shown(text);
    shown.WrapCommandText(72);
    return shown;
}

// The marker has to be the very start of the text, in lower case; even a space or blank line
// before it means no play.
bool asks_to_be_played(const QString& text)
{
    return text.startsWith(QLatin1String("#autoplay")) || text.startsWith(QLatin1String("# autoplay"));
}
} // namespace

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
    return view ? int(view->Text().size()) : 0;
}

bool KEDIT_DOC::GetText(QString& text) const
{
    const KEDIT_VIEW* view = View();
    if (!view)
        return false;
    text = view->Text();
    return true;
}

bool KEDIT_DOC::SetText(const QString& text)
{
    KEDIT_VIEW* view = View();
    if (!view)
        return false;
    view->SetText(text);
    return true;
}

// Inserts the wrapped text at the caret, replacing a selection. The cursor is a copy, so the edit
// has to be given it back at the end.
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
        // Selects the one character after the caret. Qt reports a line end there as a paragraph
        // separator, not "\n"; at the end of the text nothing is selected and a break is added.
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

// Uses a separate cursor on the document, so the edit's own caret is not sent to the start.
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

// Positions count from 1. For "abc" the end is 3, as characterCount includes a closing separator,
// so SelectRange(2, 5) runs from 1 to min(6, 3) and selects "bc". A negative length just places
// the caret.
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
        view->SetText(QString());
    // Cleared too, or Serialize without a view would store the old text.
    m_loaded_text.clear();
    DIVUD_DOC::DeleteContents();
}

// ---- files ------------------------------------------------------------------------------

bool KEDIT_DOC::IsInActiveFrame() const
{
    const CHILD_FRAME* frame = active_child_frame();
    return frame && frame->Document() == this;
}

// With the preference on and this document outside the active frame, the file is played without
// being loaded, and 1 is returned whatever the play does.
int KEDIT_DOC::OpenFile(const QString& path, uint32_t)
{
    if (file_preference("autoplay_macros") && !IsInActiveFrame()) {
        play_macro_file(path);
        return 1;
    }
    return LoadWhole(path, true);
}

int KEDIT_DOC::ShowFile(const QString& path)
{
    return LoadWhole(path, false);
}

// On failure returns 0 with the reason in the load warnings, leaving the window's text as it was.
int KEDIT_DOC::LoadWhole(const QString& path, bool may_play)
{
    LOAD_WARNINGS& warnings = GetLoadWarnings();
    warnings.Clear();
    QByteArray bytes;
    QString error;
    if (read_kedit_file(path, kedit_max_size, bytes, error) != KEDIT_READ::ok) {
        warnings.SetErrorText(error);
        return 0;
    }
    if (!View()) {
        warnings.SetErrorText(QStringLiteral("The macro window is not open."));
        return 0;
    }
    const KEDIT_FILE_TEXT read = kedit_text_from_bytes(bytes);
    SetText(read.text);
    m_crlf = read.crlf;
    // Comes after SetText so that the freshly loaded text counts as unmodified.
    SetModified(false);
    SetPathText(path);
    if (GetDocTemplate())
        desktop_add_recent_file(path);
    if (may_play && asks_to_be_played(read.text))
        if (MAIN_FRAME* frame = get_main_frame()) {
            // Posted, as the open finishes first: the play starts from the main window.
            const QPointer<MAIN_FRAME> target = frame;
            QMetaObject::invokeMethod(
                frame,
                [target] {
                    if (target)
                        target->RunCommand(id_play_current_macro);
                },
                Qt::QueuedConnection);
        }
    return 1;
}

// An empty path saves under the present name. Commit comes last; an exception up to and including
// it aborts the file and returns 0, with a message unless quiet.
int KEDIT_DOC::SaveNative(const QString& path, bool quiet, bool)
{
    const QString target = path.isEmpty() ? GetPathName() : path;
    QString text;
    if (!GetText(text)) {
        if (!quiet)
            report_error(QStringLiteral("Could not save file '%1'. The macro window is not open.").arg(target));
        return 0;
    }
    const QByteArray bytes = kedit_bytes_from_text(text, m_crlf);
    std::unique_ptr<DOC_SAVE_FILE> file;
    try {
        file = make_doc_save_file(target);
        file->Open();
        file->Write(bytes.constData(), bytes.size());
        file->Commit();
    } catch (const std::exception& error) {
        if (file)
            file->Abort();
        if (!quiet)
            ReportSaveLoadException(target, &error, true, QString::fromLatin1(text_failed_to_save));
        return 0;
    }
    return AfterSave(target);
}

// Inserts a file at the caret; the document keeps its own path and line-end setting.
int KEDIT_DOC::ReadFile(const QString& path)
{
    KEDIT_VIEW* view = View();
    if (!view)
        return 0;
    QByteArray bytes;
    QString error;
    // The window's limit counts what it holds, the file and the line end it may get.
    const qint64 room = kedit_max_size - GetTextLength() - 2;
    // Starting as too_large covers negative room: the file is then not read, and the size message
    // is shown instead of the still empty error.
    KEDIT_READ read = KEDIT_READ::too_large;
    if (room >= 0) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        read = read_kedit_file(path, room, bytes, error);
        QGuiApplication::restoreOverrideCursor();
    }
    if (read != KEDIT_READ::ok) {
        report_error(read == KEDIT_READ::too_large ? kedit_too_large_text(path) : error);
        return 0;
    }
    QTextCursor cursor = view->Edit()->textCursor();
    cursor.insertText(kedit_text_from_bytes(bytes).text);
    view->Edit()->setTextCursor(cursor);
    SetModified(true);
    return 1;
}

// Giving the document a file name ends a running recording. The recording_on test is needed
// because the call is a toggle and would otherwise start one.
void KEDIT_DOC::SetPathText(const QString& path)
{
    DIVUD_DOC::SetPathText(path);
    if (!path.isEmpty() && recording_on())
        toggle_macro_recording();
}

// Loading has to read in the order of storing: base fields, text, line-end byte. m_loaded_text
// keeps the text when there is no view to take it.
void KEDIT_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    if (archive.IsStoring()) {
        QString text;
        if (!GetText(text))
            text = m_loaded_text;
        archive.WriteString(text);
        archive.WriteU8(m_crlf ? 1 : 0);
        return;
    }
    m_loaded_text = archive.ReadString();
    m_crlf = archive.ReadU8() != 0;
    SetText(m_loaded_text);
}

// Refuses a document of another class before copying anything. The text comes from m_loaded_text,
// which Serialize fills whether or not the loaded document has a view.
bool KEDIT_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* read = dynamic_cast<KEDIT_DOC*>(&loaded);
    if (!read)
        return false;
    TakeHeaderFields(loaded);
    m_crlf = read->m_crlf;
    m_loaded_text = read->m_loaded_text;
    SetText(m_loaded_text);
    return true;
}

// ---- the program's macro editor ---------------------------------------------------------

KEDIT_DOC* get_kedit_doc(bool create)
{
    // The result is null when there is no manager or when the document is not a KEDIT_DOC, so
    // callers have to check it.
    DOC_MANAGER* manager = get_doc_manager();
    DIVUD_DOC* document = manager ? manager->GetDocument(kind_macro_editor, create ? create_keep_active : create_never)
                                  : nullptr;
    return dynamic_cast<KEDIT_DOC*>(document);
}

void register_kedit_doc_classes()
{
    register_class_KEDIT_DOC();
}
