// The effects' test fixture (documents, worker, paced targets), shared with the motion
// effect's tests.
#include "effects/effects_fixture.cpp"
