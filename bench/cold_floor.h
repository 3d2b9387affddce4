// A floor for the benchmarks that compose a field, fair to the field: a memcpy that moves as
// many bytes as the field reads and writes, each side starting with its buffers out of the
// caches. A field reads two or three frames and writes one (24-32 MB at 1080p) while a
// memcpy of the frame touches 16 MB; timed by turns, the memcpy's frame would also stay in
// the last-level cache between its rounds and run at cache speed, the field at memory
// speed. Here both start cold and both move the same bytes, so the ratio says how far the
// field is from the memory's own speed.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Every cache line of the bytes written back (where dirty) and dropped from every cache, so
// the next touch goes to memory; done outside the timed turns.
inline void flush_from_caches(const void* data, size_t bytes)
{
    constexpr uintptr_t line = 64;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(line - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    for (uintptr_t at = begin; at < end; at += line)
        _mm_clflush(reinterpret_cast<const void*>(at));
    _mm_mfence();
}

// The floor: a memcpy of bytes_moved / 2 bytes (a copy reads each byte once and writes it
// once), source and target out of the caches before each turn.
class COLD_MEMCPY {
public:
    // bytes_moved: what the field reads and writes in one pass.
    explicit COLD_MEMCPY(size_t bytes_moved)
        : m_source((bytes_moved / 2 + 3) / 4), m_copy(m_source.size())
    {
        uint32_t value = 0x9E3779B9u;
        for (uint32_t& pixel : m_source)
            pixel = value = value * 1664525u + 1013904223u;
    }
    size_t Bytes() const { return m_source.size() * 4; }
    // Outside the timed turn.
    void Evict() const
    {
        flush_from_caches(m_source.data(), Bytes());
        flush_from_caches(m_copy.data(), Bytes());
    }
    void Copy() { std::memcpy(m_copy.data(), m_source.data(), Bytes()); }
    bool CopyIsRight() const { return std::memcmp(m_copy.data(), m_source.data(), Bytes()) == 0; }

private:
    std::vector<uint32_t> m_source, m_copy;
};
