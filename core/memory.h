// The object core's memory services: a block allocator whose temporary blocks the idle
// loop sweeps away, the list of length-prefixed byte blocks that pixel arrays keep their
// rows in, and the memory figures behind the heap-maximum rule and the "memory" command.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QString;

enum MEM_ALLOC_FLAGS : int {
    mem_temporary = 1,       // freed by the next mem_free_temps (main thread only)
    mem_zeroed = 2,          // the first size bytes are 0
    mem_report_failure = 4,  // a failed allocation raises an error instead of giving null
};

// A block of at least size bytes (rounded up to a multiple of 4), freed with mem_free.
// A size below 1 is a user error; a failed allocation gives null unless flagged.
void* mem_alloc(int size, int flags);
// Frees a block from mem_alloc (null is ignored) and forgets it if it was temporary.
void mem_free(void* block);
// Frees every temporary block; the idle loop calls it on each pass.
void mem_free_temps();

// Test hooks: the slot (from 0) a temporary block holds, or -1; the temporary table's
// used count; and a switch that makes every allocation here fail.
int mem_temp_slot_of(const void* block);
int mem_temp_used_count();
void mem_fail_allocations_for_testing(bool fail);

// A list that owns byte blocks, each with a 32-bit length. Trimming reallocates only
// when that saves more than 256 bytes, so rows that shrink a little keep their block.
class BYTE_BLOCK_LIST {
public:
    BYTE_BLOCK_LIST();
    ~BYTE_BLOCK_LIST();
    BYTE_BLOCK_LIST(const BYTE_BLOCK_LIST&) = delete;
    BYTE_BLOCK_LIST& operator=(const BYTE_BLOCK_LIST&) = delete;
    BYTE_BLOCK_LIST(BYTE_BLOCK_LIST&&) noexcept;
    BYTE_BLOCK_LIST& operator=(BYTE_BLOCK_LIST&&) noexcept;

    // Appends a zeroed block and returns its bytes; throws on a bad length or no memory.
    uint8_t* AddBlock(int64_t length);
    // Sets the last block's length (0 counts as 1) and returns its bytes; null when empty.
    uint8_t* TrimLast(int64_t length);
    // Appends a copy of every block of other, in order (other may be this list).
    BYTE_BLOCK_LIST& CopyFrom(const BYTE_BLOCK_LIST& other);
    void Clear();

    int64_t TotalLength() const;
    uint8_t* LastData();                 // null when empty
    uint32_t LastLength() const;         // 0 when empty

    int Count() const { return static_cast<int>(m_blocks.size()); }
    uint8_t* BlockData(int index);       // index checked: a program error when outside
    const uint8_t* BlockData(int index) const;
    uint32_t BlockLength(int index) const;

private:
    struct FREE_BYTES {
        void operator()(uint8_t* bytes) const noexcept;
    };
    struct BLOCK {
        std::unique_ptr<uint8_t[], FREE_BYTES> bytes;
        uint32_t length;
        uint32_t capacity;  // what was allocated; a kept trim leaves it above the length
    };
    const BLOCK& At(int index) const;

    std::vector<BLOCK> m_blocks;
};

// Total physical memory in bytes (0 when the system will not say).
int64_t physical_memory_size();
// The process's resident set size in bytes (0 when it cannot be read).
int64_t working_set_size();
// The heap maximum for a working set of ws bytes.
int64_t heap_max_for_working_set(int64_t ws);
// Mode non-zero: the cached heap maximum, computed from working_set_size when none is
// cached. Mode 0: clears the cache and returns the value it held (0 if none).
int64_t compute_heap_max(int mode);
int64_t heap_max_get();

// The text the "memory" command shows, every figure in whole MiB.
QString memory_report_text(int64_t glyph_cache_limit, int64_t glyph_cache_used);
