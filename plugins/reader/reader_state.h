// What a plug-in keeps of the reader between the host's calls, in its process-wide state:
// the one-frame cache, the playback device and the host-information library. Plain data
// so that the plug-in's state block can hold them beside the client's; the operations are
// in local_frames.h and outside_libraries.h.
#pragma once

#include <cstdint>

// The last frame handed to the host, so that the same still at another position (or the
// same moving frame) is copied again without opening the file. Empty while pixels is null.
struct FRAME_CACHE {
    static constexpr int name_room = 260;   // the name and its terminator
    char name[name_room] = {};
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = 0;       // the graphic's kind (14 reveal, 15 roll, 16 crawl, 17 still)
    int32_t position = 0;   // in frames
    int32_t duration = 0;   // in frames
    uint8_t* pixels = nullptr;   // width x height x 4 bytes, owned (frame_cache_free)
};

// The playback library's entry on Linux: an operation code, 0 and two operands, each
// operand wide enough for a pointer (the library's 32-bit form took four 32-bit values).
// 0 is success.
using PLAYBACK_ENTRY = int32_t (*)(int32_t operation, int32_t zero, intptr_t first, intptr_t second);

// The preview frames the program posts while a graphic is composed, shown on a video device
// through the playback library when it is installed.
struct PLAYBACK_DEVICE {
    void* library = nullptr;          // dlopen handle; null when not loaded
    int32_t device = -1;              // the device handle; -1 when closed
    PLAYBACK_ENTRY entry = nullptr;   // "QuoPlayEntry"
    int32_t kept = 0;                 // the value the last shown frame gave back
    bool first_frame_shown = false;
};

// The host-information library of old hosts, loaded on first use; each function looked
// up once. A library or function that is not there makes its call do nothing.
struct HOST_PROBE {
    void* library = nullptr;   // dlopen handle; null when not loaded
    bool tried = false;        // loading was attempted (a missing library is not looked for again)
    int32_t (*get_info)(int32_t file, void* buffer, int32_t one) = nullptr;   // "GetInfo"
    int32_t (*release_file)(int32_t file) = nullptr;                           // "ReleaseFile"
    int32_t (*force_file_quiet)(int32_t file) = nullptr;                       // "ForceFileQuiet"
    int32_t (*project_scale)(int32_t zero) = nullptr;                          // "psetGetProjectScale"
};
