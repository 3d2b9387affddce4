// TXTR_GLYPH_DESC: the glyph descriptor of a texture's picture, one per way the picture is
// needed: mapped by a matrix onto a target raster at a render quality. The glyph memory
// manager shares it like every descriptor. The picture file is decoded once at its own
// raster (the native descriptor); every other size, aspect or transform is derived from
// that cached picture. The descriptor of a frame-buffer texture holds the only copy of its
// picture, and the other descriptors of that texture are derived from it.
#pragma once

#include "core/geometry.h"
#include "render/glyph.h"

class PICTURE_IMPORT;
class PIXARR;
class QString;
class TEXTURE;

class TXTR_GLYPH_DESC : public GLYPH_DESC {
    DECLARE_KCLASS(TXTR_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 2;
    // Matrices that differ by less in every element describe the same picture.
    static constexpr double matrix_tolerance = 1e-5;

    // What archives fill: fit choices 0 and 1, not holding its own picture.
    TXTR_GLYPH_DESC();
    TXTR_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster, const DMATRIX& matrix,
                    int32_t nonnative_aspect, int32_t unknown_resolution, int32_t quality);

    DMATRIX matrix;
    uint32_t holds_own_picture = 0;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 1;

    // The texture the source belongs to, or null.
    TEXTURE* GetSourceTexture() const;

    // A replaceable texture's descriptor never becomes final: another name may still
    // succeed, and the render list substitutes its stand-in meanwhile.
    void SetState(int32_t state) override;
    int32_t GetState() const override;
    bool Matches(const GLYPH_DESC* other) const override;
    bool HoldsOwnPicture() const override { return holds_own_picture != 0; }
    bool MustStayResident() const override;
    void RenderStep(bool) override {}
    // Makes the whole picture at once: from the frame-buffer original, directly from the
    // file, or converted or warped from the native descriptor's picture.
    void CreateGlyph() override;
    void CheckHook() override { (void)HoldsOwnPicture(); }

    void Serialize(ARCHIVE& archive) override;

private:
    void LoadDirect(PICTURE_IMPORT& import);
    void ConvertPicture(PICTURE_IMPORT& import);
    void CreateFromOwnPicture();
    // The picture of the texture's file, as CreateGlyph makes it.
    void ReadPicture(TEXTURE& source, const QString& path);
    // A new complete glyph holding the picture.
    void TakePicture(PIXARR* picture);
    void BecomeFinal() { SetState(1); }
};

// A texture's picture for another raster, turned by the matrix: fitted by the two choices
// and resampled, or copied as it is when the fit changes nothing. New (temporary list), or
// null when it cannot be made; the quality may change.
PIXARR* convert_texture_picture(const PIXARR& picture, const VIDEO_RASTER& target, bool prompt, const QString& name,
                                int32_t nonnative_aspect, int32_t unknown_resolution, const DMATRIX& matrix,
                                int32_t* quality);

// The pixel array of a picture read from a file for a texture (picture import's texture
// hook): a complete glyph holding it, its origin at the top-left corner.
KOBJ* make_texture_glyph(KOBJ* pixel_array, const VIDEO_RASTER& target);
