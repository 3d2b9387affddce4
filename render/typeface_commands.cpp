// The language's `fontlist` function: the batch lines for the font conversion go to the
// macro recorder, where the operator saves them.
#include "render/typeface.h"

#include "klang/builtins.h"
#include "klang/kparam.h"

void install_typeface_commands()
{
    BUILTIN_HOOKS hooks = builtin_hooks();
    hooks.fontlist = [] {
        for (const QString& line : fontlist_lines())
            learn_text(line, true);
    };
    set_builtin_hooks(hooks);
}
