// The client's texts, its text encodings, its clock and environment, the names of the
// program's objects, and the diagnostics.
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace plugin_client {

// ---- Texts ----

namespace {
struct TEXT_ROW {
    int id;
    const char* premiere;
    const char* speed_razor;   // null: as the Premiere builds
};
// The string table, row by row as the plug-ins number it.
constexpr TEXT_ROW text_table[] = {
    {text_went_away, "Kavo went away!", "Vellastro went away!"},
    {text_not_responding, "Kavo not responding", "Vellastro not responding"},
    {text_no_mutex, "Could not create mutex for shared memory", nullptr},
    {text_no_mapping, "Could not create file mapping for shared memory", nullptr},
    {text_mapping_exists, "Shared memory mapping file already exists?", nullptr},
    {text_no_view, "Could not map view of file shared memory", nullptr},
    {text_bad_parameters, "Saved parameters no good", nullptr},
    {text_parameters_too_large, "Saved parameters too large?", nullptr},
    {text_read_error, "Error trying to read shared memory", nullptr},
    {text_read_timed_out, "Timed out waiting to read shared memory", nullptr},
    {text_cannot_start, "Couldn't start Kavo! ", "Couldn't start Vellastro! "},
    {text_caption, "Vellastro", nullptr},
    {text_host_name, "Premiere", "Speed Razor"},
};
} // namespace

std::string plugin_text(PLUGIN_BUILD build, int id)
{
    for (const TEXT_ROW& row : text_table)
        if (row.id == id)
            return (build == PLUGIN_BUILD::speed_razor && row.speed_razor) ? row.speed_razor : row.premiere;
    return "???";
}

// ---- Encodings ----

namespace {
// Windows-1252 0x80-0x9F; the five bytes the code page leaves undefined pass through as the
// C1 controls of the same value, as the program reads them.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to four bytes by the size of the code point: U+20AC gives E2, 82, AC. It checks
// nothing, so surrogates and values above 0x10FFFF must be kept out by the callers.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The code points of UTF-8 text; false for bytes that are not UTF-8.
bool decode_utf8(const std::string& text, std::u32string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + extra and must lie inside the text; testing it
        // once here covers the reads in the loop below.
        if (i + size_t(extra) >= text.size())
            return false;   // cut short
        for (int k = 1; k <= extra; ++k) {
            const uint8_t next = uint8_t(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Surrogates are not characters of their own in UTF-8, and refusing them here lets
        // utf16_from_utf8 write the values below 0x10000 as single units.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out->push_back(c);
        i += size_t(extra) + 1;
    }
    return true;
}
} // namespace

std::string utf8_from_cp1252(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        // Outside 0x80 to 0x9F a byte's value is its code point: 0xE9 is U+00E9, while 0x80 goes
        // through the table to U+20AC.
        append_utf8(out, (b >= 0x80 && b < 0xA0) ? char32_t(cp1252_high[b - 0x80]) : char32_t(b));
    }
    return out;
}

std::string utf8_from_utf16le(const uint8_t* bytes, size_t count)
{
    std::string out;
    // Works in pairs of bytes, so an odd byte at the end is ignored.
    for (size_t i = 0; i + 1 < count; i += 2) {
        char32_t c = char32_t(bytes[i] | bytes[i + 1] << 8);
        // A high surrogate is joined with the next unit only if that is a low one: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i then passes the low unit;
        // otherwise it is left to be read on its own.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < count) {
            const char32_t low = char32_t(bytes[i + 2] | bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;   // a lone surrogate
        append_utf8(out, c);
    }
    return out;
}

bool cp1252_from_utf8(const std::string& text, std::string* out)
{
    std::u32string points;
    if (!decode_utf8(text, &points))
        return false;
    // Cleared only once the text has proved to be UTF-8. When a later character has no byte in the
    // code page, the text so far stays in out, so it is to be used only on true.
    out->clear();
    for (char32_t c : points) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *out += char(c);
            continue;
        }
        int found = -1;
        // Searches the table backwards from character to byte: U+20AC is entry 0, so it becomes
        // 0x80.
        for (int i = 0; i < 32; ++i)
            if (cp1252_high[i] == c)
                found = 0x80 + i;
        if (found < 0)
            return false;
        *out += char(found);
    }
    return true;
}

std::u16string utf16_from_utf8(const std::string& text)
{
    std::u32string points;
    if (!decode_utf8(text, &points)) {
        // Not UTF-8: taken byte by byte as the 8-bit text it then is.
        const std::string as_utf8 = utf8_from_cp1252(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // This decode needs no check, since utf8_from_cp1252 writes well-formed UTF-8 for whatever
        // bytes it is given.
        decode_utf8(as_utf8, &points);
    }
    std::u16string out;
    for (char32_t c : points) {
        if (c >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// ---- Clock and environment ----

int64_t now_ms(PLUGIN_GLOBALS& globals)
{
    // A clock given in the globals replaces the system's. The steady clock does not follow changes
    // of the date, so its values serve for measuring spans, not as times of day.
    if (globals.now_ms)
        return globals.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_ms(PLUGIN_GLOBALS& globals, int64_t ms)
{
    if (globals.sleep_ms) {
        globals.sleep_ms(ms);
        return;
    }
    // Zero or a negative time returns at once; a sleep function in the globals gets the number
    // unchanged.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string environment_value(const PLUGIN_GLOBALS& globals, const char* name)
{
    const size_t length = std::strlen(name);
    // The '=' must follow the name directly, so HOME does not match HOMEDIR=x. When strncmp finds
    // equality the entry has at least length characters, so reading entry[length] stays inside it.
    const auto match = [&](const char* entry) {
        return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
    };
    // A list in the globals replaces the process environment as a whole: a name missing from it is
    // not looked up in environ. A missing variable and an empty one both give an empty text.
    if (!globals.environment.empty()) {
        for (const std::string& entry : globals.environment)
            if (match(entry.c_str()))
                return entry.substr(length + 1);
        return std::string();
    }
    for (char** entry = environ; entry && *entry; ++entry)
        if (match(*entry))
            return std::string(*entry + length + 1);
    return std::string();
}

namespace {
bool is_directory(const std::string& path)
{
    struct stat facts {};
    return !path.empty() && stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

std::string user_name()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // With no entry in the user database the number stands in for the name, so the folder's name
    // stays distinct for each user.
    return std::to_string(unsigned(geteuid()));
}

// The checksum the program puts in its objects' names (CRC-16 of ISO 3309, as Qt's qChecksum).
uint16_t crc16_x25(const std::string& bytes)
{
    // Starts from all ones, takes each byte's lowest bit first and inverts the end result; an
    // empty text gives 0xFFFF ^ 0xFFFF = 0. A change to any of these steps changes the objects'
    // names.
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(crc ^ 0xFFFF);
}
} // namespace

std::string runtime_dir(const PLUGIN_GLOBALS& globals)
{
    // As the program's toolkit: the variable when it names a folder, else "runtime-<user>"
    // in the temporary folder.
    const std::string dir = environment_value(globals, "XDG_RUNTIME_DIR");
    if (is_directory(dir))
        return dir;
    std::string temp = environment_value(globals, "TMPDIR");
    if (temp.empty())
        temp = "/tmp";
    // Trailing slashes are removed because the checksum covers the exact text: "/tmp/" and "/tmp"
    // have to give the same folder. A lone "/" is kept.
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    return temp + "/runtime-" + user_name();
}

std::string object_name(const PLUGIN_GLOBALS& globals, const char* name)
{
    // Room for four hex digits and the terminator; the checksum has 16 bits, so it cannot take
    // more.
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04x", unsigned(crc16_x25(runtime_dir(globals))));
    // For the name "x", user 1000 and checksum 0x0a3f this gives "/x-1000-0a3f". Another runtime
    // folder gives another checksum, so both sides must see the same environment to meet under one
    // name.
    return "/" + std::string(name) + "-" + std::to_string(unsigned(getuid())) + "-" + crc;
}

// ---- Diagnostics ----

void show_diagnostic(PLUGIN_GLOBALS& globals, const std::string& text)
{
    // The Premiere builds keep quiet unless the user's settings ask for diagnostics (read
    // each time, so that turning them on needs no restart of the editor).
    if (is_premiere(globals.build)) {
        const std::optional<uint32_t> level =
            read_setting_number(globals, SETTINGS_ROOT::user, plugin_settings_key, "DiagnosticsLevel");
        // A missing setting, an unreadable file and a value that is not a number all count as off;
        // any number but 0 counts as on.
        if (!level || *level == 0)
            return;
    }
    if (globals.diagnostic)
        globals.diagnostic(plugin_text(globals.build, text_caption), text);
}

void show_resource_diagnostic(PLUGIN_GLOBALS& globals, int id)
{
    std::string text = plugin_text(globals.build, id);
    // Keeps the text within 255 bytes, counted as bytes and not as characters.
    if (text.size() > 255)
        text.resize(255);
    show_diagnostic(globals, text);
}

void report_program_gone(PLUGIN_GLOBALS& globals)
{
    // Noted before the message is shown, so the time stands for the failure itself even if the
    // diagnostic callback takes long to return.
    globals.last_failure_tick = now_ms(globals);
    show_resource_diagnostic(globals, text_went_away);
}

} // namespace plugin_client
