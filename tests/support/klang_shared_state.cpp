#include "support/shared_state.h"

#include "support/language_support.h"

namespace
{
// The language's share: its frames and temporaries.
QString language_state()
{
    return ktest::language_left_alive();
}
} // namespace

::testing::TestEventListener* left_alive_report()
{
    return make_left_alive_report(language_state);
}
