// Fuzz target: arbitrary bytes read as an archive holding a list of objects, strings and
// an array. Every input must end in success or an archive error, never a crash, a huge
// allocation or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_archive)
#include "core/errors.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "platform/archive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMFILE file;
    file.Attach(data, int64_t(size));
    try {
        KOBJ_LIST list;
        UINT_ARRAY numbers;
        ARCHIVE reader(&file, ARCHIVE::load);
        list.Serialize(reader);
        numbers.Serialize(reader);
        while (reader.BytesLeft() > 0)
            reader.ReadString();
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
