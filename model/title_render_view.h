// What a title document needs of the view that shows it: the view's renderer, the world
// rectangle it shows, the document's updates (its dirty world rectangle), the view's
// render steps, which the idle loop drives through the document, and the view's video
// output, through which the channel controller puts preview and program graphics out.
// The title editing view implements it and registers with its document
// (KGEN_DOC::SetRenderView).
//
// OFFSCREEN_TITLE_VIEW is a view without a window: it renders the whole world box at the
// document's raster into a frame buffer of its own. The program gives one to every title
// document through the view maker while the editing views are not there.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"

#include <functional>
#include <memory>

class FBUF;
class KGEN_DOC;
class KGEN_RENDERER;
class TV_PLATFORM;
class VIDEO_CHANNEL;

class TITLE_RENDER_VIEW {
public:
    virtual ~TITLE_RENDER_VIEW();
    // The renderer that draws what the view shows; null before there is one.
    virtual KGEN_RENDERER* GetRenderer() = 0;
    virtual DRECT GetViewWorldRect() = 0;
    // The document's update: its dirty world rectangle, read during the call.
    virtual void OnDocumentUpdate(const DRECT& dirty) = 0;
    // One step of the view's render work; non-zero while work remains.
    virtual int OnIdle(int count) = 0;
    // A pass is under way or an area waits to be drawn.
    virtual bool HasRenderWorkDue() = 0;
    // The view's busy mark (the wait cursor over it).
    virtual void SetBusy(bool busy) = 0;

    // ---- the view's output; a view without one keeps these defaults ----
    // Connects the view to a platform (null: none, which clears the channel too) and an
    // output channel (null: none). 1 when connected as asked, else 0; unchanged values
    // answer 1 at once.
    virtual int ConnectOutput(TV_PLATFORM*, VIDEO_CHANNEL*) { return 0; }
    // The two views exchange platform and channel; each puts its picture out on its new
    // channel at once.
    virtual void ExchangeOutputs(TITLE_RENDER_VIEW&) {}
    // The output shows the picture last drawn.
    virtual void ShowDrawGraphic() {}
    // Show key: the rendered area becomes its key in grey, on the screen and the output.
    virtual bool GetShowKey() const { return false; }
    virtual void SetShowKey(bool) {}
    // Brings the view up to date and paints it at once.
    virtual void RefreshNow() {}
    // The document has the raster of a new video standard; narrowed for a change from a
    // 16:9 to a 4:3 standard.
    virtual void StandardChanged(bool) {}

    // Another graphic was copied into this view's document (KGEN_DOC::CopyFrom): the view
    // takes over the display state of `source`, that graphic's view. When both render the
    // same rectangle it takes the source's finished picture (its output buffers too) and
    // what of it is still to be shown, and answers true; otherwise it lets its renderer go
    // and answers false, and the document has it draw the graphic again. A scrolling
    // graphic takes the source's scroll origin either way. The default takes nothing.
    virtual bool TakeDisplayStateFrom(TITLE_RENDER_VIEW& source)
    {
        (void)source;
        return false;
    }
};

// Makes the view of a document that has none; unset: documents without views render only
// on request.
using TITLE_VIEW_MAKER = std::function<std::shared_ptr<TITLE_RENDER_VIEW>(KGEN_DOC& document)>;
void set_title_view_maker(TITLE_VIEW_MAKER maker);
const TITLE_VIEW_MAKER& title_view_maker();

// The renderer of a view that shows the whole world box at the document's raster (the
// current raster when it has none), kept in `held` and made again there, with its own
// frame buffer wholly invalid, when the raster changed. True when it was made.
bool ensure_world_renderer(KGEN_DOC& document, KPTR<KGEN_RENDERER>& held);

class OFFSCREEN_TITLE_VIEW : public TITLE_RENDER_VIEW {
public:
    explicit OFFSCREEN_TITLE_VIEW(KGEN_DOC& document);
    ~OFFSCREEN_TITLE_VIEW() override;
    OFFSCREEN_TITLE_VIEW(const OFFSCREEN_TITLE_VIEW&) = delete;
    OFFSCREEN_TITLE_VIEW& operator=(const OFFSCREEN_TITLE_VIEW&) = delete;

    KGEN_RENDERER* GetRenderer() override;
    DRECT GetViewWorldRect() override;
    void OnDocumentUpdate(const DRECT& dirty) override;
    int OnIdle(int count) override;
    bool HasRenderWorkDue() override;
    void SetBusy(bool busy) override { m_busy = busy; }
    bool IsBusy() const { return m_busy; }
    // What the view shows.
    FBUF* Picture();

private:
    // The renderer for the document's raster, made again when the raster changed.
    KGEN_RENDERER* EnsureRenderer();

    KGEN_DOC& m_document;
    KPTR<KGEN_RENDERER> m_renderer;
    bool m_busy = false;
};
