// Fuzz target: arbitrary bytes read as an archive holding a list of objects, strings and
// an array. Every input must end in success or an archive error, never a crash, a huge
// allocation or a leak. The bytes are read twice: as a plain archive, and as a graphic file
// that carries glyphs (textures then bring their pictures and take their names as a
// graphic's; no graphic is open, so names stay as stored).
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

namespace
{
void read_archive(const uint8_t* data, size_t size, bool graphic_file)
{
    MEMFILE file;
    file.Attach(data, int64_t(size));
    file.SetFileArchiveFlag(graphic_file ? 1 : 0);
    file.SetGlyphRecordFlag(graphic_file ? 1 : 0);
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
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    read_archive(data, size, false);
    read_archive(data, size, true);
    return 0;
}
