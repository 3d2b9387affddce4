/*
 * Stores a packed picture as one block of bytes and finds the header, colour table and rows inside
 * it. CDIB owns the block and reads or writes it through an archive; CDIB_LOCK keeps raw pointers
 * into it, worked out on construction and again in Create. After Free, Allocate or Serialize on
 * the CDIB itself, a lock made earlier holds stale pointers, so make a new one.
 */
#include "render/cdib.h"

#include "core/errors.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "pixels/dib.h"
#include "render/render_registrations.h"

#include <QString>
#include <cstring>
#include <new>

IMPLEMENT_SERIAL_CLASS(CDIB, SERIAL_OBJECT, 1)

namespace
{
// A count in the header wins; otherwise up to 8 bits give a full table (4 bits give 16) and deeper
// pictures none.
int header_colours(const BITMAP_INFO_HEADER& h)
{
    if (h.biClrUsed)
        return int(h.biClrUsed);
    return h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
}
} // namespace

CDIB::CDIB() = default;
CDIB::~CDIB() = default;

void CDIB::Free()
{
    m_block.reset();
    m_size = 0;
}

bool CDIB::Allocate(int64_t size)
{
    // The old block goes first, so a refused size or failed allocation leaves the object empty.
    // The limit of 2^31 bytes keeps the size within Serialize's 32-bit length.
    Free();
    if (size <= 0 || size > (int64_t(1) << 31))
        return false;
    m_block.reset(new (std::nothrow) uint8_t[size_t(size)]());
    if (!m_block)
        return false;
    m_size = size;
    return true;
}

void CDIB::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteU32(uint32_t(m_size));
        if (m_size)
            archive.WriteBytes(m_block.get(), m_size);
        return;
    }
    Free();
    const uint32_t length = archive.ReadU32();
    if (length == 0)
        return;
    archive.Require(length);   // a length beyond the data is refused before allocating
    if (!Allocate(length))
        throw_error(QString("Could not allocate %1 bytes").arg(length));
    archive.ReadBytes(m_block.get(), length);
}

CDIB_LOCK::CDIB_LOCK(CDIB& dib) : m_dib(dib)
{
    Refresh();
}

void CDIB_LOCK::Refresh()
{
    m_header = nullptr;
    m_bits = nullptr;
    if (m_dib.Size() < int64_t(sizeof(BITMAP_INFO_HEADER)))
        return;
    // The header pointer must be set before Stride() is called below, since Stride() raises an
    // error without it.
    m_header = reinterpret_cast<BITMAP_INFO_HEADER*>(m_dib.Data());
    const int64_t bits_at = int64_t(m_header->biSize) + 4 * int64_t(header_colours(*m_header));
    const int64_t height = m_header->biHeight < 0 ? -int64_t(m_header->biHeight) : m_header->biHeight;
    // Bits only where the whole image lies inside the block.
    if (m_header->biSize >= 40 && m_header->biWidth > 0 && bits_at <= m_dib.Size() &&
        Stride() * height <= m_dib.Size() - bits_at)
        m_bits = m_dib.Data() + bits_at;
}

bool CDIB_LOCK::Create(const BITMAP_INFO_HEADER* source)
{
    if (!source || source->biWidth <= 0 || source->biHeight <= 0 || source->biWidth > Dib::max_side ||
        source->biHeight > Dib::max_side || source->biPlanes != 1)
        return false;
    const int bits = source->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Rows are padded to 4 bytes: 24 bits by 5 pixels is 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes.
    const int64_t stride = (int64_t(bits) * source->biWidth + 31) / 32 * 4;
    const int colours = header_colours(*source);
    if (colours > 256)
        return false;
    const int64_t image = stride * source->biHeight;
    // Allocate frees the old block even when it fails, hence the Refresh to drop the old pointers.
    // For the same reason source must not point into this CDIB's own block.
    if (!m_dib.Allocate(image + 2 * (int64_t(colours) * 4) + 40)) {
        Refresh();
        return false;
    }
    BITMAP_INFO_HEADER header = *source;
    // The table is written at byte 40 and Refresh finds the bits through biSize, so a longer
    // source header is cut to 40.
    header.biSize = 40;
    header.biSizeImage = uint32_t(image);
    header.biCompression = BI_RGB;
    std::memcpy(m_dib.Data(), &header, sizeof header);
    auto* table = reinterpret_cast<RGB_QUAD*>(m_dib.Data() + 40);
    if (colours == 2) {
        table[0] = RGB_QUAD{0, 0, 0, 0};
        table[1] = RGB_QUAD{255, 255, 255, 0};
    } else if (colours == 16 || colours == 256) {
        std::memcpy(table, reinterpret_cast<const uint8_t*>(source) + source->biSize, size_t(colours) * 4);
    }
    Refresh();
    return true;
}

int64_t CDIB_LOCK::Stride() const
{
    if (!m_header)
        throw_error("The picture has no header");
    return (int64_t(m_header->biBitCount) * m_header->biPlanes * m_header->biWidth + 31) / 32 * 4;
}

uint8_t* CDIB_LOCK::Row(int y) const
{
    if (!m_bits)
        throw_error("The picture has no bits");
    const int64_t height = m_header->biHeight < 0 ? -int64_t(m_header->biHeight) : m_header->biHeight;
    if (y < 0 || y >= height)
        throw_error(QString("Row %1 lies outside the picture").arg(y));
    // Rows are stored bottom up: with height 3, row 0 starts two strides in and row 2 at the first
    // byte.
    return m_bits + Stride() * (height - y - 1);
}

void register_cdib_classes()
{
    register_class_CDIB();
}
