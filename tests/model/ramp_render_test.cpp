// Ramps drawn by the renderer over real letters and shapes: a gradient per letter, across
// a word, along a row to the screen's edges, following a shadow; a background ramp at half
// opacity; the work done only once, and equal ramps sharing one glyph at their own places;
// crawling graphics; keyholes and live video; areas without width or numbers; and a graphic
// read back from its file drawing its ramps without building them.
#include "render_test_support.h"

#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/keyhole.h"
#include "pixels/pixarr.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"

#include <QDir>
#include <cmath>
#include <string>
#include <vector>

namespace
{
bool finite(const DQUAD& q)
{
    for (const DPOINT& p : q.p)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}
} // namespace

class RampRenderTest : public ProgramLinkRenderTest {
protected:
    FIELD* AddText(const QString& text, double size, LOOK* look, const DRECT& box)
    {
        return ProgramLinkRenderTest::AddText(text, QStringLiteral("DejaVu Sans"), size, look, box);
    }
    static std::vector<LETTER*> Letters(FIELD* field)
    {
        std::vector<LETTER*> letters;
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            if (!at->IsControlLike())
                letters.push_back(at);
        return letters;
    }
    // The ramp that fills the node's detail.
    static RAMP* RampOf(DNODE* node, int detail = 0)
    {
        const LOOK* look = node->GetLook();
        return look && look->DetailAt(detail) ? dynamic_cast<RAMP*>(look->DetailAt(detail)->Shader()) : nullptr;
    }
    static DRECT AreaOf(DNODE* node, int detail = 0)
    {
        const RAMP* ramp = RampOf(node, detail);
        return ramp ? ramp->CornerQuad().GetWorldBounds() : DRECT();
    }
    // The red bytes of the opaque pixels along a row of the target, left to right.
    static std::vector<int> Brightness(const FBUF& target, int row)
    {
        std::vector<int> out;
        for (int x = 0; x < target.Width(); ++x) {
            const RGBA p = RGBA::FromWord(target.GetPixel(x, row));
            if (p.alpha == 255)
                out.push_back(p.red);
        }
        return out;
    }
    // The pixel row through the middle of a node.
    static int MiddleRow(DNODE* node, const KGEN_RENDERER& renderer)
    {
        const DPOINT middle = node->Area().GetCenter().Transformed(renderer.Transform());
        return int(middle.y);
    }
};

TEST_F(RampRenderTest, LetterWordAndRowRampsSpreadOverTheirGroups)
{
    struct CASE {
        const char* group;
        bool scrolling;
    };
    const CASE cases[] = {{"letter", false}, {"word", false}, {"row", false}, {"row", true}, {"page", true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.group) + (c.scrolling ? " while the graphic crawls" : ""));
        shown.clear();
        document = std::make_unique<KGEN_DOC>();
        document->GetRoot();
        if (c.scrolling)
            document->SetHorizontalScroll(1);
        // Black on the left, white on the right.
        KPTR<LOOK> look(Look(QStringLiteral("look (face (ramp @black @white @black @white group=%1))").arg(c.group)));
        FIELD* field = AddText(QStringLiteral("AB"), 150.0, look.get(), DRECT(-300, 100, 300, -100));
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        RenderWhole(renderer.get());
        const std::vector<LETTER*> letters = Letters(field);
        ASSERT_EQ(letters.size(), 2u);
        const DRECT a = AreaOf(letters[0]), b = AreaOf(letters[1]);
        ASSERT_FALSE(a.IsEmpty());
        const std::string group = c.group;
        const bool per_letter = group == "letter" || c.scrolling;
        if (per_letter) {
            EXPECT_LT(a.right, b.right);
            EXPECT_LT(a.left, b.left);
        } else {
            EXPECT_TRUE(a == b);
        }
        if (group == "row" && !c.scrolling) {
            // Out to the screen's edges, less than a step (a tenth of the word) beyond them.
            const DRECT screen = render_world_box();
            const double word = (AreaOf(letters[0]).Width());
            EXPECT_LE(a.left, screen.left);
            EXPECT_GE(a.right, screen.right);
            EXPECT_GT(a.left, screen.left - word);
            EXPECT_LT(a.right, screen.right + word);
        }
        const QString message = group == "row"    ? "Can't use row-based ramp with hz scrolling."
                                : group == "page" ? "Can't use page-based ramp with hz scrolling."
                                                  : QString();
        EXPECT_EQ(!message.isEmpty() && shown.contains(message), c.scrolling) << shown.join(" | ").toStdString();

        // Across the row through the letters: each letter from dark to light on its own, or
        // one rise over the word.
        const std::vector<int> seen = Brightness(*renderer->Target(), MiddleRow(letters[0], *renderer));
        ASSERT_GT(seen.size(), 20u);
        int falls = 0;
        for (size_t i = 1; i < seen.size(); ++i)
            falls += seen[i] + 40 < seen[i - 1] ? 1 : 0;
        EXPECT_EQ(falls > 0, per_letter);
        if (group == "word") {
            EXPECT_GT(seen.back() - seen.front(), 150);
        }
        field->Detach();
    }
}

TEST_F(RampRenderTest, ASecondRenderBuildsNothingAndEqualRampsShareOneGlyphAtTheirOwnPlaces)
{
    // Two shapes of one size, far apart, with the same letter ramp: one glyph for both, each
    // drawn at its own place.
    KPTR<LOOK> look(Look("look (face (ramp @black @white @black @white))"));
    SHAPE* left = AddShape(false, DRECT(-250, 50, -150, -50), look.get());
    SHAPE* right = AddShape(false, DRECT(100, 150, 200, 50), look.get());
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    const int64_t before = ramp_glyph_builds();
    RenderWhole(renderer.get());
    EXPECT_EQ(ramp_glyph_builds() - before, 1);
    ASSERT_TRUE(RampOf(left) && RampOf(right));
    EXPECT_NE(RampOf(left), RampOf(right));
    EXPECT_EQ(RampOf(left)->CachedGlyph(), RampOf(right)->CachedGlyph());
    for (SHAPE* shape : {left, right}) {
        const std::vector<int> seen = Brightness(*renderer->Target(), MiddleRow(shape, *renderer));
        ASSERT_GT(seen.size(), 50u);
        EXPECT_LT(seen.front(), 30);
        EXPECT_GT(seen.back(), 220);
    }

    // Again, and with a renderer made afresh: no glyph and no area is worked out again.
    const uint32_t stamp = RampOf(left)->change_stamp;
    const DQUAD area = RampOf(left)->CornerQuad();
    const RAMP_GLYPH_DESC* glyph = RampOf(left)->CachedGlyph();
    RenderWhole(renderer.get());
    KPTR<KGEN_RENDERER> fresh = MakeRenderer(720, 486);
    RenderWhole(fresh.get());
    EXPECT_EQ(ramp_glyph_builds() - before, 1);
    EXPECT_EQ(RampOf(left)->change_stamp, stamp);
    EXPECT_TRUE(RampOf(left)->CornerQuad() == area);
    EXPECT_EQ(RampOf(left)->CachedGlyph(), glyph);

    // Moving a shape works its area out again; the glyph is the same size, so it serves.
    const uint32_t right_stamp = RampOf(right)->change_stamp;
    right->Translate(10.0, 0.0, 0.0, 1);
    RenderWhole(renderer.get());
    EXPECT_NE(RampOf(right)->change_stamp, right_stamp);
    EXPECT_FALSE(RampOf(right)->CornerQuad() == area);
    EXPECT_EQ(ramp_glyph_builds() - before, 1);
}

TEST_F(RampRenderTest, ABackgroundRampAtHalfOpacityIsBlendedAt127)
{
    // The opaque picture blended at 127 over a cleared area keys at (255 x 127) >> 8, the
    // blend's own rule; at full opacity it is copied.
    for (const auto& [text, alpha] : {std::pair{"ramp @red @green @blue @white opacity=50", (255 * 127) >> 8},
                                      std::pair{"ramp @red @green @blue @white", 255}}) {
        SCOPED_TRACE(text);
        background.background = Colour(QString::fromLatin1(text));
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(360, 243);
        RenderWhole(renderer.get());
        for (int y = 0; y < 243; y += 17)
            for (int x = 0; x < 360; x += 23)
                ASSERT_EQ(RGBA::FromWord(renderer->Target()->GetPixel(x, y)).alpha, alpha) << x << "," << y;
        // Red at the top left, white at the bottom right.
        const RGBA top_left = RGBA::FromWord(renderer->Target()->GetPixel(1, 1));
        const RGBA bottom_right = RGBA::FromWord(renderer->Target()->GetPixel(358, 241));
        EXPECT_GT(top_left.red, top_left.green + 40);
        EXPECT_GT(bottom_right.blue, alpha * 9 / 10);
        EXPECT_GT(bottom_right.green, alpha * 9 / 10);
    }
}

TEST_F(RampRenderTest, KeyholesCutThroughAndLiveVideoDrawsBlack)
{
    background.background = Colour("rgb 100 100 100");
    KPTR<LOOK> keyhole(Look("look (face (keyhole))"));
    ASSERT_TRUE(dynamic_cast<KEYHOLE*>(keyhole->DetailAt(0)->Shader()));
    KPTR<LOOK> video(Look("look (face @white)"));
    KPTR<VIDEO_SHDR> live(new VIDEO_SHDR(true, true, 0.0, 0.0));
    video->DetailAt(0)->SetShader(live.get());
    AddShape(false, DRECT(-200, 100, -50, -50), keyhole.get(), "keyhole");
    AddShape(false, DRECT(50, 100, 200, -50), video.get(), "video");
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "an effect rendering" : "a view");
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        renderer->draw_keyholes = effect;
        RenderWhole(renderer.get());
        const FBUF& target = *renderer->Target();
        EXPECT_EQ(target.GetPixel(10, 10), RGBA::White.Word());
        // A keyhole shader cuts in every rendering; the video fill is a black shape.
        EXPECT_EQ(target.GetPixel(240, 240), 0u);
        EXPECT_EQ(target.GetPixel(480, 240), RGBA::Black.Word());
    }
    EXPECT_EQ(shown.filter("not available").size(), 0) << shown.join(" | ").toStdString();
}

TEST_F(RampRenderTest, AreasOfNoWidthOrNoNumbersStayFinite)
{
    // A row ramp on a node almost without size: the screen is crossed in a closed form, not
    // a ten-millionth of a unit at a time.
    KPTR<LOOK> row(Look("look (face (ramp group=row))"));
    SHAPE* speck = AddShape(false, DRECT(10.0, 1e-7, 10.0 + 1e-7, 0.0), row.get());
    // A letter ramp on a node scaled to nothing: its baseline has no direction.
    KPTR<LOOK> letter(Look("look (face (ramp))"));
    SHAPE* flat = AddShape(false, DRECT(-100, 50, 100, -50), letter.get());
    flat->Scale(1.0, 0.0, 0.0, 1.0, 0);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    ASSERT_TRUE(RampOf(speck) && RampOf(flat));
    EXPECT_TRUE(finite(RampOf(speck)->CornerQuad()));
    EXPECT_TRUE(finite(RampOf(flat)->CornerQuad()));
    const DRECT across = AreaOf(speck);
    const DRECT screen = render_world_box();
    EXPECT_LE(across.left, screen.left);
    EXPECT_GE(across.right, screen.right);
    EXPECT_LT(across.right - across.left, screen.Width() * 1.01);
}

TEST_F(RampRenderTest, AShadowsRampFollowsTheShadow)
{
    const auto area_for = [&](const char* shadow) {
        KPTR<LOOK> look(Look(QStringLiteral("look (face @white) (shadow (ramp) %1)").arg(shadow)));
        SHAPE* shape = AddShape(false, DRECT(-100, 50, 100, -50), look.get());
        shape->UpdateLayout();
        const DRECT area = AreaOf(shape, 1);
        shape->Detach();
        return area;
    };
    const DRECT still = area_for("distance=0.");
    const DRECT dropped = area_for("distance=20. direction=135.");
    const DRECT deep = area_for("type=deep distance=20. direction=135.");
    // A drop shadow moves the area right and down; a deep one reaches from the shape to it.
    EXPECT_GT(dropped.left, still.left);
    EXPECT_LT(dropped.top, still.top);
    EXPECT_NEAR(dropped.Width(), still.Width(), 1e-6);
    EXPECT_NEAR(deep.left, still.left, 1e-6);
    EXPECT_NEAR(deep.right, dropped.right, 1e-6);
    EXPECT_NEAR(deep.top, still.top, 1e-6);
    EXPECT_NEAR(deep.bottom, dropped.bottom, 1e-6);
}

TEST_F(RampRenderTest, AGraphicReadBackDrawsItsRampsFromTheFileWithoutBuildingThem)
{
    KPTR<LOOK> look(Look("look (face (ramp @red @yellow @blue @cyan)) (edge (ramp @white @black @black @white "
                         "group=word hilight_enabled=1) size=6.)"));
    AddText(QStringLiteral("AB CD"), 120.0, look.get(), DRECT(-300, 100, 300, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const QString path = QDir(qEnvironmentVariable("TMPDIR", QDir::tempPath())).filePath("ramps.kvo");
    ASSERT_EQ(document->SaveNative(path, true, false), 1);

    // Read into a document of its own with an empty glyph cache.
    manager->Flush();
    auto again = std::make_unique<KGEN_DOC>();
    ASSERT_EQ(again->OpenFile(path, 0), 1);
    std::swap(document, again);
    const int64_t before = ramp_glyph_builds();
    KPTR<KGEN_RENDERER> reader = MakeRenderer(720, 486);
    RenderWhole(reader.get());
    EXPECT_EQ(ramp_glyph_builds(), before);
    int different = 0;
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < 720; ++x)
            different += reader->Target()->GetPixel(x, y) != renderer->Target()->GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(different, 0);
    std::swap(document, again);
}


TEST_F(RampRenderTest, ARampFillsOpacityIsTakenAs255Parts)
{
    // Percent to a byte by 255 / 100: a whole ramp is opaque, a fifth is 51 (2.55 as a double
    // would give 254 and 50).
    struct CASE {
        double percent;
        int blend;
    };
    const CASE cases[] = {{100.0, 255}, {99.9, 254}, {50.0, 127}, {20.0, 51}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.percent);
        document = std::make_unique<KGEN_DOC>();
        document->GetRoot();
        KPTR<LOOK> look(Look(QStringLiteral("look (face (ramp @white @white @white @white opacity=%1))").arg(c.percent)));
        SHAPE* shape = AddShape(false, DRECT(-100, 50, 100, -50), look.get());
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        RenderWhole(renderer.get());
        const DPOINT middle = shape->Area().GetCenter().Transformed(renderer->Transform());
        const RGBA p = RGBA::FromWord(renderer->Target()->GetPixel(int(middle.x), int(middle.y)));
        EXPECT_EQ(p.alpha, c.blend == 255 ? 255 : (255 * c.blend) >> 8);
    }
}

TEST_F(RampRenderTest, AGraphicWithItsLettersGlyphsReadsBackTwiceWithoutLosingWhatItRefersBackTo)
{
    // Letters of a word ramp saved with their own glyphs: each letter's descriptor and the
    // font it was read with give way to the cache's and the letter's own while later
    // letters of the file still refer back to them; read a second time, every ramp's
    // descriptor gives way to the one the first reading put in the cache.
    document->SetGlyphRecording(KGEN_DOC::glyphs_always);
    KPTR<LOOK> look(Look("look (face (ramp @red @yellow @blue @green group=word))"));
    AddText(QStringLiteral("Words"), 120.0, look.get(), DRECT(-300, 100, 300, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const QString path = QDir(qEnvironmentVariable("TMPDIR", QDir::tempPath())).filePath("recorded.kvo");
    ASSERT_EQ(document->SaveNative(path, true, false), 1);
    manager->Flush();
    for (int reading = 1; reading <= 2; ++reading) {
        SCOPED_TRACE(reading);
        auto again = std::make_unique<KGEN_DOC>();
        ASSERT_EQ(again->OpenFile(path, 0), 1);
        std::swap(document, again);
        const int64_t before = ramp_glyph_builds();
        KPTR<KGEN_RENDERER> reader = MakeRenderer(720, 486);
        RenderWhole(reader.get());
        EXPECT_EQ(ramp_glyph_builds(), before);
        int different = 0;
        for (int y = 0; y < 486; y += 2)
            for (int x = 0; x < 720; x += 2)
                different += reader->Target()->GetPixel(x, y) != renderer->Target()->GetPixel(x, y) ? 1 : 0;
        EXPECT_EQ(different, 0);
        std::swap(document, again);
    }
}
