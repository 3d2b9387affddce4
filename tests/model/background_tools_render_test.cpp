// The title document's background tools, drawn: test pictures that become the
// background, the layers woven into it or lifted out of it, and the tools that process
// the rendered picture.
#include "render_test_support.h"

#include "klang/debug_options.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/texture.h"

namespace
{
// Shared fixture for the background tools: each test gets the document's own background plus an
// offscreen view for the tools to draw through, and compares rendered pixels at the 720 x 486
// raster.
class BackgroundToolsTest : public ProgramLinkRenderTest {
protected:
    // The base set-up comes first because the steps after it replace the background link and work
    // on the options it leaves in place.
    void SetUp() override
    {
        ProgramLinkRenderTest::SetUp();
        // The document's own background, not the test's stand-in.
        set_render_doc_link(&own_background);
        // LayersToBackground depends on this maker: with none installed it leaves the background
        // as it was, as a test below shows.
        set_title_view_maker([](KGEN_DOC& doc) { return std::make_shared<OFFSCREEN_TITLE_VIEW>(doc); });
        options->idle_slice = 0;
    }
    void TearDown() override
    {
        // The maker is set through a free function, not held by the fixture, so it has to be
        // cleared here or it would carry over into later tests.
        set_title_view_maker(nullptr);
        ProgramLinkRenderTest::TearDown();
    }

    // The graphic rendered whole (720 x 486), or its background alone.
    KPTR<FBUF> Rendered(int mode = KGEN_RENDERER::mode_all)
    {
        KPTR<FBUF> picture(mode == KGEN_RENDERER::mode_all
                               ? document->RenderWhole()
                               : document->RenderRect(render_current_raster(), render_world_box(),
                                                      INT_RECT(0, 0, 720, 486), 4, mode));
        EXPECT_TRUE(picture && picture->Width() == 720 && picture->Height() == 486);
        return picture;
    }
    // True only for a shown background whose shader is a texture made from a frame buffer. A null
    // shader or a plain colour fails the cast and gives false.
    bool HasFrameBufferBackground() const
    {
        const auto* texture = dynamic_cast<const TEXTURE*>(document->GetBackgroundShader());
        return texture && texture->IsFromFrameBuffer() && !document->IsBackgroundHidden();
    }
    void SetColourBackground(const QString& colour)
    {
        KPTR<SHADER> shader(Colour(colour));
        document->SetBackgroundShader(shader.get(), false);
    }

    // The link is registered by address, so it must outlive the base TearDown; as a member it is
    // destroyed only after that has run.
    RENDER_DOC_LINK own_background;
};

// Packs alpha into the top byte, then red, green and blue: opaque(191, 191, 0) is 0xFFBFBF00.
// Components must stay within 0 to 255, since nothing masks a larger value out of its neighbour's
// bits.
constexpr uint32_t opaque(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | r << 16 | g << 8 | b;
}
} // namespace

TEST_F(BackgroundToolsTest, TestPicturesBecomeTheBackgroundAtTheRastersSize)
{
    const uint32_t red = RGBA::Red.Word();
    const struct {
        const char* name;
        std::function<void(KGEN_DOC&)> make;
        // The points sit on the edges that matter. Colour bars are 90 pixels wide (720 / 8), so
        // column 89 is still white and column 90 already yellow. A border of 2 colours columns 0
        // and 1 but not 2, and row 484 (486 - 2) is where the lower border starts. The keyed
        // multiburst repeats its grey level in alpha: 104 is 0x68, hence 0x68686868.
        std::vector<std::pair<IPOINT, uint32_t>> pixels;
    } cases[] = {
        {"colour bars", [](KGEN_DOC& d) { d.MakeColorBars(); },
         {{{0, 0}, opaque(255, 255, 255)}, {{89, 10}, opaque(255, 255, 255)}, {{90, 10}, opaque(191, 191, 0)},
          {{135, 10}, opaque(191, 191, 0)}, {{180, 300}, opaque(0, 191, 191)}, {{719, 485}, opaque(0, 0, 0)}}},
        {"multiburst", [](KGEN_DOC& d) { d.MakeMultiburst(0); },
         {{{0, 0}, opaque(0, 0, 0)}, {{30, 200}, opaque(104, 104, 104)}, {{59, 485}, opaque(122, 122, 122)}}},
        {"keyed multiburst", [](KGEN_DOC& d) { d.MakeMultiburst(1); },
         {{{0, 0}, 0u}, {{30, 200}, 0x68686868u}}},
        {"border test", [red](KGEN_DOC& d) { d.MakeBorderTest(0, 2, red); },
         {{{0, 0}, red}, {{1, 240}, red}, {{2, 240}, opaque(0, 0, 0)}, {{719, 485}, red}, {{360, 484}, red}}},
        {"keyed border test, no border", [red](KGEN_DOC& d) { d.MakeBorderTest(1, -4, red); },
         {{{0, 0}, 0u}, {{360, 243}, 0u}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from no shader and a hidden background makes each tool prove that it both sets
        // its picture and shows it; otherwise the previous case's result could pass for this
        // one's.
        document->SetBackgroundShader(nullptr, true);
        c.make(*document);
        ASSERT_TRUE(HasFrameBufferBackground());
        KPTR<FBUF> picture = Rendered();
        for (const auto& [at, pixel] : c.pixels)
            EXPECT_EQ(picture->GetPixel(at.x, at.y), pixel) << at.x << "," << at.y;
    }
}

TEST_F(BackgroundToolsTest, LayersAreWovenIntoTheBackgroundAndStay)
{
    SetColourBackground("rgb 0 0 100");
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    // The square is centred on the raster, so it covers (360, 243) and leaves (10, 10) to the
    // background.
    AddShape(false, DRECT(-50, 50, 50, -50), red.get());
    document->LayersToBackground();
    EXPECT_TRUE(HasFrameBufferBackground());
    EXPECT_EQ(document->GetLayerCount(), 1);
    // The background alone now shows the shape over the old blue.
    KPTR<FBUF> background = Rendered(KGEN_RENDERER::mode_background);
    // Only the background is drawn in this mode, so red here must come from the woven picture and
    // not from the layer, which still exists.
    EXPECT_EQ(background->GetPixel(360, 243), RGBA::Red.Word());
    EXPECT_EQ(background->GetPixel(10, 10), RGBA::Blue.Word());
    EXPECT_TRUE(document->IsSubBackgroundHidden() == false);
}

TEST_F(BackgroundToolsTest, WithoutAViewTheLayersStayOutOfTheBackground)
{
    set_title_view_maker(nullptr);
    SetColourBackground("rgb 0 0 100");
    SHADER* before = document->GetBackgroundShader();
    document->LayersToBackground();
    EXPECT_EQ(document->GetBackgroundShader(), before);
}

TEST_F(BackgroundToolsTest, TheBackgroundMovesIntoALayerThatCoversTheRaster)
{
    SetColourBackground("rgb 100 0 0");
    document->BackgroundToLayer();
    ASSERT_EQ(document->GetLayerCount(), 1);
    EXPECT_TRUE(document->IsBackgroundHidden());
    // Moving the background out leaves a hidden grey colour shader behind, not a null one.
    const auto* grey = dynamic_cast<const KCOLOR*>(document->GetBackgroundShader());
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->Pixel(), RGBA(64, 64, 64, 255));
    auto* layer = dynamic_cast<RECTANGLE*>(document->GetLayer(1));
    ASSERT_NE(layer, nullptr);
    // The whole raster; the outermost rows and columns take the shape's soft edges.
    KPTR<FBUF> picture = Rendered();
    for (const IPOINT at : {IPOINT(3, 3), IPOINT(716, 3), IPOINT(360, 243), IPOINT(3, 482), IPOINT(716, 482)})
        EXPECT_EQ(picture->GetPixel(at.x, at.y), RGBA::Red.Word()) << at.x << "," << at.y;
    // The shift isolates alpha: corners may be blended, but must stay more than half opaque.
    for (const IPOINT at : {IPOINT(0, 0), IPOINT(719, 0), IPOINT(0, 485), IPOINT(719, 485)})
        EXPECT_GT(picture->GetPixel(at.x, at.y) >> 24, 128u) << at.x << "," << at.y;

    // A hidden background, and a grabbed frame, stay where they are.
    document->BackgroundToLayer();
    // The background is hidden after the first move, so the second call adds nothing.
    EXPECT_EQ(document->GetLayerCount(), 1);
    document->MakeColorBars();
    document->BackgroundToLayer();
    EXPECT_EQ(document->GetLayerCount(), 1);
    EXPECT_TRUE(HasFrameBufferBackground());
}

TEST_F(BackgroundToolsTest, ProcessingToolsDropTheLayersAndMaskingKeepsThem)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    const struct {
        const char* name;
        std::function<void(KGEN_DOC&)> tool;
        // Tested by the type of layer 1, not by the layer count, because an emptied graphic still
        // has a field in it.
        bool layers_kept;
        std::function<void(const FBUF&)> check;   // the background alone, afterwards
    } cases[] = {
        {"unshape", [](KGEN_DOC& d) { d.Unshape(2, 0); }, false,
         [](const FBUF& b) { EXPECT_EQ(b.GetPixel(360, 243), RGBA::Red.Word()); }},
        {"duplicate line 243", [](KGEN_DOC& d) { d.DuplicateLine(243); }, false,
         [](const FBUF& b) {
             // The shape's row everywhere: red in the middle columns of every row.
             EXPECT_EQ(b.GetPixel(360, 0), RGBA::Red.Word());
             // Row 243 crosses the square, so copying it to every row carries red at column 360
             // down to the last row and blue at column 10 up to the first.
             EXPECT_EQ(b.GetPixel(360, 485), RGBA::Red.Word());
             EXPECT_EQ(b.GetPixel(10, 0), RGBA::Blue.Word());
         }},
        {"motion suppress", [](KGEN_DOC& d) { d.SuppressMotion(1, 1); }, false,
         [](const FBUF& b) { EXPECT_EQ(b.GetPixel(360, 243), RGBA::Red.Word()); }},
        {"mask key by luminance", [](KGEN_DOC& d) { d.MaskKeyLuma(255, 0, 0); }, true,
         [](const FBUF& b) { EXPECT_EQ(b.GetPixel(10, 10) >> 24, 0u); }},
        {"mask key by colour", [](KGEN_DOC& d) { d.MaskKeyColor(opaque(0, 0, 255), 10); }, true,
         [](const FBUF& b) {
             // The whole word is zero, so colour is cleared along with alpha; the luminance case
             // checks alpha alone.
             EXPECT_EQ(b.GetPixel(10, 10), 0u);
             // The shape was not part of the masked picture.
             EXPECT_EQ(b.GetPixel(360, 243), 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the graphic and setting the blue again undoes the previous tool, which may have
        // kept its layer and has replaced the background with a picture.
        document->SetRoot(nullptr);
        SetColourBackground("rgb 0 0 100");
        AddShape(false, DRECT(-50, 50, 50, -50), red.get());
        ASSERT_EQ(document->GetLayerCount(), 1);
        c.tool(*document);
        // A graphic emptied keeps its first, empty field.
        EXPECT_EQ(dynamic_cast<SHAPE*>(document->GetLayer(1)) != nullptr, c.layers_kept);
        EXPECT_TRUE(HasFrameBufferBackground());
        // The temporary picture lives until the end of this statement, so the reference passed to
        // the check stays valid throughout it.
        c.check(*Rendered(KGEN_RENDERER::mode_background));
    }
}
