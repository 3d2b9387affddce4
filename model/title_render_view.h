// What a title document needs of the view that shows it: the view's renderer, the world
// rectangle it shows, the document's updates (its dirty world rectangle), and the view's
// render steps, which the idle loop drives through the document. The title editing view
// implements it and registers with its document (KGEN_DOC::SetRenderView).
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
};

// Makes the view of a document that has none; unset: documents without views render only
// on request.
using TITLE_VIEW_MAKER = std::function<std::shared_ptr<TITLE_RENDER_VIEW>(KGEN_DOC& document)>;
void set_title_view_maker(TITLE_VIEW_MAKER maker);
const TITLE_VIEW_MAKER& title_view_maker();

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
