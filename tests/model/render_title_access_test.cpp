// What the renderer asks of a title document goes through the access the title model
// answers: the model's answers are there in a program that ran no start-up step (these tests
// install none), and a renderer left without them draws neither the tree nor the document's
// background, and fails nowhere.
#include "render_test_support.h"

#include "model/kgen_doc.h"
#include "model/look.h"
#include "pixels/fbuf.h"
#include "render/render_title_access.h"

using RenderTitleAccessTest = RenderTest;

TEST_F(RenderTitleAccessTest, TheTreeAndTheBackgroundAreDrawnOnlyWithTheModelsAnswers)
{
    RENDER_TITLE_ACCESS unanswered;
    const struct {
        const char* name;
        RENDER_TITLE_ACCESS* access;   // null: the one in place
        uint32_t background;           // at a pixel no layer covers
        bool layer_drawn;
    } cases[] = {
        {"the title model's answers", nullptr, RGBA::Blue.Word(), true},
        {"no answers: a cleared frame", &unanswered, 0, false},
    };
    // The document's own background, as the program has it: no link of the test's.
    RENDER_DOC_LINK* previous_link = set_render_doc_link(nullptr);
    KPTR<SHADER> blue(Colour("rgb 0 0 100"));
    document->SetBackgroundShader(blue.get(), false);
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    AddShape(false, DRECT(100, 200, 200, 100), red.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back whatever happens.
        struct PUT {
            RENDER_TITLE_ACCESS* previous;
            ~PUT() { set_render_title_access(previous); }
        } put{set_render_title_access(c.access ? c.access : &render_title_access())};
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
        RenderWhole(renderer.get());
        EXPECT_EQ(renderer->Target()->GetPixel(10, 10), c.background);
        EXPECT_EQ(renderer->Target()->GetPixel(150, 150) == RGBA::Red.Word(), c.layer_drawn);
    }
    set_render_doc_link(previous_link);
}
