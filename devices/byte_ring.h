// BYTE_RING: a fixed-capacity first-in first-out buffer of bytes. A ring of capacity N holds
// at most N - 1 bytes (one slot stays free so that full and empty differ). The comm channel
// fills one from its reader thread and its owner drains it.
//
// One producer thread and one consumer thread may use a ring at the same time without a
// lock: the producer calls PutByte/Write/Reserve/Commit, the consumer GetByte/GetWord/Read/Discard, and either
// may ask for the counts (a count read by the other side may be stale, never torn).
// Allocate and Reset need both sides quiet.
#pragma once

#include <atomic>
#include <cstdint>

class BYTE_RING {
public:
    BYTE_RING() = default;
    ~BYTE_RING();
    BYTE_RING(const BYTE_RING&) = delete;
    BYTE_RING& operator=(const BYTE_RING&) = delete;

    // Frees owned memory first; size 0 (or below) leaves the ring without memory. False,
    // leaving the ring without memory, when the memory cannot be had.
    bool Allocate(int64_t size);
    bool HasMemory() const { return m_first != nullptr; }

    int64_t GetCapacity() const { return m_capacity; }
    // capacity - 1 - stored; 0 without memory.
    int64_t GetFree() const;
    // Bytes stored; 0 without memory.
    int64_t GetUsed() const;

    // 0 without storing when the ring is full (or has no memory), else 1.
    int PutByte(uint8_t byte);
    // All or nothing: 0 and nothing stored when fewer than n bytes are free; 1 at once for n < 1.
    int Write(const uint8_t* bytes, int64_t n);
    // The next byte (0 to 255), or -1 when empty.
    int GetByte();
    // Low byte first: first + 256 * second; -1, taking nothing, when fewer than two are stored.
    int GetWord();
    // The producer's side in place: room for up to n bytes (no more than Write would take),
    // as one stretch of memory or two across the wrap (*second_size 0 when one); the count
    // of room given. The bytes put there are stored by Commit.
    int64_t Reserve(int64_t n, uint8_t** first, int64_t* first_size, uint8_t** second, int64_t* second_size);
    // Stores the first count bytes of the room Reserve gave (count at most what it gave).
    void Commit(int64_t count);
    // Takes up to n stored bytes in order into bytes (at most two copies across the wrap);
    // the count taken, 0 when empty or n < 1.
    int64_t Read(uint8_t* bytes, int64_t n);
    // Both positions to the start: what was stored is lost.
    void Reset();
    // Drops what is stored (the read position catches up with the write position); returns 1.
    int Discard();

private:
    int64_t Advance(int64_t position) const { return position + 1 == m_capacity ? 0 : position + 1; }

    uint8_t* m_first = nullptr;
    int64_t m_capacity = 0;
    // Positions as offsets from first. The write position is published by the producer
    // (release) after the byte is in place; the read position by the consumer.
    std::atomic<int64_t> m_write{0};
    std::atomic<int64_t> m_read{0};
    bool m_owns_memory = false;
};
