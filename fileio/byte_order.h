// Numbers of the picture formats' headers, read from bytes in the order a format fixes.
#pragma once

#include <QtEndian>
#include <cstdint>

inline uint16_t be16(const uint8_t* b)
{
    return qFromBigEndian<uint16_t>(b);
}

inline uint32_t be32(const uint8_t* b)
{
    return qFromBigEndian<uint32_t>(b);
}

inline uint32_t le32(const uint8_t* b)
{
    return qFromLittleEndian<uint32_t>(b);
}
