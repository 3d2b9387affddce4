// Names for the graphics the effect plug-in has the program make: "rzr100.qvx", "rzr101.qvx"
// and on in the editor's folder for new graphics, the first name that no file has.
#pragma once

#include <string>

namespace effect_naming {

constexpr int first_number = 100;
constexpr int last_number = 999;

// The first free "<folder>/rzrNNN.qvx" (a '/' is put between when the folder has none).
// When every name up to rzr999 is taken: empty, and `message` says so; no graphic of the
// editor's is ever written over. An empty folder gives empty names too.
std::string new_graphic_name(const std::string& folder, std::string* message);

} // namespace effect_naming
