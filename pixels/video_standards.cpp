/*
 * Answers questions about video standards from constant tables and keeps no mutable state, so the
 * calls need no order. Lookups by code index one table and fall back to a null row, family_none or
 * "Unknown" for codes outside it. Going the other way, a raster or bare frame size is tested
 * against ordered candidate lists, and the first hit decides the code. Naming a raster uses a
 * separate list of sizes, so a raster's name and its identified standard can differ.
 */
#include "pixels/video_standards.h"

#include "pixels/video_raster.h"

#include <QString>
#include <iterator>

namespace
{
// The rows and the named sizes share these doubles, and video_standard_name compares aspects with
// ==, so a raster whose aspect differs even in the last bit is named "Custom".
constexpr double a43 = aspect_4x3;
constexpr double a169 = aspect_16x9;

// One row per code, in code order. The variants (10-12, 14-21) share the raster of their
// base code; their rate and interlacing are what a format takes for them.
const VIDEO_STANDARD_ROW standard_rows[vs_count] = {
    {vs_custom, u"custom", 0, 0, a43, 0, 0, u"Custom", family_none},
    {vs_vga, u"vga", 640, 480, a43, 30, 0, u"VGA", family_ntsc},
    {vs_ntsc, u"ntsc", 720, 486, a43, 60, 1, u"NTSC", family_ntsc},
    {vs_pal, u"pal", 720, 576, a43, 50, 1, u"PAL", family_pal},
    {vs_palvga, u"palvga", 768, 576, a43, 25, 0, u"PAL VGA", family_pal},
    {vs_ntsc_16x9, u"ntsc_16x9", 720, 486, a169, 60, 1, u"NTSC 16x9", family_ntsc},
    {vs_pal_16x9, u"pal_16x9", 720, 576, a169, 50, 1, u"PAL 16x9", family_pal},
    {vs_dpsntsc, u"dpsntsc", 720, 480, a43, 60, 1, u"DPS NTSC", family_ntsc},
    {vs_720p, u"720p", 1280, 720, a169, 60, 0, u"HD 720P", family_hd},
    {vs_1080i, u"1080i", 1920, 1080, a169, 60, 1, u"HD 1080I", family_hd},
    {vs_unknown, nullptr, 0, 0, a43, 30, 0, u"Unknown", family_none},
    {vs_720p59, u"720p59", 1280, 720, a169, 60, 0, u"HD 720P", family_hd},
    {vs_1035i29, u"1035i29", 1920, 1035, a169, 60, 1, u"HD 1035I", family_hd},
    {vs_1035i, u"1035i", 1920, 1035, a169, 60, 1, u"HD 1035I", family_hd},
    {vs_1080i25, u"1080i25", 1920, 1080, a169, 50, 1, u"HD 1080I", family_hd},
    {vs_1080i29, u"1080i29", 1920, 1080, a169, 60, 1, u"HD 1080I", family_hd},
    {vs_1080p23, u"1080p23", 1920, 1080, a169, 24, 0, u"HD 1080P", family_hd},
    {vs_1080p24, u"1080p24", 1920, 1080, a169, 24, 0, u"HD 1080P", family_hd},
    {vs_1080p23sf, u"1080p23SF", 1920, 1080, a169, 24, 0, u"HD 1080P", family_hd},
    {vs_1080p24sf, u"1080p24SF", 1920, 1080, a169, 24, 0, u"HD 1080P", family_hd},
    {vs_1080i23, u"1080i23", 1920, 1080, a169, 24, 1, u"HD 1080I", family_hd},
    {vs_1080i24, u"1080i24", 1920, 1080, a169, 24, 1, u"HD 1080I", family_hd},
    {vs_pal572, nullptr, 720, 572, a43, 50, 1, u"PAL572", family_pal},
    {vs_pal572_16x9, nullptr, 720, 572, a169, 50, 1, u"PAL572 16x9", family_pal},
    {vs_dpsntsc_16x9, u"dpsntsc_16x9", 720, 480, a169, 60, 1, u"DPS NTSC 16x9", family_ntsc},
    {vs_ntsc487, u"ntsc487", 720, 487, a43, 60, 1, u"NTSC 487", family_ntsc},
    {vs_ntsc487_16x9, u"ntsc487_16x9", 720, 487, a169, 60, 1, u"NTSC 487 16x9", family_ntsc},
};

// Shape matching tries the standards in this order; the first of a shape wins.
constexpr int proportion_order[] = {vs_ntsc,   vs_ntsc_16x9, vs_ntsc487, vs_ntsc487_16x9, vs_pal,
                                    vs_pal_16x9, vs_dpsntsc, vs_dpsntsc_16x9, vs_pal572, vs_pal572_16x9,
                                    vs_vga,    vs_palvga,    vs_720p,    vs_1080i,        vs_1035i};

// The candidates for a host's frame size.
constexpr int host_size_order[] = {vs_ntsc, vs_ntsc487, vs_vga,  vs_pal,   vs_palvga,
                                   vs_dpsntsc, vs_720p, vs_1080i, vs_1035i, vs_pal572};

// The sizes that have a name of their own; everything else is "Custom".
struct NAMED_RASTER {
    int32_t width;
    int32_t height;
    // Tells apart entries of equal size, such as the two 720 x 486 ones.
    double aspect;
    const char16_t* name;
};
constexpr NAMED_RASTER named_rasters[] = {
    {720, 486, a43, u"NTSC"},          {720, 486, a169, u"NTSC 16x9"},
    {720, 487, a43, u"NTSC 487"},      {720, 487, a169, u"NTSC 487 16x9"},
    {720, 576, a43, u"PAL"},           {720, 576, a169, u"PAL 16x9"},
    {768, 576, a43, u"PAL VGA"},       {640, 480, a43, u"VGA"},
    {1280, 720, a169, u"HD 720P"},     {1920, 1080, a169, u"HD 1080I"},
    {1920, 1035, a169, u"HD 1035I"},
};

// The member pointer lets one loop serve both the exact-size and the proportions search. The range
// is half-open and its order is the priority.
int first_of(const int* begin, const int* end, bool (VIDEO_RASTER::*test)(const VIDEO_RASTER&) const,
             int32_t width, int32_t height)
{
    // 0 is also vs_custom, so callers read "no standard" and "custom" as the same answer.
    if (width <= 0 || height <= 0)
        return 0;
    for (const int* code = begin; code != end; ++code) {
        const VIDEO_RASTER standard(*code);
        // A host gives no aspect, so the candidate borrows that of the standard under test and
        // only width and height can decide.
        const VIDEO_RASTER candidate(width, height, standard.aspect);
        if ((candidate.*test)(standard))
            return *code;
    }
    return 0;
}
} // namespace

const VIDEO_STANDARD_ROW* video_standard_row(int code)
{
    if (code < 0 || code >= vs_count)
        return nullptr;
    // Indexing relies on the rows standing in code order; the row's own code field is not
    // consulted. The pointer refers to static storage, so callers must not free it.
    return &standard_rows[code];
}

VIDEO_FAMILY video_standard_family(int code)
{
    const VIDEO_STANDARD_ROW* row = video_standard_row(code);
    return row ? row->family : family_none;
}

bool standard_name(int code, QString& name)
{
    const VIDEO_STANDARD_ROW* row = video_standard_row(code);
    if (!row)
        row = &standard_rows[vs_unknown];
    name = QString::fromUtf16(row->name);
    // The row test catches codes outside the table: 27 was redirected to the "Unknown" row above,
    // so it gives that name and false.
    return code != vs_custom && code != vs_unknown && row != &standard_rows[vs_unknown];
}

bool video_standard_name(const VIDEO_RASTER& raster, QString& name)
{
    if (raster.IsEmpty()) {
        name = QStringLiteral("Unknown");
        return false;
    }
    for (const NAMED_RASTER& named : named_rasters) {
        if (raster.Width() == named.width && raster.Height() == named.height && raster.aspect == named.aspect) {
            name = QString::fromUtf16(named.name);
            return true;
        }
    }
    name = QStringLiteral("Custom");
    return false;
}

int IdentifyVideoStandard(const VIDEO_RASTER& raster)
{
    const int exact = raster.GetStandard();
    // Only a positive code counts as exact; 0 goes on to the shape search.
    if (exact > 0)
        return exact;
    for (int code : proportion_order) {
        // Shapes repeat in the list, so order matters: 3840 x 2160 at 16:9 gives vs_720p, as it
        // stands before vs_1080i.
        if (raster.SameShape(VIDEO_RASTER(code)))
            return code;
    }
    return 0;
}

int standard_for_size(int32_t width, int32_t height)
{
    // The listed sizes all differ, so order has no effect here. The list holds no 16x9 variants:
    // 720 x 486 gives vs_ntsc.
    return first_of(std::begin(host_size_order), std::end(host_size_order), &VIDEO_RASTER::Matches, width, height);
}

int standard_for_proportions(int32_t width, int32_t height)
{
    // Here order does decide: even 1920 x 1080 gives vs_720p, so try standard_for_size first when
    // the exact standard matters.
    return first_of(std::begin(host_size_order), std::end(host_size_order), &VIDEO_RASTER::SameShape, width,
                    height);
}
