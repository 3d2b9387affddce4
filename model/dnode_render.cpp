/*
 * Draws one glyph as a series of coverage pictures, working through the details of its look in
 * small steps so that a caller can spread the work over time slices. Run repeats Step, which hands
 * the current detail to its handler; a detail goes from shape through fill and blur to pack, and
 * its picture is then attached to the descriptor. Shapes are shells of four units to the pixel,
 * and those of face, underline, frame and the last exported shape outlive their detail so that
 * later edges and shadows can build on them. Errors are thrown as GLYPH_EXCEPTION and end the
 * whole glyph in Run.
 */
#include "model/dnode_render.h"

#include "core/errors.h"
#include "fileio/picture_import.h"
#include "geometry/polydata.h"
#include "model/look.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "pixels/raster_fit.h"
#include "render/span_shapes.h"
#include "pixels/warper.h"
#include "shell/status_line.h"

#include <chrono>
#include <cmath>
#include <new>

namespace
{
// A steady clock does not jump when the system time is set, so a deadline made from it stays
// valid; the number has no meaning as a time of day.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The steps between two readings of the clock.
constexpr uint32_t clock_steps = 8;
// The lines a blur step takes on together.
constexpr int32_t blur_rows_per_step = 16;
constexpr int32_t blur_columns_per_step = 32;
// A coverage grid holds at most this many samples (half a gigabyte): beyond it a glyph
// could only be built by taking the machine's memory.
constexpr int64_t max_grid_samples = int64_t(1) << 28;
// Shell units per output pixel, in each direction.
constexpr double shell_factor = 4.0;
constexpr double degrees = 3.14159265358979323846 / 180.0;
// Outline units per text line of a traced character's bitmap: an em is a sixth of its
// raster's height.
constexpr double outline_units_per_line = 2048.0 * 6.0;

// Rounds up to a multiple of 4 (a whole pixel in shell units), negatives included.
int64_t round_up_to_pixel(int64_t units)
{
    // The remainder takes the sign of the units, hence the two branches: 5 leaves 1 and becomes 8,
    // -5 leaves -1 and becomes -4.
    const int64_t r = units % 4;
    return r == 0 ? units : units + (r > 0 ? 4 - r : -r);
}

// An edge or shadow is a new shell, so it must be told what it was made from: SplitForSpanning
// decides by these marks.
void copy_marks(const XSHELL* from, XSHELL* to)
{
    to->from_underline = from->from_underline;
    to->from_frame = from->from_frame;
    to->ring = from->ring;
    to->reserved = from->reserved;
}

// The pixel aspect of a raster: how much narrower than high a pixel is shown.
double pixel_aspect(const VIDEO_RASTER& raster)
{
    // The fallback is 1.0 and not 0.0 because blur, edge and shadow sizes are divided by the
    // result.
    if (raster.Width() <= 0 || raster.Height() <= 0 || !(raster.aspect > 0.0))
        return 1.0;
    // A raster of 720 by 576 with a picture aspect of 4:3 gives 576 * 1.333 / 720 = 1.067; 640 by
    // 480 gives 1.
    return raster.Height() * raster.aspect / raster.Width();
}

// Without permission for high resolution a glyph may be at most twice the raster in each
// direction. Otherwise the defaults of XSHELL_LIMITS stand; glyph_warp_pixarr takes a limit of 0
// as no limit.
XSHELL_LIMITS glyph_limits(const VIDEO_RASTER& raster)
{
    XSHELL_LIMITS limits;
    if (!hires_recording_allowed()) {
        limits.max_width = 2 * raster.Width();
        limits.max_height = 2 * raster.Height();
    }
    return limits;
}
} // namespace

// Prepares what all details share. Outline coordinates are first divided by 2048 and then go
// through the descriptor's transform. The smaller of the two axis measures becomes the scale that
// the percentages of blur, edge size and shadow distance refer to; a scale that is not finite
// becomes 0, which leaves those effects without extent.
DNODE_RENDER::DNODE_RENDER(DNODE_GLYPH_DESC* descriptor) : desc(descriptor)
{
    if (!desc)
        return;
    glyph_to_pixel = DMATRIX(DMATRIX::scale, 1.0 / 2048.0, 1.0 / 2048.0, 1.0).Product(desc->transform);
    aspect = pixel_aspect(desc->raster);
    double x_length = 0.0, y_height = 0.0;
    desc->transform.GetAxisMeasures(aspect, &x_length, &y_height);
    scale = std::min(x_length, y_height);
    if (!std::isfinite(scale))
        scale = 0.0;
}

DNODE_RENDER::~DNODE_RENDER() = default;

// ---------------------------------------------------------------------------------------
// Running

int DNODE_RENDER::Run(bool to_completion)
{
    // Each call gets a full slice of its own, however long ago the last one ended.
    deadline = now_ms() + slice_ms;
    // Between slices the look may change: what is known of its details is asked again.
    kind_of = nullptr;
    try {
        // Steps take microseconds: the clock is read every few steps only.
        for (uint32_t steps = 0;; ++steps) {
            // The result 1 means finished as well as slice used up; the glyph's complete mark, set
            // in Finish, tells them apart. 0 is returned after a glyph error.
            if (state == state_finished) {
                Finish();
                return 1;
            }
            // The clock is first read at step 7, so a call gets at least seven steps done, unless
            // the glyph ends sooner, even when its slice is already over.
            if (!to_completion && steps % clock_steps == clock_steps - 1 && now_ms() >= deadline)
                return 1;
            Step();
        }
    } catch (const GLYPH_EXCEPTION& error) {
        // After Abort the state is finished and the descriptor is gone, so a further Run returns 1
        // at once without marking the glyph complete.
        Abort();
        error_beep();
        status_message_text(error.Text());
        log_status_message();
        return 0;
    } catch (...) {
        // Other exceptions, such as a failed allocation, get the same cleanup but go on to the
        // caller without a message.
        Abort();
        throw;
    }
}

// Does one small piece of work. Look and detail are fetched anew at each step, and a look that is
// gone or has become too short ends the glyph through NextDetail.
void DNODE_RENDER::Step()
{
    if (!desc) {
        state = state_finished;
        return;
    }
    const LOOK* look = GetLook();
    if (!look || detail_index >= look->GetDetailCount()) {
        NextDetail();
        return;
    }
    const DETAIL* detail = look->DetailAt(detail_index);
    if (detail != kind_of) {
        // A detail's class is found once, not at every step of it.
        kind_of = detail;
        // The handlers cast the detail with static_cast and rely on the class found here.
        kind = dynamic_cast<const FACE*>(detail)        ? detail_face
               : dynamic_cast<const EDGE*>(detail)      ? detail_edge
               : dynamic_cast<const SHADOW*>(detail)    ? detail_shadow
               : dynamic_cast<const FRAME*>(detail)     ? detail_frame
               : dynamic_cast<const UNDERLINE*>(detail) ? detail_underline
                                                        : detail_other;
    }
    switch (kind) {
    case detail_face: gl_face(*detail); break;
    case detail_edge: EdgeStep(*detail); break;
    case detail_shadow: ShadowStep(*detail); break;
    case detail_frame: FrameStep(*detail); break;
    case detail_underline: UnderlineStep(*detail); break;
    default: RaiseGlyphError(QStringLiteral("glyph: invalid detail type"));
    }
}

// Sets the state directly instead of through SetState, since ReleaseDetailData frees the grid
// anyway. The shared shells are kept for the details still to come.
void DNODE_RENDER::NextDetail()
{
    ++detail_index;
    kind_of = nullptr;
    const LOOK* look = GetLook();
    state = uint8_t(look && detail_index < look->GetDetailCount() ? int(state_shape) : int(state_finished));
    ReleaseDetailData();
}

// Prepares what the new state expects to find. Fill needs the old grid gone, because
// XshellToBitmap refuses to replace one; blur needs its position at the first row. An invalid
// state throws before the current one is overwritten.
void DNODE_RENDER::SetState(int new_state)
{
    switch (new_state) {
    case 0:
    case state_shape:
    case state_pack:
    case state_finished: break;
    case state_fill: FreeBitmap(); break;
    case state_blur:
        blur_pass = 1;
        blur_index = 0;
        blur_column = false;
        break;
    default: RaiseGlyphError(QStringLiteral("glyph: invalid state"));
    }
    state = uint8_t(new_state);
}

// The one place that marks the glyph complete, which has to happen before the descriptor is let
// go.
void DNODE_RENDER::Finish()
{
    if (desc && desc->Glyph())
        desc->Glyph()->complete = 1;
    desc = nullptr;
    ReleaseAll();
}

void DNODE_RENDER::Abort()
{
    state = state_finished;
    desc = nullptr;
    ReleaseAll();
}

// Does not return: callers go on after their checks as if the tested condition could no longer
// hold.
void DNODE_RENDER::RaiseGlyphError(const QString& text) const
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}

// Fresh vectors are assigned because clear() would keep the memory, which can be half a gigabyte.
// The row pointers point into the grid and must go together with it.
void DNODE_RENDER::FreeBitmap()
{
    DRbitmap = std::vector<uint16_t>();
    DRbitmap_shell = std::vector<uint16_t*>();
    bitmap_made = false;
    bitmap_rows = bitmap_columns = 0;
    fill = COVERAGE_PROGRESS();
}

// Drops what belongs to the current detail alone. Setting pass to 0 makes the next detail start as
// a single picture, whatever the last one was split into.
void DNODE_RENDER::ReleaseDetailData()
{
    outer_shell.Reset();
    inner_shell.Reset();
    edge_shell.Reset();
    shadow_shell.Reset();
    import_shell.Reset();
    for (KPTR<XSHELL>& shell : pass_shells)
        shell.Reset();
    FreeBitmap();
    blur_work = BLUR_WORK();
    blur_column = false;
    pass = 0;
}

void DNODE_RENDER::ReleaseAll()
{
    ReleaseDetailData();
    face_shell.Reset();
    underline_shell.Reset();
    frame_shell.Reset();
    previous_shell.Reset();
}

// ---------------------------------------------------------------------------------------
// The plain answers

const LOOK* DNODE_RENDER::GetLook() { return nullptr; }
uint16_t DNODE_RENDER::GetCharCode() { return 0; }
// Without an outline and without an image gl_face attaches an empty picture.
const POLYDATA* DNODE_RENDER::GetOutline() { return nullptr; }
bool DNODE_RENDER::HasImage() { return false; }
const PIXARR* DNODE_RENDER::GetImage() { return nullptr; }
double DNODE_RENDER::GetImageScale() { return 1.0; }
int DNODE_RENDER::GetFilter() { return 1; }
int DNODE_RENDER::GetFilterType() { return 3; }
int DNODE_RENDER::GetFilterScale() { return 60; }
double DNODE_RENDER::GetScaleFactor() { return 1.0; }
double DNODE_RENDER::GetAscent() { return 1.0; }
double DNODE_RENDER::GetDescent() { return 0.0; }
double DNODE_RENDER::GetCapHeight() { return 1.0; }
double DNODE_RENDER::GetUnderlineThickness() { return 0.1; }
double DNODE_RENDER::GetUnderlinePosition() { return -0.1; }
double DNODE_RENDER::GetAdvance() { return 1.0; }

// ---------------------------------------------------------------------------------------
// The detail steps

double DNODE_RENDER::BlurPixels(const DETAIL& detail) const
{
    // The blur is a percentage of the glyph's scale, in output pixels: 5 at a scale of 40 gives 2.
    // The sign is ignored.
    const double b = std::abs(detail.blur * 0.01 * scale);
    return std::isfinite(b) ? b : 0.0;
}

// Takes one of two ways. An outline runs through shape, fill, blur and pack; a glyph with an image
// skips from shape to pack, where glyph_warp_pixarr does all the work in one step that the clock
// cannot interrupt.
void DNODE_RENDER::gl_face(const DETAIL& detail)
{
    if (!GetOutline() && !HasImage()) {
        EmptyImage();
        return;
    }
    const double b = BlurPixels(detail);
    switch (state) {
    case state_shape:
        if (HasImage()) {
            SetState(state_pack);
            return;
        }
        BuildFaceShell();
        ExportShape(detail, face_shell.get());
        SetState(state_fill);
        return;
    case state_fill:
        if (HasImage())
            RaiseGlyphError(QStringLiteral("glyph: gl_face: we should never get here!"));
        if (glyph_render_coverage(face_shell.get(), b))
            SetState(state_blur);
        return;
    case state_blur:
        if (HasImage() || BlurBitmap(b))
            SetState(state_pack);
        return;
    case state_pack: {
        KPTR<PIXARR> image(HasImage() ? glyph_warp_pixarr() : glyph_coverage_to_pixarr());
        if (!image)
            return;
        desc->AttachImage(image.get());
        NextDetail();
        return;
    }
    default: RaiseGlyphError(QStringLiteral("glyph: gl_face: invalid state"));
    }
}

void DNODE_RENDER::UnderlineStep(const DETAIL& detail)
{
    BarStep(detail, static_cast<const UNDERLINE&>(detail).spaces, &DNODE_RENDER::BuildUnderlineShell, underline_shell,
            "glyph: Underline: invalid state");
}

void DNODE_RENDER::FrameStep(const DETAIL& detail)
{
    BarStep(detail, static_cast<const FRAME&>(detail).spaces, &DNODE_RENDER::BuildFrameShell, frame_shell,
            "DNODE_RENDER: Frame: invalid state");
}

// Shared course of underline and frame. The shell comes as a reference to the member because build
// fills that member during the call; a plain pointer taken beforehand would be stale.
void DNODE_RENDER::BarStep(const DETAIL& detail, int spaces, void (DNODE_RENDER::*build)(const DETAIL&),
                           KPTR<XSHELL>& shell, const char* invalid_state)
{
    // A space gets no bar unless the detail asks for it, but still leaves an empty picture.
    if (GetCharCode() == u' ' && spaces == 0) {
        EmptyImage();
        return;
    }
    if (state == state_shape) {
        (this->*build)(detail);
        ExportShape(detail, shell.get());
        SetState(state_fill);
        return;
    }
    PipelineStep(shell.get(), BlurPixels(detail), invalid_state);
}

void DNODE_RENDER::EdgeStep(const DETAIL& detail)
{
    ImportedStep(detail, &DNODE_RENDER::BuildEdgeShell, edge_shell, "DNODE_RENDER: Edge: invalid state");
}

void DNODE_RENDER::ShadowStep(const DETAIL& detail)
{
    ImportedStep(detail, &DNODE_RENDER::BuildShadowShell, shadow_shell, "DNODE_RENDER: Shadow: invalid state");
}

// Shared course of edge and shadow, which are made from another shape. The import must be chosen
// first, as the build methods use import_shell without testing it. With nothing to import the
// detail ends with an empty picture and exports nothing.
void DNODE_RENDER::ImportedStep(const DETAIL& detail, void (DNODE_RENDER::*build)(const DETAIL&),
                                KPTR<XSHELL>& shell, const char* invalid_state)
{
    if (state == state_shape) {
        SelectImport(detail.import);
        if (!import_shell) {
            EmptyImage();
            return;
        }
        (this->*build)(detail);
        ExportShape(detail, shell.get());
        SetState(state_fill);
        return;
    }
    PipelineStep(PassShell(shell.get()), BlurPixels(detail), invalid_state);
}

// Passes 1 to 3 draw the parts made by SplitForSpanning; pass 0 means the shape was not split.
const XSHELL* DNODE_RENDER::PassShell(const XSHELL* single) const
{
    return pass >= 1 && pass <= 3 ? pass_shells[pass - 1].get() : single;
}

// Fill and blur come back here until they report that they are done, so a large glyph can be
// interrupted between steps.
void DNODE_RENDER::PipelineStep(const XSHELL* shell, double blur, const char* invalid_state)
{
    switch (state) {
    case state_fill:
        if (glyph_render_coverage(shell, blur))
            SetState(state_blur);
        return;
    case state_blur:
        if (BlurBitmap(blur))
            SetState(state_pack);
        return;
    case state_pack: {
        KPTR<PIXARR> image(glyph_coverage_to_pixarr());
        image->SetPartNumber(pass);
        desc->AttachImage(image.get());
        // A split shape goes round again from fill for passes 2 and 3, its pictures numbered 1, 2
        // and 3. After the third, pass becomes 4 and NextDetail resets it. An unsplit shape has
        // part number 0 and ends after one picture.
        if (pass != 0 && ++pass < 4) {
            SetState(state_fill);
            return;
        }
        NextDetail();
        return;
    }
    default: RaiseGlyphError(QString::fromLatin1(invalid_state));
    }
}

// A detail with nothing to draw still attaches a picture, of 0 by 0, and the work moves on to the
// next detail.
void DNODE_RENDER::EmptyImage()
{
    KPTR<PIXARR> image(new PIXARR(PIXARR::kind_coverage, 0, 0, desc->raster));
    image->CloseBlocks();
    image->SetOrigin(0, 0);
    desc->AttachImage(image.get());
    NextDetail();
}

// ---------------------------------------------------------------------------------------
// Shapes

void DNODE_RENDER::BuildFaceShell()
{
    // Called by the face detail and also by SelectImport, so the shell can exist in a look that
    // has no face detail. Without an outline face_shell stays as it was.
    const POLYDATA* outline = GetOutline();
    if (!outline)
        return;
    double origin[2] = {0.0, 0.0};
    face_shell = make_xshell(*outline, origin, shell_factor, &glyph_to_pixel, glyph_limits(desc->raster));
    nonzero_fill_xshell(face_shell.get());
}

namespace
{
DETAIL_METRICS bar_metrics(DNODE_RENDER& work)
{
    DETAIL_METRICS metrics;
    metrics.advance = work.GetAdvance();
    metrics.underline_position = work.GetUnderlinePosition();
    metrics.underline_thickness = work.GetUnderlineThickness();
    metrics.cap_height = work.GetCapHeight();
    metrics.ascent = work.GetAscent();
    metrics.descent = work.GetDescent();
    metrics.typeface_scale = work.GetScaleFactor();
    return metrics;
}

// The shell of a bar or box outline, its reference point at the outline's shift; a flat
// outline makes a shell of one empty row.
XSHELL* bar_shell(const POLYDATA& outline, const DETAIL_OUTLINE_SHIFT& shift, const DMATRIX& glyph_to_pixel,
                  const VIDEO_RASTER& raster)
{
    // Even an empty bar yields a shell, so the callers can set their mark on it and send it
    // through the usual states.
    if (outline.Count() == 0 || outline.IsFlat())
        return new XSHELL(1);
    double origin[2] = {shift.x, shift.y};
    DMATRIX transform = glyph_to_pixel;
    return make_xshell(outline, origin, shell_factor, &transform, glyph_limits(raster));
}
} // namespace

void DNODE_RENDER::BuildUnderlineShell(const DETAIL& detail)
{
    POLYDATA outline;
    const DETAIL_OUTLINE_SHIFT shift =
        static_cast<const UNDERLINE&>(detail).BuildOutline(bar_metrics(*this), outline);
    underline_shell = bar_shell(outline, shift, glyph_to_pixel, desc->raster);
    // The mark lets a ring edge made from this shell be split later on.
    underline_shell->from_underline = 1;
}

void DNODE_RENDER::BuildFrameShell(const DETAIL& detail)
{
    POLYDATA outline;
    const DETAIL_OUTLINE_SHIFT shift = static_cast<const FRAME&>(detail).BuildOutline(bar_metrics(*this), outline);
    frame_shell = bar_shell(outline, shift, glyph_to_pixel, desc->raster);
    frame_shell->from_frame = 1;
}

void DNODE_RENDER::BuildEdgeShell(const DETAIL& detail)
{
    const auto& edge = static_cast<const EDGE&>(detail);
    // The size is a percentage of the scale, turned into shell units: 5 at a scale of 40 gives 8
    // units. With a pixel aspect of 1.25 the edge reaches 8 units vertically and 6.4, rounded up
    // to 7, horizontally, so that it looks equally wide on screen.
    const double units = std::abs(edge.size * 0.01 * scale * shell_factor);
    // Tested before the conversions below, because a double beyond the range of int32_t has no
    // defined value there.
    if (!std::isfinite(units) || units / aspect > 1e7)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    const auto ry = int32_t(std::ceil(units));
    const auto rx = int32_t(std::ceil(units / aspect));
    const bool round = edge.shape == 1;
    const XSHELL* import = import_shell.get();
    // The edge can grow on both sides, hence twice the reach; the sum is made in 64 bits so that
    // it cannot overflow before it is compared.
    if (int64_t(import->right) + 2 * int64_t(rx) > max_xshell_units)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    if (int64_t(import->RowCount()) + 2 * int64_t(ry) > max_xshell_units)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too high"));
    KPTR<XSHELL> result;
    // Filled keeps the whole grown shape. The other types keep the difference of two shapes: grown
    // against import, import against shrunk, or grown against shrunk.
    switch (edge.type) {
    case EDGE::type_filled:
        outer_shell = outer_edge_xshell(import, rx, ry, round, aspect);
        result = outer_shell;
        break;
    case EDGE::type_outer:
        outer_shell = outer_edge_xshell(import, rx, ry, round, aspect);
        result = xor_xshells(import, outer_shell.get());
        break;
    case EDGE::type_inner:
        inner_shell = inner_edge_xshell(import, rx, ry, round, aspect);
        result = xor_xshells(import, inner_shell.get());
        break;
    case EDGE::type_border:
        outer_shell = outer_edge_xshell(import, rx, ry, round, aspect);
        inner_shell = inner_edge_xshell(import, rx, ry, round, aspect);
        result = xor_xshells(outer_shell.get(), inner_shell.get());
        break;
    default: RaiseGlyphError(QStringLiteral("Unable to render: invalid edge type"));
    }
    // The import is shared with face_shell, previous_shell or another kept shell. Marking it
    // directly would change that shape for later details, so a copy takes the marks.
    if (result.get() == import)
        result = copy_xshell(import);
    copy_marks(import, result.get());
    // Has to follow copy_marks, which overwrites ring with the import's value. A filled edge keeps
    // that value.
    if (edge.type != EDGE::type_filled)
        result->ring = 1;
    edge_shell = result;
    SplitForSpanning(edge_shell.get());
}

void DNODE_RENDER::BuildShadowShell(const DETAIL& detail)
{
    const auto& shadow = static_cast<const SHADOW&>(detail);
    // Direction 0 puts the whole distance into dy and none into dx; 90 does the reverse. The
    // horizontal part is divided by the aspect because the pixels need not be square.
    const double distance = shadow.distance * 0.01 * scale * shell_factor;
    const double angle = (90.0 - shadow.direction) * degrees;
    const double dy = std::sin(angle) * distance;
    const double dx = std::cos(angle) * distance / aspect;
    // A shadow cast further than a shell reaches cannot be drawn.
    const XSHELL* import = import_shell.get();
    if (!std::isfinite(dx) || std::abs(dx) + import->right + 1 > max_xshell_units)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    if (!std::isfinite(dy) || std::abs(dy) + import->RowCount() + 1 > max_xshell_units)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too high"));
    switch (shadow.type) {
    case SHADOW::type_drop: shadow_shell = drop_shadow_xshell(import_shell.get(), dx, dy); break;
    case SHADOW::type_deep: shadow_shell = deep_shadow_xshell(import_shell.get(), dx, dy); break;
    default: RaiseGlyphError(QStringLiteral("DNODE_RENDER: invalid shadow type"));
    }
    copy_marks(import_shell.get(), shadow_shell.get());
    SplitForSpanning(shadow_shell.get());
}

// Acts on rings made from an underline or frame. Their three parts are drawn as passes of their
// own, while ExportShape still gets the undivided shell. If no split comes about, pass stays 0 and
// the shell is drawn whole.
void DNODE_RENDER::SplitForSpanning(const XSHELL* shell)
{
    if (!shell->ring || !(shell->from_underline || shell->from_frame))
        return;
    XSHELL_SPAN_PARTS parts;
    if (!split_spanning_xshell(shell, &parts))
        return;
    pass_shells[0] = parts.right_open;
    pass_shells[1] = parts.both_open;
    pass_shells[2] = parts.left_open;
    pass = 1;
}

// Falls back on the face when the wanted shape does not exist, for example when an edge imports
// the underline before the underline was built. The face is built on demand; without an outline
// the import can remain empty, which ImportedStep handles.
void DNODE_RENDER::SelectImport(int import)
{
    switch (import) {
    case detail_import_previous: import_shell = previous_shell; break;
    case detail_import_face: import_shell = face_shell; break;
    case detail_import_underline: import_shell = underline_shell; break;
    case detail_import_frame: import_shell = frame_shell; break;
    default: import_shell.Reset(); break;
    }
    if (import_shell)
        return;
    if (!face_shell && GetOutline())
        BuildFaceShell();
    import_shell = face_shell;
}

// Decides what a later detail finds as the previous shape: this one, this one merged with the
// earlier ones, or the earlier one unchanged. In the last two cases the face stands in while there
// is no previous shape yet.
void DNODE_RENDER::ExportShape(const DETAIL& detail, XSHELL* shell)
{
    switch (detail.exported) {
    case detail_export_this: previous_shell = shell; break;
    case detail_export_merged: {
        if (!previous_shell)
            previous_shell = face_shell;
        const XSHELL* previous = previous_shell.get();
        KPTR<XSHELL> merged(merge_xshells(previous, shell, 1));
        // The merge may hand back one of its inputs. The marks set below would then alter a shell
        // that others share, so it is copied first.
        if (merged && (merged.get() == previous || merged.get() == shell))
            merged = copy_xshell(merged.get());
        if (merged) {
            merged->from_underline = uint8_t((previous && previous->from_underline) || (shell && shell->from_underline));
            merged->from_frame = uint8_t((previous && previous->from_frame) || (shell && shell->from_frame));
        }
        previous_shell = merged;
        break;
    }
    default:
        if (!previous_shell)
            previous_shell = face_shell;
        break;
    }
}

// ---------------------------------------------------------------------------------------
// The coverage grid

void DNODE_RENDER::XshellToBitmap(const XSHELL* shell, double blur)
{
    // A grid left from an earlier shape would be filled a second time. Entering the fill state
    // through SetState has freed it.
    if (bitmap_made || !DRbitmap.empty() || !DRbitmap_shell.empty())
        RaiseGlyphError(QStringLiteral("DNODE_RENDER: XshellToBitmap - 'DRbitmap' or 'DRbitmap_shell' not NULL!"));
    // The blur reaches m units on both sides together; the reference point lands on a whole
    // pixel, which moves the shell in the grid by what the rounding added.
    const double reach = std::trunc(8.0 * blur);
    // Written as a negated comparison so that NaN is refused too; the bound keeps the 64-bit sums
    // below from overflowing.
    if (!(reach < double(int64_t(1) << 40)))
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    const auto m = int64_t(reach);
    // Works for one axis. With an origin of 5 and a blur of 2 pixels m is 16, so point is 5 + 14 =
    // 19 and is rounded to 20: the reference lies at pixel 5 and the shell is moved by 8 + 1 = 9
    // units.
    const auto place = [m](int64_t origin, int32_t* origin_pixels, int32_t* translate) {
        const int64_t point = origin + (m + 12) / 2;
        const int64_t rounded = round_up_to_pixel(point);
        *origin_pixels = int32_t(rounded / 4);
        *translate = int32_t(m / 2 + (rounded - point));
    };
    // The 12 units of margin used in place are counted here as well, and 3 more round the division
    // up: right at 101 with m 16 gives 132 / 4 = 33 columns.
    const int64_t columns = (int64_t(shell->right) + m + 15) / 4;
    const int64_t rows = (int64_t(shell->bottom) + m + 15) / 4;
    if (columns > KGEN_RENDERER::max_picture_side)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    if (rows > KGEN_RENDERER::max_picture_side)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too high"));
    // The side limits were tested first, which keeps this product small enough for 64 bits.
    if (columns <= 0 || rows <= 0 || columns * rows > max_grid_samples)
        RaiseGlyphError(QStringLiteral("glyph: not enough memory available"));
    place(shell->origin_x, &bitmap_origin_x, &translate_x);
    place(shell->origin_y, &bitmap_origin_y, &translate_y);
    try {
        DRbitmap.assign(size_t(columns * rows), 0);
        DRbitmap_shell.resize(size_t(rows));
    } catch (const std::bad_alloc&) {
        // Frees whatever was obtained before the failure, and turns it into a glyph error that Run
        // can report.
        FreeBitmap();
        RaiseGlyphError(QStringLiteral("glyph: not enough memory available"));
    }
    // These pointers hold only as long as DRbitmap is not resized.
    for (int64_t r = 0; r < rows; ++r)
        DRbitmap_shell[size_t(r)] = DRbitmap.data() + r * columns;
    bitmap_columns = int32_t(columns);
    bitmap_rows = int32_t(rows);
    bitmap_made = true;
    fill = COVERAGE_PROGRESS();
}

// Fills a part of the grid per call and keeps its place in fill; a nonzero result lets the caller
// go on to the blur. The first call also makes the grid and notes the value of full coverage under
// the settings in use, which packing needs later.
int DNODE_RENDER::glyph_render_coverage(const XSHELL* shell, double blur)
{
    if (!shell)
        RaiseGlyphError(QStringLiteral("glyph: glyph_render_coverage: no shell"));
    COVERAGE_SETTINGS settings;
    settings.kind = GetFilter();
    settings.type = GetFilterType();
    settings.scale = GetFilterScale();
    if (!bitmap_made) {
        XshellToBitmap(shell, blur);
        use_filter_settings(settings);
        full_coverage = filter_full_coverage();
    }
    return filter_shell_to_coverage(settings, *shell, DRbitmap_shell.data(), bitmap_rows, bitmap_columns,
                                    translate_x, translate_y, &fill);
}

// Blurs the grid in place, first along all rows and then along all columns, and returns 1 when
// both passes are through. Position and pass live in members, so the blur can stop after any step.
int DNODE_RENDER::BlurBitmap(double blur)
{
    // The blur is measured in pixel heights. A blur of 1.2 at an aspect of 1.25 is 0.96
    // horizontally, below one sample, so the grid is then not blurred in either direction.
    const double horizontal = blur / aspect;
    if (blur_pass == 1 && blur_index == 0 && !blur_column) {
        // Less than a sample either way leaves the grid as it is.
        if (!(blur >= 1.0 && horizontal >= 1.0) || !bitmap_made)
            return 1;
        blur_column = true;
    }
    // A step blurs a few rows, or a few columns, side by side.
    if (blur_pass == 1) {
        // The last step takes what is left: 40 rows go as 16, 16 and 8.
        const int32_t rows = std::min(blur_rows_per_step, bitmap_rows - blur_index);
        blur_rows(DRbitmap.data(), bitmap_columns, blur_index, rows, horizontal, blur_work);
        blur_index += rows;
        if (blur_index >= bitmap_rows) {
            // The columns have to wait until the last row is done, since they work on the result
            // of the row pass.
            blur_pass = 2;
            blur_index = 0;
        }
        return 0;
    }
    const int32_t columns = std::min(blur_columns_per_step, bitmap_columns - blur_index);
    blur_columns(DRbitmap.data(), bitmap_columns, bitmap_rows, blur_index, columns, blur, blur_work);
    blur_index += columns;
    if (blur_index < bitmap_columns)
        return 0;
    // The working memory is given back here and not kept until the detail ends.
    blur_work = BLUR_WORK();
    blur_column = false;
    return 1;
}

// Packs the finished grid into a new picture that the caller takes over. The origin is the
// whole-pixel reference point found by XshellToBitmap.
PIXARR* DNODE_RENDER::glyph_coverage_to_pixarr()
{
    auto* image = new PIXARR(PIXARR::kind_coverage, bitmap_columns, bitmap_rows, desc->raster);
    image->PackScaledCoverageRows(DRbitmap.data(), bitmap_columns, bitmap_rows, uint32_t(full_coverage));
    image->CloseBlocks();
    image->SetOrigin(bitmap_origin_x, bitmap_origin_y);
    return image;
}

// Draws a glyph that is a bitmap: finds the box its corners take up in output pixels, checks that
// box against the limits and warps the bitmap into it. The caller takes over the new picture.
PIXARR* DNODE_RENDER::glyph_warp_pixarr()
{
    const PIXARR* bitmap = GetImage();
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
        auto* empty = new PIXARR(PIXARR::kind_coverage, 0, 0, desc->raster);
        empty->CloseBlocks();
        return empty;
    }
    // The bitmap's pixels, counted from its reference point, become outline units (an em
    // is a sixth of the height of the raster it was made at), are scaled as the character's
    // outline is, and go through the glyph's matrix.
    const VIDEO_RASTER made_for = bitmap->Raster().IsEmpty() ? desc->raster : bitmap->Raster();
    report_raster_conversion(desc->raster, made_for, QStringLiteral("custom character"), 0, 0);
    // For a raster of 640 by 480 at 4:3 both line and dot are 25.6 outline units, so an em of 2048
    // units covers 80 lines, a sixth of 480.
    const double line = outline_units_per_line / std::max(1, made_for.Height());
    const double dot = outline_units_per_line * (made_for.aspect > 0.0 ? made_for.aspect : aspect_4x3) /
                       std::max(1, made_for.Width());
    DMATRIX to_outline(DMATRIX::translation, -bitmap->OriginX(), -bitmap->OriginY(), 0.0);
    // The minus turns the vertical axis round, as bitmap lines count downwards and outline heights
    // upwards.
    to_outline.Multiply(DMATRIX(DMATRIX::scale, dot * GetImageScale(), -line * GetImageScale(), 1.0));
    DMATRIX m = to_outline.Product(glyph_to_pixel);
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    // All four corners are needed: under a rotation or skew any of them can be the outermost one.
    for (const DPOINT corner : {DPOINT(0, 0), DPOINT(bitmap->Width(), 0), DPOINT(0, bitmap->Height()),
                                DPOINT(bitmap->Width(), bitmap->Height())}) {
        const DPOINT p = corner.Transformed(m);
        lo_x = std::min(lo_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_x = std::max(hi_x, p.x);
        hi_y = std::max(hi_y, p.y);
    }
    // A rotated picture gets two more pixels on each side.
    const double grow = m.IsRotated() ? 2.0 : 0.0;
    const double left = std::floor(lo_x) - grow, top = std::floor(lo_y) - grow;
    const double width = std::ceil(hi_x) + grow - left, height = std::ceil(hi_y) + grow - top;
    // Size and area are tested as doubles, before the conversions to int further down.
    if (!std::isfinite(width) || !std::isfinite(height))
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    const XSHELL_LIMITS limits = glyph_limits(desc->raster);
    if ((limits.max_width > 0 && width > limits.max_width) || width > KGEN_RENDERER::max_picture_side)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too wide"));
    if ((limits.max_height > 0 && height > limits.max_height) || height > KGEN_RENDERER::max_picture_side)
        RaiseGlyphError(QStringLiteral("Unable to render: glyph is too high"));
    if (width * height > double(max_grid_samples))
        RaiseGlyphError(QStringLiteral("glyph: not enough memory available"));
    // Shifts the translation so that the box's top left corner falls on pixel 0, 0 of the target.
    m.m[12] -= left;
    m.m[13] -= top;
    KPTR<FBUF> source(bitmap->ToFbuf());
    // A bitmap squeezed flat can have a box of width or height 0; the target still gets one pixel.
    KPTR<FBUF> target(new FBUF(std::max(1, int(width)), std::max(1, int(height))));
    if (!source || !source->HasPixels() || !target->HasPixels())
        RaiseGlyphError(QStringLiteral("glyph: not enough memory available"));
    target->Fill(0);
    IMAGE_WARPER::WarpNow(*source, *target, m, IMAGE_WARPER::max_quality, 0);
    auto* image = new PIXARR(*target, &desc->raster, nullptr);
    // Undoes the shift for the reader of the picture: with left at -3 the reference point is at
    // column 3. Both values are whole numbers already, so the conversion loses nothing.
    image->SetOrigin(int32_t(-left), int32_t(-top));
    return image;
}
