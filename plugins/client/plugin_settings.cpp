// Reading the settings store's INI files as the program writes them (platform/settings_store),
// without the toolkit: sections and keys escaped as the toolkit's INI format escapes them
// ('\\' between key names, %XX and %UXXXX for other characters), values quoted and escaped
// as it writes them, the store's own escapes of '%', '/' and '\\' inside a name undone, and
// the type prefix of the value.
#include "plugins/client/plugin_settings.h"

#include "plugins/client/plugin_client.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace plugin_client {

namespace {
// A settings file larger than this is not one the program wrote.
constexpr std::streamoff max_settings_file = 16 * 1024 * 1024;

// Gives 0 to 15 for a hex digit of either case and -1 for anything else. Callers test for >= 0
// before they shift the result into a number, since -1 would set all its bits.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void append_code_point(std::string& out, uint32_t c)
{
    // The unit is laid out low byte first, as the UTF-16LE decoder expects: 0xE9 is passed as E9
    // 00 and comes back as the UTF-8 bytes C3 A9.
    const uint8_t bytes[2] = {uint8_t(c), uint8_t(c >> 8)};
    out += utf8_from_utf16le(bytes, 2);
}

// A key as the INI file holds it: '\\' separates names, %XX a byte (Latin-1), %UXXXX a
// UTF-16 unit.
std::string unescape_key(const std::string& key)
{
    // From here on '/' is the separator, so a '/' that belongs to a name must still be hidden
    // behind the store's own escape. A key written with %252F becomes %2F here, and from_storage
    // turns that into '/' only after the path has been split.
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            out += '/';
        } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U' && hex_value(key[i + 2]) >= 0 &&
                   hex_value(key[i + 3]) >= 0 && hex_value(key[i + 4]) >= 0 && hex_value(key[i + 5]) >= 0) {
            // The digits are joined from high to low: %U20AC gives 2 << 12 | 0 << 8 | 10 << 4 | 12
            // = 0x20AC, the euro sign.
            append_code_point(out, uint32_t(hex_value(key[i + 2]) << 12 | hex_value(key[i + 3]) << 8 |
                                            hex_value(key[i + 4]) << 4 | hex_value(key[i + 5])));
            // Passes the five characters after '%'; the loop's own step passes the '%'.
            i += 5;
        } else if (c == '%' && i + 2 < key.size() && hex_value(key[i + 1]) >= 0 && hex_value(key[i + 2]) >= 0) {
            append_code_point(out, uint32_t(hex_value(key[i + 1]) << 4 | hex_value(key[i + 2])));
            i += 2;
        } else {
            // Also takes a '%' that lacks the hex digits of an escape, which is kept as it stands.
            out += c;
        }
    }
    return out;
}

// The store's escapes inside one name.
std::string from_storage(const std::string& stored)
{
    // This whole-name mark stands for the empty name, so a lookup with an empty name finds the
    // value stored under it.
    if (stored == "%@")
        return std::string();
    std::string name;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '%' && i + 2 < stored.size()) {
            const char a = stored[i + 1];
            // Only the second digit can be a letter in the three escapes, so only it is folded and
            // %2f reads like %2F. The cast keeps toupper defined for bytes above 0x7F.
            const char b = char(std::toupper(static_cast<unsigned char>(stored[i + 2])));
            const char c = a == '2' && b == '5' ? '%' : a == '2' && b == 'F' ? '/' : a == '5' && b == 'C' ? '\\' : 0;
            // Zero means that none of the three escapes matched; the '%' is then copied and the
            // characters after it are looked at in their own turn.
            if (c) {
                name += c;
                i += 2;
                continue;
            }
        }
        name += stored[i];
    }
    return name;
}

// In the C locale only ASCII letters change, and the bytes of longer UTF-8 characters stay as they
// are. Both sides of a comparison have to pass through here.
std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Empty names are dropped, so doubled, leading and trailing separators do not matter:
// "/Software//A/" gives "Software" and "A".
std::vector<std::string> split_names(const std::string& path)
{
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty())
        names.push_back(name);
    return names;
}

// A value as the toolkit writes it: quoted parts, backslash escapes, and unquoted commas
// between the parts of a list (the store joins a list with ", ").
std::string unescape_value(const std::string& raw)
{
    // One empty part exists from the start, so parts.back() is valid at the first character and an
    // empty value gives an empty text.
    std::vector<std::string> parts(1);
    bool quoted = false;
    bool any_quote = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            // The quote itself is dropped. An escaped quote does not get here, since the backslash
            // branch consumes both characters.
            quoted = !quoted;
            any_quote = true;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
            case 'a': parts.back() += '\a'; break;
            case 'b': parts.back() += '\b'; break;
            case 'f': parts.back() += '\f'; break;
            case 'n': parts.back() += '\n'; break;
            case 'r': parts.back() += '\r'; break;
            case 't': parts.back() += '\t'; break;
            case 'v': parts.back() += '\v'; break;
            case 'x': {
                uint32_t code = 0;
                // Takes hex digits until another character comes and keeps the low 16 bits, so an
                // overlong run cannot overflow the code.
                while (i + 1 < raw.size() && hex_value(raw[i + 1]) >= 0)
                    code = (code << 4 | uint32_t(hex_value(raw[++i]))) & 0xFFFF;
                append_code_point(parts.back(), code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // The first octal digit is already read: for \101 the code goes 1, 8, 65,
                    // which is the letter A.
                    uint32_t code = uint32_t(e - '0');
                    while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7')
                        code = (code << 3 | uint32_t(raw[++i] - '0')) & 0xFFFF;
                    append_code_point(parts.back(), code);
                } else {
                    parts.back() += e;   // \" \' \\ \? and anything else as itself
                }
            }
        } else if (c == ',' && !quoted) {
            // Only a comma outside quotes starts a new part; "a,b" within quotes stays one text.
            parts.emplace_back();
        } else if (!quoted && (c == ' ' || c == '\t') && parts.back().empty() && !any_quote) {
            // leading blanks of an unquoted part
        } else {
            parts.back() += c;
        }
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (!any_quote)
            while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
                part.pop_back();
        // Puts the list back into one text, so the unquoted a,b is returned as "a, b".
        joined += (i ? ", " : "") + part;
    }
    // A text that begins with '@' is stored with that sign doubled, because a single one marks the
    // toolkit's special values; "@@home" gives "@home".
    if (joined.size() >= 2 && joined[0] == '@' && joined[1] == '@')
        joined.erase(0, 1);
    return joined;
}

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Stops when both ends meet, so blanks alone give an empty text. The '\r' that getline leaves
    // on a CRLF line is removed here as well.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string home_dir(const PLUGIN_GLOBALS& globals)
{
    std::string home = environment_value(globals, "HOME");
    if (!home.empty())
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r places the strings of the entry in this buffer, so pw_dir must be copied into the
    // result before the function returns.
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string config_dir(const PLUGIN_GLOBALS& globals)
{
    const std::string dir = environment_value(globals, "XDG_CONFIG_HOME");
    // A relative folder counts as unset, since its meaning would change with the working folder.
    if (!dir.empty() && dir[0] == '/')
        return dir;
    return home_dir(globals) + "/.config";
}

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // Checked before the text is allocated; tellg reports failure as -1. An empty file passes and
    // gives an empty text, which is not the same as no file.
    if (size < 0 || size > max_settings_file)
        return std::nullopt;
    file.seekg(0);
    std::string text(size_t(size), '\0');
    if (!file.read(text.data(), size))
        return std::nullopt;
    return text;
}

// The stored value of a type, decoded from its prefix.
struct STORED_VALUE {
    // The default kind is refused by the text and the number readers alike, so a value returned as
    // built reads as missing.
    enum KIND { text, number, other } kind = other;
    std::string text_value;
    uint32_t number_value = 0;
};

STORED_VALUE decode_value(const std::string& raw)
{
    STORED_VALUE value;
    // A search backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const auto starts = [&](const char* prefix) { return raw.rfind(prefix, 0) == 0; };
    if (starts("dword:")) {
        const std::string digits = raw.substr(6);
        // One to eight digits fit 32 bits, and with each digit checked stoul has nothing to throw
        // for; "dword:0000002a" gives 42.
        bool hex = !digits.empty() && digits.size() <= 8;
        for (char c : digits)
            hex = hex && hex_value(c) >= 0;
        if (hex) {
            value.kind = STORED_VALUE::number;
            value.number_value = uint32_t(std::stoul(digits, nullptr, 16));
            return value;
        }
    } else if (starts("hex:")) {
        const std::string digits = raw.substr(4);
        bool hex = digits.size() % 2 == 0;
        for (char c : digits)
            hex = hex && hex_value(c) >= 0;
        if (hex)
            return value;   // bytes: not a text nor a number
    }
    // Malformed numbers and bytes end here too and keep their prefix: "dword:xyz" is the text
    // "dword:xyz". Only "sz:" is taken off.
    value.kind = STORED_VALUE::text;
    value.text_value = starts("sz:") ? raw.substr(3) : raw;
    return value;
}

std::optional<STORED_VALUE> find_value(const std::string& ini_text, const std::string& key, const std::string& name)
{
    std::vector<std::string> wanted;
    for (const std::string& part : split_names(key))
        wanted.push_back(lower(part));
    // The name is added whole, because a value's name may itself hold a slash or backslash, which
    // split_names would cut.
    wanted.push_back(lower(name));

    std::istringstream lines(ini_text);
    std::string line;
    std::string section;
    std::optional<STORED_VALUE> found;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // close counts from the '[', so close - 1 characters lie between the brackets; without
            // a ']' the rest of the line is taken.
            section = unescape_key(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Keys that have no group are written under this section, so it adds no name to the
            // path.
            if (lower(section) == "general")
                section.clear();
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Trimmed before it is unescaped, so blanks around the '=' go but one written as %20
        // stays.
        const std::string stored_key = unescape_key(trim(line.substr(0, equals)));
        const std::string full = section.empty() ? stored_key : section + "/" + stored_key;
        // The names as stored: '/' between them, each with the store's own escapes.
        std::vector<std::string> names;
        size_t start = 0;
        // Runs one step past the end so that the last name is closed by the same branch. Splitting
        // has to come before from_storage, or an escaped '/' would cut its name in two.
        for (size_t at = 0; at <= full.size(); ++at) {
            if (at == full.size() || full[at] == '/') {
                if (at > start)
                    names.push_back(lower(from_storage(full.substr(start, at - start))));
                start = at + 1;
            }
        }
        if (names == wanted)
            found = decode_value(unescape_value(trim(line.substr(equals + 1))));   // the last one counts
    }
    return found;
}
} // namespace

std::string settings_file(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root)
{
    const std::string own = config_dir(globals) + "/vellastro-pro";
    if (root == SETTINGS_ROOT::machine) {
        std::string dir = environment_value(globals, "VELLASTRO_MACHINE_DIR");
        if (dir.empty())
            dir = own + "/machine";
        else if (dir[0] != '/')
            return std::string();   // a relative folder would depend on the host's working folder
        return dir + "/machine.ini";
    }
    return own + "/user.ini";
}

std::optional<std::string> ini_setting(const std::string& ini_text, const std::string& key, const std::string& name)
{
    const std::optional<STORED_VALUE> value = find_value(ini_text, key, name);
    if (!value || value->kind != STORED_VALUE::text)
        return std::nullopt;
    return value->text_value;
}

std::optional<std::string> read_setting_text(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root,
                                             const std::string& key, const std::string& name)
{
    const std::string path = settings_file(globals, root);
    // An empty path means that a relative machine folder was refused; no file is opened then.
    const std::optional<std::string> text = path.empty() ? std::nullopt : read_file(path);
    if (!text)
        return std::nullopt;
    return ini_setting(*text, key, name);
}

std::optional<uint32_t> read_setting_number(const PLUGIN_GLOBALS& globals, SETTINGS_ROOT root,
                                            const std::string& key, const std::string& name)
{
    const std::string path = settings_file(globals, root);
    const std::optional<std::string> text = path.empty() ? std::nullopt : read_file(path);
    if (!text)
        return std::nullopt;
    // Asks find_value itself, since ini_setting lets only texts through.
    const std::optional<STORED_VALUE> value = find_value(*text, key, name);
    if (!value || value->kind != STORED_VALUE::number)
        return std::nullopt;
    return value->number_value;
}

} // namespace plugin_client
