// The cases the ramp's rules name, one row each: the dither table, white corners, the
// black-to-white gradient, the band's directions and widths, directions brought into a
// turn, ramps and their glyphs in older forms, slices against one run, a flat quad, an area
// wider than twice the raster, and the keyhole and live-video archives.
#include "render_test_support.h"

#include "core/memfile.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/keyhole.h"
#include "pixels/pixarr.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "pixels/ramp_rasterizer.h"
#include "support/language_support.h"

#include <QByteArray>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{
QUAD rect_quad(int left, int top, int right, int bottom)
{
    QUAD q;
    q.SetFromRect(INT_RECT(left, top, right, bottom));
    return q;
}

uint32_t byte_of(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 255u;
}

// The cast does not check the class, so the bytes must hold a T. A null from the archive stays
// null, which is why most callers assert the result before using it.
template <class T>
KPTR<T> read_object(const QByteArray& bytes)
{
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<T>(static_cast<T*>(archive.ReadObject(T::StaticSerialClass())));
}

// The class record the archive writes before a new object: marker, schema, name.
QByteArray class_record(int schema, const char* name)
{
    // Schema and name length are two-byte words, low byte first, with the high byte fixed at 0, so
    // both must stay below 256. "RAMP" in schema 1 gives ff ff 01 00 04 00 and the four letters:
    // ten bytes.
    return QByteArray::fromHex("ffff") + char(schema) + char(0) + char(std::strlen(name)) + char(0) + QByteArray(name);
}

// The same bytes with both schema words set to the older schema.
QByteArray in_schema(QByteArray bytes, const char* name, int schema)
{
    // The first schema word follows the two marker bytes; the second opens the object's own data,
    // right after the class record. For "RAMP" these are offsets 2 and 10. Just the low bytes are
    // replaced, and the schema passed to class_record does not affect its size. The array is taken
    // by value, so the caller's bytes stay as they were.
    bytes[2] = char(schema);
    bytes[class_record(schema, name).size()] = char(schema);
    return bytes;
}

// Rows are decoded one at a time from the top and joined into one vector, so two pictures compare
// with a plain ==. A descriptor without a glyph or picture gives an empty vector.
std::vector<uint32_t> pixels_of(const GLYPH_DESC& descriptor)
{
    std::vector<uint32_t> out;
    const PIXARR* picture = descriptor.Glyph() ? descriptor.Glyph()->FirstPicture() : nullptr;
    std::vector<uint32_t> row(picture ? size_t(picture->Width()) : 0);
    for (int32_t y = 0; picture && y < picture->Height(); ++y) {
        picture->DecodeRow(y, 0, picture->Width(), row.data());
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The band's distance as its rule states it.
double band_rule_distance(double direction, double dx, double dy)
{
    const double factor = 0.75;
    // The slope formula divides by tan, which is 0 here. 90 is handled apart too, but 270 goes
    // through the formula: its huge slope drives t to about 0, and the result agrees with that of
    // 90.
    if (direction == 0.0)
        return std::fabs(dy);
    if (direction == 90.0)
        return std::fabs(dx) * factor;
    const double m = std::tan(direction * std::numbers::pi / 180.0);
    // t is the x of the foot of the perpendicular from (dx, dy) to the line y = m x. For 315
    // degrees and (7, 3), m is -1 and t is 2; the remainders are 5 down the column and 5 * 0.75 =
    // 3.75 across, so the distance is 6.25.
    const double t = (dx / m + dy) / (1.0 / m + m);
    return std::hypot(dy - t * m, (dx - t) * factor);
}
} // namespace

class RampCases : public RenderTest {
protected:
    void TearDown() override
    {
        // The switch is global and one case turns it off, so it is put back here for the tests
        // that follow, whatever happened in that case.
        set_hires_recording_allowed(true);
        RenderTest::TearDown();
    }
    static KPTR<RAMP> Ramp(const QString& text) { return KPTR<RAMP>(ktest::object_of<RAMP>(text)); }
    // A descriptor of the ramp over the quad on a 720 x 486 raster; with a clock, one that
    // moves a millisecond at every reading.
    static KPTR<RAMP_GLYPH_DESC> Descriptor(RAMP* ramp, const QUAD& quad, int64_t* clock = nullptr)
    {
        KPTR<RAMP_GLYPH_DESC> d(
            new RAMP_GLYPH_DESC(ramp, quad, IPOINT(0, 0), VIDEO_RASTER(720, 486, aspect_4x3), nullptr));
        // The lambda holds the pointer itself, so the caller's counter must outlive the
        // descriptor.
        if (clock)
            d->SetClock([clock] { return ++*clock; });
        return d;
    }
};

TEST_F(RampCases, EachCaseOfTheRulesHolds)
{
    const RGBA white(255, 255, 255, 255), black(0, 0, 0, 255);
    struct CASE {
        const char* name;
        std::function<void()> check;
    };
    // The lambdas that capture by reference use locals of this test, which is sound because they
    // run in the loop below, before those locals go.
    const std::vector<CASE> cases = {
        {"the noise table has 50000 entries, the first five 1486 32565 24195 58248 49473",
         [] {
             const uint16_t* table = GetNoiseTable();
             EXPECT_EQ(GetNoiseTableEnd() - table, 50000);
             const uint16_t first[5] = {1486, 32565, 24195, 58248, 49473};
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(table[i], first[i]) << i;
         }},
        {"white corners fill with 254 or 255, never more",
         [&] {
             KPTR<FBUF> b(new FBUF(64, 16));
             // The rasterizer is a temporary that is gone at the end of this statement, so
             // building it has to do the whole fill.
             RAMP_RASTERIZER(b.get(), rect_quad(0, 0, 64, 16), white, white, white, white, true);
             for (int y = 0; y < 16; ++y)
                 for (int x = 0; x < 64; ++x)
                     for (int shift : {0, 8, 16, 24})
                         EXPECT_GE(byte_of(b->GetPixel(x, y), shift), 254u) << x << "," << y;
         }},
        {"black on the left, white on the right rises by about 254 / width a column",
         [&] {
             KPTR<FBUF> b(new FBUF(127, 8));
             // The colours go round the quad: the second and third corners are the right-hand
             // ones.
             RAMP_RASTERIZER(b.get(), rect_quad(0, 0, 127, 8), black, white, white, black, true);
             for (int y = 0; y < 8; ++y)
                 for (int x = 0; x < 127; ++x) {
                     // 254 / 127 makes exactly 2 a column, so column 10 expects 20. The bounds
                     // below admit a difference of 0 or 1, that is 20 or 21, which leaves room for
                     // the dither.
                     const double d = double(byte_of(b->GetPixel(x, y), 16)) - 254.0 * x / 127.0;
                     EXPECT_GT(d, -1.0) << x;
                     EXPECT_LT(d, 2.0) << x;
                 }
         }},
        {"band directions: 0 horizontal, 90 and 270 vertical, -45 stored as 315",
         [&] {
             KPTR<FBUF> b(new FBUF(80, 60));
             for (const auto& [given, stored] : {std::pair{0.0, 0.0}, std::pair{90.0, 90.0},
                                                 std::pair{270.0, 270.0}, std::pair{-45.0, 315.0}}) {
                 HILIGHT_BAND band(b.get(), 0.75, rect_quad(0, 0, 80, 60), 40.0, 30.0, given, 10.0, white, false);
                 band.Step();
                 EXPECT_EQ(band.Direction(), stored) << given;
                 const double d = band_rule_distance(stored, 7.0, 3.0);
                 // The point lies 7 right of the centre (40, 30) and 3 above it; the rule counts y
                 // upwards, so it gets 3. The index is the distance in quarter pixels, rounded:
                 // 6.25 at 315 degrees gives 25.5, cut to 25, while direction 0 gives 3 and index
                 // 12.
                 EXPECT_EQ(band.IndexAt(47.0, 27.0), int64_t(std::trunc(d * 4.0 + 0.5))) << given;
             }
         }},
        {"a band width of 1.2 becomes 2 with 8 profile entries; beyond it pixels are untouched",
         [&] {
             KPTR<FBUF> b(new FBUF(60, 40));
             b->Fill(0xFF204060u);
             HILIGHT_BAND band(b.get(), 0.75, rect_quad(0, 0, 60, 40), 30.0, 20.0, 0.0, 1.2, white, false);
             band.Run();
             for (int y = 0; y < 40; ++y)
                 EXPECT_EQ(b->GetPixel(10, y) != 0xFF204060u, std::abs(y - 20) < 2) << y;
             HILIGHT_BAND measured(b.get(), 0.75, rect_quad(0, 0, 60, 40), 30.0, 20.0, 0.0, 1.2, white, false);
             measured.Step();
             EXPECT_EQ(measured.Width(), 2);
             EXPECT_EQ(measured.Profile().size(), 8u);
         }},
        {"hilight_direction -90 is stored as 270, 720 as 0",
         [] {
             // Directions are brought into 0 up to but not including 360: -90 + 360 is 270, and
             // 720 less two turns is 0.
             EXPECT_EQ(Ramp("ramp hilight_direction=-90")->hilight_direction, 270.0);
             EXPECT_EQ(Ramp("ramp hilight_direction=720")->hilight_direction, 0.0);
         }},
        {"a schema-1 ramp turns its band on; without a band colour it takes white, 45 and 6",
         [] {
             KPTR<KCOLOR> red(make_named_color("red")), yellow(make_named_color("yellow"));
             const auto bytes = [&](KCOLOR* band, double direction, double thickness) {
                 KPTR<RAMP> r(new RAMP(red.get(), red.get(), red.get(), red.get(), 100.0, 100.0, 100.0, false, 0.0,
                                       0.0, direction, thickness, band, 21));
                 return ktest::archived(r.get());
             };
             QByteArray schema1 = in_schema(bytes(yellow.get(), 30.0, 4.0), "RAMP", 1);
             // 36 bytes follow the switch, so it sits at size - 37. With that byte gone, the 1
             // expected below must come from the loader's handling of schema 1.
             schema1.remove(schema1.size() - (32 + 1 + 1 + 2) - 1, 1);   // no switch before the band's numbers
             KPTR<RAMP> old = read_object<RAMP>(schema1);
             ASSERT_TRUE(old);
             EXPECT_EQ(old->hilight_enabled, 1);
             // Here the bytes keep today's schema; the absent colour alone calls up the defaults.
             // The ramp named kept shows the contrast: with a colour present, a direction and
             // thickness of 0 are taken as real values.
             KPTR<RAMP> bare = read_object<RAMP>(bytes(nullptr, 0.0, 0.0));
             ASSERT_TRUE(bare && bare->HilightColour());
             EXPECT_EQ(bare->HilightColour()->Pixel(), RGBA::White);
             EXPECT_EQ(bare->hilight_direction, 45.0);
             EXPECT_EQ(bare->hilight_thickness, 6.0);
             KPTR<RAMP> kept = read_object<RAMP>(bytes(yellow.get(), 0.0, 0.0));
             EXPECT_EQ(kept->hilight_direction, 0.0);
             EXPECT_EQ(kept->hilight_thickness, 0.0);
         }},
        {"a ramp glyph of schema 1 to 3 reads its quad; before 3 its picture is dropped",
         [] {
             KPTR<RAMP> ramp = Ramp("ramp");
             KPTR<RAMP_GLYPH_DESC> built = Descriptor(ramp.get(), rect_quad(0, 0, 12, 8));
             built->CreateGlyph();
             // The picture must be finished before archiving, or schema 3 would have none to keep.
             built->RenderStep(true);
             const QByteArray today = ktest::archived(built.get());
             const QByteArray rect(16, '\x01'), eight(8, '\x02');
             // The older forms carry extra bytes at the end: 8 in schema 3, 24 in schema 2 and 16
             // in schema 1. Their filler is not zero, so a loader that took the quad from them
             // would fail the comparison below.
             for (const auto& [schema, extra] : {std::pair{3, eight}, std::pair{2, rect + eight}, std::pair{1, rect}}) {
                 KPTR<RAMP_GLYPH_DESC> read = read_object<RAMP_GLYPH_DESC>(
                     in_schema(today + extra, "RAMP_GLYPH_DESC", schema));
                 ASSERT_TRUE(read) << schema;
                 EXPECT_TRUE(read->quad == built->quad) << schema;
                 EXPECT_EQ(read->HasGlyph(), schema == 3) << schema;
             }
         }},
        {"a 10 x 10 ramp takes one slice, a full screen several, the same pixels as one run",
         [] {
             KPTR<RAMP> ramp = Ramp("ramp hilight_enabled=1 hilight_thickness=20");
             for (const auto& [width, height, one] : {std::tuple{10, 10, true}, std::tuple{720, 486, false}}) {
                 int64_t clock = 0;
                 // The counting clock makes the length of a slice depend on how often the time is
                 // read, not on the machine's speed, so the slice count is repeatable.
                 KPTR<RAMP_GLYPH_DESC> sliced = Descriptor(ramp.get(), rect_quad(0, 0, width, height), &clock);
                 sliced->CreateGlyph();
                 int slices = 0;
                 // Stops on a finished glyph or on a state other than 0; the cap turns an endless
                 // render into a failed test.
                 while (!sliced->HasGlyph() && sliced->GetState() == 0 && slices < 100000) {
                     sliced->RenderStep(false);
                     ++slices;
                 }
                 EXPECT_EQ(slices == 1, one) << width << " x " << height << ": " << slices;
                 KPTR<RAMP_GLYPH_DESC> whole = Descriptor(ramp.get(), rect_quad(0, 0, width, height));
                 whole->CreateGlyph();
                 // With true, a single call renders to the end, which gives the unsliced picture
                 // to compare with. A seam between slices, in the gradient or in the band, would
                 // show as a difference.
                 whole->RenderStep(true);
                 EXPECT_EQ(pixels_of(*sliced), pixels_of(*whole)) << width;
             }
         }},
        {"a zero-height quad is an empty picture at once",
         [] {
             KPTR<RAMP> ramp = Ramp("ramp");
             // Top and bottom are both 5, so the quad is 300 wide and has no rows.
             QUAD flat = rect_quad(0, 5, 300, 5);
             KPTR<RAMP_GLYPH_DESC> d = Descriptor(ramp.get(), flat);
             d->CreateGlyph();
             d->RenderStep(false);
             // Empty still means a finished glyph holding a picture of height 0, so users of the
             // descriptor need no special case for a missing one.
             ASSERT_TRUE(d->HasGlyph());
             EXPECT_EQ(d->Glyph()->FirstPicture()->Height(), 0);
         }},
        {"twice the raster's width and one more is refused while high resolution is off",
         [&] {
             KPTR<RAMP> ramp = Ramp("ramp");
             set_hires_recording_allowed(false);
             // The list is shared by all tests, so it is emptied first; the message found below
             // then belongs to this render.
             shown.clear();
             KPTR<RAMP_GLYPH_DESC> d = Descriptor(ramp.get(), rect_quad(0, 0, 2 * 720 + 1, 2));
             d->CreateGlyph();
             d->RenderStep(false);
             EXPECT_EQ(d->GetState(), 1);
             EXPECT_TRUE(shown.contains("Unable to render: ramp is too wide"));
             set_hires_recording_allowed(true);
             // The same 1441-wide quad renders once the switch is on, so the refusal comes from
             // the switch and not from the width alone.
             KPTR<RAMP_GLYPH_DESC> allowed = Descriptor(ramp.get(), rect_quad(0, 0, 2 * 720 + 1, 2));
             allowed->CreateGlyph();
             allowed->RenderStep(false);
             EXPECT_TRUE(allowed->HasGlyph());
         }},
        {"keyhole and live-video archives keep what they hold",
         [] {
             KPTR<KEYHOLE> keyhole = ktest::object_of<KEYHOLE>("keyhole");
             KPTR<KEYHOLE> hole = read_object<KEYHOLE>(ktest::archived(keyhole.get()));
             ASSERT_TRUE(hole);
             EXPECT_EQ(hole->group, 21);
             // Both numbers are exact in binary, so the offset can be compared with == after the
             // round trip. It is also checked by itself below, in case IsEquivalent passes over
             // it.
             KPTR<VIDEO_SHDR> video(new VIDEO_SHDR(false, true, 12.5, -3.25));
             KPTR<VIDEO_SHDR> live = read_object<VIDEO_SHDR>(ktest::archived(video.get()));
             ASSERT_TRUE(live);
             EXPECT_TRUE(live->IsEquivalent(video.get()));
             EXPECT_EQ(live->scale_to_fit, 0);
             EXPECT_EQ(live->v_offset, -3.25);
         }},
    };
    for (const CASE& c : cases) {
        // Puts the case's name in its failure messages. A failed ASSERT returns from that case's
        // lambda alone, so the remaining cases still run.
        SCOPED_TRACE(c.name);
        c.check();
    }
}
