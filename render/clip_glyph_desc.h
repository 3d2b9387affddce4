// CLIP_GLYPH_DESC: the glyph descriptor that turns a clip shader's whole picture sequence
// into one glyph: a single pixel array, the strip, in which picture i (from 0) occupies
// rows i·h to (i+1)·h - 1, so that playback steps through rows of one array. The glyph
// memory manager shares it like every descriptor; a clip used by several details is read
// once. A sequence with any picture missing, unreadable or of another size leaves no
// partial strip: the descriptor becomes final.
#pragma once

#include "core/geometry.h"
#include "render/glyph.h"

class CLIP_SHDR;
class PICTURE_IMPORT;
class PIXARR;

class CLIP_GLYPH_DESC : public GLYPH_DESC {
    DECLARE_KCLASS(CLIP_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 1;
    static constexpr double matrix_tolerance = 1e-5;
    // The glyph code the strip is added with.
    static constexpr int strip_code = 101;

    // What archives fill: fit choices 0 and 1.
    CLIP_GLYPH_DESC();
    CLIP_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster, const DMATRIX& matrix,
                    int32_t nonnative_aspect, int32_t unknown_resolution, int32_t quality);

    DMATRIX matrix;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 1;

    const VIDEO_RASTER& GetRaster() const { return raster; }
    // The clip shader the source belongs to, or null.
    CLIP_SHDR* GetSourceClipShader() const;

    bool Matches(const GLYPH_DESC* other) const override;
    void RenderStep(bool) override {}
    // Reads every picture of the sequence into the strip at once.
    void CreateGlyph() override;
    void CheckHook() override { (void)HoldsOwnPicture(); }
    void Serialize(ARCHIVE& archive) override;

private:
    void LoadFrames(PICTURE_IMPORT& import, const VIDEO_RASTER& at, bool rescale);
    void ConvertClip(PICTURE_IMPORT& import);
};
