// Reading files into windows without the menus: into the last active window, the program
// or the preview graphic, or the file named on the keypad line; and exchanging the
// replaceable texture of the program or preview graphic. Each ends in a command of the
// language, so it is learned into macros like the typed command.
#include "shell/read_into_window.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"

namespace
{
KEYPAD_LINE* g_keypad_line = nullptr;

const QString macro_extension = QStringLiteral(".mcr");

// The kind whose file list and template a selector reads with.
int kind_of_selector(int selector)
{
    if (selector == DIVUD_DOC::display_program || selector == DIVUD_DOC::display_preview)
        return kind_graphic;
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->ResolveSelector(selector) : -1;
}

// Command text of a name: quoted, inner quotes doubled.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A command that reports its own failure: the exception goes to the command error path.
void run_command_text(const QString& text)
{
    execute_command_undoable(text);
}
} // namespace

KEYPAD_LINE* get_keypad_line()
{
    return g_keypad_line;
}

KEYPAD_LINE* set_keypad_line(KEYPAD_LINE* line)
{
    return std::exchange(g_keypad_line, line);
}

void DIVUD_DOC::ReadFileInto(int selector)
{
    DOC_MANAGER* manager = get_doc_manager();
    const int kind = kind_of_selector(selector);
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(selector) : nullptr;
    KEYPAD_LINE* keypad = get_keypad_line();

    QString file = keypad ? keypad->GetEntry(kind, true) : QString();
    if (keypad)
        keypad->MarkTaken();
    if (file.isEmpty()) {
        const QString typed = keypad ? keypad->GetEntry(-1, false) : QString();
        if (!typed.isEmpty()) {
            // A typed name that matches no file: the path it would have had is shown.
            const QString extension = FSTRING(typed).ToExt();
            const QString own = manager ? manager->GetDefaultExtension(kind) : QString();
            const bool plain = extension.isEmpty() || extension.compare(own, Qt::CaseInsensitive) == 0;
            QString path = typed;
            if (extension.isEmpty())
                path += own;
            if (!own.isEmpty() && doc_template)
                path = make_document_path(doc_template->GetFolder(), path, -1);
            const QString message =
                plain ? QStringLiteral("File not found.") : QStringLiteral("File not found or could not be read to this view.");
            presenter().MessageBox(QStringLiteral("%1\n").arg(path) + message + QStringLiteral(" \n") +
                                       QStringLiteral("Please verify the correct name was given."),
                                   MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
            return;
        }
        const FRAME_FILE_TOOLS& tools = frame_file_tools();
        file = tools.ask_file_to_open ? tools.ask_file_to_open(doc_template) : QString();
        if (file.isEmpty())
            return;
    }

    DIVUD_DOC* remembered = manager ? manager->GetDocument(select_last_active, create_never) : nullptr;
    DIVUD_DOC* target = manager ? manager->ActivateDocument(selector, create_never) : nullptr;
    const PREFERENCE* preferences = current_preferences();
    const bool macro_file = FSTRING(file).ToExt().compare(macro_extension, Qt::CaseInsensitive) == 0;
    const bool plays = preferences && preferences->autoplay_macros && macro_file &&
                       !(remembered && remembered->GetKind() == kind_macro) && target &&
                       (target->GetKind() == kind_graphic || target->GetKind() == kind_browser);
    if (plays) {
        play_macro_file(file);
        if (DOC_TEMPLATE* graphics = manager->GetTemplate(kind_graphic))
            graphics->SetCurrentFile(file);
    } else {
        const SETTINGS* settings = GetSettings();
        if (const auto file_open = frame_file_tools().file_open)
            call_routine_as_command(EXEC_RUN, file_open,
                                    {K_ARG(file), K_ARG(-1), K_ARG(0), K_ARG(int32_t(selector == 0 ? 1 : 0)),
                                     K_ARG(settings ? settings->nonnative_aspect : 0),
                                     K_ARG(settings ? settings->unknown_resolution : 0)});
    }
    // The window the operator worked in is active again.
    if (remembered && doc_manager_hooks().activate_frame)
        doc_manager_hooks().activate_frame(remembered);
}

void DIVUD_DOC::ReadKeypadFile()
{
    KEYPAD_LINE* keypad = get_keypad_line();
    QString name = keypad ? keypad->GetEntry(-1, false) : QString();
    if (name.isEmpty()) {
        DOC_TEMPLATE* doc_template = FindTemplate();
        name = doc_template ? doc_template->SeekFileList() : QString();
        if (keypad)
            keypad->SetText(name);
    }
    run_command_text(QStringLiteral("read_next ") + quoted(name));
}

void DIVUD_DOC::ReplaceTexture(int selector)
{
    DOC_MANAGER* manager = get_doc_manager();
    KEYPAD_LINE* keypad = get_keypad_line();
    QString name = keypad ? keypad->GetEntry(kind_graphic, true) : QString();
    if (name.isEmpty()) {
        const QString typed = keypad ? keypad->GetEntry(-1, false) : QString();
        if (!typed.isEmpty()) {
            const int last_kind = manager ? manager->ResolveSelector(select_last_active) : -1;
            const QString own = manager ? manager->GetDefaultExtension(last_kind) : QString();
            FSTRING shown(typed);
            shown.SetExt(own);
            report_error(QStringLiteral("Could not open file '%1'.\n").arg(shown));
            return;
        }
        const FRAME_FILE_TOOLS& tools = frame_file_tools();
        name = tools.ask_file_to_open ? tools.ask_file_to_open(manager ? manager->GetTemplate(select_preview) : nullptr)
                                      : QString();
        if (name.isEmpty())
            return;
    }
    run_command_text(QStringLiteral("replace_texture %1 %2").arg(quoted(name)).arg(selector));
}

bool DIVUD_DOC::OnKeyboardCommand(int id)
{
    const SETTINGS* settings = GetSettings();
    const bool other_meaning = settings && settings->ZEPHoptions1;
    MAIN_FRAME* main = get_main_frame();
    switch (id) {
    case id_read_into_program:
        ReadFileIntoProgram();
        return true;
    case id_read_into_preview:
        ReadFileIntoPreview();
        return true;
    case id_replace_program_texture:
        ReplaceProgramTexture();
        return true;
    case id_replace_preview_texture:
        ReplacePreviewTexture();
        return true;
    // Every document's Save: its own file (a new one, or one that cannot be written, asks
    // for a name); Save As always asks.
    case id_file_save:
        DoFileSave();
        return true;
    case id_file_save_as:
        DoSave(QString(), true);
        return true;
    case id_key_program:
    case id_key_preview:
    case id_key_background:
    case id_key_layers: {
        // With the first option set these keys mean the title document's commands.
        static const int plain[] = {id_read_into_program, id_read_into_preview, 33557, 33558};
        static const int other[] = {33478, 33479, 33200, 33228};
        const int index = id - id_key_program;
        const int command = other_meaning ? other[index] : plain[index];
        if (command == id_read_into_program || command == id_read_into_preview)
            return OnKeyboardCommand(command);
        if (main)
            main->RunCommand(command);
        return true;
    }
    default:
        return false;
    }
}
