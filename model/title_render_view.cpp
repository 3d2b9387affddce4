/*
 * Renders a title document without a window, in steps that the caller drives. Each method that
 * needs the renderer gets it through EnsureRenderer, so a changed raster is picked up by whichever
 * call comes first. Updates only mark areas dirty; OnIdle does the drawing.
 */
#include "model/title_render_view.h"

#include "model/kgen_doc.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

namespace
{
// A function-local static is built on first use, so a maker can be set even while other files'
// statics are still being initialised.
TITLE_VIEW_MAKER& maker_slot()
{
    static TITLE_VIEW_MAKER maker;
    return maker;
}

// The title view's render quality.
constexpr int32_t view_quality = 4;
} // namespace

TITLE_RENDER_VIEW::~TITLE_RENDER_VIEW() = default;

void set_title_view_maker(TITLE_VIEW_MAKER maker)
{
    maker_slot() = std::move(maker);
}

const TITLE_VIEW_MAKER& title_view_maker()
{
    return maker_slot();
}

OFFSCREEN_TITLE_VIEW::OFFSCREEN_TITLE_VIEW(KGEN_DOC& document) : m_document(document) {}

OFFSCREEN_TITLE_VIEW::~OFFSCREEN_TITLE_VIEW() = default;

bool ensure_world_renderer(KGEN_DOC& document, KPTR<KGEN_RENDERER>& held)
{
    VIDEO_RASTER raster = document.GetRaster();
    if (raster.IsEmpty())
        raster = render_current_raster();
    const INT_RECT pixels(0, 0, raster.Width(), raster.Height());
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), pixels);
    if (held && held->Matches(raster, transform, view_quality, KGEN_RENDERER::mode_all))
        return false;
    // The assignment drops this holder's reference to the old renderer, so a pointer from an
    // earlier GetRenderer or Picture call must not be kept across calls.
    held = new KGEN_RENDERER(&document, nullptr, pixels, transform, raster, view_quality, KGEN_RENDERER::mode_all);
    return true;
}

KGEN_RENDERER* OFFSCREEN_TITLE_VIEW::EnsureRenderer()
{
    ensure_world_renderer(m_document, m_renderer);
    return m_renderer.get();
}

KGEN_RENDERER* OFFSCREEN_TITLE_VIEW::GetRenderer()
{
    return EnsureRenderer();
}

DRECT OFFSCREEN_TITLE_VIEW::GetViewWorldRect()
{
    return render_world_box();
}

void OFFSCREEN_TITLE_VIEW::OnDocumentUpdate(const DRECT& dirty)
{
    EnsureRenderer()->InvalidateWorldRect(dirty);
}

int OFFSCREEN_TITLE_VIEW::OnIdle(int)
{
    KGEN_RENDERER* renderer = EnsureRenderer();
    // Only an idle renderer is started; a pass under way just takes its next step. Idle with
    // nothing dirty answers 0.
    if (renderer->State() == KGEN_RENDERER::idle) {
        if (renderer->Dirty().IsEmpty())
            return 0;
        renderer->Start();
    }
    return renderer->RenderStep();
}

bool OFFSCREEN_TITLE_VIEW::HasRenderWorkDue()
{
    KGEN_RENDERER* renderer = EnsureRenderer();
    return renderer->State() != KGEN_RENDERER::idle || !renderer->Dirty().IsEmpty();
}

FBUF* OFFSCREEN_TITLE_VIEW::Picture()
{
    return EnsureRenderer()->Target();
}
