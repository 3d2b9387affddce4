// The language's `fontlist` function: the batch lines for the font conversion go to the
// macro recorder, where the operator saves them. The hidden `typefacedump` walks the live
// typefaces and their characters into the log.
#include "render/typeface.h"

#include "core/log_file.h"
#include "klang/builtins.h"
#include "klang/command_handlers.h"
#include "klang/kparam.h"
#include "render/render_registrations.h"

void cmd_typefacedump()
{
    for (const QString& line : typeface_dump_lines())
        log_line(line);
}

namespace
{
// Its row stands in the title model's table (model/title_command_table.cpp).
const COMMAND_HANDLER typeface_handlers[] = {
    COMMAND_HANDLER_ROW(u"typefacedump", nullptr, cmd_typefacedump),
    {},
};
} // namespace

void install_typeface_commands()
{
    BUILTIN_HOOKS hooks = builtin_hooks();
    hooks.fontlist = [] {
        for (const QString& line : fontlist_lines())
            learn_text(line, true);
    };
    set_builtin_hooks(hooks);
}

void register_typeface_commands()
{
    register_command_handlers(typeface_handlers);
}
