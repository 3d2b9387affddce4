// Targa reading, writing and streaming.

#include "fileio/targa.h"

#include "fileio/byte_source.h"
#include "core/int_rect.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
uint16_t le16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

void put16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

QString truncated_text()
{
    return QStringLiteral("The targa file is damaged: it ends before its pixels do.");
}

// Where file pixel number `index` goes, and how its bytes become a frame-buffer word.
class PIXEL_STORE {
public:
    PIXEL_STORE(const TARGA_HEADER& header, FBUF& frame)
        : m_frame(frame), m_width(header.width), m_height(header.height), m_bytes(header.pixel_depth / 8),
          m_top_down((header.descriptor & TARGA_HEADER::top_left) != 0),
          m_mirrored((header.descriptor & TARGA_HEADER::right_left) != 0)
    {
    }

    void Store(int64_t index, const uint8_t* p)
    {
        const int file_row = int(index / m_width);
        const int file_column = int(index % m_width);
        const int y = m_top_down ? file_row : m_height - 1 - file_row;
        const int x = m_mirrored ? m_width - 1 - file_column : file_column;
        uint32_t& pixel = m_frame.Row(y)[x];
        switch (m_bytes) {
        case 2: {
            const uint32_t w = le16(p);
            const uint32_t blue = (w & 31) * 8, green = ((w >> 5) & 31) * 8, red = ((w >> 10) & 31) * 8;
            pixel = red << 16 | green << 8 | blue;   // bit 15 is no alpha
            break;
        }
        case 3:
            pixel = (pixel & 0xFF000000u) | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            break;
        default:
            pixel = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            break;
        }
    }

private:
    FBUF& m_frame;
    int m_width;
    int m_height;
    int m_bytes;
    bool m_top_down;
    bool m_mirrored;
};

// The frame's pixels in file order (top row first with the top-left origin, else the
// bottom row first), bytes_per_pixel bytes each.
QByteArray file_order_pixels(const FBUF& frame, int bytes_per_pixel, bool top_down)
{
    const int width = frame.Width(), height = frame.Height();
    QByteArray bytes(qsizetype(width) * height * bytes_per_pixel, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    for (int r = 0; r < height; ++r) {
        const uint32_t* row = frame.Row(top_down ? r : height - 1 - r);
        for (int x = 0; x < width; ++x) {
            const uint32_t word = row[x];
            *out++ = uint8_t(word);
            *out++ = uint8_t(word >> 8);
            *out++ = uint8_t(word >> 16);
            if (bytes_per_pixel == 4)
                *out++ = uint8_t(word >> 24);
        }
    }
    return bytes;
}
} // namespace

// ---- header --------------------------------------------------------------------------

void TARGA_HEADER::FromBytes(const uint8_t bytes[size])
{
    id_length = bytes[0];
    color_map_type = bytes[1];
    image_type = bytes[2];
    color_map_first = le16(bytes + 3);
    color_map_length = le16(bytes + 5);
    color_map_entry_size = bytes[7];
    x_origin = le16(bytes + 8);
    y_origin = le16(bytes + 10);
    width = le16(bytes + 12);
    height = le16(bytes + 14);
    pixel_depth = bytes[16];
    descriptor = bytes[17];
}

void TARGA_HEADER::ToBytes(uint8_t bytes[size]) const
{
    bytes[0] = id_length;
    bytes[1] = color_map_type;
    bytes[2] = image_type;
    put16(bytes + 3, color_map_first);
    put16(bytes + 5, color_map_length);
    bytes[7] = color_map_entry_size;
    put16(bytes + 8, x_origin);
    put16(bytes + 10, y_origin);
    put16(bytes + 12, width);
    put16(bytes + 14, height);
    bytes[16] = pixel_depth;
    bytes[17] = descriptor;
}

int64_t TARGA_HEADER::PixelOffset() const
{
    // An entry takes whole bytes: 15 and 16 bits take two, 24 three, 32 four.
    return size + id_length + int64_t(color_map_length) * ((color_map_entry_size + 7) / 8);
}

QString targa_size_refusal(int width, int height)
{
    if (width >= 0 && width <= targa_max_side && height >= 0 && height <= targa_max_side)
        return QString();
    return QStringLiteral("A targa picture can be at most %1 pixels wide and %1 high; this one is %2 x %3.")
        .arg(targa_max_side)
        .arg(width)
        .arg(height);
}

int read_targa_header(BYTE_FILE& file, TARGA_HEADER& header, QString& error)
{
    uint8_t bytes[TARGA_HEADER::size];
    if (file.Read(bytes, sizeof bytes) != int64_t(sizeof bytes)) {
        error = QStringLiteral("The targa file is too short to hold its header.");
        return 0;
    }
    header.FromBytes(bytes);
    if (header.image_type != 2 && header.image_type != 10) {
        error = QStringLiteral("Can not import targa file type %1.").arg(header.image_type);
        return 0;
    }
    return 1;
}

// ---- reading -------------------------------------------------------------------------

int read_targa(BYTE_FILE& file, FBUF& frame, QString& error)
{
    const int64_t start = file.Position();
    TARGA_HEADER header;
    if (!read_targa_header(file, header, error))
        return 0;
    const int depth = header.pixel_depth;
    if (depth != 16 && depth != 24 && depth != 32) {
        error = QStringLiteral("Can not import targa file with %1 bits per pixel.").arg(depth);
        return 0;
    }
    if (header.width == 0 || header.height == 0) {
        error = QStringLiteral("The targa file holds no pixels.");
        return 0;
    }
    if (!frame.HasPixels() || frame.Width() < header.width || frame.Height() < header.height) {
        error = QStringLiteral("The picture does not fit the frame buffer made for it.");
        return 0;
    }

    // Every count is held against the bytes the file has before anything is read.
    const int bytes_per_pixel = depth / 8;
    const int64_t pixels = int64_t(header.width) * header.height;
    const int64_t offset = start + header.PixelOffset();
    const int64_t available = file.Length() - offset;
    const int64_t needed = header.image_type == 2 ? pixels * bytes_per_pixel
                                                  : (pixels + 127) / 128 * (1 + bytes_per_pixel);
    if (available < needed) {
        error = truncated_text();
        return 0;
    }
    file.Seek(offset);

    PIXEL_STORE store(header, frame);
    if (header.image_type == 2) {
        std::vector<uint8_t> row(size_t(header.width) * bytes_per_pixel);
        for (int64_t index = 0; index < pixels; index += header.width) {
            if (file.Read(row.data(), int64_t(row.size())) != int64_t(row.size())) {
                error = truncated_text();
                return 0;
            }
            for (int x = 0; x < header.width; ++x)
                store.Store(index + x, row.data() + size_t(x) * bytes_per_pixel);
        }
        return 1;
    }

    // Run-length packets may cross rows; a packet that runs past the last pixel is cut.
    BYTE_SOURCE source(file);
    uint8_t pixel[4];
    uint8_t literal[128 * 4];
    for (int64_t index = 0; index < pixels;) {
        uint8_t packet = 0;
        if (!source.ReadByte(packet)) {
            error = truncated_text();
            return 0;
        }
        const int64_t count = std::min<int64_t>((packet & 127) + 1, pixels - index);
        if (packet & 128) {
            if (!source.Read(pixel, bytes_per_pixel)) {
                error = truncated_text();
                return 0;
            }
            for (int64_t i = 0; i < count; ++i)
                store.Store(index + i, pixel);
        } else {
            const int64_t stored = (packet & 127) + 1;
            if (!source.Read(literal, stored * bytes_per_pixel)) {
                error = truncated_text();
                return 0;
            }
            for (int64_t i = 0; i < count; ++i)
                store.Store(index + i, literal + i * bytes_per_pixel);
        }
        index += count;
    }
    return 1;
}

// ---- writing -------------------------------------------------------------------------

void targa_rle_row(const uint8_t* row, int pixels, int bytes_per_pixel, QByteArray& out)
{
    const auto at = [&](int index) { return row + size_t(index) * bytes_per_pixel; };
    const auto equal = [&](int a, int b) { return std::memcmp(at(a), at(b), size_t(bytes_per_pixel)) == 0; };
    int literal_start = 0;
    int literal_count = 0;
    const auto flush_literal = [&]() {
        if (literal_count == 0)
            return;
        out.append(char(literal_count - 1));
        out.append(reinterpret_cast<const char*>(at(literal_start)), qsizetype(literal_count) * bytes_per_pixel);
        literal_count = 0;
    };
    for (int p = 0; p < pixels;) {
        if (p + 1 < pixels && equal(p, p + 1)) {
            int run = 1;
            while (p + run < pixels && run < 128 && equal(p, p + run))
                ++run;
            flush_literal();
            out.append(char(128 + run - 1));
            out.append(reinterpret_cast<const char*>(at(p)), bytes_per_pixel);
            p += run;
        } else {
            if (literal_count == 127)
                flush_literal();
            if (literal_count == 0)
                literal_start = p;
            ++literal_count;
            ++p;
        }
    }
    flush_literal();
}

int write_targa(BYTE_FILE& file, const FBUF& frame, int bits_per_pixel, bool run_length, int x_origin,
                int y_origin)
{
    const int bytes_per_pixel = bits_per_pixel == 24 ? 3 : 4;
    // The header holds 16-bit sizes: a larger picture would come back wrapped.
    if (!targa_size_refusal(frame.Width(), frame.Height()).isEmpty())
        return 0;
    TARGA_HEADER header;
    header.image_type = run_length ? 10 : 2;
    header.x_origin = uint16_t(x_origin);
    header.y_origin = uint16_t(y_origin);
    header.width = uint16_t(frame.Width());
    header.height = uint16_t(frame.Height());
    header.pixel_depth = uint8_t(bytes_per_pixel * 8);
    // Eight attribute bits also for 24-bit pixels, as files written before always had.
    header.descriptor = 8;
    const bool top_down = file.IsMemoryFile();
    if (top_down)
        header.descriptor |= TARGA_HEADER::top_left;
    uint8_t bytes[TARGA_HEADER::size];
    header.ToBytes(bytes);
    file.Write(bytes, sizeof bytes);
    if (!frame.HasPixels())
        return 1;

    const QByteArray pixels = file_order_pixels(frame, bytes_per_pixel, top_down);
    if (!run_length) {
        file.Write(pixels.constData(), pixels.size());
        return 1;
    }
    const qsizetype row_bytes = qsizetype(frame.Width()) * bytes_per_pixel;
    QByteArray coded;
    coded.reserve(pixels.size() / 2 + 64);
    for (int r = 0; r < frame.Height(); ++r)
        targa_rle_row(reinterpret_cast<const uint8_t*>(pixels.constData()) + r * row_bytes, frame.Width(),
                      bytes_per_pixel, coded);
    file.Write(coded.constData(), coded.size());
    return 1;
}

// ---- streaming -----------------------------------------------------------------------

namespace
{
// Where the last row of the stream's picture ends.
int64_t stream_end(const TARGA_STREAM& stream)
{
    return stream.start + TARGA_HEADER::size + int64_t(stream.header.width) * stream.header.height * 4;
}
} // namespace

int targa_begin_stream(TARGA_STREAM& stream, BYTE_FILE& file, int width, int height, int x_origin, int y_origin,
                       bool sized_now)
{
    stream = TARGA_STREAM();
    if (!targa_size_refusal(width, height).isEmpty())
        return 0;
    stream.header.image_type = 2;
    stream.header.x_origin = uint16_t(x_origin);
    stream.header.y_origin = uint16_t(y_origin);
    stream.header.width = uint16_t(width);
    stream.header.height = uint16_t(height);
    stream.header.pixel_depth = 32;
    stream.header.descriptor = 0x28;
    stream.start = file.Position();
    stream.row_limit = stream.header.height;
    uint8_t bytes[TARGA_HEADER::size];
    stream.header.ToBytes(bytes);
    file.Write(bytes, sizeof bytes);
    // The rows come band by band; the file has its final length from the start, unless
    // the caller writes every row and lets the end fill in any that were not.
    const int64_t full = stream_end(stream);
    if (sized_now && file.Length() < full) {
        const int64_t here = file.Position();
        file.SetLength(full);
        file.Seek(here);
    }
    return 1;
}

int targa_begin_crawl_stream(TARGA_STREAM& stream, BYTE_FILE& file, int width, int band_height, int crawl_length,
                             int row_limit, int y_origin)
{
    if (width <= 0)
        return 0;
    const int remainder = crawl_length % width;
    if (!targa_begin_stream(stream, file, width, band_height, remainder == 0 ? width : remainder, y_origin))
        return 0;
    stream.row_limit = std::max(row_limit, 0);
    return 1;
}

namespace
{
// A premultiplied word in straight colour; clear and opaque words are as they are.
inline uint32_t straight_word(uint32_t word, const uint8_t (*straight)[256])
{
    const uint32_t alpha = word >> 24;
    if (alpha - 1u >= 254u)
        return word;
    const uint8_t* level = straight[alpha];
    return (alpha << 24) | uint32_t(level[(word >> 16) & 0xFF]) << 16 | uint32_t(level[(word >> 8) & 0xFF]) << 8 |
           level[word & 0xFF];
}

// Which of eight words are partly transparent (alpha neither 0 nor 255), a bit for each;
// four words to a comparison where the processor has them.
inline unsigned partial_words(const uint32_t* words)
{
#if defined(__SSE2__)
    const __m128i alpha_mask = _mm_set1_epi32(int(0xFF000000u));
    const auto partial = [&](const uint32_t* four) {
        const __m128i alpha = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), alpha_mask);
        const __m128i kept =
            _mm_or_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), _mm_cmpeq_epi32(alpha, alpha_mask));
        return unsigned(~_mm_movemask_ps(_mm_castsi128_ps(kept))) & 0xFu;
    };
    return partial(words) | partial(words + 4) << 4;
#else
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= unsigned((words[i] >> 24) - 1u < 254u) << i;
    return bits;
#endif
}

#if defined(__SSE2__)
// Four words made straight by the colour's own rule, each colour byte c under alpha a
// becoming min((c * 255 + a / 2) / a, 255); words of alpha 0 stay as they are (alpha 255
// gives each byte back by the rule). The quotient is exact in single precision: the
// dividend is below 2^17 and the divisor a byte, so the rounded quotient of a division
// that is not whole stays more than the rounding away from the next whole number.
inline __m128i straight_four(__m128i words)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_srli_epi32(words, 24);
    const __m128 divisor = _mm_cvtepi32_ps(alpha);
    const __m128i half = _mm_srli_epi32(alpha, 1);
    const __m128 most = _mm_set1_ps(255.0f);
    const auto level = [&](__m128i c) {
        const __m128i dividend = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(c, 8), c), half);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(_mm_cvtepi32_ps(dividend), divisor), most));
    };
    const __m128i blue = level(_mm_and_si128(words, byte));
    const __m128i green = level(_mm_and_si128(_mm_srli_epi32(words, 8), byte));
    const __m128i red = level(_mm_and_si128(_mm_srli_epi32(words, 16), byte));
    const __m128i straight = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(red, 16)),
                                          _mm_or_si128(_mm_slli_epi32(green, 8), blue));
    const __m128i clear = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(clear, words), _mm_andnot_si128(clear, straight));
}
#endif

// One row of premultiplied words into Targa bytes at any address (the row's own words
// too), made straight through the table (none: copied). The row is copied whole first, as
// the C library copies best (a copy into memory the caches do not hold costs far less that
// way than block by block); then only the blocks of eight words with a partly transparent
// word, found eight at a time, are put right in place while the row is still in the cache:
// computed four words at a time by the rule when the table is the colour's own, else
// looked up word by word.
void straight_row_to_bytes(const uint32_t* source, uint8_t* out, int count, const uint8_t (*straight)[256])
{
    if (reinterpret_cast<const uint8_t*>(source) != out)
        std::memcpy(out, source, size_t(count) * 4);
    if (!straight)
        return;
#if defined(__SSE2__)
    const bool by_rule = straight == targa_straight_table();
#else
    const bool by_rule = false;
#endif
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        uint32_t words[8];
        std::memcpy(words, source + x, sizeof words);
        const unsigned partial = partial_words(words);
        if (partial == 0)
            continue;
#if defined(__SSE2__)
        if (by_rule) {
            __m128i* at = reinterpret_cast<__m128i*>(out + int64_t(x) * 4);
            if (partial & 0x0Fu)
                _mm_storeu_si128(at, straight_four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words))));
            if (partial & 0xF0u)
                _mm_storeu_si128(at + 1, straight_four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4))));
            continue;
        }
#endif
        for (unsigned bits = partial; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const uint32_t word = straight_word(words[i], straight);
            std::memcpy(out + int64_t(x + i) * 4, &word, 4);
        }
    }
    for (; x < count; ++x) {
        const uint32_t word = straight_word(source[x], straight);
        std::memcpy(out + int64_t(x) * 4, &word, 4);
    }
}
} // namespace

const uint8_t (*targa_straight_table())[256]
{
    // Filled once from the colour's rule, read only after.
    static const struct TABLE {
        uint8_t value[256][256];
        TABLE()
        {
            for (int alpha = 0; alpha < 256; ++alpha)
                for (int level = 0; level < 256; ++level) {
                    RGBA colour{uint8_t(level), uint8_t(level), uint8_t(level), uint8_t(alpha)};
                    colour.Unpremultiply();
                    value[alpha][level] = colour.blue;
                }
        }
    } table;
    return table.value;
}

void targa_straight_row(const uint32_t* source, uint32_t* out, int count, const uint8_t (*straight)[256])
{
    straight_row_to_bytes(source, reinterpret_cast<uint8_t*>(out), count, straight);
}

TARGA_ROWS targa_take_rows(TARGA_STREAM& stream, MEMORY_FILE& file, int rows)
{
    TARGA_ROWS taken;
    taken.width = stream.header.width;
    taken.rows = std::clamp(rows, 0, std::max(stream.row_limit - stream.rows_written, 0));
    taken.bytes = file.WriteInPlace(int64_t(taken.width) * 4 * taken.rows);
    stream.rows_written += taken.rows;
    return taken;
}

void targa_fill_rows(const TARGA_ROWS& rows, const INT_RECT& rect, const FBUF& source, const IPOINT& from,
                     const uint8_t (*straight)[256])
{
    if (!rows.bytes)
        return;
    INT_RECT area = rect;
    if (!area.IntersectWith(INT_RECT(0, 0, rows.width, rows.rows)))
        return;
    // The part of the area the source holds; the rest is cleared.
    INT_RECT held(rect.left - from.x, rect.top - from.y, rect.left - from.x + source.Width(),
                  rect.top - from.y + source.Height());
    if (!source.HasPixels() || !held.IntersectWith(area))
        held = INT_RECT(area.left, area.top, area.left, area.top);
    const int64_t row_bytes = int64_t(rows.width) * 4;
    for (int y = area.top; y < area.bottom; ++y) {
        uint8_t* out = rows.bytes + int64_t(y) * row_bytes;
        if (y < held.top || y >= held.bottom) {
            std::memset(out + int64_t(area.left) * 4, 0, size_t(area.Width()) * 4);
            continue;
        }
        if (held.left > area.left)
            std::memset(out + int64_t(area.left) * 4, 0, size_t(held.left - area.left) * 4);
        const uint32_t* in = source.Row(y - rect.top + from.y) + (held.left - rect.left + from.x);
        straight_row_to_bytes(in, out + int64_t(held.left) * 4, held.Width(), straight);
        if (held.right < area.right)
            std::memset(out + int64_t(held.right) * 4, 0, size_t(area.right - held.right) * 4);
    }
}

void targa_fill_rows(const TARGA_ROWS& rows, const INT_RECT& rect, uint32_t word, const uint8_t (*straight)[256])
{
    INT_RECT area = rect;
    if (!rows.bytes || !area.IntersectWith(INT_RECT(0, 0, rows.width, rows.rows)))
        return;
    const uint32_t value = straight ? straight_word(word, straight) : word;
    const int64_t row_bytes = int64_t(rows.width) * 4;
    uint8_t* first = rows.bytes + int64_t(area.top) * row_bytes + int64_t(area.left) * 4;
    for (int x = 0; x < area.Width(); ++x)
        std::memcpy(first + int64_t(x) * 4, &value, 4);
    for (int y = area.top + 1; y < area.bottom; ++y)
        std::memcpy(rows.bytes + int64_t(y) * row_bytes + int64_t(area.left) * 4, first, size_t(area.Width()) * 4);
}

int targa_append_rows(TARGA_STREAM& stream, BYTE_FILE& file, const FBUF& frame, const uint8_t (*straight)[256])
{
    const int rows = std::clamp(frame.Height(), 0, std::max(stream.row_limit - stream.rows_written, 0));
    if (rows == 0 || !frame.HasPixels())
        return 1;
    const int width = stream.header.width;
    const int copied = std::min(width, frame.Width());
    const int64_t row_bytes = int64_t(width) * 4;
    // A file in memory takes the rows straight into its own bytes, in one pass.
    if (auto* memory = dynamic_cast<MEMORY_FILE*>(&file)) {
        targa_fill_rows(targa_take_rows(stream, *memory, rows), INT_RECT(0, 0, width, rows), frame, IPOINT(0, 0),
                        straight);
        return 1;
    }
    // Elsewhere the row is made in a line the size of one file row, which stays in the
    // cache, and goes into the file with one write.
    std::vector<uint32_t> line(size_t(width), 0u);
    for (int r = 0; r < rows; ++r) {
        targa_straight_row(frame.Row(r), line.data(), copied, straight);
        file.Write(line.data(), row_bytes);
    }
    stream.rows_written += rows;
    return 1;
}

int targa_end_stream(TARGA_STREAM& stream, BYTE_FILE& file)
{
    uint8_t bytes[TARGA_HEADER::size];
    stream.header.ToBytes(bytes);
    if (file.Length() < stream_end(stream))
        file.SetLength(stream_end(stream));
    file.Seek(stream.start);
    file.Write(bytes, sizeof bytes);
    file.Seek(file.Length());
    stream.rows_written = 0;
    return 1;
}
