#include "support/shared_state.h"

#include "core/kobj.h"
#include "klang/compiler.h"
#include "klang/kframe.h"
#include "shell/idle_loop.h"

#include <QStringList>

namespace
{
// Frames on the command stack, marks and a command on the bottom frame, compile frames,
// temporaries and the idle loop's wake-up message (set by a program start for its own main
// window).
QString program_state()
{
    QStringList state;
    if (kframe_depth() > 0)
        state << QStringLiteral("frames=%1").arg(kframe_depth());
    if (const uint32_t flags = bottom_kframe()->flags)
        state << QStringLiteral("bottom-flags=0x%1").arg(flags, 0, 16);
    if (bottom_kframe()->command)
        state << QStringLiteral("bottom-command");
    if (current_cplframe() != bottom_cplframe())
        state << QStringLiteral("compile-frames");
    if (const int temporaries = KOBJ::TempListCount())
        state << QStringLiteral("temporaries=%1").arg(temporaries);
    if (idle_hooks().post_wake_up)
        state << QStringLiteral("wake-up-hook");
    return state.join(QLatin1Char(' '));
}
} // namespace

::testing::TestEventListener* left_alive_report()
{
    return make_left_alive_report(program_state);
}
