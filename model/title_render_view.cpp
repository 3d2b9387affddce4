#include "model/title_render_view.h"

#include "model/kgen_doc.h"
#include "render/kgen_renderer.h"
#include "video/video_raster.h"

namespace
{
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

KGEN_RENDERER* OFFSCREEN_TITLE_VIEW::EnsureRenderer()
{
    VIDEO_RASTER raster = m_document.GetRaster();
    if (raster.IsEmpty())
        raster = render_current_raster();
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, raster.Width(), raster.Height()));
    if (!m_renderer || !m_renderer->Matches(raster, transform, view_quality, KGEN_RENDERER::mode_all))
        m_renderer = new KGEN_RENDERER(&m_document, nullptr, INT_RECT(0, 0, raster.Width(), raster.Height()),
                                       transform, raster, view_quality, KGEN_RENDERER::mode_all);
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
