/*
 * Describes leftover temporaries of the object core for the left-alive report, as an empty text
 * when there are none, and registers the core.
 */
#include "support/shared_state.h"

#include "core/core_registrations.h"
#include "core/kobj.h"

namespace
{
// The object core's share: its temporaries.
QString core_state()
{
    if (const int temporaries = KOBJ::TempListCount())
        return QStringLiteral("temporaries=%1").arg(temporaries);
    return QString();
}
} // namespace

::testing::TestEventListener* left_alive_report()
{
    return make_left_alive_report(core_state);
}

void register_tested_floors()
{
    register_core();
}
