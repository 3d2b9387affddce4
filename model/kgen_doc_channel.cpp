// What the channel controller and the hardware settings ask of a title document: the
// output of the window view that shows it (reached through TITLE_RENDER_VIEW, so nothing
// here knows the view's class), a copy of another graphic for the transfers between
// preview and program, and the redraw after a change of video standard.
#include "model/kgen_doc.h"

#include "core/fstring.h"
#include "core/memfile.h"
#include "model/title_render_view.h"
#include "platform/archive.h"
#include "render/kgen_renderer.h"
#include "shell/checkpoint_items.h"

#include <memory>

int KGEN_DOC::ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel)
{
    // A style sample never reaches an output.
    if (m_sample_rendering)
        return 0;
    return m_render_view ? m_render_view->ConnectOutput(platform, channel) : 0;
}

void KGEN_DOC::ExchangeOutputs(TITLE_CHANNEL_DOC& other)
{
    // Without both views there is nothing to exchange: the controller connects each
    // document again right after a swap.
    auto* title = dynamic_cast<KGEN_DOC*>(&other);
    if (title && title != this && m_render_view && title->m_render_view)
        m_render_view->ExchangeOutputs(*title->m_render_view);
}

void KGEN_DOC::ShowDrawGraphic()
{
    if (m_render_view)
        m_render_view->ShowDrawGraphic();
}

bool KGEN_DOC::GetShowKey() const
{
    return m_render_view && m_render_view->GetShowKey();
}

void KGEN_DOC::SetShowKey(bool on)
{
    if (!m_render_view)
        return;
    m_render_view->SetShowKey(on);
    InvalidateRect(GetViewWorldRect());
    SetChangeLevel(3);
}

void KGEN_DOC::RepaintNow()
{
    if (m_render_view)
        m_render_view->RefreshNow();
}

void KGEN_DOC::CopyFrom(TITLE_CHANNEL_DOC& source)
{
    if (auto* title = dynamic_cast<KGEN_DOC*>(&source))
        CopyFrom(*title);
}

void KGEN_DOC::CopyFrom(KGEN_DOC& source)
{
    CopyFrom(source, true, false);
}

void KGEN_DOC::VideoStandardChanged(bool narrowed)
{
    InvalidateRect(render_world_box());
    if (m_render_view)
        m_render_view->StandardChanged(narrowed);
}
