// Commands whose names are known now and whose implementations come later: the one list
// of them. Each becomes a row of its table that accepts any arguments and raises
// "command '<name>' is not available yet". When a table brings the real row of a name,
// the real row wins and the placeholder steps aside; take the name out of this list then,
// so that the list names only commands still to come.
//
// The second list names commands whose rows already stand in their tables with their
// real parameters, kept as data, while their routines are still to come: such a row binds
// to the placeholder routines of its name, which raise the same message. When the part
// that implements one registers its handler, the handler wins; take the name out then,
// unless the handler comes from a floor above the table's own (the geometry table's display
// node and the motions' splines and paths above the language; the style table's look, layer
// and style editing commands and its presets, which the title model and the style windows
// serve; the files table's clip-server commands, which the renderer answers, and its GPI
// pulse, which the program answers, above the file layer): the floors below run without it.
#include "klang/placeholder_list.h"

#include "core/errors.h"
#include "klang/command_registry.h"

#include <QStringView>
#include <algorithm>
#include <array>

namespace
{
// clang-format off
// Rows whose commands are still to come (none at present).
constexpr std::array<PLACEHOLDER, 0> placeholders{};

// Rows with their real parameters whose routines are still to come: the title model's
// `node` and the motions' `path`, `spline` and `splineval`, which the language's geometry
// table holds; the title model's and the style windows' commands of the renderer's style
// table; the renderer's `clip`, `clipinfo` and `trelliva_info` and the program's `gpi_out`,
// which the file layer's files table holds.
constexpr std::array<const char16_t*, 26> awaited{
    u"node", u"path", u"spline", u"splineval",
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
const PARAMETER_TABLE_ENTRY placeholder_params[] = {
    {u"arguments", u"Arguments of the command", PT_ANY | PAR_LIST | PAR_OPTIONAL | PAR_AS_GIVEN | PAR_LAST,
     nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};
} // namespace

COMMAND_TABLE_ENTRY* PLACEHOLDER_ROWS::Rows(int number)
{
    if (number < 1 || number > command_table_count)
        return nullptr;
    auto& table = rows[size_t(number)];
    return table.empty() ? nullptr : table.data();
}

PLACEHOLDER_ROWS* make_placeholder_rows(const PLACEHOLDER* list, size_t count, const K_GLUE* glues,
                                        const K_IMPLEMENTATION* routines)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i].table < 1 || list[i].table > command_table_count)
            throw_program_error(QStringLiteral("placeholder '%1' names no command table")
                                    .arg(QString::fromUtf16(list[i].name)));
    auto* made = new PLACEHOLDER_ROWS;
    for (size_t i = 0; i < count; ++i) {
        const PLACEHOLDER& p = list[i];
        COMMAND_TABLE_ENTRY row{};
        row.name = p.name;
        row.help = p.help;
        row.glue = glues[i];
        row.implementation = routines[i];
        row.parameters = placeholder_params;
        row.flags = uint16_t(p.flags | CMD_LIST_POSITIONAL);
        made->rows[size_t(p.table)].push_back(row);
    }
    for (auto& table : made->rows)
        if (!table.empty())
            table.push_back(COMMAND_TABLE_ENTRY{});
    return made;
}

COMMAND_TABLE_ENTRY* placeholder_command_rows(int number)
{
    return placeholder_rows_of<placeholders>()->Rows(number);
}

bool placeholder_handler(const char16_t* name, K_GLUE* glue, K_IMPLEMENTATION* implementation)
{
    if (!name)
        return false;
    for (size_t i = 0; i < awaited.size(); ++i) {
        if (QStringView(name) != QStringView(awaited[i]))
            continue;
        *glue = placeholder_glues<awaited>()[i];
        *implementation = placeholder_routines<awaited>()[i];
        return true;
    }
    return false;
}

bool is_placeholder_routine(K_IMPLEMENTATION routine)
{
    const auto& routines = placeholder_routines<awaited>();
    return routine && std::find(routines.begin(), routines.end(), routine) != routines.end();
}
