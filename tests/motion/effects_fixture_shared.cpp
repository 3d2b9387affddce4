// The effects' test fixture (title documents, raster, language) serves the motion tests
// too: one copy of its source, built into this program as well.
#include "../effects/effects_fixture.cpp"
