// The commands cut, copy and paste, and the Edit menu items that run them for the
// document worked in last.
#include "shell/clipboard.h"

#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/shell_registrations.h"

namespace
{
// The target below answers these ids and lets others pass.
enum EDIT_COMMAND_ID : int { id_edit_copy = 57634, id_edit_cut = 57635, id_edit_paste = 57637 };

// The language gets 1 when the cut was made, and 0 when it was refused or there is no clipboard.
int32_t cmd_cut(int32_t what)
{
    CLIPBOARD* clipboard = get_clipboard();
    return clipboard && clipboard->Copy(what, true) ? 1 : 0;
}

int32_t cmd_copy(int32_t what)
{
    CLIPBOARD* clipboard = get_clipboard();
    return clipboard && clipboard->Copy(what, false) ? 1 : 0;
}

int32_t cmd_paste(const QString& text)
{
    CLIPBOARD* clipboard = get_clipboard();
    return clipboard && clipboard->Paste(text) ? 1 : 0;
}

// The first cell carries the argument in and the result out, so the argument is read before
// k_set_int writes over it.
void glue_cut(KVAL* c, int)
{
    k_set_int(cmd_cut(glue::int_arg(c[0], clip_format_graphic)), c[0]);
}

void glue_copy(KVAL* c, int)
{
    k_set_int(cmd_copy(glue::int_arg(c[0], clip_format_graphic)), c[0]);
}

void glue_paste(KVAL* c, int)
{
    k_set_int(cmd_paste(glue::text_arg(c[0])), c[0]);
}

// clang-format off
const COMMAND_HANDLER clipboard_handlers[] = {
    COMMAND_HANDLER_ROW(u"cut", glue_cut, cmd_cut),
    COMMAND_HANDLER_ROW(u"copy", glue_copy, cmd_copy),
    COMMAND_HANDLER_ROW(u"paste", glue_paste, cmd_paste),
    {},
};

DIVUD_DOC* document_worked_in()
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetDocument(select_not_tool, create_never) : nullptr;
}

// A document that gives and takes nothing leaves its items to the targets after this one
// (the macro window's text edit has its own cut, copy and paste).
bool takes_part(DIVUD_DOC* document)
{
    // Any one of the three is enough: a document that can only take a paste still keeps all three
    // items, and its own update handlers decide how each one looks.
    return document && (document->GetCopyFormat() || document->CanCopy() || document->GetPasteFormat(false));
}

// Runs the Edit menu items by handing them to the document's own handlers, not through the command
// functions above. It keeps no state.
class EDIT_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_edit_copy && id != id_edit_cut && id != id_edit_paste)
            return false;
        // Looked up afresh on each call, so no pointer to a closed document is kept between calls.
        DIVUD_DOC* document = document_worked_in();
        if (!takes_part(document))
            return false;
        if (id == id_edit_copy)
            document->OnEditCopy();
        else if (id == id_edit_cut)
            document->OnEditCut();
        else
            document->OnEditPaste();
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_edit_copy && ui.id != id_edit_cut && ui.id != id_edit_paste)
            return false;
        DIVUD_DOC* document = document_worked_in();
        // The same test as in OnCommand, so the target that sets an item's state is also the one
        // that runs it.
        if (!takes_part(document))
            return false;
        if (ui.id == id_edit_copy)
            document->OnUpdateEditCopy(ui);
        else if (ui.id == id_edit_cut)
            document->OnUpdateEditCut(ui);
        else
            document->OnUpdateEditPaste(ui);
        return true;
    }
};
} // namespace

COMMAND_TARGET* make_clipboard_edit_commands()
{
    return new EDIT_COMMANDS;
}

// The table has static storage, so its rows stay valid after this call returns.
void register_clipboard_commands()
{
    // clang-format on
    register_command_handlers(clipboard_handlers);
}
