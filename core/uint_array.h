// UINT_ARRAY: a serialisable array of unsigned 32-bit numbers, written as the u32 count
// and the raw little-endian words.
#pragma once

#include "platform/serial_class.h"

#include <cstdint>
#include <vector>

class UINT_ARRAY : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(UINT_ARRAY)

public:
    std::vector<uint32_t> values;

    void Serialize(ARCHIVE& archive) override;
};
