// One request from the host's side: the block built, the code sent, the status polled, the
// answer read back. Everything the program wrote is read against what was sent: the areas
// stay where the plug-in put them, the record and its name inside the room the record has,
// the texts inside their fields.
#include "plugins/client/plugin_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugin_client {

using namespace plugin_block;

namespace {
constexpr uint32_t record_name_bytes = 260;
constexpr uint32_t record_wide_name_bytes = 520;
// The host's name goes in at most this many characters.
constexpr size_t host_name_chars = 22;
// Ends of a set-up that carry an answer as status 0 does (a continue's outcomes).
constexpr int32_t status_continued_a = -4;
constexpr int32_t status_continued_b = -5;
// A program that keeps refusing "not ready" after its initialized event is set (it is
// closing) is not asked again past this.
constexpr int64_t refusal_limit_ms = initialized_wait_ms;
// How long a send of set-up or execute waits for the program to take it.
constexpr int64_t send_wait_ms = no_progress_ms;
// The send-and-wait loops' polls, and the execute's count of polls between looks at the
// program while it works.
constexpr int64_t setup_poll_ms = 100;
constexpr int64_t execute_poll_ms = 20;
constexpr int execute_allowance = 5;

const char* const unidentified_status_text = "unidentified GetCurrentStatus returned";
const char* const failure_text = "Kavo failure";
const char* const cancelled_text = "Kavo cancelled";
const char* const rebuild_failed_text = "CreateSharedMemory failed";

void write_u16(uint8_t* block, uint32_t at, uint16_t value)
{
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
}

// A text into a field of `room` bytes, terminated, at most `most` characters.
void write_text(uint8_t* to, size_t room, const std::string& utf8, bool wide, size_t most)
{
    std::memset(to, 0, room);
    if (wide) {
        std::u16string units = utf16_from_utf8(utf8);
        units.resize(std::min({units.size(), most, room / 2 - 1}));
        for (size_t i = 0; i < units.size(); ++i) {
            to[2 * i] = uint8_t(units[i]);
            to[2 * i + 1] = uint8_t(units[i] >> 8);
        }
        return;
    }
    std::string bytes;
    if (!cp1252_from_utf8(utf8, &bytes))
        bytes = utf8;   // not representable: the caller chose 8-bit all the same
    bytes.resize(std::min({bytes.size(), most, room - 1}));
    std::memcpy(to, bytes.data(), bytes.size());
}

// A text read from a field: up to its terminator, or the whole field without one.
std::string read_text(const uint8_t* from, size_t room, bool wide)
{
    if (wide) {
        size_t end = 0;
        while (end + 1 < room && (from[end] || from[end + 1]))
            end += 2;
        return utf8_from_utf16le(from, end);
    }
    const void* zero = std::memchr(from, 0, room);
    return utf8_from_cp1252(from, zero ? size_t(static_cast<const uint8_t*>(zero) - from) : room);
}

bool representable(const std::string& text)
{
    std::string ignored;
    return cp1252_from_utf8(text, &ignored);
}

bool record_is_wide(const std::vector<uint8_t>& record)
{
    return record.size() >= record_head_size && read_u32(record.data(), record_name_offset_at) != 0 &&
           read_u32(record.data(), record_name_size_at) == record_wide_name_bytes;
}

// Takes the request's lock; a holder that died leaves it usable, and it is taken again.
LOCK lock_request(PLUGIN_GLOBALS& globals)
{
    LOCK lock = globals.request.Lock(lock_wait_ms);
    if (lock == LOCK::owner_died)
        lock = globals.request.Lock(lock_wait_ms);
    if (lock == LOCK::taken)
        globals.request_locked = true;
    return lock;
}

void unlock_request(PLUGIN_GLOBALS& globals)
{
    if (globals.request_locked) {
        globals.request.Unlock();
        globals.request_locked = false;
    }
}

std::string lock_failure_text(PLUGIN_GLOBALS& globals, LOCK lock)
{
    return plugin_text(globals.build, lock == LOCK::timed_out ? text_read_timed_out : text_read_error);
}

// A mapping under the request's name whose creator has gone: removed. Read through the
// descriptor, never mapped: it may be of any size.
bool remove_if_stale(const std::string& name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT;   // gone meanwhile: try again
    struct stat facts {};
    bool stale = false;
    if (fstat(fd, &facts) == 0 && facts.st_uid == geteuid()) {
        if (facts.st_size < off_t(mapping_overhead)) {
            stale = true;   // never a whole request block
        } else {
            uint8_t pid_bytes[4] = {};
            const off_t at = off_t(creator_pid_offset(uint64_t(facts.st_size)));
            if (pread(fd, pid_bytes, 4, at) == 4) {
                const pid_t pid = pid_t(read_u32(pid_bytes, 0));
                stale = pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
            }
        }
    }
    close(fd);
    return stale && shm_unlink(name.c_str()) == 0;
}

void fail_request(PLUGIN_GLOBALS& globals, const std::string& text)
{
    close_request_objects(globals);
    show_diagnostic(globals, text);
}

// Ends the playback device's session of a set-up.
void close_playback(PLUGIN_GLOBALS& globals)
{
    if (globals.playback.close)
        globals.playback.close();
}

void reset_event(PLUGIN_GLOBALS& globals)
{
    // A named semaphore has no reset: the event is made again under its name.
    if (!globals.request_event_open)
        return;
    globals.request_event.Close();
    globals.request_event_open =
        globals.request_event.Create(object_name(globals, event_name), true, nullptr);
}

// Waits on the clock for the program's initialized event; true when it is set.
bool wait_initialized(PLUGIN_GLOBALS& globals)
{
    const int64_t started = now_ms(globals);
    for (;;) {
        NAMED_EVENT event;
        if (event.Open(object_name(globals, initialized_event_name), nullptr) && event.Wait(0))
            return true;
        if (now_ms(globals) - started >= initialized_wait_ms)
            return false;
        sleep_ms(globals, setup_poll_ms);
    }
}

bool status_carries_answer(int32_t status)
{
    return status == status_done || status == status_continued_a || status == status_continued_b;
}
} // namespace

// ---- Building the request ----

std::vector<uint8_t> make_name_record(const std::string& file_name, int32_t effect_type)
{
    const bool wide = !representable(file_name);
    const uint32_t name_bytes = wide ? record_wide_name_bytes : record_name_bytes;
    std::vector<uint8_t> record(record_head_size + name_bytes, 0);
    write_u32(record.data(), record_size_at, uint32_t(record.size()));
    write_u32(record.data(), record_head_size_at, record_head_size);
    write_u32(record.data(), record_effect_type_at, uint32_t(effect_type));
    write_u32(record.data(), record_name_offset_at, record_head_size);
    write_u32(record.data(), record_name_size_at, name_bytes);
    write_text(record.data() + record_head_size, name_bytes, file_name, wide, 259);
    return record;
}

BLOCK_ASPECT display_aspect(const PLUGIN_GLOBALS& globals, int32_t width, int32_t height)
{
    BLOCK_ASPECT aspect;
    const double n = globals.pixel_aspect_num;
    const double d = globals.pixel_aspect_den;
    const double wp = globals.project_width;
    const double hp = globals.project_height;
    if (d == 0 || height == 0 || hp == 0)
        return aspect;
    const double pixel_ratio = (n * width) / (d * height);
    double ratio = pixel_ratio;
    if (!((width == globals.project_width && height == globals.project_height) || n == d)) {
        ratio = double(width) / height;
        const double project = wp / hp;
        const double shown = (n * wp) / (d * hp);
        const auto within = [](double value) { return value >= 0.9 && value <= 1.1; };
        if (project == 0 || shown == 0 || within(ratio / project) || !within(ratio / shown))
            ratio = pixel_ratio;
    }
    // Near 4:3 and near 16:9 go as the two small numbers; anything else, the bounds
    // themselves included, as the real.
    if (ratio > 1.3 && ratio < 1.4) {
        aspect.x = 4;
        aspect.y = 3;
    } else if (ratio > 1.7 && ratio < 1.82) {
        aspect.x = 16;
        aspect.y = 9;
    } else {
        aspect.ratio = ratio;
    }
    return aspect;
}

AREA_LAYOUT area_layout(uint32_t record_size)
{
    // The usual text area at 1872 would lie over the last bytes of a record longer than
    // 520: both areas then follow the record.
    AREA_LAYOUT layout;
    if (uint64_t(record_at) + record_size > usual_text_offset) {
        layout.text_offset = (record_at + record_size + 3) & ~3u;
        layout.frame_offset = layout.text_offset + usual_text_size;
    }
    return layout;
}

void close_request_objects(PLUGIN_GLOBALS& globals)
{
    // The lock is released before its memory goes: this thread's list of robust locks
    // would otherwise point into unmapped memory.
    unlock_request(globals);
    if (globals.request_event_open) {
        globals.request_event.Close();
        globals.request_event_open = false;
    }
    globals.request.Close();
    globals.sent = PLUGIN_GLOBALS::SENT_REQUEST{};
}

PLUGIN_GLOBALS::~PLUGIN_GLOBALS()
{
    close_request_objects(*this);
}

bool run_host_request(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request)
{
    const bool premiere = is_premiere(globals.build);
    const bool setup = request.code == request_setup;
    int64_t width = request.width;
    int64_t height = request.height;
    if (!premiere && (width == 0 || height == 0)) {
        width = 720;
        height = 486;
    }

    // The picture under the clip, rendered by the host while the clip's name is known as
    // the one being composed; an empty (all-zero) picture is not sent.
    std::vector<uint8_t> background;
    if (request.render_background && request.background_width > 0 && request.background_height > 0) {
        const uint64_t bytes = frame_bytes(request.background_width, request.background_height, false);
        globals.composed_clip_name = request.composed_clip_name;
        const bool rendered = bytes != 0 && request.render_background(background);
        globals.composed_clip_name.clear();
        if (!rendered || background.size() != bytes ||
            std::all_of(background.begin(), background.end(), [](uint8_t b) { return b == 0; }))
            background.clear();
    }

    // The playback device of a Premiere set-up: the program may push preview frames, for
    // which a frame area of the project's size is kept even without a background.
    bool playback_open = false;
    if (premiere && setup && globals.playback.open)
        playback_open = globals.playback.open();
    uint64_t reserve = 0;
    if (playback_open && background.empty())
        reserve = frame_bytes(globals.project_width, globals.project_height, false);

    uint64_t frame_area = (!setup || !premiere) ? frame_bytes(width, height, false) : 0;
    if ((!setup || !premiere) && frame_area == 0) {
        fail_request(globals, plugin_text(globals.build, text_no_mapping));   // no raster to render
        return false;
    }
    frame_area = std::max({frame_area, uint64_t(background.size()), reserve});

    // The clip's record: as the host kept it, checked before anything is made.
    uint32_t record_size = 0;
    if (!request.record.empty()) {
        if (request.record.size() < 4) {
            fail_request(globals, plugin_text(globals.build, text_bad_parameters));
            return false;
        }
        record_size = read_u32(request.record.data(), record_size_at);
        if (record_size < record_head_size || record_size > request.record.size()) {
            fail_request(globals, plugin_text(globals.build, text_bad_parameters));
            return false;
        }
        if (record_size > record_max_size) {
            fail_request(globals, plugin_text(globals.build, text_parameters_too_large));
            return false;
        }
    }
    const AREA_LAYOUT layout = area_layout(record_size);
    const uint64_t mapping_size = layout.mapping_size(frame_area);
    if (mapping_size > UINT32_MAX) {
        fail_request(globals, plugin_text(globals.build, text_no_mapping));
        return false;
    }

    // The mapping: a new one, or the one a request before still holds. A creator that has
    // gone left it stale: it is removed and made again (a few times at most, in case others
    // keep leaving one). A live one is asked to abort, then the program to close.
    const std::string memory = object_name(globals, memory_name);
    int stale_removed = 0;
    for (int attempt = 0;;) {
        close_request_objects(globals);
        std::string error;
        errno = 0;
        if (globals.request.Create(memory, uint32_t(mapping_size), &error)) {
            globals.request_locked = true;   // made and taken by this thread
            break;
        }
        if (errno != EEXIST) {
            const int id = error.rfind("mmap", 0) == 0 ? text_no_view
                           : error.rfind("the lock", 0) == 0 ? text_no_mutex : text_no_mapping;
            fail_request(globals, plugin_text(globals.build, id));
            return false;
        }
        if (stale_removed < 3 && remove_if_stale(memory)) {
            ++stale_removed;
            continue;
        }
        const MAIN_WINDOW window = find_main_window(globals);
        if (!window || attempt >= 2) {
            fail_request(globals, plugin_text(globals.build, text_mapping_exists));
            return false;
        }
        if (attempt == 0)
            post_window_message(window, message_plugin_request, request_abort, 0);
        else
            post_window_message(window, message_syscommand, sc_close, 0);
        sleep_ms(globals, busy_mapping_sleep_ms);
        ++attempt;
    }

    if (globals.use_event)
        globals.request_event_open = globals.request_event.Create(object_name(globals, event_name), true, nullptr);
    if (!globals.request_event_open)
        globals.use_event = false;

    const std::string host_name =
        request.host_name.empty() ? plugin_text(globals.build, text_host_name) : request.host_name;
    std::vector<uint8_t> record(request.record.begin(), request.record.begin() + record_size);
    const bool wide = record_is_wide(record) || !representable(host_name);

    uint8_t* block = globals.request.Data();
    std::memset(block, 0, block_size);
    write_u32(block, total_size_at, uint32_t(mapping_size));
    write_u32(block, version_at, 3);
    if (frame_area != 0) {
        write_u32(block, frame_offset_at, layout.frame_offset);
        write_u32(block, frame_size_at, uint32_t(frame_area));
    }
    write_u32(block, text_offset_at, layout.text_offset);
    write_u32(block, text_size_at, usual_text_size);
    block[layout.text_offset] = 0;
    if (wide)
        block[layout.text_offset + 1] = 0;
    write_u32(block, request_at, uint32_t(request.code));
    write_u32(block, status_at, uint32_t(status_written));
    write_text(block + host_name_at, host_name_bytes, host_name, wide, host_name_chars);
    if (!request.folder.empty()) {
        std::string folder;
        if (cp1252_from_utf8(request.folder, &folder))   // the folder is always 8-bit
            write_text(block + folder_at, folder_bytes, request.folder, false, folder_bytes - 1);
    }

    write_u32(block, height_at, uint32_t(height));
    write_u32(block, width_at, uint32_t(width));
    write_u32(block, position_at, uint32_t(request.position));
    write_u32(block, duration_at, uint32_t(request.duration));
    write_u32(block, field_mode_at, uint32_t(request.field_mode));
    write_u32(block, host_flags_at, request.host_flags);
    if (request.aspect_from_project) {
        if (!setup && height * 16 == width * 9) {
            write_u16(block, aspect_x_at, 16);
            write_u16(block, aspect_y_at, 9);
        }
        const BLOCK_ASPECT aspect = display_aspect(globals, int32_t(width), int32_t(height));
        if (aspect.x != 0) {
            write_u16(block, aspect_x_at, uint16_t(aspect.x));
            write_u16(block, aspect_y_at, uint16_t(aspect.y));
        } else if (aspect.ratio != 0.0) {
            std::memcpy(block + aspect_at, &aspect.ratio, sizeof aspect.ratio);   // little-endian host
        }
    } else {
        write_u16(block, aspect_x_at, uint16_t(request.aspect_x));
        write_u16(block, aspect_y_at, uint16_t(request.aspect_y));
    }

    uint32_t flags = request.extra_flags;
    if (!premiere || !globals.straight_alpha_key)
        flags |= flag_premultiplied;
    if (globals.request_event_open)
        flags |= flag_wake_event;
    if (premiere && setup && globals.lock_editing)
        flags |= 0x100000;
    if (premiere && playback_open)
        flags |= flag_preview_push | flag_background;
    if (wide)
        flags |= flag_wide_in;
    write_u32(block, flags_at, flags);

    // The record: its head zeroed with 64 as its head size, then the clip's own.
    uint8_t* record_at_block = block + record_at;
    std::memset(record_at_block, 0, record_head_size);
    write_u32(record_at_block, record_head_size_at, record_head_size);
    if (record_size != 0) {
        std::memcpy(record_at_block, record.data(), record_size);
        if (premiere && !setup && (request.host_flags & 1))
            write_u32(record_at_block, record_effect_type_at, 17);
    }

    if (!background.empty()) {
        std::memcpy(block + layout.frame_offset, background.data(), background.size());
        write_u32(block, input_frame_offset_at, layout.frame_offset);
        write_u32(block, input_frame_size_at, uint32_t(frame_area));
    }

    globals.sent.code = request.code;
    globals.sent.width = int32_t(width);
    globals.sent.height = int32_t(height);
    globals.sent.text_offset = layout.text_offset;
    globals.sent.text_size = usual_text_size;
    globals.sent.frame_offset = frame_area ? layout.frame_offset : 0;
    globals.sent.frame_size = uint32_t(frame_area);
    globals.sent.wide = wide;
    unlock_request(globals);
    return true;
}

// ---- Polling and reading the answer ----

namespace {
// The preview frame the program pushed: shown, then the host says so by writing -2.
void take_preview(PLUGIN_GLOBALS& globals, POLL_RESULT& result)
{
    const uint32_t at = globals.sent.frame_offset;
    const uint32_t bytes = globals.sent.frame_size;
    if (globals.playback.is_open && globals.playback.is_open() && globals.playback.show_frame && at != 0 && bytes) {
        std::vector<uint8_t> frame(bytes);
        if (guarded_copy(frame.data(), globals.request.Data() + at, bytes))
            globals.playback.show_frame(frame.data(), bytes);
    }
    const LOCK lock = lock_request(globals);
    if (lock != LOCK::taken) {
        result.status = poll_failed;
        result.text = lock_failure_text(globals, lock);
        return;
    }
    write_u32(globals.request.Data(), status_at, uint32_t(status_written));
    unlock_request(globals);
    result.restarted = true;
    result.status = status_written;
}

} // namespace

void read_poll_fields(const uint8_t* block, POLL_RESULT* poll)
{
    POLL_RESULT& result = *poll;
    result.flags = read_u32(block, flags_at);
    if (result.status == status_failed || result.status == status_cancelled)
        result.text = read_text(block + error_text_at, error_text_bytes, (result.flags & flag_wide_out) != 0);
    result.reserved[0] = read_u32(block, 76);
    result.reserved[1] = read_u32(block, 80);
}

POLL_RESULT poll_request_status(PLUGIN_GLOBALS& globals, int32_t code, int64_t sleep_for)
{
    POLL_RESULT result;
    if (!globals.request.IsOpen()) {
        result.text = plugin_text(globals.build, text_read_error);
        return result;
    }
    bool signalled = false;
    if (globals.use_event && globals.request_event_open) {
        if (code == request_setup && globals.process_messages_while_composing && globals.dispatch_host_paint) {
            // The host repaints while it waits: its paint dispatch between short waits.
            for (int64_t waited = 0; waited < event_wait_ms && !signalled; waited += 50) {
                signalled = globals.request_event.Wait(50);
                if (!signalled)
                    globals.dispatch_host_paint();
            }
        } else {
            signalled = globals.request_event.Wait(event_wait_ms);
        }
    } else {
        sleep_ms(globals, sleep_for);
    }

    uint8_t* block = globals.request.Data();
    if (signalled) {
        // The program set the event after its last write: read without the lock.
        result.status = __atomic_load_n(reinterpret_cast<int32_t*>(block + status_at), __ATOMIC_ACQUIRE);
        read_poll_fields(block, &result);
        if (result.status == status_preview) {
            reset_event(globals);
            take_preview(globals, result);
        } else if (result.status == status_written || result.status == status_taken) {
            // Set, yet nothing to read: not a reason to spin on it.
            reset_event(globals);
            sleep_ms(globals, sleep_for);
        }
        return result;
    }

    const LOCK lock = lock_request(globals);
    if (lock != LOCK::taken) {
        result.text = lock_failure_text(globals, lock);
        return result;
    }
    result.status = read_i32(block, status_at);
    read_poll_fields(block, &result);
    unlock_request(globals);
    if (result.status == status_preview)
        take_preview(globals, result);
    return result;
}

bool parse_request_answer(const uint8_t* copy, uint64_t bytes, const PLUGIN_GLOBALS::SENT_REQUEST& sent,
                          uint64_t mapping_size, REQUEST_ANSWER* answer, int* text_id)
{
    const auto fail = [&](int id) {
        if (text_id)
            *text_id = id;
        return false;
    };
    const uint64_t usable_end = mapping_size >= lock_area_size ? lock_offset(mapping_size) : 0;
    const uint64_t text_end = uint64_t(sent.text_offset) + sent.text_size;
    if (sent.text_offset < block_size || text_end > usable_end || bytes < text_end)
        return fail(text_read_error);
    const uint8_t* block = copy;

    answer->status = read_i32(block, status_at);
    answer->flags = read_u32(block, flags_at);
    answer->error_code = read_i32(block, error_code_at);
    answer->sub_request = read_i32(block, sub_request_at);
    const bool wide = (answer->flags & flag_wide_out) != 0;
    answer->error_text = read_text(block + error_text_at, error_text_bytes, wide);
    answer->layer_name = read_text(block + layer_name_at, layer_name_bytes, wide);
    answer->record.clear();
    answer->record_file_name.clear();
    answer->text.clear();
    answer->frame = nullptr;
    answer->frame_bytes = 0;

    // The areas are where they were sent: a program that moved them is not read through.
    if (read_u32(block, text_offset_at) != sent.text_offset || read_u32(block, text_size_at) != sent.text_size ||
        read_u32(block, frame_offset_at) != sent.frame_offset || read_u32(block, frame_size_at) != sent.frame_size)
        return fail(text_read_error);
    if (sent.frame_offset != 0 && uint64_t(sent.frame_offset) + sent.frame_size > usable_end)
        return fail(text_read_error);
    answer->text = read_text(block + sent.text_offset, sent.text_size, wide);
    answer->frame_bytes = sent.frame_size;
    answer->width = sent.width;
    answer->height = sent.height;

    // The record: at least its head, and no further than the first area after it.
    const uint32_t record_size = read_u32(block + record_at, record_size_at);
    if (record_size == 0 && sent.code != request_setup)
        return true;
    uint64_t room_end = usable_end;
    for (uint32_t area : {sent.text_offset, sent.frame_offset})
        if (area > record_at)
            room_end = std::min<uint64_t>(room_end, area);
    if (record_size < record_head_size)
        return fail(text_bad_parameters);
    if (uint64_t(record_at) + record_size > room_end)
        return fail(text_parameters_too_large);
    const uint8_t* record = block + record_at;
    const uint32_t name_offset = read_u32(record, record_name_offset_at);
    const uint32_t name_size = read_u32(record, record_name_size_at);
    if (name_offset != 0 && name_size != 0) {
        if (name_offset < record_head_size || uint64_t(name_offset) + name_size > record_size)
            return fail(text_bad_parameters);
        if (!text_terminated(record + name_offset, name_size, wide))
            return fail(text_bad_parameters);
        answer->record_file_name = read_text(record + name_offset, name_size, wide);
    }
    answer->record.assign(record, record + record_size);
    return true;
}

bool read_request_answer(PLUGIN_GLOBALS& globals, REQUEST_ANSWER* answer, std::string* text)
{
    const auto fail = [&](int id) {
        if (text)
            *text = plugin_text(globals.build, id);
        return false;
    };
    if (!globals.request.IsOpen())
        return fail(text_read_error);
    const uint64_t usable_end = lock_offset(globals.request.Size());
    const uint64_t text_end = uint64_t(globals.sent.text_offset) + globals.sent.text_size;
    if (globals.sent.text_offset < block_size || text_end > usable_end)
        return fail(text_read_error);

    // A copy of the block, the record's room and the text area, taken under the lock.
    std::vector<uint8_t> copy(static_cast<size_t>(text_end));
    const LOCK lock = lock_request(globals);
    if (lock != LOCK::taken) {
        if (text)
            *text = lock_failure_text(globals, lock);
        return false;
    }
    const bool copied = guarded_copy(copy.data(), globals.request.Data(), copy.size());
    unlock_request(globals);
    if (!copied)
        return fail(text_read_error);
    int id = 0;
    if (!parse_request_answer(copy.data(), copy.size(), globals.sent, globals.request.Size(), answer, &id))
        return fail(id);
    if (globals.sent.frame_offset != 0)
        answer->frame = globals.request.Data() + globals.sent.frame_offset;
    return true;
}

bool copy_answer_frame(const REQUEST_ANSWER& answer, uint8_t* to, uint64_t row_bytes)
{
    const uint64_t row = uint64_t(answer.width) * 4;
    const uint64_t rows = uint64_t(answer.height);
    if (!answer.frame || answer.width <= 0 || answer.height <= 0 || row * rows > answer.frame_bytes ||
        row_bytes < row)
        return false;
    if (row_bytes == row)
        return guarded_copy(to, answer.frame, size_t(row * rows));
    for (uint64_t y = 0; y < rows; ++y)
        if (!guarded_copy(to + y * row_bytes, answer.frame + y * row, size_t(row)))
            return false;
    return true;
}

// ---- The send-and-wait loops ----

namespace {
enum class REFUSAL { resend, failed };

// A refused request (status 1, or a set-up the user cancelled): sent again once the
// program says it is ready, else the text is the answer. The objects are closed.
REFUSAL handle_refusal(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request, const POLL_RESULT& poll,
                       int64_t* refused_since, std::string* text)
{
    *text = poll.text;
    close_request_objects(globals);
    if (poll.status == status_failed && (poll.flags & flag_not_ready)) {
        const int64_t now = now_ms(globals);
        if (*refused_since < 0)
            *refused_since = now;
        // A program that keeps refusing once it has said it is ready is closing: its
        // refusal is the answer then, not a reason to ask for ever.
        if (now - *refused_since < refusal_limit_ms && wait_initialized(globals)) {
            sleep_ms(globals, setup_poll_ms);   // not a request a poll
            if (!run_host_request(globals, request)) {
                *text = rebuild_failed_text;
                return REFUSAL::failed;
            }
            return REFUSAL::resend;
        }
    }
    return REFUSAL::failed;
}

// Gives the answer to the caller; false when it could not be read (the text shown).
bool deliver_answer(PLUGIN_GLOBALS& globals, const std::function<void(const REQUEST_ANSWER&)>& take_answer)
{
    REQUEST_ANSWER answer;
    std::string text;
    if (!read_request_answer(globals, &answer, &text)) {
        fail_request(globals, text);
        return false;
    }
    globals.use_event = (answer.flags & flag_seen) != 0;
    if (take_answer)
        take_answer(answer);
    close_request_objects(globals);
    return true;
}

// The status no one wrote: the program is told to give up, the user what came back.
void abandon(PLUGIN_GLOBALS& globals, const MAIN_WINDOW& window, const POLL_RESULT& poll)
{
    post_window_message(window, message_plugin_request, request_abort, 0);
    close_request_objects(globals);
    std::string text = poll.text;
    if (text.empty() && is_premiere(globals.build))
        text = unidentified_status_text;
    if (!text.empty())
        show_diagnostic(globals, text);
}

// Status -2 after the send: gone, still waiting, or not responding. True to poll again.
bool still_written(PLUGIN_GLOBALS& globals, const MAIN_WINDOW& window, int64_t last_progress)
{
    if (!find_main_window(globals)) {
        close_request_objects(globals);
        report_program_gone(globals);
        return false;
    }
    if (now_ms(globals) - last_progress < no_progress_ms)
        return true;
    post_window_message(window, message_plugin_request, request_abort, 0);
    close_request_objects(globals);
    show_resource_diagnostic(globals, text_not_responding);
    return false;
}
} // namespace

bool run_setup_loop(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request, const MAIN_WINDOW& window,
                    const std::function<void()>& first_pass,
                    const std::function<void(const REQUEST_ANSWER&)>& take_answer)
{
    const bool premiere = is_premiere(globals.build);
    if (!globals.request.IsOpen() && !run_host_request(globals, request)) {
        if (premiere)
            show_diagnostic(globals, rebuild_failed_text);
        return false;
    }
    bool first = true;
    int64_t refused_since = -1;
    const auto failed = [&] {
        close_playback(globals);
        close_request_objects(globals);
        return false;
    };
    for (;;) {
        activate_main_window(globals, window);
        if (first && first_pass)
            first_pass();
        first = false;
        int64_t taken = 0;
        send_window_message(window, message_plugin_request, request_setup, 0, send_wait_ms, &taken);
        int64_t last_progress = now_ms(globals);
        POLL_RESULT poll;
        for (;;) {
            poll = poll_request_status(globals, request_setup, setup_poll_ms);
            if (poll.restarted)
                last_progress = now_ms(globals);
            if (status_carries_answer(poll.status)) {
                close_playback(globals);
                return deliver_answer(globals, take_answer);
            }
            if (poll.status == status_failed || poll.status == status_cancelled)
                break;
            if (poll.status == status_written) {
                if (still_written(globals, window, last_progress))
                    continue;
                return failed();
            }
            if (poll.status == status_taken) {
                if (globals.process_messages_while_composing && globals.dispatch_host_paint)
                    globals.dispatch_host_paint();
                if (find_main_window(globals))
                    continue;
                failed();
                report_program_gone(globals);
                return false;
            }
            close_playback(globals);
            abandon(globals, window, poll);
            return false;
        }
        close_playback(globals);
        std::string text;
        if (handle_refusal(globals, request, poll, &refused_since, &text) == REFUSAL::resend)
            continue;
        if (text == rebuild_failed_text) {
            show_diagnostic(globals, text);
            return false;
        }
        // The Premiere builds tell every refusal; the effect plug-in keeps a cancel quiet.
        if (!premiere && text == cancelled_text)
            return false;
        show_diagnostic(globals, text.empty() ? failure_text : text);
        return false;
    }
}

int32_t run_execute_loop(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request, const MAIN_WINDOW& window,
                         const std::function<void(const REQUEST_ANSWER&)>& take_answer)
{
    constexpr int32_t no_frame = 13;
    constexpr int32_t no_request = 4;
    const bool premiere = is_premiere(globals.build);
    if (!globals.request.IsOpen() && !run_host_request(globals, request))
        return no_request;
    int64_t refused_since = -1;
    for (;;) {
        int64_t taken = 0;
        send_window_message(window, message_plugin_request, request_execute, 0, send_wait_ms, &taken);
        int64_t last_progress = now_ms(globals);
        const int allowance = globals.use_event ? 1 : execute_allowance;
        int left = allowance;
        POLL_RESULT poll;
        for (;;) {
            poll = poll_request_status(globals, request_execute, execute_poll_ms);
            if (poll.restarted)
                last_progress = now_ms(globals);
            if (status_carries_answer(poll.status))
                return deliver_answer(globals, take_answer) ? 0 : no_frame;
            if (poll.status == status_failed)
                break;
            if (poll.status == status_written) {
                if (still_written(globals, window, last_progress))
                    continue;
                return no_frame;
            }
            if (poll.status == status_taken) {
                if (--left > 0)
                    continue;
                if (find_main_window(globals)) {
                    left = allowance;
                    continue;
                }
                close_request_objects(globals);
                report_program_gone(globals);
                return no_frame;
            }
            abandon(globals, window, poll);
            return no_frame;
        }
        // The program's code for a refused frame, read before the objects close.
        REQUEST_ANSWER answer;
        std::string ignored;
        const bool read = read_request_answer(globals, &answer, &ignored);
        std::string text;
        if (handle_refusal(globals, request, poll, &refused_since, &text) == REFUSAL::resend)
            continue;
        if (premiere) {
            show_diagnostic(globals, text.empty() ? failure_text : text);
            return read && answer.error_code >= 1 && answer.error_code <= 15 ? answer.error_code : no_frame;
        }
        if (text != cancelled_text)
            show_diagnostic(globals, text.empty() ? failure_text : text);
        return no_frame;
    }
}

} // namespace plugin_client
