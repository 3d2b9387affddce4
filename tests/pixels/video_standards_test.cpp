// The standards table row by row, and the rules that identify and name a raster.
#include "core/choice.h"
#include "klang/settings.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
// These must be the same quotients the standards table holds, since the tests compare aspects with
// EXPECT_EQ and a difference in the last bit would fail.
constexpr double a43 = 4.0 / 3.0;
constexpr double a169 = 16.0 / 9.0;

// What one code must give through the lookups: the raster built from it, the rate and interlacing
// a fresh VIDEO_FORMAT takes from it, its display name and its family. Several codes may share a
// raster and a name, as the 1080 variants do.
struct STANDARD_CASE {
    int code;
    const char* keyword;   // null: no word in the list
    int32_t width;
    int32_t height;
    double aspect;
    int32_t rate;
    int32_t interlaced;
    const char* name;
    VIDEO_FAMILY family;
};

// Held against the table of standards row by row.
const STANDARD_CASE standard_cases[] = {
    {0, "custom", 0, 0, a43, 30, 0, "Custom", family_none},   // a fresh format takes 30p
    {1, "vga", 640, 480, a43, 30, 0, "VGA", family_ntsc},
    {2, "ntsc", 720, 486, a43, 60, 1, "NTSC", family_ntsc},
    {3, "pal", 720, 576, a43, 50, 1, "PAL", family_pal},
    {4, "palvga", 768, 576, a43, 25, 0, "PAL VGA", family_pal},
    {5, "ntsc_16x9", 720, 486, a169, 60, 1, "NTSC 16x9", family_ntsc},
    {6, "pal_16x9", 720, 576, a169, 50, 1, "PAL 16x9", family_pal},
    {7, "dpsntsc", 720, 480, a43, 60, 1, "DPS NTSC", family_ntsc},
    {8, "720p", 1280, 720, a169, 60, 0, "HD 720P", family_hd},
    {9, "1080i", 1920, 1080, a169, 60, 1, "HD 1080I", family_hd},
    {10, nullptr, 0, 0, a43, 30, 0, "Unknown", family_none},
    {11, "720p59", 1280, 720, a169, 60, 0, "HD 720P", family_hd},
    {12, "1035i29", 1920, 1035, a169, 60, 1, "HD 1035I", family_hd},
    {13, "1035i", 1920, 1035, a169, 60, 1, "HD 1035I", family_hd},
    {14, "1080i25", 1920, 1080, a169, 50, 1, "HD 1080I", family_hd},
    {15, "1080i29", 1920, 1080, a169, 60, 1, "HD 1080I", family_hd},
    {16, "1080p23", 1920, 1080, a169, 24, 0, "HD 1080P", family_hd},
    {17, "1080p24", 1920, 1080, a169, 24, 0, "HD 1080P", family_hd},
    {18, "1080p23SF", 1920, 1080, a169, 24, 0, "HD 1080P", family_hd},
    {19, "1080p24SF", 1920, 1080, a169, 24, 0, "HD 1080P", family_hd},
    {20, "1080i23", 1920, 1080, a169, 24, 1, "HD 1080I", family_hd},
    {21, "1080i24", 1920, 1080, a169, 24, 1, "HD 1080I", family_hd},
    {22, nullptr, 720, 572, a43, 50, 1, "PAL572", family_pal},
    {23, nullptr, 720, 572, a169, 50, 1, "PAL572 16x9", family_pal},
    {24, "dpsntsc_16x9", 720, 480, a169, 60, 1, "DPS NTSC 16x9", family_ntsc},
    {25, "ntsc487", 720, 487, a43, 60, 1, "NTSC 487", family_ntsc},
    {26, "ntsc487_16x9", 720, 487, a169, 60, 1, "NTSC 487 16x9", family_ntsc},
};

TEST(VideoStandards, EveryCodeThroughTheLookups)
{
    // A standard added without a row here stops the test at once, before the loop could pass
    // without having covered it.
    ASSERT_EQ(std::size(standard_cases), size_t(vs_count));
    for (const STANDARD_CASE& c : standard_cases) {
        SCOPED_TRACE(c.code);
        const VIDEO_RASTER raster(c.code);
        EXPECT_EQ(raster.left, 0);
        EXPECT_EQ(raster.top, 0);
        EXPECT_EQ(raster.Width(), c.width);
        EXPECT_EQ(raster.Height(), c.height);
        EXPECT_EQ(raster.aspect, c.aspect);   // exactly the constant, so exact matching works

        // The format is new for each row, so a rate left over from the row before cannot hide a
        // missing one.
        VIDEO_FORMAT format;
        format.SetRaster(raster, c.code);
        EXPECT_EQ(format.rate, c.rate);
        EXPECT_EQ(format.interlaced, c.interlaced);
        EXPECT_TRUE(format.Matches(raster));

        QString name;
        // The result tells whether the code names a real standard. The text is filled in either
        // way: code 0 returns false and still gives "Custom".
        EXPECT_EQ(standard_name(c.code, name), c.code != vs_custom && c.code != vs_unknown);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(video_standard_family(c.code), c.family);

        const VIDEO_STANDARD_ROW* row = video_standard_row(c.code);
        ASSERT_NE(row, nullptr);
        // Finds a row that has slipped out of place: the row returned for a code must carry that
        // same code.
        EXPECT_EQ(row->code, c.code);
        if (c.keyword) {
            ASSERT_NE(row->keyword, nullptr);
            EXPECT_EQ(QString::fromUtf16(row->keyword), QString::fromLatin1(c.keyword));
        } else {
            EXPECT_EQ(row->keyword, nullptr);
        }

        // A raster of a variant identifies as its base standard; every named size
        // identifies as a standard with the same raster.
        if (c.width > 0) {
            // The rasters are compared rather than the codes. Code 14, for example, identifies as
            // 9, because both are 1920 x 1080 at 16:9.
            const int identified = IdentifyVideoStandard(raster);
            EXPECT_TRUE(VIDEO_RASTER(identified).Matches(raster)) << identified;
            EXPECT_TRUE(raster.IsKnownStandard());
        }
    }
}

TEST(VideoStandards, CodesOutsideTheTable)
{
    // -1 and 27 lie directly outside the valid range of 0 to 26, where an off-by-one in the bounds
    // check would show; the others are far out.
    for (int code : {-1, 27, 100, -100000}) {
        SCOPED_TRACE(code);
        const VIDEO_RASTER raster(code);
        EXPECT_EQ(raster.Width(), 0);
        EXPECT_EQ(raster.Height(), 0);
        // A code outside the table gives a raster without size but with a 4:3 aspect, unlike a
        // default-built raster, whose aspect is 0.
        EXPECT_EQ(raster.aspect, a43);
        QString name;
        EXPECT_FALSE(standard_name(code, name));
        EXPECT_EQ(name, "Unknown");
        EXPECT_EQ(video_standard_row(code), nullptr);
        EXPECT_EQ(video_standard_family(code), family_none);

        // The format keeps the rate it had.
        VIDEO_FORMAT format;
        // PAL goes in first so that the format holds 50 and 1. Falling back to a fresh format's 30
        // and 0 for a bad code would then be noticed.
        format.SetRaster(VIDEO_RASTER(vs_pal), vs_pal);
        format.SetRaster(VIDEO_RASTER(800, 600, a43), code);
        EXPECT_EQ(format.rate, 50);
        EXPECT_EQ(format.interlaced, 1);
        EXPECT_EQ(format.Width(), 800);
    }
}

// The list the settings and the hardware command take: its words in its own order, each
// standing for the code of the same word in the table.
TEST(VideoStandards, ChoiceListAgreesWithTheTable)
{
    const char* expected[] = {"ntsc",    "vga",     "pal",       "palvga",    "custom",   "ntsc_16x9",
                              "pal_16x9", "720p",   "720p59",    "1080i",     "1080i29",  "1080i25",
                              "1035i",   "1035i29", "1080p23",   "1080p24",   "1080i23",  "1080i24",
                              "1080p23SF", "1080p24SF", "dpsntsc", "dpsntsc_16x9", "ntsc487", "ntsc487_16x9"};
    // The 24 words are the 27 codes less the three without a word: 10, 22 and 23. The count is
    // asserted because the loop below indexes the list by it.
    ASSERT_EQ(choice_count(video_standard_choices), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const CHOICE_TABLE_ENTRY& entry = video_standard_choices[i];
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(QString::fromUtf16(entry.keyword), QString::fromLatin1(expected[i]));
        // Goes from the word's value back to the table, so a word paired with the wrong code fails
        // even when its place in the list is right.
        const VIDEO_STANDARD_ROW* row = video_standard_row(entry.value);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->keyword, nullptr);
        EXPECT_EQ(QString::fromUtf16(row->keyword), QString::fromUtf16(entry.keyword));
    }
}

// Keeps three answers about one raster apart. standard is the exact match: -1 for an empty raster,
// 0 for one that fits no standard. identified also accepts equal proportions and falls back to 0.
// name and named are what video_standard_name fills in and returns.
struct RASTER_CASE {
    const char* what;
    int32_t width;
    int32_t height;
    double aspect;
    int standard;      // VIDEO_RASTER::GetStandard
    int identified;    // IdentifyVideoStandard
    const char* name;  // video_standard_name
    bool named;
};

// The order of the standards decides ties between equal shapes: 1024 x 768 fits both VGA and PAL
// VGA and takes 1, and 3840 x 2160 fits both 720p and 1080 and takes 8. The last two rows separate
// the tolerances: an aspect off by 1e-9 fails the exact match but is still identified, one off by
// 1e-5 is neither.
const RASTER_CASE raster_cases[] = {
    {"empty", 0, 0, 0.0, -1, 0, "Unknown", false},
    {"no aspect", 720, 486, 0.0, -1, 0, "Unknown", false},
    {"no lines", 720, 0, a43, -1, 0, "Unknown", false},
    {"ntsc", 720, 486, a43, 2, 2, "NTSC", true},
    {"ntsc 16x9", 720, 486, a169, 5, 5, "NTSC 16x9", true},
    {"ntsc 487", 720, 487, a43, 25, 25, "NTSC 487", true},
    {"ntsc 487 16x9", 720, 487, a169, 26, 26, "NTSC 487 16x9", true},
    {"vga", 640, 480, a43, 1, 1, "VGA", true},
    {"pal", 720, 576, a43, 3, 3, "PAL", true},
    {"pal 16x9", 720, 576, a169, 6, 6, "PAL 16x9", true},
    {"pal vga", 768, 576, a43, 4, 4, "PAL VGA", true},
    {"dps ntsc is a standard without a name", 720, 480, a43, 7, 7, "Custom", false},
    {"dps ntsc 16x9", 720, 480, a169, 24, 24, "Custom", false},
    {"720p", 1280, 720, a169, 8, 8, "HD 720P", true},
    {"1080 whatever variant made it", 1920, 1080, a169, 9, 9, "HD 1080I", true},
    {"1035", 1920, 1035, a169, 13, 13, "HD 1035I", true},
    {"pal572", 720, 572, a43, 22, 22, "Custom", false},
    {"pal572 16x9", 720, 572, a169, 23, 23, "Custom", false},
    {"twice ntsc by proportion", 1440, 972, a43, 0, 2, "Custom", false},
    {"twice pal 16x9 by proportion", 1440, 1152, a169, 0, 6, "Custom", false},
    {"vga shape comes before pal vga", 1024, 768, a43, 0, 1, "Custom", false},
    {"uhd takes the first 16:9 hd shape", 3840, 2160, a169, 0, 8, "Custom", false},
    {"pal vga size at 16:9", 768, 576, a169, 0, 0, "Custom", false},
    {"no such shape", 800, 500, a43, 0, 0, "Custom", false},
    {"aspect a hair off is no exact match", 720, 486, a43 + 1e-9, 0, 2, "Custom", false},
    {"aspect off by more than 1e-6", 720, 486, a43 + 1e-5, 0, 0, "Custom", false},
};

TEST(VideoStandards, IdentifyAndNameRasters)
{
    for (const RASTER_CASE& c : raster_cases) {
        SCOPED_TRACE(c.what);
        const VIDEO_RASTER raster(c.width, c.height, c.aspect);
        EXPECT_EQ(raster.GetStandard(), c.standard);
        // Both -1 and 0 mean that no standard matched, so only a positive code counts as known.
        EXPECT_EQ(raster.IsKnownStandard(), c.standard > 0);
        EXPECT_EQ(IdentifyVideoStandard(raster), c.identified);
        QString name;
        EXPECT_EQ(video_standard_name(raster, name), c.named);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
    }
    QString name;
    // The same standard has a name when asked for by code, although its raster is reported as
    // "Custom" in the rows above.
    EXPECT_TRUE(standard_name(vs_dpsntsc, name));
    EXPECT_EQ(name, "DPS NTSC");
}

TEST(VideoStandards, ExactPredicates)
{
    using PREDICATE = bool (VIDEO_RASTER::*)() const;
    // The list holds one code per distinct raster. Adding a variant such as 1080i25 would break
    // the pairwise check, because its raster is the same as that of 1080i.
    const struct {
        PREDICATE test;
        int code;
    } cases[] = {
        {&VIDEO_RASTER::IsVga, vs_vga},           {&VIDEO_RASTER::IsNtsc, vs_ntsc},
        {&VIDEO_RASTER::IsNtsc16x9, vs_ntsc_16x9}, {&VIDEO_RASTER::IsNtsc487, vs_ntsc487},
        {&VIDEO_RASTER::IsNtsc487_16x9, vs_ntsc487_16x9}, {&VIDEO_RASTER::IsPal, vs_pal},
        {&VIDEO_RASTER::IsPal16x9, vs_pal_16x9},   {&VIDEO_RASTER::IsPalVga, vs_palvga},
        {&VIDEO_RASTER::IsDpsNtsc, vs_dpsntsc},    {&VIDEO_RASTER::IsDpsNtsc16x9, vs_dpsntsc_16x9},
        {&VIDEO_RASTER::Is720p, vs_720p},          {&VIDEO_RASTER::Is1080, vs_1080i},
        {&VIDEO_RASTER::Is1035, vs_1035i},         {&VIDEO_RASTER::IsPal572, vs_pal572},
        {&VIDEO_RASTER::IsPal572_16x9, vs_pal572_16x9},
    };
    // Each predicate holds for its own standard's raster and for no other.
    for (const auto& c : cases) {
        // Runs the full square of pairs, so a predicate that tests the size but forgets the aspect
        // is caught by its 16:9 or 4:3 partner.
        for (const auto& other : cases) {
            SCOPED_TRACE(testing::Message() << c.code << " on " << other.code);
            EXPECT_EQ((VIDEO_RASTER(other.code).*c.test)(), c.code == other.code);
        }
        VIDEO_RASTER near(c.code);
        // 1e-12 is far inside the 1e-6 that Matches forgives yet large enough to change the
        // double, so this shows that the predicates compare the aspect exactly.
        near.aspect += 1e-12;
        EXPECT_FALSE((near.*c.test)()) << c.code;
    }
}

TEST(VideoStandards, HostFrameSizes)
{
    // These lookups get no aspect, so 720 x 486 gives the 4:3 standard. By size 768 x 576 is PAL
    // VGA, but by proportions it reduces to 4:3 and VGA comes first. The pair -720, -486 has the
    // same quotient as NTSC, so negative sizes must be refused before any ratio is taken.
    const struct {
        int32_t width;
        int32_t height;
        int by_size;
        int by_proportions;
    } cases[] = {
        {720, 486, 2, 2},    {720, 487, 25, 25},  {640, 480, 1, 1},   {720, 576, 3, 3},
        {768, 576, 4, 1},    {720, 480, 7, 7},    {1280, 720, 8, 8},  {1920, 1080, 9, 8},
        {1920, 1035, 13, 13}, {720, 572, 22, 22}, {1440, 972, 0, 2},  {1024, 768, 0, 1},
        {800, 500, 0, 0},    {0, 0, 0, 0},        {720, 0, 0, 0},     {-720, -486, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(standard_for_size(c.width, c.height), c.by_size);
        EXPECT_EQ(standard_for_proportions(c.width, c.height), c.by_proportions);
    }
}
} // namespace
