// The shader window's form in the running program: a face shader command on the selected
// letters shows in the window at the shader document's next idle pass.
#include "shader_window_fixture.h"

#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_view.h"
#include "model/kgen_doc.h"
#include "pixels/kcolor.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"

namespace
{
// The real program with letters selected and the shader window open on the text bar's face
// swatch (shader_page_fixture.h).
class ShaderViewWindow : public shader_pages::WindowFixture {};

// A face shader given to the selected letters by a command shows in the window at the
// shader document's next idle pass: the colour being edited, the current colour and the
// fields are the selection's, not the swatch's last refresh (the text bar may not refresh
// before that pass, or at all while it is hidden).
TEST_F(ShaderViewWindow, AFaceShaderCommandOnSelectedLettersShowsInTheWindowAtOnce)
{
    SHADER_VIEW* view = OpenOnFace();
    ASSERT_NE(view, nullptr);
    SHADER_DOC* shaders = get_shader_doc(create_never);
    ASSERT_NE(shaders, nullptr);
    shaders->OnIdleWork();
    const struct {
        const char* command;
        double opacity;
    } cases[] = {
        {"face_shader (rgb 0 100 0)", 100.0},
        {"face_shader (rgb 20 40 60 50)", 50.0},
        {"face_shader (hsv 200 50 80 25)", 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Run(QString::fromLatin1(c.command)), QString());
        SHADER* selected = FirstFaceShader();
        ASSERT_NE(selected, nullptr);
        ASSERT_FALSE(view->EditedColour()->IsEquivalent(selected)) << "the window showed another colour before";
        shaders->OnIdleWork();
        EXPECT_TRUE(view->EditedColour()->IsEquivalent(selected)) << qPrintable(view->EditedColour()->ToCommandText());
        ASSERT_NE(view->CurrentColourButton()->GetColor(), nullptr);
        EXPECT_TRUE(view->CurrentColourButton()->GetColor()->IsEquivalent(selected));
        EXPECT_NEAR(view->Field(3)->GetValue(), c.opacity, 0.05);
        EXPECT_FALSE(view->ShownShaderChanged());
    }
}
} // namespace
