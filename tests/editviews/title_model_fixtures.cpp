// The title model's tests' fixtures (the language with documents, text fields and their
// typefaces), built into this program for its tests of titles edited through the style
// windows' current style.
#include "../model/model_fixture.cpp"
#include "../model/text_fixture.cpp"
