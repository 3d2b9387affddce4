#include "support/shared_state.h"

#include "shell/idle_loop.h"
#include "support/language_support.h"

#include <QStringList>

namespace
{
// The language's frames and temporaries, and the idle loop's wake-up message (set by a
// program start for its own main window).
QString program_state()
{
    QStringList state;
    if (const QString language = ktest::language_left_alive(); !language.isEmpty())
        state << language;
    if (idle_hooks().post_wake_up)
        state << QStringLiteral("wake-up-hook");
    return state.join(QLatin1Char(' '));
}
} // namespace

::testing::TestEventListener* left_alive_report()
{
    return make_left_alive_report(program_state);
}
