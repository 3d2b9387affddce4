// Fuzz target: what another program may put on the clipboard under one of our formats.
// The first byte chooses the format (its number folded into the table); the rest is the
// block as the clipboard holds it: the envelope with its length, then the archive image,
// read with the class checks of the format's payload, as a paste reads it. Every input
// must end in a refusal, an archive error or the objects read, never a crash, a huge
// allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_clipboard fuzz/corpus/clipboard -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "model/look.h"
#include "model/tablist.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/font.h"
#include "model/look.h"
#include "shell/clipboard.h"
#include "shell/clipboard_envelope.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace
{
template <class T>
void read_one(ARCHIVE& archive)
{
    KPTR<T> object;
    object.Serialize(archive);
}

void read_payload(int format, ARCHIVE& archive)
{
    switch (format) {
    case clip_format_style:
        read_one<FONT>(archive);
        read_one<LOOK>(archive);
        break;
    case clip_format_font: read_one<FONT>(archive); break;
    case clip_format_look: read_one<LOOK>(archive); break;
    case clip_format_tablist: read_one<TABLIST>(archive); break;
    case clip_format_detail: read_one<DETAIL>(archive); break;
    case clip_format_color: read_one<KCOLOR>(archive); break;
    case clip_format_shader: read_one<SHADER>(archive); break;
    default: {
        // The graphic, events and sprites are lists of objects.
        KOBJ_LIST list;
        list.Serialize(archive);
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int format = clip_format_graphic + data[0] % 10;
    const QByteArray block(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    MEMFILE image(32768);
    image.Reset(1);
    if (!unpack_clipboard_envelope(block, image))
        return 0;
    try {
        ARCHIVE archive(&image, ARCHIVE::load);
        read_payload(format, archive);
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
