// KGEN_VIEW: the window of a title document. It shows the whole world screen of the
// graphic as the renderer draws it at the document's raster, scaled to the window, and
// keeps the picture up to date in the idle loop's render slices (the document drives
// them: KGEN_DOC::OnIdleWork). While the channel controller has connected it to an output
// channel of the video platform, every finished picture is put out on that channel too:
// the preview and program windows are the software platform's outputs.
//
// Editing input, scrolling and wire frames come with the editing view; this one renders,
// shows and puts out.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "model/root.h"
#include "model/title_render_view.h"
#include "platform/view_window.h"

#include <QImage>

class KGEN_DOC;
class KGEN_RENDERER;
class MULTI_GRAPHIC;

class KGEN_VIEW : public DOC_VIEW, public TITLE_RENDER_VIEW, private GRAPHIC_DISPLAY_TARGET {
    Q_OBJECT

public:
    // The view registers with its document as the one it renders through.
    explicit KGEN_VIEW(KGEN_DOC* document, QWidget* parent = nullptr);
    ~KGEN_VIEW() override;

    // The title document shown; null once it has gone.
    KGEN_DOC* Document() const;

    // ---- what the document asks of its view ----
    KGEN_RENDERER* GetRenderer() override;
    DRECT GetViewWorldRect() override;
    void OnDocumentUpdate(const DRECT& dirty) override;
    // One render step; at the end of a pass the picture is shown and put out.
    int OnIdle(int count) override;
    bool HasRenderWorkDue() override;
    void SetBusy(bool busy) override;

    // ---- the output ----
    int ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel) override;
    void ExchangeOutputs(TITLE_RENDER_VIEW& other) override;
    void ShowDrawGraphic() override;
    bool GetShowKey() const override { return m_show_key; }
    void SetShowKey(bool on) override { m_show_key = on; }
    void RefreshNow() override;
    void StandardChanged(bool narrowed) override;

    // The rendered picture (null before the first render) and what the window shows of it.
    FBUF* Picture() const;
    const QImage& Shown() const { return m_shown; }
    TV_PLATFORM* OutputPlatform() const { return m_platform; }
    VIDEO_CHANNEL* OutputChannel() const { return m_channel; }
    // The picture put out: one graphic that holds the last finished picture.
    MULTI_GRAPHIC* OutputGraphic() const { return m_output.get(); }
    bool IsBusy() const { return m_busy; }

protected:
    void OnDraw(QPainter& painter) override;
    // The document's own updates arrive as OnDocumentUpdate; the others repaint.
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    // The document of the window the operator turns to takes its channel.
    void OnActivateView(bool active) override;

private:
    void UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show) override;
    // The renderer for the document's raster; a new one drops the output graphic made
    // for the old size.
    KGEN_RENDERER* EnsureRenderer();
    // A pass has ended: key, screen and output take what it drew.
    void FinishPass();
    // The output graphic takes the area of the picture and the channel is shown it.
    void PutOut(const INT_RECT& area);
    bool PictureIsCurrent();

    KPTR<KGEN_RENDERER> m_renderer;
    INT_RECT m_unshown;   // invalidated in the renderer, not yet shown and put out
    QImage m_shown;
    TV_PLATFORM* m_platform = nullptr;   // not owned
    VIDEO_CHANNEL* m_channel = nullptr;  // not owned
    KPTR<MULTI_GRAPHIC> m_output;
    bool m_show_key = false;
    bool m_busy = false;
};

// The title window's view class is known by name to the desktop from here on; removed
// again at the end of the run.
void install_title_views();
void remove_title_views();
