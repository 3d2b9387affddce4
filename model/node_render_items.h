// The render list's side of the display nodes: the items one node adds to a pass (the
// pictures of its glyph, one per shown detail, placed at the node's pixel offset). The list
// itself is part of KGEN_RENDERER (render/kgen_renderer.h).
#pragma once

class DNODE;
class KGEN_RENDERER;

// DNODE::AddRenderItems for every node class: nothing without a finished glyph.
void add_node_render_items(KGEN_RENDERER* renderer, DNODE* node);
