// TIFF reading and writing.

#include "fileio/tiff.h"

#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Decodes strip-based TIFF pictures (grey, RGB, RGBA or inks) into a frame buffer and writes 24-
// or 32-bit ones uncompressed. For reading, Parse loads the first directory into a tag map, copies
// the tags it needs into fields and ends in Check, which refuses what the decoder has no path for.
// Decode relies on those fields, so it may run only after a successful Parse on the same reader;
// it takes strip after strip through reading, bit reversal, PackBits and the predictor to a store
// method. The writer computes every file position first, because its directory goes out ahead of
// the pixels.
enum TIFF_TAG : uint16_t {
    tag_image_width = 256,
    tag_image_length = 257,
    tag_bits_per_sample = 258,
    tag_compression = 259,
    tag_photometric = 262,
    tag_strip_offsets = 273,
    tag_samples_per_pixel = 277,
    tag_rows_per_strip = 278,
    tag_strip_byte_counts = 279,
    tag_fill_order = 266,
    tag_planar_configuration = 284,
    tag_predictor = 317,
    tag_color_map = 320,
    tag_ink_set = 332,
};
constexpr int photometric_separated = 5;   // inks: C, M, Y, K
enum TIFF_TYPE : uint16_t { type_byte = 1, type_ascii = 2, type_short = 3, type_long = 4, type_rational = 5 };
constexpr int compression_none = 1;
constexpr int compression_packbits = 32773;
// A directory longer than this is no picture's: the file is refused before the entries
// are read.
constexpr uint32_t max_directory_entries = 4096;
// Larger sides are refused before anything is sized from them (pictures are imported at
// 3000 pixels a side at most).
constexpr uint32_t max_side = 32768;

QString corrupt_text()
{
    return QStringLiteral("Error: Data in original file is corrupt");
}

// Stored bytes of fill order 2 hold their bits from the least significant up; decoding
// wants them the other way.
void reverse_bits(uint8_t* data, int64_t size)
{
    // Built once, on the first call. Bit 0 moves to bit 7, bit 1 to bit 6 and so on, so 0x01
    // becomes 0x80 and 0x06 becomes 0x60.
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (i & (1 << bit))
                    r |= 0x80 >> bit;
            t[size_t(i)] = uint8_t(r);
        }
        return t;
    }();
    for (int64_t i = 0; i < size; ++i)
        data[i] = table[data[i]];
}

// One directory entry as it stands: the value field's four bytes in file order.
struct ENTRY {
    uint16_t type = 0;
    uint32_t count = 0;
    // Kept undecoded because its meaning depends on type and count: values of four bytes or fewer
    // stand here, while longer arrays leave their file offset here instead.
    uint8_t value[4] = {};
};

// Holds a reference to the file, which must outlive the reader, and moves the file's position with
// every read. Positions count from the start of the file, wherever it stood when the reader was
// made.
class TIFF_READER {
public:
    TIFF_READER(BYTE_FILE& file) : m_file(file), m_length(file.Length()) {}

    // Byte order, magic and the first directory; then the checks. 0 with a message, or
    // with none for a file that is no TIFF.
    int Parse(QString& error);
    // Fills the top-left width by height pixels of the frame. A failure part-way leaves the strips
    // already stored in the frame, so the caller must not treat it as untouched after a 0.
    int Decode(FBUF& frame, QString& error);

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t samples = 1;
    // The samples are inks (C, M, Y, K; a fifth is the key): stored as they are read, each
    // pixel made colour once the picture is whole.
    bool inks = false;
    // Depends on inks, which Check sets, so it is meaningful only after Parse has succeeded. Four
    // samples mean RGB with alpha, but for inks the fourth is K and only a fifth is alpha.
    bool HasAlpha() const { return samples == (inks ? 5u : 4u); }

private:
    uint16_t Get16(const uint8_t* b) const
    {
        return m_little ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
    }
    uint32_t Get32(const uint8_t* b) const
    {
        return m_little ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                        : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    }
    // The bounds test subtracts instead of adding position and count, so a huge count cannot
    // overflow past it. With a length of 100 and position 90, a count of 10 passes and 11 is
    // refused before the file is touched.
    bool ReadAt(int64_t position, void* out, int64_t count)
    {
        if (position < 0 || count < 0 || position > m_length || count > m_length - position)
            return false;
        m_file.Seek(position);
        return m_file.Read(out, count) == count;
    }
    const ENTRY* Find(uint16_t tag) const
    {
        const auto found = m_entries.find(tag);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    // The tag's first value (SHORT or LONG; a SHORT stands in the field's first two bytes
    // in either byte order), or the default when the tag is absent.
    uint32_t Single(uint16_t tag, uint32_t fallback) const;
    // Every value of a SHORT or LONG tag, inside the field or at its offset; false when
    // they do not lie within the file or are of another type.
    bool Values(uint16_t tag, std::vector<uint32_t>& out, uint32_t limit);
    int Check(QString& error);
    void UndoPredictor(uint8_t* data, int rows, int64_t row_bytes, int channels) const;
    void StoreGrey(FBUF& frame, int y0, int rows, const uint8_t* data, int64_t row_bytes) const;
    void StoreChunky(FBUF& frame, int y0, int rows, const uint8_t* data) const;
    void StorePlane(FBUF& frame, int plane, int y0, int rows, const uint8_t* data) const;

    BYTE_FILE& m_file;
    int64_t m_length;
    bool m_little = true;
    // Filled by Parse and only looked up afterwards; Find's pointers lead into this map.
    std::map<uint16_t, ENTRY> m_entries;
    // The depth of grey pictures only. With three or more samples the tag usually holds an offset
    // to an array, so this number is then no depth and Check reads the array through Values.
    uint32_t m_bits = 1;
    uint32_t m_planar = 1;
    uint32_t m_compression = compression_none;
    uint32_t m_predictor = 1;
    // Kept apart from 0, which means white is zero: StoreGrey falls back on the byte order only
    // when the tag is missing.
    int m_photometric = -1;   // -1: no such tag
    uint32_t m_rows_per_strip = 0;
    bool m_reversed_bits = false;   // fill order 2: the bits of every stored byte run backwards
};

uint32_t TIFF_READER::Single(uint16_t tag, uint32_t fallback) const
{
    const ENTRY* entry = Find(tag);
    if (!entry || entry->count == 0)
        return fallback;
    // The type must be respected here: a big-endian SHORT 8 stands as 00 08 00 00, which Get32
    // would turn into 524288.
    if (entry->type == type_short)
        return Get16(entry->value);
    if (entry->type == type_long)
        return Get32(entry->value);
    if (entry->type == type_byte)
        return entry->value[0];
    // Any other type counts as if the tag were absent.
    return fallback;
}

bool TIFF_READER::Values(uint16_t tag, std::vector<uint32_t>& out, uint32_t limit)
{
    out.clear();
    const ENTRY* entry = Find(tag);
    // An absent tag is no failure: out stays empty and the caller decides what that means. Check
    // takes it as 1 bit per sample, and Decode can do without byte counts for a single strip.
    if (!entry)
        return true;
    // The limit is tested before anything is sized from the count, so a damaged entry cannot ask
    // for a vector of billions of values.
    if ((entry->type != type_short && entry->type != type_long) || entry->count > limit)
        return false;
    const int size = entry->type == type_short ? 2 : 4;
    const int64_t bytes = int64_t(entry->count) * size;
    // At least four bytes, so that the whole value field can be copied below even when the values
    // take fewer, or none.
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(bytes, 4)));
    // Up to four bytes of values stand in the field itself: two SHORTs or one LONG. Three SHORTs
    // take six bytes, so the field then holds their file offset.
    if (bytes <= 4)
        std::memcpy(data.data(), entry->value, 4);
    else if (!ReadAt(Get32(entry->value), data.data(), bytes))
        return false;
    out.reserve(entry->count);
    for (uint32_t i = 0; i < entry->count; ++i)
        out.push_back(size == 2 ? Get16(&data[size_t(i) * 2]) : Get32(&data[size_t(i) * 4]));
    return true;
}

int TIFF_READER::Parse(QString& error)
{
    uint8_t header[8];
    if (!ReadAt(0, header, 8))
        return 0;
    // The byte order has to be settled first, since Get16 and Get32 depend on it from the next
    // check onwards.
    if (header[0] == 'I' && header[1] == 'I')
        m_little = true;
    else if (header[0] == 'M' && header[1] == 'M')
        m_little = false;
    else
        return 0;
    if (Get16(header + 2) != 42)
        return 0;
    // Held in 64 bits, so adding 2 to an offset near 4 GB does not wrap before ReadAt compares it
    // with the file's length.
    const int64_t directory = Get32(header + 4);
    uint8_t count_bytes[2];
    if (!ReadAt(directory, count_bytes, 2)) {
        error = corrupt_text();
        return 0;
    }
    const uint32_t count = Get16(count_bytes);
    if (count > max_directory_entries) {
        error = corrupt_text();
        return 0;
    }
    std::vector<uint8_t> entries(size_t(count) * 12);
    // An empty directory skips the read and leaves every tag at its default; the width is then 0
    // and Check refuses the picture.
    if (count && !ReadAt(directory + 2, entries.data(), int64_t(entries.size()))) {
        error = corrupt_text();
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Twelve bytes per entry: tag at 0, type at 2, count at 4 and the value field at 8.
        const uint8_t* e = &entries[size_t(i) * 12];
        ENTRY entry;
        entry.type = Get16(e + 2);
        entry.count = Get32(e + 4);
        std::memcpy(entry.value, e + 8, 4);
        m_entries.emplace(Get16(e), entry);   // the first of repeated tags counts
    }
    width = Single(tag_image_width, 0);
    height = Single(tag_image_length, 0);
    samples = Single(tag_samples_per_pixel, 1);
    m_bits = Single(tag_bits_per_sample, 1);
    m_planar = Single(tag_planar_configuration, 1);
    m_compression = Single(tag_compression, compression_none);
    m_predictor = Single(tag_predictor, 1);
    m_rows_per_strip = Single(tag_rows_per_strip, 0);
    m_reversed_bits = Single(tag_fill_order, 1) == 2;
    // Asking Find first keeps -1 for a missing tag; a default from Single could not be told from a
    // stored 0.
    if (Find(tag_photometric))
        m_photometric = int(Single(tag_photometric, 0));
    return Check(error);
}

// Narrows the picture to the combinations Decode and the store methods handle, and sets inks on
// the way. Some refusals, such as a zero or oversized side or two samples, return 0 and leave
// error as it was, so callers cannot rely on a message.
int TIFF_READER::Check(QString& error)
{
    if (Find(tag_color_map) || m_photometric == 3) {
        error = QStringLiteral("Can not import colormapped files");
        return 0;
    }
    // Later code leans on this: Decode divides by a strip height taken from height, and the sides
    // are cast to int.
    if (width == 0 || height == 0 || width > max_side || height > max_side)
        return 0;
    if (samples == 1) {
        if (m_bits != 1 && m_bits != 2 && m_bits != 4 && m_bits != 8) {
            error = QStringLiteral("Can not import files with %1 bits per sample").arg(m_bits);
            return 0;
        }
        // Grey is white-is-zero or black-is-zero; a mask or anything else is no picture here.
        if (m_photometric > 1) {
            error = QStringLiteral("Can not import files with photometric interpretation %1").arg(m_photometric);
            return 0;
        }
    } else if (samples >= 3 && samples <= 5) {
        std::vector<uint32_t> bits;
        if (!Values(tag_bits_per_sample, bits, samples)) {
            error = corrupt_text();
            return 0;
        }
        // Absent, the depth is 1 bit; a single value stands for every sample.
        uint32_t wrong = bits.empty() ? 1 : 0;
        for (uint32_t b : bits)
            if (b != 8) {
                wrong = b;
                break;
            }
        if (wrong) {
            error = QStringLiteral("Can not import files with %1 bit(s) per sample and %2 sample(s)").arg(wrong).arg(samples);
            return 0;
        }
        // Tested only for several samples; grey has a single plane, and Decode ignores the plane
        // configuration for it.
        if (m_planar != 1 && m_planar != 2) {
            error = QStringLiteral("Unrecognized plane configuration %1").arg(m_planar);
            return 0;
        }
        if (m_photometric == photometric_separated) {
            // Inks are C, M, Y and K unless the ink set says otherwise; a fifth sample is
            // the key, which a plane of its own has no room for beside the four.
            const uint32_t ink_set = Single(tag_ink_set, 1);
            if (ink_set != 1 || samples < 4) {
                error = QStringLiteral("Can not import files with %1 inks of ink set %2").arg(samples).arg(ink_set);
                return 0;
            }
            // StorePlane has four byte places per pixel, and C, M, Y and K take them all until
            // Decode turns them into colour.
            if (samples == 5 && m_planar == 2) {
                error = QStringLiteral("Can not import inks with a key in planes");
                return 0;
            }
            inks = true;
        } else if (samples == 5) {
            return 0;
        } else if (m_photometric != -1 && m_photometric != 2) {
            // YCbCr, Lab and the rest are not RGB: read as RGB they would show wrong colours.
            error = QStringLiteral("Can not import files with photometric interpretation %1").arg(m_photometric);
            return 0;
        }
    } else {
        return 0;
    }
    if (m_compression != compression_none && m_compression != compression_packbits) {
        error = QStringLiteral("Unsupported TIFF compression %1").arg(m_compression);
        return 0;
    }
    return 1;
}

// Each sample was stored as the difference from the same channel of the pixel to its left. Adding
// from left to right restores them, modulo 256: with one channel 10, 5, 255 becomes 10, 15, 14.
// The first pixel of each row is stored whole, so the sum starts afresh there and rows do not
// depend on each other.
void TIFF_READER::UndoPredictor(uint8_t* data, int rows, int64_t row_bytes, int channels) const
{
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = data + r * row_bytes;
        for (int64_t i = channels; i < row_bytes; ++i)
            row[i] = uint8_t(row[i] + row[i - channels]);
    }
}

void TIFF_READER::StoreGrey(FBUF& frame, int y0, int rows, const uint8_t* data, int64_t row_bytes) const
{
    // Without a photometric tag the byte order decides, as the files of the old writers
    // meant it: a big-endian bilevel picture is white on 0.
    const bool white_is_zero = m_photometric == -1 ? (!m_little && m_bits == 1) : m_photometric == 0;
    // The table spreads the levels evenly over 0 to 255: 2 bits give 0, 85, 170 and 255, and 4
    // bits give multiples of 17. Every entry is opaque. At least 1 bit is needed, or the division
    // by levels - 1 would be by zero; Check sees to that.
    const int levels = 1 << m_bits;
    uint32_t table[256];
    for (int i = 0; i < levels; ++i) {
        const uint32_t g = uint32_t(i * 255 / (levels - 1));
        const uint32_t v = white_is_zero ? 255 - g : g;
        table[i] = 0xFF000000u | v << 16 | v << 8 | v;
    }
    const int per_byte = 8 / int(m_bits);
    const uint32_t mask = uint32_t(levels - 1);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = data + r * row_bytes;
        uint32_t* out = frame.Row(y0 + r);
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t byte = row[x / uint32_t(per_byte)];
            // Pixels are packed from the high bits down. At 2 bits, pixel 5 lies in byte 1 as its
            // second pixel, so the shift is 8 - 2 * 2 = 4. Each row starts on a new byte, which is
            // why row_bytes is rounded up in Decode.
            const int shift = 8 - int(m_bits) * (int(x % uint32_t(per_byte)) + 1);
            out[x] = table[(byte >> shift) & mask];
        }
    }
}

// The colour of inks C, M, Y, K (0 no ink, 255 full): red = (255 - C)(255 - K) / 255,
// green with M, blue with Y, rounded; the imaging library's conversion to sRGB.
uint32_t colour_of_inks(uint32_t c, uint32_t m, uint32_t y, uint32_t k, uint32_t alpha)
{
    // What the key ink leaves of the white. With C 100 and K 55 it is 200, and red becomes (155 *
    // 200 + 127) / 255 = 122.
    const uint32_t paper = 255 - k;
    const uint32_t r = ((255 - c) * paper + 127) / 255, g = ((255 - m) * paper + 127) / 255,
                   b = ((255 - y) * paper + 127) / 255;
    return alpha << 24 | r << 16 | g << 8 | b;
}

// Expects the samples of each pixel side by side, 8 bits each. Three samples carry no alpha, so
// the frame's own alpha byte is kept; the other forms replace the whole word.
void TIFF_READER::StoreChunky(FBUF& frame, int y0, int rows, const uint8_t* data) const
{
    const int64_t row_bytes = int64_t(width) * samples;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* p = data + r * row_bytes;
        uint32_t* out = frame.Row(y0 + r);
        if (inks) {
            for (uint32_t x = 0; x < width; ++x, p += samples)
                out[x] = colour_of_inks(p[0], p[1], p[2], p[3], samples == 5 ? p[4] : 255);
        } else if (samples == 4) {
            for (uint32_t x = 0; x < width; ++x, p += 4)
                out[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        } else {
            for (uint32_t x = 0; x < width; ++x, p += 3)
                out[x] = (out[x] & 0xFF000000u) | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
}

// Changes one byte of each pixel and keeps the other three, so the planes can be laid over each
// other in separate passes. Plane 1 shifts by 8 and keeps 0xFFFF00FF. With three planes the alpha
// byte stays as the frame had it.
void TIFF_READER::StorePlane(FBUF& frame, int plane, int y0, int rows, const uint8_t* data) const
{
    // Planes R, G, B, A go to the bytes 2, 1, 0, 3 of each pixel.
    static const int byte_of_plane[4] = {2, 1, 0, 3};
    const int shift = byte_of_plane[plane] * 8;
    const uint32_t keep = ~(0xFFu << shift);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* p = data + int64_t(r) * width;
        uint32_t* out = frame.Row(y0 + r);
        for (uint32_t x = 0; x < width; ++x)
            out[x] = (out[x] & keep) | uint32_t(p[x]) << shift;
    }
}

int TIFF_READER::Decode(FBUF& frame, QString& error)
{
    if (frame.Width() < int64_t(width) || frame.Height() < int64_t(height) || !frame.HasPixels())
        return 0;
    // A missing, zero or oversized strip height means one strip for the whole picture, which also
    // keeps the division below from being by zero.
    const uint32_t rows_per_strip =
        m_rows_per_strip == 0 || m_rows_per_strip > height ? height : m_rows_per_strip;
    const uint32_t strips_per_plane = (height + rows_per_strip - 1) / rows_per_strip;
    const bool planar = samples > 1 && m_planar == 2;
    const uint32_t planes = planar ? samples : 1;
    // All strips of the first plane come before those of the second. With height 10, 4 rows per
    // strip and 3 planes there are 3 strips per plane and 9 in all; strip 8 is plane 2, first row
    // 8, with 2 rows left.
    const uint32_t strips = strips_per_plane * planes;
    const int64_t row_bytes = samples == 1 ? (int64_t(width) * m_bits + 7) / 8
                              : planar     ? int64_t(width)
                                           : int64_t(width) * samples;

    std::vector<uint32_t> offsets, counts;
    // Offsets may not be missing, since nothing else tells where a strip lies. More entries than
    // strips are refused too, through the limit.
    if (!Values(tag_strip_offsets, offsets, strips) || offsets.size() < strips) {
        error = corrupt_text();
        return 0;
    }
    if (!Values(tag_strip_byte_counts, counts, strips)) {
        error = corrupt_text();
        return 0;
    }
    if (counts.empty() && strips == 1) {
        // No byte counts: the one strip runs to its rows' end, or for PackBits to the
        // file's end.
        const int64_t rest = std::max<int64_t>(m_length - offsets[0], 0);
        counts.push_back(uint32_t(std::min<int64_t>(
            m_compression == compression_packbits ? rest : row_bytes * height, 0xFFFFFFFFu)));
    }
    if (counts.size() < strips) {
        error = corrupt_text();
        return 0;
    }

    // Declared outside the loop so that their storage is reused from strip to strip.
    std::vector<uint8_t> raw, unpacked;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t plane = s / strips_per_plane;
        const uint32_t first_row = (s % strips_per_plane) * rows_per_strip;
        const int rows = int(std::min(rows_per_strip, height - first_row));
        const int64_t need = row_bytes * rows;
        const int64_t offset = offsets[s];
        const int64_t size = counts[s];
        // Both tests come before the buffer for the stored bytes is sized, so that buffer never
        // exceeds the file's own length. This one also makes the remainder in the next test
        // positive.
        if (offset >= m_length) {
            error = QStringLiteral("FseekBuf: invalid offset: %1").arg(offset);
            return 0;
        }
        if (size > m_length - offset) {
            error = QStringLiteral("BufferTiffImage: FreadBuf should return %1 but returns %2")
                        .arg(size)
                        .arg(m_length - offset);
            return 0;
        }
        const uint8_t* data = nullptr;
        if (m_compression == compression_packbits) {
            raw.resize(size_t(size));
            unpacked.resize(size_t(need));
            if (!ReadAt(offset, raw.data(), size)) {
                error = corrupt_text();
                return 0;
            }
            // Must precede unpacking, because the packet lengths are reversed along with the pixel
            // bytes.
            if (m_reversed_bits)
                reverse_bits(raw.data(), size);
            // The strip must fill its rows exactly and use up all its stored bytes; too little or
            // too much output counts as corrupt.
            if (unpack_packbits(raw.data(), size, unpacked.data(), need) != size) {
                error = corrupt_text();
                return 0;
            }
            data = unpacked.data();
        } else {
            // A strip shorter than its rows cannot fill them.
            if (size < need) {
                error = corrupt_text();
                return 0;
            }
            // Only the bytes the rows need are read; a longer strip is accepted and its surplus
            // ignored.
            raw.resize(size_t(need));
            if (!ReadAt(offset, raw.data(), need)) {
                error = corrupt_text();
                return 0;
            }
            if (m_reversed_bits)
                reverse_bits(raw.data(), need);
            data = raw.data();
        }
        // Horizontal differencing undone on the decoded bytes, compressed or not: the
        // predictor describes the samples, not the coding.
        if (m_predictor == 2 && (samples > 1 || m_bits == 8))
            UndoPredictor(const_cast<uint8_t*>(data), rows, row_bytes, planar || samples == 1 ? 1 : int(samples));
        if (samples == 1)
            StoreGrey(frame, int(first_row), rows, data, row_bytes);
        else if (planar)
            StorePlane(frame, int(plane), int(first_row), rows, data);
        else
            StoreChunky(frame, int(first_row), rows, data);
    }
    // Planes of inks lie in the pixels as C, M, Y, K where red, green, blue and the key go.
    if (inks && planar)
        for (uint32_t y = 0; y < height; ++y) {
            uint32_t* row = frame.Row(int(y));
            for (uint32_t x = 0; x < width; ++x) {
                // This waits until all planes are stored, since each colour needs all four inks of
                // its pixel. StorePlane left C, M and Y in the red, green and blue bytes and K in
                // the alpha byte; the result is opaque.
                const uint32_t p = row[x];
                row[x] = colour_of_inks(p >> 16 & 255, p >> 8 & 255, p & 255, p >> 24, 255);
            }
        }
    return 1;
}

// ---- writing -------------------------------------------------------------------------

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
int64_t align4(int64_t position)
{
    return (position + 3) & ~int64_t(3);
}
} // namespace

// Expands packets until the input ends and returns the bytes consumed, or -1 if a packet overruns
// either buffer or the output is not filled exactly. A control byte n from 0 to 127 copies the
// next n + 1 bytes, -1 to -127 repeats the next byte 1 - n times, and -128 does nothing. The bytes
// 2, a, b, c, -2, d give a, b, c, d, d, d and return 6.
int64_t unpack_packbits(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size)
{
    int64_t in = 0, produced = 0;
    while (in < size) {
        // The cast to a signed byte makes 0xFE count as -2, a run of three, instead of 254.
        const int n = int8_t(data[in++]);
        if (n >= 0) {
            const int64_t count = n + 1;
            if (count > size - in || count > out_size - produced)
                return -1;
            std::memcpy(out + produced, data + in, size_t(count));
            in += count;
            produced += count;
        } else if (n != -128) {
            const int64_t count = 1 - n;
            if (in >= size || count > out_size - produced)
                return -1;
            std::memset(out + produced, data[in++], size_t(count));
            produced += count;
        }
    }
    return produced == out_size ? in : -1;
}

// Runs the same checks as read_tiff without decoding a strip, so the caller can size a frame from
// info first. On failure info is left as it was.
int read_tiff_header(BYTE_FILE& file, TIFF_INFO& info, QString& error)
{
    TIFF_READER reader(file);
    if (!reader.Parse(error))
        return 0;
    info.width = int(reader.width);
    info.height = int(reader.height);
    info.samples = int(reader.samples);
    info.has_alpha = reader.HasAlpha();
    return 1;
}

int read_tiff(BYTE_FILE& file, FBUF& frame, QString& error)
{
    TIFF_READER reader(file);
    if (!reader.Parse(error))
        return 0;
    return reader.Decode(frame, error);
}

// Returns 0 before writing anything when the depth, the sides or the total size do not fit. The
// offsets stored count from the first byte written here, so the file must stand at its start.
int write_tiff(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel)
{
    if ((bits_per_pixel != 24 && bits_per_pixel != 32) || !frame.HasPixels())
        return 0;
    const int width = frame.Width(), height = frame.Height();
    // Width and height are stored as SHORT values, which end at 65535.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    const int samples = bits_per_pixel / 8;
    const int rows_per_strip = 4;
    const int strips = (height + rows_per_strip - 1) / rows_per_strip;
    const int64_t strip_bytes = int64_t(width) * rows_per_strip * samples;

    // The directory at 8 with its 15 entries, then the value area from 194 in entry order.
    constexpr int entries = 15;
    constexpr int values_at = 8 + 2 + entries * 12 + 4;
    const int64_t bits_at = values_at;
    // Space for both arrays is reserved even when a single strip leaves it unused. For 10 by 10
    // pixels at 24 bits there are 3 strips: offsets at 200, counts at 212, resolutions at 224 and
    // 232, and pixels from 240.
    const int64_t offsets_at = bits_at + 2 * samples;
    const int64_t counts_at = offsets_at + 4 * int64_t(strips);
    const int64_t xres_at = counts_at + 4 * int64_t(strips);
    const int64_t yres_at = xres_at + 8;
    const int64_t values_end = yres_at + 8;
    // Counts the last strip as a full one, so the sum is an upper bound; once it passes, every
    // position below fits the 32-bit fields.
    if (align4(values_end) + int64_t(strips) * align4(strip_bytes) > 0xFFFFFFFFll)
        return 0;

    std::vector<uint32_t> strip_offsets(static_cast<size_t>(strips)), strip_counts(static_cast<size_t>(strips));
    int64_t position = align4(values_end);
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(rows_per_strip, height - s * rows_per_strip);
        strip_offsets[size_t(s)] = uint32_t(position);
        // The count leaves out the padding, while the next strip's position includes it.
        strip_counts[size_t(s)] = uint32_t(int64_t(width) * rows * samples);
        position = align4(position + strip_counts[size_t(s)]);
    }

    std::vector<uint8_t> head(size_t(align4(values_end)), 0);
    head[0] = head[1] = 'I';
    put16(head, 2, 42);
    put32(head, 4, 8);
    put16(head, 8, entries);
    struct IFD_ENTRY {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // TIFF wants the entries in ascending tag order, so a new one must go in its place and the
    // entry count, from which values_at follows, must grow with it. An entry whose values exceed
    // four bytes gives their position; the single strip's offset and count stand in the entry
    // itself.
    const IFD_ENTRY table[entries] = {
        {254, type_long, 1, 0},
        {tag_image_width, type_short, 1, uint32_t(width)},
        {tag_image_length, type_short, 1, uint32_t(height)},
        {tag_bits_per_sample, type_short, uint32_t(samples), uint32_t(bits_at)},
        {tag_compression, type_short, 1, compression_none},
        {tag_photometric, type_short, 1, 2},
        {tag_strip_offsets, type_long, uint32_t(strips), strips == 1 ? strip_offsets[0] : uint32_t(offsets_at)},
        {tag_samples_per_pixel, type_short, 1, uint32_t(samples)},
        {tag_rows_per_strip, type_short, 1, uint32_t(rows_per_strip)},
        {tag_strip_byte_counts, type_long, uint32_t(strips), strips == 1 ? strip_counts[0] : uint32_t(counts_at)},
        {282, type_rational, 1, uint32_t(xres_at)},
        {283, type_rational, 1, uint32_t(yres_at)},
        {tag_planar_configuration, type_short, 1, 1},
        {296, type_short, 1, 1},
        {tag_predictor, type_short, 1, 1},
    };
    for (int i = 0; i < entries; ++i) {
        const size_t at = size_t(10 + 12 * i);
        put16(head, at, table[i].tag);
        put16(head, at + 2, table[i].type);
        put32(head, at + 4, table[i].count);
        // A lone SHORT belongs in the first two bytes of the field; the other two stay 0 from the
        // vector's initial fill.
        if (table[i].type == type_short && table[i].count == 1)
            put16(head, at + 8, uint16_t(table[i].value));
        else
            put32(head, at + 8, table[i].value);
    }
    // No further directory follows.
    put32(head, size_t(8 + 2 + entries * 12), 0);
    for (int i = 0; i < samples; ++i)
        put16(head, size_t(bits_at + 2 * i), 8);
    if (strips > 1)
        for (int s = 0; s < strips; ++s) {
            put32(head, size_t(offsets_at + 4 * s), strip_offsets[size_t(s)]);
            put32(head, size_t(counts_at + 4 * s), strip_counts[size_t(s)]);
        }
    // Together the two resolutions state a 4:3 picture whatever its pixel count.
    put32(head, size_t(xres_at), uint32_t(3 * width));
    put32(head, size_t(xres_at + 4), 1);
    put32(head, size_t(yres_at), uint32_t(4 * height));
    put32(head, size_t(yres_at + 4), 1);
    file.Write(head.data(), int64_t(head.size()));

    // Sized for a full strip. Four rows always make a multiple of four bytes, so only a shorter
    // last strip can need padding.
    std::vector<uint8_t> strip(static_cast<size_t>(align4(strip_bytes)));
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(rows_per_strip, height - s * rows_per_strip);
        uint8_t* out = strip.data();
        for (int r = 0; r < rows; ++r) {
            const uint32_t* row = frame.Row(s * rows_per_strip + r);
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                *out++ = uint8_t(p >> 16);
                *out++ = uint8_t(p >> 8);
                *out++ = uint8_t(p);
                if (samples == 4)
                    *out++ = uint8_t(p >> 24);
            }
        }
        const int64_t written = strip_counts[size_t(s)];
        // Clears the padding, which would otherwise carry pixels of the strip before. A last strip
        // of one row, 5 pixels wide at 24 bits, has 15 bytes and gets one zero, which keeps the
        // file in step with the positions computed above.
        std::memset(strip.data() + written, 0, size_t(align4(written) - written));
        file.Write(strip.data(), align4(written));
    }
    return 1;
}
