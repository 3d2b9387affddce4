// The routines a floor's test program may lack: rows that stand in a table of the language,
// the renderer or the file layer with their real parameters, kept as data, whose routines a
// floor above the table's own registers (the geometry table's display node, which the title
// model serves above the language; the style table's look, layer and style editing
// commands and its presets, which the title model and the style windows serve; the files
// table's clip-server commands, which the renderer answers, and its GPI pulse, which the
// program answers, above the file layer). Such a row binds to the routines of its name here
// until that floor's handler comes, and they raise "command '<name>' is not available yet":
// the floors below run without it, and the composed program has every routine.
//
// Beside them, the list of commands whose names are known and whose rows are still to come
// (none at present): each becomes a row of its table that accepts any arguments and raises
// the same message. When a table brings the real row of a name, the real row wins and that
// row steps aside; take the name out of the list then.
#include "klang/unavailable_rows.h"

#include "core/errors.h"
#include "klang/command_registry.h"

#include <QStringView>
#include <algorithm>
#include <array>

namespace
{
// clang-format off
// Rows whose commands are still to come (none at present).
constexpr std::array<UNAVAILABLE_COMMAND, 0> still_to_come{};

// Rows with their real parameters whose routines come from a floor above: the title model's
// `node`, which the language's geometry table holds; the title model's and the style windows' commands of the renderer's style
// table; the renderer's `clip`, `clipinfo` and `trelliva_info` and the program's `gpi_out`,
// which the file layer's files table holds.
constexpr std::array<const char16_t*, 23> awaited{
    u"node",
    // the style table's, served by the title model
    u"look", u"layer_edit", u"font_change",
    // the style table's, served by the style and shader windows
    u"set_style_preset", u"select_style_preset", u"pick_style", u"pick_font", u"pick_look", u"pick_presets",
    u"set_shader_preset", u"select_shader_preset", u"font_edit", u"look_replace", u"look_edit", u"detail_set",
    u"detail_edit", u"detail_insert", u"detail_delete",
    // the files table's, served by the renderer and by the application
    u"clip", u"clipinfo", u"trelliva_info", u"gpi_out"};
// clang-format on

// Any arguments at all, taken as written: whatever the call says, it reaches the glue,
// which gives the one message.
const PARAMETER_TABLE_ENTRY any_arguments[] = {
    {u"arguments", u"Arguments of the command", PT_ANY | PAR_LIST | PAR_OPTIONAL | PAR_AS_GIVEN | PAR_LAST,
     nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};
} // namespace

COMMAND_TABLE_ENTRY* UNAVAILABLE_ROWS::Rows(int number)
{
    if (number < 1 || number > command_table_count)
        return nullptr;
    auto& table = rows[size_t(number)];
    return table.empty() ? nullptr : table.data();
}

UNAVAILABLE_ROWS* make_unavailable_rows(const UNAVAILABLE_COMMAND* list, size_t count, const K_GLUE* glues,
                                        const K_IMPLEMENTATION* routines)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i].table < 1 || list[i].table > command_table_count)
            throw_program_error(QStringLiteral("placeholder '%1' names no command table")
                                    .arg(QString::fromUtf16(list[i].name)));
    auto* made = new UNAVAILABLE_ROWS;
    for (size_t i = 0; i < count; ++i) {
        const UNAVAILABLE_COMMAND& p = list[i];
        COMMAND_TABLE_ENTRY row{};
        row.name = p.name;
        row.help = p.help;
        row.glue = glues[i];
        row.implementation = routines[i];
        row.parameters = any_arguments;
        row.flags = uint16_t(p.flags | CMD_LIST_POSITIONAL);
        made->rows[size_t(p.table)].push_back(row);
    }
    for (auto& table : made->rows)
        if (!table.empty())
            table.push_back(COMMAND_TABLE_ENTRY{});
    return made;
}

COMMAND_TABLE_ENTRY* unavailable_command_rows(int number)
{
    return unavailable_rows_of<still_to_come>()->Rows(number);
}

bool awaited_routine(const char16_t* name, K_GLUE* glue, K_IMPLEMENTATION* implementation)
{
    if (!name)
        return false;
    for (size_t i = 0; i < awaited.size(); ++i) {
        if (QStringView(name) != QStringView(awaited[i]))
            continue;
        *glue = unavailable_glues<awaited>()[i];
        *implementation = unavailable_routines<awaited>()[i];
        return true;
    }
    return false;
}

bool is_awaited_routine(K_IMPLEMENTATION routine)
{
    const auto& routines = unavailable_routines<awaited>();
    return routine && std::find(routines.begin(), routines.end(), routine) != routines.end();
}
