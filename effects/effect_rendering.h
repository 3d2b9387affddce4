// Renderings: the pre-renders an effect moves. A rendering draws a title document, or a
// part of it (the background, the layers, a range of layers, letters or look details),
// off-screen and hands the pixels over as a render job (EFFECT_LOCAL_BUFFER): a frame
// buffer with its place on the raster, alive while any holder keeps it. A linked rendering
// borrows the job of another rendering (the one the previous event left on air), so what
// stays on air is drawn once. The effect keeps its renderings in an EFFECT_RENDERING_LIST
// and steps them from the main thread; transitions compose the finished jobs per field.
//
// Each rendering draws through a renderer of its own whose target is exactly its
// destination, so the finished target becomes the job without a copy.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "pixels/video_raster.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class DETAIL;
class DNODE;
class EFFECT_RENDERING_LIST;
class FBUF;
class KGEN_DOC;
class KGEN_RENDERER;
class LETTER;
class LOOK;

// The render job: the pixels of a rendering and where they go on the raster. A job made
// without a buffer stands for an empty part (transparent when drawn).
class EFFECT_LOCAL_BUFFER : public KOBJ {
    DECLARE_KCLASS(EFFECT_LOCAL_BUFFER)

public:
    EFFECT_LOCAL_BUFFER();
    // rect null: the buffer's rectangle (all 0 without a buffer); offset null: (0, 0).
    EFFECT_LOCAL_BUFFER(FBUF* buffer, const INT_RECT* rect, const IPOINT* offset);
    ~EFFECT_LOCAL_BUFFER() override;

    FBUF* Buffer() const;
    bool IsEmpty() const { return m_empty; }
    bool IsFinished() const;
    const INT_RECT& Rect() const { return m_rect; }
    const IPOINT& Offset() const { return m_offset; }
    // The raster rectangle the pixels cover: the rectangle moved by the offset.
    INT_RECT PlacedRect() const;

    // Nothing for a null target; an empty job fills the target with the transparent
    // colour; otherwise the pixels are copied at the offset (plus the extra one).
    void DrawInto(FBUF* target, int mode, const IPOINT* extra_offset) const;

private:
    KOBJ* m_buffer = nullptr;   // counted FBUF
    bool m_empty = true;
    INT_RECT m_rect;
    IPOINT m_offset;
};

// Rendering modes.
enum RENDERING_MODE : int32_t { rendering_entire = 0, rendering_background = 1, rendering_layers = 2 };
// Layer numbers of renderings: none, and the last layer of a layers-only rendering.
inline constexpr int32_t rendering_no_layer = 0x7FFFFFFF;
inline constexpr int32_t rendering_all_layers = 0x7FFFFFFE;

class EFFECT_RENDERING_BASE : public KOBJ {
    DECLARE_KCLASS(EFFECT_RENDERING_BASE)

public:
    // Step answers.
    enum STEP : int { step_done = 0, step_continue = 1, step_stuck = 2 };

    EFFECT_RENDERING_BASE();
    ~EFFECT_RENDERING_BASE() override;

    virtual bool IsSingleClipLayer() const { return false; }
    virtual int Step() { return step_done; }
    virtual void Restart() {}
    virtual void Reset() {}
    virtual INT_RECT GetSourceRect() const;
    virtual IPOINT GetOffset() const { return {}; }
    virtual int32_t GetMode() const { return 0; }

    EFFECT_LOCAL_BUFFER* GetJob() const;
    void SetJob(EFFECT_LOCAL_BUFFER* job);
    void DropJob();
    // A job that holds a buffer or is empty.
    bool IsFinished() const;

    const VIDEO_RASTER& Raster() const { return m_raster; }
    EFFECT_RENDERING_LIST* Owner() const { return m_owner; }
    void SetOwner(EFFECT_RENDERING_LIST* owner) { m_owner = owner; }

    bool pending = false;
    INT_RECT requested;   // the part of the raster the creator asked for
    INT_RECT placed;      // where the job's pixels go
    QString name;         // for diagnostics only
    QString creator;
    bool show_first_layer = false;
    double world_top = 0.0;
    bool dynamic = false;
    bool whole_range = false;

protected:
    explicit EFFECT_RENDERING_BASE(KCLASS* record, const VIDEO_RASTER& raster);

    VIDEO_RASTER m_raster;

private:
    KOBJ* m_job = nullptr;   // counted EFFECT_LOCAL_BUFFER
    EFFECT_RENDERING_LIST* m_owner = nullptr;
};

class EFFECT_RENDERING : public EFFECT_RENDERING_BASE {
    DECLARE_KCLASS(EFFECT_RENDERING)

public:
    enum STATE : int32_t { state_stuck = 0, state_new = 1, state_preparing = 2, state_rendering = 3,
                           state_handing_over = 4, state_done = 5 };

    EFFECT_RENDERING();
    // From a mode: the destination starts as the raster; done: nothing left to do.
    EFFECT_RENDERING(KGEN_DOC* document, const VIDEO_RASTER& raster, int32_t mode, const QString& name,
                     const QString& creator, bool done);
    // From ranges: the destination is also the requested and the placed rectangle; the
    // mode follows from the layer range.
    EFFECT_RENDERING(KGEN_DOC* document, const VIDEO_RASTER& raster, const INT_RECT& destination,
                     const IPOINT& offset, const QString& name, const QString& creator, int32_t first_layer,
                     int32_t last_layer, LETTER* first_letter, LETTER* last_letter, int32_t first_detail,
                     int32_t last_detail);
    // Puts back whatever it still keeps hidden.
    ~EFFECT_RENDERING() override;

    bool IsSingleClipLayer() const override;
    // Answers 2 when the state afterwards is 0, 0 when it is 5, 1 otherwise. A step that
    // throws leaves the document's visibility as it found it.
    int Step() override;
    void Restart() override { m_state = state_new; }
    // Drops the renderer and puts back what the rendering hid (unless the program closes).
    void Reset() override;
    INT_RECT GetSourceRect() const override { return m_destination; }
    IPOINT GetOffset() const override { return m_offset; }
    int32_t GetMode() const override { return m_mode; }

    void SetMatrix(const DMATRIX& matrix);
    void SetRendererValue(double value) { m_renderer_value = value; }
    void SetJobFlag(int32_t flag) { m_job_flag = flag; }
    // Left, right, top, bottom: the side reaches the raster's edge.
    void SetExtend(bool left, bool right, bool top, bool bottom);
    // The rendering deletes its document with itself (a private copy).
    void SetOwnsDocument(bool owns) { m_owns_document = owns; }

    KGEN_DOC* Document() const { return m_document; }
    int32_t State() const { return m_state; }
    int32_t FirstLayer() const { return m_first_layer; }
    int32_t LastLayer() const { return m_last_layer; }
    // The nodes and details it keeps hidden or shown for now.
    int OverrideCount() const { return int(m_nodes.size() + m_details.size()); }

    // The destination for the current document (step 3 of the preparation); public for
    // the tests of its arithmetic.
    void ComputeDestRect();

private:
    void PrepareRender();
    void HandOver();
    void ApplyVisibility();
    void OverrideNode(DNODE* node, bool visible);
    void OverrideDetail(DETAIL* detail, bool hidden);
    void RestoreVisibility();
    void RefreshDocument();
    bool IsEmptyPart() const;
    bool CoversWholeGraphic() const;
    const DMATRIX& BoxMatrix();

    KGEN_DOC* m_document = nullptr;   // not counted: the channel's documents outlive effects
    bool m_owns_document = false;
    KOBJ* m_renderer = nullptr;       // counted KGEN_RENDERER
    double m_renderer_value = 0.0;
    int32_t m_job_flag = 0;
    bool m_extend_left = false;
    bool m_extend_right = false;
    bool m_extend_top = false;
    bool m_extend_bottom = false;
    INT_RECT m_destination;
    IPOINT m_offset;
    std::unique_ptr<DMATRIX> m_box_matrix;
    int32_t m_mode = rendering_entire;
    int32_t m_first_layer = 1;
    int32_t m_last_layer = rendering_no_layer;
    KOBJ* m_first_letter = nullptr;   // counted LETTER
    KOBJ* m_last_letter = nullptr;
    int32_t m_first_detail = 0;
    int32_t m_last_detail = 0;
    int32_t m_state = state_new;
    // What this rendering hid or showed for now, to be put back however it ends.
    std::vector<KPTR<DNODE>> m_nodes;
    std::vector<KPTR<DETAIL>> m_details;
    std::vector<KPTR<LOOK>> m_looks;
    std::vector<KPTR<DNODE>> m_laid_out;
};

// The destination of a rendering whose layers cover the dots: the top on an even line,
// one dot more on each side that does not reach the raster's edge, even width and height,
// the extended sides out to the raster's edges, clipped to the raster; the offset is its
// top left corner and the rectangle starts at (0, 0). Empty dots give an empty rectangle.
INT_RECT effect_destination_rect(INT_RECT dots, const INT_RECT& raster, bool extend_left, bool extend_right,
                                 bool extend_top, bool extend_bottom, IPOINT* offset);

class LINKED_EFFECT_RENDERING : public EFFECT_RENDERING_BASE {
    DECLARE_KCLASS(LINKED_EFFECT_RENDERING)

public:
    LINKED_EFFECT_RENDERING();
    // The linked rendering's raster, destination and offset.
    LINKED_EFFECT_RENDERING(EFFECT_RENDERING_BASE* linked, const QString& name, const QString& creator, bool done);
    LINKED_EFFECT_RENDERING(EFFECT_RENDERING_BASE* linked, const INT_RECT& destination, const IPOINT& offset,
                            const QString& name, const QString& creator, bool done);
    ~LINKED_EFFECT_RENDERING() override;

    // Always done: takes the linked rendering's job once the owner list has started.
    int Step() override;
    void Restart() override;
    INT_RECT GetSourceRect() const override { return m_destination; }
    IPOINT GetOffset() const override { return m_offset; }
    int32_t GetMode() const override;

    EFFECT_RENDERING_BASE* Linked() const;
    void SetLinked(EFFECT_RENDERING_BASE* linked);

private:
    KOBJ* m_linked = nullptr;   // counted EFFECT_RENDERING_BASE
    INT_RECT m_destination;
    IPOINT m_offset;
};

// An effect's forwarding of a step to its rendering: the rendering's answer, done for none.
int rendering_step_forward(EFFECT_RENDERING_BASE* rendering);

// The renderings an effect steps through, in order (embedded in every effect).
class EFFECT_RENDERING_LIST {
public:
    enum STATE : int32_t { state_idle = 0, state_begin = 1, state_stuck = 2, state_stepping = 3, state_ending = 4 };

    EFFECT_RENDERING_LIST() = default;
    ~EFFECT_RENDERING_LIST();
    EFFECT_RENDERING_LIST(const EFFECT_RENDERING_LIST&) = delete;
    EFFECT_RENDERING_LIST& operator=(const EFFECT_RENDERING_LIST&) = delete;

    void Add(EFFECT_RENDERING_BASE* rendering, bool set_owner);
    void Remove(EFFECT_RENDERING_BASE* rendering);
    void Clear();
    EFFECT_RENDERING_BASE* GetAt(int index) const;
    int Count() const { return m_renderings.GetCount(); }
    void Relink(EFFECT_RENDERING_BASE* old_rendering, EFFECT_RENDERING_BASE* new_rendering);
    void ClearPending();
    // Drops the jobs of renderings that are not pending; true when a drop freed a job.
    bool CollectFinishedJobs();
    bool AllHaveJobs(bool all) const;
    void ResetCursor();
    void RestartDynamic();
    bool AnyDynamic() const;
    // 0 finished, 1 in progress, 2 a rendering cannot go on.
    int Step();
    int RunToEnd();

    bool started = false;
    int32_t State() const { return m_state; }

private:
    KOBJ_LIST m_renderings;
    bool m_has_cursor = false;
    KOBJ_LIST::POSITION m_cursor = nullptr;
    KPTR<EFFECT_RENDERING_BASE> m_current;
    int32_t m_state = state_idle;
};

// What renderings ask of the program: a refresh of the main frame's display state after
// a job came or went, and whether the program is closing (a closing program leaves the
// documents as they are). Unset: nothing refreshes, never closing.
struct EFFECT_RENDERING_HOOKS {
    void (*request_refresh)() = nullptr;
    bool (*closing)() = nullptr;
};
void set_effect_rendering_hooks(const EFFECT_RENDERING_HOOKS& hooks);
const EFFECT_RENDERING_HOOKS& effect_rendering_hooks();
