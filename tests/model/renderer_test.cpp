// The incremental renderer over a title document of test glyphs: the reviewed reference
// picture, the pass in slices, bands, groups, sharing, depth order, backgrounds, fills this
// build cannot draw, invalidation during a pass and failures inside a pass.
#include "render_test_support.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"
#include "render/texture.h"

#include <QImage>
#include <functional>
#include <vector>

namespace
{
constexpr uint32_t transparent = 0;

// Renders step by step; the number of RenderStep calls it took.
int steps_to_finish(KGEN_RENDERER* renderer)
{
    int steps = 1;
    while (renderer->RenderStep() != 0)
        ++steps;
    return steps;
}

// Starts a pass and steps it until its render list is built.
void step_to_composite(KGEN_RENDERER* renderer)
{
    renderer->Start();
    while (renderer->State() != KGEN_RENDERER::composite)
        renderer->RenderStep();
}

bool same_pixels(const FBUF& a, const FBUF& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y)))
            return false;
    return true;
}
} // namespace

class RendererTest : public RenderTest {
protected:
    // Two layers of test glyphs over a colour background: a translucent word of three
    // overlapping ellipses in front, two red bars with a translucent second detail behind.
    void BuildReferenceTitle()
    {
        background.background = Colour("rgb 10 20 40");
        KPTR<LOOK> word(Look("look (face (rgb 100 90 10 60))"));
        KPTR<LOOK> bars(Look("look (face (rgb 80 10 10)) (shadow (rgb 0 0 0 50))"));
        AddShape(true, DRECT(-220, 120, -100, 0), word.get(), "Word");
        AddShape(true, DRECT(-150, 120, -30, 0), word.get(), "", true);
        AddShape(true, DRECT(-80, 120, 40, 0), word.get(), "", true);
        AddShape(false, DRECT(-260, 60, 260, 20), bars.get(), "Bars");
        AddShape(false, DRECT(-260, -60, 100, -140), bars.get(), "", true);
    }
};

TEST_F(RendererTest, ATitleOfTwoLayersEqualsItsReviewedPicture)
{
    BuildReferenceTitle();
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    QString written;
    EXPECT_EQ(pixels_differing_from_reference(*renderer->Target(), QStringLiteral("renderer_title_720x486.png"), &written),
              0)
        << "see " << written.toStdString();
}

TEST_F(RendererTest, APassInSlicesGivesThePixelsOfOnePassAndSliceZeroNeverYields)
{
    BuildReferenceTitle();
    KPTR<KGEN_RENDERER> whole = MakeRenderer(720, 486);
    RenderWhole(whole.get());
    manager->Flush();

    // Every reading of the clock takes 10 ms: a 50 ms slice ends after a few steps.
    clock_step = 10;
    const struct {
        const char* name;
        int slice;
        bool one_step;
    } cases[] = {{"slices of 50 ms", 50, false}, {"slice 0", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options->idle_slice = c.slice;
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        renderer->Start();
        const int steps = steps_to_finish(renderer.get());
        EXPECT_EQ(steps == 1, c.one_step) << steps << " steps";
        EXPECT_EQ(renderer->State(), KGEN_RENDERER::idle);
        EXPECT_TRUE(renderer->Dirty().IsEmpty());
        EXPECT_TRUE(same_pixels(*renderer->Target(), *whole->Target()));
        manager->Flush();
    }
}

// A renderer made for a title whose changes were already drawn (the document has no stale
// area left) draws the whole picture on its first pass: the area it was made with stands
// for the world of its own transform, however that transform is given.
TEST_F(RendererTest, ANewRenderersFirstPassDrawsTheWholePicture)
{
    BuildReferenceTitle();
    KPTR<KGEN_RENDERER> whole = MakeRenderer(720, 486);
    RenderWhole(whole.get());
    // The red bars cross the middle; the corner shows the background.
    ASSERT_NE(whole->Target()->GetPixel(360, 202), whole->Target()->GetPixel(2, 2))
        << "the title draws something besides its background";
    const struct {
        const char* name;
        std::function<KPTR<KGEN_RENDERER>()> make;
    } cases[] = {
        {"made with its transform", [this] { return MakeRenderer(720, 486); }},
        {"made in pixels, then given the world's transform",
         [this] {
             KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(720, 486);
             DMATRIX transform;
             transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, 720, 486));
             renderer->SetSettings(transform);
             return renderer;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the document had to draw has been taken, as a view takes it.
        document->ClearDirtyRect();
        manager->Flush();
        KPTR<KGEN_RENDERER> renderer = c.make();
        renderer->RenderAll();
        EXPECT_TRUE(same_pixels(*renderer->Target(), *whole->Target()));
        // A second pass over the whole changes nothing.
        RenderWhole(renderer.get());
        EXPECT_TRUE(same_pixels(*renderer->Target(), *whole->Target()));
    }
}

TEST_F(RendererTest, BandsAreOfThePartsHeight)
{
    const struct {
        const char* name;
        DRECT box;   // pixels, y up from the bottom row
        const char* look;
        int band_height;
        int bands;
        int composite_steps;   // single items: 2 + bands; groups merge and then paint
    } cases[] = {
        {"a 200 x 100 item", DRECT(50, 250, 250, 150), "look (face (rgb 80 10 10))", 51, 2, 4},
        {"a 100 x 100 item", DRECT(50, 250, 150, 150), "look (face (rgb 80 10 10))", 100, 1, 3},
        {"a 400 x 30 item", DRECT(0, 250, 400, 220), "look (face (rgb 80 10 10))", 26, 2, 4},
        {"a translucent 200 x 100 group", DRECT(50, 250, 250, 150), "look (face (rgb 80 10 10 50))", 51, 2, 6},
    };
    // Every reading of the clock ends the slice: one step a call.
    options->idle_slice = 50;
    clock_step = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->GetRoot()->DetachChildren();
        KPTR<LOOK> look(Look(c.look));
        AddShape(false, c.box, look.get());
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(400, 300);
        renderer->Start();
        while (renderer->State() != KGEN_RENDERER::composite)
            ASSERT_EQ(renderer->RenderStep(), 1);
        int steps = 0;
        int heights_seen = 0;
        while (renderer->State() == KGEN_RENDERER::composite) {
            renderer->RenderStep();
            ++steps;
            if ((renderer->DrawingSingleItem() || renderer->MergingGroup()) && renderer->BandHeight() != 0) {
                EXPECT_EQ(renderer->BandHeight(), c.band_height);
                ++heights_seen;
            }
        }
        EXPECT_GT(heights_seen, 0);
        EXPECT_EQ(steps, c.composite_steps);
        EXPECT_EQ(c.composite_steps, (c.composite_steps == 2 + c.bands) ? 2 + c.bands : 2 + 2 * c.bands);
    }
}

TEST_F(RendererTest, ATranslucentShapeAloneIsPaintedWholeBandAfterBand)
{
    // Taller than a band: every row of it is painted, the same colour on a clear
    // background as over a plain one where the two cover each other alike.
    KPTR<LOOK> panel(Look("look (face (rgb 55 6 8 88))"));
    AddShape(false, DRECT(-300, -100, 300, -205), panel.get());
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const FBUF& target = *renderer->Target();
    const uint32_t inside = target.GetPixel(360, 400);
    EXPECT_NEAR(int(inside >> 24), 224, 2);
    for (int y = 350; y < 445; ++y)
        for (int x : {40, 360, 680})
            ASSERT_EQ(target.GetPixel(x, y), inside) << x << ", " << y;
    EXPECT_EQ(target.GetPixel(360, 335), 0u);
    EXPECT_EQ(target.GetPixel(360, 455), 0u);
}

TEST_F(RendererTest, ATranslucentWordIsMergedAsOneGroupAndNoDarkerWhereLettersOverlap)
{
    const struct {
        const char* name;
        const char* second_look;
        bool grouped;
    } cases[] = {
        {"letters of one colour", "look (face (rgb 100 90 10 60))", true},
        {"letters of two colours", "look (face (rgb 10 90 100 60))", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->GetRoot()->DetachChildren();
        manager->Flush();
        KPTR<LOOK> first(Look("look (face (rgb 100 90 10 60))"));
        KPTR<LOOK> second(Look(c.second_look));
        // Two letters of one word: 100 x 100 pixels overlapping by 50.
        AddShape(false, DRECT(50, 250, 150, 150), first.get(), "Word");
        AddShape(false, DRECT(100, 250, 200, 150), second.get(), "", true);
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        options->idle_slice = 50;
        clock_step = 100;
        step_to_composite(renderer.get());
        ASSERT_EQ(renderer->ItemCount(), 2);
        renderer->RenderStep();
        EXPECT_EQ(renderer->GroupItemCount(), c.grouped ? 2 : 1);
        while (renderer->RenderStep() != 0) {
        }
        const FBUF& target = *renderer->Target();
        const uint32_t alone = target.GetPixel(75, 100);
        const uint32_t overlap = target.GetPixel(125, 100);
        EXPECT_NE(alone, transparent);
        if (c.grouped)
            EXPECT_EQ(overlap, alone);
        else
            EXPECT_GT(overlap >> 24, alone >> 24);   // two coats where the letters overlap
    }
}

TEST_F(RendererTest, TwoEqualRequestsBuildOneGlyph)
{
    KPTR<LOOK> look(Look("look (face (rgb 80 10 10)) (shadow (rgb 0 0 0 50))"));
    // Equal size, look and fraction of a pixel; whole pixels apart.
    SHAPE* a = AddShape(false, DRECT(10, 250, 110, 200), look.get(), "A");
    SHAPE* b = AddShape(false, DRECT(150, 250, 250, 200), look.get(), "B");
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(400, 300);
    const int64_t before = test_glyph_builds();
    RenderWhole(renderer.get());
    EXPECT_EQ(test_glyph_builds() - before, 1);
    EXPECT_EQ(a->GetGlyphDesc(), b->GetGlyphDesc());
    EXPECT_EQ(manager->LruCount(), 1);
    EXPECT_EQ(renderer->Target()->GetPixel(60, 75), renderer->Target()->GetPixel(200, 75));

    // Another size is another glyph; rendering again builds nothing.
    AddShape(false, DRECT(10, 150, 60, 100), look.get(), "C");
    RenderWhole(renderer.get());
    RenderWhole(renderer.get());
    EXPECT_EQ(test_glyph_builds() - before, 2);
    EXPECT_EQ(manager->LruCount(), 2);
}

TEST_F(RendererTest, LayersAndDetailsAreDrawnInDepthOrder)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<LOOK> green(Look("look (face (rgb 0 100 0))"));
    KPTR<LOOK> blue_behind(Look("look (face (rgb 0 0 100)) (shadow (rgb 100 100 100) priority=2.)"));
    const struct {
        const char* name;
        std::function<void()> build;
        int x, y;           // a pixel where the two overlap
        const char* front;  // the colour that wins there
    } cases[] = {
        {"the first layer is in front",
         [&] {
             AddShape(false, DRECT(0, 200, 100, 100), red.get(), "front");
             AddShape(false, DRECT(50, 200, 150, 100), green.get(), "back");
         },
         75, 150, "red"},
        {"a layer of the same priority shares the depth and stays behind",
         [&] {
             AddShape(false, DRECT(0, 200, 100, 100), red.get(), "front");
             AddShape(false, DRECT(50, 200, 150, 100), green.get(), "same", true);
         },
         75, 150, "red"},
        {"a detail of larger priority is behind",
         [&] { AddShape(false, DRECT(0, 200, 100, 100), blue_behind.get(), "shadowed"); }, 50,
         150, "blue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->GetRoot()->DetachChildren();
        c.build();
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        RenderWhole(renderer.get());
        const RGBA pixel = RGBA::FromWord(renderer->Target()->GetPixel(c.x, 300 - c.y));
        const QString front = pixel.red == 255 ? "red" : pixel.green == 255 ? "green" : pixel.blue == 255 ? "blue" : "?";
        EXPECT_EQ(front, QString(c.front));
    }
}

TEST_F(RendererTest, TheBackgroundIsPaintedByItsShaderAndMode)
{
    KPTR<SHADER> colour(Colour("rgb 10 20 40"));
    const uint32_t colour_pixel = static_cast<KCOLOR*>(colour.get())->Pixel().Word();
    // A shader of a class the renderer does not handle.
    KPTR<SHADER> unknown(new SHADER(&SHADER::kclass_SHADER));
    const struct {
        const char* name;
        SHADER* shader;
        bool hidden;
        int mode;
        uint32_t expected;
        bool shapes_drawn;
    } cases[] = {
        {"a colour fills with exactly its pixel", colour.get(), false, KGEN_RENDERER::mode_all, colour_pixel, true},
        {"no shader fills green", nullptr, false, KGEN_RENDERER::mode_all, RGBA::Green.Word(), true},
        {"an unknown class fills green", unknown.get(), false, KGEN_RENDERER::mode_all, RGBA::Green.Word(), true},
        {"a hidden background clears", colour.get(), true, KGEN_RENDERER::mode_all, transparent, true},
        {"layers only clear the area", colour.get(), false, KGEN_RENDERER::mode_layers, transparent, true},
        {"background only draws no layer", colour.get(), false, KGEN_RENDERER::mode_background, colour_pixel, false},
    };
    struct BACKGROUND : RENDER_DOC_LINK {
        SHADER* shader = nullptr;
        bool hidden = false;
        SHADER* GetBackgroundShader(DIVUD_DOC*) override { return shader; }
        bool IsBackgroundHidden(DIVUD_DOC*) override { return hidden; }
    } link;
    RENDER_DOC_LINK* previous = set_render_doc_link(&link);
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    AddShape(false, DRECT(100, 200, 200, 100), red.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.shader = c.shader;
        link.hidden = c.hidden;
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300, c.mode);
        RenderWhole(renderer.get());
        EXPECT_EQ(renderer->Target()->GetPixel(10, 10), c.expected);
        EXPECT_EQ(renderer->Target()->GetPixel(150, 150) == RGBA::Red.Word(), c.shapes_drawn);
    }
    set_render_doc_link(previous);
}

// Rendering to the end marks the program busy for its length, unless it already was.
TEST_F(RendererTest, RenderingToTheEndSetsAndClearsTheBusyMarkOnce)
{
    const struct {
        const char* name;
        void (KGEN_RENDERER::*render)();
        bool already_busy;
        std::vector<bool> marks;
    } cases[] = {
        {"all", &KGEN_RENDERER::RenderAll, false, {true, false}},
        {"all now", &KGEN_RENDERER::RenderAllNow, false, {true, false}},
        {"all now while busy", &KGEN_RENDERER::RenderAllNow, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> marks;
        render_environment().busy = [&c] { return c.already_busy; };
        render_environment().set_busy = [&marks](bool busy) { marks.push_back(busy); };
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(40, 30);
        (renderer.get()->*c.render)();
        EXPECT_EQ(renderer->State(), KGEN_RENDERER::idle);
        EXPECT_EQ(marks, c.marks);
    }
    render_environment() = RENDER_ENVIRONMENT();
}

// A renderer that makes its own picture refuses a side past the limit with an error
// instead of making an empty picture.
TEST_F(RendererTest, APictureTooLargeToRenderIsAnError)
{
    const int limit = KGEN_RENDERER::max_picture_side;
    EXPECT_EQ(MakePixelRenderer(limit, 2)->Target()->Width(), limit);
    EXPECT_THROW(MakePixelRenderer(limit + 1, 2), DIVUD_EXCEPTION);
    EXPECT_THROW(MakePixelRenderer(2, limit + 1), DIVUD_EXCEPTION);
}

TEST_F(RendererTest, InvalidationCoversWholePixelsWithAMarginInsideTheTarget)
{
    const struct {
        const char* name;
        DRECT world;   // pixels, y up from the bottom row
        INT_RECT expected;
    } cases[] = {
        {"no height", DRECT(10, 50, 20, 50), INT_RECT()},
        {"no width", DRECT(10, 50, 10, 40), INT_RECT()},
        {"a pixel rectangle and 3 more", DRECT(10, 290, 20, 280), INT_RECT(7, 7, 23, 23)},
        {"fractions round outward", DRECT(10.5, 289.5, 20.25, 280.75), INT_RECT(7, 7, 24, 23)},
        {"clipped to the target", DRECT(-50, 350, 20, 280), INT_RECT(0, 0, 23, 23)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        renderer->RenderAll();   // the whole target, invalidated when it was made
        renderer->InvalidateWorldRect(c.world);
        EXPECT_EQ(renderer->Dirty(), c.expected);
    }
}

TEST_F(RendererTest, AreasInvalidatedWhileAPassCompositesStartTheNextPass)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<LOOK> green(Look("look (face (rgb 0 100 0))"));
    SHAPE* shape = AddShape(false, DRECT(100, 200, 200, 100), red.get());
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    options->idle_slice = 50;
    clock_step = 100;
    step_to_composite(renderer.get());
    // The shape changes after the list was built: its area waits for the next pass.
    shape->SetLook(green.get());
    renderer->InvalidateRect(INT_RECT(100, 100, 200, 200));
    while (renderer->State() == KGEN_RENDERER::composite)
        renderer->RenderStep();
    EXPECT_EQ(renderer->State(), KGEN_RENDERER::prepare);
    EXPECT_EQ(renderer->Dirty(), INT_RECT(100, 100, 200, 200));
    while (renderer->RenderStep() != 0) {
    }
    EXPECT_TRUE(renderer->Dirty().IsEmpty());
    EXPECT_EQ(renderer->Target()->GetPixel(150, 150), RGBA::Green.Word());
}

TEST_F(RendererTest, FillsWithoutAPictureLeaveTheRestDrawnAndNoKindReportedMissing)
{
    // A texture whose picture cannot be had and a shader of the ramp class without one:
    // both kinds are drawn by this build, so nothing is reported missing.
    TEXTURE_VALUES values;
    KPTR<SHADER> texture(new TEXTURE(QStringLiteral("/no/such/folder/picture.tga"), values));
    KPTR<SHADER> ramp(new SHADER(FindKClass(kclass_code("rmps"))));
    KPTR<LOOK> textured(Look("look (face (rgb 100 0 0))"));
    textured->DetailAt(0)->SetShader(texture.get());
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    AddShape(false, DRECT(0, 200, 100, 100), textured.get(), "textured");
    AddShape(false, DRECT(150, 200, 250, 100), red.get(), "plain");
    background.background = ramp.get();
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    RenderWhole(renderer.get());
    RenderWhole(renderer.get());
    EXPECT_EQ(renderer->Target()->GetPixel(50, 150), RGBA::Black.Word());   // a texture without a picture
    EXPECT_EQ(renderer->Target()->GetPixel(200, 150), RGBA::Red.Word());
    EXPECT_EQ(renderer->Target()->GetPixel(280, 20), transparent);          // a ramp without a picture
    EXPECT_EQ(shown.count("Texture fills are not available yet"), 0) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown.count("Ramp fills are not available yet"), 0);
}

TEST_F(RendererTest, KeyholeLayersCutHolesAndAssociatedLayersWaitForEffects)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<SHADER> white(Colour("rgb 100 100 100"));
    background.background = white.get();
    SHAPE* hole = AddShape(false, DRECT(0, 200, 100, 100), red.get(), "hole");
    hole->SetKeyhole(true);
    SHAPE* associated = AddShape(false, DRECT(150, 200, 250, 100), red.get(), "associated");
    associated->SetAssociated(QStringLiteral("V1;clip"));
    bool performing = false;
    RENDER_ENVIRONMENT& environment = render_environment();
    const RENDER_ENVIRONMENT saved = environment;
    environment.effect_performing = [&performing] { return performing; };
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "while an effect is performed" : "without an effect");
        performing = effect;
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        RenderWhole(renderer.get());
        EXPECT_EQ(renderer->Target()->GetPixel(50, 150), transparent);
        EXPECT_EQ(renderer->Target()->GetPixel(200, 150), effect ? RGBA::Red.Word() : RGBA::White.Word());
        KPTR<KGEN_RENDERER> drawing = MakePixelRenderer(300, 300);
        drawing->draw_keyholes = true;
        RenderWhole(drawing.get());
        EXPECT_EQ(drawing->Target()->GetPixel(50, 150), RGBA::Red.Word());
    }
    environment = saved;
}

TEST_F(RendererTest, AFailedGlyphOrExhaustedMemoryEndsOnlyThatGlyph)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<LOOK> green(Look("look (face (rgb 0 100 0))"));
    KPTR<SHADER> white(Colour("rgb 100 100 100"));
    background.background = white.get();
    for (const char* name : {"broken", "no memory"}) {
        SCOPED_TRACE(name);
        document->GetRoot()->DetachChildren();
        manager->Flush();
        SHAPE* failing = AddShape(false, DRECT(0, 200, 100, 100), red.get(), name);
        // Another size: a shape of the same size and look would share the failed glyph.
        AddShape(false, DRECT(150, 200, 260, 100), green.get(), "fine");
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        RenderWhole(renderer.get());
        EXPECT_EQ(renderer->State(), KGEN_RENDERER::idle);
        EXPECT_EQ(renderer->Target()->GetPixel(50, 150), RGBA::White.Word());
        EXPECT_EQ(renderer->Target()->GetPixel(10, 10), RGBA::White.Word());
        const auto* descriptor = dynamic_cast<const GLYPH_DESC*>(failing->GetGlyphDesc());
        if (QString(name) == "broken") {
            ASSERT_NE(descriptor, nullptr);
            EXPECT_EQ(descriptor->GetState(), 1);
            EXPECT_EQ(renderer->Target()->GetPixel(200, 150), RGBA::Green.Word());
        }
    }
}

TEST_F(RendererTest, NodesOutsideThePassAndTheViewLetGoOfTheirGlyphs)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    SHAPE* inside = AddShape(false, DRECT(0, 200, 100, 100), red.get(), "inside");
    SHAPE* outside = AddShape(false, DRECT(1000, 200, 1100, 100), red.get(), "outside");
    KPTR<KGEN_RENDERER> wide = MakePixelRenderer(1200, 300);
    RenderWhole(wide.get());
    ASSERT_NE(outside->GetGlyphDesc(), nullptr);
    // A pass over the left part only: the right shape is outside it and outside the view
    // (the world box, 640 x 480 round the origin).
    KPTR<KGEN_RENDERER> left = MakePixelRenderer(1200, 300);
    left->RenderAll();
    // Nothing else waits in the document: the next pass is the left part only.
    document->DiscardDirtyRegion();
    left->InvalidateRect(INT_RECT(0, 0, 300, 300));
    left->RenderAll();
    EXPECT_NE(inside->GetGlyphDesc(), nullptr);
    EXPECT_EQ(outside->GetGlyphDesc(), nullptr);
}

// The nodes a pass met are known to it from its prepare step to its end, whether they met it
// before its render list was built or after.
TEST_F(RendererTest, APassKnowsTheNodesThatMetItUntilItEnds)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    SHAPE* inside = AddShape(false, DRECT(0, 200, 100, 100), red.get(), "inside");
    SHAPE* outside = AddShape(false, DRECT(1000, 200, 1100, 100), red.get(), "outside");
    KPTR<KGEN_RENDERER> left = MakePixelRenderer(1200, 300);
    left->RenderAll();
    document->DiscardDirtyRegion();
    left->InvalidateRect(INT_RECT(0, 0, 300, 300));
    options->idle_slice = 50;
    clock_step = 100;
    step_to_composite(left.get());
    EXPECT_TRUE(left->IsInRender(inside));
    EXPECT_FALSE(left->IsInRender(outside));
    left->EnterPass(outside);
    EXPECT_TRUE(left->IsInRender(outside));
    EXPECT_TRUE(left->IsInRender(inside));
    while (left->RenderStep() != 0) {
    }
    EXPECT_FALSE(left->IsInRender(inside));
    EXPECT_FALSE(left->IsInRender(outside));
}

// The role matte: a copy of the graphic in which only layers with an associated text are
// drawn, their face alone, in the colour of the editor track the text begins with; without
// an associated clip nothing is behind them. The graphic itself keeps its texts and its
// background.
TEST_F(RendererTest, ARoleMatteDrawsTheTrackLayersFacesInTheirTrackColoursOverNothing)
{
    RENDER_DOC_LINK* previous = set_render_doc_link(nullptr);
    KPTR<SHADER> white(Colour("rgb 100 100 100"));
    document->SetBackgroundShader(white.get(), false);
    // A face and a shadow (drawn 3 pixels right and down of the face).
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0)) (shadow (rgb 0 0 0))"));
    const struct {
        const char* name;
        const char* associated;
        uint32_t face;
    } cases[] = {
        {"first video track", "V1;Video 1", RGBA::Magenta75.Word()},
        {"second video track", "V2;Video 2", RGBA::Magenta75.Word()},
        {"first line track", "L1;", RGBA::Cyan75.Word()},
        {"second line track", "L2;Lines", RGBA::Cyan75.Word()},
        {"third line track", "L3;x", RGBA::Cyan75.Word()},
        {"another text keeps its face", "X;other", RGBA::Red.Word()},
        {"the prefix is matched with its case", "v1;Video", RGBA::Red.Word()},
        {"no associated text is not drawn", "", transparent},
    };
    std::vector<SHAPE*> shapes;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const double left = 5.0 + 36.0 * double(k);
        shapes.push_back(AddShape(false, DRECT(left, 200, left + 25, 100), look.get(), QString::fromLatin1(cases[k].name)));
        if (*cases[k].associated)
            shapes.back()->SetAssociated(QString::fromLatin1(cases[k].associated));
    }
    std::vector<bool> marks;
    render_environment().set_busy = [&marks](bool busy) { marks.push_back(busy); };
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    renderer->RenderRoleMatte();
    render_environment() = RENDER_ENVIRONMENT();

    EXPECT_EQ(renderer->State(), KGEN_RENDERER::idle);
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(renderer->Document(), document.get());
    const FBUF& matte = *renderer->Target();
    EXPECT_EQ(matte.GetPixel(2, 2), transparent) << "the background";
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const int left = 5 + 36 * int(k);
        EXPECT_EQ(matte.GetPixel(left + 12, 150), cases[k].face);
        EXPECT_EQ(matte.GetPixel(left + 26, 150), transparent) << "the shadow is hidden";
        // Emptied in the copy only.
        const QString* kept = shapes[k]->GetAssociatedBuffer();
        EXPECT_EQ(kept ? *kept : QString(), QString::fromLatin1(cases[k].associated));
    }
    EXPECT_FALSE(document->IsBackgroundHidden());
    EXPECT_EQ(document->GetBackgroundShader(), white.get());

    // The graphic rendered as it is: its background, and the layers that carry a text
    // wait for an effect.
    KPTR<KGEN_RENDERER> plain = MakePixelRenderer(300, 300);
    RenderWhole(plain.get());
    EXPECT_EQ(plain->Target()->GetPixel(2, 2), RGBA::White.Word());
    EXPECT_EQ(plain->Target()->GetPixel(5 + 36 * 7 + 12, 150), RGBA::Red.Word());
    EXPECT_EQ(plain->Target()->GetPixel(5 + 12, 150), RGBA::White.Word());
    set_render_doc_link(previous);
}

// With an associated clip whose still cannot be found, the program's "clip not found"
// picture stands behind the tracks, and a clip track's face shows it too.
TEST_F(RendererTest, ARoleMatteOfAClipWithoutItsStillShowsTheClipNotFoundPicture)
{
    RENDER_DOC_LINK* previous = set_render_doc_link(nullptr);
    KPTR<SHADER> white(Colour("rgb 100 100 100"));
    document->SetBackgroundShader(white.get(), false);
    document->SetAssociatedClip(QStringLiteral("/nonexistent/folder/news.avi"));
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    SHAPE* clip = AddShape(false, DRECT(100, 200, 200, 100), red.get(), "clip");
    clip->SetAssociated(QStringLiteral("C;missing.avi"));
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    renderer->RenderRoleMatte();
    // The stand-in is striped in cyan and grey: behind the track and on its face (which
    // is not the layer's own red), an opaque picture.
    const FBUF& matte = *renderer->Target();
    auto stripes_in = [&matte](const INT_RECT& area) {
        int cyan = 0, other = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const uint32_t pixel = matte.GetPixel(x, y);
                if (pixel == RGBA::Cyan75.Word())
                    ++cyan;
                else if (pixel == RGBA::Red.Word() || RGBA::FromWord(pixel).alpha < 254)
                    ++other;
            }
        return cyan > 0 && other == 0;
    };
    // (Its scaled edge is left out: it blends the picture with what lies beyond it.)
    EXPECT_TRUE(stripes_in(INT_RECT(4, 4, 90, 296))) << "the background";
    EXPECT_TRUE(stripes_in(INT_RECT(105, 105, 195, 195))) << "the clip track's face";
    EXPECT_EQ(document->GetBackgroundShader(), white.get());
    set_render_doc_link(previous);
}
