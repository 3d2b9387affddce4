// The video standards: one table of the 27 standard codes with their rasters, rates,
// names and families, and the rules that name a raster and identify its standard.
#pragma once

#include <cstdint>

class QString;
struct VIDEO_RASTER;

enum VIDEO_STANDARD : int {
    vs_custom = 0,
    vs_vga = 1,
    vs_ntsc = 2,
    vs_pal = 3,
    vs_palvga = 4,
    vs_ntsc_16x9 = 5,
    vs_pal_16x9 = 6,
    vs_dpsntsc = 7,
    vs_720p = 8,
    vs_1080i = 9,
    vs_unknown = 10,
    vs_720p59 = 11,
    vs_1035i29 = 12,
    vs_1035i = 13,
    vs_1080i25 = 14,
    vs_1080i29 = 15,
    vs_1080p23 = 16,
    vs_1080p24 = 17,
    vs_1080p23sf = 18,
    vs_1080p24sf = 19,
    vs_1080i23 = 20,
    vs_1080i24 = 21,
    vs_pal572 = 22,
    vs_pal572_16x9 = 23,
    vs_dpsntsc_16x9 = 24,
    vs_ntsc487 = 25,
    vs_ntsc487_16x9 = 26,
    vs_count = 27
};

// What the hardware settings' family tests answer for a code.
enum VIDEO_FAMILY : int { family_none = 0, family_ntsc = 1, family_pal = 2, family_hd = 3 };

struct VIDEO_STANDARD_ROW {
    int code;
    const char16_t* keyword;   // null for codes the "video_standard" list has no word for
    int32_t width;             // 0 for custom and unknown
    int32_t height;
    double aspect;
    int32_t rate;              // 0 for custom: the format keeps its own
    int32_t interlaced;
    const char16_t* name;
    VIDEO_FAMILY family;
};

// The row of a code, or null outside 0..26.
const VIDEO_STANDARD_ROW* video_standard_row(int code);
VIDEO_FAMILY video_standard_family(int code);

// The table's name ("Unknown" outside it); false for "Custom" and "Unknown".
bool standard_name(int code, QString& name);
// Names a raster by its size, the aspect compared exactly: "Unknown" for an empty raster,
// the standard's name for the named sizes, "Custom" for every other raster (720 x 480 and
// 720 x 572 included). False for "Unknown" and "Custom".
bool video_standard_name(const VIDEO_RASTER& raster, QString& name);

// The exact standard when there is one, else the first standard of the same shape
// (aspect and width:height), else 0; an empty raster gives 0.
int IdentifyVideoStandard(const VIDEO_RASTER& raster);

// A host's frame size: the standard whose raster has that exact size (at the standard's
// own aspect), or the same proportions; 0 when none and for a size that is not positive.
int standard_for_size(int32_t width, int32_t height);
int standard_for_proportions(int32_t width, int32_t height);
