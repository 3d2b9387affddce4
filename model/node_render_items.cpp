// The items a display node adds to a render pass: the pictures of its glyph, one per shown
// detail of its look, placed at the node's pixel offset, on its layer's depth.
#include "model/node_render_items.h"

#include "model/dnode.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/shape.h"
#include "render/details.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_fills.h"

namespace
{
// The next picture of the glyph, or null.
PIXARR* next_picture(const PIXARR* picture)
{
    return picture ? dynamic_cast<PIXARR*>(picture->GetNext()) : nullptr;
}

// The first picture after this one that starts a detail (part 0 or 1).
PIXARR* next_detail_picture(const PIXARR* picture)
{
    PIXARR* next = next_picture(picture);
    while (next && next->PartNumber() > 1)
        next = next_picture(next);
    return next;
}

// The part of a picture drawn in passes that a letter of the kind selects.
PIXARR* part_for_kind(PIXARR* picture, int kind)
{
    if (kind == 1)
        return picture;
    if (kind == 2)
        return next_picture(picture);
    return next_picture(next_picture(picture));
}
} // namespace

void add_node_render_items(KGEN_RENDERER* renderer, DNODE* node)
{
    if (!renderer || !node)
        return;
    auto* descriptor = dynamic_cast<GLYPH_DESC*>(node->GetGlyphDesc());
    if (!descriptor)
        return;
    if (!descriptor->Glyph()) {
        // The node keeps its own descriptor; the cache may give it a glyph.
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Share(descriptor);
    }
    if (!descriptor->HasGlyph())
        return;
    LAYER* layer = as_layer(node);
    if (!layer)
        layer = as_layer(node->GetParent());
    const bool keyhole_layer = layer && layer->GetShow() && layer->IsKeyhole();
    const QString* associated_text = layer ? layer->GetAssociatedBuffer() : nullptr;
    const bool associated = associated_text && !associated_text->isEmpty();
    const LOOK* look = node->GetLook();
    node->GetDeviceMatrix(renderer);
    const IPOINT position(node->DotOffset()[0], node->DotOffset()[1]);
    const bool is_shape = layer == node && dynamic_cast<SHAPE*>(node) != nullptr;
    const int kind = node->GetKindCode();
    RENDER_FILL_LINK& textures = render_fill_link(fill_kind_texture);
    PIXARR* picture = descriptor->Glyph()->FirstPicture();
    for (int i = 0; picture && look && i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        if (detail && !detail->hide) {
            const double depth = renderer->LayerCounter() * 1000.0 + detail->priority;
            SHADER* shader = detail->Shader();
            const bool shaded_shape = is_shape && textures.Claims(shader);
            const auto add = [&](PIXARR* part) {
                renderer->AddRenderItem(part, depth, position, 100, shader, detail, keyhole_layer, shaded_shape,
                                        associated, node);
            };
            if (picture->PartNumber() == 0) {
                add(picture);
            } else if (kind == 4) {
                add(picture);
                add(next_picture(next_picture(picture)));
            } else {
                add(part_for_kind(picture, kind));
            }
        }
        picture = next_detail_picture(picture);
    }
}
