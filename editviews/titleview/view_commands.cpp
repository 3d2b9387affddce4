/*
 * Looks a title command up by its name at each call and hands it to exec_command with the caller's
 * flags; an unknown name ends in a message and 0, not in an exception.
 */
#include "editviews/titleview/view_commands.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/command_registry.h"

int32_t run_view_command(const char16_t* name, const K_ARGS& args, uint32_t flags)
{
    const QString text = QString::fromUtf16(name);
    KCOMMAND* command = find_command(text);
    if (!command) {
        const QString message = QStringLiteral("command '%1' is not available yet").arg(text);
        set_message_text(message);
        if (const ERROR_UI_HOOKS& hooks = error_ui_hooks(); hooks.status_text)
            hooks.status_text(message);
        log_write(message + QLatin1Char('\n'));
        return 0;
    }
    return exec_command(flags, nullptr, command, args);
}
