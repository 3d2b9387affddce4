#include "klang/command_handlers.h"

#include "core/errors.h"
#include "core/resource_strings.h"
#include "klang/command_registry.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace
{
// Made on first use, by the first part that registers its handlers.
std::vector<const COMMAND_HANDLER*>& handler_blocks()
{
    static std::vector<const COMMAND_HANDLER*> blocks;
    return blocks;
}
} // namespace

COMMAND_TABLE_ENTRY* make_command_rows(const COMMAND_DATA* data, size_t count, unsigned first_title_id)
{
    // Never freed: commands that outlive the index may still point at their rows at exit.
    auto* rows = new COMMAND_TABLE_ENTRY[count + 1]{};
    // The string table keeps the ids and the texts (literals), not this list.
    std::vector<RESOURCE_STRING> titles;
    for (size_t i = 0; i < count; ++i) {
        COMMAND_TABLE_ENTRY& row = rows[i];
        row.name = data[i].name;
        row.help = data[i].help;
        row.parameters = data[i].parameters;
        row.flags = data[i].flags;
        if (data[i].undo_title) {
            row.display_name = first_title_id + unsigned(i);
            titles.push_back({row.display_name, data[i].undo_title});
        }
    }
    register_resource_strings(titles.data(), titles.size());
    return rows;
}

void register_command_handlers(const COMMAND_HANDLER* handlers)
{
    if (handlers && handlers->name)
        handler_blocks().push_back(handlers);
}

std::vector<const COMMAND_HANDLER*> registered_command_handlers()
{
    return handler_blocks();
}

bool bind_command_row(COMMAND_TABLE_ENTRY& row)
{
    if (row.implementation)
        return true;
    if (!row.name)
        return false;
    const QStringView name(row.name);
    const COMMAND_HANDLER* found = nullptr;
    for (const COMMAND_HANDLER* block : handler_blocks()) {
        for (const COMMAND_HANDLER* handler = block; handler->name; ++handler) {
            if (name != QStringView(handler->name))
                continue;
            if (found)
                throw_program_error(QStringLiteral("two handlers for command '%1'").arg(name));
            found = handler;
        }
    }
    if (found) {
        row.glue = found->glue;
        row.implementation = found->implementation;
        return row.implementation != nullptr;
    }
    return awaited_routine(row.name, &row.glue, &row.implementation);
}
