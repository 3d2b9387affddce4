// The ramp's glyph descriptor: areas beyond the limits, which descriptors describe the same
// glyph, and its archive form. (The rules' own cases, slices and older forms among them:
// ramp_cases_test.cpp.)
#include "render_test_support.h"

#include "core/memfile.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "pixels/pixarr.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "support/language_support.h"

#include <QByteArray>
#include <string>
#include <vector>

namespace
{
QUAD quad_of(int width, int height)
{
    QUAD q;
    q.SetFromRect(INT_RECT(0, 0, width, height));
    return q;
}

// Flattens the first picture into one vector, row 0 first, so two descriptors can be compared with
// ==. Without a glyph or a picture the result is empty, and two empty results compare equal; a
// caller has to make sure first that one side really has a glyph.
std::vector<uint32_t> pixels_of(const GLYPH_DESC& descriptor)
{
    std::vector<uint32_t> out;
    const PIXARR* picture = descriptor.Glyph() ? descriptor.Glyph()->FirstPicture() : nullptr;
    if (!picture)
        return out;
    // One buffer serves for all rows: each DecodeRow overwrites it, so a row is appended to the
    // result before the next is decoded.
    std::vector<uint32_t> row(size_t(picture->Width()));
    for (int32_t y = 0; y < picture->Height(); ++y) {
        picture->DecodeRow(y, 0, picture->Width(), row.data());
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The class record before a new descriptor: marker, schema, name.
QByteArray class_record(int schema)
{
    // Schema and name length are two bytes each, low byte first, and 15 is the length of the name.
    // The record is 2 + 2 + 2 + 15 = 21 bytes, an offset the schema test relies on. The zero bytes
    // are added as single chars because a C string would end at them.
    return QByteArray::fromHex("ffff") + char(schema) + char(0) + char(15) + char(0) + QByteArray("RAMP_GLYPH_DESC");
}
} // namespace

class RampGlyphDescTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ramp = ktest::object_of<RAMP>("ramp (rgb 90 10 0) (rgb 10 90 0) (rgb 0 10 90) (rgb 50 50 50) "
                                      "hilight_enabled=1 hilight_direction=30 hilight_thickness=15");
        // A fatal failure in SetUp keeps the test body from running, so the tests use the ramp
        // without checking it again.
        ASSERT_TRUE(ramp);
    }
    void TearDown() override
    {
        // The limits test switches this off for some cases, and a failed ASSERT can leave its loop
        // at that point; setting it here keeps the change from reaching the next test.
        set_hires_recording_allowed(true);
        ramp.Reset();
        RenderTest::TearDown();
    }
    // Every descriptor made here has the same raster and the same point, so two of them can differ
    // only in quad and ramp. Without a source the fixture's ramp is used.
    KPTR<RAMP_GLYPH_DESC> Descriptor(const QUAD& quad, RAMP* source = nullptr)
    {
        return KPTR<RAMP_GLYPH_DESC>(new RAMP_GLYPH_DESC(source ? source : ramp.get(), quad, IPOINT(0, 0),
                                                         VIDEO_RASTER(720, 486, aspect_4x3), nullptr));
    }
    KPTR<RAMP> ramp;
};

TEST_F(RampGlyphDescTest, AreasWithoutSizeOrBeyondTheLimits)
{
    struct CASE {
        const char* name;
        QUAD quad;
        bool hires;
        const char* refusal;   // null: built
        int width, height;
    };
    // The raster is 720 by 486: a width of 1440, exactly twice, still builds, while a height of
    // 973 is one more than twice 486 and is refused. The sides of 40000 are tried with high
    // resolution allowed, to show that it doesn't lift every limit.
    const CASE cases[] = {
        {"twice the raster's width builds", quad_of(2 * 720, 2), false, nullptr, 1440, 2},
        {"a too tall area says so", quad_of(3, 2 * 486 + 1), false, "Unable to render: ramp is too high", 0, 0},
        {"beyond a picture's largest side even high resolution refuses", quad_of(40000, 1), true,
         "Unable to render: ramp is too wide", 0, 0},
        {"and upright too", quad_of(1, 40000), true, "Unable to render: ramp is too high", 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        set_hires_recording_allowed(c.hires);
        // Emptied for each case, so that the count of 1 below can't be met by an earlier case's
        // message.
        shown.clear();
        KPTR<RAMP_GLYPH_DESC> descriptor = Descriptor(c.quad);
        descriptor->CreateGlyph();
        descriptor->RenderStep(false);
        if (c.refusal) {
            EXPECT_EQ(descriptor->GetState(), 1);
            EXPECT_FALSE(descriptor->HasGlyph());
            EXPECT_FALSE(descriptor->HasWorkData());
            EXPECT_EQ(shown.count(QString::fromLatin1(c.refusal)), 1) << shown.join(" | ").toStdString();
            continue;
        }
        // Fatal, because the next lines go through the glyph's pointer.
        ASSERT_TRUE(descriptor->HasGlyph());
        EXPECT_EQ(descriptor->Glyph()->FirstPicture()->Width(), c.width);
        EXPECT_EQ(descriptor->Glyph()->FirstPicture()->Height(), c.height);
    }
    // Without a work record the descriptor fails.
    KPTR<RAMP_GLYPH_DESC> unstarted = Descriptor(quad_of(4, 4));
    unstarted->RenderStep(false);
    EXPECT_EQ(unstarted->GetState(), 1);
}

TEST_F(RampGlyphDescTest, EquivalentRampsOverEqualQuadsDescribeOneGlyph)
{
    // Made from the ramp's own creating text: equal in value but a separate object, so a match
    // can't come from comparing pointers.
    KPTR<RAMP> same = ktest::object_of<RAMP>(ktest::creating_text(ramp.get()));
    KPTR<RAMP> other = ktest::object_of<RAMP>("ramp");
    ASSERT_TRUE(same && other);
    KPTR<RAMP_GLYPH_DESC> a = Descriptor(quad_of(30, 20));
    struct CASE {
        const char* name;
        KPTR<RAMP_GLYPH_DESC> b;
        bool match;
    };
    // Built directly, since Descriptor() fixes the raster and the point.
    KPTR<RAMP_GLYPH_DESC> other_raster(
        new RAMP_GLYPH_DESC(ramp.get(), quad_of(30, 20), IPOINT(7, 9), VIDEO_RASTER(1920, 1080, 16.0 / 9.0), nullptr));
    const CASE cases[] = {
        {"an equivalent ramp elsewhere", Descriptor(quad_of(30, 20), same.get()), true},
        {"another quad", Descriptor(quad_of(30, 21)), false},
        {"another ramp", Descriptor(quad_of(30, 20), other.get()), false},
        {"another raster", other_raster, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a->Matches(c.b.get()), c.match);
        // Asked the other way round as well: matching has to be symmetric.
        EXPECT_EQ(c.b->Matches(a.get()), c.match);
    }
    EXPECT_EQ(a->GetRamp() != nullptr, true);
    EXPECT_TRUE(a->GetRamp()->IsEquivalent(ramp.get()));
    EXPECT_NE(a->GetRamp(), ramp.get());   // a private copy
}

TEST_F(RampGlyphDescTest, ReadBackItKeepsItsPictureAndKeyAndANewerSchemaIsRefused)
{
    KPTR<RAMP_GLYPH_DESC> built = Descriptor(quad_of(12, 8));
    built->CreateGlyph();
    built->RenderStep(true);
    ASSERT_TRUE(built->HasGlyph());
    const QByteArray today = ktest::archived(built.get());
    ASSERT_EQ(today.left(class_record(4).size()), class_record(4));
    {
        MEMFILE file;
        file.Attach(today.constData(), today.size());
        ARCHIVE reader(&file, ARCHIVE::load);
        KPTR<RAMP_GLYPH_DESC> read(static_cast<RAMP_GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
        ASSERT_TRUE(read);
        // Nothing may be left over: the reader has to take exactly the bytes the writer put out.
        EXPECT_EQ(reader.BytesLeft(), 0);
        EXPECT_TRUE(read->quad == built->quad);
        EXPECT_EQ(read->MatchKey(), built->MatchKey());
        EXPECT_EQ(pixels_of(*read), pixels_of(*built));
    }
    QByteArray newer = today;
    // Index 21 is the first byte after the class record. The record itself still says 4, so the
    // refusal has to come from reading the descriptor's own data.
    newer[class_record(4).size()] = 5;
    MEMFILE file;
    file.Attach(newer.constData(), newer.size());
    ARCHIVE reader(&file, ARCHIVE::load);
    EXPECT_ANY_THROW(KPTR<KOBJ>(static_cast<KOBJ*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass()))));
}
