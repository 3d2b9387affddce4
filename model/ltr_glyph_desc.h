// LTR_GLYPH_DESC: the glyph descriptor of a LETTER. Its source is the letter's FONT (the
// cache keeps a copy of the font with the look being drawn); two descriptors describe the
// same glyph when their fonts are similar (typeface, size, style and look), their rasters
// and qualities match, their typed and shown character codes are equal and their render
// transforms agree within 1e-5. The glyph is built detail by detail through DNODE_RENDER
// with what the font's typeface says of the shown character.
#pragma once

#include "core/geometry.h"
#include "render/glyph.h"

#include <cstdint>

class FONT;
class KGEN_RENDERER;

class LTR_GLYPH_DESC : public DNODE_GLYPH_DESC {
    DECLARE_KCLASS(LTR_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 2;

    LTR_GLYPH_DESC();
    LTR_GLYPH_DESC(FONT* font, uint16_t char_code, uint16_t display_code, const DMATRIX& transform,
                   const VIDEO_RASTER& raster, int32_t quality);

    uint16_t char_code = 0;      // as typed in the letter
    uint16_t display_code = 0;   // the character whose outline is drawn

    // The font the glyph is made from (the source's owner), or null.
    FONT* GetFont() const;

    bool Matches(const GLYPH_DESC* other) const override;
    bool IsTypefaceLetter() const override { return true; }
    void CreateWorkData() override;
    // Schema, the node descriptor part, the two codes and the font. A font read here
    // becomes the source of a descriptor not in the cache; when its typeface is missing or
    // custom the stored glyph record is forgotten, so that the glyph is built.
    void Serialize(ARCHIVE& archive) override;

private:
    void UpdateMatchKey();
};

// A letter's descriptor for the renderer: the present one while it still describes the
// same glyph (no new descriptor, no cache lookup), else a new one; null without a renderer
// or a font. The font's look must be the letter's look while this runs.
GLYPH_DESC* make_letter_glyph_desc(FONT* font, uint16_t char_code, uint16_t display_code, const DMATRIX& device,
                                   KGEN_RENDERER* renderer, KOBJ* present);
