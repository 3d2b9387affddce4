// The plug-ins' options, read from the program's settings store without the program: the
// same INI files (one per root: "<config>/vellastro-pro/user.ini" for the user's keys,
// "$VELLASTRO_MACHINE_DIR/machine.ini" or "<config>/vellastro-pro/machine/machine.ini" for
// the machine's), the same layout (a key is a group, values carry their type as a prefix:
// "dword:0000002a", "sz:text"), names matched without regard to case. Read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plugin_client {

struct PLUGIN_GLOBALS;

enum class SETTINGS_ROOT { user, machine };   // HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE

// The INI file of a root, from the client's environment.
std::string settings_file(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root);
// A value of a key ("Software\\Quorvale Systems\\Vellastro", backslashes or slashes); nothing
// when the file, the key or the value is missing, or the value is of another type.
std::optional<std::string> read_setting_text(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root,
                                             const std::string& key, const std::string& name);
std::optional<uint32_t> read_setting_number(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root,
                                            const std::string& key, const std::string& name);
// The same, from the text of an INI file (for tests and callers holding the text).
std::optional<std::string> ini_setting(const std::string& ini_text, const std::string& key, const std::string& name);

// The plug-ins' key and the App Paths keys of the program.
inline constexpr const char* plugin_settings_key = "Software\\Quorvale Systems\\Vellastro";
inline constexpr const char* app_paths_key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

} // namespace plugin_client
