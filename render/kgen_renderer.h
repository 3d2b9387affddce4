// KGEN_RENDERER: turns a title document into pixels in a frame buffer, never redrawing
// more than it must. It keeps a dirty rectangle in target pixels; each pass paints only
// that rectangle: first the background, then every visible detail of every visible node,
// composited in depth order band by band. A pass is cut into small steps (prepare, build
// glyph descriptors, paint the background and collect the render list, composite one band)
// so that it can run in the idle loop's slices: RenderStep returns as soon as the idle_slice
// debug option's time is used up.
//
// The render list: one RENDER_ITEM per drawable detail picture, sorted back to front.
// Items at one depth of one detail kind that share their fill form a group: their coverage
// is merged into the alpha buffer first and the fill painted once through it, so that
// overlapping letters of a word take a translucent face, edge or shadow as one shape.
//
// What the renderer cannot draw by itself yet (textures, ramps, keyholes, clips, live
// video) reaches it through one RENDER_FILL_LINK each (render_fills.h); the title document's
// background and stored pictures through RENDER_DOC_LINK.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "render/band_workers.h"
#include "pixels/kcolor.h"
#include "render/kept_fill.h"
#include "pixels/video_raster.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ABUF;
class DETAIL;
class DIVUD_DOC;
class FBUF;
class GLYPH_DESC;
class PIXARR;
class KGEN_RENDERER;
class SHADER;
struct FILL_PICTURE;
struct FRAME_BAND_JOB;
struct FRAME_BANDS;

// One compositing job.
struct RENDER_ITEM {
    KPTR<PIXARR> picture;   // kind 0 coverage or kind 1 pixels
    uint32_t colour = 0;    // painted through coverage; its alpha is the group opacity
    int32_t x = 0;          // target pixel position of the picture's origin
    int32_t y = 0;
    double depth = 0.0;     // layer number x 1000 + the detail's priority
    KPTR<SHADER> texture;   // the fill shaders, set when they have a picture
    KPTR<SHADER> ramp;
    KPTR<SHADER> keyhole;
    KPTR<SHADER> clip;
    KPTR<SHADER> video;
    int32_t order = 0;      // collection order
    uint32_t detail_kind = 0;
    int32_t spans_letters = 0;
    bool spans = false;
    uint8_t opacity = 0;    // of a picture item
    bool keyhole_layer = false;
    bool associated = false;
};

// What the renderer asks of a title document beyond its tree. The background part of the
// document and its file reading fill it in; the default has no background (the area is
// cleared) and no stored pictures.
struct STORED_BITMAPS {
    int count = 0;                  // pictures stored with the document's file
    bool holds_layers = false;
    bool holds_background = false;
    bool layers_changed = true;     // since the pictures were stored
    bool background_changed = true;
    bool rendered_by_roll_or_crawl = false;
};
class RENDER_DOC_LINK {
public:
    virtual ~RENDER_DOC_LINK();
    virtual SHADER* GetBackgroundShader(DIVUD_DOC* document);
    virtual SHADER* GetSubBackgroundShader(DIVUD_DOC* document);
    virtual bool IsBackgroundHidden(DIVUD_DOC* document);
    virtual bool IsSubBackgroundHidden(DIVUD_DOC* document);
    // The stored pictures and their flags; false when the document has none.
    virtual bool GetStoredBitmaps(DIVUD_DOC* document, STORED_BITMAPS* out);
    virtual bool IsStoredBitmapPresent(DIVUD_DOC* document, int page);
    virtual bool IsBlank(DIVUD_DOC* document);
    virtual bool IsHorizontalScroll(DIVUD_DOC* document);
    virtual QString GetAltPathName(DIVUD_DOC* document);
    // The renderer had to rescale a stored picture.
    virtual void MarkRescaledBitmap(DIVUD_DOC* document);
};
RENDER_DOC_LINK& render_doc_link();
RENDER_DOC_LINK* set_render_doc_link(RENDER_DOC_LINK* link);

// What the renderer asks of the running program. Unset members: video offline, nothing
// playing, no effect performed, no busy mark.
struct RENDER_ENVIRONMENT {
    std::function<bool()> video_offline;
    // A sequence or effect document plays.
    std::function<bool()> playing;
    std::function<bool()> effect_performing;
    std::function<bool()> main_thread;
    std::function<bool()> busy;
    std::function<void(bool)> set_busy;
    std::function<bool()> plugin_execute_pending;
};
RENDER_ENVIRONMENT& render_environment();

// What a display node adds its render items to (DNODE::AddRenderItems).
class RENDER_LIST {
public:
    virtual ~RENDER_LIST();
    virtual KGEN_RENDERER* Renderer() = 0;
};

// Takes the pixels of a pass run to the end band by band, as they are drawn, while they are
// still in the caches (a picture file filled as its frame is drawn). The frame gets the same
// pixels with a sink or without one, unless the sink takes the bands in the frame's place
// (render/render_band_taker.h). Every pixel a pass changes is either shown in a band or
// named unseen: a pass composited band by band shows its bands, top to bottom; one drawn
// another way (by steps, from a stored picture) names its area unseen.
class RENDER_BAND_SINK {
public:
    virtual ~RENDER_BAND_SINK();
    // The target's pixels in rect are final for this pass.
    virtual void BandDrawn(const FBUF& target, const INT_RECT& rect) = 0;
    // The pass changes the target's pixels in rect without showing them.
    virtual void DrawnUnseen(const INT_RECT& rect) = 0;
};

class KGEN_RENDERER : public KOBJ, public RENDER_LIST {
    DECLARE_KCLASS(KGEN_RENDERER)

public:
    enum STATE : int32_t { idle = 0, prepare = 2, glyphs = 3, background = 4, composite = 5 };
    enum MODE : int32_t { mode_all = 0, mode_background = 1, mode_layers = 2 };
    // Rows per band: a band of an item covers at most this many pixels (one row more for wide
    // items); items drawn together take taller bands (render_list.cpp).
    static constexpr int32_t band_pixels = 10000;
    // Consecutive items that stand alone are drawn band by band together, this many at most.
    static constexpr size_t max_stacked_items = 8;
    // A band of a whole pass is composited in a buffer of at most this size (one row at
    // least): it stays in the second-level cache with the pictures read into it.
    static constexpr int64_t frame_band_bytes = 256 << 10;
    // The largest picture a renderer makes a buffer for, per side.
    static constexpr int32_t max_picture_side = 32768;

    // Without a target a frame buffer of the rectangle's size is made and invalidated whole.
    KGEN_RENDERER(DIVUD_DOC* document, FBUF* target, const INT_RECT& rect, const DMATRIX& transform,
                  const VIDEO_RASTER& raster, int32_t quality, int32_t mode);
    ~KGEN_RENDERER() override;
    KGEN_RENDERER(const KGEN_RENDERER&) = delete;
    KGEN_RENDERER& operator=(const KGEN_RENDERER&) = delete;
    KGEN_RENDERER* Renderer() override { return this; }

    // ---- settings ----
    void SetTarget(FBUF* target);
    void SetSettings(const DMATRIX& transform);
    bool Matches(const VIDEO_RASTER& raster, const DMATRIX& transform, int32_t quality, int32_t mode) const;
    const VIDEO_RASTER& GetRaster() const { return m_raster; }
    FBUF* Target() const;
    ABUF* Alpha() const;
    const DMATRIX& Transform() const { return m_transform; }
    uint32_t TransformSerial() const { return m_transform_serial; }
    DIVUD_DOC* Document() const { return m_document; }
    int32_t Quality() const { return m_quality; }
    int32_t Mode() const { return m_mode; }
    int32_t State() const { return m_state; }
    const INT_RECT& Dirty() const { return m_dirty; }
    // The area the running pass draws (set by Prepare), and what waits for the next pass.
    const INT_RECT& PassDirty() const { return m_pass_dirty; }
    const INT_RECT& LateDirty() const { return m_late_dirty; }
    const DRECT& DirtyWorld() const { return m_dirty_world; }
    uint32_t ClearColour() const { return m_clear_colour; }

    bool quick = false;               // texture pictures are neither prepared nor drawn
    bool draw_keyholes = false;       // keyhole items drawn as others (effect renderings)
    bool no_yield = false;            // glyph builds and, while playing, passes run to the end
    bool no_stored_bitmap = false;    // forbids the stored-picture shortcut
    bool show_window_colour = false;  // set by the title view on its renderers
    // A pass lets go of the built glyphs of nodes outside it and outside the view, so the
    // cache can free them. Off for a renderer that draws a graphic in parts one after the
    // other (a roll's pages saved a stretch at a time): each part would let go of the
    // glyphs the next ones draw, and every save build them again.
    bool let_go_of_unseen_glyphs = true;
    // A pass run to the end (RenderAll, RenderAllNow) over a plain background composites
    // the frame band by band in a buffer the caches hold, and keeps each band it composited
    // for the next pass; off, it composites item by item as the steps do.
    bool frame_bands = true;
    // The threads a pass run to its end composites its bands on (the caller's among them);
    // the pixels are the same for any number.
    int worker_threads = render_threads();
    // Shown the pixels of every pass as it draws them (not held: the caller keeps it alive
    // while the renderer draws).
    RENDER_BAND_SINK* band_sink = nullptr;
    double effect_value = 0.0;        // recorded by effect renderings; not read here
    int32_t effect_word = 0;

    // The clock slices are measured on (milliseconds); tests and simulations set their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t Now() const;

    // ---- invalidation (any time, also during a pass) ----
    void InvalidateWorldRect(const DRECT& rect);
    void InvalidateRect(const INT_RECT& rect);

    // ---- rendering ----
    void Start();
    // Steps until the pass ends (0) or the slice is over (1).
    int RenderStep();
    void RenderAll();
    void RenderAllNow();
    // For the editor plug-ins: renders, to the end, a copy of the document in which only
    // the layers with an associated text are drawn, each face in the colour of its editor
    // track (video magenta, lines cyan, a clip its still), over the associated clip's
    // still or nothing. The document itself is left as it was.
    void RenderRoleMatte();
    // Renders, to the end, another document in this one's place (a copy its caller made and
    // keeps): arrange, called with it in place and no glyph pending, changes it and
    // invalidates what it draws. The renderer holds nothing of it afterwards.
    void DrawStandIn(DIVUD_DOC* stand_in, const std::function<void()>& arrange);
    void Prepare();
    void AddPendingGlyph(GLYPH_DESC* descriptor);
    int PendingCount() const { return m_pending.GetCount(); }
    void PaintBackground();
    void FillWithShader(SHADER* shader, const INT_RECT& rect);
    void CompositeShader(SHADER* shader, const INT_RECT& rect);
    bool TryStoredBitmaps();
    bool CanUseStoredBitmap(int page);

    // ---- the render list (render_list.cpp) ----
    int BuildRenderList();
    int CompositeRenderBand();
    // Every band left, as a pass run to its end composites them (the bands of items drawn
    // together shared among the threads).
    void CompositeRenderList();
    void ClearRenderList();
    // Adds one item (opacity in percent); nothing without a picture or a free slot.
    // node is the display node that adds it (render/render_title_access.h asks it what it draws).
    void AddRenderItem(PIXARR* picture, double depth, const IPOINT& position, int opacity, SHADER* shader,
                       const DETAIL* detail, bool keyhole_layer, bool shaded_shape, bool associated, KOBJ* node);
    // A display node of the document met the running pass (held until the next one), and
    // whether one did.
    void EnterPass(KOBJ* node);
    bool IsInRender(const KOBJ* node) const;
    // The render items of the next layer take the next layer number.
    void CountLayer() { ++m_layer_counter; }
    int32_t LayerCounter() const { return m_layer_counter; }
    int ItemCount() const { return int(m_items_end - m_first_item); }
    const RENDER_ITEM* Item(int index) const;
    int32_t BandHeight() const { return m_band_height; }
    const INT_RECT& BandRect() const { return m_band_rect; }
    bool DrawingSingleItem() const { return m_single_item != no_item; }
    // Items drawn band by band together (1 for an item alone; 0 when none is).
    int SingleItemCount() const { return m_single_item == no_item ? 0 : int(m_single_end - m_single_item); }
    bool MergingGroup() const { return m_group_start != no_item; }
    // Items of the group under way still to be merged (0 when none is).
    int GroupItemCount() const { return m_group_start == no_item ? 0 : int(m_group_end - m_group_start); }

    // Bands of whole passes so far: composited, written from the band kept from an earlier
    // pass, or filled with the background alone (nothing drawn there).
    struct FRAME_BAND_COUNTS {
        int64_t composited = 0;
        int64_t kept = 0;
        int64_t filled = 0;
    };
    const FRAME_BAND_COUNTS& FrameBandCounts() const { return m_frame_band_counts; }
    // The background picture kept decoded for the next frames (see kept_fill.h).
    const KEPT_FILL& KeptFill() const { return m_kept_fill; }

    // ---- fills a title uses that this build cannot draw: reported once per renderer ----
    void ReportFillUnavailable(int kind);

private:
    static constexpr size_t no_item = size_t(-1);

    bool IsSliceOver() const;
    void StepPrepare();
    void StepGlyphs();
    void StepBackground();
    void StepComposite();
    void Finish();
    void DropUnfinishedGlyphs();
    // The nodes of the pass let go; their index put in order for IsInRender.
    void ForgetPassNodes();
    void SortPassNodes();
    // The nodes of the document that meet the pass prepare their glyphs and fills.
    void PrepareNodes();
    void DrawStoredBitmap(int page, const INT_RECT& rect, const IPOINT& source, bool blend);
    // The target's area filled with a colour (the background's fills).
    void FillArea(uint32_t colour, const INT_RECT* rect);
    // The target's area filled from a fill's picture standing at the rectangle at.
    void FillWithPicture(const FILL_PICTURE& fill, const INT_RECT& at, const INT_RECT& rect, bool offline_window);

    // frame_bands.cpp: the band by band form of a whole pass.
    // The one colour PaintBackground fills the pass with; false for a picture or a fill it
    // reports missing.
    bool PlainBackground(uint32_t* word);
    bool PlanFrameBands();
    // One band of the frame: 0 when the pass is done. With more than one thread every band
    // left is composited at once, shared among them.
    int CompositeFrameBand();
    int CompositeFrameBandsTogether();
    // What a band takes, worked out (and its buffer made) on the renderer's thread; the
    // drawing and the write to the target touch that band's rows only.
    void PlanFrameBand(int32_t index, FRAME_BAND_JOB& job, KPTR<FBUF>& part);
    void ComposeFrameBandJob(const FRAME_BAND_JOB& job) const;
    void DrawFrameBandJob(const FRAME_BAND_JOB& job) const;
    void DrawFrameBand(FBUF& band, const INT_RECT& rect) const;

    // render_list.cpp
    void CollectRenderItems();
    // Depths within epsilon (the program's, read once for a sort) are the same.
    static int CompareItems(const RENDER_ITEM& a, const RENDER_ITEM& b, double epsilon);
    INT_RECT GetItemRect(const RENDER_ITEM& item) const;
    INT_RECT NextBand();
    void SetBandHeight();
    size_t FindGroupEnd();
    // Drawn on its own, never merged into a group.
    bool StandsAlone(const RENDER_ITEM& item) const;
    bool StackSharesBands() const;
    bool PrepareGroup(size_t first, size_t last);
    void AccumulateBand(const RENDER_ITEM& item, const INT_RECT& band);
    void PaintGroupBand(const INT_RECT& band);
    void DrawItemBand(const RENDER_ITEM& item, const INT_RECT& band);
    bool MakeTextureFill(const RENDER_ITEM& item, RENDER_ITEM& scratch);
    bool MakeRampFill(const RENDER_ITEM& item, RENDER_ITEM& scratch);

    DIVUD_DOC* m_document = nullptr;   // not counted: the creator keeps it alive
    KPTR<FBUF> m_target;
    KPTR<ABUF> m_alpha;
    uint32_t m_clear_colour = 0;
    DMATRIX m_transform;
    uint32_t m_transform_serial = 0;
    VIDEO_RASTER m_raster;
    INT_RECT m_dirty;
    DRECT m_dirty_world;
    INT_RECT m_pass_dirty;
    INT_RECT m_late_dirty;
    int32_t m_state = idle;
    int64_t m_deadline = 0;
    KOBJ_LIST m_pending;
    int32_t m_mode = mode_all;
    int32_t m_quality = 0;
    std::function<int64_t()> m_clock;
    uint32_t m_reported_fills = 0;

    // The nodes that met the pass, held until the next one.
    std::vector<KPTR<KOBJ>> m_in_render;
    // Their addresses, to ask whether a node met the pass: the first m_in_render_sorted in
    // order, the rest as they came (sorted before the render list is collected). A set of
    // nodes would allocate for every node of every pass.
    std::vector<const KOBJ*> m_in_render_index;
    size_t m_in_render_sorted = 0;

    // Render list.
    int32_t m_layer_counter = 0;
    std::vector<RENDER_ITEM> m_items;   // element 0 is the scratch item
    size_t m_first_item = 1;
    size_t m_items_end = 1;             // while collecting: the next free slot
    size_t m_group_start = no_item;
    size_t m_group_end = no_item;
    size_t m_single_item = no_item;   // the first of the items drawn together
    size_t m_single_end = no_item;
    size_t m_next_item = 1;
    INT_RECT m_group_rect;
    INT_RECT m_band_rect;
    INT_RECT m_coverage_rect;
    // The group under way is one picture of a plain colour: painted straight through its
    // own coverage, its steps of merging have nothing to do.
    bool m_group_direct = false;
    int32_t m_band_height = 0;

    // Set while RenderAll or RenderAllNow drive the pass to its end.
    bool m_whole_pass = false;
    std::unique_ptr<FRAME_BANDS> m_frame_bands;
    FRAME_BAND_COUNTS m_frame_band_counts;
    KEPT_FILL m_kept_fill;
};

// The world box and the raster of the current standard as the renderer takes them. While
// no standard is applied (no hardware settings yet) the raster is the world source's, or
// else the one of the settings' video standard, and a world box without width takes the
// raster's aspect.
DRECT render_world_box();
VIDEO_RASTER render_current_raster();

// A size in pixels for a buffer, in 64-bit arithmetic and held to the largest picture:
// 0 for a side that is not positive or beyond the limit.
int32_t render_buffer_side(int64_t side);
