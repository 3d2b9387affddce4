/*
 * Tries names in a folder one after another and returns the first that the file system reports as
 * absent. The checks that need no disk access come first, and a refusal returns an empty string.
 * No file is created, so asking again before the graphic is saved gives the same name.
 */
#include "graphic_naming.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace effect_naming {

std::string new_graphic_name(const std::string& folder, std::string* message)
{
    // This has to come first: back() below needs at least one character.
    if (folder.empty()) {
        if (message)
            *message = "No folder for new graphics was given";
        return std::string();
    }
    const std::string base = folder.back() == '/' ? folder : folder + '/';
    // sizeof counts the terminating zero, hence the - 1: the leaf is 10 bytes, so a base of 249
    // bytes passes and one of 250 is refused.
    if (base.size() + sizeof "rzr100.qvx" - 1 > longest_name) {
        if (message)
            *message = "The folder for new graphics is too deep: a graphic's name in " + base +
                       " would be longer than the " + std::to_string(longest_name) + " bytes the editor keeps";
        return std::string();
    }
    for (int number = first_number; number <= last_number; ++number) {
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "rzr%3.3d.qvx", number);
        const std::string name = base + leaf;
        struct stat st;
        // A dangling link counts as taken (saving through it would write elsewhere), and so
        // does a name that cannot be looked at.
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    if (message)
        *message = "The names rzr100.qvx to rzr999.qvx are all taken in " + base +
                   ": no graphic there is written over";
    return std::string();
}

} // namespace effect_naming
