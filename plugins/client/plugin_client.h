// The plug-ins' client of the running program: finding it (its instance socket answers),
// bringing it forward, starting it when it is not running, waiting until it takes requests,
// closing it again when the plug-in started it, and one request at a time through the
// shared request block: building the block, sending the code, polling the answer, reading
// it back checked. Plain C++ and POSIX: the plug-ins load into another vendor's editor and
// link neither Qt nor the program.
//
// Everything the client keeps lives in one PLUGIN_GLOBALS the plug-in owns and passes in;
// the clock, the diagnostics, the host's paint dispatch and the playback device are hooks in
// it, so a test hands in its own.
#pragma once

#include "core/plugin_request_block.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace plugin_client {

// Which library the client is built into: the texts and a few steps differ.
enum class PLUGIN_BUILD {
    premiere_qvx,         // impt-qvx
    premiere_vellastro,   // impt-vellastro
    speed_razor,          // vellastro, the effect plug-in
};
inline bool is_premiere(PLUGIN_BUILD build) { return build != PLUGIN_BUILD::speed_razor; }

// The client's texts, by the numbers the plug-ins ask for.
enum PLUGIN_TEXT : int {
    text_went_away = 40002,           // "Kavo went away!" / "Vellastro went away!"
    text_not_responding = 40003,      // "Kavo not responding" / "Vellastro not responding"
    text_no_mutex = 40004,            // "Could not create mutex for shared memory"
    text_no_mapping = 40005,          // "Could not create file mapping for shared memory"
    text_mapping_exists = 40006,      // "Shared memory mapping file already exists?"
    text_no_view = 40007,             // "Could not map view of file shared memory"
    text_bad_parameters = 40008,      // "Saved parameters no good"
    text_parameters_too_large = 40009,// "Saved parameters too large?"
    text_read_error = 40011,          // "Error trying to read shared memory"
    text_read_timed_out = 40012,      // "Timed out waiting to read shared memory"
    text_cannot_start = 40016,        // "Couldn't start Kavo! " / "Couldn't start Vellastro! "
    text_caption = 40018,             // "Vellastro"
    text_host_name = 40019,           // "Premiere" / "Speed Razor"
};
// The text of a number in a build's table; "???" for a number the table does not hold.
std::string plugin_text(PLUGIN_BUILD build, int id);

// The main program's "window": its instance socket, "<runtime dir>/<instance key>",
// named after the main window class and the profile (program_instance_key). Empty: none
// found.
struct MAIN_WINDOW {
    std::string socket_path;
    explicit operator bool() const { return !socket_path.empty(); }
};
inline constexpr const char* main_window_class = "VellastroMainClass";
// Messages of the instance socket (the program's window messages).
enum : uint32_t {
    message_activate = 0x0006,
    message_syscommand = 0x0112,
    message_plugin_request = 0x2420,
};
inline constexpr int64_t sc_close = 0xF060;

// The playback device of the Premiere builds, as the saved-graphic reader (plugins/reader/)
// offers it; every hook may be empty (no device).
struct PLUGIN_PLAYBACK_HOOKS {
    // Creates and loads the device on first use and opens it; true when it is open.
    std::function<bool()> open;
    std::function<bool()> is_open;
    // Shows a preview frame the program pushed (bare rows, bottom row first, B G R A) and
    // advances the device's state.
    std::function<void(const uint8_t* pixels, uint64_t bytes)> show_frame;
    std::function<void()> close;
};

// The plug-in's process-wide state: one per plug-in library in the host.
struct PLUGIN_GLOBALS {
    PLUGIN_BUILD build = PLUGIN_BUILD::premiere_qvx;

    // The program this plug-in started: its pid, -1 none (0 after close_started_program).
    pid_t program_process = -1;
    // The request in progress: the mapping with its lock, and the event the program sets.
    plugin_block::SHARED_REQUEST request;
    plugin_block::NAMED_EVENT request_event;
    bool request_event_open = false;
    // This thread holds the request's lock (it is released before the mapping goes).
    bool request_locked = false;
    // What the request in progress was sent with: its answer is read against it.
    struct SENT_REQUEST {
        int32_t code = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t text_offset = 0;
        uint32_t text_size = 0;
        uint32_t frame_offset = 0;
        uint32_t frame_size = 0;
        bool wide = false;
    } sent;
    // Waiting on the event: on at first; each answer's 0x80 decides for the next request.
    bool use_event = true;
    // The plug-in started the program and the start succeeded: it closes it at shut-down.
    bool started_program = false;

    // The host project's raster and pixel aspect (Premiere builds).
    int32_t project_height = 0;
    int32_t project_width = 0;
    int32_t pixel_aspect_num = 0;
    int32_t pixel_aspect_den = 0;

    // When the program was last found gone (the clock's milliseconds); 0 none.
    int64_t last_failure_tick = 0;

    PLUGIN_PLAYBACK_HOOKS playback;

    // The file name of the clip being composed while the host renders the picture under
    // it (Premiere builds); empty otherwise.
    std::string composed_clip_name;

    // Premiere builds: the host is Sony XPRI (its executable's name holds "MAIN.EXE").
    bool host_is_sony_xpri = false;
    // Frames go to the host unpremultiplied (option KeyType "alpha channel").
    bool straight_alpha_key = false;
    // Set-up requests ask the program to lock editing (flag 0x100000; the Windows 9x case).
    bool lock_editing = false;
    // The host's paint messages are dispatched while the user composes; the hook does it.
    bool process_messages_while_composing = false;
    std::function<void()> dispatch_host_paint;
    // Serialises the host's calls (the effect plug-in).
    std::mutex call_lock;

    // Diagnostics: the caption ("Vellastro") and the text, for the host's user. Premiere
    // builds show them only when DiagnosticsLevel is non-zero in the user's settings.
    std::function<void(const std::string& caption, const std::string& text)> diagnostic;

    // The clock: monotonic milliseconds, and a sleep on it. Unset: the system's. Every wait
    // the client counts (the start, the restart guard, the polls, the 20 s without progress,
    // the initialized event) goes through these; the kernel's own waits (the lock, 20 s; the
    // event, 5 s) are bounded on the system's clock.
    std::function<int64_t()> now_ms;
    std::function<void(int64_t ms)> sleep_ms;

    // The environment the program is started with and whose folders (XDG_RUNTIME_DIR,
    // XDG_CONFIG_HOME, VELLASTRO_MACHINE_DIR, HOME) the client reads. Empty: the host's.
    std::vector<std::string> environment;
    // The host's executable ("beside it" is a place the program is looked for). Empty:
    // /proc/self/exe.
    std::string host_executable;

    PLUGIN_GLOBALS() = default;
    PLUGIN_GLOBALS(const PLUGIN_GLOBALS&) = delete;
    PLUGIN_GLOBALS& operator=(const PLUGIN_GLOBALS&) = delete;
    ~PLUGIN_GLOBALS();
};

int64_t now_ms(PLUGIN_GLOBALS& globals);
void sleep_ms(PLUGIN_GLOBALS& globals, int64_t ms);
// A variable of the client's environment; empty when unset.
std::string environment_value(const PLUGIN_GLOBALS& globals, const char* name);
// The folder of the program's sockets, as the program works it out from the same
// environment; and the POSIX names of the request's objects ("/<name>-<uid>-<crc>").
std::string runtime_dir(const PLUGIN_GLOBALS& globals);
// The name the program's instance socket has in that folder: the main window class and a
// hash of the profile's settings folder ("VellastroMainClass-<16 hex digits>"), as the
// program works it out (two profiles run as two programs).
std::string program_instance_key(const PLUGIN_GLOBALS& globals);
std::string object_name(const PLUGIN_GLOBALS& globals, const char* name);

// ---- Finding, starting and waking the program ----

// The program's socket when something listens on it (and is this user's); else empty.
MAIN_WINDOW find_main_window(PLUGIN_GLOBALS& globals);
// Brings the program's main window to the front (restored when minimised).
void activate_main_window(PLUGIN_GLOBALS& globals, const MAIN_WINDOW& window);
// One message to the window and its answer (a SendMessage); nothing when the program did
// not answer within timeout_ms (real time) or could not be reached.
bool send_window_message(const MAIN_WINDOW& window, uint32_t message, int64_t wparam, int64_t lparam,
                         int64_t timeout_ms, int64_t* result);
// A PostMessage: sent, the answer awaited only briefly.
bool post_window_message(const MAIN_WINDOW& window, uint32_t message, int64_t wparam, int64_t lparam);

// The window, starting the program when needed and waiting until it takes requests; empty
// after reporting why. `folder` is the base folder the effect plug-in's host names; empty:
// the folder of the host's executable (and the Premiere builds also try that folder itself).
MAIN_WINDOW locate_and_start_main_program(PLUGIN_GLOBALS& globals, const std::string& folder = std::string());
// Starts `path` (absolute) with the arguments, detached, its working directory the path's
// folder; the pid, or -1 with errno's code in *error.
pid_t start_main_program(PLUGIN_GLOBALS& globals, const std::string& path, const std::vector<std::string>& arguments,
                         int* error);
// "/hostlang=%4.4x" from an executable's version resource: Linux executables carry none,
// so the text is empty and the program is started with "/dde" alone.
std::string host_language_argument(const std::string& executable);
// The folders and names tried, in order, for a base folder (the configured App Paths
// folders come from the machine settings).
struct START_CANDIDATE {
    std::string folder;    // ends in '/'
    std::string program;   // "vellastropro" or "vellastro"
};
std::vector<START_CANDIDATE> start_candidates(PLUGIN_GLOBALS& globals, const std::string& base_folder,
                                              bool with_base_itself);

void show_diagnostic(PLUGIN_GLOBALS& globals, const std::string& text);
void show_resource_diagnostic(PLUGIN_GLOBALS& globals, int id);
// Arms the restart guard and shows "... went away!".
void report_program_gone(PLUGIN_GLOBALS& globals);
// Closes the program (its own closing path) when this plug-in started it.
void close_started_program(PLUGIN_GLOBALS& globals);

// Texts written as Windows-1252 (8-bit) or UTF-16LE, and read back to UTF-8.
std::string utf8_from_cp1252(const uint8_t* bytes, size_t count);
std::string utf8_from_utf16le(const uint8_t* bytes, size_t count);
// False when the text has a character Windows-1252 cannot hold (or is not UTF-8).
bool cp1252_from_utf8(const std::string& text, std::string* out);
std::u16string utf16_from_utf8(const std::string& text);

// ---- One request ----

// What the plug-in asks for, in the host's terms worked out by the plug-in.
struct HOST_REQUEST {
    int32_t code = plugin_block::request_execute;   // 3 set-up, 4 execute
    int32_t width = 0;           // raster (set-up: the project's)
    int32_t height = 0;
    int32_t position = 0;        // frames
    int32_t duration = 0;
    int32_t field_mode = 0;
    uint32_t host_flags = 0;     // the host's image flags (bit 0: a thumbnail or preview)
    uint32_t extra_flags = 0;    // request flags the plug-in adds (0x20, 0x100, 0x200, ...)
    // Display aspect: from the project's raster and pixel aspect (the Premiere builds), or
    // the two values given (the effect plug-in: its host's, 0 = not given).
    bool aspect_from_project = true;
    int16_t aspect_x = 0;
    int16_t aspect_y = 0;
    std::string host_name;       // empty: the build's own ("Premiere", "Speed Razor")
    std::string folder;          // the folder for new graphics (the effect plug-in's set-up)
    // The clip's private record (64 to 584 bytes, its first 32-bit value its size); empty
    // sends none.
    std::vector<uint8_t> record;
    // A background frame: renders the picture under the clip into `pixels` (width x height
    // x 4 bytes, bottom row first) and says whether it did. While it runs the composed clip
    // name is `composed_clip_name`. An all-zero frame is not sent.
    std::function<bool(std::vector<uint8_t>& pixels)> render_background;
    std::string composed_clip_name;
    int32_t background_width = 0;
    int32_t background_height = 0;
};

// A fresh private record naming a graphic file: 324 bytes (8-bit name, 260 bytes) or, for
// a name Windows-1252 cannot hold, 584 bytes with a UTF-16 name of 520.
std::vector<uint8_t> make_name_record(const std::string& file_name, int32_t effect_type = 0);
// The display aspect written for a raster: 16:9 or 4:3 in the two values, or a real.
struct BLOCK_ASPECT {
    int16_t x = 0;
    int16_t y = 0;
    double ratio = 0.0;
};
BLOCK_ASPECT display_aspect(const PLUGIN_GLOBALS& globals, int32_t width, int32_t height);
// The place of the areas for a record of `record_size` bytes: the usual 1872 and 2132, or
// after a record longer than 520 bytes.
struct AREA_LAYOUT {
    uint32_t text_offset = plugin_block::usual_text_offset;
    uint32_t frame_offset = plugin_block::usual_frame_offset;
    uint64_t mapping_size(uint64_t frame_bytes) const { return frame_offset + frame_bytes + plugin_block::lock_area_size; }
};
AREA_LAYOUT area_layout(uint32_t record_size);

// Builds the request: creates the mapping (a stale one, whose creator is gone, is removed
// and made again; a live one is asked to abort, then the program to close, as the request
// before it still holds it), the event, fills the block and releases its lock. False after
// showing why.
bool run_host_request(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request);
// Releases and closes the request's lock, event and mapping, each when open.
void close_request_objects(PLUGIN_GLOBALS& globals);

// One poll: the block's status, or poll_failed when the plug-in itself could not wait or
// read (the text says why). `restarted` is set when a preview frame was handled.
inline constexpr int32_t poll_failed = 9999;
struct POLL_RESULT {
    int32_t status = poll_failed;
    std::string text;            // UTF-8: the error text of status 1 (or -3), or the client's own
    uint32_t flags = 0;          // the answer's flags (0x80, 0x10000)
    uint32_t reserved[2] = {0, 0};
    bool restarted = false;
};
POLL_RESULT poll_request_status(PLUGIN_GLOBALS& globals, int32_t code, int64_t sleep_ms);
// The fields a poll reads with the status (`status` set): the flags, the error text of a
// refusal or cancel, the two reserved words.
void read_poll_fields(const uint8_t* block, POLL_RESULT* poll);

// The answer as read back from the block, every offset and size checked against the
// mapping. The frame points into the mapping: valid until the request objects close.
struct REQUEST_ANSWER {
    int32_t status = 0;
    uint32_t flags = 0;
    int32_t error_code = 0;
    int32_t sub_request = 0;
    std::string error_text;              // UTF-8
    std::vector<uint8_t> record;         // the graphic record the program returned
    std::string record_file_name;        // its file name (UTF-8), when it names one
    std::string text;                    // the text area's text (UTF-8)
    std::string layer_name;              // UTF-8
    const uint8_t* frame = nullptr;      // width x height x 4 bytes, bottom row first
    uint64_t frame_bytes = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// The answer from a copy of the mapping's first `bytes` (the block, the record's room and
// the text area), checked against what was sent and the mapping's size; false with the
// number of the text that says what was wrong. The frame is left to the caller to place.
bool parse_request_answer(const uint8_t* copy, uint64_t bytes, const PLUGIN_GLOBALS::SENT_REQUEST& sent,
                          uint64_t mapping_size, REQUEST_ANSWER* answer, int* text_id);
// Reads the answer under the lock; false with the text that says what was wrong.
bool read_request_answer(PLUGIN_GLOBALS& globals, REQUEST_ANSWER* answer, std::string* text);
// Copies the answer's frame into a host buffer, rows of width x 4 bytes at `row_bytes`
// (bottom row first as sent); false when the mapping faulted.
bool copy_answer_frame(const REQUEST_ANSWER& answer, uint8_t* to, uint64_t row_bytes);

// The set-up (code 3): builds the request unless the caller already has (run_host_request;
// a failure there is shown, then "CreateSharedMemory failed" in the Premiere builds), sends
// it and waits for the user to end it. `first_pass` runs once before the first send (the
// host lets go of the clip's file); `take_answer` reads the answer before the objects close.
// True on success.
bool run_setup_loop(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request, const MAIN_WINDOW& window,
                    const std::function<void()>& first_pass,
                    const std::function<void(const REQUEST_ANSWER&)>& take_answer);
// The execute (code 4): builds the request unless the caller already has, sends it and
// polls every 20 ms. The result: 0 and the answer taken; 4 when the request could not be
// made; else the host's result code (the program's code 1 to 15 for a refused frame, else 13).
int32_t run_execute_loop(PLUGIN_GLOBALS& globals, const HOST_REQUEST& request, const MAIN_WINDOW& window,
                         const std::function<void(const REQUEST_ANSWER&)>& take_answer);

// How long things take, in the clock's milliseconds.
inline constexpr int64_t restart_guard_ms = 10000;
inline constexpr int64_t start_wait_ms = 60000;
inline constexpr int64_t no_progress_ms = 20000;
inline constexpr int64_t lock_wait_ms = 20000;
inline constexpr int64_t event_wait_ms = 5000;
inline constexpr int64_t initialized_wait_ms = 60000;
inline constexpr int64_t busy_mapping_sleep_ms = 3000;

} // namespace plugin_client
