/*
 * Writes and reads an array as a 32-bit count followed by that many 32-bit values.
 */
#include "core/uint_array.h"

#include "platform/archive.h"
#include "core/core_registrations.h"

IMPLEMENT_SERIAL_CLASS(UINT_ARRAY, SERIAL_OBJECT, 1)

void UINT_ARRAY::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteU32(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values)
            archive.WriteU32(v);
        return;
    }
    const uint32_t count = archive.ReadU32();
    // Comes before the resize; the count is widened first, as 2^30 times 4 would wrap to 0.
    archive.Require(int64_t(count) * 4);
    values.resize(count);
    for (uint32_t& v : values)
        v = archive.ReadU32();
}

void register_uint_array_classes()
{
    register_class_UINT_ARRAY();
}
