/*
 * Turns menu command ids into actions, and into the text, check mark and enabled state of their
 * menu items. OnCommand runs an id and OnUpdateCommand describes it; both use the same helpers,
 * such as document_to_save, so that what is offered agrees with what runs. Ids without a case of
 * their own are tried as recent files, as close commands and as commands of the last active
 * document. The recent files are file-wide state, and recent_files_load has to supply their key
 * before changes can be stored. Routines from other subsystems are reached through
 * frame_file_tools.
 */
#include "shell/frame_commands.h"

#include "klang/preference.h"
#include "klang/remote_files.h"
#include "klang/settings.h"
#include "core/version.h"
#include "klang/execute.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "platform/settings_store.h"
#include "shell/about_dialog.h"
#include "shell/child_frame.h"
#include "shell/create_dir_dialog.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/factory_defaults_dlg.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/preference_sheet.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <algorithm>

namespace
{
// Newest first and without duplicates: loading skips a repeated path, and adding removes the old
// entry before it prepends.
QStringList g_recent;
// Empty before recent_files_load and after a reset; while it is empty the list lives in memory
// alone.
QString g_recent_key;
int g_recent_count = 4;

QString recent_value_name(int index)
{
    // Stored names count from one, so index 0 is File1.
    return QStringLiteral("File%1").arg(index + 1);
}

void store_recent_files()
{
    if (g_recent_key.isEmpty())
        return;
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, g_recent_key, true, false);
    if (!key.IsOpen())
        return;
    // Every slot up to the count is visited, so that a shorter list leaves no stale values: with
    // two files and a count of four, File1 and File2 are written, File3 and File4 deleted.
    for (int i = 0; i < g_recent_count; ++i) {
        if (i < g_recent.size())
            key.SetText(recent_value_name(i), g_recent[i]);
        else
            key.DeleteValue(recent_value_name(i));
    }
}

// Opens a file as a command, so that it is learned and undone like the typed one.
void run_file_open(const QString& name)
{
    const SETTINGS* settings = GetSettings();
    // The arguments follow the file_open signature: type -1, quiet and searchpath off, then the
    // two fit settings, or 0 when there are no settings. With no routine installed the call does
    // nothing.
    if (const auto file_open = frame_file_tools().file_open)
        call_routine_as_command(EXEC_RUN, file_open,
                                {K_ARG(name), K_ARG(-1), K_ARG(0), K_ARG(0), K_ARG(settings ? settings->nonnative_aspect : 0),
                                 K_ARG(settings ? settings->unknown_resolution : 0)});
}

// A program without the macro window plays a macro chosen in File > Open, as it plays one
// named on the command line; with the window, the macro opens in it.
bool chosen_macro_is_played(const QString& name)
{
    if (!name.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive))
        return false;
    DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* macro_template = manager ? manager->GetTemplate(kind_macro) : nullptr;
    // A missing template and an unregistered view class both mean that there is no window to open
    // the macro in, so it is played.
    return !macro_template || !view_class_registered(macro_template->GetViewClass());
}

void play_chosen_macro(const QString& name)
{
    // The player gets an absolute path, while the message shows the name as it was chosen.
    if (!play_macro_file(QFileInfo(name).absoluteFilePath()))
        presenter().MessageBox(QStringLiteral("Could not execute ") + name, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
}

bool is_close_command(int id)
{
    // An id added here is both run and enabled as a close command, since OnCommand and
    // OnUpdateCommand both ask this function.
    static const int ids[] = {33101, 33102, 33117, 33121, 33130, 33211, 33275, 33396, 33745};
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// While the character map is the active window, what it would make or open is not the
// operator's aim: a click on the map types into the graphic behind it.
bool character_map_active()
{
    const CHILD_FRAME* frame = active_child_frame();
    const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
    return document && document->GetKind() == kind_international;
}

// The browsers are tools over the files and the graphic: there is no new one to make.
bool new_refused_for_active()
{
    if (character_map_active())
        return true;
    const CHILD_FRAME* frame = active_child_frame();
    const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
    return document && is_tool_window_kind(document->GetKind());
}

DIVUD_DOC* last_active_document()
{
    // Menu updates come through here too, so create_never matters: showing a menu must not make a
    // document.
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetDocument(select_last_active, create_never) : nullptr;
}

// The document Save and Save As are for: the one worked in, or the title while a tool
// window (which keeps no file) is.
DIVUD_DOC* document_to_save()
{
    DIVUD_DOC* document = last_active_document();
    // A document was found, so the manager exists and needs no second null test. The result is
    // null when a tool window is active and no title is open.
    if (document && is_tool_window_kind(document->GetKind()))
        return get_doc_manager()->GetDocument(kind_graphic, create_never);
    return document;
}

class FRAME_COMMANDS : public COMMAND_TARGET {
public:
    explicit FRAME_COMMANDS(MAIN_FRAME* frame) : m_frame(frame) {}

    // True means that the id was dealt with here, even if the action was refused or had nothing to
    // work on; false leaves it to other handlers.
    bool OnCommand(int id) override
    {
        UNDOER* undoer = get_undoer();
        switch (id) {
        case id_edit_undo:
        case id_edit_undo_alt:
            call_undo(EXEC_RUN);
            return true;
        case id_edit_redo:
        case id_edit_redo_alt:
            call_redo(EXEC_RUN);
            return true;
        case id_enable_undoer:
            if (UndoerOn(undoer))
                call_undo_disable(EXEC_RUN);
            else
                call_undo_enable(EXEC_RUN);
            return true;
        case id_next_window:
            NextWindow();
            return true;
        case id_fill_screen:
            m_frame->FillTheScreen(!m_frame->FillsTheScreen());
            return true;
        case id_file_new:
            // A refused New still ends here and is not offered to the document.
            if (!new_refused_for_active())
                new_document_like_active();
            return true;
        case id_new_emem_list:
            // The kind is tested because new_document_like_active follows whatever document is
            // active; without the test this command could make one of another kind.
            if (const DIVUD_DOC* document = last_active_document(); document && document->GetKind() == kind_emem)
                new_document_like_active();
            return true;
        case id_file_open: {
            const FRAME_FILE_TOOLS& tools = frame_file_tools();
            const QString name = tools.ask_file_to_open ? tools.ask_file_to_open(nullptr) : QString();
            // An empty name, which is also what a missing dialog gives, ends the command with
            // nothing opened.
            if (name.isEmpty())
                return true;
            if (chosen_macro_is_played(name))
                play_chosen_macro(name);
            else
                run_file_open(name);
            return true;
        }
        case id_file_revert:
            // An untitled document has no path to read again, so nothing happens. Otherwise the
            // file is opened by the same command as File > Open uses.
            if (const DIVUD_DOC* document = last_active_document(); document && !document->GetFullPath().isEmpty())
                run_file_open(document->GetFullPath());
            return true;
        case id_create_directory:
            run_create_directory();
            return true;
        case id_delete_file:
            run_delete_files();
            return true;
        case id_file_information:
            run_file_information();
            return true;
        case id_save_settings_now:
            check_remote_settings_change();
            SaveSettings();
            SavePreferences();
            save_user_layouts();
            return true;
        case id_save_settings_on_exit:
            if (SETTINGS* settings = GetSettings())
                WriteSaveSettingsOnExit(settings, settings->save_settings_on_exit == 0);
            return true;
        case id_tool_tips:
            if (SETTINGS* settings = GetSettings()) {
                // Any non-zero value counts as on and becomes 0. The frame is then told, so that
                // it and the setting agree.
                settings->tooltips = settings->tooltips ? 0 : 1;
                m_frame->SetToolTips(settings->tooltips != 0);
            }
            return true;
        case id_app_about:
            show_about_box(m_frame);
            return true;
        case id_app_exit: {
            // The person who chose Exit answers its questions, even while a dialog run by
            // command text is open.
            const PERSON_CLOSE_SCOPE person;
            // close() has to run while the scope object above is alive; the object ends with this
            // block.
            m_frame->close();
            return true;
        }
        case id_preferences:
            run_preferences_sheet();
            return true;
        case id_factory_defaults:
            run_factory_defaults_dialog();
            return true;
        case id_copy_files:
        case id_copy_directories:
        case id_block_file_utility:
        case id_aston_import:
            // The reference is to the entry in the shared tools, not to a copy. An empty entry
            // leads to false, so the id stays unanswered here.
            if (const std::function<void()>& tool = FileTool(id)) {
                tool();
                return true;
            }
            return false;
        case id_file_save:
        case id_file_save_as: {
            // Without a document the command is left to whoever else answers it.
            DIVUD_DOC* document = document_to_save();
            return document && document->OnKeyboardCommand(id);
        }
        default:
            if (id >= id_file_mru_first && id <= id_file_mru_last) {
                // The distance from the first id is the list index: 57618 - 57616 = 2 opens the
                // third file. An id past the end of the list is swallowed.
                const int index = id - id_file_mru_first;
                if (index < g_recent.size() && !character_map_active())
                    run_file_open(g_recent[index]);
                return true;
            }
            // The close commands of the document windows' menus close the active window.
            if (is_close_command(id)) {
                // Without an active window there is nothing to close, yet the command counts as
                // handled.
                if (CHILD_FRAME* frame = active_child_frame())
                    frame->CloseByCommand();
                return true;
            }
            // The dedicated keyboard's commands go to the document the operator works in.
            if (DIVUD_DOC* document = last_active_document())
                return document->OnKeyboardCommand(id);
            return false;
        }
    }

    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        UNDOER* undoer = get_undoer();
        // Undo and redo are greyed once CloseState() leaves 0, whatever the undoer could still do.
        const bool open = m_frame->CloseState() == 0;
        switch (ui.id) {
        case id_edit_undo:
        case id_edit_undo_alt:
            // The undoer words the row itself; the fixed text stands in when there is none.
            ui.SetText(undoer ? undoer->UndoMenuText() : QStringLiteral("&Undo \tCtrl+Z"));
            ui.Enable(undoer && open && undoer->CanUndo());
            return true;
        case id_edit_redo:
        case id_edit_redo_alt:
            ui.SetText(undoer ? undoer->RedoMenuText() : QStringLiteral("Red&o \tCtrl+Y"));
            ui.Enable(undoer && open && undoer->CanRedo());
            return true;
        case id_enable_undoer: {
            // The renderer_mode hook is optional, and an unset one counts as not being in that
            // mode.
            const bool renderer = m_frame->Hooks().renderer_mode && m_frame->Hooks().renderer_mode();
            ui.SetCheck(UndoerOn(undoer));
            ui.Enable(!renderer && undoer);
            return true;
        }
        case id_file_revert: {
            const DIVUD_DOC* document = last_active_document();
            // Revert needs a document, a path to read from and changes to give up.
            ui.Enable(document && !document->GetFullPath().isEmpty() && document->IsModified());
            return true;
        }
        case id_save_settings_on_exit: {
            const SETTINGS* settings = GetSettings();
            ui.SetCheck(settings && settings->save_settings_on_exit);
            return true;
        }
        case id_tool_tips: {
            const SETTINGS* settings = GetSettings();
            ui.SetCheck(settings && settings->tooltips);
            return true;
        }
        case id_fill_screen:
            ui.SetCheck(m_frame->FillsTheScreen());
            ui.Enable(true);
            return true;
        case id_app_about:
            ui.SetText(about_menu_text());
            return true;
        case id_file_new:
            ui.Enable(!new_refused_for_active());
            return true;
        case id_file_save:
        case id_file_save_as:
            // The search is the one Save itself makes, so with a tool window active the title
            // decides.
            ui.Enable(document_to_save() != nullptr);
            return true;
        case id_new_emem_list: {
            const DIVUD_DOC* document = last_active_document();
            ui.Enable(document && document->GetKind() == kind_emem);
            return true;
        }
        case id_next_window:
        case id_file_open:
        case id_create_directory:
        case id_delete_file:
        case id_file_information:
        case id_save_settings_now:
        case id_app_exit:
        case id_preferences:
        case id_factory_defaults:
            // There is no state to set for these; true alone reports that the id is answered here.
            return true;
        case id_copy_files:
        case id_copy_directories:
        case id_block_file_utility:
        case id_aston_import:
            // An empty std::function compares equal to nullptr, which greys the item of a tool
            // that was not installed.
            ui.Enable(FileTool(ui.id) != nullptr);
            return true;
        default:
            if (is_close_command(ui.id)) {
                ui.Enable(active_child_frame() != nullptr);
                return true;
            }
            // The commands of the window worked in, which its document runs.
            if (const DIVUD_DOC* document = last_active_document(); document && document->HasWindowCommand(ui.id))
                return true;
            if (ui.id >= id_file_mru_first && ui.id <= id_file_mru_last) {
                // A row for each file of the list; the rows beyond it wait, hidden, for the
                // list to grow (the first stays, greyed, while the list is empty).
                const int index = ui.id - id_file_mru_first;
                // The digit after the ampersand is the row's keyboard mnemonic: id 57617 is index
                // 1, so a file clip.bmp shows as "&2 clip.bmp". The file name goes in with the
                // last arg call, so that a %1 within it is not taken for a place marker.
                if (index < g_recent.size())
                    ui.SetText(QStringLiteral("&%1 %2").arg(index + 1).arg(QFileInfo(g_recent[index]).fileName()));
                else if (index == 0)
                    ui.SetText(QStringLiteral("Recent File"));
                ui.ShowRow(index == 0 || index < g_recent.size());
                ui.Enable(index < g_recent.size() && !character_map_active());
                return true;
            }
            return false;
        }
    }

private:
    // The default branch stands for id_block_file_utility, so callers may pass just the four tool
    // ids; any other id would silently get that tool.
    static const std::function<void()>& FileTool(int id)
    {
        const FRAME_FILE_TOOLS& tools = frame_file_tools();
        switch (id) {
        case id_copy_files:
            return tools.copy_files;
        case id_copy_directories:
            return tools.copy_directories;
        case id_aston_import:
            return tools.aston_import;
        default:
            return tools.block_file_utility;
        }
    }

    // A null undoer counts as off, and so does an enabled one once the frame's CloseState() is not
    // 0.
    bool UndoerOn(const UNDOER* undoer) const
    {
        return undoer && undoer->IsEnabled() && m_frame->CloseState() == 0;
    }

    void NextWindow()
    {
        m_frame->MdiArea()->activateNextSubWindow();
        // The active frame is fetched after the switch, so that the window just reached is the one
        // placed by the layout, and not the one left behind.
        if (CHILD_FRAME* frame = active_child_frame()) {
            const SETTINGS* settings = GetSettings();
            if (settings && settings->auto_cascade)
                frame->PlaceByLayout();
        }
    }

    // A plain pointer used without null tests: the frame has to outlive this object.
    MAIN_FRAME* m_frame;
};
} // namespace

FRAME_FILE_TOOLS& frame_file_tools()
{
    // The object is made on the first call, so a subsystem can install its routine during static
    // initialization without depending on the order of source files.
    static FRAME_FILE_TOOLS tools;
    return tools;
}

COMMAND_TARGET* make_frame_commands(MAIN_FRAME* frame)
{
    return new FRAME_COMMANDS(frame);
}

QString about_menu_text()
{
    return QStringLiteral("&About ") + QCoreApplication::applicationName() + QStringLiteral("...");
}

QString about_version_text()
{
    return program_version_text();
}

bool new_document_like_active()
{
    DIVUD_DOC* document = last_active_document();
    // There is one title window, the preview: New starts it again as a new untitled title
    // (with no window active, too) rather than asking for a second one.
    if (!document || document->GetKind() == kind_graphic) {
        if (const FRAME_FILE_TOOLS& tools = frame_file_tools(); tools.new_title_like_preview)
            tools.new_title_like_preview();
        return true;
    }
    // A zero from NewLikeThis is the failure case and becomes false.
    return document->NewLikeThis() != 0;
}

void recent_files_load(const QString& profile_key, int count)
{
    // Key and count are set before the store is opened, so that later changes are kept even when
    // there is no list to load yet.
    g_recent_key = profile_key + QStringLiteral("\\Recent File List");
    // The upper bound is the number of menu ids from 57616 to 57631, which is 16. A count of 20
    // becomes 16, and 0 becomes 1.
    g_recent_count = std::clamp(count, 1, 16);
    g_recent.clear();
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, g_recent_key, false, true);
    if (!key.IsOpen())
        return;
    for (int i = 0; i < g_recent_count; ++i) {
        const std::optional<QString> text = key.GetText(recent_value_name(i));
        // Blank and repeated values are skipped and later ones move up: File1 = a, File2 blank and
        // File3 = b load as a and b at indexes 0 and 1. The stored values stay as they are until
        // the next change.
        if (text && !text->trimmed().isEmpty() && !g_recent.contains(*text))
            g_recent << *text;
    }
}

void recent_files_add(const QString& path)
{
    // The list is kept in the settings, which are the operator's: what a remote caller
    // opens or saves, or what work it set going opens, stays out of it.
    if (path.isEmpty() || remote_errand_running())
        return;
    // Removing the path first makes a reopened file move to the front: adding b to a, b, c gives
    // b, a, c. The comparison is case-sensitive.
    g_recent.removeAll(path);
    g_recent.prepend(path);
    // With a count of four, a fifth path pushes out the oldest.
    while (g_recent.size() > g_recent_count)
        g_recent.removeLast();
    store_recent_files();
}

QStringList recent_files()
{
    return g_recent;
}

void recent_files_clear()
{
    g_recent.clear();
    // Storing an empty list deletes each value up to the count.
    store_recent_files();
}

void recent_files_reset()
{
    // Nothing is stored here, so the list in the settings survives. Clearing the key also keeps
    // later additions from being written until the next load.
    g_recent.clear();
    g_recent_key.clear();
    g_recent_count = 4;
}
