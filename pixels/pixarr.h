// PIXARR: the compact, run-coded picture of the renderer. Every rendered glyph, detail,
// texture and stored background is one. Holds 32-bit RGBA pixels (kind 1) or 8-bit
// coverage (kind 0), row by row; each row is a sequence of packets (count n > 0: one value
// repeated n times; n < 0: -n literal values; n = 0: one value repeated to the row's end)
// closed by (0, 0). Coded rows live in blocks of at most 4 MB.
#pragma once

#include "core/int_rect.h"
#include "core/knode.h"
#include "pixels/video_raster.h"

#include <cstdint>
#include <functional>
#include <vector>

class ABUF;
class FBUF;
class PIXARR;

// What a pixel array asks of the document being saved: it is told where the array's
// archive starts before anything of it is written (a title document keeps that position
// for a stored background, to read it back later without rendering).
struct PIXARR_HOOKS {
    std::function<void(ARCHIVE& archive, const PIXARR& array)> before_store;
};
void set_pixarr_hooks(const PIXARR_HOOKS& hooks);

class PIXARR : public KNODE {
    DECLARE_KCLASS(PIXARR)

public:
    enum : uint8_t { kind_coverage = 0, kind_rgba = 1 };
    static constexpr uint32_t block_limit = 4194304;

    PIXARR();
    // Origin (0, height), no rows coded yet.
    PIXARR(int kind, int32_t width, int32_t height, const VIDEO_RASTER& raster);
    // Kind 1 from the buffer's (0, 0, width, height) cut to the clip; the raster defaults to
    // the region's size at the current screen aspect.
    explicit PIXARR(const FBUF& buffer, const VIDEO_RASTER* raster = nullptr, const INT_RECT* clip = nullptr);
    PIXARR(const PIXARR& other);
    ~PIXARR() override;
    KOBJ* Clone() const override { return new PIXARR(*this); }

    // Codes the rows of the buffer's rectangle as kind-1 rows from the given row on.
    void PackRowsFrom(const FBUF& buffer, const INT_RECT& rect, int32_t first_row);
    // Codes kind-0 rows from bytes (rows of width values, stride bytes apart).
    void PackCoverageRows(const uint8_t* values, int32_t stride, int32_t rows, int32_t first_row);
    // Codes kind-0 rows from a 16-bit coverage grid whose full coverage is full_value:
    // non-zero values below it become trunc(v * (255 / full_value)), values at or above
    // it 255; the scaled values replace the grid's (stride in values).
    void PackScaledCoverageRows(uint16_t* grid, int32_t stride, int32_t rows, uint32_t full_value);
    // Codes one kind-0 row from its bytes (scratch: working room the caller keeps).
    void CodeCoverageRow(int32_t row, const uint8_t* values, std::vector<uint8_t>& scratch);
    // Trims the last block; the array is then complete and read-only.
    void CloseBlocks();

    int Kind() const { return m_kind; }
    int PartNumber() const { return m_part; }
    void SetPartNumber(int part) { m_part = uint8_t(part); }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t OriginX() const { return m_origin_x; }
    int32_t OriginY() const { return m_origin_y; }
    void SetOrigin(int32_t x, int32_t y)
    {
        m_origin_x = x;
        m_origin_y = y;
    }
    const VIDEO_RASTER& Raster() const { return m_raster; }
    void SetRaster(const VIDEO_RASTER& raster) { m_raster = raster; }
    // A number no other array has had, taken when the rows are complete (closed, loaded or
    // copied whole) and 0 from the first row coded after that until the next close: pixels
    // decoded from a numbered array and kept elsewhere are still its own while the number is
    // the same.
    uint64_t Serial() const { return m_serial; }
    uint32_t TableSize() const { return m_rows.empty() ? 0 : uint32_t(m_rows.size()) * 4; }
    uint32_t DataSize() const { return m_data_size; }
    int BlockCount() const { return int(m_blocks.size()); }
    bool HasRow(int32_t row) const;
    // The coded bytes of a row (up to the end of its block); empty for an uncoded row.
    std::vector<uint8_t> RowBytes(int32_t row) const;

    // Decodes the values of row y from column x0 for count columns into out (kind 1: pixel
    // words; kind 0: coverage in the low byte). Bytes a damaged row does not hold read as 0.
    void DecodeRow(int32_t row, int32_t x0, int32_t count, uint32_t* out) const;
    // The coded bytes of a row: from its start to the end of its block (false for a row
    // that is not coded).
    bool RowSpan(int32_t row, const uint8_t** begin, const uint8_t** end) const;

    // Blits: the destination rectangle (null: the destination's valid rectangle) and a
    // source offset (null: (0, 0)), clipped together against both.
    void CopyTo(FBUF& destination, const INT_RECT* rect = nullptr, const IPOINT* offset = nullptr) const;
    void MaskFbuf(FBUF& destination, bool invert, const INT_RECT* rect = nullptr,
                  const IPOINT* offset = nullptr) const;
    // Kind 0: the colour painted through the coverage (whole zero runs skipped).
    void PaintCoverage(FBUF& destination, uint32_t colour, const INT_RECT* rect = nullptr,
                       const IPOINT* offset = nullptr) const;
    // Kind 0: coverage gathered into an alpha buffer at an opacity, as a maximum or as
    // a union.
    void AccumulateCoverage(ABUF& destination, uint8_t opacity, bool maximum, const INT_RECT* rect = nullptr,
                            const IPOINT* offset = nullptr) const;
    // Kind 0: the colour through the coverage scaled by the opacity, as a group of this
    // one picture paints it: the same pixels as AccumulateCoverage into a clear buffer and
    // FBUF::PaintThroughMask, without the buffer.
    void PaintThrough(FBUF& destination, uint32_t colour, uint8_t opacity, const INT_RECT* rect = nullptr,
                      const IPOINT* offset = nullptr) const;
    // A new frame buffer (temporary list) of the array's size holding its pixels.
    FBUF* ToFbuf() const;

    // Resampled for another raster (see the source); a new kind-1 array on the temporary
    // list, or null when the warp cannot be made.
    PIXARR* ConvertToRaster(const VIDEO_RASTER& target, bool report, const QString& name, int fit_mode,
                            int fit_argument, const DMATRIX& transform, int quality) const;
    PIXARR* WarpToTransform(DMATRIX& matrix, int quality) const;

    void Serialize(ARCHIVE& archive) override;
    bool IsEquivalent(const KOBJ* other) const override;

private:
    struct ROW_REF {
        int32_t block = -1;
        uint32_t offset = 0;
    };
    // Makes room for a row's worst case, opening a new block when needed.
    void ReserveRow(int32_t row);
    void CodeRow(int32_t row, const uint32_t* values);
    void LoadData(ARCHIVE& archive, const std::vector<uint32_t>& offsets, uint32_t data_size);

    uint8_t m_kind = kind_rgba;
    uint8_t m_part = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_origin_x = 0;
    int32_t m_origin_y = 0;
    VIDEO_RASTER m_raster;
    std::vector<ROW_REF> m_rows;
    uint32_t m_data_size = 0;
    std::vector<std::vector<uint8_t>> m_blocks;
    uint64_t m_serial = 0;
};

// Kind 1 composited over the buffer at an opacity, optionally through a coverage buffer
// read at the destination's coordinates. ahead_rows: the caller draws the destination's rows
// this far below next; they are asked of the caches while these are drawn.
void BlendPixarr(const PIXARR& array, FBUF& destination, uint8_t opacity, const ABUF* coverage = nullptr,
                 const INT_RECT* rect = nullptr, const IPOINT* offset = nullptr, int32_t ahead_rows = 0);

// The coded packets of one row of values, as the encoder writes them (kind 1: 4-byte
// counts and words; kind 0: count bytes and value bytes), closing pair included.
std::vector<uint8_t> pixarr_code_row(int kind, const uint32_t* values, int32_t width);
// The same coding of a coverage row from its bytes, the way the packing does it (runs
// and literals found many bytes at a time).
std::vector<uint8_t> pixarr_code_coverage_row(const uint8_t* values, int32_t width);
