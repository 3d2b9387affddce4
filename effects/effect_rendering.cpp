/*
 * Draws a title document, or a part of it, off-screen in small steps and keeps the pixels as a
 * counted job that can be placed on the raster. A list steps its renderings in order; a rendering
 * hides what lies outside its range, works out its destination, lets a renderer draw a slice per
 * step, then hands the pixels over. Linked renderings share another rendering's job instead of
 * drawing. The live document is altered while a rendering is under way, so finishing, failing,
 * resetting and destroying all go through RestoreVisibility. CollectFinishedJobs drops a job only
 * once its pending flag is cleared.
 */
#include "effects/effect_rendering.h"

#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/doc_links.h"
#include "model/title_links.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"
#include "effects/effects_registrations.h"

#include <algorithm>

IMPLEMENT_KCLASS(EFFECT_LOCAL_BUFFER, KOBJ, 1, "eflb")
IMPLEMENT_KCLASS(EFFECT_RENDERING_BASE, KOBJ, 1, "efrb")
IMPLEMENT_KCLASS(EFFECT_RENDERING, EFFECT_RENDERING_BASE, 1, "efrr")
IMPLEMENT_KCLASS(LINKED_EFFECT_RENDERING, EFFECT_RENDERING_BASE, 1, "efrl")

namespace
{
// Shared by all renderings and lists of the program. Both members may be null: the two helpers
// below then do nothing and answer that the program is not closing.
EFFECT_RENDERING_HOOKS g_hooks;

// The quality of effect pictures: that of the document's own pictures.
constexpr int32_t rendering_quality = 4;

void request_refresh()
{
    if (g_hooks.request_refresh)
        g_hooks.request_refresh();
}

bool program_closing()
{
    return g_hooks.closing && g_hooks.closing();
}

INT_RECT raster_rect(const VIDEO_RASTER& raster)
{
    return INT_RECT(raster.left, raster.top, raster.right, raster.bottom);
}

// Pre-order over a node's subtree (the node first).
KNODE* next_in_subtree(KNODE* node, const KNODE* top)
{
    // The node must lie inside top's subtree. Children come first, then the next sibling, then the
    // siblings of the ancestors; the climb stops at top, so top's own siblings are not visited.
    // For a top with children A and B, where A has a child a1, the walk is top, A, a1, B, null.
    if (KNODE* child = node->GetFirstChild())
        return child;
    while (node && node != top) {
        if (KNODE* next = node->GetNext())
            return next;
        node = node->GetParent();
    }
    return nullptr;
}

// An entire rendering and any unknown mode fall to the default and draw everything.
int32_t renderer_mode(int32_t rendering_mode)
{
    switch (rendering_mode) {
    case rendering_background: return KGEN_RENDERER::mode_background;
    case rendering_layers: return KGEN_RENDERER::mode_layers;
    default: return KGEN_RENDERER::mode_all;
    }
}

// Looks at every node below the layer, not just the layer itself, because a look with a clip
// shader may sit on any of them. Nodes without a look and null details are passed over; the first
// live_clip found ends the search.
bool layer_uses_clip_shader(LAYER* layer)
{
    TITLE_RENDER_LINK& link = title_render_link();
    for (KNODE* at = layer; at; at = next_in_subtree(at, layer)) {
        const DNODE* node = as_dnode(at);
        const LOOK* look = node ? node->GetLook() : nullptr;
        for (int i = 0; look && i < look->GetDetailCount(); ++i)
            if (const DETAIL* detail = look->DetailAt(i); detail && link.LiveShaderKind(detail->Shader()) == live_clip)
                return true;
    }
    return false;
}
} // namespace

void set_effect_rendering_hooks(const EFFECT_RENDERING_HOOKS& hooks)
{
    g_hooks = hooks;
}

const EFFECT_RENDERING_HOOKS& effect_rendering_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// EFFECT_LOCAL_BUFFER

EFFECT_LOCAL_BUFFER::EFFECT_LOCAL_BUFFER() : KOBJ(&kclass_EFFECT_LOCAL_BUFFER) {}

// The buffer is counted, so the job keeps the pixels alive after the renderer that drew them is
// gone. A null buffer makes an empty job, which counts as finished and draws as transparent.
EFFECT_LOCAL_BUFFER::EFFECT_LOCAL_BUFFER(FBUF* buffer, const INT_RECT* rect, const IPOINT* offset)
    : KOBJ(&kclass_EFFECT_LOCAL_BUFFER), m_empty(buffer == nullptr)
{
    KOBJ::SetPtr(m_buffer, buffer);
    if (rect)
        m_rect = *rect;
    else if (buffer)
        m_rect = buffer->ValidRect();
    if (offset)
        m_offset = *offset;
}

EFFECT_LOCAL_BUFFER::~EFFECT_LOCAL_BUFFER()
{
    KOBJ::UnsetPtr(&m_buffer);
}

FBUF* EFFECT_LOCAL_BUFFER::Buffer() const
{
    return m_buffer ? static_cast<FBUF*>(m_buffer) : nullptr;
}

bool EFFECT_LOCAL_BUFFER::IsFinished() const
{
    return m_buffer || m_empty;
}

// A rectangle of (0, 0, 600, 100) with an offset of (200, 850) covers (200, 850, 800, 950) on the
// raster.
INT_RECT EFFECT_LOCAL_BUFFER::PlacedRect() const
{
    return INT_RECT(m_rect.left + m_offset.x, m_rect.top + m_offset.y, m_rect.right + m_offset.x,
                    m_rect.bottom + m_offset.y);
}

void EFFECT_LOCAL_BUFFER::DrawInto(FBUF* target, int, const IPOINT* extra_offset) const
{
    if (!target)
        return;
    const FBUF* buffer = Buffer();
    if (m_empty || !buffer) {
        // The fill covers the whole target, so an empty part also wipes what an earlier picture
        // left there.
        target->Fill(RGBA::Clear.Word());
        return;
    }
    INT_RECT at = PlacedRect();
    if (extra_offset)
        at = INT_RECT(at.left + extra_offset->x, at.top + extra_offset->y, at.right + extra_offset->x,
                      at.bottom + extra_offset->y);
    // Reading starts at the rectangle's own corner in the buffer; the offset moves only where the
    // pixels land, not where they are taken from.
    const IPOINT from(m_rect.left, m_rect.top);
    target->CopyFrom(*buffer, &at, &from);
}

// ---------------------------------------------------------------------------------------
// EFFECT_RENDERING_BASE

EFFECT_RENDERING_BASE::EFFECT_RENDERING_BASE() : KOBJ(&kclass_EFFECT_RENDERING_BASE) {}

EFFECT_RENDERING_BASE::EFFECT_RENDERING_BASE(KCLASS* record, const VIDEO_RASTER& raster) : KOBJ(record)
{
    // Until a preparation or a derived constructor narrows them, the requested and the placed
    // rectangle are both the full raster.
    m_raster = raster;
    requested = raster_rect(raster);
    placed = requested;
}

EFFECT_RENDERING_BASE::~EFFECT_RENDERING_BASE()
{
    KOBJ::UnsetPtr(&m_job);
}

INT_RECT EFFECT_RENDERING_BASE::GetSourceRect() const
{
    return raster_rect(m_raster);
}

EFFECT_LOCAL_BUFFER* EFFECT_RENDERING_BASE::GetJob() const
{
    return m_job ? static_cast<EFFECT_LOCAL_BUFFER*>(m_job) : nullptr;
}

// The job is counted, so several renderings may hold the same one; replacing it here gives up only
// this rendering's hold.
void EFFECT_RENDERING_BASE::SetJob(EFFECT_LOCAL_BUFFER* job)
{
    KOBJ::SetPtr(m_job, job);
}

void EFFECT_RENDERING_BASE::DropJob()
{
    KOBJ::UnsetPtr(&m_job);
}

bool EFFECT_RENDERING_BASE::IsFinished() const
{
    const EFFECT_LOCAL_BUFFER* job = GetJob();
    return job && job->IsFinished();
}

int rendering_step_forward(EFFECT_RENDERING_BASE* rendering)
{
    return rendering ? rendering->Step() : EFFECT_RENDERING_BASE::step_done;
}

// ---------------------------------------------------------------------------------------
// EFFECT_RENDERING

EFFECT_RENDERING::EFFECT_RENDERING() : EFFECT_RENDERING_BASE(&kclass_EFFECT_RENDERING, VIDEO_RASTER()) {}

// The mode is turned into a layer range that ApplyVisibility understands. Entire runs from layer 1
// to rendering_no_layer, background has no layer at either end so every layer gets hidden, and
// layers-only ends at rendering_all_layers, which is cut down to the real layer count later. With
// done set, Step answers step_done without drawing until Restart or Reset puts the state back to
// new.
EFFECT_RENDERING::EFFECT_RENDERING(KGEN_DOC* document, const VIDEO_RASTER& raster, int32_t mode, const QString& name_,
                                   const QString& creator_, bool done)
    : EFFECT_RENDERING_BASE(&kclass_EFFECT_RENDERING, raster), m_document(document), m_mode(mode)
{
    name = name_;
    creator = creator_;
    m_destination = raster_rect(raster);
    switch (mode) {
    case rendering_entire: m_first_layer = 1, m_last_layer = rendering_no_layer; break;
    case rendering_background: m_first_layer = rendering_no_layer, m_last_layer = rendering_no_layer; break;
    default: m_first_layer = 1, m_last_layer = rendering_all_layers; break;
    }
    m_state = done ? state_done : state_new;
}

EFFECT_RENDERING::EFFECT_RENDERING(KGEN_DOC* document, const VIDEO_RASTER& raster, const INT_RECT& destination,
                                   const IPOINT& offset, const QString& name_, const QString& creator_,
                                   int32_t first_layer, int32_t last_layer, LETTER* first_letter, LETTER* last_letter,
                                   int32_t first_detail, int32_t last_detail)
    : EFFECT_RENDERING_BASE(&kclass_EFFECT_RENDERING, raster), m_document(document), m_destination(destination),
      m_offset(offset), m_first_layer(first_layer), m_last_layer(last_layer), m_first_detail(first_detail),
      m_last_detail(last_detail)
{
    name = name_;
    creator = creator_;
    requested = destination;
    placed = destination;
    KOBJ::SetPtr(m_first_letter, first_letter);
    KOBJ::SetPtr(m_last_letter, last_letter);
    // The first layer is tested before the last, so a range starting at rendering_no_layer is a
    // background rendering whatever its end. Layers 1 to rendering_no_layer give an entire
    // rendering, and 3 to 5 give a layers-only one.
    if (first_layer == rendering_no_layer)
        m_mode = rendering_background;
    else if (last_layer == rendering_no_layer)
        m_mode = rendering_entire;
    else
        m_mode = rendering_layers;
}

EFFECT_RENDERING::~EFFECT_RENDERING()
{
    // Visibility is put back and the counted references are released before an owned document is
    // deleted, because the restore works on nodes that belong to that document.
    RestoreVisibility();
    KOBJ::UnsetPtr(&m_renderer);
    KOBJ::UnsetPtr(&m_first_letter);
    KOBJ::UnsetPtr(&m_last_letter);
    if (m_owns_document)
        delete m_document;
}

bool EFFECT_RENDERING::IsSingleClipLayer() const
{
    if (!m_document || (m_mode != rendering_entire && m_mode != rendering_layers) || m_first_layer != m_last_layer)
        return false;
    LAYER* layer = m_document->GetLayer(m_first_layer);
    return layer && layer_uses_clip_shader(layer);
}

// A matrix given here takes the place of the one BoxMatrix would work out, since BoxMatrix builds
// its own only when none is stored.
void EFFECT_RENDERING::SetMatrix(const DMATRIX& matrix)
{
    m_box_matrix = std::make_unique<DMATRIX>(matrix);
}

void EFFECT_RENDERING::SetExtend(bool left, bool right, bool top, bool bottom)
{
    m_extend_left = left;
    m_extend_right = right;
    m_extend_top = top;
    m_extend_bottom = bottom;
}

// One call does one slice of work, so drawing can be spread over many calls. The usual path is
// new, rendering for as long as RenderStep answers true, handing over, done; an empty part skips
// the rendering state. The answer depends on the state after the slice: a rendering that has just
// prepared answers step_continue although no pixel is drawn yet.
int EFFECT_RENDERING::Step()
{
    try {
        switch (m_state) {
        case state_stuck:
        case state_new:
            m_state = state_preparing;
            PrepareRender();
            break;
        case state_preparing: PrepareRender(); break;
        case state_rendering:
            // A missing renderer counts as finished drawing, and HandOver then makes an empty job
            // from it.
            if (KGEN_RENDERER* renderer = static_cast<KGEN_RENDERER*>(m_renderer); !renderer || !renderer->RenderStep())
                m_state = state_handing_over;
            break;
        case state_handing_over:
            // The pixels must be taken before the renderer is released, since the target is
            // reached through it. Only then is the document put back, because the renderer draws
            // from the document with the overrides in place.
            HandOver();
            if (m_renderer)
                KOBJ::UnsetPtr(&m_renderer);
            RestoreVisibility();
            RefreshDocument();
            m_state = state_done;
            break;
        default: break;
        }
    } catch (...) {
        // However it ends, the document keeps what it showed.
        KOBJ::UnsetPtr(&m_renderer);
        RestoreVisibility();
        // A failed rendering starts over from its preparation on the next Step; the exception
        // still reaches the caller.
        m_state = state_new;
        throw;
    }
    if (m_state == state_stuck)
        return step_stuck;
    return m_state == state_done ? step_done : step_continue;
}

// The job is left in place, so a picture already handed over can still be shown while the
// rendering waits to be drawn again.
void EFFECT_RENDERING::Reset()
{
    KOBJ::UnsetPtr(&m_renderer);
    m_state = state_new;
    RestoreVisibility();
    // The visibility is put back even while the program closes; only the work on the document's
    // dirty region is left out then.
    if (!program_closing())
        RefreshDocument();
}

// Needs a document; PrepareRender checks for one first. An entire rendering is empty only when the
// graphic is blank and the background is hidden as well, whereas the other two modes look at just
// their own half.
bool EFFECT_RENDERING::IsEmptyPart() const
{
    switch (m_mode) {
    case rendering_entire: return m_document->IsBlank() && m_document->IsBackgroundHidden();
    case rendering_background: return m_document->IsBackgroundHidden();
    default: return m_document->IsBlank();
    }
}

// Answers whether the layer and letter ranges leave the graphic uncut; PrepareRender sets the
// renderer's no_stored_bitmap when they do not. The layers must run from 1 to at least the last
// one, and a letter range must span its field from first letter to last. A background rendering
// fails the first test because its first layer is rendering_no_layer.
bool EFFECT_RENDERING::CoversWholeGraphic() const
{
    if (m_first_layer != 1 || m_last_layer < m_document->GetLayerCount() || whole_range)
        return false;
    const auto* first = static_cast<const LETTER*>(m_first_letter);
    if (!first)
        return true;
    FIELD* field = first->GetField();
    return field && field->GetFirstLetter(false) == first && field->GetLastLetter(false) == m_last_letter;
}

// Maps world coordinates to raster dots. The matrix is worked out once and then kept, so the
// destination and the renderer use the same mapping even if a scrolling view moves between steps.
const DMATRIX& EFFECT_RENDERING::BoxMatrix()
{
    if (!m_box_matrix) {
        DRECT box = render_world_box();
        if (m_document->IsScrollable()) {
            // A scrolling graphic is drawn from where its view stands, or from the top it
            // had when the rendering was made.
            DRECT view;
            if (title_doc_link().ViewWorldRect(m_document, &view)) {
                box = view;
            } else {
                // World y grows upwards, so the height is top minus bottom. A box from 540 down to
                // -540 with a world_top of 200 becomes 200 down to -880: moved, but still 1080
                // high.
                const double height = box.top - box.bottom;
                box.top = world_top;
                box.bottom = world_top - height;
            }
        }
        m_box_matrix = std::make_unique<DMATRIX>();
        m_box_matrix->SetBoxToRect(box, raster_rect(m_raster));
    }
    return *m_box_matrix;
}

// Only real changes are recorded. A node that already has the wanted visibility is neither touched
// nor listed, so RestoreVisibility undoes exactly what this rendering did. The list holds counted
// references, which keep the nodes alive until then.
void EFFECT_RENDERING::OverrideNode(DNODE* node, bool visible)
{
    if (!node || (node->GetShow() != 0) == visible)
        return;
    node->OverrideVisibility(visible);
    m_nodes.emplace_back(node);
}

void EFFECT_RENDERING::OverrideDetail(DETAIL* detail, bool hidden)
{
    if (!detail || (detail->hide != 0) == hidden)
        return;
    detail->SetTemporaryHide(hidden ? 1 : 0);
    m_details.emplace_back(detail);
}

// The flags go back first, then the looks are updated, then the nodes are laid out, since each
// stage builds on the one before. The lists are emptied at the end, so a second call does nothing;
// several exits rely on that, among them the destructor after a finished rendering.
void EFFECT_RENDERING::RestoreVisibility()
{
    // Back in the reverse order, so a node changed twice ends as it began.
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
        (*it)->RestoreVisibility();
    for (auto it = m_details.rbegin(); it != m_details.rend(); ++it)
        (*it)->RestoreHide();
    // The looks that carry the details are brought up to date again.
    for (const KPTR<LOOK>& look : m_looks)
        look->Update(false, true);
    for (const KPTR<DNODE>& node : m_laid_out)
        node->UpdateLayout();
    m_nodes.clear();
    m_details.clear();
    m_looks.clear();
    m_laid_out.clear();
}

void EFFECT_RENDERING::RefreshDocument()
{
    if (m_document)
        m_document->DiscardDirtyRegion();
}

// Narrows the live document to this rendering's layers, letters and details by temporary
// overrides. It must run before ComputeDestRect, which leaves out layers hidden by an override,
// and each change is recorded for RestoreVisibility. A first layer of 0 switches the layer filter
// off.
void EFFECT_RENDERING::ApplyVisibility()
{
    KGEN_DOC& document = *m_document;
    const int count = document.GetLayerCount();
    // Layers outside the range.
    if (m_first_layer != 0) {
        // The special layer numbers become a plain range here. In a document of 4 layers, 2 to
        // rendering_all_layers becomes 2 to 4 and hides only layer 1, while rendering_no_layer at
        // both ends makes first 5, so all four are hidden.
        int first = m_first_layer;
        int last = m_last_layer;
        if (first == rendering_no_layer && last == rendering_no_layer) {
            first = count + 1;   // every layer hidden
        } else if (first == rendering_no_layer) {
            first = last;        // only the last layer stays
        } else if (last == rendering_no_layer || last > count) {
            last = count;        // nothing after the first is hidden
        }
        for (int n = 1; n <= count; ++n)
            if (n < first || n > last)
                OverrideNode(document.GetLayer(n), false);
    }
    auto* first_letter = static_cast<LETTER*>(m_first_letter);
    auto* last_letter = static_cast<LETTER*>(m_last_letter);
    // Letters outside the letter range.
    if (first_letter && !whole_range) {
        if (FIELD* field = first_letter->GetField()) {
            bool inside = false;
            bool after = false;
            for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
                // The order of the three tests makes both ends belong to the range: the first
                // letter switches inside on before the hiding test, and the last one switches
                // after on behind it. A range of one letter therefore keeps that letter.
                if (letter == first_letter)
                    inside = true;
                if (!inside || after)
                    OverrideNode(letter, false);
                if (letter == last_letter)
                    after = true;
            }
        }
    }
    // Details outside the detail range.
    if (m_first_detail != 0 && m_last_detail != 0) {
        auto apply = [this](DNODE* node) {
            LOOK* look = node ? node->GetLook() : nullptr;
            if (!look)
                return;
            const size_t before = m_details.size();
            for (int i = 0; i < look->GetDetailCount(); ++i) {
                const int number = i + 1;
                OverrideDetail(look->DetailAt(i), number < m_first_detail || number > m_last_detail);
            }
            // Nothing changed on this look, so the update and the new layout are spared here and
            // again when the visibility is restored.
            if (m_details.size() == before)
                return;
            m_looks.emplace_back(look);
            m_laid_out.emplace_back(node);
            look->Update(false, true);
            node->UpdateLayout();
        };
        // With a letter range only its letters are filtered; otherwise every node in the chosen
        // layers is. A background rendering starts at count + 1, so that loop does not run.
        if (first_letter) {
            for (LETTER* letter = first_letter; letter; letter = letter->GetNextLetter()) {
                apply(letter);
                if (letter == last_letter)
                    break;
            }
        } else {
            const int first = m_first_layer == rendering_no_layer ? count + 1 : std::max(1, m_first_layer);
            const int last = std::min(count, m_last_layer);
            for (int n = first; n <= last; ++n)
                if (LAYER* layer = document.GetLayer(n))
                    for (KNODE* at = layer; at; at = next_in_subtree(at, layer))
                        apply(as_dnode(at));
        }
    }
    // Runs after the hiding so that it has the last word: the first layer is shown even when the
    // document itself keeps it hidden.
    if (m_mode == rendering_layers && show_first_layer)
        if (LAYER* layer = document.GetLayer(std::max(1, m_first_layer)))
            OverrideNode(layer, true);
    RefreshDocument();
}

// Finds the part of the raster the visible content covers. A visible background fills the raster,
// so its boxes need no measuring. Otherwise the layers' boxes are joined in world coordinates and
// turned into dots together; no box at all leaves an empty destination, which PrepareRender turns
// into an empty job.
void EFFECT_RENDERING::ComputeDestRect()
{
    const INT_RECT raster = raster_rect(m_raster);
    if (m_mode != rendering_layers && !m_document->IsBackgroundHidden()) {
        m_destination = raster;
        m_offset = IPOINT();
        return;
    }
    DRECT boxes;
    bool any = false;
    for (int n = 1; n <= m_document->GetLayerCount(); ++n) {
        LAYER* layer = m_document->GetLayer(n);
        // A layer is left out when it is hidden by an override, as ApplyVisibility does for layers
        // outside the range. One that is hidden without an override still adds its box.
        if (!layer || (!layer->GetShow() && layer->ShowOverridden()))
            continue;
        // The boxes are the nodes' drawn areas, brought up to date first.
        for (KNODE* at = layer; at; at = next_in_subtree(at, layer))
            if (DNODE* node = as_dnode(at))
                node->UpdateCaches();
        DRECT box;
        layer->GetBoxForEdit(box, 0);
        if (box.IsEmpty())
            continue;
        if (any)
            boxes.UnionWith(box);
        else
            boxes = box;
        any = true;
    }
    if (!any) {
        m_destination = INT_RECT();
        m_offset = IPOINT();
        return;
    }
    INT_RECT dots;
    dots.FromTransformedDRect(boxes, BoxMatrix());
    m_destination = effect_destination_rect(dots, raster, m_extend_left, m_extend_right, m_extend_top,
                                            m_extend_bottom, &m_offset);
}

// Worked across a raster 1920 wide, without extension: dots from 101 to 300 grow by one on each
// side to 100 and 301, and the width of 201 is rounded up to 202, so right becomes 302. The answer
// then runs from 0 to 202 with an offset of 100. The offset pointer is written on every path and
// must not be null.
INT_RECT effect_destination_rect(INT_RECT dots, const INT_RECT& raster, bool extend_left, bool extend_right,
                                 bool extend_top, bool extend_bottom, IPOINT* offset)
{
    if (dots.IsEmpty()) {
        *offset = IPOINT();
        return INT_RECT();
    }
    // Fields start on an even line.
    dots.top &= ~1;
    if (!extend_left)
        dots.left -= 1;
    if (!extend_top)
        dots.top -= 1;
    if (!extend_right)
        dots.right += 1;
    if (!extend_bottom)
        dots.bottom += 1;
    // Even sizes, so fields and halved pictures divide evenly.
    dots.right = dots.left + ((dots.right - dots.left + 1) & ~1);
    dots.bottom = dots.top + ((dots.bottom - dots.top + 1) & ~1);
    if (extend_left && dots.left > raster.left)
        dots.left = raster.left;
    if (extend_right && dots.right < raster.right)
        dots.right = raster.right;
    if (extend_top && dots.top > raster.top)
        dots.top = raster.top;
    if (extend_bottom && dots.bottom < raster.bottom)
        dots.bottom = raster.bottom;
    // Clipping comes last, so neither the added dots nor the rounding can reach beyond the raster.
    dots.IntersectWith(raster);
    *offset = IPOINT(dots.left, dots.top);
    return INT_RECT(0, 0, dots.right - dots.left, dots.bottom - dots.top);
}

// Everything before the first drawn slice happens here, in an order that matters: the overrides
// decide the boxes, the boxes the destination, and the destination the area the renderer is told
// to draw. Each path sets the next state. Without a document the rendering is done at once and
// gets no job; an empty part goes straight to handing over.
void EFFECT_RENDERING::PrepareRender()
{
    if (!m_document) {
        m_state = state_done;
        return;
    }
    if (IsEmptyPart()) {
        KOBJ::UnsetPtr(&m_renderer);
        m_state = state_handing_over;
        return;
    }
    m_document->UpdateLayoutIfNeeded();
    ApplyVisibility();
    ComputeDestRect();
    // Nothing visible is left to draw. The destination goes back to the full raster, and the
    // overrides are undone at once because no renderer will need them.
    if (m_destination.IsEmpty()) {
        m_state = state_handing_over;
        m_destination = raster_rect(m_raster);
        m_offset = IPOINT();
        RestoreVisibility();
        RefreshDocument();
        return;
    }
    const INT_RECT moved(m_destination.left + m_offset.x, m_destination.top + m_offset.y,
                         m_destination.right + m_offset.x, m_destination.bottom + m_offset.y);
    if (requested != m_destination) {
        placed = moved;
        const INT_RECT raster = raster_rect(m_raster);
        // When only a part of the raster was requested, an axis takes the offset only if the
        // request spans the whole raster along it. With a destination 600 by 100, an offset of
        // (200, 850) and a request as wide as the raster but less high, placed becomes 200 to 800
        // across and 0 to 100 down.
        if (requested != raster) {
            placed = m_destination;
            if (requested.Width() == raster.Width())
                placed.left = moved.left, placed.right = moved.right;
            if (requested.Height() == raster.Height())
                placed.top = moved.top, placed.bottom = moved.bottom;
        }
    }
    // Only a rendering that belongs to a list is drawn. Otherwise the overrides just made are
    // taken back and it ends without a new job.
    if (!Owner()) {
        RestoreVisibility();
        m_state = state_done;
        return;
    }
    // The renderer draws at the raster, only the destination: a picture whose lines keep
    // their parity, the same pixels a full render gives there.
    const INT_RECT raster = raster_rect(m_raster);
    KPTR<FBUF> target(new FBUF(raster.Width(), raster.Height()));
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(m_document, target.get(),
                                                   INT_RECT(0, 0, raster.Width(), raster.Height()), BoxMatrix(),
                                                   m_raster, rendering_quality, renderer_mode(m_mode)));
    renderer->draw_keyholes = true;
    renderer->effect_value = m_renderer_value;
    renderer->effect_word = m_job_flag;
    renderer->no_stored_bitmap = !CoversWholeGraphic();
    // The dirty area is the destination at its place, in the matrix just given.
    renderer->InvalidateRect(INT_RECT(m_offset.x, m_offset.y, m_offset.x + m_destination.Width(),
                                      m_offset.y + m_destination.Height()));
    renderer->Start();
    KOBJ::SetPtr(m_renderer, renderer.get());
    m_state = state_rendering;
}

// Cuts the destination out of the raster-sized target and stores it as the job. The new job is
// marked pending in every case, so CollectFinishedJobs leaves it alone until ClearPending has run.
void EFFECT_RENDERING::HandOver()
{
    auto* renderer = static_cast<KGEN_RENDERER*>(m_renderer);
    FBUF* target = renderer ? renderer->Target() : nullptr;
    if (!target) {
        KPTR<EFFECT_LOCAL_BUFFER> empty(new EFFECT_LOCAL_BUFFER());
        SetJob(empty.get());
        pending = true;
        request_refresh();
        return;
    }
    const INT_RECT rect(0, 0, m_destination.Width(), m_destination.Height());
    // True only when the destination is the full target at (0, 0); a smaller part needs a buffer
    // of its own size, because the job's rectangle starts at (0, 0).
    const bool whole_target = m_offset == IPOINT() && rect == target->ValidRect();
    EFFECT_LOCAL_BUFFER* job = GetJob();
    FBUF* kept = job && !job->IsEmpty() ? job->Buffer() : nullptr;
    if (kept && kept->Width() == rect.Width() && kept->Height() == rect.Height()) {
        // A job still held elsewhere keeps its buffer: the new picture goes into it.
        kept->CopyFrom(*target, &rect, &m_offset);
    } else if (whole_target) {
        // The renderer is dropped next: its target becomes the job without a copy.
        KPTR<EFFECT_LOCAL_BUFFER> made(new EFFECT_LOCAL_BUFFER(target, &rect, &m_offset));
        SetJob(made.get());
    } else {
        KPTR<FBUF> part(new FBUF(rect.Width(), rect.Height()));
        part->CopyFrom(*target, &rect, &m_offset);
        KPTR<EFFECT_LOCAL_BUFFER> made(new EFFECT_LOCAL_BUFFER(part.get(), &rect, &m_offset));
        SetJob(made.get());
    }
    pending = true;
    request_refresh();
}

// ---------------------------------------------------------------------------------------
// LINKED_EFFECT_RENDERING

LINKED_EFFECT_RENDERING::LINKED_EFFECT_RENDERING()
    : EFFECT_RENDERING_BASE(&kclass_LINKED_EFFECT_RENDERING, VIDEO_RASTER())
{
}

// Destination and offset are read from the linked rendering once, at construction. A later
// preparation of that rendering, or a call of SetLinked, does not change them here.
LINKED_EFFECT_RENDERING::LINKED_EFFECT_RENDERING(EFFECT_RENDERING_BASE* linked, const QString& name_,
                                                 const QString& creator_, bool)
    : EFFECT_RENDERING_BASE(&kclass_LINKED_EFFECT_RENDERING, linked ? linked->Raster() : VIDEO_RASTER())
{
    name = name_;
    creator = creator_;
    KOBJ::SetPtr(m_linked, linked);
    if (linked) {
        m_destination = linked->GetSourceRect();
        m_offset = linked->GetOffset();
    }
}

LINKED_EFFECT_RENDERING::LINKED_EFFECT_RENDERING(EFFECT_RENDERING_BASE* linked, const INT_RECT& destination,
                                                 const IPOINT& offset, const QString& name_, const QString& creator_,
                                                 bool)
    : EFFECT_RENDERING_BASE(&kclass_LINKED_EFFECT_RENDERING, linked ? linked->Raster() : VIDEO_RASTER()),
      m_destination(destination), m_offset(offset)
{
    name = name_;
    creator = creator_;
    KOBJ::SetPtr(m_linked, linked);
}

LINKED_EFFECT_RENDERING::~LINKED_EFFECT_RENDERING()
{
    KOBJ::UnsetPtr(&m_linked);
}

EFFECT_RENDERING_BASE* LINKED_EFFECT_RENDERING::Linked() const
{
    return m_linked ? static_cast<EFFECT_RENDERING_BASE*>(m_linked) : nullptr;
}

void LINKED_EFFECT_RENDERING::SetLinked(EFFECT_RENDERING_BASE* linked)
{
    KOBJ::SetPtr(m_linked, linked);
}

// The job is shared, not copied, so both renderings hold the same pixels. The answer is step_done
// even when the linked rendering has no job yet, which lets the list move on; the job is then
// picked up by a later Step. Before the owner list has started, only a job already held is marked
// pending.
int LINKED_EFFECT_RENDERING::Step()
{
    const EFFECT_RENDERING_LIST* owner = Owner();
    if (owner && owner->started) {
        if (GetJob()) {
            pending = true;
        } else if (EFFECT_RENDERING_BASE* linked = Linked(); linked && linked->GetJob()) {
            SetJob(linked->GetJob());
            pending = true;
        }
    } else if (GetJob()) {
        pending = true;
    }
    return step_done;
}

// A linked rendering draws nothing itself, so the request goes to the one that does; the job held
// here stays.
void LINKED_EFFECT_RENDERING::Restart()
{
    if (EFFECT_RENDERING_BASE* linked = Linked())
        linked->Restart();
}

int32_t LINKED_EFFECT_RENDERING::GetMode() const
{
    const EFFECT_RENDERING_BASE* linked = Linked();
    return linked ? linked->GetMode() : 0;
}

// ---------------------------------------------------------------------------------------
// EFFECT_RENDERING_LIST

EFFECT_RENDERING_LIST::~EFFECT_RENDERING_LIST()
{
    // The owner pointer is not counted, and a rendering may outlive the list through other
    // holders, so it must not keep pointing here. Renderings owned by another list keep their
    // owner.
    for (KOBJ* object : m_renderings)
        if (auto* rendering = dynamic_cast<EFFECT_RENDERING_BASE*>(object); rendering && rendering->Owner() == this)
            rendering->SetOwner(nullptr);
}

// Without set_owner the list steps a rendering that keeps its present owner, so one rendering can
// stand in several lists.
void EFFECT_RENDERING_LIST::Add(EFFECT_RENDERING_BASE* rendering, bool set_owner)
{
    if (!rendering)
        return;
    if (set_owner)
        rendering->SetOwner(this);
    m_renderings.AddTail(rendering);
}

void EFFECT_RENDERING_LIST::Remove(EFFECT_RENDERING_BASE* rendering)
{
    if (!rendering)
        return;
    if (rendering->Owner() == this)
        rendering->SetOwner(nullptr);
    // The list may hold the last reference, so this one keeps the rendering alive until the
    // function returns. The cursor has to leave the entry before it is removed, or it would point
    // at an entry that is gone.
    KPTR<EFFECT_RENDERING_BASE> hold(rendering);
    if (m_has_cursor && m_cursor && m_renderings.GetAt(m_cursor) == rendering)
        m_renderings.GetNext(m_cursor);
    m_renderings.Remove(rendering);
}

void EFFECT_RENDERING_LIST::Clear()
{
    while (auto* rendering = dynamic_cast<EFFECT_RENDERING_BASE*>(m_renderings.GetHead())) {
        if (rendering->Owner() == this)
            rendering->SetOwner(nullptr);
        m_renderings.RemoveHead();
    }
    m_has_cursor = false;
    m_cursor = nullptr;
    m_current.Reset();
    m_state = state_idle;
    request_refresh();
}

EFFECT_RENDERING_BASE* EFFECT_RENDERING_LIST::GetAt(int index) const
{
    if (index < 0)
        return nullptr;
    KOBJ_LIST::POSITION at = m_renderings.GetHeadPosition();
    for (int i = 0; at && i < index; ++i)
        at = at->next;
    return at ? dynamic_cast<EFFECT_RENDERING_BASE*>(at->object) : nullptr;
}

// Used when one rendering takes another's place: linked renderings in this list that borrowed from
// the old one now borrow from the new one. Jobs they have already taken are kept.
void EFFECT_RENDERING_LIST::Relink(EFFECT_RENDERING_BASE* old_rendering, EFFECT_RENDERING_BASE* new_rendering)
{
    if (!old_rendering || !new_rendering)
        return;
    for (KOBJ* object : m_renderings)
        if (auto* linked = dynamic_cast<LINKED_EFFECT_RENDERING*>(object); linked && linked->Linked() == old_rendering)
            linked->SetLinked(new_rendering);
}

void EFFECT_RENDERING_LIST::ClearPending()
{
    for (KOBJ* object : m_renderings)
        if (auto* rendering = dynamic_cast<EFFECT_RENDERING_BASE*>(object))
            rendering->pending = false;
}

bool EFFECT_RENDERING_LIST::CollectFinishedJobs()
{
    bool freed = false;
    for (KOBJ* object : m_renderings) {
        auto* rendering = dynamic_cast<EFFECT_RENDERING_BASE*>(object);
        if (!rendering)
            break;
        EFFECT_LOCAL_BUFFER* job = rendering->GetJob();
        if (!job || rendering->pending)
            continue;
        // The count has to be read before the drop, which may delete the job. When a rendering and
        // a linked one share a job, the first drop finds a count of 2 and frees nothing; the
        // second finds 1 and reports it freed.
        const bool last_holder = job->RefCount() == 1;
        rendering->DropJob();
        if (last_holder) {
            freed = true;
            request_refresh();
        }
    }
    return freed;
}

// An empty list answers false for both questions, so "all have jobs" is not true merely because
// there is nothing to check.
bool EFFECT_RENDERING_LIST::AllHaveJobs(bool all) const
{
    if (m_renderings.IsEmpty())
        return false;
    bool every = true;
    bool some = false;
    for (KOBJ* object : m_renderings) {
        const auto* rendering = dynamic_cast<const EFFECT_RENDERING_BASE*>(object);
        const bool has = rendering && rendering->GetJob();
        every = every && has;
        some = some || has;
    }
    return all ? every : some;
}

void EFFECT_RENDERING_LIST::ResetCursor()
{
    m_has_cursor = false;
    m_cursor = nullptr;
    m_current.Reset();
    m_state = state_idle;
}

void EFFECT_RENDERING_LIST::RestartDynamic()
{
    for (KOBJ* object : m_renderings)
        if (auto* rendering = dynamic_cast<EFFECT_RENDERING_BASE*>(object); rendering && rendering->dynamic)
            rendering->Restart();
    // Without this a list that has finished its run would answer 0 at once and the restarted
    // renderings would not be stepped.
    ResetCursor();
}

bool EFFECT_RENDERING_LIST::AnyDynamic() const
{
    for (KOBJ* object : m_renderings)
        if (const auto* rendering = dynamic_cast<const EFFECT_RENDERING_BASE*>(object); rendering && rendering->dynamic)
            return true;
    return false;
}

// Each call moves the list on by one state or one slice of the current rendering. m_current is the
// rendering being stepped and m_cursor already stands on the one after it. With a single rendering
// that finishes in one step, the answers are 1 for beginning, 1 for the step, 1 for finding the
// end and 0 for going idle.
int EFFECT_RENDERING_LIST::Step()
{
    switch (m_state) {
    case state_idle:
        m_state = state_begin;
        [[fallthrough]];
    case state_begin:
        if (m_renderings.IsEmpty()) {
            m_has_cursor = false;
            m_cursor = nullptr;
            m_state = state_ending;
        } else if (m_has_cursor) {
            m_state = state_idle;
        } else {
            m_has_cursor = true;
            m_cursor = m_renderings.GetHeadPosition();
            m_current.Reset();
            m_state = state_stepping;
        }
        break;
    // A stuck rendering is still in m_current, so the next call tries the same one again instead
    // of passing to its successor.
    case state_stuck:
        m_state = state_stepping;
        [[fallthrough]];
    case state_stepping:
        if (!m_current) {
            EFFECT_RENDERING_BASE* next = nullptr;
            if (m_cursor) {
                next = dynamic_cast<EFFECT_RENDERING_BASE*>(m_cursor->object);
                if (next)
                    m_cursor = m_cursor->next;
            }
            if (!next) {
                m_state = state_ending;
                break;
            }
            m_current = next;
        }
        switch (m_current->Step()) {
        case EFFECT_RENDERING_BASE::step_stuck: m_state = state_stuck; break;
        case EFFECT_RENDERING_BASE::step_done: m_current.Reset(); break;
        default: break;
        }
        break;
    case state_ending:
        m_current.Reset();
        m_state = state_idle;
        break;
    default: m_state = state_idle; break;
    }
    switch (m_state) {
    case state_idle: return 0;
    case state_stuck: return 2;
    default: return 1;
    }
}

// Blocks until the list is idle or stuck. Dropping the cursor first lets an idle list that has
// already run start again from its head.
int EFFECT_RENDERING_LIST::RunToEnd()
{
    m_has_cursor = false;
    m_cursor = nullptr;
    int answer = 1;
    // A list stepping through renderings needs one step per rendering slice; a list
    // whose stuck rendering stays stuck answers 2 and ends the run.
    while ((answer = Step()) == 1) {
    }
    return answer;
}

void register_effect_rendering_classes()
{
    register_class_EFFECT_LOCAL_BUFFER();
    register_class_EFFECT_RENDERING_BASE();
    register_class_EFFECT_RENDERING();
    register_class_LINKED_EFFECT_RENDERING();
}
