// Raster fitting: the scale factors and offsets of every fit, the double-arithmetic traps
// the rules rely on, degenerate rasters, and the report line's text.
#include "pixels/raster_fit.h"
#include "pixels/video_raster.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
// Both aspects are written as quotients because a169 / a43 comes out a hair below 4/3 in double
// arithmetic, and the clip offsets -119 and -179 expected below depend on that.
constexpr double a43 = 4.0 / 3.0;
constexpr double a169 = 16.0 / 9.0;

const VIDEO_RASTER ntsc(720, 486, a43);
const VIDEO_RASTER ntsc_wide(720, 486, a169);
const VIDEO_RASTER pal(720, 576, a43);
const VIDEO_RASTER hd(1920, 1080, a169);
// A default-built raster is empty. As a source it makes fit_picture_to_raster ignore the fit mode
// and follow its last argument instead.
const VIDEO_RASTER unknown;

// One row checks the same numbers through a direct fit function and through fit_picture_to_raster.
// The scales apply to the picture; the offsets place its corner in the target in whole pixels and
// turn negative when the picture overhangs the target.
struct FIT_CASE {
    const char* what;
    int32_t w;
    int32_t h;
    VIDEO_RASTER source;
    VIDEO_RASTER target;
    int mode;   // the fit mode, or the fit argument for an unknown source
    double sx;
    double sy;
    int32_t ox;
    int32_t oy;
};

// The scales are compared within four units in the last place, so a row may write its formula in
// its own order of operations. The offsets must agree exactly, because truncation to a whole pixel
// is part of the rule. The caller's SCOPED_TRACE names the row on a failure.
void expect_fit(const FIT_CASE& c, const RASTER_FIT& fit)
{
    EXPECT_DOUBLE_EQ(fit.sx, c.sx);
    EXPECT_DOUBLE_EQ(fit.sy, c.sy);
    EXPECT_EQ(fit.ox, c.ox);
    EXPECT_EQ(fit.oy, c.oy);
}

TEST(RasterFit, RasterToRaster)
{
    // Centring halves the space left after scaling. In the padded 4:3 to 16:9 row sx is 1920 / 720
    // * 0.75 = 2, so the picture becomes 1440 wide and (1920 - 1440) / 2 = 240. In the row with
    // the bare mode 7, 360 x 243 grows to 960 x 540, which leaves 480 and 270.
    const FIT_CASE cases[] = {
        // Equal aspects: only the resolution changes, whatever the mode.
        {"equal aspects, clip", 720, 486, ntsc, pal, fit_clip, 1.0, 576.0 / 486.0, 0, 0},
        {"equal aspects, not scaled", 720, 486, ntsc, pal, fit_not_scaled, 1.0, 576.0 / 486.0, 0, 0},
        // 16:9 into 4:3: r = 1.3333..., and 720 * (r - 1) is 239.99999999999994, so -(239/2).
        {"wider source clipped", 720, 486, ntsc_wide, ntsc, fit_clip, a169 / a43, 1.0, -119, 0},
        {"wider source padded", 720, 486, ntsc_wide, ntsc, fit_pad, 1.0, 0.75, 0, 60},
        {"wider source not scaled", 640, 400, ntsc_wide, ntsc, fit_not_scaled, 1.0, 1.0, 40, 43},
        {"wider source scaled to fit", 720, 486, ntsc_wide, ntsc, fit_scale, 1.0, 1.0, 0, 0},
        // 4:3 into 16:9.
        // 1080 * (r - 1) is 359.99999999999994 here too.
        {"narrower source clipped", 720, 486, ntsc, hd, fit_clip, 1920.0 / 720.0, 1080.0 / 486.0 * (a169 / a43), 0,
         -179},
        {"narrower source padded", 720, 486, ntsc, hd, fit_pad, 1920.0 / 720.0 * (a43 / a169), 1080.0 / 486.0, 240,
         0},
        {"narrower source scaled to fit a smaller picture", 360, 243, ntsc, hd, 7, 1920.0 / 720.0,
         1080.0 / 486.0, 480, 270},
        {"not scaled, picture larger than the target", 2000, 1200, ntsc, hd, fit_not_scaled, 1.0, 1.0, -40, -60},
    };
    for (const FIT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        expect_fit(c, fit_raster_to_raster(c.w, c.h, c.source, c.target, c.mode));
        // With a known source the last argument must have no effect. The first row shows it:
        // following fit_no_scaling would give a height scale of 1.0, not 576 / 486.
        expect_fit(c, fit_picture_to_raster(c.w, c.h, c.source, c.target, c.mode, fit_no_scaling));
    }
}

TEST(RasterFit, DoubleArithmeticOfTheClipOffset)
{
    // The offset is taken from the product as double arithmetic gives it, not from 240.
    const double r = a169 / a43;
    // The comparison is exact on purpose: 240 lies two units in the last place away, so
    // EXPECT_DOUBLE_EQ would accept it and the test would no longer prove anything.
    EXPECT_EQ(720 * (r - 1.0), 239.99999999999994);
    // Rounding the product to 240 before halving would give -120 here.
    EXPECT_EQ(fit_raster_to_raster(720, 486, ntsc_wide, ntsc, fit_clip).ox, -119);
}

TEST(RasterFit, UnknownResolution)
{
    // For the height row, sx = 720 / 648 makes the picture about 355.6 wide, and (720 - 355.6) / 2
    // truncates to 182. For the width row, sy = 0.9 makes it 216 high, and (486 - 216) / 2 = 135.
    const FIT_CASE cases[] = {
        {"full screen", 320, 240, unknown, ntsc, fit_scale_full_screen, 720.0 / 320.0, 486.0 / 240.0, 0, 0},
        {"any other argument is full screen", 320, 240, unknown, ntsc, 9, 720.0 / 320.0, 486.0 / 240.0, 0, 0},
        // W/(H*A) = 720 / 648: square pixels widened to the raster's pixel aspect.
        {"maintaining height", 320, 240, unknown, ntsc, fit_preserve_height, 720.0 / 648.0, 1.0, 182, 123},
        {"maintaining width", 320, 240, unknown, ntsc, fit_preserve_width, 1.0, 648.0 / 720.0, 200, 135},
        {"not scaled keeps its size and is centred", 320, 240, unknown, ntsc, fit_no_scaling, 1.0, 1.0, 200, 123},
        {"not scaled, odd difference truncates", 321, 241, unknown, ntsc, fit_no_scaling, 1.0, 1.0, 199, 122},
        {"not scaled, larger picture", 1000, 600, unknown, ntsc, fit_no_scaling, 1.0, 1.0, -140, -57},
    };
    for (const FIT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        expect_fit(c, fit_raster_by_size(c.w, c.h, c.target, c.mode));
        // The source is unknown here, so the row's argument decides and the fit_clip passed as the
        // mode must not show in the result.
        expect_fit(c, fit_picture_to_raster(c.w, c.h, c.source, c.target, fit_clip, c.mode));
    }
}

// Sizes that leave nothing to divide by give an unscaled picture at the origin, never an
// infinite or undefined result.
TEST(RasterFit, DegenerateRastersAndPictures)
{
    const VIDEO_RASTER no_lines(720, 0, a43);
    // A zero aspect would make the divisor in W/(H*A) zero, just as a zero height does in the
    // raster above.
    const VIDEO_RASTER no_aspect(720, 486, 0.0);
    const FIT_CASE cases[] = {
        {"empty picture", 0, 0, unknown, ntsc, fit_scale_full_screen, 1.0, 1.0, 0, 0},
        {"negative picture", -5, 10, unknown, ntsc, fit_preserve_height, 1.0, 1.0, 0, 0},
        {"target without lines", 320, 240, unknown, no_lines, fit_preserve_width, 1.0, 1.0, 0, 0},
        {"target without aspect", 320, 240, unknown, no_aspect, fit_preserve_height, 1.0, 1.0, 0, 0},
    };
    for (const FIT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        expect_fit(c, fit_raster_by_size(c.w, c.h, c.target, c.mode));
    }
    for (int mode : {fit_scale, fit_clip, fit_pad, fit_not_scaled}) {
        SCOPED_TRACE(mode);
        // expect_fit reads just the scales and offsets of this row, so its sizes and rasters stay
        // empty and the calls below bring their own.
        const FIT_CASE same{"", 0, 0, {}, {}, 0, 1.0, 1.0, 0, 0};
        expect_fit(same, fit_raster_to_raster(720, 486, unknown, ntsc, mode));
        expect_fit(same, fit_raster_to_raster(720, 486, ntsc, no_lines, mode));
        expect_fit(same, fit_raster_to_raster(720, 486, no_aspect, ntsc_wide, mode));
    }
    // An extreme picture holds its offsets to the 32-bit range.
    const RASTER_FIT huge = fit_raster_to_raster(2147483647, 2147483647, ntsc_wide, ntsc, fit_scale);
    EXPECT_LE(huge.ox, 0);
    EXPECT_LE(huge.oy, 0);
}

TEST(RasterFit, ReportLine)
{
    const VIDEO_RASTER odd(1000, 500, 2.0);
    // The target stands before the source, as in the arguments of raster_conversion_text and the
    // reverse of FIT_CASE. An empty name drops the quoted part of the sentence.
    const struct {
        const char* what;
        VIDEO_RASTER target;
        VIDEO_RASTER source;
        const char* name;
        int mode;
        int argument;
        const char* text;
    } cases[] = {
        {"equal aspects name no mode", pal, ntsc, "logo", fit_clip, fit_no_scaling,
         "Converting resolution of \"logo\" from original NTSC to PAL"},
        {"aspects differ", ntsc, ntsc_wide, "", fit_clip, fit_no_scaling,
         "Converting resolution from original NTSC 16x9 to NTSC by clipping"},
        {"padding", ntsc, hd, "", fit_pad, 0, "Converting resolution from original HD 1080I to NTSC by padding"},
        {"not scaling", ntsc, hd, "", fit_not_scaled, 0,
         "Converting resolution from original HD 1080I to NTSC by not scaling"},
        {"scaling", ntsc, hd, "", 5, 0, "Converting resolution from original HD 1080I to NTSC by scaling to fit"},
        {"unknown source takes the fit argument", ntsc, unknown, "custom character", fit_clip, fit_preserve_height,
         "Converting resolution of \"custom character\" from original (unknown resolution) to NTSC by "
         "maintaining height"},
        {"by width", ntsc, unknown, "", fit_clip, fit_preserve_width,
         "Converting resolution from original (unknown resolution) to NTSC by maintaining width"},
        {"by no scaling", ntsc, unknown, "", fit_clip, fit_no_scaling,
         "Converting resolution from original (unknown resolution) to NTSC by not scaling"},
        {"full screen", ntsc, unknown, "", fit_clip, fit_scale_full_screen,
         "Converting resolution from original (unknown resolution) to NTSC by scaling to full screen"},
        {"a raster without a name", odd, VIDEO_RASTER(720, 480, a43), "", fit_pad, 0,
         "Converting resolution from original (720 x 480 pixels, screen aspect 1.333333) to (1000 x 500 pixels, "
         "screen aspect 2.000000) by padding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raster_conversion_text(c.target, c.source, QString::fromUtf8(c.name), c.mode, c.argument),
                  QString::fromUtf8(c.text));
    }
}
} // namespace
