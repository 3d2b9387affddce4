/*
 * Builds a file name from keypad keys and keeps the entry, the strip in the menu bar and the
 * keyboard's display in step. FilterKey splits a key event for OnKey, which adds digits, steps
 * through the current file list or has the current document read the file. Changes to what is
 * shown go through SetText, and GetEntry turns the typed name into an existing file of a given
 * kind. The flag m_complete says that the entry has been used, so that the next digit starts a new
 * one. install_keypad_entry_line connects all this to the keyboard and to the system variable.
 */
#include "editviews/textinput/keypad_entry_line.h"

#include "core/fstring.h"
#include "editviews/style/keypad_line_window.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"
#include "shell/main_frame.h"
#include "video/channel_commands.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace
{
constexpr int kind_graphic_doc = 1;
constexpr int kind_browser_doc = 12;
constexpr int kind_face_doc = 5;
constexpr int find_after = 2;
constexpr int find_before = -2;

QString file_name_part(const QString& text)
{
    FSTRING name(text);
    name.ToFileName();
    return name;
}

DOC_MANAGER* manager()
{
    return get_doc_manager();
}

// The file list of the current kind: the last active document's template's, or the
// browser's own when that is the browser.
FILE_ITERATOR* current_file_list(int& kind)
{
    // Null without a document manager, and then kind becomes 0 and the result is null.
    DOC_MANAGER* docs = manager();
    DOC_TEMPLATE* doc_template = docs ? docs->GetTemplate(0) : nullptr;
    kind = doc_template ? doc_template->GetKind() : 0;
    if (kind == kind_browser_doc) {
        // Only looks for an open browser and creates none. Its own template supplies the list,
        // while kind stays the browser's.
        if (DIVUD_DOC* browser = docs->GetDocument(kind_browser_doc, create_never))
            if (DOC_TEMPLATE* own = browser->GetDocTemplate())
                doc_template = own;
    }
    return doc_template ? doc_template->GetFileList() : nullptr;
}

void keypad_counter_get(KVAL& result, SYSVAR_ROW*)
{
    KEYPAD_LINE* line = get_keypad_line();
    // Kind -1 returns the plain name at once, with no file lookup and no change to the entry.
    const QString entry = line ? line->GetEntry(-1, false) : QString();
    k_set_string(entry.isNull() ? QStringLiteral("") : entry, result);
}

int keypad_counter_set(const KVAL& value, SYSVAR_ROW*)
{
    // Without a line the value is dropped, and the result is still 1.
    if (KEYPAD_LINE* line = get_keypad_line())
        line->SetText(k_string(value));
    return 1;
}
} // namespace

KEYPAD_ENTRY_WINDOW_LINE::KEYPAD_ENTRY_WINDOW_LINE(KEYBOARD* keyboard) : m_keyboard(keyboard)
{
    MakeWindow();
    Reposition();
    if (m_keyboard)
        m_keyboard->ClearDisplay();
}

KEYPAD_ENTRY_WINDOW_LINE::~KEYPAD_ENTRY_WINDOW_LINE()
{
    if (m_keyboard)
        m_keyboard->ClearDisplay();
    // The QPointer turns null if the window was destroyed elsewhere first, so this never deletes
    // it twice.
    delete m_window.data();
}

void KEYPAD_ENTRY_WINDOW_LINE::MakeWindow()
{
    // A second call replaces the window. m_edit is a plain pointer into the old one until it is
    // set again below, which is why its users test m_window as well.
    delete m_window.data();
    // The strip in the main window's menu bar, never focused.
    auto* window = new KEYPAD_LINE_WINDOW(get_main_frame());
    m_edit = window->Edit();
    m_window = window;
}

void KEYPAD_ENTRY_WINDOW_LINE::Reposition()
{
    if (auto* window = qobject_cast<KEYPAD_LINE_WINDOW*>(m_window.data()))
        window->PlaceInMenuBar();
}

void KEYPAD_ENTRY_WINDOW_LINE::SetText(const QString& text)
{
    // Cleared before writing, so that a shorter text does not leave the end of a longer one
    // standing.
    if (m_keyboard)
        m_keyboard->ClearDisplay();
    // The whole text is kept, with any folder; only the file name part is shown. AddDigit passes
    // m_entry itself, which makes this a harmless self-assignment.
    m_entry = text;
    const QString shown = file_name_part(text);
    if (m_window && m_edit)
        m_edit->setText(shown);
    if (m_keyboard)
        m_keyboard->WriteDisplayText(shown, 0);
}

void KEYPAD_ENTRY_WINDOW_LINE::GetShownText(QString& text) const
{
    if (m_window && m_edit)
        text = m_edit->text();
}

// Gives the file the entry names for a kind, or a null string when there is none. With search set
// the result is a path and the search path is tried too; without it the result is a bare file
// name. A hit also rewrites the entry, while a miss leaves it as typed.
QString KEYPAD_ENTRY_WINDOW_LINE::GetEntry(int kind, bool search)
{
    const QString name = file_name_part(m_entry);
    if (name.isEmpty() || kind == -1)
        return name;
    DOC_MANAGER* docs = manager();
    if (!docs)
        return QString();
    // For the browser, the files looked for are those of the graphic kind.
    const int asked = kind == kind_browser_doc ? kind_graphic_doc : kind;
    QStringList extensions;
    // An open document's list of extensions wins over the kind's single default. If both are
    // missing the list stays empty and no name can be found below.
    if (DIVUD_DOC* document = docs->GetDocument(asked, create_never))
        extensions = document->GetFileExtensions();
    else if (const QString own = docs->GetDefaultExtension(asked); !own.isEmpty())
        extensions << own;
    DOC_TEMPLATE* doc_template = docs->GetTemplate(asked);

    auto locate = [&](const QString& candidate, QString& found) {
        // An absolute path that exists is taken as it is; anything else needs the kind's template
        // to look in its folder first.
        if (QFileInfo(candidate).isAbsolute() && QFileInfo::exists(candidate)) {
            found = candidate;
            return true;
        }
        if (!doc_template)
            return false;
        return doc_template->FindInFolder(candidate, found) ||
               (search && doc_template->FindOnSearchPath(candidate, found));
    };
    QString found;
    const QString extension = FSTRING(name).ToExt();
    if (extension.isEmpty()) {
        bool any = false;
        // Extensions are tried in list order and the first hit ends the loop. They are appended
        // without a separator, so they must bring their own dot.
        for (const QString& own : extensions)
            if ((any = locate(name + own, found)))
                break;
        if (!any)
            return QString();
    } else {
        const bool of_kind = std::any_of(extensions.begin(), extensions.end(), [&](const QString& own) {
            return own.compare(extension, Qt::CaseInsensitive) == 0;
        });
        // A typed extension that is not one of the kind's is refused without looking for the file.
        if (!of_kind || !locate(name, found))
            return QString();
    }
    QString result = search ? found : file_name_part(found);
    // A relative hit gets the folder of the current list in front; the variable current only
    // receives the kind and is not used.
    if (search && QFileInfo(result).isRelative()) {
        int current = 0;
        if (FILE_ITERATOR* list = current_file_list(current)) {
            FSTRING path(result);
            path.PrependDir(list->GetFolder());
            result = path;
        }
    }
    SetText(result);
    return result;
}

void KEYPAD_ENTRY_WINDOW_LINE::AddDigit(QChar digit)
{
    // After Enter has used "12", typing 3 gives "3"; while the entry is still open it gives "123".
    if (m_complete) {
        m_entry.clear();
        m_complete = false;
    }
    m_entry += digit;
    SetText(m_entry);
}

void KEYPAD_ENTRY_WINDOW_LINE::Step(int direction)
{
    int kind = 0;
    FILE_ITERATOR* list = current_file_list(kind);
    QString name = m_entry;
    // For the face kind the entry is looked up unchanged. For other kinds it is cut to its file
    // name and completed with the default extension, so that "12" is searched with its extension.
    if (kind != kind_face_doc) {
        name = file_name_part(m_entry);
        if (FSTRING(name).ToExt().isEmpty() && manager())
            name += manager()->GetDefaultExtension(kind);
    }
    QString entry;
    if (list) {
        // Find gets 2 or -2 by the sign of direction alone. An index outside the list leaves entry
        // empty, so stepping past what the list offers blanks the line.
        const int index = list->Find(name, direction > 0 ? find_after : find_before);
        list->SetPos(index);
        if (index >= 0 && index < list->GetCount())
            entry = list->CurrentPath();
    }
    SetText(entry);
    m_complete = true;
}

bool KEYPAD_ENTRY_WINDOW_LINE::OnKey(int key, bool keypad, bool alt, bool ctrl, bool shift)
{
    // The same keys on the main part of the keyboard are left for others to handle.
    if (!keypad)
        return false;
    DOC_MANAGER* docs = manager();
    DIVUD_DOC* current = docs ? docs->GetDocument(0, create_never) : nullptr;
    const bool modified = alt || ctrl || shift;
    switch (key) {
    case Qt::Key_Enter:
        if (modified)
            return false;
        // Without a document nothing is read, but the key still counts as used and closes the
        // entry.
        if (current)
            current->ReadKeypadFile();
        m_complete = true;
        return true;
    case Qt::Key_Asterisk:
        if (modified)
            return false;
        // The entry when it names a file, else the next file of the kind's list.
        if (current) {
            // When GetEntry succeeds it has already put the found path in the entry, so stepping
            // is needed only when it returns nothing.
            if (GetEntry(current->GetKind(), true).isEmpty())
                Step(2);
            current->ReadKeypadFile();
        }
        m_complete = true;
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        if (modified)
            return false;
        Step(key == Qt::Key_Plus ? 2 : -2);
        return true;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        if (modified)
            return false;
        if (m_window && m_edit)
            m_edit->clear();
        // m_complete is left alone: with an empty entry the next digit starts afresh either way.
        SetText(QString());
        return true;
    case Qt::Key_Slash:
        // Ctrl is allowed here, unlike for the other keys: it passes 1 to the transfer, and slash
        // alone passes 2.
        if (alt || shift)
            return false;
        call_transfer(EXEC_RUN, ctrl ? 1 : 2);
        return true;
    default:
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            if (modified)
                return false;
            // The Qt digit keys are consecutive, so Key_7 minus Key_0 is 7 and gives the character
            // '7'.
            AddDigit(QChar(u'0' + (key - Qt::Key_0)));
            return true;
        }
        return false;
    }
}

bool KEYPAD_ENTRY_WINDOW_LINE::FilterKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    return OnKey(event.key(), (held & Qt::KeypadModifier) != 0, (held & Qt::AltModifier) != 0,
                 (held & Qt::ControlModifier) != 0, (held & Qt::ShiftModifier) != 0);
}

void install_keypad_entry_line()
{
    // The line keeps the address of this keyboard and clears its display when destroyed, so the
    // keyboard must outlive the line.
    set_keypad_line_maker([](KEYBOARD& keyboard) -> std::unique_ptr<KEYPAD_ENTRY_LINE> {
        return std::make_unique<KEYPAD_ENTRY_WINDOW_LINE>(&keyboard);
    });
    set_sysvar_accessors(u"counter", {keypad_counter_get, keypad_counter_set, nullptr});
}
