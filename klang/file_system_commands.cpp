/*
 * Supplies two commands, one returning a part of a file name and one showing memory use in a
 * message box. Registration hands their rows to the command tables; a call of the first then goes
 * through its glue, which replaces the name cell with the result. The memory report takes its
 * glyph cache figures from hooks set at run time.
 */
#include "klang/file_system_commands.h"

#include "core/fstring.h"
#include "core/memory.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/presenter.h"

namespace
{
MEMORY_REPORT_HOOKS g_hooks;

const PARAMETER_TABLE_ENTRY filename_util_params[] = {
    {u"name", u"File name", PT_TEXT | PAR_CONST_DEFAULT | PAR_FILE, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0,
     nullptr, nullptr},
    {u"part", u"Part to extract", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, filename_util_part_choices,
     nullptr, PARAM_DEFAULT(2), 0, nullptr, nullptr},
};

// clang-format off
COMMAND_TABLE_ENTRY file_utility_rows[] = {
    {u"filename_util", u"Extract a part of a filename", glue_filename_util, k_implementation(cmd_filename_util),
     filename_util_params, uint16_t(PT_TEXT) | CMD_VALUE, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};

COMMAND_TABLE_ENTRY file_system_rows[] = {
    {u"memory", u"Display system memory utilization", nullptr, k_implementation(cmd_memory), nullptr,
     uint16_t(PT_INT) | CMD_SECRET | CMD_VALUE | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

// Replaces both hooks at once, so a member left null in the argument drops the one set before.
void set_memory_report_hooks(const MEMORY_REPORT_HOOKS& hooks)
{
    g_hooks = hooks;
}

void cmd_memory()
{
    // Each hook is tested on its own, and a missing one counts as 0, so the report works before
    // the glyph cache has filled them in.
    const int64_t limit = g_hooks.glyph_cache_limit ? g_hooks.glyph_cache_limit() : 0;
    const int64_t used = g_hooks.glyph_cache_used ? g_hooks.glyph_cache_used() : 0;
    presenter().MessageBox(memory_report_text(limit, used), MB_BUTTONS_OK, MB_ICON_INFORMATION);
}

void glue_filename_util(KVAL* cells, int)
{
    // An empty result is still a text: a null text would store the null object.
    const QString part = cmd_filename_util(k_text(cells[0]), k_int(cells[1]));
    // The result overwrites the name in cell 0, which is possible only because both cells were
    // read before.
    k_set_string(part.isNull() ? QStringLiteral("") : part, cells[0]);
}

void register_file_system_commands()
{
    register_command_rows(CT_FILES_WINDOWS, file_system_rows);
    register_command_rows(CT_FILE_UTILITIES, file_utility_rows);
}
