// Release text, build and revision of this program, compiled in: what document headers,
// the settings store, the About box and the splash window show.
#pragma once

inline constexpr const char* vellastro_release = "1.0";
// Above every build whose stored settings need migrating.
inline constexpr int vellastro_build_number = 1200;
// A build made again from changed sources counts up; 0 for none.
#ifdef VELLASTRO_REVISION
inline constexpr int vellastro_revision = VELLASTRO_REVISION;
#else
inline constexpr int vellastro_revision = 0;
#endif
