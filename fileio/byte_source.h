// BYTE_SOURCE: reads a file forward through a buffer of its own, byte by byte or in runs,
// and says so when the file ends first. The picture decoders read through it, so a coded
// stream costs one file read per buffer and a short file is noticed at the byte it ends.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

class BYTE_FILE;

class BYTE_SOURCE {
public:
    explicit BYTE_SOURCE(BYTE_FILE& file, int64_t chunk = 65536);

    // False when the file ends first (what was there is copied).
    bool Read(void* out, int64_t count);
    bool ReadByte(uint8_t& out)
    {
        if (m_position == m_end && !Refill())
            return false;
        out = m_buffer[m_position++];
        return true;
    }

private:
    bool Refill();

    BYTE_FILE& m_file;
    std::vector<uint8_t> m_buffer;
    size_t m_position = 0;
    size_t m_end = 0;
};
