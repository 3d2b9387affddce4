/*
 * Hands out a file's bytes in order from a buffer that is refilled only when all of it has been
 * used.
 */
#include "fileio/byte_source.h"

#include "platform/byte_file.h"

#include <algorithm>

// A chunk below 16, zero and negative included, becomes 16, so Refill has room to read into.
BYTE_SOURCE::BYTE_SOURCE(BYTE_FILE& file, int64_t chunk) : m_file(file), m_buffer(size_t(std::max<int64_t>(chunk, 16)))
{
}

bool BYTE_SOURCE::Refill()
{
    const int64_t got = m_file.Read(m_buffer.data(), int64_t(m_buffer.size()));
    m_position = 0;
    m_end = got > 0 ? size_t(got) : 0;
    return m_end > 0;
}

bool BYTE_SOURCE::Read(void* out, int64_t count)
{
    auto* target = static_cast<uint8_t*>(out);
    while (count > 0) {
        if (m_position == m_end && !Refill())
            return false;
        const size_t take = size_t(std::min<int64_t>(count, int64_t(m_end - m_position)));
        std::memcpy(target, m_buffer.data() + m_position, take);
        m_position += take;
        target += take;
        count -= int64_t(take);
    }
    return true;
}
