/*
 * Carries one request between two processes of the same user through a shared-memory mapping, and
 * checks the block's contents before its offsets are followed. The creating side makes the mapping
 * with SHARED_REQUEST::Create, which returns holding the lock, fills in the block and unlocks. The
 * other side opens it and works on it inside Locked, which takes the lock and turns a shrunk
 * mapping into a return value. The lock, the creator's pid and a ready mark share the mapping's
 * last 64 bytes, so the checking functions treat lock_offset as the end of usable room.
 * NAMED_EVENT adds signals that stay set, built on named semaphores.
 */
#include "core/plugin_request_block.h"

#include "core/bus_guard.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugin_block {

const char* const memory_name = "EditorToKavoPluginMemory";
const char* const mutex_name = "EditorToKavoPluginMutex";
const char* const event_name = "EditorToKavoPluginEvent";
const char* const initialized_event_name = "EditorToKavoInitializedEvent";

// Written after the lock was made, so that a lock the creator never set up is not waited on.
constexpr uint32_t lock_ready_magic = 0x4B4C434Bu;

std::string posix_name(const char* name, uid_t user)
{
    // The leading slash is the portable form for shm_open and sem_open names: user 1000 gets
    // "/EditorToKavoPluginMemory-1000".
    return "/" + std::string(name) + "-" + std::to_string(unsigned(user));
}

uint32_t read_u32(const uint8_t* block, uint32_t at)
{
    // Read byte by byte, so the offset needs no alignment and the host's byte order does not
    // matter. Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
           uint32_t(block[at + 3]) << 24;
}

int32_t read_i32(const uint8_t* block, uint32_t at)
{
    // The same bits taken as signed: 0xFFFFFFFE reads as -2, the value of status_written.
    return int32_t(read_u32(block, at));
}

void write_u32(uint8_t* block, uint32_t at, uint32_t value)
{
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
    block[at + 2] = uint8_t(value >> 16);
    block[at + 3] = uint8_t(value >> 24);
}

const char* check_name(CHECK check)
{
    switch (check) {
    case CHECK::ok: return "ok";
    case CHECK::bad_total_size: return "bad total size";
    case CHECK::bad_area: return "bad area";
    case CHECK::overlapping_areas: return "overlapping areas";
    case CHECK::bad_record: return "bad record";
    case CHECK::unterminated_text: return "unterminated text";
    case CHECK::bad_raster: return "bad raster";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator lacks a case.
    return "?";
}

uint64_t lock_offset(uint64_t mapping_size)
{
    // Rounds up to 8 bytes: a mapping of 2196 bytes gives 2139, cut down to 2136. Rounding costs
    // at most 7 of the 64 bytes, and the header's static_assert limits the mutex to 48, so it ends
    // before the pid at mapping_size - 8. Callers must pass at least lock_area_size, or the
    // subtraction wraps.
    return (mapping_size - lock_area_size + 7) & ~uint64_t(7);
}

uint64_t creator_pid_offset(uint64_t mapping_size)
{
    // Four bytes of pid, followed directly by the four bytes of the ready mark.
    return mapping_size - 8;
}

static uint64_t lock_magic_offset(uint64_t mapping_size)
{
    return mapping_size - 4;
}

bool text_terminated(const uint8_t* text, uint64_t bytes, bool wide)
{
    if (!wide)
        return bytes > 0 && std::memchr(text, 0, size_t(bytes)) != nullptr;
    // Steps by whole code units, so the bytes 41 00 00 42 hold no terminator although two zeros
    // are adjacent. An odd last byte is ignored, and an empty room counts as unterminated.
    for (uint64_t at = 0; at + 1 < bytes; at += 2)
        if (text[at] == 0 && text[at + 1] == 0)
            return true;
    return false;
}

uint64_t frame_bytes(int64_t width, int64_t height, bool packed_dib)
{
    // The sides are bounded before they are multiplied: 32768 x 32768 x 4 is 2^32, which fits 64
    // bits but not 32. A 1920 x 1080 frame needs 8294400 bytes, or 8294452 with the DIB head.
    if (width < 1 || height < 1 || width > max_raster_side || height > max_raster_side)
        return 0;
    return uint64_t(width) * uint64_t(height) * 4 + (packed_dib ? dib_header_bytes : 0);
}

namespace {

// An offset and size pair of the block, where offset 0 means absent. Both are widened from 32 to
// 64 bits, so offset + size cannot wrap.
struct BLOCK_AREA {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool present() const { return offset != 0; }
    bool overlaps(const BLOCK_AREA& other) const
    {
        // Ranges are half open: a text area from 1872 to 2132 and a frame starting at 2132 do not
        // overlap.
        return present() && other.present() && size > 0 && other.size > 0 &&
               offset < other.offset + other.size && other.offset < offset + size;
    }
};

BLOCK_AREA block_area(const uint8_t* block, uint32_t offset_at)
{
    return {read_u32(block, offset_at), read_u32(block, offset_at + 4)};
}

// The record as the peer sent it: empty, or 64 to 584 bytes whose pairs lie inside it.
CHECK check_record(const uint8_t* block, bool wide)
{
    // Even the longest record ends at 1352 + 584 = 1936, below the usable end of the smallest
    // accepted mapping (2136), so the mapping's size is not needed here.
    const uint8_t* record = block + record_at;
    const uint32_t size = read_u32(record, record_size_at);
    if (size == 0)
        return CHECK::ok;
    if (size < record_head_size || size > record_max_size)
        return CHECK::bad_record;
    const uint32_t pairs[] = {record_script_offset_at, record_archive_offset_at, record_name_offset_at};
    for (uint32_t pair : pairs) {
        const uint64_t offset = read_u32(record, pair);
        const uint64_t bytes = read_u32(record, pair + 4);
        if (offset == 0) {
            // An absent part must have both fields zero; a length without a place is refused.
            if (bytes != 0)
                return CHECK::bad_record;
            continue;
        }
        // The sum is made in 64 bits: offset 64 with 0xFFFFFFFF bytes gives 4294967359 and is
        // refused, where 32 bits would wrap to 63 and pass. Parts must start after the 64-byte
        // head but may overlap each other.
        if (offset < record_head_size || bytes == 0 || offset + bytes > size)
            return CHECK::bad_record;
    }
    // Only the script and the name must be terminated; the archive is bounded by its length alone.
    // The script is 8-bit whatever `wide` says.
    const uint64_t script = read_u32(record, record_script_offset_at);
    if (script != 0 && !text_terminated(record + script, read_u32(record, record_script_size_at), false))
        return CHECK::unterminated_text;
    const uint64_t name = read_u32(record, record_name_offset_at);
    if (name != 0 && !text_terminated(record + name, read_u32(record, record_name_size_at), wide))
        return CHECK::unterminated_text;
    return CHECK::ok;
}

bool raster_side_ok(int64_t side, bool may_be_zero)
{
    return (may_be_zero && side == 0) || (side >= 1 && side <= max_raster_side);
}

} // namespace

// Runs from the size outwards, since each step relies on the ones before it, and returns the first
// failure found. The raster fields are looked at only when needs_raster is set.
CHECK check_request(const uint8_t* block, uint64_t mapping_size, bool needs_raster)
{
    // The size first: nothing past the mapping's real end is read.
    if (mapping_size < mapping_overhead || mapping_size > UINT32_MAX)
        return CHECK::bad_total_size;
    if (read_u32(block, total_size_at) != mapping_size)
        return CHECK::bad_total_size;

    const bool wide = (read_u32(block, flags_at) & flag_wide_in) != 0;
    const uint64_t record_size = read_u32(block + record_at, record_size_at);
    if (record_size > record_max_size)
        return CHECK::bad_record;
    // Areas may reach up to the lock but not into it, or writing a frame would overwrite the
    // mutex.
    const uint64_t usable_end = lock_offset(mapping_size);

    const BLOCK_AREA frame = block_area(block, frame_offset_at);
    const BLOCK_AREA text = block_area(block, text_offset_at);
    const BLOCK_AREA input = block_area(block, input_frame_offset_at);
    for (const BLOCK_AREA& area : {frame, text, input}) {
        if (!area.present()) {
            if (area.size != 0)
                return CHECK::bad_area;   // a size without a place would be read at offset 0
            continue;
        }
        // An area may end exactly at usable_end. A 1920 x 1080 frame at 2132 in a mapping of
        // 8294400 + 2196 bytes ends at 8296532, and the lock starts at 8296536.
        if (area.offset < block_size || area.offset + area.size > usable_end)
            return CHECK::bad_area;
    }
    // A record longer than the block's 64 bytes runs on into the gap and, at its longest, over
    // the first bytes of the text area where the plug-ins put it: that is how they send it,
    // and is allowed. The answer is checked against the areas instead (record_answer_fits).
    // The text is read while a frame is written: they may not share bytes. (The host may put
    // its background frame where the answer goes.)
    if (text.overlaps(frame) || text.overlaps(input))
        return CHECK::overlapping_areas;

    const CHECK record = check_record(block, wide);
    if (record != CHECK::ok)
        return record;
    // The host name follows the wide flag while the folder is 8-bit in both cases. A field left
    // zeroed passes as an empty text.
    if (!text_terminated(block + host_name_at, host_name_bytes, wide) ||
        !text_terminated(block + folder_at, folder_bytes, false))
        return CHECK::unterminated_text;

    if (needs_raster) {
        const int64_t width = read_i32(block, width_at);
        int64_t height = read_i32(block, height_at);
        const uint32_t field_mode = read_u32(block, field_mode_at);
        if (field_mode == 3 || field_mode == 4)
            height *= 2;   // the height counts one field's lines; the whole frame is rendered
        // Tested after the doubling: 540 field lines become 1080 and pass, 20000 become 40000 and
        // fail. The 64-bit height keeps the doubling from overflowing. The tv sides may also be 0.
        if (!raster_side_ok(width, false) || !raster_side_ok(height, false) ||
            !raster_side_ok(read_i32(block, tv_width_at), true) ||
            !raster_side_ok(read_i32(block, tv_height_at), true))
            return CHECK::bad_raster;
    }
    return CHECK::ok;
}

bool record_answer_fits(const uint8_t* block, uint64_t mapping_size, uint64_t record_size)
{
    // A plug-in sends at most 584 bytes; the answer (a serialised graphic, a script) may be
    // longer and runs on over the spare room the plug-in left after the block.
    if (record_size < record_head_size || record_size > UINT32_MAX)
        return false;
    // With the text area at 1872 an answer has 1872 - 1352 = 520 bytes of room; one more byte and
    // it is refused.
    const uint64_t end = record_at + record_size;
    if (end > lock_offset(mapping_size))
        return false;
    for (uint32_t offset_at : {frame_offset_at, text_offset_at, input_frame_offset_at}) {
        const uint64_t offset = read_u32(block, offset_at);
        // An area's size is not considered, so even an empty one with a non-zero offset limits the
        // answer. Ending exactly where an area starts is allowed.
        if (offset != 0 && offset < end)
            return false;
    }
    return true;
}

bool host_frame_layout(const uint8_t* area, uint64_t area_size, bool packed_dib, int64_t width, int64_t height,
                       HOST_FRAME* out)
{
    if (packed_dib) {
        // The fixed fields read below end at byte 20, but a full 40-byte header is required before
        // any of them is read.
        if (area_size < 40)
            return false;
        const uint32_t head = read_u32(area, 0);
        // The header's own sides replace the ones passed in. A negative height, which marks a
        // top-down DIB, is refused below because frame_bytes returns 0 for it.
        width = read_i32(area, 4);
        height = read_i32(area, 8);
        const uint32_t bits = uint32_t(area[14] | area[15] << 8);
        const uint32_t compression = read_u32(area, 16);
        if (head < 40 || head > 124 || bits != 32 || (compression != 0 && compression != 3))
            return false;
        // A BITMAPINFOHEADER is followed by its three masks; later headers hold them.
        out->pixels_at = head + (compression == 3 && head == 40 ? 12 : 0);
    } else {
        out->pixels_at = 0;
    }
    const uint64_t pixels = frame_bytes(width, height, false);
    // A 640 x 480 DIB with a 40-byte header and masks has its pixels at 52 and needs 52 + 1228800
    // bytes. On failure pixels_at may already have been changed, so `out` counts only when true is
    // returned.
    if (pixels == 0 || out->pixels_at + pixels > area_size)
        return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    return true;
}

std::string bad_data_text(const std::string& program_name)
{
    return program_name + ": Bad data received";
}

// ---- The mapping and its lock ----

static bool fail_with(std::string* error, const std::string& what)
{
    // `error` may be null. The constant false lets callers report and return in one statement.
    if (error)
        *error = what;
    return false;
}

static std::string errno_text(const char* what)
{
    // Reads errno, so it must run before any cleanup call that could change it; that is why
    // callers keep its text in a local before closing.
    return std::string(what) + ": " + std::strerror(errno);
}

// An absolute time on the monotonic clock, so it may only be handed to waits that name
// CLOCK_MONOTONIC. A negative timeout becomes one that has already run out.
static timespec deadline_after(int64_t timeout_ms)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (timeout_ms < 0)
        timeout_ms = 0;
    // The nanoseconds may pass one second and are carried: 1250 ms added to a tv_nsec of 900000000
    // gives 1150000000, so 2 seconds are added and 150000000 remain.
    int64_t nanos = int64_t(now.tv_nsec) + (timeout_ms % 1000) * 1000000;
    now.tv_sec += time_t(timeout_ms / 1000 + nanos / 1000000000);
    now.tv_nsec = long(nanos % 1000000000);
    return now;
}

bool SHARED_REQUEST::Create(const std::string& posix_memory_name, uint32_t mapping_size, std::string* error)
{
    Close();
    if (mapping_size < mapping_overhead)
        return fail_with(error, "mapping too small");
    const int fd = shm_open(posix_memory_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail_with(error, errno_text("shm_open"));
    // Ownership is recorded as soon as the object exists, so that Close in the failure paths below
    // also removes the name. It is not set earlier: when O_EXCL fails, the name belongs to someone
    // else and must stay.
    m_fd = fd;
    m_creator = true;
    m_name = posix_memory_name;
    // The umask can clear bits of the mode given to shm_open, so the mode is set again explicitly.
    // ftruncate extends the new object with zero bytes.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, off_t(mapping_size)) != 0) {
        const std::string text = errno_text("ftruncate");
        Close();
        return fail_with(error, text);
    }
    void* view = mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        const std::string text = errno_text("mmap");
        Close();
        return fail_with(error, text);
    }
    m_view = static_cast<uint8_t*>(view);
    m_size = mapping_size;
    write_u32(m_view, total_size_at, mapping_size);

    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // With a robust mutex a holder's death is reported to the next locker as EOWNERDEAD; otherwise
    // that locker would wait until its timeout.
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int made = pthread_mutex_init(Mutex(), &attributes);
    pthread_mutexattr_destroy(&attributes);
    // The lock is still held when Create returns, so the request can be filled in before another
    // process gets in. The creator must call Unlock to let it.
    if (made != 0 || pthread_mutex_lock(Mutex()) != 0) {
        Close();
        return fail_with(error, "the lock could not be made");
    }
    write_u32(m_view, uint32_t(creator_pid_offset(m_size)), uint32_t(getpid()));
    // Lock refuses the mapping until this mark is present, so it is written after the mutex and
    // the pid.
    write_u32(m_view, uint32_t(lock_magic_offset(m_size)), lock_ready_magic);
    return true;
}

bool SHARED_REQUEST::Open(const std::string& posix_memory_name, std::string* error)
{
    // An object that is already open stays on its mapping, whatever name is passed; call Close
    // first to switch.
    if (IsOpen())
        return true;
    const int fd = shm_open(posix_memory_name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return fail_with(error, errno_text("shm_open"));
    struct stat facts{};
    if (fstat(fd, &facts) != 0) {
        const std::string text = errno_text("fstat");
        ::close(fd);
        return fail_with(error, text);
    }
    // Another user's object under our name, or one others may write, is never used.
    if (!S_ISREG(facts.st_mode) || facts.st_uid != geteuid() || (facts.st_mode & 077) != 0) {
        ::close(fd);
        return fail_with(error, "the request block is not this user's own");
    }
    // The lower bound keeps the block, lock and pid offsets inside the mapping. The upper one lets
    // those offsets be cast to 32 bits without loss.
    if (facts.st_size < off_t(mapping_overhead) || uint64_t(facts.st_size) > UINT32_MAX) {
        ::close(fd);
        return fail_with(error, "the request block has a bad size");
    }
    const uint64_t size = uint64_t(facts.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        const std::string text = errno_text("mmap");
        ::close(fd);
        return fail_with(error, text);
    }
    // The answer's frame is written whole: every page is mapped writable in one call
    // instead of one fault a page. (Only a hint: an older kernel faults them in as before.
    // A peer that shrank the object already makes it fail, and the access is checked anyway.)
#ifdef MADV_POPULATE_WRITE
    madvise(view, size, MADV_POPULATE_WRITE);
#endif
    // Members are set only once everything has succeeded, so a failed Open leaves the object
    // closed. m_creator stays false, so Close will not remove the peer's name.
    m_fd = fd;
    m_view = static_cast<uint8_t*>(view);
    m_size = size;
    m_creator = false;
    m_name = posix_memory_name;
    return true;
}

void SHARED_REQUEST::Close()
{
    if (m_view && m_lost) {
        // The page of the lock stays: this thread's list of robust locks may still name it.
        const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
        // With 4096-byte pages and a mapping of 8296596 bytes, the lock at 8296536 lies in the
        // page starting at 8294400, and only the bytes before it are unmapped. When the lock is in
        // the first page, nothing is unmapped.
        const uint64_t keep = lock_offset(m_size) & ~(page - 1);
        if (keep > 0)
            munmap(m_view, keep);
    } else if (m_view) {
        munmap(m_view, m_size);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_creator && !m_name.empty())
        shm_unlink(m_name.c_str());
    // Resetting every member makes a second Close, such as the destructor's, do nothing, and lets
    // the object be used again.
    m_view = nullptr;
    m_fd = -1;
    m_size = 0;
    m_creator = false;
    m_lost = false;
    m_name.clear();
}

pthread_mutex_t* SHARED_REQUEST::Mutex() const
{
    // Needs a mapped view; callers test m_view first.
    return reinterpret_cast<pthread_mutex_t*>(m_view + lock_offset(m_size));
}

pid_t SHARED_REQUEST::CreatorPid() const
{
    return m_view ? pid_t(read_u32(m_view, uint32_t(creator_pid_offset(m_size)))) : 0;
}

bool SHARED_REQUEST::CreatorAlive() const
{
    const pid_t pid = CreatorPid();
    // kill treats 0 and negative numbers as process groups or as every process, so such a value
    // must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for existence. EPERM means that the process exists
    // but may not be signalled.
    return kill(pid, 0) == 0 || errno == EPERM;
}

LOCK SHARED_REQUEST::Lock(int64_t timeout_ms)
{
    if (!m_view || read_u32(m_view, uint32_t(lock_magic_offset(m_size))) != lock_ready_magic)
        return LOCK::failed;
    const timespec deadline = deadline_after(timeout_ms);
    // Waits on the same clock deadline_after reads, so changes to the wall clock do not alter the
    // timeout.
    const int result = pthread_mutex_clocklock(Mutex(), CLOCK_MONOTONIC, &deadline);
    switch (result) {
    case 0:
        return LOCK::taken;
    case ETIMEDOUT:
        return LOCK::timed_out;
    case EOWNERDEAD:
        // Whatever the dead holder was writing is untrusted: the lock is made usable again
        // for the close, and the request fails.
        pthread_mutex_consistent(Mutex());
        // Released at once: after owner_died the caller does not hold the lock and must not call
        // Unlock.
        pthread_mutex_unlock(Mutex());
        return LOCK::owner_died;
    default:
        return LOCK::failed;
    }
}

void SHARED_REQUEST::Unlock()
{
    if (m_view)
        pthread_mutex_unlock(Mutex());
}

// ---- Faults of a shrunk mapping ----

bool guarded_copy(void* to, const void* from, size_t bytes)
{
    // On false, part of `to` may already have been overwritten. The lambda holds only references,
    // so jumping out of it skips no destructor.
    return bus_guarded([&] { std::memcpy(to, from, bytes); });
}

bool SHARED_REQUEST::SizeIntact() const
{
    struct stat facts {};
    // An object that has grown still counts as intact, since the view covers only its first m_size
    // bytes. A failing fstat counts as not intact.
    return m_fd >= 0 && fstat(m_fd, &facts) == 0 && uint64_t(facts.st_size) >= m_size;
}

void SHARED_REQUEST::Forget()
{
    // MAP_FIXED puts zeroed private pages at the same address, so m_view and pointers into it
    // remain valid addresses. They no longer reach the peer.
    if (m_view && !m_lost)
        mmap(m_view, m_size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_lost = true;
}

LOCK SHARED_REQUEST::Locked(int64_t timeout_ms, const std::function<void(uint8_t* view)>& body)
{
    // The loss is reported as LOCK::lost once; later calls return failed until the object is
    // closed and opened again.
    if (!m_view || m_lost)
        return LOCK::failed;
    if (!SizeIntact()) {
        Forget();
        return LOCK::lost;
    }
    LOCK outcome = LOCK::failed;
    // Taking and releasing the lock are inside the guard too, because the mutex lies at the
    // mapping's end, the part a truncation removes first. `body` runs only when the lock was
    // taken.
    const bool intact = bus_guarded([&] {
        outcome = Lock(timeout_ms);
        if (outcome == LOCK::taken) {
            body(m_view);
            Unlock();
        }
    });
    // After a fault the outcome is ignored: it may say taken although `body` stopped midway and
    // Unlock was not reached.
    if (!intact) {
        Forget();
        return LOCK::lost;
    }
    return outcome;
}

// ---- Named events ----

bool NAMED_EVENT::Create(const std::string& posix_event_name, bool replace, std::string* error)
{
    Close();
    if (replace)
        sem_unlink(posix_event_name.c_str());
    // Starts at 0, meaning not set. Without `replace`, an existing name makes this fail instead of
    // sharing the old semaphore.
    sem_t* sem = sem_open(posix_event_name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (sem == SEM_FAILED)
        return fail_with(error, errno_text("sem_open"));
    m_sem = sem;
    m_creator = true;
    m_name = posix_event_name;
    return true;
}

void NAMED_EVENT::Remove(const std::string& posix_event_name)
{
    sem_unlink(posix_event_name.c_str());
}

bool NAMED_EVENT::Open(const std::string& posix_event_name, std::string* error)
{
    Close();
    sem_t* sem = sem_open(posix_event_name.c_str(), 0);
    if (sem == SEM_FAILED)
        return fail_with(error, errno_text("sem_open"));
    // m_creator is false after the Close above, so closing an opened event leaves its name in
    // place.
    m_sem = sem;
    m_name = posix_event_name;
    return true;
}

void NAMED_EVENT::Close()
{
    if (m_sem)
        sem_close(m_sem);
    if (m_creator && !m_name.empty())
        sem_unlink(m_name.c_str());
    m_sem = nullptr;
    m_creator = false;
    m_name.clear();
}

void NAMED_EVENT::Set()
{
    int value = 0;
    // Posts only when the count reads 0, so repeated calls do not pile up. On an event that is not
    // open this does nothing.
    if (m_sem && sem_getvalue(m_sem, &value) == 0 && value == 0)
        sem_post(m_sem);
}

bool NAMED_EVENT::Wait(int64_t timeout_ms)
{
    if (!m_sem)
        return false;
    const timespec deadline = deadline_after(timeout_ms);
    // The deadline is absolute, so retrying after a signal does not lengthen the wait. An event
    // that is already set succeeds even with a timeout of 0.
    while (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR)
            return false;
    sem_post(m_sem);   // set stays set for the next waiter
    return true;
}

} // namespace plugin_block
