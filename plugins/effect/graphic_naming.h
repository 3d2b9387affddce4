// Names for the graphics the effect plug-in has the program make: "rzr100.qvx", "rzr101.qvx"
// and on in the editor's folder for new graphics, the first name that no file has.
#pragma once

#include <cstddef>
#include <string>

namespace effect_naming {

constexpr int first_number = 100;
constexpr int last_number = 999;
// The editor keeps the name in a field of 260 bytes, and the clip's record carries it in as
// many: a longer name would be cut to another file's.
constexpr size_t longest_name = 259;

// The first free "<folder>/rzrNNN.qvx" (a '/' is put between when the folder has none).
// When every name up to rzr999 is taken: empty, and `message` says so; no graphic of the
// editor's is ever written over. An empty folder gives empty names too, and so does one so
// deep that the names would be longer than longest_name bytes.
std::string new_graphic_name(const std::string& folder, std::string* message);

} // namespace effect_naming
