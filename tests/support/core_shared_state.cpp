#include "support/shared_state.h"

#include "core/kobj.h"

// The object core's share: its temporaries.
QString shared_state()
{
    if (const int temporaries = KOBJ::TempListCount())
        return QStringLiteral("temporaries=%1").arg(temporaries);
    return QString();
}
