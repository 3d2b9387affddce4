// What the renderer asks of a shader whose fill is a picture (ramps, textures, clips): the
// picture prepared for the renderer's raster and quality, and placed for the node about to
// be drawn. The renderer and the title model ask any shader through prepare_fill and
// apply_fill; a shader without a picture (a colour, a keyhole, live video) has nothing to
// prepare or place.
#pragma once

class DETAIL;
class GLYPH_DESC;
class KGEN_RENDERER;
class KNODE;
class SHADER;

class PICTURE_FILL {
public:
    virtual ~PICTURE_FILL();
    // The glyph descriptor holding the shader's rendered fill for the renderer's raster and
    // quality; null while it has no picture.
    virtual GLYPH_DESC* PrepareFill(KGEN_RENDERER* renderer) = 0;
    // Brings the fill's placement up to date for the node and detail about to be drawn;
    // by default there is nothing to place.
    virtual void ApplyFill(KNODE* node, DETAIL* detail);
};

// The shader's picture fill; null for a shader without a picture (and for none).
PICTURE_FILL* picture_fill(SHADER* shader);
// PICTURE_FILL's steps for any shader: null and nothing for one without a picture.
GLYPH_DESC* prepare_fill(SHADER* shader, KGEN_RENDERER* renderer);
void apply_fill(SHADER* shader, KNODE* node, DETAIL* detail);
