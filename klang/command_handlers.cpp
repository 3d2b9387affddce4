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

// Every list of rows made, for the whole run: commands that outlive the index may still
// point at their rows at exit, so they are never freed. The holder itself is never
// destroyed either, so the rows stay reachable (and are no leak) to the very end, after
// the registries that were handed them are gone.
std::vector<const COMMAND_TABLE_ENTRY*>& rows_made()
{
    static auto* made = new std::vector<const COMMAND_TABLE_ENTRY*>;
    return *made;
}
} // namespace

COMMAND_TABLE_ENTRY* make_command_rows(const COMMAND_DATA* data, size_t count, unsigned first_title_id)
{
    auto* rows = new COMMAND_TABLE_ENTRY[count + 1]{};
    rows_made().push_back(rows);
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

void register_command_table(int number, const COMMAND_DATA* data, size_t count, unsigned first_title_id,
                            const COMMAND_HANDLER* handlers)
{
    register_command_rows(number, make_command_rows(data, count, first_title_id));
    register_command_handlers(handlers);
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
