// Device-independent bitmaps on the program's own memory: a header, a colour table and
// the bits, with BMP files and archives read and written, regions copied between bit
// depths and palettes built and mapped. DibSection is a Dib whose bits live in a
// separately allocated section, as picture import and the AVI writer expect.
//
// Every BMP or archive read is checked field by field against the bytes that are there:
// a damaged picture is refused with a readable reason (Dib::ErrorText) and the Dib is
// left empty; run-length data never writes outside the picture.
#pragma once

#include "platform/serial_class.h"

#include <QString>
#include <cstdint>
#include <memory>

class BYTE_FILE;
class ARCHIVE;
class QImage;
class QPainter;
struct INT_RECT;
struct IPOINT;

// The 40-byte BITMAPINFOHEADER, little-endian, exactly as it lies in a packed DIB.
struct BITMAP_INFO_HEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;   // positive: bottom-up rows; negative: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAP_INFO_HEADER) == 40);

// A colour-table entry in file order.
struct RGB_QUAD {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
    bool operator==(const RGB_QUAD& other) const = default;
};
static_assert(sizeof(RGB_QUAD) == 4);

enum DIB_COMPRESSION : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// A COLORREF: red in the low byte, then green, then blue.
constexpr uint32_t make_colorref(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

// The shared palette of the program: the colours 8-bit sections are mapped onto. There
// are no palette-based displays to realise it on; pictures are mapped onto it.
class XPalette {
public:
    // The program's one palette, made empty on first use.
    static XPalette& GetOrCreate();
    // Only a 256-colour bitmap resource makes the palette: its 256 table entries.
    bool LoadFromResource(const QString& name);
    int Count() const { return m_count; }
    const RGB_QUAD& Entry(int index) const { return m_entries[index]; }
    // At most 256 entries; the rest are dropped.
    void SetEntries(const RGB_QUAD* entries, int count);
    // The index of the nearest entry by squared RGB distance (the first of equals); 0 for
    // an empty palette.
    int NearestIndex(const RGB_QUAD& colour) const;

private:
    RGB_QUAD m_entries[256];
    int m_count = 0;
};
XPalette& get_app_palette();   // XPalette::GetOrCreate

// Draws the bitmap with its top-left corner at (x, y), leaving the target untouched where
// the bitmap has the transparent colour (a COLORREF; the bitmap's own alpha is ignored,
// as a device bitmap has none).
void draw_transparent_bitmap(QPainter& painter, const QImage& bitmap, int x, int y, uint32_t transparent);

class Dib : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(Dib)

public:
    // Largest picture any Dib takes: guards allocations made from file headers.
    static constexpr int32_t max_side = 32768;
    static constexpr int64_t max_pixels = int64_t(1) << 26;   // an 8K frame is 2^25

    Dib();
    // With a header: attached (not owned), as Attach.
    explicit Dib(BITMAP_INFO_HEADER* header, uint8_t* bits = nullptr);
    ~Dib() override;
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    // Storage.
    virtual void Free();
    // Uses the given memory without owning it; the bits default to just after the colour
    // table. True when a header was given.
    virtual bool Attach(BITMAP_INFO_HEADER* header, uint8_t* bits = nullptr);
    // Copies the 40-byte header and allocates biSizeImage bytes of bits (both owned).
    virtual bool CreateFromHeader(const BITMAP_INFO_HEADER& header);
    // One owned block: header, zeroed colour table and zeroed image. Depths 1, 4, 8, 16,
    // 24 and 32; a negative height makes a top-down picture.
    virtual bool Create(int width, int height, int bits_per_pixel);
    // Takes over another Dib's memory, ownership and flags, leaving it empty.
    virtual void TakeFrom(Dib& other);

    // Files and archives.
    static bool IsBmpFile(BYTE_FILE& file);
    virtual bool Load(BYTE_FILE& file);
    virtual bool Load(const QString& path);
    // Parses a whole BMP file held in memory.
    bool LoadBmpBytes(const uint8_t* data, int64_t size);
    // The header of the BMP file from the file's position (a core header made a 40-byte
    // one; the height negative for top-down rows), checked against the file's length as
    // Load checks it: a file this takes, Load reads. False with the reason.
    static bool ReadBmpHeader(BYTE_FILE& file, BITMAP_INFO_HEADER& header, QString& error);
    // Writes the 14-byte file header and the archive form.
    void WriteBmp(BYTE_FILE& file) const;
    // Only with a header: writes the BMP file (replacing the old file only when the
    // whole picture was written). False with ErrorText when the file cannot be written.
    virtual bool Save(const QString& path) const;
    // Reads a 40-byte header and moves past the colour table and the image.
    static bool SkipInFile(BYTE_FILE& file);
    // The header with its colour table, then the image. A damaged form raises an
    // archive error (short reads) or the program's bad-input error.
    void Serialize(ARCHIVE& archive) override;
    // The reason the last load or save failed.
    const QString& ErrorText() const { return m_error; }
    // Resources are BMP files in the program's resource tree (":/bitmaps/<name>.bmp").
    virtual bool LoadResource(const QString& name);

    // Derived facts.
    bool IsEmpty() const { return m_header == nullptr; }
    const BITMAP_INFO_HEADER* Header() const { return m_header; }
    BITMAP_INFO_HEADER* Header() { return m_header; }
    uint8_t* Bits() { return m_bits; }
    const uint8_t* Bits() const { return m_bits; }
    int Width() const;
    int Height() const;   // rows, always positive
    int BitCount() const;
    uint32_t Compression() const;
    bool IsTopDown() const;
    int GetColorCount() const;
    int GetHeaderSize() const;
    int GetRowBytes() const;
    int64_t GetImageSize() const;
    uint8_t* GetPixelPtr(int x, int y);
    const uint8_t* GetPixelPtr(int x, int y) const;
    uint32_t GetPixel(int x, int y) const;
    INT_RECT GetRect() const;
    // The colour table (after the header, or after the masks for BI_BITFIELDS).
    RGB_QUAD* ColorTable();
    const RGB_QUAD* ColorTable() const;
    // The red, green and blue masks of a BI_BITFIELDS picture; the 5-5-5 masks otherwise.
    void GetMasks(uint32_t* red, uint32_t* green, uint32_t* blue) const;
    bool Is555() const;
    bool UsesPaletteIndices() const { return m_palette_indices; }

    // Colour tables.
    // The table as RGB quads (count GetColorCount); with palette indices, the application
    // palette's entries at those indices. Empty for a picture without a table.
    void GetColors(RGB_QUAD* out) const;
    void CopyColorTable(const Dib& source);
    virtual void SetGradientPalette(int n, uint32_t colorref1, uint32_t colorref2);
    virtual void SetCubePalette();
    // Each table colour becomes the index of its nearest palette entry; pixel indices are
    // rewritten through that map and the table then holds the indices 0, 1, 2 ...
    bool MapToPalette(const RGB_QUAD* table, const XPalette& palette);

    // Copies a region of source into this picture, converting the depth. The destination
    // rectangle defaults to the whole picture; both rectangles are clipped together. False
    // for a pair of depths without a converter (or a picture without bits).
    bool CopyFrom(const Dib& source, const INT_RECT* destination = nullptr,
                  const IPOINT* source_offset = nullptr);

    // Every pixel as a blue, green, red, alpha word into rows (row 0 = top, each Width()
    // words long): indexed and run-length pictures through the colour table, 16 and 32
    // bits through their masks (each channel widened to 8 bits by repeating its top
    // bits), 24 bits as stored; every alpha byte is alpha. False without bits.
    bool DecodeToWords(uint32_t* const* rows, uint8_t alpha) const;

protected:
    bool Adopt(std::unique_ptr<uint8_t[]> block, int64_t header_bytes);
    void SetError(const QString& text) const { m_error = text; }

    BITMAP_INFO_HEADER* m_header = nullptr;
    uint8_t* m_bits = nullptr;
    std::unique_ptr<uint8_t[]> m_block;    // owned header (and bits, when one block)
    std::unique_ptr<uint8_t[]> m_owned_bits;
    bool m_palette_indices = false;
    mutable QString m_error;
};

// A Dib whose bits are a section of their own, filled with 0xCD when made.
class DibSection : public Dib {
    DECLARE_SERIAL_CLASS(DibSection)

public:
    DibSection() = default;
    ~DibSection() override;

    void Free() override;
    // The attached picture is copied into a new section.
    bool Attach(BITMAP_INFO_HEADER* header, uint8_t* bits = nullptr) override;
    void TakeFrom(Dib& other) override;
    void SetGradientPalette(int n, uint32_t colorref1, uint32_t colorref2) override;
    void SetCubePalette() override;

    // A section of that size and depth. For 8 bits or fewer with palette indices the
    // table holds 0, 1, 2 ... and the picture is used with the palette (default: the
    // application palette).
    bool Create(int width, int height, int bits_per_pixel, bool palette_indices,
                const XPalette* palette = nullptr);
    bool Create(int width, int height, int bits_per_pixel) override
    {
        return Create(width, height, bits_per_pixel, false, nullptr);
    }
    // A copy of source in a new section; with map set, 8 bits mapped onto the
    // application palette.
    bool CreateFrom(const Dib& source, bool map_to_app_palette = false);
    bool Load(BYTE_FILE& file, bool map_to_app_palette);
    bool Load(const QString& path, bool map_to_app_palette);
    bool Load(BYTE_FILE& file) override { return Load(file, false); }
    bool Load(const QString& path) override { return Load(path, false); }

    // The section's identity; 0 without one.
    uint64_t SectionHandle() const { return m_section; }
    const XPalette* SectionPalette() const { return m_palette; }

private:
    void UpdateColorTable() {}
    uint64_t m_section = 0;
    const XPalette* m_palette = nullptr;
};
