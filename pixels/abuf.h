// ABUF: an 8-bit coverage or alpha mask shaped like a frame buffer, through which the
// render list paints a colour into an FBUF.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <cstdint>
#include <vector>

struct BITMAP_INFO_HEADER;

// Rows are 4-byte aligned (the width is rounded up to a multiple of 4); the block is a
// packed bottom-up 8-bit DIB: header, 4 spare bytes, pixels bottom row first.
class ABUF : public KOBJ {
    DECLARE_KCLASS(ABUF)

public:
    ABUF();
    ABUF(int width, int height);
    ~ABUF() override;
    ABUF(const ABUF&) = delete;
    ABUF& operator=(const ABUF&) = delete;

    void SetSize(int width, int height);
    void Allocate();
    bool HasPixels() const { return m_block != nullptr; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const INT_RECT& ValidRect() const { return m_valid; }
    uint8_t* Row(int y) { return m_rows[y]; }
    const uint8_t* Row(int y) const { return m_rows[y]; }
    const BITMAP_INFO_HEADER* Header() const;

    virtual void CopyFrom(const ABUF& source, const INT_RECT* rect = nullptr,
                          const IPOINT* source_offset = nullptr);
    virtual void Fill(uint8_t value, const INT_RECT* rect = nullptr);

private:
    void FreeBlock();

    int m_width = 0;
    int m_height = 0;
    INT_RECT m_valid;
    std::vector<uint8_t*> m_rows;
    uint8_t* m_pixels = nullptr;
    uint8_t* m_block = nullptr;
};
