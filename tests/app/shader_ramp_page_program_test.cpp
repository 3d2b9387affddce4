// The ramp page in the running program's shader window: a scale typed is learned as one face
// shader line that one undo reverts, and a horizontal scale of zero is refused.
#include "shader_window_fixture.h"

#include "editviews/shaders/shader_ramp_page.h"
#include "pixels/kcolor.h"
#include "render/ramp.h"
#include "shell/controls/ownerdraw_button.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>

using namespace shader_pages;

namespace
{
class RampPageWindow : public WindowFixture {};

TEST_F(RampPageWindow, AScaleTypedLearnsOneFaceShaderLineThatOneUndoRevertsAndHScaleZeroIsRefused)
{
    SHADER_VIEW* view = OpenOnFace();
    ASSERT_NE(view, nullptr);
    // The face a ramp, through the Ramp radio: one line.
    QStringList learned = Learned([&] { view->KindRadio(SHADER_VIEW::page_ramp)->click(); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("face_shader (ramp"))) << qPrintable(learned[0]);
    ASSERT_TRUE(Refreshed([&] { return view->Page() == SHADER_VIEW::page_ramp; }));
    auto* before = dynamic_cast<RAMP*>(FirstFaceShader());
    ASSERT_NE(before, nullptr);
    const KPTR<RAMP> kept(static_cast<RAMP*>(before->Clone()));
    view->DisplayRadio(2)->click();
    SHADER_RAMP_PAGE* page = view->RampPage();
    EXPECT_TRUE(page->Options()->isVisible());

    // A field left as it is learns nothing.
    EXPECT_TRUE(Learned([&] { emit page->Field(id_ramp_vscale)->editingFinished(); }).isEmpty());

    // H Scale 0: the field's message, nothing learned, the face as it was.
    learned = Learned([&] { type_and_leave(page->Field(id_ramp_hscale), QStringLiteral("0")); });
    EXPECT_TRUE(learned.isEmpty()) << qPrintable(learned.join(u'|'));
    EXPECT_EQ(presenter.asked.filter(QStringLiteral("box: ")),
              QStringList{QStringLiteral("box: Please enter a number between 1 and 1000.")});
    ASSERT_NE(FirstFaceShader(), nullptr);
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(kept.get()));

    // H Scale 50: exactly the face's ramp with that scale, one line; one undo, the ramp before.
    const KPTR<RAMP> expected = with_hscale(*kept, 50.0);
    learned = Learned([&] { type_and_leave(page->Field(id_ramp_hscale), QStringLiteral("50")); });
    EXPECT_EQ(learned, QStringList{learned_form(QStringLiteral("face_shader (%1)").arg(expected->ToCommandText()))});
    ASSERT_NE(FirstFaceShader(), nullptr);
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(expected.get())) << qPrintable(FirstFaceShader()->ToCommandText());
    SaveShot(QStringLiteral("shader_ramp_page.png"));
    Undo();
    ASSERT_NE(FirstFaceShader(), nullptr);
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(kept.get()));
}
} // namespace
