// The crawl: its frame counts and speeds per units, the sub-pixel draw (weights summing to
// 256, a whole position a plain copy), the archive's schemas 1 to 4 with the restrict
// preference, rows cut from a graphic (a blank row skipped, each later row at its own
// rate), single fields drawn at step x n dots, the live job handing over fields 0, 1, 2 ...
// with no gap or repeat and never more than three pages a row, the page crawls, and the
// creating commands.
#include "effects_fixture.h"
#include "recording_view.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "effects/crawl.h"
#include "effects/effect_commands.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/scroll_draw.h"
#include "core/world_coords.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

class CrawlTest : public EffectsTest {
protected:
    static FIELD* AddText(KGEN_DOC& document, const QString& text, const DRECT& box)
    {
        return AddField(document, text, box);
    }

    KPTR<CRAWL> Crawl(double rate, int32_t units)
    {
        KPTR<CRAWL> crawl(new CRAWL());
        crawl->SetRate(rate);
        crawl->SetRateUnits(units);
        crawl->AttachSequence(&sequence, 0);
        return crawl;
    }

    // The crawl set up and pre-rendered on the preview graphic.
    void SetUpRows(CRAWL& crawl)
    {
        crawl.SetupRenderings();
        RenderAll(crawl);
    }

    static QByteArray Saved(EFFECT& effect) { return SavedBytes(effect); }
    static void Load(EFFECT& effect, const QByteArray& bytes) { LoadBytes(effect, bytes); }

    // The leftmost column of the band that holds a lit dot (alpha above 128); -1 for none.
    static int LeftmostLit(const FBUF& field, const INT_RECT& band)
    {
        for (int x = 0; x < field.Width(); ++x)
            for (int y = band.top; y < band.bottom; ++y)
                if ((field.GetPixel(x, y) >> 24) > 128)
                    return x;
        return -1;
    }
};

TEST(ScrollDraw, WeightsSumTo256AndAWholePositionIsAPlainCopy)
{
    EXPECT_EQ(strip_weight(0.0), 0);
    EXPECT_EQ(strip_weight(0.5), 128);
    EXPECT_EQ(strip_weight(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(strip_weight(0.999), 256);

    // Two pages of four dots: page a opaque grey ramps, page b opaque white.
    KPTR<FBUF> a(new FBUF(4, 1));
    KPTR<FBUF> b(new FBUF(4, 1));
    for (int x = 0; x < 4; ++x) {
        a->SetPixel(x, 0, argb(255, 10 * x + 1, 20, 30));
        b->SetPixel(x, 0, argb(255, 255, 255, 255));
    }
    PLACED_PICTURE pa{a.get(), INT_RECT(0, 0, 4, 1), IPOINT()};
    PLACED_PICTURE pb{b.get(), INT_RECT(0, 0, 4, 1), IPOINT()};
    KPTR<FBUF> field(new FBUF(4, 1));

    struct CASE {
        double offset;
        std::vector<uint32_t> expected;
    };
    const uint32_t w = 0xFFFFFFFF;
    const CASE cases[] = {
        // Whole offsets: the dots as they are, byte for byte.
        {0.0, {argb(255, 1, 20, 30), argb(255, 11, 20, 30), argb(255, 21, 20, 30), argb(255, 31, 20, 30)}},
        {2.0, {argb(255, 21, 20, 30), argb(255, 31, 20, 30), w, w}},
        // Half a dot: each dot and its neighbour at 128 each; opaque stays 255.
        {0.5, {argb(255, 6, 20, 30), argb(255, 16, 20, 30), argb(255, 26, 20, 30), argb(255, 143, 138, 143)}},
    };
    for (const CASE& c : cases) {
        field->Fill(0);
        draw_crawl_band(*field, 0, 1, 4, pa, pb, c.offset, false);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(field->GetPixel(x, 0), c.expected[size_t(x)]) << c.offset << " dot " << x;
    }
    // A solid picture stays solid at every fraction.
    for (const double offset : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        field->Fill(0);
        draw_crawl_band(*field, 0, 1, 4, pb, pb, offset, false);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(field->GetPixel(x, 0) >> 24, 255u) << offset;
    }
}

TEST(ScrollDraw, TheRollColumnRunsFromPageAIntoPageB)
{
    KPTR<FBUF> a(new FBUF(1, 4));
    KPTR<FBUF> b(new FBUF(1, 4));
    for (int y = 0; y < 4; ++y) {
        a->SetPixel(0, y, argb(255, y, 0, 0));
        b->SetPixel(0, y, argb(255, 100 + y, 0, 0));
    }
    PLACED_PICTURE pa{a.get(), INT_RECT(0, 0, 1, 4), IPOINT()};
    PLACED_PICTURE pb{b.get(), INT_RECT(0, 0, 1, 4), IPOINT()};
    KPTR<FBUF> field(new FBUF(1, 4));
    draw_roll_column(*field, 4, pa, pb, 3.0);
    EXPECT_EQ(field->GetPixel(0, 0), argb(255, 3, 0, 0));
    EXPECT_EQ(field->GetPixel(0, 1), argb(255, 100, 0, 0));
    EXPECT_EQ(field->GetPixel(0, 3), argb(255, 102, 0, 0));
    draw_roll_column(*field, 4, pa, pb, 3.5);
    EXPECT_EQ(field->GetPixel(0, 0), argb(255, (3 * 128 + 100 * 128 + 128) >> 8, 0, 0));
}

namespace
{
// Rows of letters (random coverage, premultiplied) with clear lines and dots between them.
void fill_rows_of_letters(FBUF& page, uint32_t seed)
{
    page.Fill(0);
    uint32_t state = seed;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int y = 0; y < page.Height(); ++y) {
        if (y % 9 >= 5)
            continue;
        for (int x = 0; x < page.Width(); ++x) {
            if (x % 7 == 6)
                continue;
            const uint32_t a = (next() >> 24) | 1u;
            const uint32_t c = next();
            page.SetPixel(x, y, argb(a, ((c >> 16) & 0xFF) % (a + 1), ((c >> 8) & 0xFF) % (a + 1), (c & 0xFF) % (a + 1)));
        }
    }
}

std::string first_difference(const FBUF& a, const FBUF& b)
{
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return "at " + std::to_string(x) + ", " + std::to_string(y);
    return {};
}
} // namespace

TEST(ScrollDraw, LinesInUseFlagTheLinesThatHoldAnyPixel)
{
    KPTR<FBUF> page(new FBUF(6, 5));
    page->Fill(0);
    page->SetPixel(3, 1, argb(0, 0, 0, 1));   // a stray colour byte counts, not alpha alone
    page->SetPixel(5, 2, argb(9, 0, 0, 0));   // outside the placed rectangle's columns
    page->SetPixel(0, 3, argb(9, 0, 0, 0));
    page->SetPixel(2, 4, argb(9, 0, 0, 0));
    const PLACED_PICTURE placed{page.get(), INT_RECT(10, 20, 14, 24), IPOINT(0, 1)};
    EXPECT_EQ(lines_in_use(placed), (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_TRUE(lines_in_use(PLACED_PICTURE()).empty());
}

TEST(ScrollDraw, OnePassFieldsAreTheLongWaysByteForByte)
{
    constexpr int width = 23;
    constexpr int height = 31;
    KPTR<FBUF> a(new FBUF(width, height)), b(new FBUF(width, height)), back(new FBUF(width + 4, height + 4));
    fill_rows_of_letters(*a, 1);
    fill_rows_of_letters(*b, 2);
    fill_rows_of_letters(*back, 3);
    for (int x = 0; x < back->Width(); x += 3)
        back->SetPixel(x, 6, argb(255, 1, 2, 3));   // some opaque dots behind
    // A background as wide as the field, its lines one after another as the field's: runs
    // of lines without letters are copied from it in one piece.
    KPTR<FBUF> frame_back(new FBUF(width, height + 3));
    fill_rows_of_letters(*frame_back, 4);
    for (int x = 0; x < width; x += 2)
        frame_back->SetPixel(x, 12, argb(255, 4, 5, 6));
    const PLACED_PICTURE whole_a{a.get(), INT_RECT(0, 0, width, height), IPOINT()};
    const PLACED_PICTURE whole_b{b.get(), INT_RECT(0, 0, width, height), IPOINT()};
    // Page b covering part of the raster only, from inside its buffer.
    const PLACED_PICTURE part_b{b.get(), INT_RECT(3, 4, 19, 26), IPOINT(2, 1)};
    const PLACED_PICTURE backgrounds[] = {
        PLACED_PICTURE(),
        PLACED_PICTURE{back.get(), INT_RECT(0, 0, width, height + 2), IPOINT(1, 1)},
        PLACED_PICTURE{back.get(), INT_RECT(-2, 5, 12, 20), IPOINT(0, 0)},
        PLACED_PICTURE{frame_back.get(), INT_RECT(0, 0, width, height + 3), IPOINT()},
        PLACED_PICTURE{frame_back.get(), INT_RECT(0, 3, width, 20), IPOINT(0, 1)},
    };
    struct PAGES {
        const char* what;
        PLACED_PICTURE a, b;
    };
    const PAGES pages[] = {{"two whole pages", whole_a, whole_b},
                           {"page b in part", whole_a, part_b},
                           {"no page b", whole_a, PLACED_PICTURE()},
                           {"no pages", PLACED_PICTURE(), PLACED_PICTURE()}};
    for (const PAGES& p : pages) {
        // The flags as the held pages carry them.
        const std::vector<uint8_t> lines_a = lines_in_use(p.a), lines_b = lines_in_use(p.b);
        PLACED_PICTURE fa = p.a, fb = p.b;
        fa.lines = p.a.buffer ? lines_a.data() : nullptr;
        fb.lines = p.b.buffer ? lines_b.data() : nullptr;
        for (size_t k = 0; k < std::size(backgrounds); ++k)
            for (const int field_height : {height, height + 3})
                for (const double offset : {0.0, 4.0, 5.5, 12.25, 30.999, 29.5}) {
                    SCOPED_TRACE(std::string(p.what) + ", background " + std::to_string(k) + ", field " +
                                 std::to_string(field_height) + " lines, offset " + std::to_string(offset));
                    KPTR<FBUF> expected(new FBUF(width, field_height)), field(new FBUF(width, field_height));
                    expected->Fill(0);
                    draw_roll_column(*expected, height, p.a, p.b, offset);
                    compose_under(*expected, backgrounds[k]);
                    field->Fill(argb(200, 100, 50, 25));   // a line left unwritten shows
                    compose_roll_field(*field, height, fa, fb, offset, backgrounds[k]);
                    EXPECT_EQ(first_difference(*field, *expected), "") << "the roll";

                    // A crawl of two rows, the second over the first where they meet.
                    const std::vector<CRAWL_BAND> bands{{2, 9}, {7, 16}};
                    const auto draw = [&](FBUF& target, const PLACED_PICTURE& first, const PLACED_PICTURE& second) {
                        draw_crawl_band(target, 2, 9, width, first, second, offset * 0.7, false);
                        draw_crawl_band(target, 7, 16, width, first, second, offset * 0.3, true);
                    };
                    expected->Fill(0);
                    draw(*expected, p.a, p.b);
                    compose_under(*expected, backgrounds[k]);
                    field->Fill(argb(200, 100, 50, 25));
                    compose_crawl_field(*field, bands, [&](FBUF& target) { draw(target, fa, fb); }, backgrounds[k]);
                    EXPECT_EQ(first_difference(*field, *expected), "") << "the crawl";
                }
    }
}

TEST_F(CrawlTest, FrameCountsAndStepsPerUnits)
{
    const double fps = double(current_rate());
    struct CASE {
        const char* name;
        double rate;
        int32_t units;
        int32_t frames;
    };
    const CASE cases[] = {
        {"seconds", 5.0, units_seconds, int32_t(fps * 5.0)},
        {"frames", 10.0, units_frames, 20},
        {"seconds at rate 0: one step", 0.0, units_seconds, 1},
        {"seconds below 0: one step", -3.0, units_seconds, 1},
        {"seconds beyond measure: the longest count", 1e300, units_seconds, EFFECT::longest_frame_count},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CRAWL> crawl = Crawl(c.rate, c.units);
        // A rate of 0 takes the default units, pages/sec: 1 step too.
        EXPECT_EQ(crawl->ComputeFrameCount(), c.frames);
    }

    // Dots per field: 1 page/sec moves W / fps whatever the travel.
    EXPECT_DOUBLE_EQ(CRAWLROW::PixelsPerField(1.0, units_pages_per_second, 5000, fps, 720), 720.0 / fps);
    EXPECT_DOUBLE_EQ(CRAWLROW::PixelsPerField(1.0, units_pages_per_second, 50, fps, 720), 720.0 / fps);
    // 5 seconds: any travel in 5 x fps fields.
    EXPECT_DOUBLE_EQ(CRAWLROW::PixelsPerField(5.0, units_seconds, 3000, fps, 720), 3000.0 / (5.0 * fps));
    EXPECT_DOUBLE_EQ(CRAWLROW::PixelsPerField(10.0, units_frames, 1000, fps, 720), 50.0);
    EXPECT_DOUBLE_EQ(CRAWLROW::PixelsPerField(1.0, units_chars_per_second, 1000, fps, 720), 2.0);
    for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()})
        EXPECT_EQ(CRAWLROW::PixelsPerField(rate, units_pages_per_second, 1000, fps, 720), 0.0) << rate;

    // Pages a second: the extent of the text measured on a private copy; the preview keeps
    // its background.
    MakeSolid(*preview, 0xFF102030);
    AddText(*preview, QStringLiteral("HELLO WORLD"), DRECT(-300, 150, 300, -150));
    const int64_t extent = measure_crawl_extent(*preview);
    ASSERT_GT(extent, 0);
    EXPECT_FALSE(preview->IsBackgroundHidden());
    KPTR<CRAWL> crawl = Crawl(2.0, units_pages_per_second);
    EXPECT_EQ(crawl->ComputeFrameCount(), int32_t((double(extent) + 720.0) / 720.0 * (fps / 2.0) + 2.0));
    EXPECT_FALSE(preview->IsBackgroundHidden());
}

TEST_F(CrawlTest, ArchiveSchemasOneToFourAndTheRestrictPreference)
{
    struct CASE {
        const char* name;
        std::array<int32_t, 3> units;
        bool continuous;
        bool in_layer;
        uint16_t schema;
    };
    const CASE cases[] = {
        {"no extra rows", {units_none, units_none, units_none}, false, false, 1},
        {"an extra row", {units_seconds, units_none, units_frames}, false, false, 2},
        {"continuous", {units_none, units_none, units_none}, true, false, 3},
        {"in layer", {units_seconds, units_none, units_none}, true, true, 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CRAWL> crawl(new CRAWL(EFFECT_SETTINGS(), {1.5, 2.5, 3.5}, c.units, c.continuous, c.in_layer));
        EXPECT_EQ(crawl->StoredSchema(), c.schema);
        const QByteArray bytes = Saved(*crawl);
        EXPECT_EQ(uint8_t(bytes[0]), c.schema);
        KPTR<CRAWL> loaded(new CRAWL());
        Load(*loaded, bytes);
        EXPECT_EQ(Saved(*loaded), bytes);
        for (int slot = 1; slot < 4; ++slot) {
            EXPECT_EQ(loaded->GetRowUnits(slot), c.schema >= 2 ? c.units[size_t(slot - 1)] : units_none);
            if (c.schema >= 2)
                EXPECT_EQ(loaded->GetRowRate(slot), crawl->GetRowRate(slot));
        }
        EXPECT_EQ(loaded->IsContinuous(), c.continuous);
        EXPECT_EQ(loaded->IsInLayer(), c.in_layer);
    }

    // Restricted: one row, extra rows read are dropped, components forced to all.
    KPTR<CRAWL> rows(new CRAWL(EFFECT_SETTINGS(), {1.5, 2.5, 3.5}, {units_seconds, units_frames, units_seconds},
                               false, false));
    const QByteArray bytes = Saved(*rows);
    EXPECT_EQ(uint8_t(bytes[0]), 2);
    GetPreferences()->restrict_mode = 1;
    KPTR<CRAWL> restricted_crawl(new CRAWL());
    Load(*restricted_crawl, bytes);
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(restricted_crawl->GetRowUnits(slot), units_none);
        EXPECT_EQ(restricted_crawl->GetRowRate(slot), 0.0);
    }
    EXPECT_EQ(restricted_crawl->GetRowCapacity(), 1);
    EXPECT_EQ(restricted_crawl->GetComponents(), components_all);
    EXPECT_FALSE(restricted_crawl->HasOptions());
    GetPreferences()->restrict_mode = 0;

    // A damaged archive (cut short) is refused with an error, not a crash.
    KPTR<CRAWL> damaged(new CRAWL());
    EXPECT_ANY_THROW(Load(*damaged, bytes.left(bytes.size() - 5)));
}

TEST_F(CrawlTest, RowsSkipABlankRowAndTakeTheirSlotsRates)
{
    preview->SetHorizontalScroll(1);
    AddText(*preview, QStringLiteral("FIRST\n \nSECOND\nTHIRD"), DRECT(-340, 200, 340, -200));
    KPTR<CRAWL> crawl(new CRAWL(EFFECT_SETTINGS(), {7.0, 9.0, 0.0}, {units_seconds, units_none, units_none}, false,
                                false));
    crawl->SetRate(1.0);
    crawl->SetRateUnits(units_pages_per_second);
    // Setting the effect's rate puts every slot at it; the slots of rows 2 to 4 come back.
    crawl->SetRowRate(1, 7.0, units_seconds);
    crawl->AttachSequence(&sequence, 0);
    SetUpRows(*crawl);
    ASSERT_EQ(crawl->GetRowCount(), 3);
    EXPECT_EQ(crawl->GetRow(0)->GetUnits(), units_pages_per_second);
    // The blank row is skipped: "SECOND" is row 2 and takes slot 2's rate.
    EXPECT_EQ(crawl->GetRow(1)->GetUnits(), units_seconds);
    EXPECT_EQ(crawl->GetRow(1)->GetRate(), 7.0);
    EXPECT_LT(crawl->GetRow(0)->GetScreenRect().bottom, crawl->GetRow(1)->GetScreenRect().bottom);
    // Restricted: one row only.
    GetPreferences()->restrict_mode = 1;
    KPTR<CRAWL> one(new CRAWL());
    one->AttachSequence(&sequence, 0);
    SetUpRows(*one);
    EXPECT_EQ(one->GetRowCount(), 1);
    GetPreferences()->restrict_mode = 0;
}

TEST_F(CrawlTest, FieldsShowTheTextMovingStepTimesNDotsOverTheBackground)
{
    MakeSolid(*preview, 0xFF102030);
    AddText(*preview, QStringLiteral("MOVING TEXT"), DRECT(-300, 150, 300, -150));
    KPTR<CRAWL> crawl = Crawl(1.0, units_pages_per_second);
    SetUpRows(*crawl);
    ASSERT_EQ(crawl->GetRowCount(), 1);
    const CRAWLROW* row = crawl->GetRow(0);
    const double step = row->GetStep();
    ASSERT_EQ(step, 12.0);   // 720 dots / 60 fields at one page a second
    // Field 0: only the background.
    crawl->RenderFrame(0);
    FBUF* local = crawl->GetLocalBuffer(false);
    ASSERT_TRUE(local);
    for (int y = 0; y < local->Height(); y += 7)
        for (int x = 0; x < local->Width(); x += 13)
            ASSERT_EQ(local->GetPixel(x, y), 0xFF102030u) << x << "," << y;
    // The text enters at the right edge; its left edge moves 12 dots a field.
    const INT_RECT band = row->GetScreenRect();
    std::vector<int> lefts;
    for (const int n : {40, 41, 42, 50}) {
        crawl->RenderFrame(n);
        // The background is behind every dot: a solid title keeps alpha 255.
        for (int x = 0; x < 720; x += 5)
            ASSERT_EQ(crawl->GetLocalBuffer(false)->GetPixel(x, band.top + 3) >> 24, 255u);
        KPTR<FBUF> copy(new FBUF(*crawl->GetLocalBuffer(false)));
        copy->Fill(0);
        crawl->GetRow(0)->Draw(*copy, row->PositionAt(n), false);
        lefts.push_back(LeftmostLit(*copy, band));
    }
    ASSERT_GE(lefts[0], 0);
    EXPECT_EQ(lefts[0] - lefts[1], 12);
    EXPECT_EQ(lefts[1] - lefts[2], 12);
    EXPECT_EQ(lefts[0] - lefts[3], 120);
    // Never more than three pages held.
    EXPECT_LE(row->PictureCount(), 3);
    // At the end of its travel the row shows nothing.
    const auto end = int64_t(std::ceil(double(row->GetTravel()) / step));
    crawl->RenderFrame(int32_t(end));
    KPTR<FBUF> copy(new FBUF(*crawl->GetLocalBuffer(false)));
    copy->Fill(0);
    crawl->GetRow(0)->Draw(*copy, row->PositionAt(end), false);
    EXPECT_EQ(LeftmostLit(*copy, band), -1);
}

TEST_F(CrawlTest, ARowAtRateZeroStaysAtItsStart)
{
    AddText(*preview, QStringLiteral("STILL"), DRECT(-300, 150, 300, -150));
    KPTR<CRAWL> crawl = Crawl(0.0, units_seconds);
    SetUpRows(*crawl);
    ASSERT_EQ(crawl->GetRowCount(), 1);
    crawl->GetRow(0)->SetRate(0.0, units_seconds);
    EXPECT_EQ(crawl->GetRow(0)->GetStep(), 0.0);
    EXPECT_EQ(crawl->GetRow(0)->PositionAt(1000000), 0.0);
}

TEST_F(CrawlTest, TheLiveJobOfTwoRowsHandsOverFieldsZeroOneTwoWithNoGapOrRepeat)
{
    MakeSolid(*preview, 0xFF102030);
    preview->SetHorizontalScroll(1);
    AddText(*preview, QStringLiteral("AB\nCDEFGH"), DRECT(-300, 150, 300, -150));
    // Fast, so the whole crawl is a few dozen fields; the second row at its own rate.
    KPTR<CRAWL> crawl(new CRAWL(EFFECT_SETTINGS(), {4.0, 0.0, 0.0}, {units_pages_per_second, units_none, units_none},
                                false, false));
    crawl->SetRate(6.0);
    crawl->SetRateUnits(units_pages_per_second);
    crawl->SetRowRate(1, 4.0, units_pages_per_second);
    crawl->AttachSequence(&sequence, 0);
    SetUpRows(*crawl);
    ASSERT_EQ(crawl->GetRowCount(), 2);
    PACED_TARGET target;
    RunPaced(*crawl, target);
    const std::vector<QByteArray> fields = target.Fields();
    int64_t last = 0;
    for (int i = 0; i < 2; ++i) {
        const CRAWLROW* row = crawl->GetRow(i);
        last = std::max(last, int64_t(std::ceil(double(row->GetTravel()) / row->GetStep())));
    }
    ASSERT_EQ(int64_t(fields.size()), last + 1);
    EXPECT_EQ(crawl->GetDrawnField(), last);
    KPTR<FBUF> expected(new FBUF(720, 486));
    for (size_t n = 0; n < fields.size(); ++n) {
        crawl->KeepPagesFor(int64_t(n));
        crawl->ComposeField(int64_t(n), *expected);
        ASSERT_EQ(fields[n], pixels_of(*expected)) << "field " << n;
        // Over the solid background every dot stays opaque.
        for (int y = 0; y < 486; y += 23)
            ASSERT_EQ(expected->GetPixel(300, y) >> 24, 255u) << n;
        if (n > 2 && n < 20)
            ASSERT_NE(fields[n], fields[n - 1]) << "field " << n << " repeats";
        for (int i = 0; i < 2; ++i)
            ASSERT_LE(crawl->GetRow(i)->PictureCount(), 3);
    }
    // Once the crawl ends the program view draws its graphic again: the background alone.
    RECORDING_VIEW program_view(*program);
    crawl->EndJob();
    EXPECT_TRUE(program->IsBlank());
    EXPECT_TRUE(program_view.WholeBoxWasStale());
    EXPECT_EQ(program_view.refreshes, 1);
    EXPECT_TRUE(program_view.refreshed_after_stale);
    EXPECT_EQ(program_view.outputs, 1);
}

TEST_F(CrawlTest, PageCrawlsTakeTheWholeGraphicFromTheirEdge)
{
    MakeSolid(*preview, 0xFF102030);
    AddText(*preview, QStringLiteral("PAGE"), DRECT(-300, 150, 300, -150));
    for (const int32_t type : {effect_crawl_page_left, effect_crawl_page_right}) {
        SCOPED_TRACE(type);
        KPTR<CRAWL> crawl(type == effect_crawl_page_left ? static_cast<CRAWL*>(new CRAWLPG_LEFT())
                                                         : static_cast<CRAWL*>(new CRAWLPG_RIGHT()));
        EXPECT_EQ(crawl->GetType(), type);
        EXPECT_FALSE(crawl->HasOptions());
        crawl->SetRate(1.0);
        crawl->AttachSequence(&sequence, 0);
        SetUpRows(*crawl);
        ASSERT_EQ(crawl->GetRowCount(), 1);
        const CRAWLROW* row = crawl->GetRow(0);
        // A graphic narrower than the screen: one page wide, travel two screens.
        EXPECT_EQ(row->GetTravel(), 2 * 720);
        EXPECT_EQ(row->GetPageCount(), 3);
        EXPECT_EQ(row->WalksRight(), type == effect_crawl_page_left);
        // Rows 2 to 4 of a page crawl are in seconds: it is stored with schema 2.
        EXPECT_EQ(crawl->StoredSchema(), 2);
    }
}

TEST_F(CrawlTest, PageWindowsOfAGraphicTwoAndAHalfScreensWide)
{
    const DRECT world = render_world_box();
    const double width = world.right - world.left;
    // A bar two and a half screens wide, from the screen's left edge.
    KPTR<LOOK> look(dynamic_cast<LOOK*>(ktest::object_of_text(QStringLiteral("look (face @white)"))));
    KPTR<FBOX> bar(new FBOX(DRECT(world.left, 100, world.left + 2.5 * width, -100)));
    preview->GetRoot()->AttachLastChild(new RECTANGLE(bar.get(), look.get(), nullptr, 0, 1, 0, 0, nullptr, nullptr,
                                                      QString(), 6, 0.0, 0, QString()));
    for (const bool left : {true, false}) {
        KPTR<CRAWL> crawl(left ? static_cast<CRAWL*>(new CRAWLPG_LEFT()) : static_cast<CRAWL*>(new CRAWLPG_RIGHT()));
        crawl->SetRate(1.0);
        crawl->AttachSequence(&sequence, 0);
        SetUpRows(*crawl);
        ASSERT_EQ(crawl->GetRowCount(), 1);
        const CRAWLROW* row = crawl->GetRow(0);
        // Pages 0 (empty) to 4.
        EXPECT_EQ(row->GetPageCount(), 5);
        const DRECT box = row->GetTextBox();
        if (left)
            EXPECT_NEAR(row->PageWindow(1).left, box.left, 1e-9);
        else
            EXPECT_NEAR(row->PageWindow(1).right, box.right, 1e-9);
    }
}

TEST_F(CrawlTest, TheCommandsMakeCrawlsAndTheirActionsMakeThemAgain)
{
    // Each result is held: the next command frees the temporaries of the last.
    KPTR<CRAWL> crawl(dynamic_cast<CRAWL*>(
        Run(QStringLiteral("crawl rate=2 units=pages/sec insert=0 row2_rate=3 row2_units=seconds continuous=1"))));
    ASSERT_TRUE(crawl);
    EXPECT_EQ(crawl->GetType(), effect_crawl);
    EXPECT_EQ(crawl->GetRowRate(1), 3.0);
    EXPECT_EQ(crawl->GetRowUnits(1), units_seconds);
    EXPECT_EQ(crawl->GetRowUnits(2), units_none);
    EXPECT_TRUE(crawl->IsContinuous());
    EXPECT_NE(crawl->GetAction(), nullptr);
    KPTR<CRAWLPG_LEFT> left(dynamic_cast<CRAWLPG_LEFT*>(Run(QStringLiteral("crawlpg_left rate=1 insert=0"))));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->GetType(), effect_crawl_page_left);
    EXPECT_EQ(left->GetRowUnits(1), units_seconds);
    KPTR<CRAWL> right(dynamic_cast<CRAWL*>(Run(QStringLiteral("crawlpg_right rate=1 insert=0"))));
    ASSERT_TRUE(right);
    EXPECT_EQ(right->GetType(), effect_crawl_page_right);
    // Made by type code from another effect: rows copied only from a crawl.
    KPTR<CRAWL> copy(new CRAWL(crawl.get()));
    EXPECT_EQ(copy->GetRowRate(1), 3.0);
    EXPECT_FALSE(copy->IsContinuous());
    KPTR<CRAWL> from_left(new CRAWL(left.get()));
    EXPECT_EQ(from_left->GetRowUnits(1), units_none);
}
} // namespace
