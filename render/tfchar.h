// TFCHAR: one character of a typeface: advance width in em, outline in 1/2048 em with y
// up, and the box of that outline. TFC_DESC: where a custom character's archive image
// lies in its .FAC file.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <cstdint>

class PIXARR;
class POLYDATA;
class TYPEFACE;

class TFCHAR : public KOBJ {
    DECLARE_KCLASS(TFCHAR)

public:
    static constexpr uint16_t archive_schema = 1;

    TFCHAR();
    // Built from the typeface's font; adds itself to the typeface's characters.
    TFCHAR(TYPEFACE* typeface, char16_t code, int variant);
    // A custom character traced from its bitmap (a kind-1 PIXARR, now counted here) at the
    // alpha threshold; adds itself to the typeface's characters. When the trace fails the
    // outline is the bitmap's box and trace_error says why.
    TFCHAR(TYPEFACE* typeface, char16_t code, int variant, PIXARR* bitmap, int threshold);
    ~TFCHAR() override;

    // Width, box and outline; a custom typeface's scaled by its custom scale.
    double GetWidth() const;
    INT_RECT GetBox();
    POLYDATA* GetOutline();
    double GetCustomScale() const;
    // Custom: the character placed anew at (x, y) em; the bitmap's origin follows through the
    // video raster (the current one unless given), the outline and box move with it.
    void SetOrigin(double x, double y);
    void SetOrigin(double x, double y, const struct VIDEO_RASTER& raster);

    void Serialize(ARCHIVE& archive) override;

    char16_t code = 0;
    char16_t glyph_code = 0xFFFF;
    TYPEFACE* typeface = nullptr;   // the owner; not counted
    QString name;
    int32_t variant = 0;
    double width = 0.0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    KPTR<POLYDATA> outline;
    KPTR<POLYDATA> scaled_outline;
    INT_RECT box;
    INT_RECT scaled_box;
    KOBJ* bitmap = nullptr;   // PIXARR of a custom character (counted)
    QString trace_error;      // custom: why the last trace gave no outline (not stored)

private:
    void InitFromFont();
    void InitFromBitmap(int threshold);
    void TraceBitmap(int threshold);
};

class TFC_DESC : public KOBJ {
    DECLARE_KCLASS(TFC_DESC)

public:
    TFC_DESC();
    explicit TFC_DESC(char16_t code);

    // Storing writes the offset at the file's exact position and remembers where.
    void Serialize(ARCHIVE& archive) override;
    // Writes offset into the file at offset_position.
    bool PatchOffset(class BYTE_FILE& file) const;

    char16_t code = 0;
    uint32_t offset = 0;
    uint32_t offset_position = 0;
};
