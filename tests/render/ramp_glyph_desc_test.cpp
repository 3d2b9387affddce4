// The ramp's glyph descriptor: slices measured on a clock of the test's own give the same
// pixels as one run, areas without size or beyond the limits, which descriptors describe the
// same glyph, and the older archive forms.
#include "render_test_support.h"

#include "core/memfile.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "render/pixarr.h"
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

// Gives the first picture's pixels row by row from row 0. Without a glyph or a picture the result
// is empty, and two empty results compare equal, so a comparison says something only once HasGlyph
// has been checked.
std::vector<uint32_t> pixels_of(const GLYPH_DESC& descriptor)
{
    std::vector<uint32_t> out;
    const PIXARR* picture = descriptor.Glyph() ? descriptor.Glyph()->FirstPicture() : nullptr;
    if (!picture)
        return out;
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
    // The schema's low byte is at index 2, and 15 is the length of the name. The record is 21
    // bytes long in all, so the descriptor's own data starts at index 21.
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
        ASSERT_TRUE(ramp);
    }
    void TearDown() override
    {
        // The cases below switch this setting, and it outlives a single test, so it is put back on
        // for whichever test runs next.
        set_hires_recording_allowed(true);
        ramp.Reset();
        RenderTest::TearDown();
    }
    // Without a source the fixture's ramp is used, and without a clock the descriptor keeps its
    // own. The 720 x 486 raster is what the size limits in the tests are measured against.
    KPTR<RAMP_GLYPH_DESC> Descriptor(const QUAD& quad, int64_t* clock = nullptr, RAMP* source = nullptr)
    {
        KPTR<RAMP_GLYPH_DESC> descriptor(new RAMP_GLYPH_DESC(source ? source : ramp.get(), quad, IPOINT(0, 0),
                                                             VIDEO_RASTER(720, 486, aspect_4x3), nullptr));
        // Time moves on only when the clock is read, so where a slice ends does not depend on the
        // machine's speed. The descriptor keeps the raw pointer inside the function, so the
        // counter must outlive it.
        if (clock)
            descriptor->SetClock([clock] { return ++*clock; });   // a millisecond a reading
        return descriptor;
    }
    // Slices until the glyph is there; how many.
    static int Slices(RAMP_GLYPH_DESC& descriptor)
    {
        descriptor.CreateGlyph();
        int slices = 0;
        // A failed descriptor leaves state 0 and ends the loop. The cap of 100000 ends it too if
        // no progress is made, so the test fails and does not hang.
        while (!descriptor.HasGlyph() && descriptor.GetState() == 0 && slices < 100000) {
            descriptor.RenderStep(false);
            ++slices;
        }
        return slices;
    }
    KPTR<RAMP> ramp;
};

TEST_F(RampGlyphDescTest, SlicesGiveTheSamePixelsAsOneRun)
{
    struct CASE {
        const char* name;
        int width, height;
        bool one_slice;
    };
    const CASE cases[] = {{"10 x 10 in one slice", 10, 10, true}, {"a full screen in several", 720, 486, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t clock = 0;
        KPTR<RAMP_GLYPH_DESC> sliced = Descriptor(quad_of(c.width, c.height), &clock);
        const int slices = Slices(*sliced);
        ASSERT_TRUE(sliced->HasGlyph());
        // The small area must take exactly one slice and the full screen more than one; otherwise
        // the pixel comparison below would never cover a picture put together from several slices.
        EXPECT_EQ(slices == 1, c.one_slice) << slices;
        EXPECT_FALSE(sliced->HasWorkData());

        KPTR<RAMP_GLYPH_DESC> whole = Descriptor(quad_of(c.width, c.height));
        whole->CreateGlyph();
        // With true one call runs to the end whatever the time, which gives the picture the sliced
        // one is compared with.
        whole->RenderStep(true);
        ASSERT_TRUE(whole->HasGlyph());
        const PIXARR* picture = whole->Glyph()->FirstPicture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Width(), c.width);
        EXPECT_EQ(picture->Height(), c.height);
        EXPECT_EQ(pixels_of(*sliced), pixels_of(*whole));
    }
}

TEST_F(RampGlyphDescTest, AreasWithoutSizeOrBeyondTheLimits)
{
    struct CASE {
        const char* name;
        QUAD quad;
        bool hires;
        const char* refusal;   // null: built
        int width, height;
    };
    // The upper and lower corners coincide, so the area is 300 wide and 0 high. The picture
    // expected for it is 0 x 0, not 300 x 0.
    QUAD flat;
    flat.p[0] = IPOINT(0, 5);
    flat.p[1] = IPOINT(300, 5);
    flat.p[2] = IPOINT(300, 5);
    flat.p[3] = IPOINT(0, 5);
    // The limit is twice the raster on each side: 1440 wide passes and 1441 does not, and 973 is
    // one above 2 * 486. High resolution lifts this limit but not the one on a picture's side,
    // which 40000 exceeds in either direction.
    const CASE cases[] = {
        {"a zero-height quad is an empty picture at once", flat, false, nullptr, 0, 0},
        {"twice the raster's width builds", quad_of(2 * 720, 2), false, nullptr, 1440, 2},
        {"one more is refused while high resolution is off", quad_of(2 * 720 + 1, 2), false,
         "Unable to render: ramp is too wide", 0, 0},
        {"and built while it is on", quad_of(2 * 720 + 1, 2), true, nullptr, 1441, 2},
        {"a too tall area says so", quad_of(3, 2 * 486 + 1), false, "Unable to render: ramp is too high", 0, 0},
        {"beyond a picture's largest side even high resolution refuses", quad_of(40000, 1), true,
         "Unable to render: ramp is too wide", 0, 0},
        {"and upright too", quad_of(1, 40000), true, "Unable to render: ramp is too high", 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        set_hires_recording_allowed(c.hires);
        // Messages from earlier cases are dropped, so the count of exactly one below belongs to
        // this case alone.
        shown.clear();
        KPTR<RAMP_GLYPH_DESC> descriptor = Descriptor(c.quad);
        descriptor->CreateGlyph();
        descriptor->RenderStep(false);
        if (c.refusal) {
            // A refusal sets state 1, leaves no glyph and frees the work record, and the message
            // is shown once.
            EXPECT_EQ(descriptor->GetState(), 1);
            EXPECT_FALSE(descriptor->HasGlyph());
            EXPECT_FALSE(descriptor->HasWorkData());
            EXPECT_EQ(shown.count(QString::fromLatin1(c.refusal)), 1) << shown.join(" | ").toStdString();
            continue;
        }
        ASSERT_TRUE(descriptor->HasGlyph());
        EXPECT_EQ(descriptor->Glyph()->FirstPicture()->Width(), c.width);
        EXPECT_EQ(descriptor->Glyph()->FirstPicture()->Height(), c.height);
    }
    // Without a work record the descriptor fails.
    KPTR<RAMP_GLYPH_DESC> unstarted = Descriptor(quad_of(4, 4));
    // CreateGlyph is left out on purpose: it must come before the first RenderStep, and without it
    // the step ends in state 1.
    unstarted->RenderStep(false);
    EXPECT_EQ(unstarted->GetState(), 1);
}

TEST_F(RampGlyphDescTest, EquivalentRampsOverEqualQuadsDescribeOneGlyph)
{
    // The ramp is rebuilt from its own creating text, which gives a separate object with equal
    // values. A match therefore cannot rest on comparing pointers.
    KPTR<RAMP> same = ktest::object_of<RAMP>(ktest::creating_text(ramp.get()));
    KPTR<RAMP> other = ktest::object_of<RAMP>("ramp");
    ASSERT_TRUE(same && other);
    KPTR<RAMP_GLYPH_DESC> a = Descriptor(quad_of(30, 20));
    struct CASE {
        const char* name;
        KPTR<RAMP_GLYPH_DESC> b;
        bool match;
    };
    // The ramp and the quad are those of a; the point and the raster both differ.
    KPTR<RAMP_GLYPH_DESC> other_raster(
        new RAMP_GLYPH_DESC(ramp.get(), quad_of(30, 20), IPOINT(7, 9), VIDEO_RASTER(1920, 1080, 16.0 / 9.0), nullptr));
    const CASE cases[] = {
        {"an equivalent ramp elsewhere", Descriptor(quad_of(30, 20), nullptr, same.get()), true},
        {"another quad", Descriptor(quad_of(30, 21)), false},
        {"another ramp", Descriptor(quad_of(30, 20), nullptr, other.get()), false},
        {"another raster", other_raster, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is checked from both sides, since a match must not depend on which
        // descriptor is asked.
        EXPECT_EQ(a->Matches(c.b.get()), c.match);
        EXPECT_EQ(c.b->Matches(a.get()), c.match);
    }
    EXPECT_EQ(a->GetRamp() != nullptr, true);
    EXPECT_TRUE(a->GetRamp()->IsEquivalent(ramp.get()));
    EXPECT_NE(a->GetRamp(), ramp.get());   // a private copy
}

TEST_F(RampGlyphDescTest, OlderSchemasReadTheirQuadAndDropTheirPicture)
{
    KPTR<RAMP_GLYPH_DESC> built = Descriptor(quad_of(12, 8));
    built->CreateGlyph();
    built->RenderStep(true);
    ASSERT_TRUE(built->HasGlyph());
    const QByteArray today = ktest::archived(built.get());
    // Confirms the layout before the bytes are patched by position. If the class record changed,
    // the indices used below would hit other fields.
    ASSERT_EQ(today.left(class_record(4).size()), class_record(4));
    // The schema stands in two places, at index 2 of the class record and in the first byte after
    // that record, and both are changed. The older forms are today's bytes with extra fields at
    // the end.
    const auto older = [&](int schema, const QByteArray& extra) {
        QByteArray bytes = today + extra;
        bytes[2] = char(schema);
        bytes[class_record(4).size()] = char(schema);
        return bytes;
    };
    // The 16 and 8 bytes are filler for the fields that only older forms carry. Their values are
    // not checked, only that the reader consumes them.
    const QByteArray rect = QByteArray(16, '\x01');
    const QByteArray eight = QByteArray(8, '\x02');
    struct CASE {
        const char* name;
        QByteArray bytes;
        bool keeps_glyph;
    };
    const CASE cases[] = {
        {"schema 4", today, true},
        {"schema 3 with its eight bytes", older(3, eight), true},
        {"schema 2 with a rectangle and eight bytes", older(2, rect + eight), false},
        {"schema 1 with a rectangle", older(1, rect), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MEMFILE file;
        file.Attach(c.bytes.constData(), c.bytes.size());
        ARCHIVE reader(&file, ARCHIVE::load);
        // The read asks for the base class, and the name in the class record selects the
        // descriptor that is created.
        KPTR<RAMP_GLYPH_DESC> read(static_cast<RAMP_GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
        ASSERT_TRUE(read);
        // Nothing may be left over: a form whose extra bytes were not read would throw off
        // whatever follows it in an archive.
        EXPECT_EQ(reader.BytesLeft(), 0);
        EXPECT_TRUE(read->quad == built->quad);
        EXPECT_EQ(read->HasGlyph(), c.keeps_glyph);
        // Schemas 1 and 2 lose their picture but must keep the key, so the descriptor still
        // matches one built today.
        EXPECT_EQ(read->MatchKey(), built->MatchKey());
        if (c.keeps_glyph)
            EXPECT_EQ(pixels_of(*read), pixels_of(*built));
    }
    // A newer schema is refused.
    QByteArray newer = today;
    // Only the descriptor's own schema byte becomes 5; the class record still says 4.
    newer[class_record(4).size()] = 5;
    MEMFILE file;
    file.Attach(newer.constData(), newer.size());
    ARCHIVE reader(&file, ARCHIVE::load);
    // If the read did return an object, the smart pointer would release it while the test reports
    // the missing exception.
    EXPECT_ANY_THROW(KPTR<KOBJ>(static_cast<KOBJ*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass()))));
}
