// Fuzz target: arbitrary bytes read as a VII still. Every input must end in a picture or
// a refusal with a message; the decoder never leaves its value table or the frame. A
// picture that was read is coded again.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_vii fuzz/corpus/vii -max_total_time=60
#include "core/errors.h"
#include "core/kobj.h"
#include "fileio/vii_codec.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MEMORY_FILE file;
    file.Attach(data, int64_t(size));
    VII_CODEC codec;
    uint8_t header[VII_CODEC::header_size];
    if (!codec.ReadHeader(file, header) || codec.Width() <= 0 || codec.Height() <= 0)
        return 0;
    // The frame the import would make: never wider than the writer's limit (a 1080i frame
    // is 1920), here never taller than 1024 either.
    const int width = std::min(codec.Width(), int(VII_CODEC::max_write_width));
    const int height = std::min(codec.Height(), 1024);
    try {
        KPTR<FBUF> frame(new FBUF(width, height));
        frame->Fill(0);
        if (codec.ReadPicture(file, *frame)) {
            MEMORY_FILE out;
            VII_CODEC writer;
            writer.WritePicture(out, *frame);
        }
    } catch (const DIVUD_EXCEPTION&) {
    }
    KOBJ::FreeTempList();
    return 0;
}
