// The host-information and playback libraries through dlopen; without them every call is
// a no-op.

#include "plugins/reader/outside_libraries.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>

namespace
{
// The first argument of the library's single entry point. The numbers are its calling contract, so
// they cannot be renumbered.
enum PLAYBACK_OPERATION : int32_t {
    op_next_frame = 6,
    op_first_frame = 7,
    op_session = 7777,     // operand 0 begins, 1 ends
    op_open = 7779,
    op_close = 7780,
    op_show = 7782,
};

std::string library_path(const char* folder, const char* name)
{
    // A bare name makes dlopen search the linker's path, while a name containing a slash is opened
    // as that exact file.
    if (!folder || !*folder)
        return name;
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    return path + name;
}

void* open_library(const char* folder, const char* name)
{
    // RTLD_NOW makes a library with unresolved functions fail here instead of in the middle of a
    // later call; RTLD_LOCAL keeps its symbols out of the lookup of other libraries.
    return ::dlopen(library_path(folder, name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The file the dynamic linker took for a handle.
std::string loaded_path(void* handle)
{
    // The map belongs to the dynamic linker and is not freed here. The name is returned as a copy,
    // so it stays valid after the library is closed.
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

template <typename FUNCTION>
FUNCTION symbol(void* library, const char* name)
{
    // A missing symbol gives a null pointer, which callers test before calling through it.
    return reinterpret_cast<FUNCTION>(::dlsym(library, name));
}
} // namespace

bool file_product_version(const char* path, uint16_t parts[4])
{
    if (!path || !*path)
        return false;
    // With a null second argument realpath allocates the result, hence the free once it is copied.
    char* resolved = ::realpath(path, nullptr);
    if (!resolved)
        return false;
    std::string name(resolved);
    std::free(resolved);
    name = name.substr(name.find_last_of('/') + 1);
    const size_t so = name.rfind(".so.");
    if (so == std::string::npos)
        return false;
    const std::string version = name.substr(so + 4);
    uint16_t found[4] = {0, 0, 0, 0};
    size_t at = 0;
    int count = 0;
    while (count < 4) {
        size_t digits = 0;
        uint32_t value = 0;
        while (at + digits < version.size() && version[at + digits] >= '0' && version[at + digits] <= '9') {
            value = value * 10 + uint32_t(version[at + digits] - '0');
            // Tested after each digit, so value never exceeds 655359 and cannot wrap around before
            // it is refused.
            if (value > 0xFFFF)
                return false;
            ++digits;
        }
        if (digits == 0)
            return false;
        found[count++] = uint16_t(value);
        at += digits;
        if (at == version.size())
            break;
        if (version[at] != '.')
            return false;
        ++at;
    }
    // Text left over after four parts, as in "6.0.0.67.1", refuses the whole name.
    if (at != version.size())
        return false;
    // The caller's array is written only on success.
    std::memcpy(parts, found, sizeof found);
    return true;
}

bool playback_version_accepted(const uint16_t parts[4])
{
    if (parts[0] != 6)
        return parts[0] > 6;
    if (parts[1] != 0 || parts[2] != 0)
        return true;
    return parts[3] > 66;
}

// --- The host-information library ----------------------------------------------------------

void host_probe_load(HOST_PROBE& probe, const char* folder)
{
    if (probe.tried)
        return;
    // Set before the attempt so that a failure counts too. The other probe calls load without a
    // folder, so a caller that needs one must call this function first.
    probe.tried = true;
    probe.library = open_library(folder, host_probe_library_name);
    if (!probe.library)
        return;
    // Each function is looked up on its own and may be missing while the others work, so every
    // call tests its own pointer.
    probe.get_info = symbol<decltype(probe.get_info)>(probe.library, "GetInfo");
    probe.release_file = symbol<decltype(probe.release_file)>(probe.library, "ReleaseFile");
    probe.force_file_quiet = symbol<decltype(probe.force_file_quiet)>(probe.library, "ForceFileQuiet");
    probe.project_scale = symbol<decltype(probe.project_scale)>(probe.library, "psetGetProjectScale");
}

void host_probe_get_info(HOST_PROBE& probe, int32_t file)
{
    host_probe_load(probe);
    if (!probe.get_info)
        return;
    // What the library writes here is discarded when the function returns.
    uint8_t buffer[1024] = {};
    probe.get_info(file, buffer, 1);
}

void host_probe_release_file(HOST_PROBE& probe, int32_t file)
{
    host_probe_load(probe);
    if (probe.release_file)
        probe.release_file(file);
    if (probe.force_file_quiet)
        probe.force_file_quiet(file);
}

int32_t host_probe_project_scale(HOST_PROBE& probe)
{
    host_probe_load(probe);
    return probe.project_scale ? probe.project_scale(0) : 0;
}

void host_probe_free(HOST_PROBE& probe)
{
    if (probe.library)
        ::dlclose(probe.library);
    // The reset also clears the function pointers, which would otherwise point into unloaded code,
    // and tried, so a later call loads the library afresh.
    probe = HOST_PROBE();
}

// --- The playback device ---------------------------------------------------------------------

bool playback_load(PLAYBACK_DEVICE& device, const char* folder)
{
    if (device.library)
        return device.entry != nullptr;
    void* library = open_library(folder, playback_library_name);
    if (!library)
        return false;
    uint16_t version[4];
    // Asks for the file actually loaded, since a search by bare name does not tell which one was
    // found.
    const std::string path = loaded_path(library);
    const auto entry = symbol<PLAYBACK_ENTRY>(library, "QuoPlayEntry");
    if (!file_product_version(path.c_str(), version) || !playback_version_accepted(version) || !entry) {
        ::dlclose(library);
        return false;
    }
    // Stored only after every check has passed, so a library held by the device has an entry. A
    // failed load leaves the device unchanged and, unlike the probe, is tried again on the next
    // call.
    device.library = library;
    device.entry = entry;
    return true;
}

bool playback_open(PLAYBACK_DEVICE& device)
{
    device.first_frame_shown = false;
    device.device = -1;
    if (!device.entry)
        return false;
    device.entry(op_session, 0, 0, 0);
    // The library writes the handle through this address. A refusal resets it to -1 in case
    // something was written anyway.
    if (device.entry(op_open, 0, reinterpret_cast<intptr_t>(&device.device), 0) != 0)
        device.device = -1;
    return device.device != -1;
}

void playback_show_frame(PLAYBACK_DEVICE& device, const void* pixels)
{
    if (device.entry && device.device != -1)
        device.entry(op_show, 0, device.device, reinterpret_cast<intptr_t>(pixels));
}

void playback_after_frame(PLAYBACK_DEVICE& device)
{
    if (!device.entry || device.device == -1)
        return;
    int32_t value;
    int32_t answer;
    if (!device.first_frame_shown) {
        // Set before the answer is known, so a refused first call is not repeated; the next frame
        // goes on to op_next_frame.
        device.first_frame_shown = true;
        value = 0;
        answer = device.entry(op_first_frame, 0, device.device, reinterpret_cast<intptr_t>(&value));
    } else {
        value = device.kept;
        answer = device.entry(op_next_frame, 0, device.device, reinterpret_cast<intptr_t>(&value));
    }
    // The library updates value in place through its address. A refusal keeps the earlier kept
    // value for the next frame.
    if (answer == 0)
        device.kept = value;
}

bool playback_close(PLAYBACK_DEVICE& device)
{
    device.first_frame_shown = false;
    bool closed = true;
    if (device.entry) {
        if (device.device != -1)
            closed = device.entry(op_close, 0, device.device, 0) == 0;
        // The session ends after the device is closed, and also when no device was open, because
        // playback_open begins it before trying to open one.
        device.entry(op_session, 0, 1, 0);
    }
    device.device = -1;
    return closed;
}

void playback_free(PLAYBACK_DEVICE& device)
{
    // Nothing is sent to the library here, so playback_close must come first; afterwards the entry
    // is gone and an open device could no longer be closed.
    if (device.library)
        ::dlclose(device.library);
    device = PLAYBACK_DEVICE();
}
