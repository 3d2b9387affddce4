// The ramp shader: what the command makes of its values, what it refuses, the command text
// that makes it again, its archive form, drawing a ramp into a frame buffer, its average
// colour, and its area's scales. (Older archive forms: ramp_cases_test.cpp.)
#include "render_test_support.h"

#include "core/math_builtins.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "model/look.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "support/language_support.h"

#include <QByteArray>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Reads one object out of the bytes in load mode. The expected class goes to ReadObject because
// the static_cast checks nothing itself. Whatever the archive throws passes straight through to
// the caller, which is what the refusal tests look for.
KPTR<RAMP> read_ramp(const QByteArray& data)
{
    MEMORY_FILE file;
    file.Attach(data.constData(), data.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<RAMP>(static_cast<RAMP*>(archive.ReadObject(RAMP::StaticSerialClass())));
}

// The class record before a new ramp: marker, schema, name.
QByteArray class_record(int schema)
{
    // Ten bytes in all: two of marker, the schema as two bytes low first, the name's length 4 in
    // the same way, then the four letters. The length is the same for any schema, so the tests can
    // also use its size as the offset where the ramp's own data begins.
    return QByteArray::fromHex("ffff") + char(schema) + char(0) + char(4) + char(0) + QByteArray("RAMP");
}

std::string pixel_text(const RGBA& c)
{
    // The channels come out in the order blue, green, red, alpha. Comparing text makes a failed
    // check print all four numbers.
    return QStringLiteral("%1 %2 %3 %4").arg(c.blue).arg(c.green).arg(c.red).arg(c.alpha).toStdString();
}
} // namespace

class RampTest : public RenderTest {
protected:
    // An error is only noted and does not stop the test. The result is null when the text gives no
    // object or an object of another class, so it has to be checked before it is followed.
    KPTR<RAMP> Ramp(const QString& text)
    {
        const ktest::TEXT_RESULT r = ktest::run_text(text);
        EXPECT_TRUE(r.error.isEmpty()) << text.toStdString() << ": " << r.error.toStdString();
        return KPTR<RAMP>(r.value.type == KT::OBJ ? dynamic_cast<RAMP*>(k_object_or_null(r.value)) : nullptr);
    }
    // An empty string means that the command was accepted; the value it made is dropped.
    static QString ErrorOf(const QString& text) { return ktest::run_text(text).error; }
};

TEST_F(RampTest, TheCommandMakesARampOfItsValues)
{
    struct CASE {
        const char* text;
        std::function<void(const RAMP&)> check;
    };
    // Each text is paired with a check of just the values it is about. A direction of -45 must
    // come out as 315, a full turn added.
    const std::vector<CASE> cases = {
        {"ramp",
         [](const RAMP& r) {
             EXPECT_EQ(pixel_text(r.TopLeft()->Pixel()), pixel_text(RGBA::Red75));
             EXPECT_EQ(pixel_text(r.BottomRight()->Pixel()), pixel_text(RGBA::Blue75));
             EXPECT_EQ(pixel_text(r.HilightColour()->Pixel()), pixel_text(RGBA::White));
             EXPECT_EQ(r.opacity, 100.0);
             EXPECT_EQ(r.vscale, 100.0);
             EXPECT_EQ(r.hscale, 100.0);
             EXPECT_EQ(r.hilight_enabled, 0);
             EXPECT_EQ(r.hilight_direction, 45.0);
             EXPECT_EQ(r.hilight_thickness, 6.0);
             // The group is kept as a number: 21 when the command names none, against 23 for word,
             // 24 for row and 39 for page further down.
             EXPECT_EQ(r.group, 21);
             // No shape has laid this ramp out yet; the test of the scales sees the flag turn true
             // after a layout.
             EXPECT_FALSE(r.IsPlaced());
             EXPECT_EQ(r.change_stamp, 0u);
         }},
        {"ramp hilitedirection=-45.", [](const RAMP& r) { EXPECT_EQ(r.hilight_direction, 315.0); }},
        {"ramp opacity=33.3333 vscale=50.004 hscale=199.996 hilight_hoffset=-12.345 hilight_thickness=7.777",
         [](const RAMP& r) {
             // Values are rounded to two decimals: 33.3333 gives 33.33, 199.996 gives 200, and the
             // half in -12.345 goes away from zero to -12.35.
             EXPECT_DOUBLE_EQ(r.opacity, 33.33);
             EXPECT_DOUBLE_EQ(r.vscale, 50.0);
             EXPECT_DOUBLE_EQ(r.hscale, 200.0);
             EXPECT_DOUBLE_EQ(r.hilight_hoffset, -12.35);
             EXPECT_DOUBLE_EQ(r.hilight_thickness, 7.78);
         }},
        {"ramp (rgb 100 0 0) @null (rgb 0 0 100) @null",
         [](const RAMP& r) {
             // A null corner takes the colour before it, and as the very same object, since
             // pointers are compared here and not pixels.
             EXPECT_EQ(r.TopRight(), r.TopLeft());
             EXPECT_EQ(r.BottomRight(), r.BottomLeft());
         }},
        {"ramp group=word -hilite_enabled", [](const RAMP& r) { EXPECT_EQ(r.group, 23); }},
        {"ramp group=row hilight_enabled=1", [](const RAMP& r) {
             EXPECT_EQ(r.group, 24);
             EXPECT_EQ(r.hilight_enabled, 1);
         }},
        {"ramp group=page", [](const RAMP& r) { EXPECT_EQ(r.group, 39); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<RAMP> ramp = Ramp(QString::fromLatin1(c.text));
        // A missing ramp ends the whole test, so the cases after it are not run.
        ASSERT_TRUE(ramp);
        c.check(*ramp);
    }
}

TEST_F(RampTest, OpacityAndThicknessOutsideTheirPercentAreRefusedOrClampedInSplines)
{
    // Each value lies a little outside 0 to 100, on one side or the other. The spelling without
    // the underscore must meet the same limit.
    for (const char* text : {"ramp opacity=100.5", "ramp opacity=-1", "ramp hilight_thickness=101",
                             "ramp hilitethickness=-0.1"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ErrorOf(QString::fromLatin1(text)).contains("Parameter has invalid value"));
    }
    // Scales and offsets are not percentages of that kind: 5000 and 900 pass without an error.
    EXPECT_TRUE(ErrorOf("ramp vscale=5000 hilight_hoffset=900").isEmpty());
    // While this object lives, values out of range are clamped and not refused: 140 becomes 100
    // and -3 becomes 0. It lasts to the end of the test, so the refusals have to be checked before
    // it.
    SPLINEVAL_SCOPE spline;
    KPTR<RAMP> ramp = Ramp("ramp opacity=140 hilight_thickness=-3");
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->opacity, 100.0);
    EXPECT_EQ(ramp->hilight_thickness, 0.0);
}

TEST_F(RampTest, TheCommandTextMakesAnEquivalentRampAndClonesAreEquivalent)
{
    // The corners use three colour notations, and the last one has an alpha of its own, so the
    // written text has to carry all of these back.
    const QString made = "ramp (hsv 10 50 50) (rgb 1 2 3) (yuv 100 10 -10) (rgb 90 80 70 50) opacity=70 vscale=80 "
                         "hscale=120 -hilight_enabled hilight_hoffset=5 hilight_voffset=-5 hilight_direction=106 "
                         "hilight_thickness=7 hilight_color=(hsv 0 0 84) group=word";
    KPTR<RAMP> ramp = Ramp(made);
    ASSERT_TRUE(ramp);
    const QString text = ktest::creating_text(ramp.get());
    EXPECT_TRUE(text.startsWith("ramp ")) << text.toStdString();
    KPTR<RAMP> again = Ramp(text);
    ASSERT_TRUE(again);
    // Equivalence is judged on the ramps' values, so the written text may word a colour
    // differently from the text above.
    EXPECT_TRUE(again->IsEquivalent(ramp.get())) << text.toStdString();
    KPTR<KOBJ> clone(ramp->Clone());
    EXPECT_TRUE(ramp->IsEquivalent(clone.get()));
    EXPECT_TRUE(ramp->IsSimilar(clone.get()));
    EXPECT_NE(static_cast<RAMP*>(clone.get())->TopLeft(), ramp->TopLeft());   // colours are copies

    // Any value apart makes another ramp.
    const std::pair<const char*, const char*> others[] = {{"opacity=70", "opacity=71"},
                                                          {"group=word", "group=row"},
                                                          {"hilight_direction=106", "hilight_direction=107"},
                                                          {"hilight_color=(hsv 0 0 84)", "hilight_color=@white"},
                                                          {"(rgb 1 2 3)", "(rgb 1 2 4)"}};
    for (const auto& [from, to] : others) {
        // The replacement works on a copy of the full command. If a pattern stopped occurring in
        // it, the text would stay as it was and the check below would fail, so the patterns must
        // follow any change to the command.
        KPTR<RAMP> differing = Ramp(QString(made).replace(QString::fromLatin1(from), QString::fromLatin1(to)));
        ASSERT_TRUE(differing) << to;
        EXPECT_FALSE(differing->IsEquivalent(ramp.get())) << to;
    }
    // A shader of another class and a null pointer are both answered with false.
    KPTR<SHADER> colour(Colour("rgb 1 2 3"));
    EXPECT_FALSE(ramp->IsEquivalent(colour.get()));
    EXPECT_FALSE(ramp->IsEquivalent(nullptr));
}

TEST_F(RampTest, TheArchiveKeepsEveryValue)
{
    KPTR<RAMP> ramp = Ramp("ramp (rgb 10 20 30) (rgb 40 50 60) (rgb 70 80 90) (rgb 5 5 5 40) opacity=60 vscale=90 "
                           "hscale=110 hilight_enabled=1 hilight_hoffset=-20 hilight_voffset=30 hilight_direction=200 "
                           "hilight_thickness=12 hilight_color=(rgb 100 90 0) group=row");
    ASSERT_TRUE(ramp);
    const QByteArray bytes = ktest::archived(ramp.get());
    KPTR<RAMP> back = read_ramp(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsEquivalent(ramp.get()));
    EXPECT_EQ(back->CachedGlyph(), nullptr);   // outside a title document no glyph goes with it
    // Writing the loaded ramp again must give the same bytes, which also covers anything the
    // equivalence does not compare.
    EXPECT_EQ(ktest::archived(back.get()), bytes);

    // A newer schema and every cut are refused.
    QByteArray newer = bytes;
    // The class record fills bytes 0 to 9, so this is byte 10, the first of the ramp's own data,
    // where its schema stands.
    newer[class_record(3).size()] = 4;
    EXPECT_ANY_THROW(read_ramp(newer));
    // The first cut leaves the class record alone, with no data behind it; the later ones keep
    // five bytes more each time.
    for (int cut = class_record(3).size(); cut < bytes.size(); cut += 5)
        EXPECT_ANY_THROW(read_ramp(bytes.left(cut))) << cut;
}

TEST_F(RampTest, AGlyphOfAnotherKindInTheRampsPlaceIsRefused)
{
    // The archive of a ramp whose glyph slot holds a colour where a descriptor belongs.
    KPTR<RAMP> ramp = Ramp("ramp");
    QByteArray bytes = ktest::archived(ramp.get());
    // An unplaced ramp has no glyph, and its archive ends in two zero bytes for the empty slot.
    // Were the ending different, the splice below would no longer put the colour in the glyph's
    // place.
    ASSERT_EQ(bytes.right(2), QByteArray::fromHex("0000"));
    KPTR<SHADER> colour(Colour("rgb 1 2 3"));
    EXPECT_ANY_THROW(read_ramp(bytes.left(bytes.size() - 2) + ktest::archived(colour.get())));
}

TEST_F(RampTest, RenderedIntoAFrameBufferTheCornersGoOpaqueOverTheWindowColour)
{
    PREFERENCE* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // With black underneath, the red that is read back shows directly how much of the ramp's
    // colour was laid on.
    KPTR<SHADER> black(Colour("rgb 0 0 0"));
    preferences->window_color = black.get();
    struct CASE {
        const char* text;
        // Half of 255 is 127.5, so 126 to 130 leaves room for rounding. An opacity of 50 and
        // corners with an alpha of 50 must land in the same range.
        int red_low, red_high;
    };
    const CASE cases[] = {
        {"ramp @white @white @white @white", 253, 255},
        {"ramp @white @white @white @white opacity=50", 126, 130},
        {"ramp (rgb 100 0 0 50) (rgb 100 0 0 50) (rgb 100 0 0 50) (rgb 100 0 0 50)", 126, 130},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<RAMP> ramp = Ramp(QString::fromLatin1(c.text));
        ASSERT_TRUE(ramp);
        FBUF target(40, 20);
        // The buffer starts with alpha 0, so the 255 found below must come from the rendering.
        target.Fill(0);
        ramp->Render(target);
        // Every third pixel both ways gives 7 rows of 14, 98 samples, the corner at 0,0 among
        // them.
        for (int y = 0; y < 20; y += 3)
            for (int x = 0; x < 40; x += 3) {
                const RGBA p = RGBA::FromWord(target.GetPixel(x, y));
                EXPECT_EQ(p.alpha, 255);
                EXPECT_GE(p.red, c.red_low);
                EXPECT_LE(p.red, c.red_high);
            }
    }
    // The band lays its colour over the middle row.
    KPTR<RAMP> banded = Ramp("ramp @black @black @black @black hilight_enabled=1 hilight_direction=0 "
                             "hilight_thickness=20 hilight_color=@white");
    FBUF target(40, 20);
    banded->Render(target);
    // Row 10 of 20 lies inside the band, while row 1 is near the top edge and keeps the black of
    // the corners.
    EXPECT_GT(RGBA::FromWord(target.GetPixel(20, 10)).red, 200);
    EXPECT_LT(RGBA::FromWord(target.GetPixel(20, 1)).red, 5);
}

TEST_F(RampTest, TheAverageOfTheFourCornersColoursALook)
{
    // Full red occurs in two of the corners, so its sum is 510, and 510 >> 2 is 127; green and
    // blue come out alike. Four alphas of 255 give 255 again.
    KPTR<RAMP> ramp = Ramp("ramp (rgb 100 0 0) (rgb 0 100 0) (rgb 0 0 100) (rgb 100 100 100)");
    ASSERT_TRUE(ramp);
    // Sum of the four bytes shifted right by 2.
    EXPECT_EQ(pixel_text(ramp->AverageColour()), pixel_text(RGBA(127, 127, 127, 255)));
    RGBA average;
    EXPECT_TRUE(title_render_link().RampAverage(ramp.get(), &average));
    EXPECT_EQ(average, ramp->AverageColour());
    KPTR<SHADER> colour(Colour("rgb 1 2 3"));
    // A plain colour is no ramp: the link answers false and the caller must not count on an
    // average.
    EXPECT_FALSE(title_render_link().RampAverage(colour.get(), &average));
    KPTR<LOOK> look(Look("look (face (ramp (rgb 100 0 0) (rgb 100 0 0) (rgb 0 0 100) (rgb 0 0 100)))"));
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->SummaryFlags() & LOOK::has_ramp);
    // Red and blue are each full in two corners and green in none, which gives 127, 0, 127.
    EXPECT_EQ(pixel_text(look->Colour()), pixel_text(RGBA(127, 0, 127, 255)));
}

TEST_F(RampTest, ScalesWidenAndNarrowTheAreaAboutItsCentre)
{
    struct CASE {
        const char* scales;
        double width, height;
    };
    // The factors are relative to the case without scales. It has to stay first, because the later
    // ones are measured against its area.
    const CASE cases[] = {{"", 1.0, 1.0}, {"vscale=50", 1.0, 0.5}, {"hscale=200", 2.0, 1.0},
                          {"hscale=50 vscale=300", 0.5, 3.0}};
    DRECT plain;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.scales);
        KPTR<LOOK> look(Look(QStringLiteral("look (face (ramp %1))").arg(QString::fromLatin1(c.scales))));
        // The box is 160 by 80 about the point -20, 10. Its centre is off the origin, so scaling
        // about the origin would show as a moved centre.
        SHAPE* shape = AddShape(false, DRECT(-100, 50, 60, -30), look.get());
        // The layout is what places the ramp; its corner quad is read only after this.
        shape->UpdateLayout();
        auto* ramp = dynamic_cast<RAMP*>(shape->GetLook()->DetailAt(0)->Shader());
        ASSERT_TRUE(ramp);
        ASSERT_TRUE(ramp->IsPlaced());
        const DRECT area = ramp->CornerQuad().GetWorldBounds();
        if (c.scales[0] == 0)
            plain = area;
        EXPECT_NEAR(area.Width(), plain.Width() * c.width, 1e-9);
        EXPECT_NEAR(area.Height(), plain.Height() * c.height, 1e-9);
        EXPECT_NEAR(area.GetCenter().x, plain.GetCenter().x, 1e-9);
        EXPECT_NEAR(area.GetCenter().y, plain.GetCenter().y, 1e-9);
        // The shape leaves the document so that the next case starts without it.
        shape->Detach();
    }
}
