// The title document's rendering half: its dirty rectangle reaching the view, the
// renderers it makes or borrows from the view, the pictures of the graphic it renders,
// and the idle render step the idle loop gives it. The glyph records of its files too.
#include "model/kgen_doc.h"

#include "model/dnode.h"
#include "model/root.h"
#include "model/title_render_view.h"
#include "platform/idle.h"
#include "pixels/fbuf.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "shell/checkpoint.h"
#include "pixels/video_raster.h"

namespace
{
// The quality and mode of the document's own pictures.
constexpr int document_quality = 4;

bool video_offline()
{
    const RENDER_ENVIRONMENT& environment = render_environment();
    return environment.video_offline ? environment.video_offline() : true;
}

VIDEO_RASTER document_raster(const KGEN_DOC& document)
{
    VIDEO_RASTER raster = document.GetRaster();
    return raster.IsEmpty() ? render_current_raster() : raster;
}

// Holds a view's busy mark for a scope.
class VIEW_BUSY {
public:
    explicit VIEW_BUSY(TITLE_RENDER_VIEW* view) : m_view(view)
    {
        if (m_view)
            m_view->SetBusy(true);
    }
    ~VIEW_BUSY()
    {
        if (m_view)
            m_view->SetBusy(false);
    }
    VIEW_BUSY(const VIEW_BUSY&) = delete;
    VIEW_BUSY& operator=(const VIEW_BUSY&) = delete;

private:
    TITLE_RENDER_VIEW* m_view;
};
} // namespace

TITLE_RENDER_VIEW* KGEN_DOC::GetRenderView()
{
    if (m_render_view)
        return m_render_view;
    // A style sample is drawn by its own renderer only: no view of the program's is made
    // for it, so nothing that shows or outputs views ever shows it.
    if (m_sample_rendering)
        return nullptr;
    if (!m_made_view && title_view_maker())
        m_made_view = title_view_maker()(*this);
    return m_made_view.get();
}

void KGEN_DOC::SetRenderView(TITLE_RENDER_VIEW* view)
{
    m_render_view = view;
}

KGEN_RENDERER* KGEN_DOC::MakeRenderer(const VIDEO_RASTER& raster, const DMATRIX& transform, int quality, int mode)
{
    if (!video_offline())
        if (TITLE_RENDER_VIEW* view = GetRenderView())
            if (KGEN_RENDERER* renderer = view->GetRenderer();
                renderer && renderer->Matches(raster, transform, quality, mode)) {
                // A view left behind the graphic (a change discarded while an effect drew
                // it) draws it again whole here: its picture would be the graphic before.
                if (m_view_behind) {
                    renderer->InvalidateWorldRect(view->GetViewWorldRect());
                    m_view_behind = false;
                }
                return renderer;
            }
    auto* renderer =
        new KGEN_RENDERER(this, nullptr, INT_RECT(0, 0, raster.Width(), raster.Height()), transform, raster, quality, mode);
    renderer->AddToTempList();
    return renderer;
}

FBUF* KGEN_DOC::RenderRect(const VIDEO_RASTER& raster, const DRECT& world, const INT_RECT& pixels, int quality,
                           int mode)
{
    DMATRIX transform;
    transform.SetBoxToRect(world, pixels);
    KPTR<KGEN_RENDERER> renderer(MakeRenderer(raster, transform, quality, mode));
    TITLE_RENDER_VIEW* view = m_render_view ? m_render_view : m_made_view.get();
    if (!view || view->GetRenderer() != renderer.get())
        renderer->InvalidateWorldRect(world);
    renderer->RenderAll();
    FBUF* picture = renderer->Target();
    if (picture)
        picture->AddToTempList();
    return picture;
}

FBUF* KGEN_DOC::RenderPage(int page, int mode, int quality)
{
    const VIDEO_RASTER raster = document_raster(*this);
    DRECT world = render_world_box();
    world.Offset(0.0, -double(page) * (world.top - world.bottom));
    return RenderRect(raster, world, INT_RECT(0, 0, raster.Width(), raster.Height()), quality, mode);
}

FBUF* KGEN_DOC::RenderWhole()
{
    RenderToCompletion();
    return RenderPage(0, KGEN_RENDERER::mode_all, document_quality);
}

int KGEN_DOC::OnIdleWork()
{
    return OnIdleWork(2);
}

int KGEN_DOC::OnIdleWork(int count)
{
    // No render work while playout runs.
    const RENDER_ENVIRONMENT& environment = render_environment();
    if (!video_offline() && environment.playing && environment.playing())
        return 0;
    return IdleRenderStep(count);
}

int KGEN_DOC::IdleRenderStep(int count)
{
    FlushDirtyRegion();
    TITLE_RENDER_VIEW* view = GetRenderView();
    if (!view)
        return 0;
    if (const int result = view->OnIdle(count))
        return result;
    if (const RENDER_ENVIRONMENT& environment = render_environment(); environment.set_busy)
        environment.set_busy(false);
    return 0;
}

void KGEN_DOC::RenderToCompletion()
{
    VIEW_BUSY busy(GetRenderView());
    while (IdleRenderStep(1) != 0) {
    }
}

void KGEN_DOC::RenderUntilInput()
{
    while (IdleRenderStep(1) != 0 && !input_pending()) {
    }
}

void KGEN_DOC::RenderPendingNow()
{
    TITLE_RENDER_VIEW* view = GetRenderView();
    if (!view)
        return;
    KGEN_RENDERER* renderer = view->GetRenderer();
    if (renderer)
        renderer->no_yield = true;
    try {
        while (IdleRenderStep(1) != 0 && view->HasRenderWorkDue()) {
        }
    } catch (...) {
        if (renderer)
            renderer->no_yield = false;
        throw;
    }
    if (renderer)
        renderer->no_yield = false;
}

GLYPH_RECORD_LIST* KGEN_DOC::MakeGlyphRecordList()
{
    if (!m_glyph_records)
        m_glyph_records = std::make_shared<GLYPH_RECORD_LIST>();
    return m_glyph_records.get();
}

void KGEN_DOC::WriteGlyphRecords(BYTE_FILE& file)
{
    if (!m_glyph_records)
        return;
    const std::shared_ptr<GLYPH_RECORD_LIST> records = std::move(m_glyph_records);
    records->WriteRecords(file, this);
}
