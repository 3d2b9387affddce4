/*
 * Passes bytes from one thread to another through two atomic positions; apart from Allocate and
 * Reset, each is moved by its own side alone. A side loads its own position relaxed and the
 * other's with acquire, copies the bytes, and only then publishes its new position with release.
 * Storing the position before the copy would let the other side read bytes not yet written or
 * overwrite bytes not yet taken.
 */
#include "devices/byte_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

BYTE_RING::~BYTE_RING()
{
    if (m_owns_memory)
        delete[] m_first;
}

bool BYTE_RING::Allocate(int64_t size)
{
    if (m_owns_memory)
        delete[] m_first;
    // Cleared before anything can fail, so each early return leaves an empty ring.
    m_first = nullptr;
    m_capacity = 0;
    m_owns_memory = false;
    m_write.store(0);
    m_read.store(0);
    if (size <= 0)
        return true;
    // Matters where size_t is narrower than 64 bits: the cast below would cut the size short.
    if (static_cast<uint64_t>(size) > SIZE_MAX)
        return false;
    m_first = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!m_first)
        return false;
    // Set only once the memory exists: the other methods take capacity 0 as the sign not to touch
    // it.
    m_capacity = size;
    m_owns_memory = true;
    return true;
}

int64_t BYTE_RING::GetUsed() const
{
    if (m_capacity == 0)
        return 0;
    const int64_t write = m_write.load(std::memory_order_acquire);
    const int64_t read = m_read.load(std::memory_order_acquire);
    // After a wrap the difference is negative: capacity 10, write 2, read 7 gives 5 stored.
    return write >= read ? write - read : write - read + m_capacity;
}

int64_t BYTE_RING::GetFree() const
{
    if (m_capacity == 0)
        return 0;
    return m_capacity - 1 - GetUsed();
}

int BYTE_RING::PutByte(uint8_t byte)
{
    if (m_capacity == 0)
        return 0;
    const int64_t write = m_write.load(std::memory_order_relaxed);
    const int64_t next = Advance(write);
    if (next == m_read.load(std::memory_order_acquire))
        return 0;
    m_first[write] = byte;
    m_write.store(next, std::memory_order_release);
    return 1;
}

int BYTE_RING::Write(const uint8_t* bytes, int64_t n)
{
    if (n < 1)
        return 1;
    // Also refuses a ring without memory. The consumer can only add room after this test, so the
    // space found stays free.
    if (GetFree() < n)
        return 0;
    // Up to the end of the memory, then from its start; the position is published once.
    const int64_t write = m_write.load(std::memory_order_relaxed);
    // With capacity 10, write 8 and n 5, two bytes go to offset 8 and three to offset 0; 13 then
    // wraps to 3.
    const int64_t first = std::min(n, m_capacity - write);
    std::memcpy(m_first + write, bytes, size_t(first));
    std::memcpy(m_first, bytes + first, size_t(n - first));
    const int64_t next = write + n;
    m_write.store(next >= m_capacity ? next - m_capacity : next, std::memory_order_release);
    return 1;
}

int64_t BYTE_RING::Reserve(int64_t n, uint8_t** first, int64_t* first_size, uint8_t** second, int64_t* second_size)
{
    *first = *second = m_first;
    *first_size = *second_size = 0;
    // May give less than asked, and publishes nothing: a second call before Commit offers the same
    // room.
    const int64_t count = std::min(n, GetFree());
    if (count < 1)
        return 0;
    const int64_t write = m_write.load(std::memory_order_relaxed);
    *first = m_first + write;
    *first_size = std::min(count, m_capacity - write);
    *second_size = count - *first_size;
    return count;
}

void BYTE_RING::Commit(int64_t count)
{
    if (count < 1)
        return;
    const int64_t next = m_write.load(std::memory_order_relaxed) + count;
    // One subtraction is enough, since count stays below the capacity.
    m_write.store(next >= m_capacity ? next - m_capacity : next, std::memory_order_release);
}

int64_t BYTE_RING::Read(uint8_t* bytes, int64_t n)
{
    if (m_capacity == 0 || n < 1)
        return 0;
    const int64_t read = m_read.load(std::memory_order_relaxed);
    // Loaded once: bytes that arrive during the copy wait for the next call.
    const int64_t write = m_write.load(std::memory_order_acquire);
    const int64_t used = write >= read ? write - read : write - read + m_capacity;
    const int64_t count = std::min(n, used);
    const int64_t first = std::min(count, m_capacity - read);
    std::memcpy(bytes, m_first + read, size_t(first));
    std::memcpy(bytes + first, m_first, size_t(count - first));
    const int64_t next = read + count;
    m_read.store(next >= m_capacity ? next - m_capacity : next, std::memory_order_release);
    return count;
}

int BYTE_RING::GetByte()
{
    if (m_capacity == 0)
        return -1;
    const int64_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_acquire))
        return -1;
    // Held as an int so that byte 255 stays distinct from the -1 for empty.
    const int value = m_first[read];
    m_read.store(Advance(read), std::memory_order_release);
    return value;
}

int BYTE_RING::GetWord()
{
    // Tested before taking either byte; only the consumer removes bytes, so both calls below
    // succeed. Bytes 0x34, 0x12 give 52 + 256 * 18 = 4660.
    if (GetUsed() < 2)
        return -1;
    const int low = GetByte();
    const int high = GetByte();
    return low + 256 * high;
}

void BYTE_RING::Reset()
{
    m_write.store(0);
    m_read.store(0);
}

int BYTE_RING::Discard()
{
    // Moves only the consumer's position, so unlike Reset it can run while the producer writes.
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
    return 1;
}
