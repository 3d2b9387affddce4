// The peer the title view benchmarks measure against: a renderer of the painted view's size
// and matrix with a buffer of its own, drawing the same document.
#pragma once

#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"

inline KPTR<KGEN_RENDERER> view_peer_renderer(DIVUD_DOC* document, KGEN_RENDERER& view_renderer, const FBUF& picture)
{
    const INT_RECT rect(0, 0, picture.Width(), picture.Height());
    return KPTR<KGEN_RENDERER>(new KGEN_RENDERER(document, nullptr, rect, view_renderer.Transform(),
                                                 view_renderer.GetRaster(), view_renderer.Quality(),
                                                 KGEN_RENDERER::mode_all));
}
