/*
 * Keeps device-independent bitmaps in memory and moves them between BMP files, archives, other
 * depths and 32-bit words. Bytes from outside are checked by examine_header or
 * examine_core_header, which leave a normalised header in a DIB_LAYOUT; build_block then copies
 * header, masks, table and pixels into one block that Adopt installs. CopyFrom and DecodeToWords
 * read through a ROW_VIEW, in which row 0 is the top whatever the storage order. DibSection holds
 * its pixels in a block apart from the header, and takes over foreign pictures by creating itself
 * first and copying afterwards.
 */
#include "pixels/dib.h"

#include "core/errors.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "platform/regular_file.h"
#include "pixels/fbuf.h"
#include "pixels/pixels_registrations.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

IMPLEMENT_SERIAL_CLASS(Dib, SERIAL_OBJECT, 1)
IMPLEMENT_SERIAL_CLASS(DibSection, Dib, 2)

// ---- the application palette ----

void XPalette::SetEntries(const RGB_QUAD* entries, int count)
{
    // A negative count empties the palette and one above 256 is cut. Entries from m_count upwards
    // keep what they held before, so searches have to stop at m_count.
    m_count = std::clamp(count, 0, 256);
    for (int i = 0; i < m_count; ++i)
        m_entries[i] = entries[i];
}

// Linear search by squared distance in red, green and blue: colours 3 apart in red and 4 in green
// score 9 + 16 = 25. The strict comparison keeps the lowest index on a tie, and an empty palette
// gives 0. The largest possible distance is 3 * 255 * 255 = 195075, so the starting value loses to
// any real entry.
int XPalette::NearestIndex(const RGB_QUAD& colour) const
{
    int best = 0;
    int best_distance = 0x7FFFFFFF;
    for (int i = 0; i < m_count; ++i) {
        const int dr = int(m_entries[i].red) - colour.red;
        const int dg = int(m_entries[i].green) - colour.green;
        const int db = int(m_entries[i].blue) - colour.blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

// One palette serves the whole process, built on the first call. Pictures that store palette
// indices look their colours up here whenever GetColors runs, so a change of entries changes the
// colours they report.
XPalette& XPalette::GetOrCreate()
{
    static XPalette palette;
    return palette;
}

XPalette& get_app_palette()
{
    return XPalette::GetOrCreate();
}

// Accepts only an 8-bit picture with exactly 256 colours and leaves the palette as it was
// otherwise. The colours are copied out to a local array because the bitmap and its table end with
// this function.
bool XPalette::LoadFromResource(const QString& name)
{
    Dib bitmap;
    if (!bitmap.LoadResource(name) || bitmap.BitCount() != 8 || bitmap.GetColorCount() != 256)
        return false;
    RGB_QUAD entries[256];
    std::memcpy(entries, bitmap.ColorTable(), sizeof entries);
    // The fourth byte of a table entry in a file carries no colour and may hold anything, so it is
    // set to 0 before the entries are kept.
    for (RGB_QUAD& entry : entries)
        entry.reserved = 0;
    SetEntries(entries, 256);
    return true;
}

// ---- header arithmetic shared by files, archives and our own pictures ----

namespace
{
constexpr int info_header_bytes = 40;
constexpr int file_header_bytes = 14;

// Assembled byte by byte, so p needs no alignment and the result does not depend on the byte order
// of the machine.
uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void write_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Bitmap rows are padded to a multiple of four bytes. Five pixels of 24 bits take 15 bytes and
// give 16; nine pixels of 1 bit take 2 and give 4. An unsupported depth gives 0, which
// make_picture_block uses as its test of the depth. The sum is done in 64 bits, so a wide row does
// not wrap.
int64_t row_bytes_for(int64_t width, int bits)
{
    int64_t bytes = 0;
    switch (bits) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 1) / 2; break;
    case 8: bytes = width; break;
    case 16: bytes = 2 * width; break;
    case 24: bytes = 3 * width; break;
    case 32: bytes = 4 * width; break;
    default: return 0;
    }
    return (bytes + 3) & ~int64_t(3);
}

int bytes_per_pixel(int bits) { return bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 1; }

// The trailing parentheses zero the bytes, which Create relies on for a blank picture. Null means
// a size of 0 or less, a size above 2 GiB or a failed allocation; with nothrow no exception leaves
// here, so each caller has to test the result.
std::unique_ptr<uint8_t[]> allocate_block(int64_t size)
{
    if (size <= 0 || size > (int64_t(1) << 31))
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(size)]());
}

// What a header says about the bytes that follow it, every field checked.
struct DIB_LAYOUT {
    BITMAP_INFO_HEADER header;   // normalised: biSize 40, biSizeImage and biClrUsed exact
    // Red, green, blue, in that order; filled only for BI_BITFIELDS and left at 0 otherwise.
    uint32_t masks[3] = {0, 0, 0};
    bool masks_in_header = false;   // V2 and later headers carry the masks themselves
    int64_t table_offset = 0;       // from the start of the info header
    // A 16-, 24- or 32-bit picture may still bring a table. It counts here so that the pixels
    // behind it are found, but not in kept_colours, so it is dropped from our own block.
    int colours = 0;        // table entries in the stream
    int kept_colours = 0;   // entries our own block keeps (indexed pictures only)
    int entry_bytes = 4;    // 3 in the old core header's table (blue, green, red)
    // For run-length data this is the size the header claims, and examine_bmp replaces a claim of
    // 0 by what is left of the file.
    int64_t image_bytes = 0;        // exact for uncompressed pictures
    bool compressed = false;
};

// Reads and checks an info header of header_size available bytes.
bool examine_header(const uint8_t* p, int64_t available, DIB_LAYOUT& out, QString& error)
{
    // The checks run in order of dependence: first the four size bytes, then the length of the
    // header, then the fields, then masks and table. Each value is tested before a later step
    // computes with it. After a failure out may be half filled, and only error is meant to be
    // read.
    if (available < 4) {
        error = "The picture is too short to hold a bitmap header";
        return false;
    }
    const uint32_t size = read_u32(p);
    if (size == 12) {
        error = "Bitmaps with the old 12-byte core header are not supported";
        return false;
    }
    // The plain info header has 40 bytes; the longer forms append masks and, from 108 bytes on,
    // colour-space data. They share the first 40 bytes, so one copy into BITMAP_INFO_HEADER serves
    // them all.
    if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124) {
        error = QString("The bitmap header size %1 is not valid").arg(size);
        return false;
    }
    if (available < int64_t(size)) {
        error = "The bitmap header is cut short";
        return false;
    }
    BITMAP_INFO_HEADER& h = out.header;
    std::memcpy(&h, p, info_header_bytes);   // little-endian layout on every target we build for
    // A negative height marks a picture stored top-down, so only zero is refused, and INT32_MIN,
    // whose negation does not fit in an int and would break Height().
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) {
        error = QString("The bitmap size %1 x %2 is not valid").arg(h.biWidth).arg(h.biHeight);
        return false;
    }
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    // The product is taken in 64 bits, so two large sides cannot wrap round to a small pixel count
    // and slip under the limit.
    if (h.biWidth > Dib::max_side || height > Dib::max_side || int64_t(h.biWidth) * height > Dib::max_pixels) {
        error = QString("The bitmap of %1 x %2 pixels is too large").arg(h.biWidth).arg(height);
        return false;
    }
    if (h.biPlanes != 1) {
        error = QString("The bitmap has %1 planes; only 1 is valid").arg(h.biPlanes);
        return false;
    }
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = QString("A bitmap of %1 bits per pixel is not supported").arg(bits);
        return false;
    }
    switch (h.biCompression) {
    case BI_RGB: break;
    case BI_RLE8:
    case BI_RLE4:
        if (bits != (h.biCompression == BI_RLE8 ? 8 : 4)) {
            error = QString("Run-length compression does not fit %1 bits per pixel").arg(bits);
            return false;
        }
        if (h.biHeight < 0) {
            error = "A run-length coded bitmap cannot be stored top-down";
            return false;
        }
        break;
    case BI_BITFIELDS:
        if (bits != 16 && bits != 32) {
            error = QString("Colour masks do not fit %1 bits per pixel").arg(bits);
            return false;
        }
        break;
    default:
        error = QString("Bitmap compression %1 is not supported").arg(h.biCompression);
        return false;
    }
    out.compressed = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;

    // From 52 bytes on the masks are part of the header, at offset 40. Behind a plain 40-byte
    // header they come next in the stream, at the same offset 40, so one read below serves both
    // forms. Only the start of the table differs: a 40-byte header with masks has it at 52.
    out.masks_in_header = size >= 52;
    out.table_offset = size;
    if (h.biCompression == BI_BITFIELDS) {
        if (!out.masks_in_header) {
            if (available < int64_t(size) + 12) {
                error = "The bitmap's colour masks are cut short";
                return false;
            }
            out.table_offset += 12;
        }
        for (int i = 0; i < 3; ++i)
            out.masks[i] = read_u32(p + info_header_bytes + 4 * i);
    }

    // A biClrUsed of 0 stands for a full table. A 4-bit picture thus has 16 entries when the field
    // is 0, 10 when it says 10, and is refused when it says 20. Above 8 bits there is no full
    // table, and 0 means none.
    const int64_t full_table = bits <= 8 ? (int64_t(1) << bits) : 0;
    int64_t colours = h.biClrUsed ? int64_t(h.biClrUsed) : full_table;
    if (bits <= 8 && colours > full_table) {
        error = QString("The colour table of %1 entries is too long for %2 bits per pixel")
                    .arg(h.biClrUsed)
                    .arg(bits);
        return false;
    }
    if (colours > 256) {
        error = QString("The colour table of %1 entries is too long").arg(h.biClrUsed);
        return false;
    }
    // A masked picture's header size counts no table behind the masks.
    out.colours = h.biCompression == BI_BITFIELDS ? 0 : int(colours);
    out.kept_colours = bits <= 8 ? int(colours) : 0;

    if (out.compressed)
        out.image_bytes = h.biSizeImage;
    else
        out.image_bytes = row_bytes_for(h.biWidth, bits) * height;

    // From here the header describes our own block and no longer the stream. The source's header
    // length survives only in table_offset, which build_block needs to find the colour table.
    h.biSize = info_header_bytes;
    h.biClrUsed = uint32_t(out.kept_colours);
    h.biSizeImage = uint32_t(out.image_bytes);
    return true;
}

// Reads and checks the old 12-byte core header (16-bit width and height, planes, bit
// count) of a file whose pixels begin at bits_offset: its table of 3-byte entries lies
// between the header and the pixels, as many entries as fit there up to a full table.
bool examine_core_header(const uint8_t* p, int64_t available, int64_t bits_offset, DIB_LAYOUT& out, QString& error)
{
    if (available < 12) {
        error = "The bitmap header is cut short";
        return false;
    }
    BITMAP_INFO_HEADER& h = out.header;
    // Resetting the header supplies the fields that a core header lacks. Its width and height are
    // 16-bit unsigned numbers, so a height is never negative here and the picture is always
    // bottom-up.
    h = BITMAP_INFO_HEADER();
    h.biWidth = read_u16(p + 4);
    h.biHeight = read_u16(p + 6);
    h.biPlanes = read_u16(p + 8);
    h.biBitCount = read_u16(p + 10);
    if (h.biWidth <= 0 || h.biHeight <= 0) {
        error = QString("The core-header bitmap size %1 x %2 is not valid").arg(h.biWidth).arg(h.biHeight);
        return false;
    }
    if (h.biWidth > Dib::max_side || h.biHeight > Dib::max_side ||
        int64_t(h.biWidth) * h.biHeight > Dib::max_pixels) {
        error = QString("The bitmap of %1 x %2 pixels is too large").arg(h.biWidth).arg(h.biHeight);
        return false;
    }
    if (h.biPlanes != 1) {
        error = QString("The bitmap has %1 planes; only 1 is valid").arg(h.biPlanes);
        return false;
    }
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        error = QString("A core-header bitmap of %1 bits per pixel is not valid").arg(bits);
        return false;
    }
    out.table_offset = 12;
    out.entry_bytes = 3;
    out.compressed = false;
    if (bits <= 8) {
        // The core header has no colour count, so it is derived from the gap before the pixels.
        // Pixels at offset 74 leave 74 - 14 - 12 = 48 bytes, which is 16 entries of 3 bytes. An
        // offset inside the headers leaves no room and is refused as a missing table.
        const int64_t room = std::max<int64_t>(0, bits_offset - file_header_bytes - 12) / 3;
        const int colours = int(std::min<int64_t>(int64_t(1) << bits, room));
        if (colours == 0) {
            error = "The bitmap's colour table is missing";
            return false;
        }
        out.colours = out.kept_colours = colours;
    }
    out.image_bytes = row_bytes_for(h.biWidth, bits) * h.biHeight;
    h.biClrUsed = uint32_t(out.kept_colours);
    h.biSizeImage = uint32_t(out.image_bytes);
    return true;
}

// Builds our own block (normalised header, masks, table, bits) from checked pieces.
std::unique_ptr<uint8_t[]> build_block(const DIB_LAYOUT& layout, const uint8_t* info, const uint8_t* bits,
                                       int64_t* header_bytes)
{
    // The layout must have passed one of the examine functions, as no length is tested here. The
    // pieces lie in the order header, masks, table, pixels: a full 8-bit picture has its pixels at
    // 40 + 1024 = 1064, a masked one at 40 + 12 = 52. That is the same sum GetHeaderSize makes
    // later.
    const bool fields = layout.header.biCompression == BI_BITFIELDS;
    const int64_t table = int64_t(layout.kept_colours) * 4;
    const int64_t head = info_header_bytes + (fields ? 12 : 0) + table;
    // At least one byte is reserved behind the head, so the pixel pointer lies inside the block
    // even when a run-length picture from an archive declares no image bytes.
    auto block = allocate_block(head + std::max<int64_t>(layout.image_bytes, 1));
    if (!block)
        return nullptr;
    std::memcpy(block.get(), &layout.header, info_header_bytes);
    if (fields)
        for (int i = 0; i < 3; ++i)
            write_u32(block.get() + info_header_bytes + 4 * i, layout.masks[i]);
    if (table && layout.entry_bytes == 3) {
        // Core-header entries widen to blue, green, red, 0.
        uint8_t* out = block.get() + head - table;
        const uint8_t* in = info + layout.table_offset;
        for (int i = 0; i < layout.kept_colours; ++i, out += 4, in += 3) {
            out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
        }
    } else if (table) {
        std::memcpy(block.get() + head - table, info + layout.table_offset, size_t(table));
    }
    if (layout.image_bytes)
        std::memcpy(block.get() + head, bits, size_t(layout.image_bytes));
    *header_bytes = head;
    return block;
}
} // namespace

// ---- Dib ----

Dib::Dib() = default;

// Borrows the caller's header and pixels without copying, so both must outlive this object or its
// next Free. A null header leaves the Dib empty.
Dib::Dib(BITMAP_INFO_HEADER* header, uint8_t* bits)
{
    if (header)
        Attach(header, bits);
}

Dib::~Dib()
{
    Free();
}

// Only the two unique pointers release memory; borrowed memory is merely forgotten. The error text
// is left alone, so a loader can free the picture and still report why it failed.
void Dib::Free()
{
    m_header = nullptr;
    m_bits = nullptr;
    m_block.reset();
    m_owned_bits.reset();
    m_palette_indices = false;
}

// Null bits mean a packed picture, whose pixels start right behind the header and its masks or
// table. The header pointer is set first because GetHeaderSize reads it. The fields are not
// checked here, and header must not lie in a block this object owns, since Free has already run.
bool Dib::Attach(BITMAP_INFO_HEADER* header, uint8_t* bits)
{
    Free();
    if (!header)
        return false;
    m_header = header;
    m_bits = bits ? bits : reinterpret_cast<uint8_t*>(header) + GetHeaderSize();
    return true;
}

// Takes ownership of a block that starts with the header and has its pixels header_bytes further
// on. The block must not be null. Everything held before is dropped, the index flag and separate
// pixels included, so callers set those afterwards.
bool Dib::Adopt(std::unique_ptr<uint8_t[]> block, int64_t header_bytes)
{
    Free();
    m_block = std::move(block);
    m_header = reinterpret_cast<BITMAP_INFO_HEADER*>(m_block.get());
    m_bits = m_block.get() + header_bytes;
    return true;
}

// Header and pixels get blocks of their own, the pixels zeroed. The pixel size is taken from
// biSizeImage alone, so the caller has to fill that field in. Both blocks are allocated before
// either is installed, so a failure leaves the Dib empty and not half built.
bool Dib::CreateFromHeader(const BITMAP_INFO_HEADER& header)
{
    Free();
    auto head = allocate_block(info_header_bytes);
    auto bits = allocate_block(std::max<int64_t>(header.biSizeImage, 1));
    if (!head || !bits)
        return false;
    std::memcpy(head.get(), &header, info_header_bytes);
    m_block = std::move(head);
    m_owned_bits = std::move(bits);
    m_header = reinterpret_cast<BITMAP_INFO_HEADER*>(m_block.get());
    m_header->biSize = info_header_bytes;
    m_bits = m_owned_bits.get();
    return true;
}

namespace
{
// A fresh owned block: the 40-byte header, a zeroed colour table and, when asked, the
// zeroed image behind it. Null for a size or depth we do not make.
std::unique_ptr<uint8_t[]> make_picture_block(int width, int height, int bits, bool with_image,
                                              int64_t* header_bytes, int64_t* image_bytes)
{
    // The height is widened before it is negated, so even the lowest int is measured correctly and
    // then refused as too large.
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    if (width <= 0 || rows == 0 || width > Dib::max_side || rows > Dib::max_side ||
        int64_t(width) * rows > Dib::max_pixels || row_bytes_for(width, bits) == 0)
        return nullptr;
    // Only width, height and depth are set here; header size, planes and compression come from the
    // struct's own defaults, and ColorTable depends on that header size.
    BITMAP_INFO_HEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = uint16_t(bits);
    const int colours = bits <= 8 ? 1 << bits : 0;
    *header_bytes = info_header_bytes + 4 * colours;
    *image_bytes = row_bytes_for(width, bits) * rows;
    // DibSection asks for the header and table alone and allocates the pixels itself, but it still
    // needs image_bytes, so that is written in both cases.
    auto block = allocate_block(*header_bytes + (with_image ? *image_bytes : 0));
    if (block)
        std::memcpy(block.get(), &h, info_header_bytes);
    return block;
}
} // namespace

// A negative height makes a top-down picture. The old picture is gone even when the new size or
// depth is refused.
bool Dib::Create(int width, int height, int bits_per_pixel)
{
    Free();
    int64_t head = 0;
    int64_t image = 0;
    auto block = make_picture_block(width, height, bits_per_pixel, true, &head, &image);
    return block && Adopt(std::move(block), head);
}

// Moving the unique pointers does not move the memory they own, so the raw header and pixel
// pointers stay valid in their new owner. Taking from itself has to return early, because Free
// would destroy the picture about to be taken. The other Dib ends up empty.
void Dib::TakeFrom(Dib& other)
{
    if (&other == this)
        return;
    Free();
    m_header = other.m_header;
    m_bits = other.m_bits;
    m_block = std::move(other.m_block);
    m_owned_bits = std::move(other.m_owned_bits);
    m_palette_indices = other.m_palette_indices;
    other.m_header = nullptr;
    other.m_bits = nullptr;
    other.Free();
}

int Dib::Width() const { return m_header ? m_header->biWidth : 0; }
int Dib::Height() const
{
    if (!m_header)
        return 0;
    return m_header->biHeight < 0 ? -m_header->biHeight : m_header->biHeight;
}
int Dib::BitCount() const { return m_header ? m_header->biBitCount : 0; }
uint32_t Dib::Compression() const { return m_header ? m_header->biCompression : 0; }
bool Dib::IsTopDown() const { return m_header && m_header->biHeight < 0; }

// A count in the header wins over the depth, so a 4-bit picture that names 10 colours has 10 and
// one that names 0 has 16.
int Dib::GetColorCount() const
{
    if (!m_header)
        return 0;
    if (m_header->biClrUsed)
        return int(m_header->biClrUsed);
    switch (m_header->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// Distance from the header to the pixels of a packed picture: 40 + 4 * 256 = 1064 for a full 8-bit
// table, 52 for masks. Serialize writes this many bytes starting at the header, so header and
// table have to lie together in memory.
int Dib::GetHeaderSize() const
{
    if (!m_header)
        return 0;
    if (m_header->biCompression == BI_BITFIELDS)
        return int(m_header->biSize) + 12;
    return int(m_header->biSize) + 4 * GetColorCount();
}

// Run-length rows have no fixed length, so they give 0. GetPixelPtr and make_row_view take that 0
// as a sign that rows cannot be addressed directly.
int Dib::GetRowBytes() const
{
    if (!m_header || (m_header->biCompression != BI_RGB && m_header->biCompression != BI_BITFIELDS))
        return 0;
    return int(row_bytes_for(m_header->biWidth, m_header->biBitCount));
}

int64_t Dib::GetImageSize() const
{
    if (!m_header)
        return 0;
    if (m_header->biCompression != BI_RGB && m_header->biCompression != BI_BITFIELDS)
        return m_header->biSizeImage;
    return int64_t(GetRowBytes()) * Height();
}

const uint8_t* Dib::GetPixelPtr(int x, int y) const
{
    if (!m_header || !m_bits || x < 0 || y < 0 || x >= Width() || y >= Height())
        return nullptr;
    const int64_t stride = GetRowBytes();
    if (stride == 0)
        return nullptr;
    // y counts from the top while a positive height stores the bottom row first. In a picture 10
    // rows high, y = 0 is stored row 9 and y = 9 is stored row 0.
    const int64_t row = m_header->biHeight > 0 ? m_header->biHeight - y - 1 : y;
    return m_bits + stride * row + int64_t(x) * bytes_per_pixel(m_header->biBitCount);
}

uint8_t* Dib::GetPixelPtr(int x, int y)
{
    return const_cast<uint8_t*>(static_cast<const Dib*>(this)->GetPixelPtr(x, y));
}

// The value is raw and its byte order depends on the depth. Bytes 1, 2, 3 of a 24-bit pixel give
// 0x010203, while bytes 1, 2, 3, 0 of a 32-bit pixel are read little-endian and give 0x00030201. A
// point outside the picture gives 0, which cannot be told from a pixel of value 0.
uint32_t Dib::GetPixel(int x, int y) const
{
    const uint8_t* p = GetPixelPtr(x, y);
    if (!p)
        return 0;
    switch (m_header->biBitCount) {
    case 16: return read_u16(p);
    case 24: return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    case 32: return read_u32(p);
    default: return *p;
    }
}

INT_RECT Dib::GetRect() const
{
    return INT_RECT(0, 0, Width(), Height());
}

RGB_QUAD* Dib::ColorTable()
{
    return const_cast<RGB_QUAD*>(static_cast<const Dib*>(this)->ColorTable());
}

// The pointer is not null for any picture with a header, even when it has no colours, so callers
// must look at GetColorCount before reading entries.
const RGB_QUAD* Dib::ColorTable() const
{
    if (!m_header)
        return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(m_header) + m_header->biSize;
    if (m_header->biCompression == BI_BITFIELDS)
        p += 12;
    return reinterpret_cast<const RGB_QUAD*>(p);
}

// Without stored masks a 32-bit picture gets eight bits per channel and everything else gets
// 5-5-5, an empty Dib included. All three pointers are written without a test and must be valid.
void Dib::GetMasks(uint32_t* red, uint32_t* green, uint32_t* blue) const
{
    if (m_header && m_header->biCompression == BI_BITFIELDS) {
        // Masks follow a 40-byte header, and lie inside the later header versions.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(m_header) + info_header_bytes;
        *red = read_u32(p);
        *green = read_u32(p + 4);
        *blue = read_u32(p + 8);
        return;
    }
    if (m_header && m_header->biBitCount == 32) {
        *red = 0x00FF0000;
        *green = 0x0000FF00;
        *blue = 0x000000FF;
        return;
    }
    *red = 0x7C00;
    *green = 0x03E0;
    *blue = 0x001F;
}

// Also true for pictures that are not 16-bit and carry no masks, except 32-bit ones, because of
// the default in GetMasks. The answer is useful only after the depth has been checked.
bool Dib::Is555() const
{
    uint32_t r, g, b;
    GetMasks(&r, &g, &b);
    return r == 0x7C00 && g == 0x03E0 && b == 0x001F;
}

// ---- colour tables ----

void Dib::GetColors(RGB_QUAD* out) const
{
    // out must have room for GetColorCount entries and is left untouched when there are none.
    const int n = GetColorCount();
    const RGB_QUAD* table = ColorTable();
    if (!table || n == 0)
        return;
    if (!m_palette_indices) {
        std::memcpy(out, table, size_t(n) * 4);
        return;
    }
    // With m_palette_indices set the table area holds 16-bit numbers in place of 4-byte colours.
    // Each is looked up in the application palette as it stands now, and an index beyond its count
    // gives an empty entry.
    const auto* indices = reinterpret_cast<const uint16_t*>(table);
    const XPalette& palette = get_app_palette();
    for (int i = 0; i < n; ++i) {
        const int index = indices[i];
        out[i] = index < palette.Count() ? palette.Entry(index) : RGB_QUAD{};
    }
}

void Dib::CopyColorTable(const Dib& source)
{
    // Only as many entries as both tables have are copied; the rest of a longer table keeps its
    // values. memmove allows for two Dibs that look at the same memory.
    const int n = std::min(source.GetColorCount(), GetColorCount());
    if (n > 0 && ColorTable() && source.ColorTable())
        std::memmove(ColorTable(), source.ColorTable(), size_t(n) * 4);
}

// Blends the first n entries from c1 to c2 and fills the rest with a light grey. The colours carry
// red in their lowest byte, while a table entry begins with blue, hence the shifts 16, 8, 0.
void Dib::SetGradientPalette(int n, uint32_t c1, uint32_t c2)
{
    RGB_QUAD* table = ColorTable();
    const int count = GetColorCount();
    if (!table || count == 0)
        return;
    const int m = std::clamp(n, 0, count);
    auto channel = [](uint32_t colorref, int shift) { return int((colorref >> shift) & 0xFF); };
    for (int i = 0; i < m; ++i) {
        // A single entry has no ramp: it takes the first colour.
        auto mix = [&](int shift) {
            if (m == 1)
                return uint8_t(channel(c1, shift));
            // The two weights add up to m - 1, so the first entry is exactly c1 and the last
            // exactly c2. With five entries and a channel running from 0 to 255, entry 2 is (0 * 2
            // + 255 * 2) / 4 = 127.
            return uint8_t((channel(c1, shift) * (m - 1 - i) + channel(c2, shift) * i) / (m - 1));
        };
        table[i] = RGB_QUAD{mix(16), mix(8), mix(0), 0};
    }
    for (int i = m; i < count; ++i)
        table[i] = RGB_QUAD{192, 192, 192, 0};
}

// Eight greens, eight reds and four blues make 256 entries, with blue changing fastest, so a
// colour sits at g * 32 + r * 4 + b. Entry 45 is g = 1, r = 3, b = 1: green 36, red 109, blue 85.
// A shorter table takes only the beginning of the cube.
void Dib::SetCubePalette()
{
    RGB_QUAD* table = ColorTable();
    const int count = GetColorCount();
    if (!table)
        return;
    int i = 0;
    for (int g = 0; g < 8; ++g)
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 4; ++b) {
                if (i >= count)
                    return;
                table[i++] = RGB_QUAD{uint8_t(b * 255 / 3), uint8_t(g * 255 / 7), uint8_t(r * 255 / 7), 0};
            }
}

// Replaces each index by that of the palette's nearest colour. The table argument holds the
// colours that the pixels mean now. The map is finished before the picture's own table is
// overwritten, so that table may itself be passed in.
bool Dib::MapToPalette(const RGB_QUAD* table, const XPalette& palette)
{
    const int count = GetColorCount();
    if (!m_header || !m_bits || !table || count == 0 || m_header->biBitCount > 8)
        return false;
    uint8_t map[256];
    // Values the table does not cover map to themselves; the pixel loops below leave them alone as
    // well.
    for (int i = 0; i < 256; ++i)
        map[i] = uint8_t(i < count ? palette.NearestIndex(table[i]) : i);
    auto* indices = reinterpret_cast<uint16_t*>(ColorTable());
    // The table becomes the identity: pixel value v now means entry v of the application palette.
    // The numbers are 16 bits wide, so they fill only half of the space of the old entries.
    for (int i = 0; i < count; ++i)
        indices[i] = uint16_t(i);
    m_palette_indices = true;

    // The stream can be edited in place because an index is swapped for another of the same size
    // and no length changes. Only bytes that are colours may be touched, so the loop has to follow
    // the structure of the stream: count and value, or 0 and an escape.
    if (m_header->biCompression == BI_RLE8) {
        uint8_t* p = m_bits;
        uint8_t* end = m_bits + m_header->biSizeImage;
        while (end - p >= 2) {
            const int n = p[0];
            if (n > 0) {
                if (p[1] < count)
                    p[1] = map[p[1]];
                p += 2;
                continue;
            }
            const int escape = p[1];
            p += 2;
            if (escape == 0)
                continue;
            if (escape == 1)
                break;
            // The two bytes after this escape are offsets to the right and upwards, not colours,
            // so they are stepped over unchanged.
            if (escape == 2) {
                p += std::min<int64_t>(2, end - p);
                continue;
            }
            for (int k = 0; k < escape && p < end; ++k, ++p)
                if (*p < count)
                    *p = map[*p];
            // Literal runs are padded to an even length: an escape of 3 is followed by three
            // indices and one filler byte, which must be skipped or the next pair would be read
            // one byte off.
            if ((escape & 1) && p < end)
                ++p;
        }
        return true;
    }
    if (m_header->biCompression != BI_RGB)
        return true;
    const int bits = m_header->biBitCount;
    const int64_t stride = GetRowBytes();
    const int width = Width();
    // Rows are visited as stored. Each is treated alike, so it does not matter whether the picture
    // is bottom-up.
    for (int y = 0; y < Height(); ++y) {
        uint8_t* row = m_bits + stride * y;
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                if (row[x] < count)
                    row[x] = map[row[x]];
            } else if (bits == 4) {
                uint8_t& byte = row[x / 2];
                const int shift = (x & 1) ? 0 : 4;
                const int v = (byte >> shift) & 15;
                if (v < count)
                    byte = uint8_t((byte & ~(15 << shift)) | ((map[v] & 15) << shift));
            } else {
                uint8_t& byte = row[x / 8];
                const int shift = 7 - (x & 7);
                const int v = (byte >> shift) & 1;
                if (v < count)
                    byte = uint8_t((byte & ~(1 << shift)) | ((map[v] & 1) << shift));
            }
        }
    }
    return true;
}

// ---- run-length data ----

namespace
{
// Decodes RLE8 or RLE4 data into an index picture of width x height (row 0 = top),
// stride width. Runs and deltas that leave the picture are cut; a short stream stops.
std::vector<uint8_t> decode_rle(const uint8_t* data, int64_t size, int width, int height, bool four_bits)
{
    // Starting from zeros gives index 0 to all pixels the stream skips or never reaches.
    std::vector<uint8_t> out(size_t(width) * size_t(height), 0);
    int x = 0;
    int y = 0;   // counted from the bottom, as the stream runs
    // The column moves on even when nothing is written, so the tail of an overlong literal run
    // falls off the right edge and does not wrap into the next row. The flip in the row number
    // turns the stream's bottom-up order into top-down.
    auto put = [&](int value) {
        if (x < width && y < height)
            out[size_t(height - 1 - y) * size_t(width) + size_t(x)] = uint8_t(value);
        ++x;
    };
    int64_t i = 0;
    while (i + 2 <= size && y < height) {
        const int n = data[i];
        const int v = data[i + 1];
        i += 2;
        if (n > 0) {
            // In RLE4 one byte holds two indices that alternate through the run: a count of 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (int k = 0; k < n && x < width; ++k)
                put(four_bits ? ((k & 1) ? (v & 15) : (v >> 4)) : v);
            continue;
        }
        if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 2 > size)
                break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {
            // Literal data takes one byte per pixel, or one per two pixels in RLE4, and is padded
            // to an even length: 5 pixels of RLE4 need 3 bytes and occupy 4.
            const int64_t bytes = four_bits ? (v + 1) / 2 : v;
            const int64_t padded = (bytes + 1) & ~int64_t(1);
            // The test uses the length without padding, so a last run whose filler byte is absent
            // still decodes. The step at the end of the branch is limited to match.
            if (i + bytes > size)
                break;
            for (int k = 0; k < v; ++k) {
                const uint8_t b = data[i + (four_bits ? k / 2 : k)];
                put(four_bits ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
            }
            i += std::min(padded, size - i);
        }
    }
    return out;
}

// A view of rows (row 0 = top) that hides bottom-up order and run-length data.
struct ROW_VIEW {
    // Points either into the Dib's own pixels or into decoded. The view is therefore good only
    // while the Dib keeps its picture, and a copied view would still point into the vector of the
    // first one.
    const uint8_t* top = nullptr;
    int64_t step = 0;   // bytes from one row to the next one down
    std::vector<uint8_t> decoded;

    const uint8_t* Row(int y) const { return top + step * y; }
};

// Picks the starting row and the direction so that callers need not know the storage order. For
// run-length data the view shows a decoded copy, so writing through it would not reach the
// picture.
bool make_row_view(const Dib& dib, ROW_VIEW& view)
{
    const BITMAP_INFO_HEADER* h = dib.Header();
    if (!h || !dib.Bits())
        return false;
    if (h->biCompression == BI_RLE8 || h->biCompression == BI_RLE4) {
        view.decoded = decode_rle(dib.Bits(), h->biSizeImage, dib.Width(), dib.Height(),
                                  h->biCompression == BI_RLE4);
        view.top = view.decoded.data();
        // Decoded rows hold one index per byte with no padding, even for RLE4, so they have to be
        // read as 8-bit rows whatever BitCount says.
        view.step = dib.Width();
        return true;
    }
    const int64_t stride = dib.GetRowBytes();
    if (stride == 0)
        return false;
    if (h->biHeight > 0) {
        // The top row of a bottom-up picture lies last. With 3 rows of 8 bytes the view starts at
        // offset 16 and steps by -8.
        view.top = dib.Bits() + stride * (dib.Height() - 1);
        view.step = -stride;
    } else {
        view.top = dib.Bits();
        view.step = stride;
    }
    return true;
}

// The leftmost pixel lies in the highest bits. For x = 10 in a 1-bit row this reads byte 1, bit 7
// - 2 = 5; in a 4-bit row it reads the high half of byte 5.
int index_at(const uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}
} // namespace

// Copies a rectangle, converting between the pairs of depths listed in Kind. False means no
// picture or a pair that is not covered, which DibSection::CreateFrom uses to fall back on other
// ways; true is also returned when clipping leaves nothing to do.
bool Dib::CopyFrom(const Dib& source, const INT_RECT* destination, const IPOINT* source_offset)
{
    if (!m_header || !m_bits || !source.m_header || !source.m_bits)
        return false;
    INT_RECT dst = destination ? *destination : GetRect();
    const IPOINT offset = source_offset ? *source_offset : IPOINT();
    // The source rectangle gets the size of the destination. The two have to stay equal through
    // clipping, because the loops take width and height from dst and only the origin from src.
    INT_RECT src(offset.x, offset.y, offset.x + dst.Width(), offset.y + dst.Height());
    if (dst.IsEmpty() || !clip_rect_pair(dst, GetRect(), src, source.GetRect()))
        return true;

    const int sbits = source.BitCount();
    const uint32_t scomp = source.Compression();
    const int dbits = BitCount();
    const bool s_rle8 = scomp == BI_RLE8;
    // Pixels of a run-length destination cannot be replaced in place, so it is refused. This also
    // ensures that the destination view built below points at real pixels and not at a decoded
    // copy.
    if (Compression() != BI_RGB && Compression() != BI_BITFIELDS)
        return false;

    enum Kind { none, same, nibbles, nibble_to_byte, indexed_to_24, rle_to_8, w16_to_24, w32_to_24, w24_to_32 };
    Kind kind = none;
    // Equal depths of whole bytes move as raw bytes and the masks are not compared. Whoever copies
    // 16-bit pictures keeps the masks in step, as DibSection::CreateFrom does before it calls
    // this.
    if (sbits == dbits && sbits >= 8 && !s_rle8 && scomp != BI_RLE4)
        kind = same;
    else if (sbits == 4 && scomp == BI_RGB && dbits == 4)
        kind = nibbles;
    else if (sbits == 4 && scomp == BI_RGB && dbits == 8)
        kind = nibble_to_byte;
    else if (((sbits == 4 && scomp == BI_RGB) || sbits == 8 || (sbits == 1 && scomp == BI_RGB)) && dbits == 24)
        kind = indexed_to_24;
    else if (s_rle8 && dbits == 8)
        kind = rle_to_8;
    else if (sbits == 16 && dbits == 24)
        kind = w16_to_24;
    else if (sbits == 32 && dbits == 24)
        kind = w32_to_24;
    else if (sbits == 24 && dbits == 32)
        kind = w24_to_32;
    if (kind == none || (sbits == 8 && scomp != BI_RGB && scomp != BI_RLE8))
        return false;

    ROW_VIEW sv;
    ROW_VIEW dv;
    if (!make_row_view(source, sv) || !make_row_view(*this, dv))
        return false;

    RGB_QUAD colours[256] = {};
    if (kind == indexed_to_24) {
        if (sbits == 8 && !s_rle8)
            source.GetColors(colours);   // palette indices resolve through the application palette
        else if (source.ColorTable())
            std::memcpy(colours, source.ColorTable(), size_t(std::min(source.GetColorCount(), 256)) * 4);
    }
    const int scount = std::max(source.GetColorCount(), 0);
    const bool is555 = source.Is555();
    uint32_t rmask, gmask, bmask;
    source.GetMasks(&rmask, &gmask, &bmask);
    const bool is565 = rmask == 0xF800 && gmask == 0x07E0 && bmask == 0x001F;
    if (kind == w16_to_24 && !is555 && !is565)
        return true;   // other masks copy nothing

    const int w = dst.Width();
    const int sbits_view = s_rle8 ? 8 : sbits;
    for (int row = 0; row < dst.Height(); ++row) {
        const uint8_t* s = sv.Row(src.top + row);
        // Removing const is allowed here because the view was built over this object's own pixels,
        // the run-length case having been turned away above.
        uint8_t* d = const_cast<uint8_t*>(dv.Row(dst.top + row));
        switch (kind) {
        case same: {
            const int bpp = bytes_per_pixel(sbits);
            // memmove, because source and destination may share memory and overlap within a row.
            std::memmove(d + int64_t(dst.left) * bpp, s + int64_t(src.left) * bpp, size_t(w) * size_t(bpp));
            break;
        }
        case nibbles:
            for (int x = 0; x < w; ++x) {
                const int v = index_at(s, src.left + x, 4);
                const int dx = dst.left + x;
                uint8_t& byte = d[dx >> 1];
                // Two pixels share a byte, so the half that belongs to the neighbour is kept. This
                // lets a copy start or end at an odd column.
                byte = (dx & 1) ? uint8_t((byte & 0xF0) | v) : uint8_t((byte & 0x0F) | (v << 4));
            }
            break;
        case nibble_to_byte:
            for (int x = 0; x < w; ++x)
                d[dst.left + x] = uint8_t(index_at(s, src.left + x, 4));
            break;
        case indexed_to_24:
            for (int x = 0; x < w; ++x) {
                const int v = index_at(s, src.left + x, sbits_view);
                const RGB_QUAD c = v < std::max(scount, 1) ? colours[v] : RGB_QUAD{};
                uint8_t* p = d + int64_t(dst.left + x) * 3;
                p[0] = c.blue;
                p[1] = c.green;
                p[2] = c.red;
            }
            break;
        case rle_to_8:
            std::memcpy(d + dst.left, s + src.left, size_t(w));
            break;
        case w16_to_24:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = read_u16(s + int64_t(src.left + x) * 2);
                uint8_t* p = d + int64_t(dst.left + x) * 3;
                // The cast drops all but the five blue bits, now moved to the top of the byte. The
                // low bits stay 0, so full white 0x7FFF becomes 248, 248, 248 here, while
                // DecodeToWords widens it to 255. With 5-6-5 masks green has six bits and reaches
                // 252.
                p[0] = uint8_t(v * 8);
                if (is555) {
                    p[1] = uint8_t((v >> 2) & 248);
                    p[2] = uint8_t((v >> 7) & 248);
                } else {
                    p[1] = uint8_t((v >> 3) & 252);
                    p[2] = uint8_t((v >> 8) & 248);
                }
            }
            break;
        case w32_to_24:
            // The first three bytes of each pixel are taken as they lie and the fourth is dropped.
            for (int x = 0; x < w; ++x)
                std::memcpy(d + int64_t(dst.left + x) * 3, s + int64_t(src.left + x) * 4, 3);
            break;
        case w24_to_32:
            // Only three bytes are written per pixel; the fourth byte of the destination keeps
            // what it held.
            for (int x = 0; x < w; ++x)
                std::memcpy(d + int64_t(dst.left + x) * 4, s + int64_t(src.left + x) * 3, 3);
            break;
        case none: break;
        }
    }
    return true;
}

namespace
{
// Where a mask's channel lies and how wide it is.
struct CHANNEL {
    int shift = 0;
    int bits = 0;
    // Finds the lowest set bit and the length of the run of ones above it: 0xF800 gives shift 11
    // and 5 bits. A mask of 0 has to return early, since the search for a set bit would never end;
    // such a channel then reads as 0.
    explicit CHANNEL(uint32_t mask)
    {
        if (!mask)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    uint32_t Byte(uint32_t value) const
    {
        if (bits == 0)
            return 0;
        // The width is limited to 31 because shifting a 32-bit value by 32 is undefined in C++.
        uint32_t v = (value >> shift) & ((uint32_t(1) << std::min(bits, 31)) - 1);
        if (bits >= 8)
            return v >> (bits - 8);
        // Repeat the top bits below until eight are filled: 31 of 5 bits gives 255.
        uint32_t out = 0;
        int filled = 0;
        // Repeating the bits spreads a narrow channel over the full range, where a plain shift
        // would stop short of 255. For 16 in 5 bits, two rounds give 16 * 32 + 16 = 528 with 10
        // bits filled, and 528 >> 2 is 132.
        while (filled < 8) {
            out = (out << bits) | v;
            filled += bits;
        }
        return out >> (filled - 8);
    }
};
} // namespace

// Writes one word per pixel with alpha in the top byte, then red, green and blue. rows must hold
// Height() pointers, top row first, each with room for Width() words. Every pixel gets the alpha
// passed in; a fourth byte in a 32-bit source is not used unless a mask covers it.
bool Dib::DecodeToWords(uint32_t* const* rows, uint8_t alpha) const
{
    ROW_VIEW view;
    if (!make_row_view(*this, view))
        return false;
    const int bits = BitCount();
    const bool rle = Compression() == BI_RLE8 || Compression() == BI_RLE4;
    const uint32_t a = uint32_t(alpha) << 24;
    RGB_QUAD colours[256] = {};
    if (bits <= 8)
        GetColors(colours);
    const int count = std::clamp(GetColorCount(), 0, 256);
    uint32_t rm, gm, bm;
    GetMasks(&rm, &gm, &bm);
    const CHANNEL red(rm), green(gm), blue(bm);
    const int width = Width();
    for (int y = 0; y < Height(); ++y) {
        const uint8_t* s = view.Row(y);
        uint32_t* d = rows[y];
        for (int x = 0; x < width; ++x) {
            uint32_t word = 0;
            if (bits <= 8) {
                const int v = rle ? s[x] : index_at(s, x, bits);
                // An index beyond the table gives an empty entry, so a short table does not expose
                // colours that were never read.
                const RGB_QUAD c = v < count ? colours[v] : RGB_QUAD{};
                word = (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
            } else if (bits == 24) {
                const uint8_t* p = s + int64_t(x) * 3;
                word = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else {
                const uint32_t v = bits == 16 ? read_u16(s + int64_t(x) * 2) : read_u32(s + int64_t(x) * 4);
                word = (red.Byte(v) << 16) | (green.Byte(v) << 8) | blue.Byte(v);
            }
            d[x] = word | a;
        }
    }
    return true;
}

// ---- files and archives ----

bool Dib::IsBmpFile(BYTE_FILE& file)
{
    // Reads the whole 14-byte file header, which moves the file position. A caller that wants to
    // load afterwards has to seek back first.
    uint8_t head[file_header_bytes];
    return file.Read(head, file_header_bytes) == file_header_bytes && head[0] == 'B' && head[1] == 'M';
}

namespace
{
// Checks a BMP file of `size` bytes whose first `have` bytes are at data (at least its
// headers and masks, when it has them) the way a whole read does: the layout, where the
// pixels begin, and that the table and the pixels are there.
bool examine_bmp(const uint8_t* data, int64_t have, int64_t size, DIB_LAYOUT& layout, uint32_t& bits_offset,
                 QString& error)
{
    // Eighteen bytes are the file header and the size field of the info header, the least needed
    // to tell a core header from the others.
    if (!data || size < file_header_bytes + 4 || have < file_header_bytes + 4) {
        error = "The file is too short to be a bitmap";
        return false;
    }
    if (data[0] != 'B' || data[1] != 'M') {
        error = "The file is not a bitmap (it does not begin with \"BM\")";
        return false;
    }
    bits_offset = read_u32(data + 10);
    const uint8_t* info = data + file_header_bytes;
    const bool core = read_u32(info) == 12;
    // Header fields may be read only from the bytes at hand, while the table and the pixels are
    // judged by the length of the whole file. This lets ReadBmpHeader reach the same verdict from
    // the first bytes alone.
    const int64_t available = std::min(have, size) - file_header_bytes;
    if (core ? !examine_core_header(info, available, bits_offset, layout, error)
             : !examine_header(info, available, layout, error))
        return false;
    const int64_t table_end =
        file_header_bytes + layout.table_offset + int64_t(layout.colours) * layout.entry_bytes;
    if (table_end > size) {
        error = "The bitmap's colour table is cut short";
        return false;
    }
    // Pixels may start later than the end of the table, as some files leave a gap, but never
    // inside it. A full 8-bit file has its table end at 14 + 40 + 1024 = 1078, so a smaller offset
    // is refused.
    if (int64_t(bits_offset) < table_end || int64_t(bits_offset) > size) {
        error = QString("The bitmap's pixel offset %1 is not valid").arg(bits_offset);
        return false;
    }
    const int64_t pixels = size - bits_offset;
    if (layout.compressed) {
        // A run-length size of 0 means "up to the end of the file".
        if (layout.image_bytes == 0)
            layout.image_bytes = pixels;
        layout.header.biSizeImage = uint32_t(layout.image_bytes);
    }
    // Surplus bytes behind the pixels are accepted; only missing ones are an error.
    if (layout.image_bytes > pixels) {
        error = QString("The bitmap's pixels are cut short (%1 bytes needed, %2 present)")
                    .arg(layout.image_bytes)
                    .arg(pixels);
        return false;
    }
    return true;
}
} // namespace

// The old picture is dropped first, so any failure leaves an empty Dib with the reason in m_error.
// data must therefore not point into this object's own memory.
bool Dib::LoadBmpBytes(const uint8_t* data, int64_t size)
{
    Free();
    m_error.clear();
    DIB_LAYOUT layout;
    uint32_t bits_offset = 0;
    if (!examine_bmp(data, size, size, layout, bits_offset, m_error))
        return false;
    int64_t head = 0;
    // The file header is left out of the block. Pixels are taken from the stated offset and not
    // from the end of the table, which skips any gap between them.
    auto block = build_block(layout, data + file_header_bytes, data + bits_offset, &head);
    if (!block) {
        m_error = "Not enough memory for the bitmap";
        return false;
    }
    return Adopt(std::move(block), head);
}

bool Dib::ReadBmpHeader(BYTE_FILE& file, BITMAP_INFO_HEADER& header, QString& error)
{
    // The longest headers: the file header, a 124-byte info header, and masks behind a
    // 40-byte one.
    uint8_t head[file_header_bytes + 124 + 12] = {};
    const int64_t start = file.Position();
    // Sizes are counted from the current position, so a bitmap may start in the middle of a file,
    // though it is then taken to run to the file's end.
    const int64_t size = file.Length() - start;
    if (size > (int64_t(1) << 31)) {
        error = "The file is too large";
        return false;
    }
    const int64_t got = size > 0 ? file.Read(head, std::min<int64_t>(size, int64_t(sizeof head))) : 0;
    DIB_LAYOUT layout;
    uint32_t bits_offset = 0;
    if (!examine_bmp(head, got, size, layout, bits_offset, error))
        return false;
    // The caller gets the normalised header, with biSize 40 and an exact image size, and not the
    // bytes of the file. It is written only on success.
    header = layout.header;
    return true;
}

// Reads everything from the current position to the end of the file, even if the bitmap itself is
// shorter.
bool Dib::Load(BYTE_FILE& file)
{
    Free();
    m_error.clear();
    const int64_t start = file.Position();
    const int64_t size = file.Length() - start;
    if (size < file_header_bytes || size > (int64_t(1) << 31)) {
        m_error = size < file_header_bytes ? "The file is too short to be a bitmap" : "The file is too large";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), size) != size) {
        m_error = "The bitmap could not be read";
        return false;
    }
    return LoadBmpBytes(bytes.data(), size);
}

bool Dib::Load(const QString& path)
{
    Free();
    m_error.clear();
    QFile file(path);
    QString why;
    if (!open_regular_qfile(file, &why)) {
        // The helper's text is kept only when it says that the path is not a regular file; other
        // failures get the general message with the path.
        m_error = why == not_a_file_text(path) ? why : QString("Cannot open %1").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (!LoadBmpBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size())) {
        m_error = path + ": " + m_error;
        return false;
    }
    return true;
}

// The name is given without folder or extension: "steps" is looked up as ":/bitmaps/steps.bmp"
// among the resources that Qt builds into the program.
bool Dib::LoadResource(const QString& name)
{
    return Load(":/bitmaps/" + name + ".bmp");
}

// A BMP file is the 14-byte file header followed by the bytes Serialize stores, so the body is
// left to it. For 2 x 2 pixels of 24 bits the head is 40 and the image 16 bytes, giving a pixel
// offset of 54 and a file size of 70. An empty Dib writes nothing.
void Dib::WriteBmp(BYTE_FILE& file) const
{
    if (!m_header)
        return;
    const int64_t head = GetHeaderSize();
    const int64_t image = GetImageSize();
    uint8_t fh[file_header_bytes] = {'B', 'M'};
    write_u32(fh + 2, uint32_t(file_header_bytes + head + image));
    write_u32(fh + 10, uint32_t(file_header_bytes + head));
    file.Write(fh, file_header_bytes);
    ARCHIVE archive(&file, ARCHIVE::store);
    // The cast is needed because one Serialize serves both directions; when storing it only reads
    // the members.
    const_cast<Dib*>(this)->Serialize(archive);
}

bool Dib::Save(const QString& path) const
{
    m_error.clear();
    if (!m_header)
        return false;
    // A folder, pipe or device of that name is not replaced by a picture.
    if (is_special_file(path)) {
        m_error = not_a_file_text(path);
        return false;
    }
    // The file is composed in memory and handed over in one piece. fromRawData does not copy, so
    // memory has to stay alive and unchanged until save_whole_file returns.
    MEMORY_FILE memory(int64_t(1) << 16);
    WriteBmp(memory);
    QString why;
    if (!save_whole_file(path, QByteArray::fromRawData(reinterpret_cast<const char*>(memory.Data()), memory.Length()),
                         &why)) {
        m_error = QString("Cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

// Steps over a picture as Serialize stores it, without a file header and without reading its
// pixels.
bool Dib::SkipInFile(BYTE_FILE& file)
{
    uint8_t info[info_header_bytes];
    if (file.Read(info, info_header_bytes) != info_header_bytes)
        return false;
    DIB_LAYOUT layout;
    QString error;
    // The masks of a 40-byte header follow it: examine_header needs them present.
    uint8_t buffer[info_header_bytes + 12] = {};
    std::memcpy(buffer, info, info_header_bytes);
    // The mask bytes are left at zero: examine_header only needs them to be there and does not
    // judge their values, and the sizes do not depend on them.
    if (!examine_header(buffer, sizeof buffer, layout, error))
        return false;
    // The 40 header bytes have already been read. With masks the first term is 52 - 40 = 12,
    // otherwise 0. A 4 x 4 picture of 8 bits with a full table leaves 1024 + 16 = 1040 bytes to
    // skip.
    const int64_t rest = layout.table_offset - info_header_bytes + int64_t(layout.colours) * 4 + layout.image_bytes;
    const int64_t target = file.Position() + rest;
    if (target > file.Length())
        return false;
    return file.Seek(target) == target;
}

void Dib::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        if (!m_header)
            return;
        // The header and table as they lie, then the image.
        archive.WriteBytes(m_header, GetHeaderSize());
        archive.WriteBytes(m_bits, GetImageSize());
        return;
    }
    // Loading reads in stages, as each length is known only from the bytes before it: 40 header
    // bytes, the rest of a longer header or the masks, then table and pixels together.
    Free();
    std::vector<uint8_t> bytes(info_header_bytes);
    archive.ReadBytes(bytes.data(), info_header_bytes);   // short: end-of-file archive error
    const uint32_t size = read_u32(bytes.data());
    // Does not return: it records the reason in m_error and as the message text, then throws with
    // the already_reported code. The lines after each call can rely on the check having passed,
    // and the Dib stays empty.
    auto refuse = [&](const QString& reason) {
        m_error = reason;
        const QString text = "Error in input file: bad Dib (" + reason + ")";
        set_message_text(text);
        throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
    };
    // Sizes that lie in this range but are no known header are read as well and then refused by
    // examine_header, so the list of valid sizes is kept in one place.
    if (size > info_header_bytes && size <= 124) {
        archive.Require(size - info_header_bytes);
        bytes.resize(size);
        archive.ReadBytes(bytes.data() + info_header_bytes, size - info_header_bytes);
    }
    // Masks behind a 40-byte header.
    if (size == info_header_bytes && read_u32(bytes.data() + 16) == BI_BITFIELDS) {
        archive.Require(12);
        bytes.resize(info_header_bytes + 12);
        archive.ReadBytes(bytes.data() + info_header_bytes, 12);
    }
    DIB_LAYOUT layout;
    QString error;
    if (!examine_header(bytes.data(), int64_t(bytes.size()), layout, error))
        refuse(error);
    const int64_t table = int64_t(layout.colours) * 4;
    // The lengths come from the stream, so the archive is asked for them before the buffer grows
    // to that size.
    archive.Require(table + layout.image_bytes);
    const int64_t info_end = int64_t(bytes.size());
    bytes.resize(size_t(info_end + table + layout.image_bytes));
    archive.ReadBytes(bytes.data() + info_end, table + layout.image_bytes);
    layout.table_offset = info_end;
    int64_t head = 0;
    auto block = build_block(layout, bytes.data(), bytes.data() + info_end + table, &head);
    if (!block)
        throw_error(QString("Could not allocate %1 bytes").arg(head + layout.image_bytes));
    Adopt(std::move(block), head);
}

// ---- DibSection ----

namespace
{
// Handles count up from 1, which leaves 0 free to mean that there is no section.
uint64_t next_section_handle()
{
    static uint64_t handle = 0;
    return ++handle;
}
} // namespace

DibSection::~DibSection()
{
    // Named with its class because the base destructor that follows runs only Dib::Free, which
    // knows nothing of the section's own members.
    DibSection::Free();
}

// The palette is borrowed, so its pointer is cleared and nothing is deleted.
void DibSection::Free()
{
    m_section = 0;
    m_palette = nullptr;
    Dib::Free();
}

// Unlike Dib::Attach this copies: a temporary Dib looks at the caller's memory and CreateFrom
// makes a section of it, so that memory may go away afterwards. A null header returns false and
// leaves the present picture in place.
bool DibSection::Attach(BITMAP_INFO_HEADER* header, uint8_t* bits)
{
    Dib attached(header, bits);
    return header && CreateFrom(attached, false);
}

// Handle and palette are read before the base class moves the picture, because that step frees the
// other object. A plain Dib has neither, so the section then ends up with handle 0 and no palette.
void DibSection::TakeFrom(Dib& other)
{
    auto* section = dynamic_cast<DibSection*>(&other);
    const uint64_t handle = section ? section->m_section : 0;
    const XPalette* palette = section ? section->m_palette : nullptr;
    Dib::TakeFrom(other);
    m_section = handle;
    m_palette = palette;
    if (section) {
        section->m_section = 0;
        section->m_palette = nullptr;
    }
}

void DibSection::SetGradientPalette(int n, uint32_t c1, uint32_t c2)
{
    Dib::SetGradientPalette(n, c1, c2);
    // Comes after the base class has written the entries, so that the update works with the new
    // table.
    UpdateColorTable();
}

void DibSection::SetCubePalette()
{
    Dib::SetCubePalette();
    UpdateColorTable();
}

// Makes an empty section with header and table in one block and pixels in another. Palette indices
// apply only up to 8 bits. An indexed section without a palette of its own uses the application
// palette, a deeper one has none.
bool DibSection::Create(int width, int height, int bits_per_pixel, bool palette_indices,
                        const XPalette* palette)
{
    Free();
    int64_t head = 0;
    int64_t image = 0;
    auto block = make_picture_block(width, height, bits_per_pixel, false, &head, &image);
    auto bits = block ? allocate_block(image) : nullptr;
    if (!bits)
        return false;
    // Adopt has to come before the members below are set: it frees the object, which clears the
    // separate pixels and the index flag. The pixel pointer it derives is replaced three lines
    // further on.
    Adopt(std::move(block), head);
    // The pixels do not start as zeros as they do in Dib::Create, so a caller has to paint the
    // whole picture before showing it.
    std::memset(bits.get(), 0xCD, size_t(image));
    m_owned_bits = std::move(bits);
    m_bits = m_owned_bits.get();
    if (bits_per_pixel <= 8 && palette_indices) {
        auto* indices = reinterpret_cast<uint16_t*>(ColorTable());
        for (int i = 0; i < GetColorCount(); ++i)
            indices[i] = uint16_t(i);
        m_palette_indices = true;
    }
    m_palette = palette ? palette : bits_per_pixel <= 8 ? &get_app_palette() : nullptr;
    m_section = next_section_handle();
    return true;
}

// Copies any picture into a section, either with its own depth and table or mapped to 8-bit
// indices of the application palette. source must be another object with memory of its own,
// because Create drops this section's picture first.
bool DibSection::CreateFrom(const Dib& source, bool map_to_app_palette)
{
    if (source.IsEmpty())
        return false;
    if (map_to_app_palette) {
        if (!Create(source.Width(), source.Height(), 8, true, nullptr))
            return false;
        // The source's colour table, as it is, becomes the table we map from.
        RGB_QUAD table[256] = {};
        if (source.ColorTable() && source.GetColorCount() > 0)
            std::memcpy(table, source.ColorTable(), size_t(std::min(source.GetColorCount(), 256)) * 4);
        // The pixels copied next are still indices into the source's table, so the flag is taken
        // back until MapToPalette has converted them. CopyFrom fills 8-bit rows only from 8-bit
        // pictures, RLE8 included, and from plain 4-bit ones; for other sources this returns
        // false.
        m_palette_indices = false;
        if (!CopyFrom(source))
            return false;
        return MapToPalette(table, get_app_palette());
    }
    // The storage order of the source is kept, so a top-down picture stays top-down.
    const int height = source.IsTopDown() ? -source.Height() : source.Height();
    int bits = source.BitCount();
    if (!Create(source.Width(), height, bits, false, nullptr))
        return false;
    if (source.Compression() == BI_BITFIELDS) {
        // Keep the masks: a 16- or 32-bit picture means nothing without them.
        uint32_t r, g, b;
        source.GetMasks(&r, &g, &b);
        auto block = allocate_block(info_header_bytes + 12);
        if (!block)
            return false;
        // The block from Create has no room for masks at these depths, so a 52-byte one takes its
        // place. The header is copied before m_block is assigned, since the assignment releases
        // the memory that m_header still points to.
        std::memcpy(block.get(), m_header, info_header_bytes);
        write_u32(block.get() + 40, r);
        write_u32(block.get() + 44, g);
        write_u32(block.get() + 48, b);
        m_block = std::move(block);
        m_header = reinterpret_cast<BITMAP_INFO_HEADER*>(m_block.get());
        m_header->biCompression = BI_BITFIELDS;
    }
    if (source.Compression() == BI_RLE8 || source.Compression() == BI_RLE4) {
        // Decoded to indices: a section holds plain rows.
        if (source.Compression() == BI_RLE4 || !CopyFrom(source)) {
            ROW_VIEW view;
            if (!make_row_view(source, view))
                return false;
            for (int y = 0; y < Height(); ++y)
                for (int x = 0; x < Width(); ++x) {
                    uint8_t* p = GetPixelPtr(x, y);
                    const int v = view.Row(y)[x];
                    if (bits == 8)
                        *p = uint8_t(v);
                    else
                        *p = (x & 1) ? uint8_t((*p & 0xF0) | v) : uint8_t((*p & 0x0F) | (v << 4));
                }
        }
    } else if (!CopyFrom(source)) {
        // Depths below 8 bits are copied whole rows at a time.
        const int64_t stride = std::min(GetRowBytes(), source.GetRowBytes());
        // Plain 1-bit pictures come this way, as CopyFrom has no conversion for them. Starting
        // each row from GetPixelPtr(0, y) pairs rows by their place in the picture and not by
        // their place in memory.
        for (int y = 0; y < Height(); ++y)
            std::memcpy(GetPixelPtr(0, y), source.GetPixelPtr(0, y), size_t(stride));
    }
    // Create left the table zeroed, so without this step the copied indices would have no colours.
    CopyColorTable(source);
    return true;
}

bool DibSection::Load(BYTE_FILE& file, bool map)
{
    // The file is read into a plain Dib first and then converted. When reading fails, the section
    // is emptied and takes over the error text, which would otherwise vanish with the temporary.
    Dib loaded;
    if (!loaded.Load(file)) {
        Free();
        m_error = loaded.ErrorText();
        return false;
    }
    return CreateFrom(loaded, map);
}

bool DibSection::Load(const QString& path, bool map)
{
    Dib loaded;
    if (!loaded.Load(path)) {
        Free();
        m_error = loaded.ErrorText();
        return false;
    }
    return CreateFrom(loaded, map);
}

// ---------------------------------------------------------------------------------------
// Transparent drawing: the colour key becomes a mask in the alpha channel, and the painter
// draws the picture over the target through it.

void draw_transparent_bitmap(QPainter& painter, const QImage& bitmap, int x, int y, uint32_t transparent)
{
    if (bitmap.isNull())
        return;
    // The key carries red in its lowest byte and blue in its third, so 0x0000FF is pure red; it is
    // rebuilt in Qt's order to be compared with the pixels.
    const QRgb key = qRgb(int(transparent & 0xFF), int((transparent >> 8) & 0xFF), int((transparent >> 16) & 0xFF));
    QImage keyed = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < keyed.height(); ++row) {
        // Works on a copy, as scanLine detaches the image from the one passed in. The match is
        // exact on the three colour bytes; matching pixels become fully transparent and all others
        // fully opaque, whatever alpha they had.
        auto* pixels = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int column = 0; column < keyed.width(); ++column)
            pixels[column] = (pixels[column] & 0x00FFFFFFu) == (key & 0x00FFFFFFu) ? 0u : pixels[column] | 0xFF000000u;
    }
    // Saving and restoring the painter keeps the change of composition mode from leaking into what
    // the caller draws next.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(x, y), keyed);
    painter.restore();
}

void register_dib_classes()
{
    register_class_Dib();
    register_class_DibSection();
}
