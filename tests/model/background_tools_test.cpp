// The background tool commands on the current graphic: each runs its own routine, the
// test pictures become a shown background of the raster's size, and moving the background
// into a layer says that a layer came.
#include "model_fixture.h"

#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/model_hints.h"
#include "model/shape.h"
#include "render/texture.h"
#include "support/hint_listener.h"

namespace
{
class BackgroundToolCommands : public ModelTest {
protected:
    bool HasFrameBufferBackground()
    {
        const auto* texture = dynamic_cast<const TEXTURE*>(Document()->GetBackgroundShader());
        return texture && texture->IsFromFrameBuffer() && !Document()->IsBackgroundHidden();
    }
};
} // namespace

TEST_F(BackgroundToolCommands, TestPictureCommandsGiveAShownPictureBackground)
{
    for (const char* text : {"colorbars", "multiburst", "multiburst -key", "bordertest", "bordertest 1 10 @red",
                             "bordertest key=1 border_size=-5"}) {
        SCOPED_TRACE(text);
        Document()->SetBackgroundShader(nullptr, true);
        ASSERT_FALSE(HasFrameBufferBackground());
        EXPECT_EQ(ErrorOf(QString::fromLatin1(text)), QStringLiteral("no error"));
        EXPECT_TRUE(HasFrameBufferBackground());
    }
    // Each picture is a new one: the background changes with every command.
    ASSERT_EQ(ErrorOf(QStringLiteral("colorbars")), QStringLiteral("no error"));
    const SHADER* first = Document()->GetBackgroundShader();
    ASSERT_EQ(ErrorOf(QStringLiteral("colorbars")), QStringLiteral("no error"));
    EXPECT_NE(Document()->GetBackgroundShader(), first);
}

TEST_F(BackgroundToolCommands, BackgroundToLayerAddsALayerOnlyFromAShownBackground)
{
    HINT_LISTENER hints({HINT_LAYER_ADDED});
    Run(QStringLiteral("@root = root"));
    const int before = Document()->GetLayerCount();

    // Hidden: nothing moves and nothing is said.
    Document()->SetBackgroundShader(nullptr, true);
    EXPECT_EQ(ErrorOf(QStringLiteral("bgd_to_layer")), QStringLiteral("no error"));
    EXPECT_EQ(Document()->GetLayerCount(), before);
    EXPECT_EQ(hints.Take(), QStringList());

    // A colour: a layer of it, selected, and the background hidden.
    Run(QStringLiteral("background_shader (rgb 0 100 0)"));
    EXPECT_EQ(ErrorOf(QStringLiteral("bgd_to_layer")), QStringLiteral("no error"));
    ASSERT_EQ(Document()->GetLayerCount(), before + 1);
    EXPECT_NE(dynamic_cast<RECTANGLE*>(Document()->GetLayer(before + 1)), nullptr);
    EXPECT_EQ(Document()->GetCurrentLayerNumber(), before + 1);
    EXPECT_TRUE(Document()->IsBackgroundHidden());
    EXPECT_EQ(hints.Take(), QStringList{QStringLiteral("9282:-1")});

    // A picture made from a frame buffer stays the background.
    Run(QStringLiteral("colorbars"));
    EXPECT_EQ(ErrorOf(QStringLiteral("bgd_to_layer")), QStringLiteral("no error"));
    EXPECT_EQ(Document()->GetLayerCount(), before + 1);
    EXPECT_TRUE(HasFrameBufferBackground());
    EXPECT_EQ(hints.Take(), QStringList());
}

TEST_F(BackgroundToolCommands, TheKeyerTestLeavesItsPictureAndTheInstructionPanel)
{
    Run(QStringLiteral("rectangle (fbox 10 -10 -10 10)"));
    EXPECT_EQ(ErrorOf(QStringLiteral("keyer_test")), QStringLiteral("no error"));
    EXPECT_TRUE(HasFrameBufferBackground());
    // The bars' layers are gone once woven in; the grey panel is the one rectangle left.
    int rectangles = 0;
    for (int n = 1; n <= Document()->GetLayerCount(); ++n)
        rectangles += dynamic_cast<RECTANGLE*>(Document()->GetLayer(n)) ? 1 : 0;
    EXPECT_EQ(rectangles, 1);
}
