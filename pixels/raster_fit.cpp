/*
 * Works out two scale factors and a top-left offset for showing a picture on a video raster, and
 * words the message that reports it. Control enters through fit_picture_to_raster, which takes the
 * size rules when the source raster is empty and the raster-to-raster rules otherwise; the message
 * text makes the same choice, so both must change together. Nothing is kept between calls, and
 * unusable sizes or aspects yield the default fit, scale 1 at offset 0.
 */
#include "pixels/raster_fit.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// The integer part, as the fitting rules take it ("int"): truncated toward zero. Held to
// the 32-bit range so that a degenerate raster cannot turn into undefined behaviour.
int32_t int_part(double value)
{
    // NaN fails both range comparisons below, so without this test it would reach the cast, which
    // is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Halves of differences of 32-bit sizes, truncated toward zero ("/2" in the rules);
// computed in 64 bits so extreme sizes cannot overflow.
int32_t half(int64_t value)
{
    // Division rounds toward zero where a right shift would round down: -5 gives -2, not -3.
    return int32_t(value / 2);
}

const char16_t* by_size_name(int fit_argument)
{
    switch (fit_argument) {
    case fit_preserve_height:
        return u" by maintaining height";
    case fit_preserve_width:
        return u" by maintaining width";
    case fit_no_scaling:
        return u" by not scaling";
    default:
        return u" by scaling to full screen";
    }
}

const char16_t* to_raster_name(int fit_mode)
{
    switch (fit_mode) {
    case fit_clip:
        return u" by clipping";
    case fit_pad:
        return u" by padding";
    case fit_not_scaled:
        return u" by not scaling";
    default:
        return u" by scaling to fit";
    }
}

// A raster in the report: its standard's name, else its size and aspect.
QString describe_raster(const VIDEO_RASTER& raster)
{
    if (raster.IsEmpty())
        return QStringLiteral("(unknown resolution)");
    QString name;
    if (video_standard_name(raster, name))
        return name;
    return QString::asprintf("(%d x %d pixels, screen aspect %f)", int(raster.Width()), int(raster.Height()),
                             raster.aspect);
}
} // namespace

RASTER_FIT fit_raster_by_size(int32_t w, int32_t h, const VIDEO_RASTER& target, int fit_argument)
{
    RASTER_FIT fit;
    const int32_t W = target.Width();
    const int32_t H = target.Height();
    const double A = target.aspect;
    // Written as !(A > 0.0) so that a NaN aspect is refused along with zero and negative ones; the
    // divisions below rely on this.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || !(A > 0.0))
        return fit;
    switch (fit_argument) {
    case fit_preserve_height:
        // Lines stay 1:1 and the width makes up for dots that are not square. On 720 x 486 at 4:3,
        // sx = 720 / 648 = 1.111, so a 400 x 300 picture becomes 444 dots wide and lands at ox =
        // 138, oy = 93.
        fit.sx = W / (H * A);
        fit.sy = 1.0;
        fit.ox = half(int64_t(W) - int_part(w * fit.sx));
        fit.oy = half(int64_t(H) - h);
        break;
    case fit_preserve_width:
        fit.sx = 1.0;
        // The same correction made on the height instead: on 720 x 486 at 4:3, sy = 648 / 720 =
        // 0.9.
        fit.sy = H * A / W;
        fit.ox = half(int64_t(W) - w);
        fit.oy = half(int64_t(H) - int_part(h * fit.sy));
        break;
    case fit_no_scaling:
        fit.ox = half(int64_t(W) - w);
        fit.oy = half(int64_t(H) - h);
        break;
    default:
        // Each axis is stretched on its own, so the picture's shape may change; it fills the
        // target exactly and the offsets stay 0. Unknown arguments end here too.
        fit.sx = double(W) / w;
        fit.sy = double(H) / h;
        break;
    }
    return fit;
}

RASTER_FIT fit_raster_to_raster(int32_t w, int32_t h, const VIDEO_RASTER& source, const VIDEO_RASTER& target,
                                int fit_mode)
{
    RASTER_FIT fit;
    const int32_t Ws = source.Width();
    const int32_t Hs = source.Height();
    const int32_t Wd = target.Width();
    const int32_t Hd = target.Height();
    const double As = source.aspect;
    const double Ad = target.aspect;
    if (Ws <= 0 || Hs <= 0 || Wd <= 0 || Hd <= 0 || !(As > 0.0) || !(Ad > 0.0))
        return fit;

    fit.sx = double(Wd) / Ws;
    fit.sy = double(Hd) / Hs;
    if (As == Ad)
        return fit;

    // Equal aspects have already returned, so this means strictly wider.
    const bool wider = As >= Ad;
    switch (fit_mode) {
    case fit_clip:
        // Fill the target and cut the overhang equally on both sides.
        if (wider) {
            // 1280 x 720 at 16:9 onto 640 x 480 at 4:3: sx grows from 0.5 to 0.667, the picture is
            // 213 dots too wide and ox = -106. The offset comes from the rasters, not from w and
            // h, so it suits a picture that covers its whole source raster.
            const double r = As / Ad;
            fit.sx *= r;
            fit.ox = -half(int_part(Wd * (r - 1.0)));
        } else {
            const double r = Ad / As;
            fit.sy *= r;
            fit.oy = -half(int_part(Hd * (r - 1.0)));
        }
        break;
    case fit_pad:
        // Fit the whole picture and centre it between bars.
        if (wider) {
            // With the same two rasters r = 0.75, sy drops from 0.667 to 0.5, and the 360 lines
            // leave 120 over, so oy = 60.
            const double r = Ad / As;
            fit.sy *= r;
            fit.oy = half(int_part(Hd * (1.0 - r)));
        } else {
            const double r = As / Ad;
            fit.sx *= r;
            fit.ox = half(int_part(Wd * (1.0 - r)));
        }
        break;
    case fit_not_scaled:
        fit.sx = fit.sy = 1.0;
        fit.ox = half(int64_t(Wd) - w);
        fit.oy = half(int64_t(Hd) - h);
        break;
    default:
        // Centring uses the picture's own scaled size, so one smaller than its source raster sits
        // in the middle of the target.
        fit.ox = half(int64_t(Wd) - int_part(w * fit.sx));
        fit.oy = half(int64_t(Hd) - int_part(h * fit.sy));
        break;
    }
    return fit;
}

RASTER_FIT fit_picture_to_raster(int32_t w, int32_t h, const VIDEO_RASTER& source, const VIDEO_RASTER& target,
                                 int fit_mode, int fit_argument)
{
    if (source.IsEmpty())
        return fit_raster_by_size(w, h, target, fit_argument);
    return fit_raster_to_raster(w, h, source, target, fit_mode);
}

QString raster_conversion_text(const VIDEO_RASTER& target, const VIDEO_RASTER& source, const QString& name,
                               int fit_mode, int fit_argument)
{
    QString text = name.isEmpty() ? QStringLiteral("Converting resolution from original ")
                                  : QStringLiteral("Converting resolution of \"%1\" from original ").arg(name);
    text += describe_raster(source);
    text += QStringLiteral(" to ");
    text += describe_raster(target);
    // Equal aspects add no fit name, because fit_raster_to_raster then ignores the mode.
    if (source.IsEmpty())
        text += QString::fromUtf16(by_size_name(fit_argument));
    else if (source.aspect != target.aspect)
        text += QString::fromUtf16(to_raster_name(fit_mode));
    return text;
}

bool report_raster_conversion(const VIDEO_RASTER& target, const VIDEO_RASTER& source, const QString& name,
                              int fit_mode, int fit_argument)
{
    // Options never made are the defaults, under which nothing is reported.
    const DEBUG_OPTIONS* options = current_debug_options();
    if (!options || !options->prompt_if_converting)
        return false;
    report_error(raster_conversion_text(target, source, name, fit_mode, fit_argument));
    return true;
}
