// What the test entry point watches when VELLASTRO_TEST_LEFT_ALIVE is set, answered by the
// test support of the floor a test program links: platform_shared_state.cpp (nothing to
// watch), core_shared_state.cpp (K objects and temporaries), klang_shared_state.cpp (and
// the language's frames), program_shared_state.cpp (and the idle loop's wake-up message).
#pragma once

#include <QString>

namespace testing
{
class TestEventListener;
}

// Registers the floors the test program links, as far as the program's composition goes on
// them (app/install_subsystems.cpp): nothing on the platform and the core, the language's
// or the pictures' floor on theirs (tests/klang, tests/pixels), each floor's own from the
// document framework up (tests/<floor>/<floor>_subsystems.cpp), the whole composition for
// the whole program's tests (support/composed_program.cpp). The entry point calls it first.
void register_tested_floors();
// The listener that names what each test leaves behind, or null when the floor has nothing
// to watch; the entry point hands it to GoogleTest.
::testing::TestEventListener* left_alive_report();
// The report of left_alive_report.cpp over K objects, with the floor's shared state as text
// (empty: nothing).
::testing::TestEventListener* make_left_alive_report(QString (*state)());
