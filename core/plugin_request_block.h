// PLUGIN_REQUEST_BLOCK: the shared block through which an editor plug-in hands the main
// program one request, and the kernel objects around it (the mapping, its lock, the events).
// Plain C++ on POSIX, no Qt: the plug-in libraries build this same unit.
//
// Linux form of the contract: the mapping is a POSIX shared-memory object named after the
// user ("/EditorToKavoPluginMemory-<uid>", 0600, created O_EXCL by the plug-in); its lock is a
// robust, process-shared mutex in the last 64 bytes of the mapping (spare in the layout),
// beside the creator's pid; the events are named semaphores. Every offset and size read from
// the peer is checked before anything is read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

namespace plugin_block {

// The block: 1416 bytes, little-endian, every offset binding.
constexpr uint32_t block_size = 1416;
constexpr uint32_t total_size_at = 0;
constexpr uint32_t version_at = 4;
constexpr uint32_t frame_offset_at = 8;
constexpr uint32_t frame_size_at = 12;
constexpr uint32_t text_offset_at = 16;
constexpr uint32_t text_size_at = 20;
constexpr uint32_t input_frame_offset_at = 24;
constexpr uint32_t input_frame_size_at = 28;
constexpr uint32_t layer_count_at = 36;
constexpr uint32_t layer_left_at = 40;
constexpr uint32_t layer_top_at = 44;
constexpr uint32_t layer_width_at = 48;
constexpr uint32_t layer_height_at = 52;
constexpr uint32_t layer_kind_at = 56;
constexpr uint32_t background_kind_at = 57;
constexpr uint32_t string_usage_at = 58;
constexpr uint32_t target_graphic_at = 59;
constexpr uint32_t background_color_at = 60;
constexpr uint32_t request_at = 64;
constexpr uint32_t status_at = 72;
constexpr uint32_t error_text_at = 84;
constexpr uint32_t error_text_bytes = 256;
constexpr uint32_t host_name_at = 340;
constexpr uint32_t host_name_bytes = 384;
constexpr uint32_t extent_left_at = 724;
constexpr uint32_t extent_top_at = 728;
constexpr uint32_t extent_width_at = 732;
constexpr uint32_t extent_height_at = 736;
constexpr uint32_t automation_id_at = 740;
constexpr uint32_t share_reply_at = 744;
constexpr uint32_t layer_name_at = 760;
constexpr uint32_t layer_name_bytes = 260;
constexpr uint32_t folder_at = 1020;
constexpr uint32_t folder_bytes = 260;
constexpr uint32_t height_at = 1280;
constexpr uint32_t width_at = 1284;
constexpr uint32_t position_at = 1288;
constexpr uint32_t duration_at = 1292;
constexpr uint32_t field_mode_at = 1296;
constexpr uint32_t flags_at = 1300;
constexpr uint32_t aspect_x_at = 1308;
constexpr uint32_t aspect_y_at = 1310;
constexpr uint32_t tv_width_at = 1312;
constexpr uint32_t tv_height_at = 1316;
constexpr uint32_t error_code_at = 1320;
constexpr uint32_t host_flags_at = 1324;
constexpr uint32_t aspect_at = 1328;
constexpr uint32_t layer_number_at = 1336;
constexpr uint32_t sub_request_at = 1340;
constexpr uint32_t record_limit_at = 1348;
constexpr uint32_t record_at = 1352;

// The graphic record, offsets from its own start; pairs are (offset from the record, bytes).
constexpr uint32_t record_head_size = 64;
constexpr uint32_t record_max_size = 584;
constexpr uint32_t record_size_at = 0;
constexpr uint32_t record_head_size_at = 4;
constexpr uint32_t record_effect_type_at = 8;
constexpr uint32_t record_effect_mode_at = 12;
constexpr uint32_t record_script_offset_at = 16;
constexpr uint32_t record_script_size_at = 20;
constexpr uint32_t record_archive_offset_at = 24;
constexpr uint32_t record_archive_size_at = 28;
constexpr uint32_t record_name_offset_at = 32;
constexpr uint32_t record_name_size_at = 36;

// Where the plug-ins put their areas (found only through the block's offsets all the same),
// and the spare bytes at the end of every mapping that hold the lock here.
constexpr uint32_t usual_text_offset = 1872;
constexpr uint32_t usual_text_size = 260;
constexpr uint32_t usual_frame_offset = 2132;
constexpr uint32_t lock_area_size = 64;
constexpr uint32_t mapping_overhead = usual_frame_offset + lock_area_size;   // 2196

// Frames are at most this many pixels on a side (the renderer's limit) and 4 bytes a pixel;
// the mapping's size is a 32-bit field, which bounds it further.
constexpr int64_t max_raster_side = 32768;
constexpr uint32_t dib_header_bytes = 40 + 12;   // BITMAPINFOHEADER and three masks

// A longest record reaches past the block into the text area: answers are checked against it.
static_assert(record_at + record_head_size == block_size && record_at + record_max_size > usual_text_offset,
              "the record's head ends the block");
static_assert(usual_text_offset + usual_text_size == usual_frame_offset, "text area, then frame area");
static_assert(mapping_overhead == 2196, "the plug-ins' mapping is the frame area + 2196 bytes");
static_assert(flags_at + 4 == 1304 && aspect_at % 8 == 0 && block_size == 354 * 4, "block words");

// Request codes, status values, flags.
enum : int32_t { request_setup = 3, request_execute = 4, request_layerinfo = 5, request_share = 6,
                 request_macro = 7, request_layer_list = 8, request_abort = 10, request_continue = 20 };
enum : int32_t { status_written = -2, status_taken = -1, status_done = 0, status_failed = 1,
                 status_cancelled = -3, status_preview = -7 };
enum : uint32_t {
    flag_premultiplied = 0x1, flag_background = 0x2, flag_ignore_input = 0x10, flag_host_file_name = 0x20,
    flag_wake_event = 0x40, flag_seen = 0x80, flag_save_to_host_name = 0x100, flag_new_graphic = 0x200,
    flag_packed_dib = 0x800, flag_drawn_area = 0x1000, flag_macro_text = 0x2000, flag_wide_in = 0x4000,
    flag_wide_out = 0x8000, flag_not_ready = 0x10000, flag_preview_push = 0x20000,
    flag_record_file = 0x200000, flag_record_archive = 0x400000, flag_record_script = 0x800000,
    flag_alt_file_name = 0x8000000,
};
enum : uint32_t { code_command_error = 5, code_general = 13, code_user_cancelled = 300, code_no_fit = 301 };

// Names of the kernel objects, as the plug-ins and Windows hosts know them.
extern const char* const memory_name;            // "EditorToKavoPluginMemory"
extern const char* const mutex_name;             // "EditorToKavoPluginMutex"
extern const char* const event_name;             // "EditorToKavoPluginEvent"
extern const char* const initialized_event_name; // "EditorToKavoInitializedEvent"
// The POSIX name of one of them for a user: "/<name>-<uid>".
std::string posix_name(const char* name, uid_t user);

// Little-endian fields of a block held in bytes.
uint32_t read_u32(const uint8_t* block, uint32_t at);
int32_t read_i32(const uint8_t* block, uint32_t at);
void write_u32(uint8_t* block, uint32_t at, uint32_t value);

// The result of checking what the peer sent.
enum class CHECK {
    ok,
    bad_total_size,     // total_size is not the mapping's size, or too small or large
    bad_area,           // an area pair reaches outside the usable mapping or into the block
    overlapping_areas,  // the text area overlaps a frame area
    bad_record,         // record_size or head_size out of range, or a pair outside the record
    unterminated_text,  // a text of the block or the record has no terminator in its room
    bad_raster,         // width or height not within the largest picture
};
const char* check_name(CHECK check);

// The checks made before a request is read: `total_size` against the mapping's real size,
// the areas inside the mapping (the block and the lock area excluded), the graphic record and
// its pairs, the texts terminated, the raster within the largest picture (in 64 bits).
// `mapping_size` is what fstat gave; `block` is the whole mapping.
CHECK check_request(const uint8_t* block, uint64_t mapping_size, bool needs_raster);
// A text area (or any room) holds a terminated text: 8-bit with a zero byte, UTF-16 with a zero
// code unit at an even position.
bool text_terminated(const uint8_t* text, uint64_t bytes, bool wide);
// Bytes a frame answer needs at width x height (with the DIB head under flag 0x800); 0 when
// the raster is outside the largest picture.
uint64_t frame_bytes(int64_t width, int64_t height, bool packed_dib);
// An answer record of `record_size` bytes written at the record's place reaches neither another
// area of the block nor the end of the usable mapping ("Graphic data overflow." otherwise).
// Unlike a record the plug-in sends, an answer may be longer than 584 bytes where it has room.
bool record_answer_fits(const uint8_t* block, uint64_t mapping_size, uint64_t record_size);
// Where the pixels of a host's input frame lie in its area: after a packed DIB's header
// (BITMAPINFOHEADER or a later one, 32 bits, uncompressed or with three masks; bottom-up) or,
// without 0x800, bare rows of width x height. False when the area cannot hold them or the
// header is not one the server reads.
struct HOST_FRAME {
    uint64_t pixels_at = 0;
    int32_t width = 0;
    int32_t height = 0;
};
bool host_frame_layout(const uint8_t* area, uint64_t area_size, bool packed_dib, int64_t width, int64_t height,
                       HOST_FRAME* out);
// The failure text for a block that fails its checks: "<program>: Bad data received" (code 13).
std::string bad_data_text(const std::string& program_name);
constexpr const char* record_overflow_text = "Graphic data overflow.";

// Where the lock lives in a mapping of `mapping_size` bytes: 8-byte aligned, inside the last 64.
uint64_t lock_offset(uint64_t mapping_size);
uint64_t creator_pid_offset(uint64_t mapping_size);
static_assert(sizeof(pthread_mutex_t) + 8 + 4 <= lock_area_size - 4, "the lock fits the spare bytes");

// Outcome of taking the lock. `lost`: the peer shrank the mapping under us; nothing more is
// read or written through it.
enum class LOCK { taken, timed_out, owner_died, failed, lost };

// One open mapping with its lock: created by the plug-in side, opened by the server side.
class SHARED_REQUEST {
public:
    SHARED_REQUEST() = default;
    ~SHARED_REQUEST() { Close(); }
    SHARED_REQUEST(const SHARED_REQUEST&) = delete;
    SHARED_REQUEST& operator=(const SHARED_REQUEST&) = delete;

    // Plug-in side: creates the mapping (O_EXCL, 0600) of `mapping_size` bytes, zeroed, with
    // total_size written, the lock made and taken, and this process's pid beside it.
    // False with errno's text in `error` when the mapping exists already or cannot be made.
    bool Create(const std::string& posix_memory_name, uint32_t mapping_size, std::string* error);
    // Server side: opens an existing mapping, checks that this user owns it, that no one else
    // may use it, and that its size is within bounds and equals the block's total_size; maps it.
    bool Open(const std::string& posix_memory_name, std::string* error);
    // Unmaps and closes; the creator also removes the name.
    void Close();
    bool IsOpen() const { return m_view != nullptr; }

    uint8_t* Data() { return m_view; }
    const uint8_t* Data() const { return m_view; }
    uint64_t Size() const { return m_size; }
    pid_t CreatorPid() const;
    // False when the process that created the mapping has gone.
    bool CreatorAlive() const;

    // Takes the lock, waiting at most timeout_ms (monotonic clock). A holder that died leaves
    // owner_died: the lock is made usable again and released, and the request must fail.
    LOCK Lock(int64_t timeout_ms);
    void Unlock();

    // The server's way in: takes the lock, runs `body` on the mapping and releases it, all
    // under a guard against the peer shrinking the mapping after it was opened (the same
    // user may truncate the object at any time, and a read or write past its new end is a
    // SIGBUS). The size is checked with fstat first; a fault inside the guard ends the
    // block for good (LOCK::lost). `body` must not own anything that needs destroying: a
    // fault leaves it by a long jump.
    LOCK Locked(int64_t timeout_ms, const std::function<void(uint8_t* view)>& body);
    // The mapping was found shrunk: it is no longer read or written.
    bool IsLost() const { return m_lost; }

private:
    pthread_mutex_t* Mutex() const;
    // The object is still at least as long as the view.
    bool SizeIntact() const;
    // After a fault: the view is replaced by private memory, so that nothing left pointing
    // into it (the lock on this thread's list of robust locks) can fault again.
    void Forget();

    int m_fd = -1;
    uint8_t* m_view = nullptr;
    uint64_t m_size = 0;
    bool m_creator = false;
    bool m_lost = false;
    std::string m_name;
};

// Copies `bytes` from `from` to `to` with SIGBUS caught: false when the source or target
// (a shared mapping another process may shrink) faulted. The program's fault handler
// brings such a fault back here (bus_guarded in core/errors.h).
bool guarded_copy(void* to, const void* from, size_t bytes);

// A named event on a POSIX semaphore. A waiter that sees it set posts it back, so that a set
// event stays set for every later waiter (the initialized event) until the name goes.
class NAMED_EVENT {
public:
    NAMED_EVENT() = default;
    ~NAMED_EVENT() { Close(); }
    NAMED_EVENT(const NAMED_EVENT&) = delete;
    NAMED_EVENT& operator=(const NAMED_EVENT&) = delete;

    // Creates it not set; a stale one of an earlier run is removed first when replace is set.
    bool Create(const std::string& posix_event_name, bool replace, std::string* error);
    // Removes the name (an earlier run's event); those who opened it keep theirs.
    static void Remove(const std::string& posix_event_name);
    bool Open(const std::string& posix_event_name, std::string* error);
    void Close();
    void Set();
    // Waits at most timeout_ms; true when set (and leaves it set).
    bool Wait(int64_t timeout_ms);

private:
    sem_t* m_sem = nullptr;
    bool m_creator = false;
    std::string m_name;
};

} // namespace plugin_block
