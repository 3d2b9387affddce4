/*
 * Connects the sequence window's menu ids to the sequence document and to named commands of the
 * language. A command target joins the main frame's routing when it is made and leaves it when it
 * is destroyed. The update handler decides whether an item is available, and the command handler
 * runs it. Both first ask whether this window is the one worked in, except for Sequence to Macro,
 * which needs just an open sequence. The prompt table serves two ends, since an id with a prompt
 * there also counts as one that this target answers.
 */
#include "effects/seq_frame_commands.h"

#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_render.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "effects/sequence_links.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/presenter.h"
#include "klang/recorder.h"
#include "platform/wait_cursor.h"
#include "shell/divud_app.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/main_frame.h"

#include <QAction>
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
// Shared by all sequence windows. While it is null, choose_file_to_append falls back on the
// program's own dialog.
SEQUENCE_FILE_CHOOSER g_chooser = nullptr;

// The function of `clear` that empties the sequence.
constexpr int32_t clear_sequence = 9;

// A row here does more than supply a status text: handles() accepts an id because its prompt is
// not empty. Taking a row out, or leaving its prompt empty, makes the command go unanswered.
struct PROMPT_ROW {
    int id;
    const char16_t* prompt;
};
// clang-format off
const PROMPT_ROW prompt_rows[] = {
    {id_sequence_new, u"Create a new Sequence"},
    {id_sequence_save, u"Save the active Sequence"},
    {id_sequence_save_as, u"Save the active Sequence with a new name"},
    {id_sequence_append, u"Append a Sequence file to the current Sequence"},
    {id_sequence_clear, u"Clear the active sequence (erases all events)"},
    {id_sequence_insert, u"Insert a new event into the active Sequence"},
    {id_sequence_delete, u"Delete the current (or marked) events(s) from the active sequence"},
    {id_sequence_paste_stops, u"Paste into sequence using stop control"},
    {id_sequence_paste_pauses, u"Paste into sequence using pause control"},
    {id_sequence_gpi, u"GPI Trigger Settings"},
    {id_sequence_timecode, u"Display/modify timecode settings"},
    {id_sequence_render_movie, u"Render Current Effect To AVI File"},
    {id_sequence_render_pictures, u"Render Current Effect To TGA Files"},
};
// clang-format on

// Items the sequence window's menus never show.
constexpr int removed_items[] = {33671, 32607, 32608, 32609};

// Sequence to Macro (the application's command, a button of the text bar): answered while
// the sequence is open, whichever window is worked in.
constexpr int id_sequence_to_macro = 1734;
// The `clear` function that empties the macro window.
constexpr int32_t clear_macro_window_text = 4;

// Delete-marked and select-all have no row in prompt_rows, so they must be named here to be
// answered at all.
bool handles(int id)
{
    return !sequence_command_prompt(id).isEmpty() || id == id_sequence_delete_marked ||
           id == id_sequence_select_all;
}

bool clipboard_has_text()
{
    // The clipboard belongs to the GUI application. In a run with a plain core application, or
    // with none, the cast gives null and the answer is simply that there is no text.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}

// Runs a command of the language by name, as if typed: one whose implementation is still
// to come says so.
void run_named(const QString& name, const K_ARGS& args)
{
    KCOMMAND* command = find_command(name);
    if (!command)
        k_error("command '%s' is not available yet", name);
    exec_command(EXEC_RUN, nullptr, command, args);
}

// Cancel leaves both the macro window and the sequence alone. Yes empties the macro window before
// the events are recorded, so the clearing cannot take the new text with it; any other answer
// records without clearing.
void sequence_to_macro(SEQ_DOC* sequence)
{
    const int answer = ask_to_clear_macro_window();
    if (answer == MB_ANSWER_CANCEL)
        return;
    if (answer == MB_ANSWER_YES)
        run_named(QStringLiteral("clear"), {K_ARG(clear_macro_window_text), K_ARG(int32_t(-1))});
    // Made after the question has been answered, so the busy cursor covers the recording and not
    // the dialog. It lasts until the function returns.
    const WAIT_CURSOR busy;
    sequence->RecordAsCommands();
}

// An empty result means that nothing was chosen, and the caller then appends nothing. A chooser
// that has been set comes before the check for a display, so it works without one. When there is
// no template for sequences the folder is empty and the dialog gets -1 as its kind.
QString choose_file_to_append()
{
    DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* sequences = manager ? manager->GetTemplate(kind_sequence) : nullptr;
    const QString folder = sequences ? sequences->GetFolder() : QString();
    const QString title = QStringLiteral("Append Sequence");
    const QString filter = QStringLiteral("SEQUENCE Files (*.seq)");
    if (g_chooser)
        return g_chooser(title, folder, filter);
    // A dialog is a widget and needs a QApplication; a QGuiApplication is not enough.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QString();
    // The program's own open dialog for sequences (where nobody can answer it, it is
    // cancelled and logged).
    FILE_DIALOG dialog(true, 0, false, get_main_frame());
    QString default_ext;
    dialog.BuildFilter(sequences, default_ext, QString());
    dialog.SetMustExist(true);
    QString path;
    if (!dialog.Run(path, sequences ? kind_sequence : -1, title, true, false))
        return QString();
    return path;
}

// Belongs to one sequence window, which owns it through m_commands. The main frame is handed the
// bare address of this object, so its lifetime has to match its registration: the constructor adds
// it and the destructor takes it out.
class SEQUENCE_COMMANDS : public COMMAND_TARGET {
public:
    explicit SEQUENCE_COMMANDS(SEQ_FRAME* frame) : m_frame(frame), m_main(get_main_frame())
    {
        // Asked before the frame's own targets, as the active window's handlers are.
        if (m_main)
            m_main->AddCommandTarget(this, true);
    }
    ~SEQUENCE_COMMANDS() override
    {
        // A main frame on its way out has let its targets go already.
        if (MAIN_FRAME* main = get_main_frame(); main && main == m_main)
            main->RemoveCommandTarget(this);
    }
    // A copy would have an address of its own that the main frame was not given, so copying is
    // ruled out.
    SEQUENCE_COMMANDS(const SEQUENCE_COMMANDS&) = delete;
    SEQUENCE_COMMANDS& operator=(const SEQUENCE_COMMANDS&) = delete;

    // True means that the command was answered, even if nothing came of it, as when the file
    // choice is cancelled or Delete finds no marked events. False means that the id is not handled
    // here or that another window is being worked in.
    bool OnCommand(int id) override
    {
        // Tested before WorkedIn(), because this command must also answer while another window is
        // active.
        if (id == id_sequence_to_macro) {
            SEQ_DOC* sequence = get_seq_doc(false);
            if (!sequence || !sequence->HoldsEvents())
                return false;
            sequence_to_macro(sequence);
            return true;
        }
        SEQ_DOC* sequence = WorkedIn();
        if (!sequence || !handles(id))
            return false;
        // A paused run counts as busy, just like one that is playing.
        const bool idle = !sequence->IsPlaying() && !sequence->IsPaused();
        switch (id) {
        case id_sequence_new:
            sequence->NewLikeThis();
            break;
        case id_sequence_save:
            sequence->DoFileSave();
            break;
        case id_sequence_save_as:
            sequence->DoSave(QString(), true);
            break;
        case id_sequence_append:
            // An empty path is a cancelled choice. The append itself runs as the named command
            // file_append with the path as its one argument.
            if (const QString path = choose_file_to_append(); !path.isEmpty())
                run_named(QStringLiteral("file_append"), {K_ARG(path)});
            break;
        case id_sequence_clear:
            run_named(QStringLiteral("clear"), {K_ARG(clear_sequence)});
            break;
        case id_sequence_insert:
            call_sequence_list(EXEC_RUN, sequence_list_insert);
            break;
        case id_sequence_delete:
            call_sequence_list(EXEC_RUN, sequence_list_delete);
            break;
        case id_sequence_delete_marked:
            // The Delete key takes the marked events and nothing else.
            if (idle && sequence->HasMarked())
                call_sequence_list(EXEC_RUN, sequence_list_delete);
            break;
        case id_sequence_select_all:
            sequence->SelectAll();
            break;
        // Both items share one call; its argument is 1 for stop control and 0 for pause control.
        case id_sequence_paste_stops:
        case id_sequence_paste_pauses:
            call_sequence_paste_still_names(EXEC_RUN, id == id_sequence_paste_stops ? 1 : 0);
            break;
        case id_sequence_gpi:
            sequence_gpi_settings();
            break;
        case id_sequence_timecode:
            sequence_timecode_settings();
            break;
        case id_sequence_render_movie:
        case id_sequence_render_pictures:
            if (idle)
                render_current_effect_to_files(id == id_sequence_render_movie);
            break;
        // Each id that handles() accepts now has a case above. A row added to prompt_rows without
        // a case would end here and be reported as not answered.
        default: return false;
        }
        return true;
    }

    // Sets the state of an item before it is shown. The ids accepted match those of OnCommand, so
    // a new command needs its place in both switches unless the default rule here, available when
    // idle, suits it.
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        // Answered even when no sequence is open; the item is then shown disabled.
        if (ui.id == id_sequence_to_macro) {
            const SEQ_DOC* sequence = get_seq_doc(false);
            ui.Enable(sequence && sequence->HoldsEvents() && !sequence->IsPlaying() && !sequence->IsPaused());
            return true;
        }
        SEQ_DOC* sequence = WorkedIn();
        if (!sequence || !handles(ui.id))
            return false;
        const bool idle = !sequence->IsPlaying() && !sequence->IsPaused();
        // The prompt shows on the status line while the item is under the pointer.
        if (ui.action)
            ui.action->setStatusTip(sequence_command_prompt(ui.id));
        switch (ui.id) {
        // The wording follows the marks: with marked events the item speaks of events, without
        // them it has the plain text and is disabled.
        case id_sequence_delete_marked:
            ui.SetText(sequence->HasMarked() ? QStringLiteral("&Delete Events\tDelete") : QStringLiteral("&Delete\tDelete"));
            ui.Enable(idle && sequence->HasMarked());
            break;
        // Stays available during a run, so `idle` plays no part.
        case id_sequence_select_all:
            ui.Enable(true);
            break;
        case id_sequence_paste_stops:
        case id_sequence_paste_pauses:
            ui.Enable(clipboard_has_text());
            break;
        case id_sequence_gpi:
            // Until the GPI input is there the settings have nothing to set.
            ui.Enable(idle && sequence_link_hooks().gpi_settings != nullptr);
            break;
        // Follows the same rule as the GPI item: without a hook for the settings there is nothing
        // to open.
        case id_sequence_timecode:
            ui.Enable(idle && sequence_link_hooks().timecode_settings != nullptr);
            break;
        case id_sequence_render_movie:
        case id_sequence_render_pictures:
            // The cursor event renders through the effect document, one render at a time.
            ui.Enable(idle && !get_playing_doc() && !effect_file_render_running() &&
                      !EFFECT::IsEmpty(sequence->GetEvent(sequence->GetCursor(), false)));
            break;
        // Covers new, save, save as, append, clear, insert and delete, which all wait until the
        // run is over.
        default:
            ui.Enable(idle);
            break;
        }
        return true;
    }

    // Takes the unwanted items out of the menu itself, so a menu that is opened again has nothing
    // left to remove.
    void OnInitMenuPopup(QMenu* menu, int) override
    {
        if (!menu || !WorkedIn())
            return;
        bool removed = false;
        // actions() returns a list of its own, so taking actions out of the menu does not disturb
        // the loop. An action without a number as its data reads as 0, which is not among the
        // removed ids.
        for (QAction* action : menu->actions())
            if (std::find(std::begin(removed_items), std::end(removed_items), action->data().toInt()) !=
                std::end(removed_items)) {
                menu->removeAction(action);
                // removeAction() takes the action off the menu but does not delete it. Deletion
                // waits for the event loop, in case the action is still in use while the menu
                // opens.
                action->deleteLater();
                removed = true;
            }
        // With the items between them gone, two separators can end up side by side.
        if (removed)
            menu_remove_double_separators(menu);
    }

private:
    // The sequence while its window is the one worked in.
    SEQ_DOC* WorkedIn() const
    {
        // The frame is held weakly, so a frame already destroyed reads as null here. The result
        // can be null in either step, and the callers test for it.
        if (!m_frame || active_child_frame() != m_frame.data())
            return nullptr;
        return get_seq_doc(false);
    }

    QPointer<SEQ_FRAME> m_frame;
    QPointer<MAIN_FRAME> m_main;
};
} // namespace

QString sequence_command_prompt(int id)
{
    for (const PROMPT_ROW& row : prompt_rows)
        if (row.id == id)
            return QString::fromUtf16(row.prompt);
    return QString();
}

// The caller owns the result; destroying it also ends its registration with the main frame.
std::unique_ptr<COMMAND_TARGET> make_sequence_commands(SEQ_FRAME* frame)
{
    return std::make_unique<SEQUENCE_COMMANDS>(frame);
}

// Hands back the chooser that was set before, so that a test can restore it afterwards.
SEQUENCE_FILE_CHOOSER set_sequence_file_chooser(SEQUENCE_FILE_CHOOSER chooser)
{
    return std::exchange(g_chooser, chooser);
}
