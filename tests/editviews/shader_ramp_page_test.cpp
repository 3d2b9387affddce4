// The shader window's ramp page: a ramp's values fill it and a field left builds the ramp
// again in the ramp's own order with that one value changed; every option field refuses a
// number out of its range with its own message, and nothing changes; the corner swatches
// and the sample pick and store corner colours; the option keys work in the Options
// display only. In the real program, recording on: a scale typed learns one face_shader
// line that one undo reverts, a field left unchanged learns nothing, and H Scale 0 is
// refused by the field.
#include "shader_page_fixture.h"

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
KPTR<KCOLOR> rgb(double r, double g, double b)
{
    return KPTR<KCOLOR>(new KCOLOR(color_model_rgb, r, g, b, 100.0));
}

// A ramp of four distinct corners, a highlight and values away from the defaults.
KPTR<RAMP> sample_ramp()
{
    return KPTR<RAMP>(new RAMP(rgb(100, 0, 0).get(), rgb(0, 100, 0).get(), rgb(0, 0, 100).get(),
                               rgb(100, 100, 0).get(), 80.0, 120.0, 150.0, true, 10.0, -20.0, 30.0, 12.0,
                               rgb(100, 100, 100).get(), shader_group_word));
}

class RampPage : public PageFixture {
protected:
    SHADER_RAMP_PAGE* Page() const { return view->RampPage(); }
    NUM_EDIT* Field(int id) const { return Page()->Field(id); }
};

TEST_F(RampPage, TheRampsValuesFillThePageAndAFieldLeftBuildsItAgainWithThatValue)
{
    const KPTR<RAMP> ramp = sample_ramp();
    Show(ramp.get());
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_ramp);
    EXPECT_TRUE(Page()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->TexturePage()->isVisibleTo(view.get()));
    struct SHOWN {
        int id;
        double value;
    };
    for (const SHOWN& row : {SHOWN{id_ramp_opacity, 80}, SHOWN{id_ramp_vscale, 120}, SHOWN{id_ramp_hscale, 150},
                             SHOWN{id_ramp_hoffset, 10}, SHOWN{id_ramp_voffset, -20}, SHOWN{id_ramp_angle, 30},
                             SHOWN{id_ramp_size, 12}}) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(Field(row.id)->GetValue(), row.value);
    }
    EXPECT_EQ(Page()->Group()->currentText(), QStringLiteral("word"));
    EXPECT_TRUE(Page()->Hilite()->isChecked());
    KCOLOR* corners[4] = {ramp->TopLeft(), ramp->TopRight(), ramp->BottomLeft(), ramp->BottomRight()};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Page()->Corner(i)->GetColor()->IsEquivalent(corners[i])) << i;
    EXPECT_TRUE(Page()->HiliteColour()->GetColor()->IsEquivalent(ramp->HilightColour()));
    ASSERT_NE(Page()->Sample()->GetRamp(), nullptr);
    EXPECT_TRUE(Page()->Sample()->GetRamp()->IsEquivalent(ramp.get()));
    // The colour being edited is not the ramp's business.
    EXPECT_NEAR(view->EditedColour()->GetComponent(color_component_hue, color_model_hsv), 30.0, 0.6);

    // The option controls show in the Options display, the colour components do not.
    EXPECT_FALSE(Page()->Options()->isVisibleTo(view.get()));
    view->DisplayRadio(2)->click();
    EXPECT_TRUE(Page()->Options()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->Field(0)->isVisibleTo(view.get()));

    type_and_leave(Field(id_ramp_hscale), QStringLiteral("50"));
    ASSERT_EQ(target.given, 1);
    auto* made = dynamic_cast<RAMP*>(target.shader.get());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsEquivalent(with_hscale(*ramp, 50.0).get())) << qPrintable(made->ToCommandText());
    EXPECT_TRUE(Boxes().isEmpty());

    // A group chosen, the highlight switched off: each applies at once.
    choose(Page()->Group(), QStringLiteral("row"));
    ASSERT_EQ(target.given, 2);
    EXPECT_EQ(static_cast<RAMP*>(target.shader.get())->group, shader_group_row);
    Page()->Hilite()->click();
    ASSERT_EQ(target.given, 3);
    EXPECT_EQ(static_cast<RAMP*>(target.shader.get())->hilight_enabled, 0);
}

TEST_F(RampPage, ANumberOutOfItsFieldsRangeShowsTheFieldsMessageAndChangesNothing)
{
    struct ROW {
        int id;
        const char* typed;
        const char* range;
    };
    const ROW rows[] = {
        {id_ramp_hscale, "0", "1 and 1000"},           {id_ramp_hscale, "1000.5", "1 and 1000"},
        {id_ramp_vscale, "0.5", "1 and 1000"},         {id_ramp_opacity, "101", "0 and 100"},
        {id_ramp_size, "-1", "0 and 100"},             {id_ramp_angle, "3600001", "-3600000 and 3600000"},
        {id_ramp_hoffset, "200.5", "-200 and 200"},    {id_ramp_voffset, "-201", "-200 and 200"},
        {id_ramp_hscale, "1e9", "1 and 1000"},
    };
    const KPTR<RAMP> ramp = sample_ramp();
    Show(ramp.get());
    view->DisplayRadio(2)->click();
    const KPTR<SHADER> before(target.shader);
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.typed);
        presenter.asked.clear();
        const QString shown = Field(row.id)->text();
        type_and_leave(Field(row.id), QString::fromLatin1(row.typed));
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("box: Please enter a number between %1.")
                                           .arg(QString::fromLatin1(row.range))});
        EXPECT_EQ(target.given, 0);
        EXPECT_EQ(target.shader.get(), before.get());
        // Enter in the Options display applies too: refused the same way.
        Field(row.id)->setFocus();
        QTest::keyClick(Field(row.id), Qt::Key_Return);
        EXPECT_EQ(target.given, 0);
        Field(row.id)->setText(shown);
    }
    // Back in range, the same fields apply.
    type_and_leave(Field(id_ramp_hscale), QStringLiteral("1"));
    ASSERT_EQ(target.given, 1);
    EXPECT_TRUE(target.shader->IsEquivalent(with_hscale(*ramp, 1.0).get()));
}

TEST_F(RampPage, TheCornerSwatchesAndTheSamplePickAndStoreCornerColours)
{
    const KPTR<RAMP> ramp = sample_ramp();
    Show(ramp.get());
    // A corner swatch clicked: its colour is the one being edited.
    Page()->Corner(1)->click();
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(ramp->TopRight()));
    Page()->HiliteColour()->click();
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(ramp->HilightColour()));
    EXPECT_EQ(target.given, 0);

    // The sample clicked in a quadrant: that corner's colour.
    RAMP_BUTTON* sample = Page()->Sample();
    const QRect face = sample->FaceRect();
    ASSERT_FALSE(face.isEmpty());
    struct QUADRANT {
        QPoint at;
        int corner;
    };
    KCOLOR* corners[4] = {ramp->TopLeft(), ramp->TopRight(), ramp->BottomLeft(), ramp->BottomRight()};
    for (const QUADRANT& row : {QUADRANT{face.topLeft() + QPoint(2, 2), 0}, QUADRANT{face.bottomRight() - QPoint(2, 2), 3},
                                QUADRANT{QPoint(face.right() - 2, face.top() + 2), 1}}) {
        SCOPED_TRACE(row.corner);
        QTest::mouseClick(sample, Qt::LeftButton, {}, row.at);
        EXPECT_TRUE(view->EditedColour()->IsEquivalent(corners[row.corner]));
    }
    EXPECT_EQ(target.given, 0);

    // Right click in the bottom-left quadrant: the colour being edited goes there, the
    // rest of the ramp stays, and the page shows the new corner.
    const KPTR<KCOLOR> cyan = rgb(0, 100, 100);
    view->SetEditedColour(cyan.get());
    QTest::mouseClick(sample, Qt::RightButton, {}, QPoint(face.left() + 2, face.bottom() - 2));
    ASSERT_EQ(target.given, 1);
    auto* made = dynamic_cast<RAMP*>(target.shader.get());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->BottomLeft()->IsEquivalent(cyan.get()));
    EXPECT_TRUE(made->TopLeft()->IsEquivalent(ramp->TopLeft()));
    EXPECT_TRUE(made->BottomRight()->IsEquivalent(ramp->BottomRight()));
    EXPECT_EQ(made->hscale, ramp->hscale);
    EXPECT_TRUE(Page()->Corner(2)->GetColor()->IsEquivalent(cyan.get()));
}

TEST_F(RampPage, TheOptionKeysFocusTheirFieldsInTheOptionsDisplayOnly)
{
    const KPTR<RAMP> ramp = sample_ramp();
    Show(ramp.get());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QApplication::setActiveWindow(view.get());
    // In the HSV display Alt+S is the saturation's, as on the colour page.
    QTest::keyClick(view.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(view->CheckedComponent(), 1);
    view->DisplayRadio(2)->click();
    struct KEY {
        Qt::Key key;
        int id;
    };
    for (const KEY& row : {KEY{Qt::Key_E, id_ramp_hscale}, KEY{Qt::Key_S, id_ramp_vscale}, KEY{Qt::Key_Y, id_ramp_opacity},
                           KEY{Qt::Key_Z, id_ramp_size}, KEY{Qt::Key_N, id_ramp_angle}, KEY{Qt::Key_F, id_ramp_hoffset},
                           KEY{Qt::Key_T, id_ramp_voffset}, KEY{Qt::Key_U, id_ramp_group},
                           KEY{Qt::Key_I, id_ramp_hilite}}) {
        SCOPED_TRACE(row.id);
        QTest::keyClick(view.get(), row.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), Page()->Item(row.id));
    }
    // The fields the focus passed through were left as they were: the ramp is the same.
    EXPECT_TRUE(target.shader->IsEquivalent(ramp.get())) << qPrintable(target.shader->ToCommandText());
}
} // namespace
