// A stand-in for the host-information library in the reader's tests: each function notes
// its name and file reference in order; the project scale is 2997.
#include <cstdint>
#include <cstring>

namespace
{
char g_log[512];

void note(const char* name, int32_t file)
{
    const size_t used = std::strlen(g_log);
    char entry[64];
    int length = 0;
    for (const char* c = name; *c && length < 40; ++c)
        entry[length++] = *c;
    entry[length++] = ' ';
    if (file < 0) {
        entry[length++] = '-';
        file = -file;
    }
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + file % 10);
        file /= 10;
    } while (file > 0);
    while (n > 0)
        entry[length++] = digits[--n];
    entry[length++] = ';';
    if (used + size_t(length) + 1 < sizeof g_log) {
        std::memcpy(g_log + used, entry, size_t(length));
        g_log[used + size_t(length)] = '\0';
    }
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t GetInfo(int32_t file, void* buffer, int32_t one)
{
    // The buffer comes zeroed and 1024 bytes long; the third argument is 1.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    bool zero = true;
    for (int i = 0; i < 1024; ++i)
        zero = zero && bytes[i] == 0;
    note(zero && one == 1 ? "GetInfo" : "GetInfo(bad arguments)", file);
    return 0;
}
__attribute__((visibility("default"))) int32_t ReleaseFile(int32_t file)
{
    note("ReleaseFile", file);
    return 0;
}
__attribute__((visibility("default"))) int32_t ForceFileQuiet(int32_t file)
{
    note("ForceFileQuiet", file);
    return 0;
}
__attribute__((visibility("default"))) int32_t psetGetProjectScale(int32_t zero)
{
    note("psetGetProjectScale", zero);
    return 2997;
}
__attribute__((visibility("default"))) const char* fake_host_probe_log()
{
    return g_log;
}
__attribute__((visibility("default"))) void fake_host_probe_reset()
{
    g_log[0] = '\0';
}
}
