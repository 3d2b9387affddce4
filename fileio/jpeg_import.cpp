// JPEG import: libjpeg's luma and chroma rows (platform/jpeg_decoder.h) packed into 4:2:2
// samples and made colour by the videoDesigner group conversion; picture type 5.

#include "fileio/jpeg_import.h"

#include "core/errors.h"
#include "fileio/fileio_registrations.h"
#include "fileio/imag_picture.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "platform/jpeg_decoder.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The two tables, made once and only read afterwards. Chroma entries are indexed by
// Cb x 256 + Cr and hold c0 and c1, each the low byte of an arithmetic shift.
struct TABLES {
    std::array<uint8_t, 256> luma;
    std::array<int8_t, 65536 * 2> chroma;

    TABLES()
    {
        for (int i = 0; i < 256; ++i)
            luma[size_t(i)] = uint8_t(std::min(((512 + 520 * i) >> 10) + IMAG_COLOUR::black_level, 255));
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; ++cr) {
                const size_t at = size_t(cb * 256 + cr) * 2;
                chroma[at] = int8_t(uint8_t((37376 + 248 * cb - 536 * cr) >> 10));
                chroma[at + 1] = int8_t(uint8_t((93824 - 381 * cb - 348 * cr) >> 10));
            }
    }
};

const TABLES& tables()
{
    static const TABLES made;
    return made;
}

JPEG_READ reader_of(BYTE_FILE& file)
{
    return [&file](uint8_t* buffer, size_t size) -> size_t {
        const int64_t got = file.Read(buffer, int64_t(size));
        return got > 0 ? size_t(got) : 0;
    };
}

QString text_of(const JPEG_ERROR& error)
{
    return QString::fromLocal8Bit(error.what());
}

// Packs a row of Y, Cb, Cr samples, then (switch clear) into sums and differences.
void pack(const uint8_t* ycc, int width, uint8_t* packed, bool sum_difference)
{
    jpeg_422::pack_row(ycc, width, packed);
    if (!sum_difference)
        jpeg_sum_difference(packed, width);
}

// Decodes into packed rows handed to `take`; refuses pictures wider or taller than given.
void decode_packed(BYTE_FILE& file, int max_width, int max_height, bool sum_difference,
                   const std::function<void(int row, const uint8_t* packed, int width)>& take)
{
    std::vector<uint8_t> packed;
    jpeg_decode(
        reader_of(file), JPEG_SAMPLES::ycbcr,
        [&](const JPEG_INFO& info) {
            if (info.width > max_width || info.height > max_height)
                throw JPEG_ERROR("The JPEG picture is " + std::to_string(info.width) + " x " +
                                 std::to_string(info.height) + " pixels: at most " + std::to_string(max_width) +
                                 " x " + std::to_string(max_height) + " fit here");
            packed.resize(size_t(info.width) * 2);
        },
        [&](int row, const uint8_t* ycc, int width) {
            pack(ycc, width, packed.data(), sum_difference);
            take(row, packed.data(), width);
        });
}
} // namespace

namespace jpeg_422
{
uint8_t luma(int y)
{
    return tables().luma[size_t(y & 255)];
}

int8_t chroma(int cb, int cr, bool odd)
{
    return tables().chroma[size_t((cb & 255) * 256 + (cr & 255)) * 2 + (odd ? 1 : 0)];
}

void pack_row(const uint8_t* ycc, int width, uint8_t* packed)
{
    const TABLES& t = tables();
    for (int x = 0; x < width; ++x, ycc += 3, packed += 2) {
        packed[0] = t.luma[ycc[0]];
        packed[1] = uint8_t(t.chroma[(size_t(ycc[1]) * 256 + ycc[2]) * 2 + size_t(x & 1)]);
    }
}
} // namespace jpeg_422

void jpeg_sum_difference(uint8_t* packed, int width)
{
    for (int x = 0; x < width; ++x, packed += 2) {
        const uint8_t a = packed[0], b = packed[1];
        packed[0] = uint8_t(a + b);
        packed[1] = uint8_t(a - b);
    }
}

int jpeg_read_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    JPEG_INFO info;
    try {
        info = jpeg_read_info(reader_of(file));
    } catch (const JPEG_ERROR& error) {
        throw_error(text_of(error));
    }
    record.SetSize(info.width, info.height);
    record.SetHasAlpha(false);
    return 1;
}

bool jpeg_holds_inks(BYTE_FILE& file)
{
    // The frame header's component count, found by walking the marker segments: asked on
    // every read, it costs a few small reads instead of a decoder's set-up.
    const int64_t start = file.Position();
    int components = 0;
    uint8_t head[10];
    if (file.Read(head, 2) == 2 && head[0] == 0xFF && head[1] == 0xD8) {
        for (int segments = 0; segments < 256; ++segments) {
            if (file.Read(head, 4) != 4 || head[0] != 0xFF)
                break;
            const uint8_t marker = head[1];
            const int length = head[2] << 8 | head[3];
            // Start-of-frame markers: C0 to CF but for C4 (Huffman tables), C8 and CC.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                if (length >= 8 && file.Read(head, 6) == 6)
                    components = head[5];
                break;
            }
            if (length < 2 || marker == 0xDA || marker == 0xD9)
                break;
            file.Seek(file.Position() + length - 2);
        }
    }
    file.Seek(start);
    return components == 4;
}

bool jpeg_read_picture(BYTE_FILE& file, FBUF& frame, QString& error)
{
    const int width = frame.Width();
    try {
        if (jpeg_holds_inks(file)) {
            // A picture in inks is made colour at its full resolution, as the library
            // reads it: 4:2:2 samples would halve its chroma.
            jpeg_decode_words(
                reader_of(file),
                [&](const JPEG_INFO& info) {
                    if (info.width != width || info.height > frame.Height())
                        throw JPEG_ERROR("The JPEG picture's size differs from its header's");
                },
                [&](int row) { return reinterpret_cast<uint8_t*>(frame.Row(row)); });
            return true;
        }
        uint8_t last_pair[4];
        IMAG_COLOUR colour(0);
        decode_packed(file, width, frame.Height(), false, [&](int row, const uint8_t* packed, int w) {
            if (w != width)
                throw JPEG_ERROR("The JPEG picture's size differs from its header's");
            uint32_t* pixels = frame.Row(row);
            imag_groups_row_to_pixels(packed, w / 2, pixels, colour);
            if (w % 2) {
                // The last pixel of an odd row has no partner: its own pair with the pair
                // before it (or, alone, a pair of its luma) makes its group.
                const uint8_t* own = packed + 2 * (w - 1);
                last_pair[0] = own[0];
                last_pair[1] = own[1];
                if (w > 1) {
                    last_pair[2] = own[-2];
                    last_pair[3] = own[-1];
                } else {
                    last_pair[2] = last_pair[3] = uint8_t((own[0] + own[1]) >> 1);
                }
                pixels[w - 1] = colour(last_pair);
            }
        });
    } catch (const JPEG_ERROR& refused) {
        error = text_of(refused);
        return false;
    }
    return true;
}

int jpeg_read_image(BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (!jpeg_read_picture(file, frame, error))
        throw_error(error);
    return 1;
}

bool jpeg_decode_packed(BYTE_FILE& file, FBUF& target, bool sum_difference, QString& error)
{
    try {
        decode_packed(file, target.Width() * 2, target.Height(), sum_difference,
                      [&](int row, const uint8_t* packed, int width) {
                          std::memcpy(target.Row(row), packed, size_t(width) * 2);
                      });
    } catch (const JPEG_ERROR& refused) {
        error = text_of(refused);
        return false;
    }
    return true;
}

int jpeg_decode_to_422(BYTE_FILE& file, FBUF& target, bool sum_difference)
{
    QString error;
    if (!jpeg_decode_packed(file, target, sum_difference, error))
        throw_error(error);
    return 1;
}

namespace
{
// The import's steps show nothing: a refusal's words go to the record.
bool jpeg_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    try {
        const JPEG_INFO info = jpeg_read_info(reader_of(file));
        record.SetSize(info.width, info.height);
        record.SetHasAlpha(false);
        return true;
    } catch (const JPEG_ERROR& error) {
        record.SetErrorText(text_of(error));
        return false;
    }
}

// A damaged picture fails as every other format's does: the library's words go to the
// record, whose reader reports them with the file's name; nothing is thrown past the open.
bool jpeg_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (jpeg_read_picture(file, frame, error))
        return true;
    record.SetErrorText(error);
    return false;
}

} // namespace

void register_jpeg_import()
{
    register_picture_format(PIC_JPEG, {jpeg_header, jpeg_pixels});
}
