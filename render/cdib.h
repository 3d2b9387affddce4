// CDIB: a packed DIB (header, colour table, bits) in one zeroed block, as the importer of
// other character generators' disks keeps its pictures; CDIB_LOCK is a view of the block
// with its header and bits and row access counted from the top.
#pragma once

#include "platform/serial_class.h"

#include <cstdint>
#include <memory>

class ARCHIVE;
struct BITMAP_INFO_HEADER;

class CDIB : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(CDIB)

public:
    CDIB();
    ~CDIB() override;
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    bool HasBlock() const { return m_size > 0; }
    int64_t Size() const { return m_size; }
    uint8_t* Data() { return m_block.get(); }
    const uint8_t* Data() const { return m_block.get(); }
    void Free();
    // A new zeroed block of size bytes in place of the old one; false when it cannot be had.
    bool Allocate(int64_t size);

    // A 32-bit length, then that many bytes (0 and nothing else without a block). The
    // length is checked against the bytes that are there before anything is allocated.
    void Serialize(ARCHIVE& archive) override;

private:
    std::unique_ptr<uint8_t[]> m_block;
    int64_t m_size = 0;
};

class CDIB_LOCK {
public:
    explicit CDIB_LOCK(CDIB& dib);

    // Makes the block for a picture shaped like the header (with its colour table behind
    // it): stride·height + 2·(colours·4) + 40 zeroed bytes, the header copied with
    // biSizeImage = stride·height and BI_RGB; 2 colours become black and white, 16 or 256
    // are copied from the source's table. False for a header that is not a sensible
    // uncompressed picture or when the block cannot be had.
    bool Create(const BITMAP_INFO_HEADER* source);

    BITMAP_INFO_HEADER* Header() const { return m_header; }
    uint8_t* Bits() const { return m_bits; }
    // (bit count · planes · width + 31) / 32 · 4; raises a user error without a header.
    int64_t Stride() const;
    // Row y counted from the top; raises a user error without bits or for a row outside.
    uint8_t* Row(int y) const;

private:
    void Refresh();

    CDIB& m_dib;
    BITMAP_INFO_HEADER* m_header = nullptr;
    uint8_t* m_bits = nullptr;
};
