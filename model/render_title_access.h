// The title model's answers to what the renderer asks of title documents and their display
// nodes (render/render_title_access.h), put there as the model's library loads, and the
// pieces they are made of.
#pragma once

class DETAIL;
class DIVUD_DOC;
class KGEN_DOC;
class KGEN_RENDERER;
class KNODE;
class RAMP;
class TEXTURE;

// The title document the renderer draws, or one it is handed: null for none and for a
// document of another kind.
KGEN_DOC* title_document(DIVUD_DOC* document);
KGEN_DOC* rendered_title(const KGEN_RENDERER& renderer);
// Renders the role matte of the renderer's document (role_matte.cpp).
void render_role_matte(KGEN_RENDERER& renderer);
// Where a ramp or a texture lies for the node about to be drawn (ramp_geometry.cpp,
// texture_geometry.cpp).
void place_ramp(RAMP& ramp, KNODE* node, DETAIL* detail);
void place_texture(TEXTURE& texture, KNODE* node, DETAIL* detail);
