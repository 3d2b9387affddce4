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
    if (&source == this)
        return;
    const QString path = source.GetPathName();
    if (!path.isEmpty() && !IsModified() && !source.IsModified() && natural_compare_nocase(path, GetPathName()) == 0)
        return;

    MEMFILE image;
    source.StoreToFile(image);
    // The copy is read into a fresh graphic first: one that does not read whole leaves
    // this graphic as it was. The source's path lets relative file names resolve.
    std::unique_ptr<DIVUD_DOC> fresh(CreateLoadTarget());
    if (!fresh)
        return;
    fresh->SetDocTemplate(GetDocTemplate());
    fresh->SetKind(GetKind());
    fresh->SetChannelIndex(GetChannel());
    fresh->SetChannel(GetNumber());
    fresh->SetPathText(path);
    image.Seek(0);
    {
        ARCHIVE archive(&image, ARCHIVE::load, fresh.get());
        fresh->Serialize(archive);
        fresh->SerializeExtra(archive);
    }

    record_saved_doc_checkpoint(this);
    const DRECT before = GetViewWorldRect();
    if (!TakeLoadedContents(*fresh))
        return;
    SetPathText(path);
    SetModified(source.IsModified());
    UpdateTitle();
    InvalidateRect(before);
    SetChangeLevel(3);
}

void KGEN_DOC::VideoStandardChanged(bool narrowed)
{
    InvalidateRect(render_world_box());
    if (m_render_view)
        m_render_view->StandardChanged(narrowed);
}
