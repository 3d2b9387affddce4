/*
 * Draws a title document into a pixel buffer in short slices, so a caller can do other work
 * between them. Invalidation gathers a dirty rectangle; Start either copies stored pictures or
 * sets up a pass, which RenderStep takes through prepare, glyphs, background and composite. Finish
 * then goes idle or begins another pass for what was invalidated meanwhile. The steps share the
 * dirty, pass and late rectangles, the queue of pending glyphs, the render list and the nodes of
 * the pass. The document's backgrounds and stored pictures are reached through a replaceable link
 * object, and the program's state through optional hooks.
 */
#include "render/kgen_renderer.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "pixels/abuf.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/frame_bands.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/picture_fill.h"
#include "pixels/pixarr.h"
#include "pixels/pixel_rows.h"
#include "render/render_fills.h"
#include "render/render_registrations.h"
#include "render/render_title_access.h"
#include "pixels/shader.h"
#include "shell/checkpoint.h"
#include "shell/divud_doc.h"
#include "shell/status_line.h"
#include "video/channel_controller.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

// A renderer is never read from an archive.
IMPLEMENT_DYNAMIC_CLASS(KGEN_RENDERER, KOBJ)
KCLASS KGEN_RENDERER::kclass_KGEN_RENDERER;
KCLASS* KGEN_RENDERER::GetKClass() const
{
    return &kclass_KGEN_RENDERER;
}

namespace
{

RENDER_DOC_LINK g_default_doc_link;
// Not owned. Null means that g_default_doc_link answers.
RENDER_DOC_LINK* g_doc_link = nullptr;

// World rectangles become pixel rectangles this much larger on every side.
constexpr int32_t invalidation_margin = 3;

int slice_ms()
{
    const DEBUG_OPTIONS* options = current_debug_options();
    // Milliseconds a pass runs before it yields, 50 without debug options. A value of 0 or less
    // turns yielding off in IsSliceOver.
    return options ? options->idle_slice : 50;
}

bool env_flag(const std::function<bool()>& question, bool fallback)
{
    // Calling an empty std::function throws, so a hook nobody installed gives the caller's
    // fallback instead.
    return question ? question() : fallback;
}

// Grows a rectangle without leaving the 32-bit range.
INT_RECT grown(const INT_RECT& rect, int32_t by)
{
    // The sums are made in 64 bits and then clamped: a left edge at INT32_MIN stays there instead
    // of wrapping round to a large positive number.
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return INT_RECT(fit(int64_t(rect.left) - by), fit(int64_t(rect.top) - by), fit(int64_t(rect.right) + by),
                    fit(int64_t(rect.bottom) + by));
}

uint32_t window_colour()
{
    const PREFERENCE* preferences = current_preferences();
    // Missing preferences, or a window colour that is not a plain KCOLOR, give black.
    if (const auto* colour = preferences ? dynamic_cast<const KCOLOR*>(preferences->GetWindowColor()) : nullptr)
        return colour->Pixel().Word();
    return RGBA::Black.Word();
}

// The placement of a fill picture: the rectangle it covers and the source offset of a
// destination rectangle inside it.
INT_RECT picture_rect(const PIXARR& picture, const IPOINT& at)
{
    // The picture's origin lands on `at`: with at (100, 50), origin (10, 5) and a size of 200 x 80
    // the rectangle is left 90, top 45, right 290, bottom 125.
    const int64_t left = int64_t(at.x) - picture.OriginX();
    const int64_t top = int64_t(at.y) - picture.OriginY();
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return INT_RECT(fit(left), fit(top), fit(left + picture.Width()), fit(top + picture.Height()));
}

uint8_t opacity_byte(double percent)
{
    // A NaN or an infinity cannot be converted to an integer and counts as 0. Other values lose
    // their fraction before scaling: 50.9 becomes 50, then 50 * 255 / 100 = 127. Results outside 0
    // to 255 are clamped.
    if (!std::isfinite(percent))
        return 0;
    return uint8_t(std::clamp<int64_t>(int64_t(std::trunc(percent)) * 255 / 100, 0, 255));
}
} // namespace

VIDEO_RASTER render_current_raster()
{
    const VIDEO_RASTER& raster = current_raster();
    if (!raster.IsEmpty())
        return raster;
    // Without a current raster, the pixel rectangle gives the size and the world box the aspect: a
    // box of 640 x 480 units gives 1.333.
    const INT_RECT rect = current_raster_rect();
    const DRECT box = current_world_box();
    if (!rect.IsEmpty() && box.Width() > 0.0 && box.Height() > 0.0)
        return VIDEO_RASTER(rect.Width(), rect.Height(), box.Width() / box.Height());
    // No standard applied yet: the one the settings name.
    const SETTINGS* settings = GetSettings();
    const VIDEO_RASTER standard(settings ? settings->video_standard : 2);
    return standard.IsEmpty() ? VIDEO_RASTER(720, 486, aspect_4x3) : standard;
}

DRECT render_world_box()
{
    const DRECT box = current_world_box();
    if (box.Width() > 0.0 && box.Height() > 0.0)
        return box;
    // A world never set gets the raster's aspect round its height (480 when it has none).
    const double height = box.Height() > 0.0 ? box.Height() : 480.0;
    const double aspect = render_current_raster().aspect;
    // Centred on the origin with y pointing up: height 480 at aspect 1.5 gives left -360, top 240,
    // right 360, bottom -240. render_current_raster asks current_world_box and not this function,
    // so the two cannot call each other in a circle.
    const double half_width = height * (aspect > 0.0 ? aspect : aspect_4x3) / 2.0;
    return DRECT(-half_width, height / 2.0, half_width, -height / 2.0);
}

int32_t render_buffer_side(int64_t side)
{
    // A side outside 1 to max_picture_side becomes 0 without an error. A caller that wants one
    // must test first, as the constructor does.
    return side > 0 && side <= KGEN_RENDERER::max_picture_side ? int32_t(side) : 0;
}

// ---------------------------------------------------------------------------------------
// Links

RENDER_DOC_LINK::~RENDER_DOC_LINK() = default;

// The defaults answer from the title document itself.
SHADER* RENDER_DOC_LINK::GetBackgroundShader(DIVUD_DOC* document)
{
    return render_title_access().BackgroundShader(document);
}

SHADER* RENDER_DOC_LINK::GetSubBackgroundShader(DIVUD_DOC* document)
{
    return render_title_access().SubBackgroundShader(document);
}

bool RENDER_DOC_LINK::IsBackgroundHidden(DIVUD_DOC* document)
{
    return render_title_access().BackgroundHidden(document);
}

bool RENDER_DOC_LINK::IsSubBackgroundHidden(DIVUD_DOC* document)
{
    return render_title_access().SubBackgroundHidden(document);
}

bool RENDER_DOC_LINK::GetStoredBitmaps(DIVUD_DOC*, STORED_BITMAPS*)
{
    // With this answer CanUseStoredBitmap refuses, so under the default link Start goes on to a
    // normal pass.
    return false;
}

bool RENDER_DOC_LINK::IsStoredBitmapPresent(DIVUD_DOC*, int)
{
    return false;
}

bool RENDER_DOC_LINK::IsBlank(DIVUD_DOC* document)
{
    return render_title_access().Blank(document);
}

bool RENDER_DOC_LINK::IsHorizontalScroll(DIVUD_DOC* document)
{
    return render_title_access().HorizontalScroll(document);
}

QString RENDER_DOC_LINK::GetAltPathName(DIVUD_DOC* document)
{
    return render_title_access().AltPathName(document);
}

void RENDER_DOC_LINK::MarkRescaledBitmap(DIVUD_DOC*) {}

RENDER_DOC_LINK& render_doc_link()
{
    return g_doc_link ? *g_doc_link : g_default_doc_link;
}

RENDER_DOC_LINK* set_render_doc_link(RENDER_DOC_LINK* link)
{
    // The old link is handed back so that a caller can put it back later. An installed link must
    // stay alive until it is replaced.
    RENDER_DOC_LINK* previous = g_doc_link;
    g_doc_link = link;
    return previous;
}

RENDER_ENVIRONMENT& render_environment()
{
    static RENDER_ENVIRONMENT environment;
    return environment;
}


RENDER_LIST::~RENDER_LIST() = default;
RENDER_BAND_SINK::~RENDER_BAND_SINK() = default;

// ---------------------------------------------------------------------------------------
// Construction and settings

KGEN_RENDERER::KGEN_RENDERER(DIVUD_DOC* document, FBUF* target, const INT_RECT& rect, const DMATRIX& transform,
                             const VIDEO_RASTER& raster, int32_t quality, int32_t mode)
    : KOBJ(&kclass_KGEN_RENDERER), m_document(document), m_mode(mode), m_quality(quality)
{
    m_clear_colour = RGBA::Clear.Word();
    // Node matrices cached for a renderer that lived at this address are stale for this one.
    m_transform_serial = next_kobj_serial();
    if (!target) {
        // Widened before the subtraction, so that rectangles with extreme edges reach the size
        // test with their true width and height.
        const int64_t wanted_width = int64_t(rect.right) - rect.left;
        const int64_t wanted_height = int64_t(rect.bottom) - rect.top;
        // A side past the limit would silently give an empty picture.
        if (wanted_width > max_picture_side || wanted_height > max_picture_side)
            throw_error(QString("A picture of %1 x %2 pixels is too large to render (at most %3 on a side).")
                            .arg(wanted_width)
                            .arg(wanted_height)
                            .arg(max_picture_side));
        const int32_t width = render_buffer_side(wanted_width);
        const int32_t height = render_buffer_side(wanted_height);
        KPTR<FBUF> made(new FBUF(width, height));
        // There is no target yet, so nothing is clipped here; SetTarget cuts the area to the
        // buffer afterwards. A buffer passed in by the caller gets no such invalidation: its dirty
        // area has to be reported separately.
        InvalidateRect(INT_RECT(0, 0, width, height));
        SetTarget(made.get());
    } else {
        SetTarget(target);
    }
    SetSettings(transform);
    m_raster.SetFrom(raster);
    ClearRenderList();
}

KGEN_RENDERER::~KGEN_RENDERER()
{
    ClearRenderList();
    m_pending.RemoveAll();
}

void KGEN_RENDERER::SetTarget(FBUF* target)
{
    if (target == m_target.get())
        return;
    m_target = target;
    if (!target)
        return;
    // The alpha buffer is kept when the size stays the same. A new one starts at zero, and the two
    // rectangles kept along with it are emptied because they would refer to the old buffer.
    if (!m_alpha || m_alpha->Width() != target->Width() || m_alpha->Height() != target->Height()) {
        m_alpha = new ABUF(target->Width(), target->Height());
        m_alpha->Fill(0);
        m_coverage_rect = INT_RECT();
        m_band_rect = INT_RECT();
    }
    // Edges outside the new target must go, since the fills write rows straight into its memory.
    m_dirty.IntersectWith(target->ValidRect());
    m_dirty_world.FromScreenRect(m_dirty, m_transform);
}

void KGEN_RENDERER::SetSettings(const DMATRIX& transform)
{
    // A difference within 1e-8 counts as no change and keeps the serial, so matrices cached under
    // it stay usable. A real change takes a new serial, which makes them stale.
    if (transform.EqualsWithin(m_transform, 1e-8))
        return;
    m_transform = transform;
    m_transform_serial = next_kobj_serial();
    // The area waiting to be drawn is kept in pixels: the world it stands for is the new
    // transform's (a new renderer's whole picture is invalidated before it has one).
    if (m_dirty.IsEmpty())
        m_dirty_world = DRECT();
    else
        m_dirty_world.FromScreenRect(m_dirty, m_transform);
}

bool KGEN_RENDERER::Matches(const VIDEO_RASTER& raster, const DMATRIX& transform, int32_t quality, int32_t mode) const
{
    // Uses the same tolerance as SetSettings, so giving a matching renderer this transform again
    // changes nothing.
    return m_raster.Matches(raster) && transform.EqualsWithin(m_transform, 1e-8) && quality == m_quality &&
           mode == m_mode;
}

FBUF* KGEN_RENDERER::Target() const
{
    return m_target.get();
}

ABUF* KGEN_RENDERER::Alpha() const
{
    return m_alpha.get();
}

int64_t KGEN_RENDERER::Now() const
{
    return m_clock ? m_clock() : tick_count_ms();
}

// ---------------------------------------------------------------------------------------
// Invalidation

void KGEN_RENDERER::InvalidateWorldRect(const DRECT& rect)
{
    // Tested before the margin is added: grown by 3 pixels on every side, a rectangle without
    // width would become 6 pixels wide and be drawn.
    if (rect.top == rect.bottom || rect.left == rect.right)
        return;
    INT_RECT pixels;
    pixels.FromTransformedDRect(rect, m_transform);
    InvalidateRect(grown(pixels, invalidation_margin));
}

void KGEN_RENDERER::InvalidateRect(const INT_RECT& rect)
{
    // One rectangle stands for the whole dirty area, so two small changes in opposite corners
    // redraw what lies between them as well.
    m_dirty.UnionWith(rect);
    if (m_target)
        m_dirty.IntersectWith(m_target->ValidRect());
    m_dirty_world.FromScreenRect(m_dirty, m_transform);
    // Once the pass has taken its area, what comes later is kept for the next pass.
    if (m_state >= glyphs && !rect.IsEmpty()) {
        // Growing m_dirty alone would lose this area: the running pass draws m_pass_dirty, and
        // Finish replaces m_dirty with m_late_dirty. The test above relies on the order of the
        // state values.
        m_late_dirty.UnionWith(rect);
        if (m_target)
            m_late_dirty.IntersectWith(m_target->ValidRect());
    }
}

// ---------------------------------------------------------------------------------------
// The pass

void KGEN_RENDERER::Start()
{
    // A shortcut that fails part way leaves what it drew to the pass that follows, which
    // draws the same area.
    if (const INT_RECT area = m_dirty; TryStoredBitmaps()) {
        if (band_sink)
            band_sink->DrawnUnseen(area);
        // Finish goes idle unless something was invalidated late, and a following RenderStep then
        // returns 0 at once.
        Finish();
        return;
    }
    m_state = prepare;
    m_deadline = Now() + slice_ms();
}

bool KGEN_RENDERER::IsSliceOver() const
{
    // no_yield by itself does not stop the yielding; playback must be under way too, and without a
    // hook it counts as not playing.
    const RENDER_ENVIRONMENT& environment = render_environment();
    if (no_yield && env_flag(environment.playing, false))
        return false;
    const int slice = slice_ms();
    if (slice <= 0)
        return false;
    return m_deadline <= Now();
}

int KGEN_RENDERER::RenderStep()
{
    // Holds the renderer while code called from a step may let go of the last other reference to
    // it.
    KPTR<KGEN_RENDERER> self(this);
    for (;;) {
        switch (m_state) {
        case prepare: StepPrepare(); break;
        case glyphs: StepGlyphs(); break;
        case background: StepBackground(); break;
        case composite: StepComposite(); break;
        default: break;
        }
        if (m_state == idle)
            return 0;
        // The clock is read between steps, not inside them, so one long step can overrun the
        // slice. At least one step runs in each call, so the pass advances even when the deadline
        // has already gone by.
        if (IsSliceOver()) {
            // The next slice counts from here, so time the caller spends before calling again is
            // taken from it.
            m_deadline = Now() + slice_ms();
            return 1;
        }
    }
}

void KGEN_RENDERER::RenderAll()
{
    RENDER_ENVIRONMENT& environment = render_environment();
    const bool was_busy = env_flag(environment.busy, false);
    // When a caller further out has already set the busy flag it is left alone, here and on both
    // ways out, so that a nested render does not clear it too early.
    if (!was_busy && environment.set_busy)
        environment.set_busy(true);
    // StepBackground reads this flag to decide whether frame bands may be used. The old value is
    // put back on both ways out, so a nested call does not end the outer one's whole pass.
    const bool was_whole = std::exchange(m_whole_pass, true);
    try {
        Start();
        // A return of 1 only means that a slice ended. The loop also runs through further passes
        // that Finish starts for late areas.
        while (RenderStep() != 0) {
        }
    } catch (...) {
        m_whole_pass = was_whole;
        if (!was_busy && environment.set_busy)
            environment.set_busy(false);
        throw;
    }
    m_whole_pass = was_whole;
    if (!was_busy && environment.set_busy)
        environment.set_busy(false);
}

void KGEN_RENDERER::RenderAllNow()
{
    RENDER_ENVIRONMENT& environment = render_environment();
    const bool was_busy = env_flag(environment.busy, false);
    if (!was_busy && environment.set_busy)
        environment.set_busy(true);
    const bool was_whole = std::exchange(m_whole_pass, true);
    try {
        // No stored pictures: the pass starts at once.
        m_state = prepare;
        m_deadline = Now() + slice_ms();
        // From here on this is the same loop as in RenderAll, with the same restoring of the busy
        // and whole-pass flags.
        while (RenderStep() != 0) {
        }
    } catch (...) {
        m_whole_pass = was_whole;
        if (!was_busy && environment.set_busy)
            environment.set_busy(false);
        throw;
    }
    m_whole_pass = was_whole;
    if (!was_busy && environment.set_busy)
        environment.set_busy(false);
}

void KGEN_RENDERER::DropUnfinishedGlyphs()
{
    // Called on failure paths: a glyph left half built would stay registered and could be handed
    // to another node as its match. The manager expects its lock to be held for this.
    GLYPH_MANAGER_LOCK lock;
    get_glyph_manager()->DropUnfinished();
}

void KGEN_RENDERER::StepPrepare()
{
    try {
        Prepare();
    } catch (const std::bad_alloc&) {
        DropUnfinishedGlyphs();
        // On the main thread, also assumed without a hook, running out of memory does not end the
        // pass: it goes on with whatever was prepared. On another thread the exception goes to the
        // caller.
        if (!env_flag(render_environment().main_thread, true))
            throw;
    } catch (...) {
        DropUnfinishedGlyphs();
        throw;
    }
    m_state = glyphs;
}

void KGEN_RENDERER::Prepare()
{
    m_pending.RemoveAll();
    ForgetPassNodes();
    if (!m_document)
        return;
    RENDER_TITLE_ACCESS& access = render_title_access();
    // The layout is brought up to date before the document is asked for its dirty rectangle, which
    // then joins the areas invalidated directly on the renderer.
    access.UpdateLayout(m_document);
    InvalidateWorldRect(access.DirtyRect(m_document));
    // The area of this pass; what is invalidated from here on waits for the next one.
    m_pass_dirty = m_dirty;
    m_late_dirty = INT_RECT();
    // With nothing to draw the pass still goes through its later steps and ends in Finish, with no
    // glyphs queued and no background painted.
    if (m_dirty.IsEmpty())
        return;
    RENDER_DOC_LINK& link = render_doc_link();
    if (!quick && m_mode != mode_layers)
        if (SHADER* shader = link.GetBackgroundShader(m_document))
            prepare_fill(shader, this);
    if (m_mode == mode_background)
        return;
    PrepareNodes();
}

void KGEN_RENDERER::PrepareNodes()
{
    render_title_access().PrepareNodes(*this);
}

void KGEN_RENDERER::EnterPass(KOBJ* node)
{
    // The two lists must change together. The new entry in the index lands behind the sorted part,
    // where IsInRender still finds it by scanning.
    m_in_render.emplace_back(node);
    m_in_render_index.push_back(node);
}

void KGEN_RENDERER::ForgetPassNodes()
{
    m_in_render.clear();
    m_in_render_index.clear();
    m_in_render_sorted = 0;
}

void KGEN_RENDERER::SortPassNodes()
{
    // Sorted by address, for searching alone; it says nothing about drawing order. The count must
    // be set with it, since IsInRender trusts that many entries to be in order.
    std::sort(m_in_render_index.begin(), m_in_render_index.end());
    m_in_render_sorted = m_in_render_index.size();
}

void KGEN_RENDERER::RenderRoleMatte()
{
    if (m_document)
        render_title_access().RenderRoleMatte(*this);
}

void KGEN_RENDERER::DrawStandIn(DIVUD_DOC* stand_in, const std::function<void()>& arrange)
{
    DIVUD_DOC* const original = m_document;
    // Nothing of the stand-in may stay with the renderer once it is gone.
    auto let_go = [&] {
        ClearRenderList();
        ForgetPassNodes();
        m_pending.RemoveAll();
        m_document = original;
    };
    m_document = stand_in;
    try {
        m_pending.RemoveAll();
        if (arrange)
            arrange();
        // The prepare step, done by hand on the stand-in as it now stands.
        ForgetPassNodes();
        m_pass_dirty = m_dirty;
        m_late_dirty = INT_RECT();
        if (!m_dirty.IsEmpty()) {
            if (SHADER* shader = render_doc_link().GetBackgroundShader(stand_in); shader && !quick)
                prepare_fill(shader, this);
            PrepareNodes();
        }
        // Entered at glyphs because the preparation is done: Prepare would empty the queue, update
        // the layout and gather everything again.
        m_state = glyphs;
        m_deadline = Now();
        while (RenderStep() != 0) {
        }
    } catch (...) {
        let_go();
        m_state = idle;
        throw;
    }
    let_go();
}

void KGEN_RENDERER::AddPendingGlyph(GLYPH_DESC* descriptor)
{
    if (descriptor)
        m_pending.AddTail(descriptor);
}

bool KGEN_RENDERER::IsInRender(const KOBJ* node) const
{
    // Entries up to m_in_render_sorted are searched by halving, those added since the last sort
    // one by one. With 1000 sorted and 3 added, a miss costs about 10 comparisons and then 3 more.
    const auto sorted_end = m_in_render_index.begin() + ptrdiff_t(m_in_render_sorted);
    return std::binary_search(m_in_render_index.begin(), sorted_end, node) ||
           std::find(sorted_end, m_in_render_index.end(), node) != m_in_render_index.end();
}

void KGEN_RENDERER::StepGlyphs()
{
    try {
        // The head stays in the queue until it is finished, so successive calls advance the same
        // glyph. An empty queue gives null and moves the pass on.
        auto* descriptor = dynamic_cast<GLYPH_DESC*>(m_pending.GetHead());
        if (!descriptor) {
            m_state = background;
            return;
        }
        // Keeps the descriptor alive through the tests below, even if the step drops other
        // references to it.
        KPTR<GLYPH_DESC> hold(descriptor);
        try {
            descriptor->RenderStep(no_yield);
        } catch (const GLYPH_EXCEPTION& error) {
            // Ends this glyph only: it is drawn without it.
            descriptor->SetState(1);
            // Together with the nonzero state this lets the test at the end take the descriptor
            // off the queue, so the failed glyph is not tried again in this pass.
            descriptor->FreeWorkData();
            status_beep(500, 50);
            status_message_text(error.Text());
            log_status_message();
        }
        // A descriptor with nothing under way that still has no glyph can make no more
        // progress: final, so the pass cannot stall on it.
        if (!descriptor->HasGlyph() && descriptor->GetState() == 0 && !descriptor->HasWorkData())
            descriptor->SetState(1);
        if (descriptor->HasGlyph() || descriptor->GetState() != 0)
            m_pending.RemoveHead();
    } catch (const std::bad_alloc&) {
        // Out of memory ends the glyph step, not the pass: the queue is emptied and drawing goes
        // on with the glyphs that are ready.
        DropUnfinishedGlyphs();
        m_pending.RemoveAll();
        m_state = background;
    } catch (...) {
        DropUnfinishedGlyphs();
        throw;
    }
}

void KGEN_RENDERER::StepBackground()
{
    try {
        BuildRenderList();
    } catch (const std::bad_alloc&) {
        DropUnfinishedGlyphs();
        // A partly built list is thrown away, so the pass still paints the background but
        // composites nothing over it.
        ClearRenderList();
    } catch (...) {
        DropUnfinishedGlyphs();
        throw;
    }
    if (m_frame_bands)
        m_frame_bands->active = false;
    // Nobody looks at a pass run to its end before it ends: its bands may be whole ones.
    if (m_whole_pass && frame_bands) {
        try {
            // When planning succeeds the bands take over the background as well, which is why
            // PaintBackground is skipped. When it declines, the pass falls through to the ordinary
            // route below.
            if (PlanFrameBands()) {
                // A plain colour: no picture to keep for the next frames.
                m_kept_fill.Drop();
                m_state = composite;
                return;
            }
        } catch (const std::bad_alloc&) {
            if (m_frame_bands)
                m_frame_bands->active = false;
            // Planning may have moved the position in the list before memory ran out. The ordinary
            // route has to start at the first item or it would leave some out.
            m_next_item = m_first_item;
        }
    }
    if (band_sink)
        band_sink->DrawnUnseen(m_pass_dirty);
    PaintBackground();
    m_state = composite;
}

void KGEN_RENDERER::StepComposite()
{
    try {
        // Follows the route chosen in the background step. A result of 0 from either function
        // means nothing is left to composite; other results bring the next RenderStep back here.
        if (m_frame_bands && m_frame_bands->active ? CompositeFrameBand() == 0 : CompositeRenderBand() == 0)
            Finish();
    } catch (const std::bad_alloc&) {
        DropUnfinishedGlyphs();
        ClearRenderList();
        // What has been composited stays in the target and the rest is given up. Finishing here
        // keeps a caller that loops until idle from running into the same failure again.
        Finish();
    } catch (...) {
        DropUnfinishedGlyphs();
        throw;
    }
}

void KGEN_RENDERER::Finish()
{
    if (m_frame_bands)
        m_frame_bands->active = false;
    ClearRenderList();
    ForgetPassNodes();
    m_pass_dirty = INT_RECT();
    // Areas invalidated while the pass drew are not lost: they make the next pass.
    m_dirty = m_late_dirty;
    m_late_dirty = INT_RECT();
    if (m_dirty.IsEmpty()) {
        // An empty rectangle can still carry odd edges, so it is set back to the plain empty one
        // before the next union.
        m_dirty = INT_RECT();
        m_dirty_world = DRECT();
        m_state = idle;
        return;
    }
    m_dirty_world.FromScreenRect(m_dirty, m_transform);
    // Not idle yet: RenderStep goes on with the new pass, in the same call if the slice has time
    // left.
    m_state = prepare;
}

void KGEN_RENDERER::ReportFillUnavailable(int kind)
{
    // Keeps an unknown kind from reaching the link lookup and the bit shift below.
    if (kind < 0 || kind >= fill_kind_count)
        return;
    RENDER_FILL_LINK& link = render_fill_link(kind);
    // One bit for each kind, so kind 3 tests 1 << 3 = 8. A missing fill is reported once by a
    // renderer, not again with every frame.
    if (link.IsAvailable() || (m_reported_fills & (1u << kind)))
        return;
    m_reported_fills |= 1u << kind;
    status_message_text(QStringLiteral("%1 are not available yet").arg(link.Name()));
    log_status_message();
}

// ---------------------------------------------------------------------------------------
// Background

void KGEN_RENDERER::FillArea(uint32_t colour, const INT_RECT* rect)
{
    INT_RECT area = rect ? *rect : m_target->ValidRect();
    if (!area.IntersectWith(m_target->ValidRect()))
        return;
    // A frame larger than the caches is written past them, except the rows the render list
    // composites into next, which are wanted in the caches.
    constexpr int64_t large_fill_bytes = 4 << 20;
    // The limit is 4 MiB, or 1,048,576 pixels: 1280 x 720 takes 3,686,400 bytes and is filled in
    // one call, 1920 x 1080 takes 8,294,400 and goes row by row below.
    if (int64_t(area.Width()) * area.Height() * 4 < large_fill_bytes) {
        m_target->Fill(colour, &area);
        return;
    }
    std::vector<bool> composited(size_t(area.Height()), false);
    // Relies on the render list being built before the background is painted. Even a narrow item
    // marks its whole row; with an empty list no row is marked.
    for (size_t i = m_first_item; i < m_items_end; ++i) {
        INT_RECT at = GetItemRect(m_items[i]);
        if (at.IntersectWith(area))
            for (int32_t y = at.top; y < at.bottom; ++y)
                composited[size_t(y - area.top)] = true;
    }
    for (int32_t y = area.top; y < area.bottom; ++y)
        fill_pixel_row(m_target->Row(y) + area.left, size_t(area.Width()), colour, !composited[size_t(y - area.top)]);
}

void KGEN_RENDERER::PaintBackground()
{
    if (!m_target || !m_target->HasPixels() || !m_document)
        return;
    const INT_RECT rect = m_pass_dirty;
    if (rect.IsEmpty())
        return;
    try {
        RENDER_DOC_LINK& link = render_doc_link();
        SHADER* background_shader = link.GetBackgroundShader(m_document);
        SHADER* sub = link.GetSubBackgroundShader(m_document);
        // A layers-only renderer never shows the background, whatever the document says.
        const bool background_shown = m_mode != mode_layers && !link.IsBackgroundHidden(m_document);
        m_kept_fill.BeginBackground();
        // A sub-background counts only when it is visible and the texture link claims it. It then
        // replaces the old pixels and the background is composited over it; otherwise the
        // background, or the clear colour, does the replacing.
        if (sub && !link.IsSubBackgroundHidden(m_document) && render_fill_link(fill_kind_texture).Claims(sub)) {
            FillWithShader(sub, rect);
            if (background_shown)
                CompositeShader(background_shader, rect);
        } else if (background_shown) {
            FillWithShader(background_shader, rect);
        } else {
            FillArea(m_clear_colour, &rect);
        }
        m_kept_fill.EndBackground();
    } catch (const std::bad_alloc&) {
        // The background may be partly painted at this point; the pass goes on to the compositing.
        DropUnfinishedGlyphs();
    }
}

void KGEN_RENDERER::FillWithShader(SHADER* shader, const INT_RECT& rect)
{
    if (!m_target)
        return;
    if (!shader) {
        // Green stands for a missing shader, and below for a kind with no fill of its own.
        // CompositeShader does the same.
        FillArea(RGBA::Green.Word(), &rect);
        return;
    }
    if (const auto* colour = dynamic_cast<const KCOLOR*>(shader)) {
        RGBA pixel = colour->Pixel();
        // A translucent colour is laid over the clear colour first, so that the fill can overwrite
        // the old pixels without reading them.
        pixel.CompositeBehind(m_clear_colour);
        FillArea(pixel.Word(), &rect);
        return;
    }
    const int kind = render_fill_kind(shader);
    // The window colour goes under a picture only when it is asked for and video is offline, which
    // is assumed when no hook answers.
    const bool offline_window = show_window_colour && env_flag(render_environment().video_offline, true);
    FILL_PICTURE fill;
    switch (kind) {
    case fill_kind_ramp: {
        if (!render_fill_link(kind).GetPicture(shader, this, &fill) || !fill.picture) {
            ReportFillUnavailable(kind);
            FillArea(RGBA::Clear.Word(), &rect);
            return;
        }
        // A ramp is placed at the position the link returned, whereas the texture case below
        // places its picture at (0, 0).
        FillWithPicture(fill, picture_rect(*fill.picture, fill.position), rect, offline_window);
        return;
    }
    case fill_kind_texture: {
        RENDER_FILL_LINK& link = render_fill_link(kind);
        if (quick) {
            FillArea(RGBA::Black.Word(), &rect);
            return;
        }
        bool have = link.GetPicture(shader, this, &fill) && fill.picture;
        KPTR<SHADER> substitute;
        // One more try: a replaceable texture without a picture gets a substitute made for the
        // world box. Black and the message come only when that gives no picture either.
        if (!have && link.IsReplaceable(shader)) {
            substitute = link.MakeSubstitute(shader, render_world_box(), texture_group_page);
            have = substitute && link.GetPicture(substitute.get(), this, &fill) && fill.picture;
        }
        if (!have) {
            ReportFillUnavailable(kind);
            FillArea(RGBA::Black.Word(), &rect);
            return;
        }
        FillWithPicture(fill, picture_rect(*fill.picture, IPOINT(0, 0)), rect, offline_window);
        return;
    }
    case fill_kind_keyhole:
    case fill_kind_clip:
    case fill_kind_video:
        ReportFillUnavailable(kind);
        FillArea(m_clear_colour, &rect);
        return;
    default:
        FillArea(RGBA::Green.Word(), &rect);
        return;
    }
}

void KGEN_RENDERER::FillWithPicture(const FILL_PICTURE& fill, const INT_RECT& at, const INT_RECT& rect,
                                    bool offline_window)
{
    // The source pixel for the area's top left corner: an area starting at column 100 over a
    // picture starting at column 40 reads from column 60.
    const IPOINT offset(rect.left - at.left, rect.top - at.top);
    const uint8_t alpha = opacity_byte(fill.opacity);
    if (fill.opacity < 100.0) {
        // Cleared first, because blending a translucent picture straight onto the target would let
        // the previous frame show through.
        FillArea(RGBA::Clear.Word(), &rect);
        BlendPixarr(*fill.picture, *m_target, alpha, nullptr, &rect, &offset);
    } else if (offline_window) {
        FillArea(window_colour(), &rect);
        BlendPixarr(*fill.picture, *m_target, alpha, nullptr, &rect, &offset);
    } else {
        // A picture drawn again at the same place is copied from its decoded rows.
        if (m_kept_fill.Draw(*fill.picture, at, *m_target, rect))
            return;
        // Where the picture does not reach, the area is clear.
        if (!at.ContainsRect(rect))
            FillArea(RGBA::Clear.Word(), &rect);
        // Draw declines the first request for a picture at a place, so this copy, with the
        // clearing above, has to produce the complete area by itself.
        fill.picture->CopyTo(*m_target, &rect, &offset);
    }
}

void KGEN_RENDERER::CompositeShader(SHADER* shader, const INT_RECT& rect)
{
    if (!m_target)
        return;
    if (!shader) {
        m_target->Fill(RGBA::Green.Word(), &rect);
        return;
    }
    if (const auto* colour = dynamic_cast<const KCOLOR*>(shader)) {
        // Blends with the pixels already there, where FillWithShader would overwrite them: the
        // sub-background has to show through a translucent colour.
        m_target->CompositeColor(colour->Pixel().Word(), &rect);
        return;
    }
    const int kind = render_fill_kind(shader);
    FILL_PICTURE fill;
    switch (kind) {
    case fill_kind_ramp:
        if (render_fill_link(kind).GetPicture(shader, this, &fill) && fill.picture) {
            const INT_RECT at = picture_rect(*fill.picture, fill.position);
            const IPOINT offset(rect.left - at.left, rect.top - at.top);
            BlendPixarr(*fill.picture, *m_target, 255, nullptr, &rect, &offset);
        } else {
            // Without its picture a ramp leaves the sub-background visible, while a texture
            // further down covers it with black.
            ReportFillUnavailable(kind);
        }
        return;
    case fill_kind_texture:
        if (!quick && render_fill_link(kind).GetPicture(shader, this, &fill) && fill.picture) {
            const INT_RECT at = picture_rect(*fill.picture, IPOINT(0, 0));
            const IPOINT offset(rect.left - at.left, rect.top - at.top);
            BlendPixarr(*fill.picture, *m_target, 255, nullptr, &rect, &offset);
        } else {
            // In quick mode the texture is skipped by choice, so nothing is reported as missing.
            if (!quick)
                ReportFillUnavailable(kind);
            m_target->Fill(RGBA::Black.Word(), &rect);
        }
        return;
    case fill_kind_keyhole:
    case fill_kind_clip:
    case fill_kind_video:
        ReportFillUnavailable(kind);
        return;
    default:
        m_target->Fill(RGBA::Green.Word(), &rect);
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Stored pictures

bool KGEN_RENDERER::CanUseStoredBitmap(int page)
{
    if (no_stored_bitmap || !m_document)
        return false;
    const PREFERENCE* preferences = current_preferences();
    if (!preferences || !preferences->use_bitmap)
        return false;
    RENDER_DOC_LINK& link = render_doc_link();
    STORED_BITMAPS stored;
    // The page count comes from the link's answer, so `stored` may be used only after
    // GetStoredBitmaps has returned true.
    if (!link.GetStoredBitmaps(m_document, &stored) || page < 0 || page >= stored.count ||
        !link.IsStoredBitmapPresent(m_document, page))
        return false;
    const DIVUD_DOC* document = m_document;
    if (!link.GetAltPathName(m_document).isEmpty() || link.IsHorizontalScroll(m_document) ||
        document->GetPathName().isEmpty())
        return false;
    const RENDER_ENVIRONMENT& environment = render_environment();
    const bool execute_pending = env_flag(environment.plugin_execute_pending, false);
    // A page made for another raster would have to be converted. That needs the preference, and it
    // is refused at quality 4 while an execute is pending or video is offline. With video online,
    // qualities 0, 2 and 4 refuse pages rendered by a roll or crawl.
    if (!document->GetRaster().Matches(m_raster)) {
        if (!preferences->use_nonnative_bitmap)
            return false;
        if (m_quality == 4 && execute_pending)
            return false;
        const bool offline = env_flag(environment.video_offline, true);
        if (offline && m_quality == 4)
            return false;
        if (!offline && (m_quality == 0 || m_quality == 2 || m_quality == 4) && stored.rendered_by_roll_or_crawl)
            return false;
    }
    if (execute_pending) {
        DMATRIX standard;
        // The transform an unmoved renderer of this raster would have. While an execute is
        // pending, a different sideways shift in m[12] rules the stored page out, since pages are
        // placed by their vertical shift alone.
        standard.SetBoxToRect(render_world_box(), INT_RECT(0, 0, m_raster.Width(), m_raster.Height()));
        if (standard.m[12] != m_transform.m[12])
            return false;
    }
    switch (m_mode) {
    case mode_all:
        // Layers alone are enough because TryStoredBitmaps puts the background under them first. A
        // background alone is enough only for a blank document. Otherwise neither part may have
        // changed.
        return (stored.holds_layers && !stored.holds_background && !stored.layers_changed) ||
               (stored.holds_background && !stored.holds_layers && link.IsBlank(m_document) &&
                !stored.background_changed) ||
               (!stored.layers_changed && !stored.background_changed);
    case mode_background:
        return stored.holds_background && !stored.holds_layers && !stored.background_changed;
    case mode_layers:
        return stored.holds_layers && !stored.holds_background && !stored.layers_changed;
    default:
        return false;
    }
}

void KGEN_RENDERER::DrawStoredBitmap(int page, const INT_RECT& rect, const IPOINT& source, bool blend)
{
    KPTR<KOBJ> read(m_document ? m_document->ReadStoredPicture(page) : nullptr);
    KPTR<PIXARR> picture(dynamic_cast<PIXARR*>(read.get()));
    // Also reached when the stored object is not a PIXARR. TryStoredBitmaps catches this and the
    // pass renders normally.
    if (!picture)
        throw std::runtime_error("stored picture");
    if (!picture->Raster().Matches(m_raster)) {
        KPTR<PIXARR> converted(picture->ConvertToRaster(m_raster, false, QStringLiteral("bitmap"), 0, 1, DMATRIX(),
                                                        m_quality));
        if (!converted)
            throw std::runtime_error("stored picture");
        picture = converted.get();
        render_doc_link().MarkRescaledBitmap(m_document);
    }
    // Blending keeps the background painted beforehand under a page of layers; a copy replaces the
    // target's pixels.
    if (blend)
        BlendPixarr(*picture, *m_target, 255, nullptr, &rect, &source);
    else
        picture->CopyTo(*m_target, &rect, &source);
}

bool KGEN_RENDERER::TryStoredBitmaps()
{
    const int32_t height = m_raster.Height();
    if (height <= 0 || !m_target || !m_target->HasPixels() || m_dirty.IsEmpty())
        return false;
    // Turns a target row into a row of the pages stacked one below another. For height 486, m[13]
    // = 243 gives shift 0; scrolled up by one page, m[13] = -243 gives 486, so target row 0 is row
    // 0 of page 1.
    const int64_t shift = height / 2 - int64_t(std::floor(m_transform.m[13]));
    const int64_t top = m_dirty.top + shift;
    const int64_t bottom = m_dirty.bottom + shift;
    const int64_t first = top / height;
    // The bottom edge is exclusive: with height 486 a bottom of 486 still ends on page 0, hence
    // the 1 taken off. An area no taller than a page touches at most two pages, which are the two
    // tested below.
    const int64_t last = (bottom - 1) / height;
    if (first > INT32_MAX || last > INT32_MAX || !CanUseStoredBitmap(int(first)) || !CanUseStoredBitmap(int(last)))
        return false;
    RENDER_DOC_LINK& link = render_doc_link();
    STORED_BITMAPS stored;
    link.GetStoredBitmaps(m_document, &stored);
    const bool background_shown = !link.IsBackgroundHidden(m_document) ||
                                  (link.GetSubBackgroundShader(m_document) && !link.IsSubBackgroundHidden(m_document));
    bool blend = false;
    try {
        if (m_mode == mode_all && background_shown && stored.holds_layers && !stored.holds_background) {
            // PaintBackground works from m_pass_dirty, which Prepare has not set yet at this
            // point.
            m_pass_dirty = m_dirty;
            PaintBackground();
            blend = true;
        } else if (env_flag(render_environment().video_offline, true) && link.IsBackgroundHidden(m_document) &&
                   stored.holds_layers && !stored.holds_background) {
            // With the background hidden and video offline, layers are blended over the clear
            // colour, so nothing of the previous frame remains under them.
            m_target->Fill(m_clear_colour, &m_dirty);
            blend = true;
        }
        // Page first above the row where page last begins, page last below it.
        const int64_t split = last == first ? bottom : last * height;
        INT_RECT upper = m_dirty;
        // Height 486 and shift 300 with dirty rows 100 to 300 give top 400, bottom 600 and split
        // 486: target rows 100 to 185 come from page 0 starting at its row 400, rows 186 to 299
        // from page 1 starting at row 0.
        upper.bottom = int32_t(split - shift);
        DrawStoredBitmap(int(first), upper, IPOINT(m_dirty.left, int32_t(top - first * height)), blend);
        if (last != first) {
            INT_RECT lower = m_dirty;
            lower.top = upper.bottom;
            DrawStoredBitmap(int(last), lower, IPOINT(m_dirty.left, 0), blend);
        }
    } catch (const std::exception&) {
        // A page that cannot be read ends the shortcut; the pass renders normally.
        return false;
    }
    return true;
}

void register_kgen_renderer()
{
    // The environment object is a function's static, so the address of its hook handed over below
    // stays valid while the program runs.
    RegisterKClass(&KGEN_RENDERER::kclass_KGEN_RENDERER, kclass_code("kgrn"), SERIAL_CLASS_OF(KGEN_RENDERER));
    // An installed channel controller tells the renderers whether video is offline.
    set_video_offline_question(&render_environment().video_offline);
}
