// The undo table: switching undo on and off, undo and redo. None of the four is an undo
// step itself; the record stubs run them through the executor so that menu choices are
// learned into macros like typed commands.
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "shell/checkpoint.h"
#include "shell/child_frame.h"
#include "shell/program_hold.h"
#include "shell/shell_registrations.h"
#include "shell/undoer.h"

namespace
{
// A step of the node tree undone or done again is restored into the current graphic, and the operator
// aims one at the window worked in: while a run holds the program graphic, either may be the
// graphic on air. Refused before the undo stacks move, so nothing of them is lost.
bool undo_refused()
{
    if (refuse_program_change(node_undo_model().TreeDocument()))
        return true;
    const CHILD_FRAME* active = active_child_frame();
    return active && refuse_program_change(active->Document());
}
} // namespace

int32_t cmd_undo_enable()
{
    UNDOER* undoer = get_undoer();
    return undoer ? undoer->Enable() : 0;
}

int32_t cmd_undo_disable()
{
    UNDOER* undoer = get_undoer();
    return undoer ? undoer->Disable() : 0;
}

void cmd_undo()
{
    if (UNDOER* undoer = get_undoer(); undoer && !undo_refused())
        undoer->Undo();
}

void cmd_redo()
{
    if (UNDOER* undoer = get_undoer(); undoer && !undo_refused())
        undoer->Redo();
}

void glue_undo_enable(KVAL* cells, int)
{
    k_set_int(cmd_undo_enable(), cells[0]);
}

void glue_undo_disable(KVAL* cells, int)
{
    k_set_int(cmd_undo_disable(), cells[0]);
}

int32_t call_undo(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_undo, {});
}

int32_t call_redo(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_redo, {});
}

int32_t call_undo_enable(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_undo_enable, {});
}

int32_t call_undo_disable(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_undo_disable, {});
}

namespace
{
#define UNDO_ROW(NAME, HELP, GLUE, ROUTINE, FLAGS) \
    {NAME, HELP, GLUE, k_implementation(ROUTINE), nullptr, uint16_t(FLAGS), 0, 0, 0, 0, nullptr}

// clang-format off
COMMAND_TABLE_ENTRY undo_rows[] = {
    UNDO_ROW(u"redo", u"Redo the previously undone action", nullptr, cmd_redo, CMD_OWN_RESULT),
    UNDO_ROW(u"undo", u"Undo the last action", nullptr, cmd_undo, CMD_UNDO_MACRO | CMD_OWN_RESULT),
    UNDO_ROW(u"undo_disable", u"Disable the ability to undo operations", glue_undo_disable, cmd_undo_disable, PT_INT),
    UNDO_ROW(u"undo_enable", u"Enable the ability to undo operations", glue_undo_enable, cmd_undo_enable, PT_INT),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on
#undef UNDO_ROW

} // namespace

void register_undo_commands()
{
    register_command_rows(CT_UNDO, undo_rows);
}
