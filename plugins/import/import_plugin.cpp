// The import plug-in: one source, two libraries. impt-qvx (VELLASTRO_IMPT_QVX=1) makes the
// program's saved graphics (.qvx files) usable as clips; impt-vellastro makes graphics that
// have no clip file of their own (the graphic's path lives in the clip's saved preferences).
// The editor calls xImportEntry with a selector, its standard parameters and two records
// (host_records.h); the picture comes from the graphic file or from the running program.
#include "import_resources.h"

#include "host_records.h"
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"
#include "plugins/reader/graphic_file.h"
#include "plugins/reader/local_frames.h"
#include "plugins/reader/outside_libraries.h"
#include "plugins/reader/reader_state.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#ifndef VELLASTRO_IMPT_QVX
#error "VELLASTRO_IMPT_QVX picks the build: 1 impt-qvx, 0 impt-vellastro"
#endif

namespace {

using namespace host_records;
namespace pc = plugin_client;

// A constant rather than a preprocessor switch, so both sides of each plain qvx test are compiled
// into both libraries and have to stay valid in both. The preprocessor itself picks just the
// description resources.
constexpr bool qvx = VELLASTRO_IMPT_QVX != 0;
constexpr pc::PLUGIN_BUILD build = qvx ? pc::PLUGIN_BUILD::premiere_qvx : pc::PLUGIN_BUILD::premiere_vellastro;

// Results.
enum : int32_t {
    result_ok = 0,
    result_cannot_open = 2,
    result_unhandled = 3,
    // Covers several cases: a second initialise, no memory for the block, the one-copy lock not
    // obtained, and a selector that needs the block arriving before initialise or after shutdown.
    result_no_state = 4,
    result_no_frame = 13,
    // Tells the editor that the compose made a new title whose path has been written into its file
    // record. An ordinary compose returns result_ok.
    result_new_title = 17,
    result_compose_failed = 300,
    result_no_format = 301,
};
// Numbers missing from this list, such as 3 or 6, fall to the default case of xImportEntry and
// return result_unhandled.
enum : int32_t { sel_init = 0, sel_shutdown = 1, sel_compose = 2, sel_file_info = 4, sel_frame = 5, sel_open = 7,
                 sel_close = 8, sel_forget = 9, sel_format = 14 };

// The description resources, kept in the library's file where a host scanning its plug-in
// folder finds them.
#define VELLASTRO_RESOURCE __attribute__((used, section("vellastro_resources")))
#if VELLASTRO_IMPT_QVX
// No code refers to these arrays. The used attribute in the macro is what makes the compiler keep
// them.
VELLASTRO_RESOURCE const auto kept_pipl = std::to_array(import_resources::pipl_qvx);
VELLASTRO_RESOURCE const auto kept_impt = std::to_array(import_resources::impt_qvx);
VELLASTRO_RESOURCE const auto kept_text = std::to_array(import_resources::text_qvx);
#else
VELLASTRO_RESOURCE const auto kept_pipl = std::to_array(import_resources::pipl_vellastro);
VELLASTRO_RESOURCE const auto kept_impt = std::to_array(import_resources::impt_vellastro);
#endif
#undef VELLASTRO_RESOURCE

// What the plug-in keeps between the editor's calls: the client's state with the reader's
// cache and playback device beside it.
struct IMPORT_STATE {
    pc::PLUGIN_GLOBALS globals;
    FRAME_CACHE cache;
    // The playback callbacks set by initialise hold a pointer to this member, so the block must
    // stay at one address for as long as they can be called.
    PLAYBACK_DEVICE playback;
    // impt-qvx: the one-copy file, locked while this copy is initialised.
    int lock_fd = -1;
    // The compose in progress: a new title, the host's file handle closed for it.
    bool new_title = false;
    // Set when the first pass of a compose closes the editor's descriptor. It turns a later
    // failure of the set-up loop into result_ok, and it is cleared before each loop because the
    // block outlives the call.
    bool closed_host_file = false;
};

// Owned here: initialise creates it, release_state deletes it, and null means not initialised.
// xImportEntry tests it before the selectors that use it, so their handlers dereference it without
// a check of their own.
IMPORT_STATE* g_state = nullptr;
// impt-vellastro: the host-information library is being called (a nested compose returns 0).
bool g_in_host_probe = false;
// Kept outside the state block because its lifetime differs: it is loaded by the calls that need
// it and freed when the library is unloaded, not at shutdown.
HOST_PROBE g_probe;

const char* const settings_key = pc::plugin_settings_key;
const char* const one_copy_name = "PremiereKavoImportGlobals";

// ---------------------------------------------------------------------------------------
// The state block

// impt-qvx: only one initialised copy per user at a time, as the named block was on the
// desktop. The lock is an flock on a file in the runtime folder, so a copy that died frees it.
bool take_one_copy_lock(IMPORT_STATE& state)
{
    const std::string folder = pc::runtime_dir(state.globals);
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + one_copy_name;
    // O_CLOEXEC matters for the lock: a flock belongs to the open file, so a started program that
    // inherited the descriptor would keep the lock held after this copy had gone. O_NOFOLLOW makes
    // the open fail if the name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB makes a second copy fail at once instead of hanging the editor. Since every copy
    // opens the file for itself, two copies loaded in one process exclude each other as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Who holds it, for a person looking.
    char pid[32];
    const int length = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
    // The old text is cut off first, because a shorter pid would leave its tail behind: "99"
    // written over "12345" would read as "99" followed by a line "45".
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid, size_t(length), 0) < 0) {
        // The pid is only a note; the lock is what counts.
    }
    // The descriptor stays open for as long as the copy is initialised, since closing it would
    // drop the lock. release_state closes it.
    state.lock_fd = fd;
    return true;
}

void release_state()
{
    // May be called with nothing to release, as happens when the library is unloaded after a
    // normal shutdown. The lock file stays on disk; removing it could let one copy lock a new file
    // while another still held the old one.
    if (!g_state)
        return;
    if (g_state->lock_fd >= 0) {
        ::flock(g_state->lock_fd, LOCK_UN);
        ::close(g_state->lock_fd);
    }
    delete g_state;
    g_state = nullptr;
}

std::string upper(std::string text)
{
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string host_executable_name()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the returned length sets the end of the string. A
    // failure gives an empty name, which matches no known host.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string whole(path, size_t(length));
    const size_t slash = whole.rfind('/');
    // Keeps what follows the last slash, so "/opt/suite/editor" gives "editor".
    return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

void show_diagnostic_on_stderr(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------
// The editor's services

int32_t version_of(const void* standard)
{
    // Without standard parameters the version counts as 0, so the version tests elsewhere take the
    // path of the oldest hosts and initialise refuses the call.
    return standard ? get_i32(standard, standard::version) : 0;
}

const uint8_t* utility_of(const void* standard)
{
    return standard ? get_ptr<const uint8_t>(standard, standard::utility) : nullptr;
}

template <class FN>
FN utility_function(const void* standard, FIELD table, uint32_t n)
{
    // Walks from the standard parameters to the utility block, then to one table, then to its
    // entry n. A missing block gives null, and callers test the result before they use the
    // function, treating the service as absent.
    const uint8_t* utility = utility_of(standard);
    return utility ? table_function<FN>(get_ptr<const void>(utility, table), n) : nullptr;
}

memory::allocate_fn host_allocate(const void* standard)
{
    return utility_function<memory::allocate_fn>(standard, utility::memory_table, memory::allocate);
}
memory::size_fn host_size_of(const void* standard)
{
    return utility_function<memory::size_fn>(standard, utility::memory_table, memory::size_of);
}
memory::dispose_fn host_dispose(const void* standard)
{
    return utility_function<memory::dispose_fn>(standard, utility::memory_table, memory::dispose);
}

// Interface version 3 and later: the project's raster and pixel aspect from the editor's
// project-settings function, when it has one.
void refresh_project_settings(IMPORT_STATE& state, const void* standard)
{
    // Older interfaces leave the values as they are; for them file_information takes the project
    // size from the editor's own record.
    if (version_of(standard) < 3)
        return;
    const auto get = utility_function<project_settings::get_fn>(standard, utility::project_settings_table,
                                                                  project_settings::get);
    if (!get)
        return;
    // Each setting is stored just when its own call answers 0, so one that fails keeps the value
    // it had before while the others are still refreshed.
    int32_t value = 0;
    pc::PLUGIN_GLOBALS& g = state.globals;
    if (get(project_settings::width, &value) == 0)
        g.project_width = value;
    if (get(project_settings::height, &value) == 0)
        g.project_height = value;
    if (get(project_settings::pixel_aspect_num, &value) == 0)
        g.pixel_aspect_num = value;
    if (get(project_settings::pixel_aspect_den, &value) == 0)
        g.pixel_aspect_den = value;
}

// ---------------------------------------------------------------------------------------
// Private records

// The clip's private record as the editor hands it with a frame request: impt-qvx's handle
// (its size known to the editor), else the bare pointer (its size is its first value).
std::vector<uint8_t> private_record_of(const void* standard, const uint8_t* image)
{
    const uint8_t* data = nullptr;
    // The upper limit on what may be read. It stands when the editor offers no size function;
    // otherwise the handle's real size replaces it, with a negative answer counted as 0.
    uint64_t room = graphic_file::record_max_size;
    if (qvx) {
        if (handle h = get_ptr<char*>(image, image::private_handle)) {
            // A handle points to a pointer to the data, so it takes a second dereference, and that
            // inner pointer may be null. In that case the bare pointer below is tried.
            data = reinterpret_cast<const uint8_t*>(*h);
            if (const auto size_of = host_size_of(standard))
                room = uint64_t(std::max(size_of(h), 0));
        }
    }
    if (!data)
        data = get_ptr<const uint8_t>(image, image::private_data);
    if (!data || room < 4)
        return {};
    uint32_t size = 0;
    // Copied bytewise because the editor's pointer need not be aligned for a 32-bit read. With a
    // stated size of 584 but a handle of 200 bytes, the four-byte form is returned rather than
    // reading past the handle.
    std::memcpy(&size, data, 4);
    // A size outside 64 to 584 is the client's to refuse with its texts: four bytes show it.
    if (size < graphic_file::record_min_size || size > graphic_file::record_max_size || size > room)
        return std::vector<uint8_t>(data, data + 4);
    return std::vector<uint8_t>(data, data + size);
}

std::string record_file_name(const std::vector<uint8_t>& record)
{
    // An empty result stands for a short, unreadable or nameless record alike. Callers take it as
    // no name and then skip the steps that need one, such as caching.
    RECORD_GRAPHIC_FIELDS fields;
    if (record.size() < graphic_file::record_min_size || !read_record_graphic_fields(record.data(), record.size(), fields) ||
        !fields.name)
        return std::string();
    return fields.name;
}

// ---------------------------------------------------------------------------------------
// Selector 0: initialise

int32_t initialise(const void* standard, uint8_t* info)
{
    if (g_state)
        return result_no_state;   // initialised already (the block exists)
    // The nothrow form gives null when memory runs out, which becomes a result code instead of an
    // exception crossing the C entry point.
    auto* state = new (std::nothrow) IMPORT_STATE;
    if (!state)
        return result_no_state;
    // The lock is taken before g_state is set, so a failure here just deletes the local block and
    // leaves the plug-in uninitialised.
    if (qvx && !take_one_copy_lock(*state)) {
        delete state;
        return result_no_state;
    }
    g_state = state;
    const int32_t version = version_of(standard);
    // Checked after the lock is taken, hence the full release_state: it gives back the lock as
    // well as the memory, and a later initialise can start afresh.
    if (version < 2) {
        // Nothing stays behind for a host that cannot use the plug-in.
        release_state();
        return result_unhandled;
    }
    if (info) {
        // Fields that the code below does not set must read as 0, whatever the editor's block held
        // before.
        std::memset(info, 0, import_info::size);
        auto put = [info](uint32_t at, int32_t value) { set_i32(info, i32(at), value); };
        if (qvx) {
            // Packs the four characters with the first in the highest byte: q, v, x and space give
            // 0x71767820. From version 3 on the field stays 0.
            if (version < 3)
                put(0, int32_t(uint32_t('q') << 24 | uint32_t('v') << 16 | uint32_t('x') << 8 | uint32_t(' ')));
            put(4, version >= 3 ? 1 : 0);
            put(28, version >= 3 ? 1 : 0);
            for (uint32_t at : {24u, 36u, 44u})
                put(at, 1);
            if (version >= 3) {
                put(32, 1);
                put(60, 1);
            }
        } else {
            for (uint32_t at : {24u, 28u, 36u, 44u, 48u})
                put(at, 1);
            if (version < 3)
                put(32, 1);
        }
    }
    pc::PLUGIN_GLOBALS& g = state->globals;
    g.build = build;
    g.program_process = -1;
    g.use_event = true;
    // The callbacks capture this pointer by value. That works because the device lives inside the
    // heap block and not in a local of this function.
    PLAYBACK_DEVICE* device = &state->playback;
    // The load has to succeed before the open is tried; the && stops at the first failure and
    // reports it as not opened.
    g.playback.open = [device]() { return playback_load(*device) && playback_open(*device); };
    g.playback.is_open = [device]() { return device->device != -1; };
    g.playback.show_frame = [device](const uint8_t* pixels, uint64_t) {
        playback_show_frame(*device, pixels);
        playback_after_frame(*device);
    };
    g.playback.close = [device]() { playback_close(*device); };
    g.diagnostic = show_diagnostic_on_stderr;
    // Matches the text anywhere in the executable's name and in any letter case. It has to be
    // settled before the message setting is read, because it picks which of the two setting names
    // is used.
    g.host_is_sony_xpri = upper(host_executable_name()).find("MAIN.EXE") != std::string::npos;
    const auto key_type = pc::read_setting_text(g, pc::SETTINGS_ROOT::machine, settings_key, "KeyType");
    // A missing setting counts as not straight. The comparison ignores case, so "Alpha Channel" is
    // accepted too.
    g.straight_alpha_key = key_type && key_type->size() <= 256 && upper(*key_type) == "ALPHA CHANNEL";
    const auto messages = pc::read_setting_number(
        g, pc::SETTINGS_ROOT::machine, settings_key,
        g.host_is_sony_xpri ? "ProcessSonyMessagesWhileCompose" : "ProcessPremiereMessagesWhileCompose");
    // A stored number decides, 0 being off. Without one, messages are processed just for the host
    // recognised above.
    g.process_messages_while_composing = messages ? *messages != 0 : g.host_is_sony_xpri;
    return result_ok;
}

// Selector 1: shut down.
int32_t shut_down()
{
    // The order matters: the started program, the request objects, the cache and the playback
    // device all live in the block, so they are closed first and release_state comes last. This
    // reference is dead once it returns.
    IMPORT_STATE& state = *g_state;
    pc::close_started_program(state.globals);
    pc::close_request_objects(state.globals);
    frame_cache_free(state.cache);
    playback_close(state.playback);
    playback_free(state.playback);
    release_state();
    return result_ok;
}

// ---------------------------------------------------------------------------------------
// Selector 4: file information

int32_t file_information(const void* standard, const uint8_t* file_record, uint8_t* info)
{
    IMPORT_STATE& state = *g_state;
    pc::PLUGIN_GLOBALS& g = state.globals;
    const int32_t version = version_of(standard);
    if (!info)
        return result_ok;
    set_u8(info, file_info::has_video, 1);
    set_u8(info, file_info::has_audio, 0);
    set_i16(info, file_info::depth, 32);
    // 1 when the machine setting asked for a straight alpha key, otherwise 2. import_frame passes
    // the same flag to the local reader, so the declared kind and the pixels stay in step.
    set_u8(info, file_info::alpha_kind, g.straight_alpha_key ? 1 : 2);
    // A still is assumed until the graphic's header says otherwise. If the file has no name or its
    // header cannot be read, this answer stands.
    set_u8(info, file_info::still, 1);
    set_u8(info, file_info::second_flag, 1);
    // Before version 3 the editor passes the project size in this record; from version 3 on it is
    // asked for through refresh_project_settings, which does nothing for the older ones.
    if (version < 3) {
        g.project_width = get_i32(info, file_info::width);
        g.project_height = get_i32(info, file_info::height);
    }
    refresh_project_settings(state, standard);
    if (version >= 3) {
        set_i32(info, file_info::aspect_num, g.pixel_aspect_num);
        set_i32(info, file_info::aspect_den, g.pixel_aspect_den);
    }

    // The clip's private record.
    std::vector<uint8_t> record;
    std::string name;
    if (qvx) {
        name = file_record ? get_text(file_record, file::name) : std::string();
        // In this build the clip is the graphic file itself, so its private record is made from
        // the file's own path.
        record = pc::make_name_record(name);
    } else {
        // In this build the graphic's path comes out of the clip's saved preferences. Their first
        // four bytes give their size, which is checked against the record limits before anything
        // more is touched.
        uint8_t* prefs = get_ptr<uint8_t>(info, file_info::prefs);
        uint32_t size = 0;
        if (prefs)
            std::memcpy(&size, prefs, 4);
        if (prefs && size >= graphic_file::record_min_size && size <= graphic_file::record_max_size) {
            // Clears bytes 40 to 63 in the editor's own block, before the copy, so the preferences
            // and the private record agree. The smallest accepted record is 64 bytes, so the range
            // lies inside it.
            std::memset(prefs + 40, 0, 24);
            record.assign(prefs, prefs + size);
            name = record_file_name(record);
        } else {
            // Missing or badly sized preferences still yield a valid record, with an empty name.
            // No file is then opened and no cached frames are dropped.
            record = pc::make_name_record(std::string());
        }
    }

    GRAPHIC_FILE_INFO header;
    bool header_read = false;
    if (!name.empty()) {
        // Failing to open the file is not an error: the clip is still described, with the defaults
        // set above and a record that lacks fresh header fields.
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            header_read = read_graphic_header(fd, header) == GRAPHIC_READ_RESULT::ok;
            ::close(fd);
        }
        if (header_read && header.kind != graphic_file::kind_still)
            set_u8(info, file_info::still, 0);
    }
    // Copies the header's facts into the record before it goes to the editor, so the private data
    // handed back with frame requests carries them.
    if (header_read)
        store_record_graphic_fields(record.data(), record.size(), header);

    const auto allocate = host_allocate(standard);
    const auto size_of = host_size_of(standard);
    const auto dispose = host_dispose(standard);
    if (version >= 2 && allocate) {
        handle h = get_ptr<char*>(info, file_info::private_handle);
        // An existing handle is reused if its size equals the record's exactly. If the size
        // differs, or the editor has no size function, it is disposed of and a new one is
        // allocated.
        if (h && !(size_of && size_of(h) == int32_t(record.size()))) {
            if (dispose)
                dispose(h);
            h = nullptr;
        }
        if (!h)
            h = allocate(int32_t(record.size()));
        if (h && *h)
            std::memcpy(*h, record.data(), record.size());
        // Written even when the allocation failed: the old handle may just have been disposed of,
        // and null must replace the stale pointer.
        set_ptr(info, file_info::private_handle, h);
    }
    // The file may have changed since its frames were cached, so a fresh request for information
    // discards them.
    if (!name.empty())
        frame_cache_drop(state.cache, name.c_str());
    return result_ok;
}

// ---------------------------------------------------------------------------------------
// Selector 2: compose

struct COMPOSE_ANSWER {
    // Set when the set-up loop delivered an answer. An untouched object means no answer, and
    // complete_preferences then has no name or record to store.
    bool taken = false;
    std::string file_name;
    std::vector<uint8_t> record;
};

// The preferences the editor keeps with the clip, after a compose or instead of one.
void complete_preferences(const void* standard, uint8_t* file_record, uint8_t* compose, const COMPOSE_ANSWER& answer,
                          bool new_title)
{
    // A null data block is a question about size: the functions below write the number of bytes
    // needed into data_size and return, leaving the names alone.
    uint8_t* data = compose ? get_ptr<uint8_t>(compose, compose::data) : nullptr;
    if (qvx) {
        if (!data) {
            if (compose)
                set_i32(compose, compose::data_size, 1);
            return;
        }
        // Just a new title changes the clip's file name, since the placeholder must give way to
        // the path the program saved. An existing clip keeps its own.
        if (answer.taken && new_title && file_record)
            set_text(file_record, file::name, answer.file_name);
        // Here the graphic is the file itself, so the preferences carry nothing: one zero byte,
        // matching the size of 1 reported above.
        data[0] = 0;
    } else {
        // Stays 0 when no answer was taken; neither the preferences nor data_size is then changed.
        // With an answer of 584 bytes and room for 64, the block is left alone and data_size
        // becomes 584.
        const uint32_t size = uint32_t(answer.record.size());
        if (!data) {
            if (compose && size)
                set_i32(compose, compose::data_size, int32_t(size));
            return;
        }
        // Never past the room the editor gave: a larger record tells its size instead.
        if (size && size <= uint32_t(std::max(get_i32(compose, compose::data_size), 0)))
            std::memcpy(data, answer.record.data(), size);
        else if (size)
            set_i32(compose, compose::data_size, int32_t(size));
        if (!answer.file_name.empty() && file_record) {
            if (uint8_t* clip_record = get_ptr<uint8_t>(file_record, file::clip_record)) {
                // The clip is labelled with the bare file name, so "/titles/lower.qvx" becomes
                // "lower.qvx". The full path stays in the record.
                const size_t slash = answer.file_name.rfind('/');
                set_text(clip_record, clip::name,
                         slash == std::string::npos ? answer.file_name : answer.file_name.substr(slash + 1));
            }
        }
    }
    if (version_of(standard) < 3 && file_record && get_i16(file_record, file::reference) != 0 && compose &&
        get_u8(compose, compose::no_compose) == 0) {
        host_probe_load(g_probe);
        g_in_host_probe = true;
        host_probe_get_info(g_probe, get_i16(file_record, file::reference));
        g_in_host_probe = false;
    }
}

// The picture of the editor's timeline under the clip, sent with a set-up so that the user
// composes over it (interface version 3 and later, when the editor can render it).
void add_background(pc::HOST_REQUEST& request, const void* standard, const uint8_t* compose,
                    const std::string& clip_name, const pc::PLUGIN_GLOBALS& g)
{
    if (version_of(standard) < 3 || !compose)
        return;
    const auto position_of = utility_function<frame_render::position_fn>(standard, utility::frame_render_table,
                                                                          frame_render::position);
    const auto render = utility_function<frame_render::render_fn>(standard, utility::frame_render_table,
                                                                   frame_render::render);
    const auto create = utility_function<pixel_buffer::create_fn>(standard, utility::pixel_buffer_table,
                                                                   pixel_buffer::create);
    const auto pixels_of = utility_function<pixel_buffer::pixels_fn>(standard, utility::pixel_buffer_table,
                                                                      pixel_buffer::pixels);
    const auto release = utility_function<pixel_buffer::release_fn>(standard, utility::pixel_buffer_table,
                                                                     pixel_buffer::release);
    const auto dispose = utility_function<pixel_buffer::dispose_fn>(standard, utility::pixel_buffer_table,
                                                                     pixel_buffer::dispose);
    const auto setting = utility_function<project_settings::get_fn>(standard, utility::project_settings_table,
                                                                     project_settings::get);
    // The release and settings functions are left out of this test because the code below copes
    // without them. A return from here leaves the request without a background, and the set-up
    // goes ahead all the same.
    if (!position_of || !render || !create || !pixels_of || !dispose)
        return;
    // Turns the compose record's key into a timeline position. A negative answer means there is no
    // picture to ask for.
    const int32_t position = position_of(get_i32(compose, compose::position_key));
    const int32_t width = g.project_width, height = g.project_height;
    if (position < 0 || width <= 0 || height <= 0)
        return;
    request.background_width = width;
    request.background_height = height;
    request.composed_clip_name = clip_name;
    // Captures by value because the function runs later, inside the set-up loop, when the locals
    // of add_background are gone.
    request.render_background = [=](std::vector<uint8_t>& pixels) {
        void* frame = create(0, 0, width, height);
        if (!frame)
            return false;
        // The value used when the setting cannot be read. It makes the last argument of render 0;
        // just a setting of 0 makes it 1.
        int32_t fields = 1;
        if (!setting || setting(project_settings::fields, &fields) != 0)
            fields = 1;
        bool made = render(0, position, frame, fields == 0 ? 1 : 0) == 0;
        const uint8_t* rows = made ? pixels_of(frame) : nullptr;
        made = rows != nullptr;
        // Copies four bytes per pixel, so 1920 by 1080 takes 8,294,400 bytes. The copy must come
        // before the frame is released below, since the rows belong to the editor.
        if (made)
            pixels.assign(rows, rows + size_t(width) * size_t(height) * 4);
        if (release)
            release(frame);
        // Reached whether or not the rendering worked, so a frame that was created is given back
        // on both paths.
        dispose(frame);
        return made;
    };
}

int32_t compose_graphic(const void* standard, uint8_t* file_record, uint8_t* compose)
{
    IMPORT_STATE& state = *g_state;
    pc::PLUGIN_GLOBALS& g = state.globals;
    const int32_t version = version_of(standard);
    uint8_t* data = compose ? get_ptr<uint8_t>(compose, compose::data) : nullptr;
    if (!qvx) {
        // The host-information library can call back into this entry while it is being asked about
        // a clip. Answering at once stops that call from starting a second compose inside the
        // first.
        if (g_in_host_probe)
            return result_ok;
        if (version < 3 && !data && file_record) {
            host_probe_load(g_probe);
            g_in_host_probe = true;
            host_probe_get_info(g_probe, get_i16(file_record, file::reference));
            g_in_host_probe = false;
        }
    }
    const COMPOSE_ANSWER none;
    if (qvx) {
        // The editor may want the preferences and no compose. Before version 3 it says so with a
        // flag; from version 3 on the missing data block says it.
        const bool only_preferences = version < 3 ? (compose && get_u8(compose, compose::no_compose) != 0) : !data;
        if (only_preferences) {
            complete_preferences(standard, file_record, compose, none, false);
            return result_ok;
        }
    }
    // A request still open means another exchange has not ended. No second one is started: the
    // preferences are completed without an answer and the open objects are closed.
    if (g.request.IsOpen()) {
        complete_preferences(standard, file_record, compose, none, false);
        pc::close_request_objects(g);
        return result_ok;
    }
    const std::string file_name = file_record ? get_text(file_record, file::name) : std::string();
    // A descriptor of -1 marks a file that is not open, and a missing file record counts the same.
    const bool no_open_file = !file_record || get_i32(file_record, file::open_file) == -1;
    // From version 3 on, a clip without an open file is composed just when it bears the name
    // "Vellastro", the mark of a new title. Anything else is left alone and reported as done.
    if (version >= 3 && no_open_file && file_name != "Vellastro")
        return result_ok;
    const bool new_title = qvx && version >= 3 && no_open_file && file_name == "Vellastro";
    // Has to come before the request is filled and the background is added, as both take the
    // project's width and height from the globals.
    refresh_project_settings(state, standard);
    g.last_failure_tick = 0;
    const pc::MAIN_WINDOW window = pc::locate_and_start_main_program(g);
    // No request objects have been opened yet, so this failure can return without closing any.
    if (!window)
        return result_compose_failed;

    pc::HOST_REQUEST request;
    request.code = plugin_block::request_setup;
    request.width = g.project_width;
    request.height = g.project_height;
    if (g.host_is_sony_xpri)
        request.host_name = "Sony XPRI";
    if (qvx) {
        // The name "Vellastro" is a marker and not a path. A new title therefore sends an empty
        // name and leaves out the flag that says the host supplied one.
        const std::string named = new_title ? std::string() : file_name;
        request.record = pc::make_name_record(named);
        if (!named.empty())
            request.extra_flags |= plugin_block::flag_host_file_name;
    } else {
        // Stays 0 when there is no data block, which leads to the same fresh record as empty
        // preferences. The two branches that read from data are thus reached just when it exists.
        uint32_t size = 0;
        if (data)
            std::memcpy(&size, data, 4);
        // A new title's preferences are empty: a fresh record without a name goes instead.
        if (size == 0)
            request.record = pc::make_name_record(std::string());
        else if (size >= graphic_file::record_min_size && size <= graphic_file::record_max_size)
            request.record.assign(data, data + size);
        else
            request.record.assign(data, data + 4);   // the client refuses it with its text
    }

    // Placed after the record is filled, because impt-vellastro reads the clip's name out of that
    // record.
    add_background(request, standard, compose, qvx ? file_name : record_file_name(request.record), g);

    state.closed_host_file = false;
    // Handed to the set-up loop to make the editor let go of the graphic: through the
    // host-information library before version 3, by closing its descriptor from version 3 on.
    // impt-vellastro has no such file to close.
    const auto first_pass = [&]() {
        if (!qvx || !file_record)
            return;
        if (version < 3) {
            host_probe_load(g_probe);
            host_probe_release_file(g_probe, get_i16(file_record, file::reference));
        } else if (get_i32(file_record, file::open_file) >= 0) {
            ::close(get_i32(file_record, file::open_file));
            // The field must follow the close at once. A number left here could later be closed
            // again after the system had given it to another file.
            set_i32(file_record, file::open_file, -1);
            if (!g.host_is_sony_xpri)
                state.closed_host_file = true;
        }
    };
    COMPOSE_ANSWER answer;
    // Copies what is needed out of the answer, so that complete_preferences can use it once the
    // loop has ended.
    const auto take_answer = [&](const pc::REQUEST_ANSWER& a) {
        answer.taken = true;
        answer.file_name = a.record_file_name;
        answer.record = a.record;
    };
    // The loop builds the request (a failure is shown there) and sends it.
    if (!pc::run_setup_loop(g, request, window, first_pass, take_answer)) {
        pc::close_request_objects(g);
        // Once the editor's descriptor has been closed, an unsuccessful set-up is reported as done
        // rather than failed. Otherwise it is result_compose_failed.
        return qvx && state.closed_host_file ? result_ok : result_compose_failed;
    }
    complete_preferences(standard, file_record, compose, answer, new_title);
    pc::close_request_objects(g);
    return new_title ? result_new_title : result_ok;
}

// ---------------------------------------------------------------------------------------
// Selector 5: one frame

void zero_frame(const uint8_t* image)
{
    uint8_t* pixels = get_ptr<uint8_t>(image, image::buffer);
    // Widened to 64 bits before the multiplication, so a large height times a large row size
    // cannot overflow. 1080 rows of 7680 bytes come to 8,294,400.
    const int64_t rows = get_i32(image, image::height);
    const int64_t row_bytes = get_i32(image, image::row_bytes);
    const int64_t size = get_i32(image, image::buffer_size);
    if (!pixels || rows <= 0 || row_bytes <= 0)
        return;
    // Never past the buffer the editor said it gave.
    const int64_t bytes = size > 0 ? std::min(rows * row_bytes, size) : rows * row_bytes;
    std::memset(pixels, 0, size_t(bytes));
}

// Tries the cheapest way first: blank for clips that cannot or must not be drawn, then the local
// reader with the frame cache, and last a request to the running program, whose answer is cached
// for the next time.
int32_t import_frame(const void* standard, const uint8_t* file_record, const uint8_t* image)
{
    IMPORT_STATE& state = *g_state;
    pc::PLUGIN_GLOBALS& g = state.globals;
    const int32_t version = version_of(standard);
    if (!image)
        return result_ok;
    // impt-qvx needs the file record and impt-vellastro the private data. Without them there is no
    // graphic to show, and a blank frame is a normal answer rather than an error.
    if (qvx ? !file_record : !get_ptr<const void>(image, image::private_data)) {
        zero_frame(image);
        return result_ok;
    }
    std::vector<uint8_t> record = private_record_of(standard, image);
    const std::string name = record_file_name(record);
    // A clip that is itself being composed is answered blank. Rendering the timeline under it can
    // ask for its frame, and that must not lead to another request to the program.
    if (!g.composed_clip_name.empty() && name == g.composed_clip_name) {
        zero_frame(image);
        return result_ok;
    }
    refresh_project_settings(state, standard);

    const int32_t width = get_i32(image, image::width);
    const int32_t height = get_i32(image, image::height);
    const int32_t flags = get_i32(image, image::flags);
    int32_t position = 0, duration = 0;
    // Turns the editor's times into a position within the clip and a length. The local reader gets
    // them as they come out; the request to the program may halve them further down.
    local_frame_timing(get_i32(image, image::rate_divisor), get_i32(image, image::start), get_i32(image, image::end),
                       get_i32(image, image::current), &position, &duration);

    LOCAL_FRAME_REQUEST local;
    if (record.size() >= graphic_file::record_min_size &&
        local_frame_request_from_record(record.data(), record.size(), local)) {
        local.host = LOCAL_FRAME_HOST::premiere;
        local.preview = (flags & 1) != 0;
        local.position = position;
        local.duration = duration;
        local.straight_alpha = g.straight_alpha_key;
        local.width = width;
        local.height = height;
        local.row_bytes = get_i32(image, image::row_bytes);
        local.pixels = get_ptr<uint8_t>(image, image::buffer);
        // A negative size becomes 0, since the cast to an unsigned type would otherwise make it a
        // huge one.
        local.buffer_size = uint64_t(std::max(get_i32(image, image::buffer_size), 0));
        // Any result but ok is no failure of the frame: control goes on to ask the program, which
        // gets the full record.
        if (local.pixels && import_frame_locally(local, state.cache) == GRAPHIC_READ_RESULT::ok)
            return result_ok;
    }
    // The program is already busy with a request, perhaps one that led to this very call. A blank
    // frame is returned instead of opening a second request over the first.
    if (g.request.IsOpen()) {
        zero_frame(image);
        return result_ok;
    }
    const pc::MAIN_WINDOW window = pc::locate_and_start_main_program(g);
    if (!window)
        return result_no_frame;

    pc::HOST_REQUEST request;
    request.code = plugin_block::request_execute;
    request.width = width;
    request.height = height;
    request.host_flags = uint32_t(flags);
    if (g.host_is_sony_xpri)
        request.host_name = "Sony XPRI";
    // Old hosts ask for one field of a frame: their times count fields.
    if (version < 3 && (flags & 1) == 0 && height <= 288) {
        host_probe_load(g_probe);
        const int32_t scale = host_probe_project_scale(g_probe);
        const int32_t rate = get_i32(image, image::rate);
        // At least 1, so the division below cannot be by zero.
        const int32_t divisor = std::max(get_i32(image, image::rate_divisor), 1);
        // With scale 0, a rate of 60 over 1 is above 30 and counts as fields. With scale 30, a
        // rate of 60 is exactly double and counts as well. Position 51 then becomes 25, the same
        // as 50, so both fields of a frame ask for one picture.
        if ((scale == 0 && rate / divisor > 30) || int64_t(scale) * 2 == rate) {
            position /= 2;
            duration /= 2;
        }
    }
    request.position = position;
    request.duration = duration;
    request.record = record;
    // A preview is requested as a still. Just the request's copy is changed; the local record
    // keeps the clip's real kind. A four-byte record is too short to hold the field.
    if ((flags & 1) && record.size() >= graphic_file::record_min_size)
        set_i32(request.record.data(), i32(graphic_file::record_kind_at), graphic_file::kind_still);

    uint8_t* pixels = get_ptr<uint8_t>(image, image::buffer);
    const int64_t buffer_size = get_i32(image, image::buffer_size);
    const int64_t packed = int64_t(width) * 4;
    // Runs inside the execute loop when an answer arrives, and writes straight into the editor's
    // buffer. Its own failures leave a blank picture and do not alter the result the loop returns.
    const auto take_answer = [&](const pc::REQUEST_ANSWER& answer) {
        if (!pixels || width <= 0 || height <= 0)
            return;
        int64_t stride = get_i32(image, image::row_bytes);
        // Falls back to rows without padding if the padded ones do not fit. At 720 by 576 with
        // 4096 bytes a row, 2,359,296 are needed; a buffer of 1,658,880 holds exactly the packed
        // rows of 2880.
        if (buffer_size < int64_t(height) * stride)
            stride = packed;
        // A buffer too small even for packed rows, or an answer of another size, is blanked to the
        // buffer's stated length. Nothing is scaled or cropped here.
        if (buffer_size < int64_t(height) * packed || answer.width != width || answer.height != height) {
            std::memset(pixels, 0, size_t(std::max<int64_t>(buffer_size, 0)));
            return;
        }
        if (!pc::copy_answer_frame(answer, pixels, uint64_t(stride))) {
            std::memset(pixels, 0, size_t(buffer_size));
            return;
        }
        // Previews stay out of the cache because they were requested as stills and may not match
        // the clip's real frame. A graphic without a name has no key to be stored under.
        if (!name.empty() && (flags & 1) == 0) {
            const int32_t kind = record.size() >= graphic_file::record_min_size
                                     ? get_i32(record.data(), i32(graphic_file::record_kind_at))
                                     : graphic_file::kind_still;
            if (stride == packed) {
                frame_cache_store(state.cache, name.c_str(), width, height, kind, position, duration, pixels);
            } else {
                // The cache is given rows without padding, so the padding is stripped row by row
                // into a temporary copy before storing.
                std::vector<uint8_t> rows(size_t(packed) * size_t(height));
                for (int32_t row = 0; row < height; ++row)
                    std::memcpy(rows.data() + size_t(row) * size_t(packed), pixels + row * stride, size_t(packed));
                frame_cache_store(state.cache, name.c_str(), width, height, kind, position, duration, rows.data());
            }
        }
    };
    const int32_t result = pc::run_execute_loop(g, request, window, take_answer);
    // The objects are closed on success and failure alike. Left open, they would make the next
    // frame that needs the program come back blank.
    pc::close_request_objects(g);
    return result;
}

// ---------------------------------------------------------------------------------------
// Selectors 7, 8, 9, 14

int32_t open_file(const void* standard, uint8_t* handle_record, const uint8_t* file_record)
{
    if (!qvx)
        return result_unhandled;
    if (version_of(standard) < 3)
        return result_unhandled;
    if (!handle_record || !file_record)
        return result_cannot_open;
    const std::string name = get_text(file_record, file::name);
    // An empty name gives -1 without a call to open, so it ends in the same answer as a file that
    // cannot be opened.
    const int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result_cannot_open;
    // The descriptor is left open and passes to the editor's handle record, at offset 0, where
    // close_file looks for it.
    set_i32(handle_record, i32(0), fd);
    return result_ok;
}

int32_t close_file(const void* standard, uint8_t* handle_record)
{
    if (!qvx)
        return result_unhandled;
    if (version_of(standard) < 3)
        return result_unhandled;
    // Tests for 0 and above because 0 is a valid descriptor. Writing -1 afterwards makes a second
    // close of the same record harmless.
    if (handle_record && get_i32(handle_record, i32(0)) >= 0) {
        ::close(get_i32(handle_record, i32(0)));
        set_i32(handle_record, i32(0), -1);
    }
    return result_ok;
}

int32_t forget_clip(const void* standard, uint8_t* file_record, handle private_handle)
{
    IMPORT_STATE& state = *g_state;
    const int32_t version = version_of(standard);
    std::string name;
    if (qvx) {
        if (version >= 3 && file_record)
            set_i32(file_record, file::open_file, -1);
        name = file_record ? get_text(file_record, file::name) : std::string();
    } else if (file_record) {
        if (const uint8_t* clip_record = get_ptr<const uint8_t>(file_record, file::clip_record))
            name = get_text(clip_record, clip::name);
    }
    if (!name.empty())
        frame_cache_drop(state.cache, name.c_str());
    // The private handle was allocated with the editor's own function in file_information, so it
    // has to go back through the matching dispose function and not through free or delete.
    if (version >= 2 && private_handle)
        if (const auto dispose = host_dispose(standard))
            dispose(private_handle);
    return result_ok;
}

void put_be32(uint8_t* record, uint32_t at, const char code[4])
{
    std::memcpy(record + at, code, 4);   // most significant byte first: the characters in order
}

int32_t describe_format(intptr_t index, uint8_t* record)
{
    // Each library offers a single format, at index 0. Any further index gets result_no_format, so
    // an editor that counts upwards learns where to stop.
    if (index != 0)
        return result_no_format;
    if (!record)
        return result_ok;
    if (qvx) {
        put_be32(record, 0, "qvx ");
        set_i32(record, format::value_57600, 57600);
        set_text(record, format::description, "Vellastro graphics");
        set_text(record, format::maker, "Vellastro");
        set_text(record, format::extension, "qvx");
    } else {
        // In this build just the code is written; the other fields of the record are left as the
        // editor passed them.
        put_be32(record, 0, "kavo");
    }
    return result_ok;
}

// ---------------------------------------------------------------------------------------
// Loading and unloading

// impt-qvx stays in memory until the process ends once loaded: an editor that unloads and
// loads it again would otherwise lose the program it started and the one-copy lock.
void pin_library()
{
    Dl_info info{};
    // Looks up the file that contains this very function, which gives the path under which the
    // library was loaded. If that fails, the library is simply not pinned.
    if (::dladdr(reinterpret_cast<void*>(&pin_library), &info) == 0 || !info.dli_fname)
        return;
    // RTLD_NOLOAD finds the copy already in memory and loads nothing new, while RTLD_NODELETE adds
    // the lasting mark to it.
    if (void* self = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose(self);   // the object is marked for good; this reference is not needed
}

// Runs when the library is loaded, ahead of any call through xImportEntry, and puts the shared
// variables in their starting state.
__attribute__((constructor)) void on_load()
{
    g_state = nullptr;
    g_in_host_probe = false;
    g_probe = HOST_PROBE();
    if (qvx)
        pin_library();
}

// Runs when the library is unloaded or the process exits normally. If shut_down has already run,
// release_state finds no block and does nothing; otherwise it gives back the one-copy lock.
__attribute__((destructor)) void on_unload()
{
    host_probe_free(g_probe);
    if (qvx)
        release_state();
}

} // namespace

// The single exported function. What first and second mean depends on the selector, so they are
// cast per case. Initialise, open, close and format work without the state block; the others share
// one test for it, made before any handler runs.
extern "C" __attribute__((visibility("default"))) int32_t xImportEntry(int32_t selector, void* standard,
                                                                        void* first, void* second)
{
    auto* one = static_cast<uint8_t*>(first);
    auto* two = static_cast<uint8_t*>(second);
    switch (selector) {
    case sel_init:
        return initialise(standard, one);
    case sel_shutdown:
    case sel_compose:
    case sel_file_info:
    case sel_frame:
    case sel_forget:
        if (!g_state)
            return result_no_state;
        if (selector == sel_shutdown)
            return shut_down();
        if (selector == sel_compose)
            return compose_graphic(standard, one, two);
        if (selector == sel_file_info)
            return file_information(standard, one, two);
        if (selector == sel_frame)
            return import_frame(standard, one, two);
        // For this selector the second argument is the private memory handle and not a record,
        // hence the separate cast from the raw pointer.
        return forget_clip(standard, one, reinterpret_cast<handle>(second));
    case sel_open:
        return open_file(standard, one, two);
    case sel_close:
        return close_file(standard, one);
    case sel_format:
        // Here the first argument is an index carried in a pointer. It must be converted to a
        // number and not dereferenced.
        return describe_format(reinterpret_cast<intptr_t>(first), two);
    default:
        return result_unhandled;
    }
}
