// The two outside libraries the Premiere builds call, each loaded with dlopen when it is
// installed and otherwise a set of no-ops: the host-information library of old hosts
// (libhostprobe.so) and the playback library (libqrCoreZ.so) that shows the program's
// preview frames on a video device while a graphic is composed.
//
// Linux mapping: a library's product version is the version in its file name, found by
// following its links (libqrCoreZ.so -> libqrCoreZ.so.6.0.0.67 gives 6.0.0.67).
#pragma once

#include "plugins/reader/reader_state.h"

#include <cstdint>

inline constexpr const char* host_probe_library_name = "libhostprobe.so";
inline constexpr const char* playback_library_name = "libqrCoreZ.so";

// The four 16-bit parts of the product version of the file at path (its links followed):
// the numbers after ".so." in its name, missing parts 0. False when the name has none.
bool file_product_version(const char* path, uint16_t parts[4]);
// Whether a playback library of that version may be used: above 6.0.0.66.
bool playback_version_accepted(const uint16_t parts[4]);

// --- The host-information library ----------------------------------------------------------

// Loads the library on first use (from folder when given, else the dynamic linker's search
// path) and looks up its functions; a later call after a failed load does not try again.
void host_probe_load(HOST_PROBE& probe, const char* folder = nullptr);
// "GetInfo" (file, a zeroed 1024-byte buffer, 1), after a compose; nothing when missing.
void host_probe_get_info(HOST_PROBE& probe, int32_t file);
// "ReleaseFile" and then "ForceFileQuiet" with the file, so that the host lets go of it.
void host_probe_release_file(HOST_PROBE& probe, int32_t file);
// "psetGetProjectScale" (0), or 0 when the library or the function is missing.
int32_t host_probe_project_scale(HOST_PROBE& probe);
// Frees the library (when the plug-in is unloaded).
void host_probe_free(HOST_PROBE& probe);

// --- The playback device ---------------------------------------------------------------------

// Loads the playback library unless loaded: from folder when given, else the search path;
// a version of 6.0.0.66 or less, or a library without "QuoPlayEntry", is freed again.
// True when the entry is there.
bool playback_load(PLAYBACK_DEVICE& device, const char* folder = nullptr);
// Operation 7777 (0, 0), then 7779 (the device handle's address, 0); a refusal leaves the
// handle at -1. True when a device is open.
bool playback_open(PLAYBACK_DEVICE& device);
// Shows a preview frame: operation 7782 (handle, pixels). Nothing when no device is open.
void playback_show_frame(PLAYBACK_DEVICE& device, const void* pixels);
// After each shown frame: the first time operation 7 (handle, the address of a 0), later
// operation 6 (handle, the address of the kept value); the value given back is kept.
void playback_after_frame(PLAYBACK_DEVICE& device);
// Operation 7780 (handle) when a device is open, then 7777 (1, 0); the handle becomes -1.
// True when 7780 succeeded or was not needed.
bool playback_close(PLAYBACK_DEVICE& device);
// Frees the library.
void playback_free(PLAYBACK_DEVICE& device);
