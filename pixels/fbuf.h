// FBUF: the picture in memory, a rectangle of 32-bit pixels (blue, green, red, alpha
// bytes, colour premultiplied while shaped video is on) kept as one packed bottom-up DIB
// (header, three colour masks, pixels bottom row first) with a table of row pointers,
// row 0 the top. The renderer draws into one, effects compose them, views paint them.
//
// Pixels and colours are passed as their 32-bit word: alpha << 24 | red << 16 |
// green << 8 | blue. Every region operation limits itself to the valid rectangle; an
// empty intersection does nothing.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <cstdint>
#include <functional>
#include <vector>

class ABUF;
class Dib;
struct BITMAP_INFO_HEADER;
struct DMATRIX;
struct VIDEO_RASTER;

// Clips a destination rectangle and a source rectangle of the same size together: on
// each edge the larger overhang of the two against its own bounds is removed from both;
// when either becomes empty both become (0, 0, 0, 0). Returns false for that case.
bool clip_rect_pair(INT_RECT& destination, const INT_RECT& destination_bounds, INT_RECT& source,
                    const INT_RECT& source_bounds);

// The row step under "over" and "behind": out = front with back showing through where
// front leaves it uncovered (out may be either input). The forms this processor can run,
// the plain per-byte rule first and then each vector form it has; compositing uses the
// widest within pixel_form_limit() (pixel_rows.h), and the tests hold every one to the first.
using FBUF_ROW_COMPOSITOR = void (*)(uint32_t* out, const uint32_t* front, const uint32_t* back, int n);
std::vector<FBUF_ROW_COMPOSITOR> fbuf_row_compositors();

// Where FBUF::Draw sends pixels: a window, a printer, a picture on screen. The rows are
// top-down, stride bytes apart, each holding width pixels as stored (premultiplied colour
// over black).
class FBUF_DRAW_TARGET {
public:
    virtual ~FBUF_DRAW_TARGET() = default;
    // Selects and realises the program's palette first, when there is one.
    virtual void RealizePalette() {}
    virtual void PutPixels(int x, int y, int width, int height, const uint32_t* top_row,
                           int stride_bytes) = 0;
};

// Services other parts of the renderer fill in: resampling through the image warper and
// the raster-fitting rules. Unset hooks make the operations that need them do nothing.
struct FBUF_HOOKS {
    // Warps source into destination through the matrix (source pixels to destination
    // pixels) at the quality, run to completion; a background colour other than 0 fills
    // what the picture does not cover.
    std::function<bool(const class FBUF& source, class FBUF& destination, const DMATRIX& matrix,
                       int quality, uint32_t background)>
        warp;
};
void set_fbuf_hooks(const FBUF_HOOKS& hooks);
const FBUF_HOOKS& fbuf_hooks();

class FBUF : public KOBJ {
    DECLARE_KCLASS(FBUF)

public:
    // Size of the header and masks before the pixels in the block.
    static constexpr int header_bytes = 52;

    FBUF();   // empty, 0 x 0
    FBUF(int width, int height);
    FBUF(const FBUF& other);
    ~FBUF() override;
    FBUF& operator=(const FBUF&) = delete;
    KOBJ* Clone() const override { return new FBUF(*this); }

    // Every frame buffer answers true (the render code asks any picture object).
    virtual bool IsFrameBuffer() const { return true; }

    // Stores the size and the valid rectangle and forgets the pixels; Allocate makes them.
    void SetSize(int width, int height);
    // Only for a non-zero size: a new block (header, masks, pixels of undefined content)
    // and row table. A failed allocation is reported ("Could not allocate %d bytes").
    void Allocate();
    bool HasPixels() const { return m_block != nullptr; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const INT_RECT& ValidRect() const { return m_valid; }
    uint32_t* Row(int y) { return m_rows[y]; }
    const uint32_t* Row(int y) const { return m_rows[y]; }
    // The packed DIB: header, masks and pixels, bottom row first, in one block.
    const BITMAP_INFO_HEADER* Header() const;
    BITMAP_INFO_HEADER* Header();
    const uint32_t* PixelBase() const { return m_pixels; }
    int64_t BlockSize() const;

    // Pixels from a DIB: 24 bits with alpha 255, 32 bits as stored, other depths decoded
    // with alpha 0 (picture import treats a wholly transparent picture as opaque). A buffer
    // with a size takes only a DIB of the same size; a 0 x 0 buffer takes the DIB's size.
    // 0 for a missing or unusable DIB or a size mismatch (the pixels stay).
    int LoadFromDib(const Dib* dib);

    // No bounds check: the caller keeps x and y inside the buffer.
    void SetPixel(int x, int y, uint32_t pixel) { m_rows[y][x] = pixel; }
    uint32_t GetPixel(int x, int y) const { return m_rows[y][x]; }

    // Region operations (rectangle null: the valid rectangle).
    virtual void Fill(uint32_t colour, const INT_RECT* rect = nullptr);
    void SetAlpha(uint8_t value, const INT_RECT* rect = nullptr);
    void CompositeColor(uint32_t colour, const INT_RECT* rect = nullptr);
    void Premultiply();
    void Unpremultiply(const INT_RECT* rect = nullptr);
    void ClampToAlpha();
    bool IsValidPremultiplied() const;
    bool IsTransparent() const;
    bool IsBlank() const;
    void KeyToGrey(const INT_RECT* rect = nullptr);
    INT_RECT GetOpaqueBounds() const;
    void DrawColorBars(const INT_RECT* rect = nullptr);
    void DuplicateRow(int row);
    void TakeOddField(const FBUF& source);

    // Blits (source offset null: (0, 0)).
    virtual void CopyFrom(const FBUF& source, const INT_RECT* rect = nullptr,
                          const IPOINT* source_offset = nullptr);
    void CompositeBehind(const FBUF* source, const INT_RECT* rect = nullptr,
                         const IPOINT* source_offset = nullptr);
    // d = A over B, each read at its own offset from the rectangle.
    virtual void CompositeOver(const FBUF& a, const IPOINT* offset_a, const FBUF& b,
                               const IPOINT* offset_b, const INT_RECT* rect = nullptr);
    // d = the dissolve's mix of a and b at t (0: a, 1: b), by the rule of pixels/mix_rows.h.
    void Mix(const FBUF& a, const FBUF& b, double t);
    void AddShifted(const FBUF& source, const INT_RECT& rect, double x, double y);
    void KeyToGreyFrom(const FBUF& source, const INT_RECT* rect = nullptr,
                       const IPOINT* source_offset = nullptr);
    void PaintThroughMask(const ABUF& mask, uint32_t colour, const INT_RECT* rect = nullptr,
                          const IPOINT* mask_offset = nullptr);
    // Resamples the source's valid rectangle onto this one's through the warper hook.
    bool StretchFrom(const FBUF& source, int quality, uint32_t background);

    // Background tools of the title document.
    void MaskKeyLuma(int level, int tolerance, int sense, const INT_RECT* rect = nullptr);
    void MaskKeyColor(uint32_t colour, int tolerance, const INT_RECT* rect = nullptr);
    bool KeyFromLuminance(const FBUF& source);
    void Unshape(int n, int threshold, const INT_RECT* rect = nullptr);
    void SuppressMotion(int field, bool interpolate, const INT_RECT* rect = nullptr);

    // Test pictures for lining up a video chain (fbuf_test_signals.cpp). Each paints every
    // pixel of the buffer, so a reused buffer keeps nothing of its last picture.
    // The multiburst line on every row; with key the grey also goes into the alpha.
    void DrawMultiburst(bool key);
    // Clear (key) or black, framed by strips of border_size pixels (negative: none) of the
    // colour's pixel word.
    void DrawBorderTest(bool key, int border_size, uint32_t colour);
    // An opaque and a keyable ramp at the top, colour bars in the lower half.
    void DrawKeyerTest();

    // Image-warper support: red, green, blue and alpha of a row or column span as 16-bit
    // values, and back (values limited to 0..255, then colours to the alpha; the pixels
    // from c0 to x0 and from x1 to c1 cleared). Spans are half-open and clipped.
    void UnpackRow(int row, int x0, int x1, int16_t* red, int16_t* green, int16_t* blue,
                   int16_t* alpha) const;
    void UnpackColumn(int column, int y0, int y1, int16_t* red, int16_t* green, int16_t* blue,
                      int16_t* alpha) const;
    void PackRow(int row, int x0, int x1, int c0, int c1, const int16_t* red,
                 const int16_t* green, const int16_t* blue, const int16_t* alpha);
    void PackColumn(int column, int y0, int y1, int c0, int c1, const int16_t* red,
                    const int16_t* green, const int16_t* blue, const int16_t* alpha);

    // A new buffer (on the temporary list) holding this picture, made for the source raster
    // (empty: a picture of unknown resolution), resampled for the target raster by the fit
    // rules and the warper hook; reported first when asked. Null without pixels.
    FBUF* ConvertToRaster(const VIDEO_RASTER& target, const VIDEO_RASTER& source, bool report,
                          const QString& name, int fit_mode, int fit_argument, int quality) const;

    // Drawing.
    virtual void Draw(FBUF_DRAW_TARGET& target, const INT_RECT* destination = nullptr,
                      const IPOINT* source_offset = nullptr) const;
    void BltAround(FBUF_DRAW_TARGET& target, const INT_RECT& inner, const INT_RECT& outer) const;

private:
    void FreeBlock();
    bool Region(const INT_RECT* rect, INT_RECT& out) const;

    int m_width = 0;
    int m_height = 0;
    INT_RECT m_valid;
    std::vector<uint32_t*> m_rows;
    uint32_t* m_pixels = nullptr;
    uint8_t* m_block = nullptr;   // the allocation
    uint8_t* m_dib = nullptr;     // the packed DIB inside it, pixels on a cache line
};
