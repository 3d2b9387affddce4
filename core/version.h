// Release text and build number of this program, as written into document headers and
// the settings store.
#pragma once

inline constexpr const char* vellastro_release = "1.0";
// Above every build whose stored settings need migrating.
inline constexpr int vellastro_build_number = 1200;
