// SHAPE_GLYPH_DESC: the glyph descriptor of a SHAPE (rectangle or ellipse). Its source is a
// copy of the shape; two descriptors describe the same glyph when their shapes are similar
// (same kind, box size and look structure), their rasters and qualities match and their
// render transforms agree within 1e-5. The glyph is built detail by detail through
// DNODE_RENDER from the shape's outline (an em is the shape's height).
#pragma once

#include "core/geometry.h"
#include "render/glyph.h"

class KGEN_RENDERER;
class SHAPE;

class SHAPE_GLYPH_DESC : public DNODE_GLYPH_DESC {
    DECLARE_KCLASS(SHAPE_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 1;

    SHAPE_GLYPH_DESC();
    SHAPE_GLYPH_DESC(SHAPE* shape, const DMATRIX& transform, const VIDEO_RASTER& raster, int32_t quality);

    bool Matches(const GLYPH_DESC* other) const override;
    void CreateWorkData() override;
    void Serialize(ARCHIVE& archive) override;
};

// A shape's descriptor for the renderer from its render transform (the shape's device
// matrix): the shape's present descriptor while it still describes the same glyph (no copy
// of the shape, no cache lookup), else a new one; null without a renderer.
GLYPH_DESC* make_shape_glyph_desc(SHAPE* shape, const DMATRIX& device, KGEN_RENDERER* renderer);
