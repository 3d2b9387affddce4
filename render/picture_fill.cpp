/*
 * Finds by dynamic cast whether a shader is also a PICTURE_FILL and passes the call on if so; a
 * null shader fails the cast and takes the pictureless path.
 */
#include "render/picture_fill.h"

#include "pixels/shader.h"

PICTURE_FILL::~PICTURE_FILL() = default;

void PICTURE_FILL::ApplyFill(KNODE*, DETAIL*) {}

PICTURE_FILL* picture_fill(SHADER* shader)
{
    return dynamic_cast<PICTURE_FILL*>(shader);
}

GLYPH_DESC* prepare_fill(SHADER* shader, KGEN_RENDERER* renderer)
{
    PICTURE_FILL* fill = picture_fill(shader);
    return fill ? fill->PrepareFill(renderer) : nullptr;
}

void apply_fill(SHADER* shader, KNODE* node, DETAIL* detail)
{
    if (PICTURE_FILL* fill = picture_fill(shader))
        fill->ApplyFill(node, detail);
}
