// Fuzz target: arbitrary bytes read as a BMP file (the old core header included), through
// the shell's BMP functions, and as a DIB archive form. Every input must end in a loaded
// picture or a refusal, never a crash, a read or write outside a buffer, or a huge
// allocation; a loaded picture is then decoded into a frame buffer and copied to 24 bits,
// which walks its rows and run-length data, and a small one is written at every depth and
// read back. The header check the picture import measures with must give the whole read's
// answer: it takes the file exactly when the read does, for the same reason otherwise.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_bmp)
#include "core/errors.h"
#include "core/kobj.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "shell/bmp_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void exercise(const Dib& dib)
{
    if (dib.IsEmpty())
        return;
    KPTR<FBUF> frame = new FBUF;
    frame->LoadFromDib(&dib);
    Dib copy;
    if (copy.Create(dib.Width(), dib.Height(), 24))
        copy.CopyFrom(dib);
    Dib indices;
    if (dib.BitCount() == 8 && indices.Create(dib.Width(), dib.Height(), 8))
        indices.CopyFrom(dib);
    // Written at every depth and read back (small pictures: the writer is not the target).
    KPTR<FBUF> converted = new FBUF;
    if (!dib_to_fbuf(dib, *converted) || int64_t(converted->Width()) * converted->Height() > 4096)
        return;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        const QByteArray file = fbuf_to_bmp_bytes(*converted, bits);
        Dib again;
        if (!again.LoadBmpBytes(reinterpret_cast<const uint8_t*>(file.constData()), file.size()))
            __builtin_trap();   // what we write we must read
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    {
        Dib dib;
        const bool loaded = dib.LoadBmpBytes(data, int64_t(size));
        if (loaded)
            exercise(dib);
        BITMAP_INFO_HEADER header;
        QString why;
        const bool measured = read_bmp_header(file, header, &why);
        if (measured != loaded || (!loaded && why != dib.ErrorText()) ||
            (loaded && (header.biWidth != dib.Width() || std::abs(header.biHeight) != dib.Height())))
            __builtin_trap();   // one file, one answer
    }
    try {
        KPTR<FBUF> frame = new FBUF;
        read_bmp_into_fbuf(file, *frame);
    } catch (const FILE_ERROR&) {
    }
    file.Seek(0);
    try {
        ARCHIVE reader(&file, ARCHIVE::load);
        Dib dib;
        dib.Serialize(reader);
        exercise(dib);
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
