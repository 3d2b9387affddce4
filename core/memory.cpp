#include "core/memory.h"

#include "core/errors.h"

#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int temp_slot_count = 100;

// The temporary table and the cached heap maximum are main-thread state and take no
// lock: worker threads allocate without mem_temporary and never touch the cache.
void* g_temp_slots[temp_slot_count] = {};
int g_temp_used = 0;  // leading slots in use; holes among them are allowed
int64_t g_heap_max = 0;

// Read by worker threads that allocate too, hence atomic.
std::atomic<bool> g_fail_allocations{false};

// Temporary blocks still recorded when the program ends are freed with it.
struct TEMP_TABLE_SWEEP {
    ~TEMP_TABLE_SWEEP() { mem_free_temps(); }
} g_temp_table_sweep;

void* allocate_bytes(size_t count, bool zeroed)
{
    if (g_fail_allocations.load(std::memory_order_relaxed))
        return nullptr;
    return zeroed ? std::calloc(count, 1) : std::malloc(count);
}

[[noreturn]] void throw_bad_size(int64_t size)
{
    throw_error(QString("Tried to allocate %1 bytes").arg(size));
}

[[noreturn]] void throw_no_memory(int64_t size)
{
    throw_error(QString("Could not allocate %1 bytes").arg(size));
}

void record_temp(void* block)
{
    int slot = g_temp_used;
    for (int i = g_temp_used - 1; i >= 0; --i) {
        if (g_temp_slots[i] == block)
            return;
        if (!g_temp_slots[i])
            slot = i;
    }
    if (slot == temp_slot_count) {
        // The caller never sees the block, so it must not outlive the error.
        std::free(block);
        throw_program_error("too many temp allocations");
    }
    g_temp_slots[slot] = block;
    if (slot >= g_temp_used)
        g_temp_used = slot + 1;
}

int64_t page_size()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size : 4096;
}

int64_t whole_mib(int64_t bytes)
{
    return bytes / 1048576;
}
}  // namespace

void* mem_alloc(int size, int flags)
{
    if (size < 1)
        throw_bad_size(size);
    // Rounded in size_t: near INT_MAX the sum would overflow an int.
    const size_t rounded = (static_cast<size_t>(size) + 3) & ~size_t(3);
    void* block = allocate_bytes(rounded, false);
    if (!block) {
        if (flags & mem_report_failure)
            throw_no_memory(size);
        return nullptr;
    }
    if (flags & mem_zeroed)
        std::memset(block, 0, static_cast<size_t>(size));
    if (flags & mem_temporary)
        record_temp(block);
    return block;
}

void mem_free(void* block)
{
    if (!block)
        return;
    for (int i = 0; i < g_temp_used; ++i) {
        if (g_temp_slots[i] == block) {
            g_temp_slots[i] = nullptr;
            if (i == g_temp_used - 1)
                --g_temp_used;
            break;
        }
    }
    std::free(block);
}

void mem_free_temps()
{
    const int used = g_temp_used;
    g_temp_used = 0;
    for (int i = used - 1; i >= 0; --i) {
        std::free(g_temp_slots[i]);
        g_temp_slots[i] = nullptr;
    }
}

int mem_temp_slot_of(const void* block)
{
    if (!block)
        return -1;
    for (int i = 0; i < g_temp_used; ++i) {
        if (g_temp_slots[i] == block)
            return i;
    }
    return -1;
}

int mem_temp_used_count()
{
    return g_temp_used;
}

void mem_fail_allocations_for_testing(bool fail)
{
    g_fail_allocations.store(fail, std::memory_order_relaxed);
}

// ---- BYTE_BLOCK_LIST ----

void BYTE_BLOCK_LIST::FREE_BYTES::operator()(uint8_t* bytes) const noexcept
{
    std::free(bytes);
}

BYTE_BLOCK_LIST::BYTE_BLOCK_LIST() = default;
BYTE_BLOCK_LIST::BYTE_BLOCK_LIST(BYTE_BLOCK_LIST&&) noexcept = default;
BYTE_BLOCK_LIST& BYTE_BLOCK_LIST::operator=(BYTE_BLOCK_LIST&&) noexcept = default;

BYTE_BLOCK_LIST::~BYTE_BLOCK_LIST()
{
    Clear();
}

void BYTE_BLOCK_LIST::Clear()
{
    while (!m_blocks.empty())
        m_blocks.pop_back();
}

uint8_t* BYTE_BLOCK_LIST::AddBlock(int64_t length)
{
    if (length < 0 || length > std::numeric_limits<uint32_t>::max())
        throw_bad_size(length);
    // An empty block still gets a byte so that null means only "no memory".
    const uint32_t capacity = length > 0 ? static_cast<uint32_t>(length) : 1;
    auto* bytes = static_cast<uint8_t*>(allocate_bytes(capacity, true));
    if (!bytes)
        throw_no_memory(length);
    m_blocks.push_back({std::unique_ptr<uint8_t[], FREE_BYTES>(bytes), static_cast<uint32_t>(length), capacity});
    return bytes;
}

uint8_t* BYTE_BLOCK_LIST::TrimLast(int64_t length)
{
    if (m_blocks.empty())
        return nullptr;
    BLOCK& last = m_blocks.back();
    if (length == 0)
        length = 1;
    // Growing past the allocation would let readers run off the end of the block.
    if (length < 0 || length > last.capacity)
        throw_program_error(QString("Cannot trim a block of %1 bytes to %2 bytes").arg(last.length).arg(length));
    const auto new_length = static_cast<uint32_t>(length);
    if (last.length > int64_t(new_length) + 256) {
        // Without memory for the smaller copy the larger block serves just as well.
        if (auto* bytes = static_cast<uint8_t*>(allocate_bytes(new_length, false))) {
            std::memcpy(bytes, last.bytes.get(), new_length);
            last.bytes.reset(bytes);
            last.capacity = new_length;
        }
    }
    last.length = new_length;
    return last.bytes.get();
}

BYTE_BLOCK_LIST& BYTE_BLOCK_LIST::CopyFrom(const BYTE_BLOCK_LIST& other)
{
    // Copies are made apart and appended at the end, so a failed allocation leaves this
    // list as it was and copying a list into itself copies each block once.
    std::vector<BLOCK> copies;
    copies.reserve(other.m_blocks.size());
    for (const BLOCK& block : other.m_blocks) {
        const uint32_t capacity = block.length > 0 ? block.length : 1;
        auto* bytes = static_cast<uint8_t*>(allocate_bytes(capacity, false));
        if (!bytes)
            throw_no_memory(block.length);
        copies.push_back({std::unique_ptr<uint8_t[], FREE_BYTES>(bytes), block.length, capacity});
        std::memcpy(bytes, block.bytes.get(), capacity);
    }
    m_blocks.reserve(m_blocks.size() + copies.size());
    for (BLOCK& copy : copies)
        m_blocks.push_back(std::move(copy));
    return *this;
}

int64_t BYTE_BLOCK_LIST::TotalLength() const
{
    int64_t total = 0;
    for (const BLOCK& block : m_blocks)
        total += block.length;
    return total;
}

uint8_t* BYTE_BLOCK_LIST::LastData()
{
    return m_blocks.empty() ? nullptr : m_blocks.back().bytes.get();
}

uint32_t BYTE_BLOCK_LIST::LastLength() const
{
    return m_blocks.empty() ? 0 : m_blocks.back().length;
}

const BYTE_BLOCK_LIST::BLOCK& BYTE_BLOCK_LIST::At(int index) const
{
    if (index < 0 || index >= Count())
        throw_program_error(QString("Block %1 asked of a list of %2").arg(index).arg(Count()));
    return m_blocks[static_cast<size_t>(index)];
}

uint8_t* BYTE_BLOCK_LIST::BlockData(int index)
{
    return At(index).bytes.get();
}

const uint8_t* BYTE_BLOCK_LIST::BlockData(int index) const
{
    return At(index).bytes.get();
}

uint32_t BYTE_BLOCK_LIST::BlockLength(int index) const
{
    return At(index).length;
}

// ---- memory figures ----

int64_t physical_memory_size()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? int64_t(pages) * page_size() : 0;
}

int64_t working_set_size()
{
    // statm gives sizes in pages: total program size, then the resident set.
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    long long total = 0;
    long long resident = 0;
    const bool read = std::fscanf(file, "%lld %lld", &total, &resident) == 2;
    std::fclose(file);
    return read && resident > 0 ? resident * page_size() : 0;
}

int64_t heap_max_for_working_set(int64_t ws)
{
    if (ws <= 0)
        return 0;
    if (ws >= 0x2A00000)
        return ws;
    // 0.57 × ws + 18.5 MiB truncated, kept in integers so no rounding of 0.57 can land
    // a result one byte low.
    if (ws > 0x1400000)
        return ws * 57 / 100 + 19398656;
    return (3 * ws) / 2;
}

int64_t compute_heap_max(int mode)
{
    if (mode == 0) {
        const int64_t old = g_heap_max;
        g_heap_max = 0;
        return old;
    }
    if (g_heap_max == 0)
        g_heap_max = heap_max_for_working_set(working_set_size());
    return g_heap_max;
}

int64_t heap_max_get()
{
    return g_heap_max;
}

QString memory_report_text(int64_t glyph_cache_limit, int64_t glyph_cache_used)
{
    // "Working Set" is the process's peak resident set: the largest working set it has
    // had, as the figure has always been a maximum. getrusage gives it in KiB.
    rusage usage{};
    const int64_t peak = getrusage(RUSAGE_SELF, &usage) == 0 ? int64_t(usage.ru_maxrss) * 1024 : 0;

    QString text = "SYSTEM MEMORY UTILIZATION\n\n";
    text += QString("Physical Memory:\t\t%1 MB\n").arg(whole_mib(physical_memory_size()));
    text += QString("Working Set:\t\t%1 MB\n").arg(whole_mib(peak));
    text += QString("Max Heap:\t\t%1 MB\n").arg(whole_mib(heap_max_get()));
    text += QString("Max Glyph Cache:\t\t%1 MB\n").arg(whole_mib(glyph_cache_limit));
    // No heap accounting exists, so the current heap usage is always 0.
    text += QString("\n\nCurrent Heap Usage:\t%1 MB\n").arg(0);
    text += QString("Current Glyph Cache Usage:\t%1 MB\n").arg(whole_mib(glyph_cache_used));
    return text;
}
