#include "support/shared_state.h"

// The platform makes no K objects and keeps no state a test could leave behind.
::testing::TestEventListener* left_alive_report()
{
    return nullptr;
}

void register_tested_floors()
{
}
