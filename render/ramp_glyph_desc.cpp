/*
 * Builds the picture of one ramp over a pixel quad as work that can stop and resume. CreateGlyph
 * sets up the work state, and each RenderStep call lets RunWork repeat StepStage until the slice
 * is spent or the build is done. The stages pass one buffer from the gradient to the band and on
 * to the picture attached to the glyph. A refused size travels as a GLYPH_EXCEPTION to RunWork,
 * and RenderStep then drops work and glyph. The match key depends on the quad, so code that
 * changes the quad must refresh it.
 */
#include "render/ramp_glyph_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/ramp.h"
#include "pixels/ramp_rasterizer.h"
#include "shell/status_line.h"
#include "render/render_registrations.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>

IMPLEMENT_KCLASS(RAMP_GLYPH_DESC, GLYPH_DESC, 4, "rgd ")

namespace
{
std::atomic<int64_t> g_builds{0};

int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pixel aspect of a raster: how much narrower than high a pixel is shown.
double pixel_aspect(const VIDEO_RASTER& raster)
{
    if (raster.Width() <= 0 || raster.Height() <= 0 || !(raster.aspect > 0.0))
        return 1.0;
    // A 720 by 486 raster with aspect 4/3 gives 486 * 1.3333 / 720 = 0.9.
    return raster.Height() * raster.aspect / raster.Width();
}

[[noreturn]] void glyph_error(const char* text)
{
    const QString message = QString::fromLatin1(text);
    set_message_text(message);
    throw GLYPH_EXCEPTION(message);
}
} // namespace

int64_t ramp_glyph_builds()
{
    return g_builds.load();
}

// The state of one build.
struct RAMP_GLYPH_DESC::WORK {
    int64_t deadline = 0;
    RAMP_RASTERIZER rasterizer;
    HILIGHT_BAND band;
    // The rasterizer and the band are given this buffer as a raw pointer, so it must live for as
    // long as they step.
    KPTR<FBUF> buffer;
    uint8_t stage = stage_start;
};

RAMP_GLYPH_DESC::RAMP_GLYPH_DESC() : GLYPH_DESC(&kclass_RAMP_GLYPH_DESC)
{
    UpdateMatchKey();
}

RAMP_GLYPH_DESC::RAMP_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const QUAD& quad_, const IPOINT& origin_,
                                 const VIDEO_RASTER& raster_, KGEN_RENDERER*)
    : GLYPH_DESC(&kclass_RAMP_GLYPH_DESC, source, raster_, 4), quad(quad_), origin(origin_)
{
    UpdateMatchKey();
}

RAMP_GLYPH_DESC::~RAMP_GLYPH_DESC() = default;

void RAMP_GLYPH_DESC::UpdateMatchKey()
{
    uint32_t key = 2166136261u;
    // The corners are mixed in a 32-bit word at a time, with unsigned wraparound. Different quads
    // may share a key, so Matches compares the quads themselves.
    for (const IPOINT& corner : quad.p)
        for (const int32_t v : {corner.x, corner.y})
            key = (key ^ uint32_t(v)) * 16777619u;
    SetMatchKey(key);
}

RAMP* RAMP_GLYPH_DESC::GetRamp() const
{
    return dynamic_cast<RAMP*>(SourceOwner());
}

bool RAMP_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    const auto* ramp = dynamic_cast<const RAMP_GLYPH_DESC*>(other);
    // The origin takes no part, so equal shapes at different places on the screen can share one
    // picture.
    return ramp && GLYPH_DESC::Matches(other) && quad == ramp->quad;
}

void RAMP_GLYPH_DESC::CreateGlyph()
{
    KPTR<GLYPH> glyph(new GLYPH);
    SetGlyph(glyph.get());
    m_work = std::make_unique<WORK>();
}

void RAMP_GLYPH_DESC::FreeWorkData()
{
    m_work.reset();
}

bool RAMP_GLYPH_DESC::HasWorkData() const
{
    return m_work != nullptr;
}

int RAMP_GLYPH_DESC::Stage() const
{
    return m_work ? int(m_work->stage) : int(stage_done);
}

void RAMP_GLYPH_DESC::RenderStep(bool no_yield)
{
    if (HasGlyph())
        return;
    // Without a CreateGlyph call before it there is nothing to continue, and the build counts as
    // failed.
    if (!m_work) {
        SetState(1);
        return;
    }
    if (!RunWork(no_yield)) {
        SetState(1);
        FreeWorkData();
        ReleaseGlyph();
    } else if (!m_work || m_work->stage == stage_done) {
        FreeWorkData();
    }
}

// True means finished or out of time, which the caller tells apart by the stage; false means a
// GLYPH_EXCEPTION was reported here. Other exceptions pass through.
bool RAMP_GLYPH_DESC::RunWork(bool to_completion)
{
    const auto now = [this] { return m_clock ? m_clock() : steady_ms(); };
    m_work->deadline = now() + slice_ms;
    try {
        for (;;) {
            // Tested before the clock, so a build whose last step used up the slice is still
            // marked complete in this call.
            if (m_work->stage == stage_done) {
                if (GLYPH* glyph = Glyph())
                    glyph->complete = 1;
                m_work->rasterizer.Reset();
                m_work->band.Reset();
                m_work->buffer.Reset();
                return true;
            }
            // The clock is read only between steps: with a start at 1000 the deadline is 1050, and
            // a step begun at 1049 still runs to its end.
            if (!to_completion && now() >= m_work->deadline)
                return true;
            StepStage();
        }
    } catch (const GLYPH_EXCEPTION& error) {
        error_beep();
        status_message_text(error.Text());
        log_status_message();
        return false;
    }
}

void RAMP_GLYPH_DESC::StepStage()
{
    WORK& work = *m_work;
    const RAMP* ramp = GetRamp();
    switch (work.stage) {
    case stage_start: {
        const INT_RECT bounds = quad.GetBounds();
        const int64_t width = int64_t(bounds.right) - bounds.left;
        const int64_t height = int64_t(bounds.bottom) - bounds.top;
        if (width <= 0 || height <= 0 || !ramp) {
            // Nothing to draw (or nothing to draw it from): an empty picture.
            KPTR<PIXARR> empty(new PIXARR(PIXARR::kind_rgba, 0, 0, raster));
            AttachImage(empty.get());
            work.stage = stage_done;
            return;
        }
        bool too_wide = false, too_high = false;
        if (!hires_recording_allowed()) {
            // Here a side may be at most twice the current raster's: at a raster width of 1920,
            // 3840 passes and 3841 fails.
            const VIDEO_RASTER current = render_current_raster();
            too_wide = width > 2 * int64_t(current.Width());
            too_high = height > 2 * int64_t(current.Height());
        }
        // Beyond what a picture can hold the glyph fails rather than taking the memory.
        too_wide = too_wide || width > KGEN_RENDERER::max_picture_side;
        // The byte count is worked out only when both sides are within the limit. A picture of
        // 30000 by 20000 would need 2,400,000,000 bytes, above INT_MAX, and is refused as too
        // high.
        too_high = too_high || height > KGEN_RENDERER::max_picture_side ||
                   (!too_wide && FBUF::header_bytes + width * height * 4 > INT_MAX - 64);
        if (too_wide || too_high) {
            work.stage = stage_done;
            glyph_error(too_wide ? "Unable to render: ramp is too wide" : "Unable to render: ramp is too high");
        }
        work.buffer = new FBUF(int(width), int(height));
        ++g_builds;
        // Rows the fill does not reach (a quad that narrows to a point) stay clear.
        work.buffer->Fill(0);
        const auto pixel = [](const KCOLOR* colour) { return colour ? colour->Pixel() : RGBA(); };
        // The colours go round the quad from the bottom left, unlike the argument order of RAMP's
        // constructor. The ramp's opacity is not worked in here; MakeRampFill sets it for
        // compositing.
        work.rasterizer.Set(work.buffer.get(), quad, pixel(ramp->BottomLeft()), pixel(ramp->BottomRight()),
                            pixel(ramp->TopRight()), pixel(ramp->TopLeft()), false);
        work.stage = stage_rows;
        return;
    }
    case stage_rows:
        if (work.rasterizer.Step() == 0)
            work.stage = stage_band_set_up;
        return;
    case stage_band_set_up: {
        if (!ramp || !ramp->hilight_enabled || !(ramp->hilight_thickness > 0.0) || !work.buffer) {
            work.stage = stage_pack;
            return;
        }
        const INT_RECT bounds = quad.GetBounds();
        const double h = quad.LeftEdgeLength() + 0.5;
        const double w = quad.TopEdgeLength() + 0.5;
        // A left edge of 200 and a thickness of 6 percent give h = 200.5 and a band 12.03 pixels
        // wide.
        const double band_width = h * ramp->hilight_thickness * 0.01;
        // The midpoint is a whole number: bounds 0 and 401 give 200, and an offset of 10 percent
        // with w = 400.5 moves the centre to 240.05.
        const double cx = (int64_t(bounds.left) + bounds.right) / 2 + w * ramp->hilight_hoffset * 0.01;
        const double cy = (int64_t(bounds.top) + bounds.bottom) / 2 + h * ramp->hilight_voffset * 0.01;
        const KCOLOR* colour = ramp->HilightColour();
        work.band.Set(work.buffer.get(), pixel_aspect(raster), quad, cx, cy, ramp->hilight_direction, band_width,
                      colour ? colour->Pixel() : RGBA(), false);
        work.stage = stage_band;
        return;
    }
    case stage_band:
        if (work.band.Step() == 0)
            work.stage = stage_pack;
        return;
    case stage_pack: {
        if (work.buffer && work.buffer->HasPixels()) {
            KPTR<PIXARR> picture(new PIXARR(*work.buffer, &raster));
            AttachImage(picture.get());
        } else {
            KPTR<PIXARR> empty(new PIXARR(PIXARR::kind_rgba, 0, 0, raster));
            AttachImage(empty.get());
        }
        work.buffer.Reset();
        work.stage = stage_done;
        return;
    }
    default:
        work.stage = stage_done;
        return;
    }
}

void RAMP_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    GLYPH_DESC::Serialize(archive);
    if (archive.IsStoring()) {
        quad.Serialize(archive);
        return;
    }
    if (schema < 3) {
        // Older files kept the picture with the descriptor in a form that is not read.
        ReleaseGlyph();
        path.clear();
        record_offset = 0;
        file_time = 0;
    }
    quad.Serialize(archive);
    // Schemas below 3 hold a rectangle after the quad, and schemas 2 and 3 a further 8 bytes. Both
    // are read past so that whatever follows in the archive is read from the right place.
    if (schema < 3) {
        archive.Require(16);
        INT_RECT dropped;
        dropped.Serialize(archive);
    }
    if (schema == 2 || schema == 3) {
        archive.Require(8);
        archive.ReadU64();
    }
    UpdateMatchKey();
}

void register_ramp_glyph_desc_classes()
{
    register_class_RAMP_GLYPH_DESC();
}
