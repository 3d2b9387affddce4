// The renderer's tests' picture files (gradient pictures written as Targa files), built into
// this program for its tests of titles that show them.
#include "../render/picture_test_files.cpp"
