// Video rasters and the world they show: VIDEO_RASTER (a size in dots and lines plus the
// screen aspect), VIDEO_FORMAT (a raster with its rate and interlacing), WORLD_BOX (the
// screen in world units, centred on the origin), the current raster, format and world box
// of the system, and the unit conversions built on them.
//
// The current raster and format are set by the hardware settings through
// set_current_raster; the world height through set_world_height, which rescales every
// registered RESCALABLE (core/rescalable.h) by new height / old height.
#pragma once

#include "core/geometry.h"

#include <cstdint>

class ARCHIVE;
class QString;

// Screen aspects are compared exactly with these wherever a raster is matched against a
// standard, so they must be built the same way everywhere.
inline constexpr double aspect_4x3 = 4.0 / 3.0;
inline constexpr double aspect_16x9 = 16.0 / 9.0;

struct VIDEO_RASTER {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;    // width in dots
    int32_t bottom = 0;   // height in lines
    double aspect = 0.0;  // screen width over screen height; 0.0 unset

    VIDEO_RASTER() = default;
    VIDEO_RASTER(int32_t width, int32_t height, double screen_aspect);
    // Width, height and aspect of a standard code (see video_standards.h); codes without
    // a fixed raster (custom, unknown, outside the table) give 0 x 0 at 4:3.
    explicit VIDEO_RASTER(int standard_code);

    void Set(int32_t width, int32_t height, double screen_aspect);
    // Takes the other raster's width, height and aspect; left and top become 0.
    void SetFrom(const VIDEO_RASTER& other);
    void Assign(const VIDEO_RASTER& other) { *this = other; }
    void SetHeight(int32_t lines) { bottom = lines; }
    void SetAspect(double screen_aspect) { aspect = screen_aspect; }

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Zero width or height, or no aspect.
    bool IsEmpty() const;
    // Same width and height, aspects within 1e-6.
    bool Matches(const VIDEO_RASTER& other) const;
    // Aspects within 1e-6, both heights non-zero, and width:height within 1e-6.
    bool SameShape(const VIDEO_RASTER& other) const;

    // The standard whose raster this is exactly: -1 for an empty raster, 0 for none.
    // Variants of a standard (other rates) are never returned, only their base code.
    int GetStandard() const;
    bool IsKnownStandard() const;

    // Exact rasters (size and aspect compared exactly).
    bool IsVga() const;
    bool IsNtsc() const;
    bool IsNtsc16x9() const;
    bool IsNtsc487() const;
    bool IsNtsc487_16x9() const;
    bool IsPal() const;
    bool IsPal16x9() const;
    bool IsPalVga() const;
    bool IsDpsNtsc() const;
    bool IsDpsNtsc16x9() const;
    bool Is720p() const;
    bool Is1080() const;
    bool Is1035() const;
    bool IsPal572() const;
    bool IsPal572_16x9() const;

    // 16 bytes: int32 width, int32 height, float64 aspect, little-endian. Reading sets left
    // and top to 0.
    void Serialize(ARCHIVE& archive);

    bool operator==(const VIDEO_RASTER& other) const = default;
};

struct VIDEO_FORMAT : VIDEO_RASTER {
    int32_t rate = 0;         // fields per second when interlaced, else frames per second
    int32_t interlaced = 0;   // 1 interlaced, 0 progressive

    VIDEO_FORMAT() = default;

    using VIDEO_RASTER::Set;
    void Set(const VIDEO_RASTER& raster, int32_t new_rate, int32_t new_interlaced);
    // Takes the raster, and the rate and interlacing of the code's row. The custom
    // standard and codes outside the table keep the rate they had; a format that never
    // had one takes 30 progressive, so the frame clock never stops on a custom raster.
    void SetRaster(const VIDEO_RASTER& raster, int standard_code);

    const VIDEO_RASTER& Raster() const { return *this; }

    bool operator==(const VIDEO_FORMAT& other) const = default;
};

// The screen in world units: y grows upward and the box is centred on the origin.
struct WORLD_BOX : DRECT {
    double aspect = 0.0;

    WORLD_BOX() = default;

    // left -h*a/2, top h/2, right h*a/2, bottom -h/2.
    void Set(double height, double screen_aspect);
    // Takes the other box's height (top - bottom) and aspect.
    void Assign(const WORLD_BOX& other);
    // Keeps the height.
    void SetAspect(double screen_aspect);

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    // Never set: no width, no height and no aspect.
    bool IsUnset() const;
};

// --- The current standard --------------------------------------------------------------

// All zero until the hardware settings set them.
const VIDEO_RASTER& current_raster();
const VIDEO_FORMAT& current_format();
int32_t current_rate();
// The standard code the hardware settings applied last (0 before any): the variants of a
// raster (1080i and 1080i29, say) differ only here.
int current_standard();
const WORLD_BOX& world_box();

// What the hardware settings do when they apply a raster: the current raster becomes
// it, the current format takes it with the rate and interlacing of the standard code, and
// the current rate follows the format. The first call makes these globals the world
// source of the whole program (core/rescalable.h).
void set_current_raster(const VIDEO_RASTER& raster, int standard_code);
// Sets the aspect of the world box, keeping its height (a change of standard).
void set_world_aspect(double screen_aspect);

// Sets the world height. The first call on a box never set gives it the height and the
// current format's aspect and rescales nothing; the current height does nothing; any
// other height rescales every registered object by new height / old height. A height
// that is zero, negative or not a number is refused (false) and changes nothing.
bool set_world_height(double height);

// Everything back to zero and the world source back to core's default (tests, the end of
// the run).
void reset_video_world();

// --- World units (current raster and world box) ----------------------------------------

// A text line: the world height / 6. @res_factor answers this.
double world_units_per_line();
// step = the largest power of ten not above the world height; step * k / n with
// k = trunc(v / step * n + 0.5).
double round_to_line_grid(double value, int32_t n);
// Dots across and lines down in world units; 0 while the raster is empty.
double dots_to_world_x(double dots);
double dots_to_world(double lines);

// --- Start-up --------------------------------------------------------------------------

// Connects the command language: the @resolution setter and the @res_factor getter, and
// the preferences' world-resolution hook. Called at
// start-up after the command language has started; again does no harm.
void install_video_raster_hooks();
