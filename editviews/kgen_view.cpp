#include "editviews/kgen_view.h"

#include "model/kgen_doc.h"
#include "platform/frame_window.h"
#include "render/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/child_frame.h"
#include "video/channel_controller.h"
#include "video/tv_platform.h"

#include <QPainter>
#include <cstring>

namespace
{
// The frame buffer's rows (premultiplied colour over black) copied into the picture the
// window shows.
class SHOWN_PICTURE_TARGET : public FBUF_DRAW_TARGET {
public:
    explicit SHOWN_PICTURE_TARGET(QImage& image) : m_image(image) {}
    void PutPixels(int x, int y, int width, int height, const uint32_t* top_row, int stride_bytes) override
    {
        const auto* row = reinterpret_cast<const uint8_t*>(top_row);
        for (int line = 0; line < height; ++line, row += stride_bytes)
            if (y + line >= 0 && y + line < m_image.height())
                std::memcpy(reinterpret_cast<uint32_t*>(m_image.scanLine(y + line)) + x, row,
                            size_t(width) * sizeof(uint32_t));
    }

private:
    QImage& m_image;
};

const QString view_class_name = QStringLiteral("KGEN_VIEW");
} // namespace

KGEN_VIEW::KGEN_VIEW(KGEN_DOC* document, QWidget* parent) : DOC_VIEW(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (document)
        document->SetRenderView(this);
}

KGEN_VIEW::~KGEN_VIEW()
{
    if (m_output)
        m_output->SetTarget(nullptr);
    if (KGEN_DOC* document = Document(); document && document->IsRenderView(this))
        document->SetRenderView(nullptr);
}

KGEN_DOC* KGEN_VIEW::Document() const
{
    return dynamic_cast<KGEN_DOC*>(GetDocument());
}

// ---- rendering ----------------------------------------------------------------------------

KGEN_RENDERER* KGEN_VIEW::EnsureRenderer()
{
    KGEN_DOC* document = Document();
    if (!document) {
        // The document went first; the renderer would point at it.
        m_renderer.Reset();
        return nullptr;
    }
    if (ensure_world_renderer(*document, m_renderer)) {
        m_unshown = m_renderer->Dirty();
        if (m_output)
            m_output->SetTarget(nullptr);
        m_output.Reset();
        const FBUF* target = m_renderer->Target();
        m_shown = QImage(target ? target->Width() : 0, target ? target->Height() : 0, QImage::Format_RGB32);
        m_shown.fill(Qt::black);
    }
    return m_renderer.get();
}

KGEN_RENDERER* KGEN_VIEW::GetRenderer()
{
    return EnsureRenderer();
}

FBUF* KGEN_VIEW::Picture() const
{
    return m_renderer ? m_renderer->Target() : nullptr;
}

DRECT KGEN_VIEW::GetViewWorldRect()
{
    return render_world_box();
}

void KGEN_VIEW::OnDocumentUpdate(const DRECT& dirty)
{
    if (KGEN_RENDERER* renderer = EnsureRenderer()) {
        renderer->InvalidateWorldRect(dirty);
        m_unshown.UnionWith(renderer->Dirty());
    }
}

bool KGEN_VIEW::HasRenderWorkDue()
{
    KGEN_RENDERER* renderer = EnsureRenderer();
    return renderer &&
           (renderer->State() != KGEN_RENDERER::idle || !renderer->Dirty().IsEmpty() || !m_unshown.IsEmpty());
}

int KGEN_VIEW::OnIdle(int)
{
    KGEN_RENDERER* renderer = EnsureRenderer();
    if (!renderer)
        return 0;
    if (renderer->State() == KGEN_RENDERER::idle) {
        // The pass takes the document's stale area too.
        if (KGEN_DOC* document = Document())
            renderer->InvalidateWorldRect(document->GetDirtyRect());
        m_unshown.UnionWith(renderer->Dirty());
        if (renderer->Dirty().IsEmpty()) {
            // Drawn by a pass the view did not run (a render of the whole graphic that
            // borrowed its renderer): shown now.
            FinishPass();
            return 0;
        }
        renderer->Start();
    }
    if (renderer->State() != KGEN_RENDERER::idle && renderer->RenderStep() != 0)
        return 1;
    FinishPass();
    // What changed during the pass waits for the next one.
    return renderer->Dirty().IsEmpty() ? 0 : 1;
}

void KGEN_VIEW::FinishPass()
{
    // What was drawn since the last show; what is still to draw (invalidated while the
    // pass ran) is shown again after the next pass.
    const INT_RECT drawn = m_unshown;
    m_unshown = m_renderer ? m_renderer->Dirty() : INT_RECT();
    FBUF* picture = Picture();
    if (!picture || drawn.IsEmpty())
        return;
    if (m_show_key)
        picture->KeyToGrey(&drawn);
    SHOWN_PICTURE_TARGET shown(m_shown);
    const IPOINT from(drawn.left, drawn.top);
    picture->Draw(shown, &drawn, &from);
    update();
    PutOut(drawn);
}

bool KGEN_VIEW::PictureIsCurrent()
{
    return Picture() && !HasRenderWorkDue();
}

void KGEN_VIEW::SetBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void KGEN_VIEW::RefreshNow()
{
    if (KGEN_DOC* document = Document())
        document->FlushDirtyRegion();
    while (OnIdle(0) != 0) {
    }
    repaint();
}

void KGEN_VIEW::StandardChanged(bool narrowed)
{
    // The renderer follows the document's new raster at its next use; the output made for
    // the old size goes with it.
    EnsureRenderer();
    update();
    MDI_CHILD_WINDOW* frame = child_frame_of(this);
    if (!narrowed || !frame || frame->isMaximized() || frame->isMinimized())
        return;
    // From 16:9 to 4:3: the frame keeps its width and takes the height the new shape
    // wants for its view.
    const int decoration = frame->height() - height();
    frame->resize(frame->width(), decoration + (width() * 3 + 2) / 4);
}

// ---- output -------------------------------------------------------------------------------

int KGEN_VIEW::ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel)
{
    if (!platform)
        channel = nullptr;
    if (platform == m_platform && channel == m_channel)
        return 1;
    m_platform = platform;
    m_channel = channel;
    if (!channel) {
        if (m_output)
            m_output->SetTarget(nullptr);
        m_output.Reset();
        return 1;
    }
    // A finished picture goes out at once; one still being drawn at the end of its pass.
    if (PictureIsCurrent())
        PutOut(INT_RECT(0, 0, Picture()->Width(), Picture()->Height()));
    return 1;
}

void KGEN_VIEW::ExchangeOutputs(TITLE_RENDER_VIEW& other)
{
    auto* view = dynamic_cast<KGEN_VIEW*>(&other);
    if (!view || view == this)
        return;
    TV_PLATFORM* platform = m_platform;
    VIDEO_CHANNEL* channel = m_channel;
    m_platform = nullptr;
    m_channel = nullptr;
    // Connecting from nothing puts each picture out on its new channel.
    ConnectOutput(view->m_platform, view->m_channel);
    view->m_platform = nullptr;
    view->m_channel = nullptr;
    view->ConnectOutput(platform, channel);
}

void KGEN_VIEW::ShowDrawGraphic()
{
    if (m_output)
        m_output->ShowDrawGraphic(0);
}

void KGEN_VIEW::PutOut(const INT_RECT& area)
{
    FBUF* picture = Picture();
    if (!m_channel || !picture)
        return;
    if (!m_output) {
        KPTR<MULTI_GRAPHIC> output(new MULTI_GRAPHIC(picture, 1));
        if (output->GetGraphicCount() != 1)
            return;
        m_output = output;
        m_output->SetTarget(this);
        PutOut(INT_RECT(0, 0, picture->Width(), picture->Height()));
        return;
    }
    GRAPHIC* draw = m_output->GetDrawGraphic();
    FBUF* buffer = draw ? draw->Buffer() : nullptr;
    if (!buffer)
        return;
    const IPOINT from(area.left, area.top);
    buffer->CopyFrom(*picture, &area, &from);
    m_output->ShowDrawGraphic(0);
}

void KGEN_VIEW::UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show)
{
    if (m_channel)
        m_channel->ShowGraphic(graphic, flag, mode, show ? 1 : 0);
}

// ---- the window ---------------------------------------------------------------------------

void KGEN_VIEW::OnDraw(QPainter& painter)
{
    painter.fillRect(rect(), Qt::black);
    if (m_shown.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_shown);
}

void KGEN_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void* hint_object)
{
    if (hint_object != Document())
        update();
}

void KGEN_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    if (!active)
        return;
    if (CHANNEL_CONTROLLER* controller = get_channel_controller())
        controller->AttachDocument(Document());
}

// ---- registration -------------------------------------------------------------------------

void install_title_views()
{
    register_view_class(view_class_name, [](DIVUD_DOC* document) -> DOC_VIEW* {
        return new KGEN_VIEW(dynamic_cast<KGEN_DOC*>(document));
    });
}

void remove_title_views()
{
    register_view_class(view_class_name, nullptr);
}
