// Raster fitting: how a picture made for one video raster is placed on another. Two
// scale factors (destination pixels per source pixel) and the offset of the picture's
// top-left corner in the target, chosen by a fit mode; and the line that reports the
// conversion to the operator. The resampling itself is the image warper's.
#pragma once

#include <cstdint>

class QString;
struct VIDEO_RASTER;

struct RASTER_FIT {
    double sx = 1.0;
    double sy = 1.0;
    int32_t ox = 0;   // negative when the picture is cut off on the left
    int32_t oy = 0;   // negative when it is cut off at the top
};

// Fit arguments for a picture of unknown resolution (the "unknown_resolution" choices).
enum : int {
    fit_scale_full_screen = 0,
    fit_preserve_height = 1,
    fit_preserve_width = 2,
    fit_no_scaling = 3,
};
// Fit modes between two known rasters of different aspect (the "nonnative_aspect" choices).
enum : int {
    fit_scale = 0,
    fit_clip = 1,
    fit_pad = 2,
    fit_not_scaled = 3,
};

// A picture of w x h square pixels onto the target raster. A picture without width or
// height, or an empty target raster, is left unscaled at the origin.
RASTER_FIT fit_raster_by_size(int32_t w, int32_t h, const VIDEO_RASTER& target, int fit_argument);
// A picture of w x h made for the source raster onto the target raster. With equal
// aspects only the resolution changes, whatever the mode. An empty source or target
// raster leaves the picture unscaled at the origin (use fit_raster_by_size for a picture
// of unknown resolution).
RASTER_FIT fit_raster_to_raster(int32_t w, int32_t h, const VIDEO_RASTER& source, const VIDEO_RASTER& target,
                                int fit_mode);
// The two above as the picture converters use them: by size when the source raster is
// empty, else raster to raster.
RASTER_FIT fit_picture_to_raster(int32_t w, int32_t h, const VIDEO_RASTER& source, const VIDEO_RASTER& target,
                                 int fit_mode, int fit_argument);

// The report line: "Converting resolution [of "name"] from original <source> to <target>"
// and the name of the fit used. The target comes first, as the callers pass it.
QString raster_conversion_text(const VIDEO_RASTER& target, const VIDEO_RASTER& source, const QString& name,
                               int fit_mode, int fit_argument);
// Shows that line, without stopping the work, while the debug option prompt_if_converting
// is on; returns whether it did.
bool report_raster_conversion(const VIDEO_RASTER& target, const VIDEO_RASTER& source, const QString& name,
                              int fit_mode, int fit_argument);
