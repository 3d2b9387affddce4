// The macro window joins the program: its view class, the recorder's editor link, the
// player's play hook, the macro files' lookup of open windows, the main frame's commands
// and cursor pane while the window is the active one, and Run, which goes on with a paused
// program before it plays the window's text.
#include "editviews/kedit/kedit_doc.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/view_commands.h"
#include "fileio/file_road.h"
#include "klang/kframe.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/recorder.h"
#include "platform/text_printer.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_app.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>

namespace
{
// The macro window's frame. The edit's own undo would take back text that the program's
// undo steps hold too, and what others wrote into the window since: it is emptied each
// time the window becomes the active one, so Ctrl+Z and the edit's own Undo never part.
class KEDIT_FRAME : public CHILD_FRAME {
public:
    void OnActivate(bool active) override
    {
        CHILD_FRAME::OnActivate(active);
        if (!active)
            return;
        const auto* document = dynamic_cast<const KEDIT_DOC*>(Document());
        if (QPlainTextEdit* edit = document && document->View() ? document->View()->Edit() : nullptr)
            edit->document()->clearUndoRedoStacks();
    }
};

enum : int {
    id_play_current_macro = 32800,
    id_new_macro = 33100,
    id_save_macro = 33104,
    id_save_macro_as = 33106,
    id_append_macro_file = 33124,
    id_print = 57607,
    id_print_preview = 57609,
    id_edit_copy = 57634,
    id_edit_cut = 57635,
    id_edit_paste = 57637,
};
constexpr int kind_macro_editor = 2;
constexpr int32_t clear_type_macro = 4;
// The clear commands of the macro window; the first three need text to clear.
constexpr int clear_ids[] = {57633, 33228, 33200, 33547, 33548, 33549, 33550};

KEDIT_DOC* active_kedit_doc()
{
    const CHILD_FRAME* frame = active_child_frame();
    return frame ? dynamic_cast<KEDIT_DOC*>(frame->Document()) : nullptr;
}

bool is_clear_id(int id)
{
    return std::find(std::begin(clear_ids), std::end(clear_ids), id) != std::end(clear_ids);
}

void print_active(KEDIT_DOC* document, bool preview)
{
    KEDIT_VIEW* view = document->View();
    if (!view)
        return;
    const TEXT_PRINT_JOB job = view->PrintJob();
    // Without a display nobody chooses a printer: the default one prints, if any.
    const bool headless = app_running_headless();
    if (preview) {
        if (headless)
            log_write(QStringLiteral("Print preview needs a display: not shown\n"));
        else
            preview_text(view, job);
        return;
    }
    const TEXT_PRINT_RESULT result = print_text(view, job, !headless);
    if (!result.error.isEmpty())
        report_error(result.error);
}

class KEDIT_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id == id_play_current_macro) {
            play_current_macro();
            return true;
        }
        KEDIT_DOC* document = active_kedit_doc();
        if (!document)
            return false;
        if (id == id_new_macro) {
            if (DOC_TEMPLATE* macro_template = document->GetDocTemplate())
                macro_template->NewDocument(true, 0, 0);
            return true;
        }
        if (id == id_save_macro) {
            document->DoFileSave();
            return true;
        }
        if (id == id_save_macro_as) {
            document->DoSave(QString(), true);
            return true;
        }
        if (id == id_append_macro_file) {
            const QString name = ask_file_to_open(document->GetDocTemplate());
            if (!name.isEmpty())
                run_view_command(u"file_append", {K_ARG(name), K_ARG(int32_t(-1))});
            return true;
        }
        if (is_clear_id(id)) {
            run_view_command(u"clear", {K_ARG(clear_type_macro), K_ARG(int32_t(-1))});
            return true;
        }
        if (id == id_print || id == id_print_preview) {
            print_active(document, id == id_print_preview);
            return true;
        }
        // Cut, copy and paste are the edit's own.
        if (QPlainTextEdit* edit = document->View() ? document->View()->Edit() : nullptr) {
            switch (id) {
            case id_edit_cut: edit->cut(); return true;
            case id_edit_copy: edit->copy(); return true;
            case id_edit_paste: edit->paste(); return true;
            default: break;
            }
        }
        return false;
    }

    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id == id_play_current_macro) {
            update_play_current_macro(ui);
            return true;
        }
        const KEDIT_DOC* document = active_kedit_doc();
        if (!document)
            return false;
        if (ui.id == id_append_macro_file || ui.id == id_print || ui.id == id_print_preview || ui.id == id_new_macro ||
            ui.id == id_save_macro || ui.id == id_save_macro_as) {
            ui.Enable(true);
            return true;
        }
        if (ui.id == id_edit_cut || ui.id == id_edit_copy || ui.id == id_edit_paste) {
            const QPlainTextEdit* edit = document->View() ? document->View()->Edit() : nullptr;
            if (ui.id == id_edit_paste)
                ui.Enable(edit && edit->canPaste());
            else
                ui.Enable(edit && edit->textCursor().hasSelection());
            return true;
        }
        if (is_clear_id(ui.id)) {
            const bool needs_text = ui.id == clear_ids[0] || ui.id == clear_ids[1] || ui.id == clear_ids[2];
            ui.Enable(!needs_text || document->GetTextLength() > 0);
            return true;
        }
        return false;
    }
};

struct INSTALLED {
    KEDIT_COMMANDS commands;
    QPointer<MAIN_FRAME> frame;
};
INSTALLED& installed()
{
    static INSTALLED state;
    return state;
}

// The main frame made after the installation gets the commands and the cursor pane.
void join_main_frame()
{
    INSTALLED& state = installed();
    MAIN_FRAME* frame = get_main_frame();
    if (!frame || frame == state.frame)
        return;
    state.frame = frame;
    frame->AddCommandTarget(&state.commands);
    MAIN_FRAME_HOOKS& hooks = frame->Hooks();
    hooks.cursor_position = [before = hooks.cursor_position]() -> QString {
        if (const KEDIT_DOC* document = active_kedit_doc(); document && document->View())
            return document->View()->StatusPosition();
        return before ? before() : QString();
    };
}

bool same_file(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

// The open macro window whose file is this one: its text stands for the file's.
bool editor_document(const QString& path, QString* text)
{
    DOC_ITERATOR documents(kind_macro_editor, 0, channel_any, false);
    while (DIVUD_DOC* document = documents.Next()) {
        auto* editor = dynamic_cast<KEDIT_DOC*>(document);
        if (!editor || !same_file(editor->GetPathName(), path))
            continue;
        if (text && !editor->GetText(*text))
            text->clear();
        return true;
    }
    return false;
}
} // namespace

bool macro_program_paused()
{
    const KFRAME* frame = current_kframe();
    if (!frame || kframe_depth() == 0)
        return false;
    return frame->state == KFRAME::input_wait || frame->state == KFRAME::input_wait_3 ||
           frame->state == KFRAME::trigger_wait;
}

void play_current_macro()
{
    if (macro_program_paused() && !cancel_flag_get())
        macro_continue();
    else if (KEDIT_DOC* document = get_kedit_doc(false); document && document->View())
        document->View()->PlayText();
}

void update_play_current_macro(COMMAND_UI& ui)
{
    if (macro_program_paused() && !cancel_flag_get()) {
        ui.Enable(true);
        ui.SetCheck(true);
    } else {
        ui.Enable(get_kedit_doc(false) != nullptr);
        ui.SetCheck(false);
    }
}

void install_macro_editor()
{
    join_main_frame();

    MACRO_EDITOR_LINK link = macro_editor_link();
    link.insert_line = [](const QString& text, bool scroll) {
        if (KEDIT_DOC* document = get_kedit_doc(true))
            document->InsertText(text, true, scroll);
    };
    link.has_text = [] {
        const KEDIT_DOC* document = get_kedit_doc(false);
        return document && document->GetTextLength() > 0;
    };
    link.text = []() -> QString {
        QString text;
        const KEDIT_DOC* document = get_kedit_doc(false);
        if (!document || !document->GetText(text))
            return QString();
        return text;
    };
    link.clear = [] {
        if (KEDIT_DOC* document = get_kedit_doc(false))
            document->DeleteContents();
    };
    link.prepend_line = [](const QString& text) {
        if (KEDIT_DOC* document = get_kedit_doc(false))
            document->PrependText(text);
    };
    // The window recorded text goes into, hidden, is shown where the layouts put it while
    // recording (beside the title, clear of the panels); the window worked in stays active
    // and keeps the keyboard (the keys typed next are what is recorded, not macro text).
    link.show = [] {
        CHILD_FRAME* worked_in = active_child_frame();
        if (!is_kind_shown(kind_macro, layout_channel_any) && get_kedit_doc(true)) {
            const LEARN_SUSPENSION suspension;
            const LAYOUT_LIST* layouts = get_layout_list();
            KPTR<LAYOUT_ITEM> item(new LAYOUT_ITEM(kind_macro, layouts ? layouts->Rect(entry_macro_record) : INT_RECT(),
                                                   layout_channel_any, 1, 0, 0));
            item->ShowFrames(true, true);
            if (layouts)
                item->Arrange();
        }
        if (worked_in && worked_in != active_child_frame())
            worked_in->ActivateFrame();
    };
    link.scroll_to_caret = [] {
        if (KEDIT_DOC* document = get_kedit_doc(false); document && document->View())
            document->View()->Edit()->ensureCursorVisible();
    };
    // The record key's lamp is lit while the recorder records (the macro window only puts
    // it out when it is activated with the recorder off).
    link.show_recording = [](bool on) {
        constexpr int record_key = 137;
        if (KEYBOARD* keyboard = get_keyboard())
            keyboard->SetKeyLight(record_key, on);
    };
    set_macro_editor_link(link);

    MACRO_PLAYER_HOST host = macro_player_host();
    host.play_macro_editor = [] {
        if (KEDIT_DOC* document = get_kedit_doc(false); document && document->View())
            document->View()->PlayText();
    };
    set_macro_player_host(host);

    MACRO_FILE_HOOKS files = macro_file_hooks();
    files.editor_document = editor_document;
    set_macro_file_hooks(files);

    register_view_class(QStringLiteral("KEDIT_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new KEDIT_VIEW; });
    register_frame_class(QStringLiteral("KEDIT_FRAME"), []() -> CHILD_FRAME* { return new KEDIT_FRAME; });
}
