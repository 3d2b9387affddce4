// What the process shares that a test must leave as it found it, as text (empty: nothing),
// named by the entry point when VELLASTRO_TEST_LEFT_ALIVE is set. The core's test programs
// link core_shared_state.cpp (its temporaries); the others program_shared_state.cpp.
#pragma once

#include <QString>

QString shared_state();
