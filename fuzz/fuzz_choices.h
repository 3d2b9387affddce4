// The decisions of a fuzz target that builds its input value by value: each read takes the
// next bytes of the input, and zeros once it is used up, so every input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FUZZ_CHOICES {
public:
    FUZZ_CHOICES(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // One byte, folded into 0 .. range - 1.
    unsigned Next(unsigned range)
    {
        if (range <= 1)
            return 0;
        const unsigned value = m_at < m_size ? m_data[m_at++] : 0u;
        return value % range;
    }
    // Eight bytes taken as the bits of a double: NaNs, infinities and denormals included.
    double Raw()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | (m_at < m_size ? m_data[m_at++] : 0u);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool UsedUp() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
