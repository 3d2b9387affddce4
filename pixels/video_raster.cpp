/*
 * Keeps the program's current raster, format, rate, standard code and world box in file-level
 * globals, and converts between dots, lines and world units from them. set_current_raster fills
 * the raster side and set_world_height the world side; neither updates the other, so a change of
 * aspect must also go through set_world_aspect. The raster should be set before the first world
 * height, since a box never set borrows the format's aspect. Objects elsewhere see these values
 * through the world source installed here, and the command language through the hooks at the end.
 */
#include "pixels/video_raster.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "core/int_rect.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "platform/archive.h"
#include "pixels/video_standards.h"

#include <QString>
#include <cmath>

// --- VIDEO_RASTER ------------------------------------------------------------------------

VIDEO_RASTER::VIDEO_RASTER(int32_t width, int32_t height, double screen_aspect)
{
    Set(width, height, screen_aspect);
}

VIDEO_RASTER::VIDEO_RASTER(int standard_code)
{
    // A code without a row still gets a 4:3 aspect, but its zero size makes IsEmpty true.
    const VIDEO_STANDARD_ROW* row = video_standard_row(standard_code);
    if (row)
        Set(row->width, row->height, row->aspect);
    else
        Set(0, 0, aspect_4x3);
}

void VIDEO_RASTER::Set(int32_t width, int32_t height, double screen_aspect)
{
    left = 0;
    top = 0;
    right = width;
    bottom = height;
    aspect = screen_aspect;
}

void VIDEO_RASTER::SetFrom(const VIDEO_RASTER& other)
{
    Set(other.Width(), other.Height(), other.aspect);
}

bool VIDEO_RASTER::IsEmpty() const
{
    return Width() == 0 || Height() == 0 || aspect == 0.0;
}

bool VIDEO_RASTER::Matches(const VIDEO_RASTER& other) const
{
    return Width() == other.Width() && Height() == other.Height() && is_zero_1e6(aspect - other.aspect);
}

bool VIDEO_RASTER::SameShape(const VIDEO_RASTER& other) const
{
    // The height tests guard the divisions below. Sizes may differ: 640 x 480 and 768 x 576 at 4:3
    // have the same shape, as both ratios are 1.333.
    if (!is_zero_1e6(aspect - other.aspect) || Height() == 0 || other.Height() == 0)
        return false;
    return is_zero_1e6(double(Width()) / Height() - double(other.Width()) / other.Height());
}

namespace
{
// No two rows share both size and aspect, so at most one can match; a new row that repeats a
// raster would never be reached by GetStandard.
struct EXACT_RASTER {
    int32_t width;
    int32_t height;
    double aspect;
    int code;
};

// The rasters that are a standard exactly, in the order they are tried.
constexpr EXACT_RASTER exact_rasters[] = {
    {720, 486, aspect_4x3, vs_ntsc},          {720, 486, aspect_16x9, vs_ntsc_16x9},
    {720, 487, aspect_4x3, vs_ntsc487},       {720, 487, aspect_16x9, vs_ntsc487_16x9},
    {640, 480, aspect_4x3, vs_vga},           {720, 576, aspect_4x3, vs_pal},
    {720, 576, aspect_16x9, vs_pal_16x9},     {768, 576, aspect_4x3, vs_palvga},
    {720, 480, aspect_4x3, vs_dpsntsc},       {720, 480, aspect_16x9, vs_dpsntsc_16x9},
    {1280, 720, aspect_16x9, vs_720p},        {1920, 1080, aspect_16x9, vs_1080i},
    {1920, 1035, aspect_16x9, vs_1035i},      {720, 572, aspect_4x3, vs_pal572},
    {720, 572, aspect_16x9, vs_pal572_16x9},
};

bool is_exactly(const VIDEO_RASTER& raster, int32_t width, int32_t height, double aspect)
{
    // The aspect has no tolerance here: 1.777778 passes Matches against aspect_16x9 but fails this
    // test, so aspects must come from the shared constants.
    return raster.Width() == width && raster.Height() == height && raster.aspect == aspect;
}
} // namespace

int VIDEO_RASTER::GetStandard() const
{
    if (IsEmpty())
        return -1;
    for (const EXACT_RASTER& exact : exact_rasters) {
        if (is_exactly(*this, exact.width, exact.height, exact.aspect))
            return exact.code;
    }
    return vs_custom;
}

bool VIDEO_RASTER::IsKnownStandard() const
{
    // Above 0 leaves out both the -1 of an empty raster and the custom code.
    return GetStandard() > 0;
}

// These tests see only size and aspect, so variants of a standard that differ in rate alone answer
// alike; current_standard tells them apart.
bool VIDEO_RASTER::IsVga() const { return is_exactly(*this, 640, 480, aspect_4x3); }
bool VIDEO_RASTER::IsNtsc() const { return is_exactly(*this, 720, 486, aspect_4x3); }
bool VIDEO_RASTER::IsNtsc16x9() const { return is_exactly(*this, 720, 486, aspect_16x9); }
bool VIDEO_RASTER::IsNtsc487() const { return is_exactly(*this, 720, 487, aspect_4x3); }
bool VIDEO_RASTER::IsNtsc487_16x9() const { return is_exactly(*this, 720, 487, aspect_16x9); }
bool VIDEO_RASTER::IsPal() const { return is_exactly(*this, 720, 576, aspect_4x3); }
bool VIDEO_RASTER::IsPal16x9() const { return is_exactly(*this, 720, 576, aspect_16x9); }
bool VIDEO_RASTER::IsPalVga() const { return is_exactly(*this, 768, 576, aspect_4x3); }
bool VIDEO_RASTER::IsDpsNtsc() const { return is_exactly(*this, 720, 480, aspect_4x3); }
bool VIDEO_RASTER::IsDpsNtsc16x9() const { return is_exactly(*this, 720, 480, aspect_16x9); }
bool VIDEO_RASTER::Is720p() const { return is_exactly(*this, 1280, 720, aspect_16x9); }
bool VIDEO_RASTER::Is1080() const { return is_exactly(*this, 1920, 1080, aspect_16x9); }
bool VIDEO_RASTER::Is1035() const { return is_exactly(*this, 1920, 1035, aspect_16x9); }
bool VIDEO_RASTER::IsPal572() const { return is_exactly(*this, 720, 572, aspect_4x3); }
bool VIDEO_RASTER::IsPal572_16x9() const { return is_exactly(*this, 720, 572, aspect_16x9); }

void VIDEO_RASTER::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(Width());
        archive.WriteI32(Height());
        archive.WriteF64(aspect);
        return;
    }
    // Read all three before changing anything, so a short archive leaves the raster as it was.
    archive.Require(16);
    // The reads must keep the order of the writes above, and their 4 + 4 + 8 bytes must add up to
    // the count required.
    const int32_t width = archive.ReadI32();
    const int32_t height = archive.ReadI32();
    const double screen_aspect = archive.ReadF64();
    Set(width, height, screen_aspect);
}

// --- VIDEO_FORMAT ------------------------------------------------------------------------

void VIDEO_FORMAT::Set(const VIDEO_RASTER& raster, int32_t new_rate, int32_t new_interlaced)
{
    // Only the raster part is assigned, edges included, so a left or top other than 0 is kept.
    VIDEO_RASTER::operator=(raster);
    rate = new_rate;
    interlaced = new_interlaced;
}

void VIDEO_FORMAT::SetRaster(const VIDEO_RASTER& raster, int standard_code)
{
    VIDEO_RASTER::operator=(raster);
    // The code supplies only rate and interlacing; the size and aspect stay those of the raster
    // passed in, even if the row lists others.
    const VIDEO_STANDARD_ROW* row = video_standard_row(standard_code);
    if (row && standard_code != vs_custom) {
        rate = row->rate;
        interlaced = row->interlaced;
    } else if (rate == 0) {
        // A custom raster before any named standard: a rate of 0 would stop the frame clock.
        rate = 30;
        interlaced = 0;
    }
}

// --- WORLD_BOX ---------------------------------------------------------------------------

void WORLD_BOX::Set(double height, double screen_aspect)
{
    // Height 6 at 4:3 gives left -4, top 3, right 4, bottom -3.
    const double half_width = height * screen_aspect / 2.0;
    left = -half_width;
    top = height / 2.0;
    right = half_width;
    bottom = -height / 2.0;
    aspect = screen_aspect;
}

void WORLD_BOX::Assign(const WORLD_BOX& other)
{
    // Rebuilding from height and aspect centres the result on the origin, even if the other box
    // was not.
    Set(other.Height(), other.aspect);
}

void WORLD_BOX::SetAspect(double screen_aspect)
{
    Set(Height(), screen_aspect);
}

bool WORLD_BOX::IsUnset() const
{
    return Width() == 0.0 && Height() == 0.0 && aspect == 0.0;
}

// --- The current standard ------------------------------------------------------------------

namespace
{
VIDEO_RASTER g_raster;
VIDEO_FORMAT g_format;
int32_t g_rate = 0;
int g_standard = 0;
WORLD_BOX g_world_box;

// Serves the current raster and world box to the code below the video layer, and tells
// an object read from a document how that document's world differs from the current one.
class VIDEO_WORLD_SOURCE final : public WORLD_SOURCE {
public:
    INT_RECT GetRasterRect() const override { return INT_RECT(0, 0, g_raster.Width(), g_raster.Height()); }
    DRECT GetWorldBox() const override { return g_world_box; }
    bool GetLoadScale(const ARCHIVE& archive, double* world_scale, bool* cap_size_differs,
                      int32_t* cap_size) const override
    {
        // An archive being written, or one without a document, gives false and leaves the outputs
        // untouched here.
        if (!archive.IsLoading())
            return false;
        const ARCHIVE_DOCUMENT* document = archive_document(archive);
        return document && document->GetLoadScale(world_scale, cap_size_differs, cap_size);
    }
};

// Never destroyed: code that runs from static destructors may still ask the world source.
VIDEO_WORLD_SOURCE& video_world_source()
{
    static VIDEO_WORLD_SOURCE* const source = new VIDEO_WORLD_SOURCE;
    return *source;
}

void install_world_source()
{
    // Comparing addresses makes repeated calls harmless, so each setter can call this without
    // tracking whether it came first.
    if (&world_source() != &video_world_source())
        set_world_source(&video_world_source());
}
} // namespace

const VIDEO_RASTER& current_raster()
{
    return g_raster;
}

const VIDEO_FORMAT& current_format()
{
    return g_format;
}

int32_t current_rate()
{
    return g_rate;
}

int current_standard()
{
    return g_standard;
}

const WORLD_BOX& world_box()
{
    return g_world_box;
}

void set_current_raster(const VIDEO_RASTER& raster, int standard_code)
{
    // The order matters: the format copies the raster just set, and the rate is read after
    // SetRaster has settled it, which for a custom code may be the earlier rate.
    g_raster.SetFrom(raster);
    g_format.SetRaster(g_raster, standard_code);
    g_rate = g_format.rate;
    g_standard = standard_code;
    install_world_source();
}

void set_world_aspect(double screen_aspect)
{
    g_world_box.SetAspect(screen_aspect);
}

bool set_world_height(double height)
{
    // The negated comparison refuses NaN as well, and isfinite stops infinity, which would spoil
    // the box and the rescale ratio.
    if (!(height > 0.0) || !std::isfinite(height))
        return false;
    install_world_source();
    // A box given only an aspect by set_world_aspect does not count as unset; it keeps that aspect
    // and takes the path below.
    if (g_world_box.IsUnset()) {
        g_world_box.Set(height, g_format.aspect);
        return true;
    }
    const double old_height = g_world_box.Height();
    if (height == old_height)
        return true;
    // The box changes before the objects are rescaled, so one that asks for the world during
    // rescaling sees the new height. Going from 6 to 12 scales by 2.
    g_world_box.Set(height, g_world_box.aspect);
    // A box with an aspect but no height has nothing to scale from.
    if (old_height > 0.0)
        rescale_all(height / old_height);
    return true;
}

void reset_video_world()
{
    g_raster = VIDEO_RASTER();
    g_format = VIDEO_FORMAT();
    g_rate = 0;
    g_standard = 0;
    g_world_box = WORLD_BOX();
    // A source installed by other code is left in place.
    if (&world_source() == &video_world_source())
        set_world_source(nullptr);
}

// --- World units ---------------------------------------------------------------------------

double world_units_per_line()
{
    return g_world_box.Height() / 6.0;
}

double round_to_line_grid(double value, int32_t n)
{
    // With a world height of 6 the step is 1; for n = 4, a value of 1.3 gives k = trunc(5.7) = 5
    // and the result 1.25. A zero step or n would divide by zero, so the value then comes back
    // unchanged.
    const double step = power_of_ten_at_most(g_world_box.Height());
    if (step == 0.0 || n == 0)
        return value;
    const double k = std::trunc(value / step * n + 0.5);
    return step * k / n;
}

double dots_to_world_x(double dots)
{
    // Converts a distance, not a position: the origin is not moved. With a world 8 units wide on
    // 720 dots, 90 dots are 1 unit.
    const int32_t width = g_raster.Width();
    return width != 0 ? g_world_box.Width() * dots / width : 0.0;
}

double dots_to_world(double lines)
{
    // The sign is kept, although lines count downward and world y grows upward. With height 6 on
    // 486 lines, 81 lines are 1 unit.
    const int32_t height = g_raster.Height();
    return height != 0 ? g_world_box.Height() * lines / height : 0.0;
}

// --- System variables and start-up ----------------------------------------------------------

namespace
{
void res_factor_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(world_units_per_line(), result);
}

// Refuses anything that is not a positive number; otherwise the world takes the height
// and the preferences remember it.
int set_resolution_variable(const KVAL& value, SYSVAR_ROW*)
{
    // The type is checked before k_real, so a value of another type is refused rather than
    // converted; 0 reports the refusal and 1 success.
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 0;
    const double height = k_real(value);
    if (!(height > 0.0) || !std::isfinite(height))
        return 0;
    // The preferences first: making them on first use applies their stored resolution,
    // which must not undo the height set here.
    PREFERENCE* preferences = GetPreferences();
    // The result can be ignored because the height has passed the same tests above.
    set_world_height(height);
    if (preferences)
        preferences->resolution = height;
    return 1;
}
} // namespace

void install_video_raster_hooks()
{
    set_sysvar_accessors(u"res_factor", {res_factor_get, nullptr, nullptr});
    set_sysvar_accessors(u"resolution", {nullptr, set_resolution_variable, nullptr});

    // The present hooks are read, one is replaced and the set is put back, so hooks installed by
    // others survive.
    PREFERENCE_HOOKS hooks = preference_hooks();
    hooks.set_world_resolution = [](double units) { set_world_height(units); };
    set_preference_hooks(hooks);
}
