// KGEN_DOC: the title (graphic) document, document kind 1. It owns one display-node tree
// (a ROOT with its layers), the node that commands address (@node) and the node new
// nodes are attached to (@attachnode), the world rectangle whose pixels are stale, and
// the per-graphic options the nodes ask for. This is the document's core that the nodes
// and layers need; its native body, background, playout attributes, current field and
// rendering hooks join it in their own files.
//
// The layer functions (numbering, finding and moving layers) are the document's and are
// implemented with the layer code (layer.cpp).
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <memory>

class BYTE_FILE;
class DNODE;
class FBUF;
class GLYPH_RECORD_LIST;
class KGEN_RENDERER;
class KNODE;
class LAYER;
class ROOT;
class TITLE_RENDER_VIEW;

class KGEN_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(KGEN_DOC)

public:
    // Glyph recording (the save option glyph_record).
    enum GLYPH_RECORDING : uint32_t { glyphs_always = 0, glyphs_never = 1, glyphs_sometimes = 2 };

    KGEN_DOC();
    ~KGEN_DOC() override;

    void DeleteContents() override;
    bool OnNewDocument() override;

    // ---- the tree ----
    // The root, made (empty) when there is none.
    ROOT* GetRoot();
    ROOT* GetRootIfAny() const;
    // Takes a root (a new empty one for null): the old one is emptied and let go, the new
    // one points back at this document and becomes the current node.
    void SetRoot(ROOT* root);
    void DetachRoot();
    bool ContainsNode(const KNODE* node) const;

    DNODE* GetCurrentNode() const;
    // Null is ignored. The old node loses the role, the node becomes current and attach
    // node, and is told so.
    void SetCurrentNode(DNODE* node);
    DNODE* GetAttachNode() const;
    void SetAttachNode(DNODE* node);

    // Numbers the tree in pre-order for undo: tree index and attach code of every node.
    void NumberNodes();

    // ---- modified state and the stale area ----
    void SetModified(bool modified);
    // Grows the world rectangle whose pixels are stale.
    void InvalidateRect(const DRECT& rect);
    const DRECT& GetDirtyRect() const { return m_dirty; }
    void ClearDirtyRect() { m_dirty = DRECT(); }
    // The serial the scroll setters take; node areas are stamped again when older.
    uint32_t GetChangeStamp() const { return m_change_stamp; }
    void TakeChangeStamp();

    // ---- selection ----
    int GetSelectedCount() const { return m_selected_count; }
    void SetSelectedCount(int count) { m_selected_count = count < 0 ? 0 : count; }
    // Counts the selected nodes of the tree again.
    void RecountSelection();
    uint32_t GetExtendSelection() const { return m_extend_selection; }
    void SetExtendSelection(uint32_t flag) { m_extend_selection = flag; }
    // Selects (on) or clears every layer and every node below them.
    void SelectAll(bool on);

    // ---- options and flags the nodes read ----
    uint32_t GetGlyphRecording() const { return m_glyph_recording; }
    void SetGlyphRecording(uint32_t option) { m_glyph_recording = option; }
    uint32_t GetInsertMode() const { return m_insert_mode; }
    void SetInsertModeValue(uint32_t mode) { m_insert_mode = mode; }
    void RequestCacheRefresh() { m_cache_refresh_pending = 1; }
    void ClearCacheRefresh() { m_cache_refresh_pending = 0; }
    bool IsCacheRefreshPending() const { return m_cache_refresh_pending != 0; }

    // Layer macros run only for graphics made here or opened from the graphics folders;
    // the refusal is reported once per document.
    bool MayRunLayerMacros();

    // ---- layers (layer.cpp) ----
    LAYER* GetFirstLayer() const;
    // n below 1 gives layer 1; null past the last.
    LAYER* GetLayer(int n) const;
    int GetLayerCount() const;
    LAYER* GetCurrentLayer() const;
    int GetCurrentLayerNumber() const;
    int GetLayerNumber(const LAYER* layer) const;
    void SetLayerNumber(LAYER* layer, int n);
    int FindLayerByName(const QString& name, bool case_sensitive) const;
    LAYER* FindLayerByNamePrefix(const LAYER* after, const QString& text, bool prefix, bool case_sensitive) const;
    bool GetLayerName(int n, QString& out) const;
    bool HasNamedLayer() const;
    bool HasAutomationLayers() const;
    bool HasAutomationFields() const;
    LAYER* FindAutomationLayer(const LAYER* after, uint32_t id) const;
    LAYER* NextAutomationLayer(uint32_t id) const;
    void GetLayerBoxesUnion(DRECT& out) const;
    // Whether a node of the tree other than the given one shows a clip (video) shader.
    bool OtherNodeUsesClipShader(const DNODE* node) const;
    bool OtherNodeUsesVideoShader(const DNODE* node) const;

    // ---- rendering (kgen_doc_render.cpp) ----
    // The view that shows the document; not owned, it removes itself when it goes.
    // Without one the view maker installed for the program (if any) gives one.
    TITLE_RENDER_VIEW* GetRenderView();
    void SetRenderView(TITLE_RENDER_VIEW* view);
    // The world rectangle the view shows, or the current raster's world box.
    DRECT GetViewWorldRect();
    // The layout update the change level asks for (levels 2 and 3).
    void UpdatePendingLayout();
    // The dirty rectangle goes to the view (the glyph cache trims itself first), then is
    // emptied; discarding empties it without telling the view.
    void FlushDirtyRegion();
    void DiscardDirtyRegion();
    // The view's renderer when it matches and video is online, else a new one of its own
    // frame buffer (on the temporary list).
    KGEN_RENDERER* MakeRenderer(const VIDEO_RASTER& raster, const DMATRIX& transform, int quality, int mode);
    // Frame buffers of the graphic, on the temporary list.
    FBUF* RenderRect(const VIDEO_RASTER& raster, const DRECT& world, const INT_RECT& pixels, int quality, int mode);
    FBUF* RenderWhole();
    FBUF* RenderPage(int page, int mode, int quality);
    // The idle loop's render step for this document and the ways to finish rendering.
    int OnIdleWork() override;
    int OnIdleWork(int count);
    int IdleRenderStep(int count);
    void RenderToCompletion();
    void RenderUntilInput();
    void RenderPendingNow();
    // The glyph records of a file save: descriptors add themselves while the body is
    // written; after it WriteGlyphRecords appends them and patches their offsets.
    GLYPH_RECORD_LIST* MakeGlyphRecordList();
    void WriteGlyphRecords(BYTE_FILE& file);

private:
    void ReleaseNodes();

    KOBJ* m_root = nullptr;           // counted ROOT
    KOBJ* m_current_node = nullptr;   // counted DNODE
    KOBJ* m_attach_node = nullptr;    // counted DNODE
    uint32_t m_insert_mode = 1;
    DRECT m_dirty;
    uint32_t m_cache_refresh_pending = 0;
    uint32_t m_glyph_recording = glyphs_never;
    uint32_t m_change_stamp = 0;
    uint32_t m_layers_modified = 0;
    int m_selected_count = 0;
    uint32_t m_extend_selection = 0;
    bool m_macro_refusal_reported = false;
    TITLE_RENDER_VIEW* m_render_view = nullptr;
    std::shared_ptr<TITLE_RENDER_VIEW> m_made_view;
    std::shared_ptr<GLYPH_RECORD_LIST> m_glyph_records;
};

// The current title document: the document manager's last active graphic; with create,
// one is made when there is none (the program channel's, else a new one of kind 1).
KGEN_DOC* find_current_kgen_doc(bool create);
KGEN_DOC* get_kgen_doc();
KGEN_DOC* get_kgen_doc_if_open();
