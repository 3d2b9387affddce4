// The saved graphic's header, stored pictures and frame record, read with pread from a file
// that is never trusted: every position is a 64-bit sum checked against the file's length
// (or the header's 500 bytes, or the row) before it is used.

#include "plugins/reader/graphic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace graphic_file;

namespace
{
// The value is built byte by byte, so p needs no alignment and the host's byte order does not
// matter: bytes 34 12 give 0x1234.
uint16_t u16_at(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t u32_at(const uint8_t* p)
{
    // Each byte is widened to 32 bits before its shift; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void put_u32(uint8_t* p, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(value >> (8 * k));
}

// All n bytes at offset, or false (end of file, or the system refused).
bool read_exact(int fd, uint64_t offset, void* buffer, size_t n)
{
    // pread takes its position as an argument, so the descriptor's own file position is neither
    // used nor moved. A short read is carried on from where it stopped.
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file. On failure the buffer may already hold the first part of
        // the data, so callers must not use it.
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// Windows-1252 for the Unicode characters of its 0x80 to 0x9F row; others there are '?'.
uint8_t cp1252_byte(uint16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return uint8_t(unit);
    static constexpr uint16_t row[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // The index is the low part of the byte: 0x2122 stands at index 25 and gives 0x99. Zero
    // entries are the positions without a character. Units 0x80 to 0x9F themselves match nothing
    // here and become '?'.
    for (int i = 0; i < 32; ++i)
        if (row[i] != 0 && row[i] == unit)
            return uint8_t(0x80 + i);
    return '?';
}

// A cursor over the header's first 500 bytes: every read past them fails.
struct HEADER_CURSOR {
    const uint8_t* bytes;
    uint64_t at = 0;
    // Once set it stays set, and later reads return 0 without moving the cursor. A caller can
    // therefore read several fields in a row and test it once at the end.
    bool failed = false;

    bool Has(uint64_t n) const { return !failed && at + n <= uint64_t(header_bytes); }
    uint8_t U8()
    {
        if (!Has(1)) {
            failed = true;
            return 0;
        }
        return bytes[at++];
    }
    uint16_t U16()
    {
        if (!Has(2)) {
            failed = true;
            return 0;
        }
        const uint16_t value = u16_at(bytes + at);
        at += 2;
        return value;
    }
    uint32_t U32()
    {
        if (!Has(4)) {
            failed = true;
            return 0;
        }
        const uint32_t value = u32_at(bytes + at);
        at += 4;
        return value;
    }
    void Skip(uint64_t n)
    {
        if (!Has(n))
            failed = true;
        else
            at += n;
    }

    // A length with the archive's escapes: a byte, 255 then 16 bits, 0xFFFF then 32 bits.
    // wide_mark is set when the 16-bit value is the UTF-16 mark instead.
    uint64_t Length(bool allow_wide_mark, bool* wide_mark)
    {
        // A byte below 255 is the length itself. FF 2C 01 gives 300, and FF FF FF is followed by a
        // 32-bit length. FF FE FF is the UTF-16 mark: the result is then 0, and the real length
        // follows and needs a second call.
        uint64_t length = U8();
        if (length == 0xFF) {
            const uint16_t word = U16();
            if (allow_wide_mark && word == 0xFFFE) {
                *wide_mark = true;
                return 0;
            }
            length = word == 0xFFFF ? uint64_t(U32()) : uint64_t(word);
        }
        return length;
    }

    // An archive text: its first room - 1 bytes kept (UTF-16 as Windows-1252), terminated.
    void Text(char* out, size_t room)
    {
        bool wide = false;
        uint64_t length = Length(true, &wide);
        if (wide) {
            bool again = false;
            // The mark is not accepted twice: here 0xFFFE is an ordinary length of 65534, which
            // the test below refuses.
            length = Length(false, &again);
        }
        const uint64_t unit = wide ? 2 : 1;
        // The whole text must lie in the header, even the part that will be cut off. On failure
        // out is left as it was.
        if (failed || length > uint64_t(header_bytes) || !Has(length * unit)) {
            failed = true;
            return;
        }
        size_t kept = 0;
        // One place is held back for the terminator, so room must be at least 1. With room 4 and a
        // text of 6, three characters are kept.
        for (uint64_t i = 0; i < length && kept + 1 < room; ++i)
            out[kept++] = char(wide ? cp1252_byte(u16_at(bytes + at + 2 * i)) : bytes[at + i]);
        out[kept] = '\0';
        // The cursor passes the full text and not just the kept part; otherwise the next field
        // would be read from the middle of this one.
        at += length * unit;
    }
};

// A picture record's header: the count byte, its 5-byte entries, the 42-byte header. A
// record that cannot be read whole is absent (zeroed header, no table offset).
void read_picture_header(int fd, uint64_t file_size, uint32_t offset, uint8_t header[picture_header_bytes],
                         uint64_t* table_offset)
{
    std::memset(header, 0, picture_header_bytes);
    *table_offset = 0;
    if (offset == 0 || offset >= file_size)
        return;
    // The count byte, at most 255 entries and the header, in one read.
    uint8_t record[1 + 255 * 5 + picture_header_bytes];
    // Near the end of the file fewer bytes than the largest record remain; that is no error until
    // the actual count byte shows that they are too few.
    const uint64_t available = std::min<uint64_t>(sizeof record, file_size - offset);
    if (!read_exact(fd, offset, record, size_t(available)))
        return;
    // A count of 2 puts the header at byte 11 of the record and the row table 53 bytes after the
    // record's offset.
    const uint64_t skipped = 1 + uint64_t(record[0]) * 5;
    if (skipped + picture_header_bytes > available)
        return;
    std::memcpy(header, record + skipped, picture_header_bytes);
    *table_offset = offset + skipped + picture_header_bytes;
}

// Gives up the frame record without failing the whole graphic: the frame fields go back to zero
// and the note says why. The y origin is among them because read_frame_record fills it before its
// last checks.
void drop_frame(GRAPHIC_FILE_INFO& info, const char* why)
{
    info.frame_data_offset = 0;
    info.frame_data_size = 0;
    info.frame_width = 0;
    info.frame_height = 0;
    info.frame_y_origin = 0;
    info.frame_note = why;
}

// The frame record: its size, its Targa header, its pixels within the file; the strip's
// width of a crawl of tiles, the size a roll's or crawl's data gives.
void read_frame_record(int fd, GRAPHIC_FILE_INFO& info)
{
    // Held in 64 bits so that the sums below cannot wrap, whatever 32-bit offset the file gives.
    const uint64_t offset = info.frame_offset;
    uint8_t record[4 + frame_header_bytes];
    if (offset + sizeof record > info.file_size || !read_exact(fd, offset, record, sizeof record))
        return drop_frame(info, "the frame record lies past the end of the file");
    const uint32_t size = u32_at(record);
    const uint8_t* targa = record + 4;
    // The size counts the Targa header but not its own four bytes, so a smaller value would make
    // the subtraction for data_size wrap.
    if (size < uint32_t(frame_header_bytes))
        return drop_frame(info, "the frame record is shorter than its header");
    // Only the uncompressed 32-bit form without an image ID or colour map has its pixels at
    // 22 bytes; the others are the program's to read.
    if (targa[0] != 0 || targa[1] != 0 || targa[2] != 2 || targa[16] != 32)
        return drop_frame(info, "the frame record is not an uncompressed 32-bit Targa picture: left to the program");
    // The pixels' position is also kept in a 32-bit field, hence the separate test against
    // UINT32_MAX beside the one against the file's length.
    const uint64_t data_offset = offset + 4 + frame_header_bytes;
    const uint64_t data_size = uint64_t(size) - frame_header_bytes;
    if (data_offset > UINT32_MAX || data_offset + data_size > info.file_size)
        return drop_frame(info, "the frame record's pixels lie past the end of the file");

    const uint64_t x_origin = u16_at(targa + 8);
    uint64_t width = u16_at(targa + 12);
    uint64_t height = u16_at(targa + 14);
    info.frame_y_origin = u16_at(targa + 10);
    if (width == 0 || height == 0)
        return drop_frame(info, "the frame record has no width or height");
    // For a width of 100, a height of 50, an x origin of 30 and 60000 bytes of data there are
    // 60000 / 400 / 50 = 3 tiles, and the strip is 2 * 100 + 30 = 230 wide. The last tile still
    // takes its full width in the data, so frame_data_size can be more than width * height * 4.
    if (info.kind == kind_crawl && x_origin != 0) {
        // Whole tiles of width x height, the last one x origin pixels wide.
        const uint64_t tiles = data_size / (width * 4) / height;
        if (tiles == 0 || x_origin > width)
            return drop_frame(info, "the crawl's strip does not hold its tiles");
        width = (tiles - 1) * width + x_origin;
    } else if (width * height * 4 != data_size) {
        // The header's sides are 16-bit, so for these kinds the data's length decides the long
        // side: a crawl 50 high with 200000 bytes is 1000 wide. Bytes that do not fill a whole
        // column or row are dropped by the division.
        if (info.kind == kind_crawl)
            width = data_size / (height * 4);
        else if (info.kind == kind_roll)
            height = data_size / (width * 4);
        else
            return drop_frame(info, "the frame record's size disagrees with its pixels");
    }
    // Tested a second time because the divisions give 0 when the data is shorter than one column
    // or row.
    if (width == 0 || height == 0 || width > uint64_t(INT32_MAX) || height > uint64_t(INT32_MAX))
        return drop_frame(info, "the frame record has no width or height");
    info.frame_data_offset = uint32_t(data_offset);
    info.frame_data_size = uint32_t(data_size);
    info.frame_width = int32_t(width);
    info.frame_height = int32_t(height);
    // A null note together with a nonzero size marks a frame that can be used; each path through
    // drop_frame leaves a text here.
    info.frame_note = nullptr;
}

int32_t kind_of(uint8_t byte)
{
    // The lowest bit is ignored, so 0x21 is a reveal just as 0x20 is. The remaining bits must
    // match exactly: 0xA0 is a still, although it contains both 0x80 and 0x20.
    switch (byte & 0xFE) {
    case 0x20:
        return kind_reveal;
    case 0x80:
        return kind_crawl;
    case 0xC0:
        return kind_roll;
    default:
        return kind_still;
    }
}

// Fills n repetitions of one pixel: most of a title's rows are a few long runs.
inline void fill_pixels(uint8_t* out, uint32_t pixel, int64_t n)
{
    if (pixel == 0) {
        std::memset(out, 0, size_t(n) * 4);
        return;
    }
    // With SSE2, 14 pixels take one pass of eight, one of four and two single copies; without it
    // the last loop does them all. The stores are the unaligned kind because a run can begin at
    // any pixel of a row.
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(int32_t(pixel));
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4 + 16), four);
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), four);
#endif
    for (; i < n; ++i)
        std::memcpy(out + i * 4, &pixel, 4);
}

// One run-coded row of `width` pixels from `length` coded bytes: false when the runs end
// before the row does. Runs are cut at the end of the row.
bool decode_row(const uint8_t* coded, uint64_t length, uint8_t* row, int64_t width)
{
    // Each entry is a signed 32-bit count and its pixels: a positive count repeats one pixel, a
    // negative one is followed by that many literal pixels, and zero repeats one pixel to the
    // row's end. With width 10, the entries 3 A, -2 B C and 0 D give AAABCDDDDD. Bytes left over
    // once the row is full are ignored.
    uint64_t p = 0;
    int64_t x = 0;
    while (x < width) {
        if (p + 4 > length)
            return false;
        const int32_t count = int32_t(u32_at(coded + p));
        p += 4;
#if defined(__SSE2__)
        // A short run or literal (most of a title's letters) with room for eight pixels in
        // the row and 32 coded bytes after its count: eight pixels are written without a
        // branch on which it is; those past its own are written again by the entries after
        // it, which fill the row to its end.
        if (count != 0 && count >= -8 && count <= 8 && width - x >= 8 && p + 32 <= length) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coded + p));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coded + p + 16));
            // Both candidates are prepared: the first pixel repeated four times for a run, and the
            // coded pixels as they stand for a literal. The mask is all ones for a run and zero
            // for a literal, and the stores below choose by it.
            const __m128i run = _mm_shuffle_epi32(low, 0);
            const __m128i is_run = _mm_set1_epi32(-int32_t(count > 0));
            uint8_t* out = row + x * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(_mm_and_si128(is_run, run), _mm_andnot_si128(is_run, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                             _mm_or_si128(_mm_and_si128(is_run, run), _mm_andnot_si128(is_run, high)));
            // Only the entry's own pixels are counted: a run of 3 stores eight but moves x by 3,
            // so the next entry overwrites the other five. No cut to the row is needed, as the
            // count is at most 8 and at least eight places remain.
            const int64_t n = count > 0 ? count : -int64_t(count);
            p += count > 0 ? 4 : uint64_t(n) * 4;
            x += n;
            continue;
        }
#endif
        if (count < 0) {
            // Negated in 64 bits, since the smallest 32-bit count has no positive 32-bit
            // counterpart. Only the pixels that fit in the row have to be present in the coded
            // bytes.
            const int64_t n = std::min<int64_t>(-int64_t(count), width - x);
            if (p + uint64_t(n) * 4 > length)
                return false;
            // Antialiased edges are many short literals: a few moves, not a call each.
            if (n <= 8) {
                for (int64_t i = 0; i < n; ++i)
                    std::memcpy(row + (x + i) * 4, coded + p + uint64_t(i) * 4, 4);
            } else {
                std::memcpy(row + x * 4, coded + p, size_t(n) * 4);
            }
            p += uint64_t(n) * 4;
            x += n;
            continue;
        }
        if (p + 4 > length)
            return false;
        // Copied and not read through a pointer, as coded bytes have no set alignment. The bytes
        // keep their file order in memory, so fill_pixels writes them back unchanged.
        uint32_t pixel;
        std::memcpy(&pixel, coded + p, 4);
        p += 4;
        const int64_t n = count == 0 ? width - x : std::min<int64_t>(count, width - x);
        fill_pixels(row + x * 4, pixel, n);
        x += n;
    }
    return true;
}

// The data is read through a window of at most this many bytes (or a row's most, when
// that is more): a still's rows are read in one go.
constexpr uint64_t window_limit = uint64_t(4) << 20;
} // namespace

// The results are string literals: callers must not free them, and a value that matches no case
// gives "unknown".
const char* graphic_read_text(GRAPHIC_READ_RESULT result)
{
    switch (result) {
    case GRAPHIC_READ_RESULT::ok:
        return "read";
    case GRAPHIC_READ_RESULT::cannot_open:
        return "the graphic file cannot be opened";
    case GRAPHIC_READ_RESULT::short_header:
        return "the graphic file is shorter than its header";
    case GRAPHIC_READ_RESULT::not_a_graphic:
        return "not a saved graphic";
    case GRAPHIC_READ_RESULT::header_past_limit:
        return "the graphic's header runs past its 500 bytes";
    case GRAPHIC_READ_RESULT::no_picture:
        return "the graphic holds no such picture";
    case GRAPHIC_READ_RESULT::picture_past_end:
        return "the stored picture lies past the end of the file";
    case GRAPHIC_READ_RESULT::bad_picture_size:
        return "the stored picture's sizes are damaged";
    case GRAPHIC_READ_RESULT::bad_row_table:
        return "the stored picture's row table is damaged";
    case GRAPHIC_READ_RESULT::bad_row:
        return "a row of the stored picture is damaged";
    case GRAPHIC_READ_RESULT::destination_too_small:
        return "the frame buffer is too small for the picture";
    case GRAPHIC_READ_RESULT::read_failed:
        return "the graphic file could not be read";
    case GRAPHIC_READ_RESULT::out_of_memory:
        return "out of memory";
    case GRAPHIC_READ_RESULT::not_produced:
        return "left to the program";
    }
    return "unknown";
}

// The last row needs only its packed bytes and not a full step: rows of 12 bytes at a step of 16,
// three high, need 16 * 2 + 12 = 44. Steps shorter than a row, negative ones included, are
// refused, and so are sums that overflow.
bool rows_fit(int64_t row_bytes, int64_t height, int64_t packed, uint64_t room)
{
    if (packed <= 0 || height <= 0 || row_bytes < packed)
        return false;
    uint64_t span = 0;
    return !__builtin_mul_overflow(uint64_t(row_bytes), uint64_t(height - 1), &span) &&
           !__builtin_add_overflow(span, uint64_t(packed), &span) && span <= room;
}

int32_t stored_picture_width(const uint8_t header[picture_header_bytes])
{
    // A stored value above INT32_MAX comes out negative here; check_stored_picture turns it away
    // with its test for sides of zero or less.
    return int32_t(u32_at(header + 2));
}

int32_t stored_picture_height(const uint8_t header[picture_header_bytes])
{
    return int32_t(u32_at(header + 6));
}

// An absent picture gives 0 by 0. A present one gives the header's numbers unchecked, so
// check_stored_picture must pass before they are used to size a buffer.
void stored_picture_size(const GRAPHIC_FILE_INFO& info, STORED_PICTURE which, int32_t* width, int32_t* height)
{
    const bool full = which == STORED_PICTURE::full;
    const uint64_t table = full ? info.picture_table_offset : info.thumbnail_table_offset;
    const uint8_t* header = full ? info.picture_header : info.thumbnail_header;
    *width = table ? stored_picture_width(header) : 0;
    *height = table ? stored_picture_height(header) : 0;
}

GRAPHIC_READ_RESULT read_graphic_header(int fd, GRAPHIC_FILE_INFO& info)
{
    // Cleared first, so nothing from an earlier file stays behind. After a failure info may be
    // partly filled; after ok the pictures and the frame may still be absent, which their zero
    // offsets show.
    info = GRAPHIC_FILE_INFO();
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 0)
        return GRAPHIC_READ_RESULT::cannot_open;
    info.file_size = uint64_t(status.st_size);
    uint8_t bytes[header_bytes];
    if (info.file_size < uint64_t(header_bytes))
        return GRAPHIC_READ_RESULT::short_header;
    if (!read_exact(fd, 0, bytes, sizeof bytes))
        return GRAPHIC_READ_RESULT::read_failed;
    // The 16-bit 8 is the length of the name that follows it.
    if (std::memcmp(bytes, "kavo", 4) != 0 || u16_at(bytes + 8) != 8 || std::memcmp(bytes + 10, "KGEN_DOC", 8) != 0)
        return GRAPHIC_READ_RESULT::not_a_graphic;

    HEADER_CURSOR cursor{bytes, 4};
    info.version = cursor.U16();
    // 18 is the end of the name, 10 + 8. From here the texts vary in length, so each field's place
    // depends on the ones before it and the reads must keep this order.
    cursor.at = 18;
    cursor.Text(info.first_text, sizeof info.first_text);
    for (int32_t& value : info.values)
        value = int32_t(cursor.U32());
    cursor.Text(info.second_text, sizeof info.second_text);
    // Before version 2 no count is stored and one picture is taken, which gives two offsets.
    info.count = info.version >= 2 ? cursor.U32() : 1;
    // n + 1 offsets within the 500 bytes: n is small, checked before it is used.
    if (cursor.failed || !cursor.Has((uint64_t(info.count) + 1) * 4))
        return GRAPHIC_READ_RESULT::header_past_limit;
    const uint64_t table = cursor.at;
    // Reads the table without moving the cursor. It makes no check of its own: the test above
    // covers indexes 0 to count and no others.
    const auto entry = [&](uint64_t i) { return u32_at(bytes + table + 4 * i); };
    info.thumbnail_offset = entry(0);
    info.picture_offset = info.count >= 1 ? entry(1) : 0;
    // The last offset is a frame record only when the one before it is zero: with a count of 3,
    // entry 2 must be 0 and entry 3 is then the frame.
    if (info.count > 2 && entry(info.count - 1) == 0)
        info.frame_offset = entry(info.count);
    cursor.Skip((uint64_t(info.count) + 1) * 4);
    // The distance from the table to the kind byte depends on the version: 4 bytes up to version
    // 2, 8 for version 3 and 12 from version 4 on.
    if (info.version >= 3)
        info.version3_value = cursor.U32();
    if (info.version >= 4)
        cursor.Skip(4);
    cursor.Skip(4);
    const uint8_t kind = cursor.U8();
    // One test covers all the reads since the table, because a failed cursor stays failed.
    if (cursor.failed)
        return GRAPHIC_READ_RESULT::header_past_limit;
    info.kind = kind_of(kind);

    read_picture_header(fd, info.file_size, info.thumbnail_offset, info.thumbnail_header,
                        &info.thumbnail_table_offset);
    read_picture_header(fd, info.file_size, info.picture_offset, info.picture_header, &info.picture_table_offset);
    // Runs after the kind is set, because read_frame_record treats crawls and rolls differently.
    if (info.frame_offset != 0)
        read_frame_record(fd, info);
    return GRAPHIC_READ_RESULT::ok;
}

GRAPHIC_READ_RESULT check_stored_picture(const GRAPHIC_FILE_INFO& info, STORED_PICTURE which)
{
    const bool full = which == STORED_PICTURE::full;
    const uint64_t table_offset = full ? info.picture_table_offset : info.thumbnail_table_offset;
    const uint8_t* header = full ? info.picture_header : info.thumbnail_header;
    if (table_offset == 0)
        return GRAPHIC_READ_RESULT::no_picture;
    const int64_t width = stored_picture_width(header);
    const int64_t height = stored_picture_height(header);
    const uint64_t table_size = u32_at(header + 34);
    const uint64_t data_size = u32_at(header + 38);
    // The sides are limited before they are multiplied. The table may be longer than one 32-bit
    // offset for each row, but not shorter.
    if (width <= 0 || height <= 0 || width > max_side || height > max_side ||
        uint64_t(width) * uint64_t(height) * 4 > max_picture_bytes || data_size == 0 ||
        table_size < uint64_t(height) * 4)
        return GRAPHIC_READ_RESULT::bad_picture_size;
    // All three terms are far below 64 bits, so a damaged size cannot wrap the sum back into the
    // file.
    if (table_offset + table_size + data_size > info.file_size)
        return GRAPHIC_READ_RESULT::picture_past_end;
    return GRAPHIC_READ_RESULT::ok;
}

GRAPHIC_READ_RESULT read_stored_picture(int fd, const GRAPHIC_FILE_INFO& info, STORED_PICTURE which,
                                        uint8_t* destination, int64_t row_bytes, uint64_t destination_size)
{
    if (const GRAPHIC_READ_RESULT checked = check_stored_picture(info, which); checked != GRAPHIC_READ_RESULT::ok)
        return checked;
    const bool full = which == STORED_PICTURE::full;
    const uint64_t table_offset = full ? info.picture_table_offset : info.thumbnail_table_offset;
    const uint8_t* header = full ? info.picture_header : info.thumbnail_header;
    const int64_t width = stored_picture_width(header);
    const int64_t height = stored_picture_height(header);
    const uint64_t table_size = u32_at(header + 34);
    const uint64_t data_size = u32_at(header + 38);
    const int64_t packed = width * 4;
    // A row step of 0 asks for rows without padding.
    if (row_bytes == 0)
        row_bytes = packed;
    if (!destination || !rows_fit(row_bytes, height, packed, destination_size))
        return GRAPHIC_READ_RESULT::destination_too_small;
    // The pixel data follows the table's declared size, which can be more than the height * 4
    // bytes that are read from it.
    const uint64_t data_start = table_offset + table_size;

    std::vector<uint32_t> rows;
    std::unique_ptr<uint8_t[]> window;
    // The most a complete row can take: a count and a pixel for each of its pixels.
    const uint64_t row_limit = uint64_t(width) * 8 + 8;
    // Data of up to 4 MiB is held whole. Beyond that the window still has room for the longest
    // possible row, so a refill that begins at a row contains all that the row needs.
    const uint64_t window_size = std::max(std::min(data_size, window_limit), std::min(data_size, row_limit));
    try {
        rows.resize(size_t(height));
        window.reset(new uint8_t[window_size]);
    } catch (const std::bad_alloc&) {
        return GRAPHIC_READ_RESULT::out_of_memory;
    }
    {
        std::vector<uint8_t> table(size_t(height) * 4);
        if (!read_exact(fd, table_offset, table.data(), table.size()))
            return GRAPHIC_READ_RESULT::read_failed;
        for (int64_t r = 0; r < height; ++r) {
            rows[size_t(r)] = u32_at(table.data() + 4 * r);
            // Offsets must not go down: this keeps end - begin from wrapping below and lets the
            // window move forward only. Equal offsets pass here, but the empty row they make is
            // refused by decode_row.
            if (rows[size_t(r)] >= data_size || (r > 0 && rows[size_t(r)] < rows[size_t(r - 1)]))
                return GRAPHIC_READ_RESULT::bad_row_table;
        }
    }

    uint64_t window_start = 0;   // data offset of window[0]
    uint64_t window_length = 0;
    for (int64_t r = 0; r < height; ++r) {
        const uint64_t begin = rows[size_t(r)];
        // The table has no closing entry, so the last row runs to the end of the data.
        const uint64_t end = r + 1 < height ? rows[size_t(r + 1)] : data_size;
        // Bytes beyond a row's longest useful coding are left out, so a large gap between two
        // offsets cannot ask for more than the window holds.
        const uint64_t need = std::min(end - begin, row_limit);
        if (begin < window_start || begin + need > window_start + window_length) {
            // The unread rest moves to the window's start; the window is topped up.
            uint64_t kept = 0;
            if (begin >= window_start && begin < window_start + window_length) {
                // With a window from 0 to 4194304 and a row that begins at 4194000, 304 bytes are
                // moved to the front and the read goes on behind them. The two ranges may overlap,
                // hence memmove.
                kept = window_start + window_length - begin;
                std::memmove(window.get(), window.get() + (begin - window_start), size_t(kept));
            }
            const uint64_t fill = std::min(window_size, data_size - begin);
            if (fill > kept && !read_exact(fd, data_start + begin + kept, window.get() + kept, size_t(fill - kept)))
                return GRAPHIC_READ_RESULT::read_failed;
            window_start = begin;
            window_length = fill;
        }
        // The first stored row is the bottom one: with a height of 3, row 0 goes to the
        // destination's row 2. Padding between rows is not written.
        uint8_t* row = destination + uint64_t(row_bytes) * uint64_t(height - 1 - r);
        // Rows decoded before the damaged one stay in the destination, so after a failure its
        // contents are a mixture.
        if (!decode_row(window.get() + (begin - window_start), need, row, width))
            return GRAPHIC_READ_RESULT::bad_row;
    }
    return GRAPHIC_READ_RESULT::ok;
}

// Writes the graphic's fields into a record that already exists. The record's own size field is
// not written here, yet read_record_graphic_fields refuses a record without a valid one, so it has
// to be filled separately.
bool store_record_graphic_fields(uint8_t* record, size_t record_size, const GRAPHIC_FILE_INFO& info)
{
    if (!record || record_size < record_min_size)
        return false;
    put_u32(record + record_kind_at, uint32_t(info.kind));
    put_u32(record + record_frame_offset_at, info.frame_data_offset);
    put_u32(record + record_frame_size_at, info.frame_data_size);
    put_u32(record + record_frame_width_at, uint32_t(info.frame_width));
    put_u32(record + record_frame_height_at, uint32_t(info.frame_height));
    put_u16(record + record_frame_y_origin_at, info.frame_y_origin);
    int32_t width = 0, height = 0;
    stored_picture_size(info, STORED_PICTURE::thumbnail, &width, &height);
    uint16_t flags = u16_at(record + record_flags_at);
    // Only the thumbnail bit changes, in either direction; the other flags keep the values they
    // had in the record.
    flags = uint16_t(width != 0 && height != 0 ? flags | record_flag_thumbnail : flags & ~record_flag_thumbnail);
    put_u16(record + record_flags_at, flags);
    stored_picture_size(info, STORED_PICTURE::full, &width, &height);
    put_u16(record + record_full_width_at, uint16_t(width));
    put_u16(record + record_full_height_at, uint16_t(height));
    return true;
}

bool read_record_graphic_fields(const uint8_t* record, size_t record_size, RECORD_GRAPHIC_FIELDS& fields)
{
    // Reset first, so that a refused record leaves the default fields and not those of an earlier
    // one.
    fields = RECORD_GRAPHIC_FIELDS();
    if (!record || record_size < record_min_size)
        return false;
    const uint32_t size = u32_at(record + record_size_at);
    // The size the record states for itself must cover the fixed fields and stay within the
    // buffer; the name below is then checked against that size and not against the buffer's.
    if (size < record_min_size || size > record_size)
        return false;
    fields.kind = int32_t(u32_at(record + record_kind_at));
    fields.frame_data_offset = u32_at(record + record_frame_offset_at);
    fields.frame_data_size = u32_at(record + record_frame_size_at);
    fields.frame_width = int32_t(u32_at(record + record_frame_width_at));
    fields.frame_height = int32_t(u32_at(record + record_frame_height_at));
    fields.frame_y_origin = u16_at(record + record_frame_y_origin_at);
    fields.has_thumbnail = (u16_at(record + record_flags_at) & record_flag_thumbnail) != 0;
    fields.full_width = u16_at(record + record_full_width_at);
    fields.full_height = u16_at(record + record_full_height_at);
    // The name: within the record and terminated within its room.
    const uint64_t name_offset = u32_at(record + record_name_offset_at);
    const uint64_t name_size = u32_at(record + record_name_size_at);
    // The sum is made in 64 bits so that a huge offset cannot wrap. A name that is absent, out of
    // range or without a terminator is skipped, and the other fields still count as read.
    if (name_offset != 0 && name_size != 0 && name_offset + name_size <= size) {
        const auto* name = reinterpret_cast<const char*>(record + name_offset);
        if (std::memchr(name, '\0', size_t(name_size)))
            fields.name = name;
    }
    return true;
}
