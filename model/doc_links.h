// What the title document asks of the parts built around it: its view (what it shows,
// how far a scrolling graphic reaches, its render state), the text bar, the current-style
// document, the effect playback, the automation document, the glyph memory manager and
// the macro editor. Each answer has a default that acts as if that part were not there;
// its owner installs its own at start-up.
#pragma once

#include "core/geometry.h"

#include <QString>

class KGEN_DOC;
class KOBJ;

class TITLE_DOC_LINK {
public:
    virtual ~TITLE_DOC_LINK();

    // ---- the title view ----
    // The world rectangle the document's view shows; false without a view.
    virtual bool ViewWorldRect(KGEN_DOC* document, DRECT* rect);
    // The world rectangle a scrolling graphic covers from the screen's top (the graphic's
    // own measure by default); false without a graphic.
    virtual bool ScrollExtent(KGEN_DOC* document, DRECT* extent);
    // The view still has render work, or its rendering is suspended.
    virtual bool HasRenderWork(KGEN_DOC* document);
    virtual bool RenderingSuspended(KGEN_DOC* document);
    // The view lets its display buffer go (the graphic was emptied).
    virtual void DiscardDisplayBuffer(KGEN_DOC* document);
    // The view of a scrolling graphic goes back to its top left corner.
    virtual void ResetScrollPosition(KGEN_DOC* document);
    // The whole view is repainted at once (its file was opened again).
    virtual void RefreshNow(KGEN_DOC* document);
    // The main frame's text bar shows the current graphic's type.
    virtual void GraphicTypeChanged(KGEN_DOC* document, int type);
    // The view's updating-allowed flag, read and written; false without a view.
    virtual bool GetViewUpdating(KGEN_DOC* document, bool* allowed);
    virtual bool SetViewUpdating(KGEN_DOC* document, bool allowed);

    // ---- the current-style document ----
    // Refreshes after the current graphic was emptied.
    virtual void RefreshStyle();
    // The style panel follows the text cursor again (a file was opened).
    virtual void ClearStyleOverride();
    // Takes its current font and look as its committed pair.
    virtual void CommitCurrentStyle();
    // The flag by which the style follows the text at the cursor (the letter command
    // clears it).
    virtual void SetStyleFollowFlag(int value);

    // The view of a rolling graphic scrolls to its first or last raster height.
    virtual void ScrollToTop(KGEN_DOC* document);
    virtual void ScrollToBottom(KGEN_DOC* document);
    // A point of the main view's frame buffer in world units; false without a view.
    virtual bool ViewPointToWorld(KGEN_DOC* document, const DPOINT& pixel, DPOINT* world);

    // ---- effect playback ----
    virtual void GraphicGoingAway(KGEN_DOC* document);
    virtual void GraphicChanged(KGEN_DOC* document);
    // After a native read: the effect associated with the graphic plays (force: whatever
    // the preference says).
    virtual void PlayAssociatedEffect(KGEN_DOC* document, bool force);

    // ---- the automation document ----
    // Sends the pending query when the graphic waits for one, and resets the count of
    // pending records; nothing without an open automation document.
    virtual void ServiceAutomation(KGEN_DOC* document);

    // ---- the glyph memory manager ----
    // Under its lock, drops cached glyphs beyond the budget (0) or that nothing uses.
    virtual void MakeGlyphRoom();
    // A glyph descriptor whose glyph was read from (or goes into) the file.
    virtual bool GlyphIsStored(const KOBJ* descriptor);

    // ---- the renderer and the shaders ----
    // Before a native save: the graphic is rendered at the save raster and every glyph and
    // fill that the file stores is made.
    virtual void PrepareForSave(KGEN_DOC* document);
    // The picture file a texture shader shows; empty for any other shader.
    virtual QString TextureFile(const KOBJ* shader);

    // ---- the macro editor ----
    // Empties the editor before a graphic is learned into it.
    virtual void ClearMacroEditor();
};

// A link installed over another: whatever it does not take itself goes on to the link that
// was installed before it (the default when there was none). Those that add to one or two
// answers derive from it and override only those.
class TITLE_DOC_LINK_CHAIN : public TITLE_DOC_LINK {
public:
    // The link this one was installed over; set from what set_title_doc_link returns.
    TITLE_DOC_LINK* previous = nullptr;

    bool ViewWorldRect(KGEN_DOC* document, DRECT* rect) override;
    bool ScrollExtent(KGEN_DOC* document, DRECT* extent) override;
    bool HasRenderWork(KGEN_DOC* document) override;
    bool RenderingSuspended(KGEN_DOC* document) override;
    void DiscardDisplayBuffer(KGEN_DOC* document) override;
    void ResetScrollPosition(KGEN_DOC* document) override;
    void RefreshNow(KGEN_DOC* document) override;
    void GraphicTypeChanged(KGEN_DOC* document, int type) override;
    bool GetViewUpdating(KGEN_DOC* document, bool* allowed) override;
    bool SetViewUpdating(KGEN_DOC* document, bool allowed) override;
    void RefreshStyle() override;
    void ClearStyleOverride() override;
    void CommitCurrentStyle() override;
    void SetStyleFollowFlag(int value) override;
    void ScrollToTop(KGEN_DOC* document) override;
    void ScrollToBottom(KGEN_DOC* document) override;
    bool ViewPointToWorld(KGEN_DOC* document, const DPOINT& pixel, DPOINT* world) override;
    void GraphicGoingAway(KGEN_DOC* document) override;
    void GraphicChanged(KGEN_DOC* document) override;
    void PlayAssociatedEffect(KGEN_DOC* document, bool force) override;
    void ServiceAutomation(KGEN_DOC* document) override;
    void MakeGlyphRoom() override;
    bool GlyphIsStored(const KOBJ* descriptor) override;
    void PrepareForSave(KGEN_DOC* document) override;
    QString TextureFile(const KOBJ* shader) override;
    void ClearMacroEditor() override;

protected:
    TITLE_DOC_LINK& Previous();
};

// The installed interface (the default when none is installed); the setter returns the
// previous one. Not owned.
TITLE_DOC_LINK& title_doc_link();
TITLE_DOC_LINK* set_title_doc_link(TITLE_DOC_LINK* link);
