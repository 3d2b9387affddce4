// The shader window's colour page on a shader presets document with a swatch as its
// target: the target's colour in the fields, a field changing only the colour being
// edited and Set Shader Color handing it over, fields out of range handing nothing, an
// orange made legal, the kind radios and their keys, the preset swatches, a shader that
// cannot be made, textures from the browser, and the lists of Select a Layer and the
// drop-down list.
#include "editviews/shaders/popup_list.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_view.h"
#include "editviews_fixture.h"
#include "shader_page_fixture.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "render/keyhole.h"
#include "render/ramp.h"
#include "render/texture.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/controls/palette_picker.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{
using shader_pages::KEEPING_TARGET;

// The form on its own document with a keeping swatch as its target (shader_page_fixture.h).
class ShaderView : public shader_pages::PageFixture {
protected:
    // Types into a field and leaves it, as the operator does.
    void Type(int field, const QString& text)
    {
        view->Field(field)->setText(text);
        send_private_message(view.get(), WM_CONTROL_COMMAND, (EN_KILLFOCUS << 16) | (id_comp_edit + field),
                             reinterpret_cast<intptr_t>(view->Field(field)));
    }
    double Value(int field) { return view->Field(field)->GetValue(); }
};

TEST_F(ShaderView, TheTargetsColourFillsTheFieldsAndAFieldChangesOnlyTheColourBeingEdited)
{
    // An RGB orange shown in the HSV display: hue 30, saturation and value 100.
    EXPECT_EQ(view->Page(), SHADER_VIEW::page_colour);
    EXPECT_EQ(view->DisplayMode(), SHADER_VIEW::display_hsv);
    EXPECT_TRUE(view->KindRadio(0)->isChecked());
    ASSERT_NE(view->CurrentColourButton()->GetColor(), nullptr);
    EXPECT_TRUE(view->CurrentColourButton()->GetColor()->IsEquivalent(target.shader.get()));
    EXPECT_NEAR(Value(0), 30.0, 0.6);   // the integer HSV of the RGB bytes
    EXPECT_NEAR(Value(1), 100.0, 0.05);
    EXPECT_NEAR(Value(2), 100.0, 0.05);
    EXPECT_NEAR(Value(3), 100.0, 0.05);
    EXPECT_EQ(view->ComponentRadio(0)->text(), QStringLiteral("Hu&e"));

    // Hue 50 typed and left: the colour being edited only.
    Type(0, QStringLiteral("50"));
    EXPECT_EQ(target.given, 0);
    ASSERT_NE(view->EditedColour(), nullptr);
    EXPECT_NEAR(view->EditedColour()->GetComponent(color_component_hue, color_model_hsv), 50.0, 0.01);
    EXPECT_TRUE(view->EditedColourButton()->GetColor()->IsEquivalent(view->EditedColour()));
    // Set Shader Color hands it to the target.
    EXPECT_TRUE(view->SetShaderColour());
    EXPECT_EQ(target.given, 1);
    auto* given = dynamic_cast<KCOLOR*>(target.shader.get());
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->Model(), color_model_hsv);
    EXPECT_NEAR(given->GetComponent(color_component_hue, color_model_hsv), 50.0, 0.01);

    // RGB display: the same colour in percentages, the labels and the range follow.
    view->DisplayRadio(0)->click();
    EXPECT_EQ(view->ColourModel(), 1);
    EXPECT_EQ(view->ComponentRadio(0)->text(), QStringLiteral("Re&d"));
    EXPECT_NEAR(Value(0), 100.0, 0.05);
    EXPECT_NEAR(Value(2), 0.0, 0.05);
    EXPECT_EQ(view->Field(0)->Maximum(), 100.0);
}

TEST_F(ShaderView, AFieldOutOfRangeOrNoNumberGivesTheFieldsMessageAndNoShader)
{
    for (const char* typed : {"1e9", "-5", "361"}) {
        SCOPED_TRACE(typed);
        presenter.asked.clear();
        view->Field(0)->setText(QString::fromLatin1(typed));
        EXPECT_FALSE(view->SetShaderColour());
        EXPECT_EQ(target.given, 0);
        EXPECT_TRUE(presenter.asked.contains(QStringLiteral("box: Please enter a number between 0 and 360.")))
            << qPrintable(presenter.asked.join(QLatin1Char('|')));
    }
    // Opacity has its own range.
    view->Field(0)->setText(QStringLiteral("10"));
    view->Field(3)->setText(QStringLiteral("1e9"));
    EXPECT_FALSE(view->SetShaderColour());
    EXPECT_EQ(target.given, 0);
    // Not a number: refused as out of range, or the last value stands; never NaN.
    for (const char* typed : {"nan", "NaN", "inf", "abc"}) {
        SCOPED_TRACE(typed);
        view->Field(3)->setText(QString::fromLatin1(typed));
        const int before = target.given;
        if (view->SetShaderColour()) {
            EXPECT_EQ(target.given, before + 1);
            auto* given = dynamic_cast<KCOLOR*>(target.shader.get());
            ASSERT_NE(given, nullptr);
            EXPECT_TRUE(std::isfinite(given->Opacity()));
        } else {
            EXPECT_EQ(target.given, before);
        }
    }
}

// A message box that takes the focus from the field it is about, as a real one does.
struct FOCUS_TAKING_PRESENTER : SCRIPTED_PRESENTER {
    std::function<void()> on_box;
    int MessageBox(const QString& text, int buttons, int icon) override
    {
        const int answer = SCRIPTED_PRESENTER::MessageBox(text, buttons, icon);
        if (on_box)
            on_box();
        return answer;
    }
};

TEST_F(ShaderView, LeavingAFieldOutOfRangeShowsOneMessageWhileItsBoxTakesTheFocus)
{
    FOCUS_TAKING_PRESENTER boxes;
    PRESENTER_SCOPE scope(&boxes);
    int boxes_open = 0;
    boxes.on_box = [&] {
        // The field loses the focus to the box, once more at most.
        if (++boxes_open < 5)
            Type(0, view->Field(0)->text());
    };
    Type(0, QStringLiteral("1e9"));
    EXPECT_EQ(boxes.asked.filter(QStringLiteral("box: ")).size(), 1) << qPrintable(boxes.asked.join(QLatin1Char('|')));
    EXPECT_EQ(target.given, 0);
    // Corrected, it is read again.
    Type(0, QStringLiteral("120"));
    EXPECT_NEAR(view->EditedColour()->GetComponent(color_component_hue, color_model_hsv), 120.0, 0.01);
}

TEST_F(ShaderView, AnIllegalColourIsMadeLegalAndBothLevelsReported)
{
    // Percentages the fields show as they are.
    struct ROW {
        double red, green, blue;
        double opacity;
        bool legal;
    };
    const ROW rows[] = {
        {100.0, 80.0, 0.0, 100.0, false},   // a saturated orange
        {100.0, 100.0, 0.0, 50.0, false},   // yellow, half opaque
        {50.0, 50.0, 50.0, 100.0, true},    // grey
        {100.0, 40.0, 0.0, 100.0, true},    // an orange with little green
    };
    view->DisplayRadio(0)->click();
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.red << "," << row.green << "," << row.blue);
        KPTR<KCOLOR> colour(new KCOLOR(color_model_rgb, row.red, row.green, row.blue, row.opacity));
        view->SetEditedColour(colour.get());
        const RGBA before = colour->ComputeRGB();
        ASSERT_EQ(IsLegalColour(before), row.legal);
        EXPECT_EQ(view->LegalButton()->isChecked(), row.legal);
        view->LegalButton()->click();
        const RGBA after = view->EditedColour()->ComputeRGB();
        EXPECT_TRUE(IsLegalColour(after));
        EXPECT_NEAR(view->EditedColour()->Opacity(), row.opacity, 1e-9);
        EXPECT_EQ(target.given, 0) << "only the colour being edited";
        if (row.legal) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(status, QString::asprintf("Composite value %.1f (legal)", before.CompositePeak() * 100.0));
        } else {
            // Only raised, and no further than the limit asks.
            EXPECT_GE(after.red, before.red);
            EXPECT_GE(after.green, before.green);
            EXPECT_GE(after.blue, before.blue);
            EXPECT_GT(after.blue, before.blue) << "the smallest byte goes up";
            EXPECT_LE(after.CompositePeak(), colour_legal_limit() / 100.0);
            EXPECT_EQ(status, QString::asprintf("Composite value %.1f changed to %.1f", before.CompositePeak() * 100.0,
                                                after.CompositePeak() * 100.0));
            EXPECT_TRUE(view->LegalButton()->isChecked());
        }
    }
}

TEST_F(ShaderView, KindRadiosAndKeysSwitchTheTargetsShaderAndARampShowsTheColourPageForNow)
{
    // A ramp target: the ramp's radio, the colour controls.
    KPTR<SHADER> ramp(doc->GetPreset(6));
    ASSERT_NE(dynamic_cast<RAMP*>(ramp.get()), nullptr);
    target.shader = static_cast<SHADER*>(ramp->Clone());
    view->OnUpdate(nullptr, 0, nullptr);
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_ramp);
    EXPECT_TRUE(view->KindRadio(1)->isChecked());
    EXPECT_TRUE(view->Field(0)->isVisibleTo(view.get()));

    // Colour with none remembered since: the remembered orange of the start.
    view->KindRadio(0)->click();
    EXPECT_EQ(target.given, 1);
    EXPECT_NE(dynamic_cast<KCOLOR*>(target.shader.get()), nullptr);
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_colour);
    // Alt+M: the ramp remembered back.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::keyClick(view.get(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(target.given, 2);
    ASSERT_NE(dynamic_cast<RAMP*>(target.shader.get()), nullptr);
    EXPECT_TRUE(target.shader->IsEquivalent(ramp.get()));
    // Alt+S in the HSV display: the saturation radio, its field focused and selected.
    QTest::keyClick(view.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(view->CheckedComponent(), 1);
    EXPECT_TRUE(view->ComponentRadio(1)->isChecked());
    EXPECT_EQ(view->focusWidget(), view->Field(1));
    EXPECT_EQ(view->Field(1)->selectedText(), view->Field(1)->text());
    // Alt+G: the RGB display.
    QTest::keyClick(view->Field(1), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(view->DisplayMode(), SHADER_VIEW::display_rgb);
    EXPECT_EQ(target.given, 2);

    // A new view with no colour remembered gives opaque white.
    SHADER_VIEW fresh;
    fresh.AttachDocument(doc.get());
    fresh.OnInitialUpdate();
    fresh.KindRadio(0)->click();
    auto* white = dynamic_cast<KCOLOR*>(target.shader.get());
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->ComputeRGB(), RGBA(255, 255, 255, 255));
    EXPECT_EQ(white->Opacity(), 100.0);
}

TEST_F(ShaderView, TheColourBeingEditedGoesIntoACornerOrTheHighlightOfARamp)
{
    KPTR<KCOLOR> blue(new KCOLOR(color_model_rgb, 0.0, 0.0, 100.0, 100.0));
    view->SetEditedColour(blue.get());
    // No ramp: nothing, said so.
    EXPECT_FALSE(view->SetRampColour(0));
    EXPECT_EQ(target.given, 0);
    EXPECT_EQ(status, QStringLiteral("The shader could not be made: nothing was changed"));

    const KPTR<RAMP> ramp(static_cast<RAMP*>(doc->GetPreset(8)->Clone()));
    target.shader = static_cast<SHADER*>(ramp->Clone());
    view->SetEditedColour(blue.get());
    for (int which = 0; which <= 4; ++which) {
        SCOPED_TRACE(which);
        EXPECT_TRUE(view->SetRampColour(which));
        auto* made = dynamic_cast<RAMP*>(target.shader.get());
        ASSERT_NE(made, nullptr);
        KCOLOR* now[5] = {made->TopLeft(), made->TopRight(), made->BottomLeft(), made->BottomRight(),
                          made->HilightColour()};
        KCOLOR* was[5] = {ramp->TopLeft(), ramp->TopRight(), ramp->BottomLeft(), ramp->BottomRight(),
                          ramp->HilightColour()};
        for (int i = 0; i <= 4; ++i) {
            ASSERT_NE(now[i], nullptr) << i;
            EXPECT_TRUE(now[i]->IsEquivalent(i <= which ? blue.get() : was[i])) << i;
        }
        EXPECT_EQ(made->group, ramp->group);
        EXPECT_EQ(made->hilight_enabled, ramp->hilight_enabled);
        EXPECT_EQ(made->hilight_direction, ramp->hilight_direction);
    }
    EXPECT_EQ(target.given, 5);
}

TEST_F(ShaderView, PresetSwatchesShowThePresetsAndAClickHandsOneToTheTarget)
{
    for (int n = 1; n <= SHADER_DOC::preset_count; ++n) {
        ASSERT_NE(view->PresetButton(n)->GetSwatchShader(), nullptr) << n;
        EXPECT_TRUE(view->PresetButton(n)->GetSwatchShader()->IsEquivalent(doc->GetPreset(n - 1))) << n;
    }
    // A preset changed in the document: its swatch follows.
    KPTR<KCOLOR> blue(new KCOLOR(color_model_rgb, 0.0, 0.0, 100.0, 100.0));
    doc->SetPreset(4, blue.get());
    EXPECT_TRUE(view->PresetButton(5)->GetSwatchShader()->IsEquivalent(blue.get()));
    // Preset 2 (a colour) clicked: the target's, and the colour being edited.
    view->PresetButton(2)->click();
    EXPECT_EQ(target.given, 1);
    EXPECT_TRUE(target.shader->IsEquivalent(doc->GetPreset(1)));
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(doc->GetPreset(1)));
    // Preset 9 (a ramp): the target's; the colour being edited stays.
    KPTR<KCOLOR> edited(view->EditedColour());
    view->PresetButton(9)->click();
    EXPECT_EQ(target.given, 2);
    EXPECT_NE(dynamic_cast<RAMP*>(target.shader.get()), nullptr);
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(edited.get()));
}

TEST_F(ShaderView, AShaderThatCannotBeMadeChangesNothingAndSaysSo)
{
    target.shader = new KEYHOLE();
    view->OnUpdate(nullptr, 0, nullptr);
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_keyhole);
    EXPECT_TRUE(view->KindRadio(SHADER_VIEW::page_keyhole)->isVisibleTo(view.get()));
    EXPECT_FALSE(view->KindRadio(SHADER_VIEW::page_video)->isVisibleTo(view.get()));
    const KPTR<SHADER> before(target.shader);
    // A maker of the pages' shaders that makes none.
    SHADER_PAGES saved = set_shader_pages({[](int) -> SHADER* { return nullptr; }});
    EXPECT_FALSE(view->Apply());
    EXPECT_EQ(target.given, 0);
    EXPECT_EQ(target.shader.get(), before.get());
    EXPECT_EQ(status, QStringLiteral("The shader could not be made: nothing was changed"));
    EXPECT_EQ(beeps, 1);
    // A page that makes one is used once it is there.
    set_shader_pages({[](int page) -> SHADER* {
        return page == SHADER_VIEW::page_keyhole ? new KEYHOLE() : nullptr;
    }});
    EXPECT_TRUE(view->Apply());
    EXPECT_EQ(target.given, 1);
    set_shader_pages(saved);
    // The form's own keyhole page makes a keyhole.
    EXPECT_TRUE(view->Apply());
    EXPECT_EQ(target.given, 2);
    EXPECT_NE(dynamic_cast<KEYHOLE*>(target.shader.get()), nullptr);
}

TEST_F(ShaderView, ATextureFileGoesToTheTargetAndAPictureThatCannotBeReadIsReported)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("wood.bmp"));
    ASSERT_TRUE(ktest::solid_picture_file(good, QSize(16, 8), QColor(120, 80, 40)));
    const QString damaged = folder.filePath(QStringLiteral("bad.bmp"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BMnot a picture at all");
    }
    EXPECT_EQ(doc->GetBrowserTitle(browse_textures), QStringLiteral("Texture Browser"));
    EXPECT_TRUE(doc->AcceptsBrowse(1, browse_textures));
    EXPECT_FALSE(doc->AcceptsBrowse(1, browse_backgrounds));
    EXPECT_FALSE(doc->AcceptsBrowse(2, browse_textures));

    for (const QString& bad : {damaged, folder.filePath(QStringLiteral("missing.bmp"))}) {
        status.clear();
        EXPECT_FALSE(doc->UseTextureFile(bad));
        EXPECT_EQ(status, QStringLiteral("Error accessing '%1'.").arg(bad).left(status_bar_text_limit));
        EXPECT_EQ(target.given, 0);
    }
    EXPECT_EQ(beeps, 2);

    doc->ApplyBrowserItem(good, browse_textures);
    ASSERT_EQ(target.given, 1);
    auto* texture = dynamic_cast<TEXTURE*>(target.shader.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(QFileInfo(texture->name).fileName(), QStringLiteral("wood.bmp"));
    if (const SETTINGS* settings = GetSettings()) {
        EXPECT_EQ(texture->nonnative_aspect, settings->nonnative_aspect);
        EXPECT_EQ(texture->unknown_resolution, settings->unknown_resolution);
    }
    // The current texture keeps its values with a new file.
    texture->opacity = 40.0;
    const QString other = folder.filePath(QStringLiteral("stone.bmp"));
    ASSERT_TRUE(ktest::solid_picture_file(other, QSize(16, 8), QColor(120, 80, 40)));
    EXPECT_TRUE(doc->UseTextureFile(other));
    auto* second = dynamic_cast<TEXTURE*>(target.shader.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QFileInfo(second->name).fileName(), QStringLiteral("stone.bmp"));
    EXPECT_EQ(second->opacity, 40.0);
}

TEST_F(ShaderView, ThePalettesTheCurrentColourAndTheEyedropperPickTheColourBeingEdited)
{
    view->resize(view->minimumSize());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QApplication::processEvents();
    const KPTR<KCOLOR> orange(view->EditedColour());
    // A click low in the plane (hue and saturation at the value held) and one in the strip.
    for (PALETTE_PICKER* picker : {static_cast<PALETTE_PICKER*>(view->Palette2D()),
                                   static_cast<PALETTE_PICKER*>(view->Palette1D())}) {
        SCOPED_TRACE(picker == view->Palette2D() ? "plane" : "strip");
        view->SetEditedColour(orange.get());
        const QRect face = picker->ContentRect();
        ASSERT_FALSE(face.isEmpty());
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(face.left() + 3, face.bottom() - 3));
        ASSERT_NE(view->EditedColour(), nullptr);
        EXPECT_FALSE(view->EditedColour()->IsEquivalent(orange.get()));
        EXPECT_TRUE(view->EditedColour()->IsEquivalent(picker->GetColor()));
        EXPECT_TRUE(view->EditedColourButton()->GetColor()->IsEquivalent(view->EditedColour()));
    }
    EXPECT_EQ(target.given, 0);
    // The current colour swatch: the target's colour again.
    view->CurrentColourButton()->click();
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(target.shader.get()));
    // The eyedropper released over preset swatch 4: that swatch's colour object.
    SHADER_BUTTON* swatch = view->PresetButton(4);
    ASSERT_TRUE(view->Eyedropper()->PickAt(swatch->mapToGlobal(swatch->ContentRect().center())));
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(doc->GetPreset(3)));
    EXPECT_EQ(target.given, 0);
}

TEST_F(ShaderView, TheDocumentsIdlePassShowsAShaderChangedOutsideTheWindow)
{
    KPTR<KCOLOR> green(new KCOLOR(color_model_rgb, 0.0, 100.0, 0.0, 100.0));
    target.shader = green.get();
    EXPECT_TRUE(view->ShownShaderChanged());
    doc->OnIdleWork();
    EXPECT_FALSE(view->ShownShaderChanged());
    EXPECT_TRUE(view->CurrentColourButton()->GetColor()->IsEquivalent(green.get()));
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(green.get()));
}

TEST_F(ShaderView, TheFormTakesTheWindowsTitleAndANewTargetShowsItsOwnColour)
{
    EXPECT_TRUE(doc->GetTitle().startsWith(QStringLiteral("Face "))) << doc->GetTitle().toStdString();
    EXPECT_EQ(view->Title(), doc->GetTitle());
    // A hue typed for the face and not handed over.
    Type(0, QStringLiteral("50"));
    ASSERT_NEAR(view->EditedColour()->GetComponent(color_component_hue, color_model_hsv), 50.0, 0.01);
    // The edge swatch, of the very same colour, becomes the target: its window and its
    // page, with the edge's colour to edit, not what was typed for the face.
    KEEPING_TARGET edge;
    edge.name = QStringLiteral("edge");
    edge.shader = new KCOLOR(color_model_rgb, 100.0, 50.0, 0.0, 100.0);
    edge.Activate();
    EXPECT_TRUE(doc->GetTitle().startsWith(QStringLiteral("Edge "))) << doc->GetTitle().toStdString();
    EXPECT_EQ(view->Title(), doc->GetTitle());
    EXPECT_NEAR(Value(0), 30.0, 0.6);
    EXPECT_TRUE(view->EditedColour()->IsEquivalent(edge.shader.get()));
    EXPECT_EQ(edge.given, 0);
    EXPECT_EQ(target.given, 0);
}

// ---- Select a Layer and the drop-down list ----

TEST(SelectLayer, LinesCutNamesAndMarkLockedLayers)
{
    EXPECT_EQ(select_layer_line(1, QStringLiteral("Headline"), false), QStringLiteral("1 - Headline"));
    EXPECT_EQ(select_layer_line(12, QStringLiteral("A name longer than twelve"), false),
              QStringLiteral("12 - A name longe"));
    EXPECT_EQ(select_layer_line(3, QStringLiteral("Logo & bug"), true), QStringLiteral("3 - Logo & bug\tLOCKED"));
}

class SelectLayerDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        graphic = get_kgen_doc();
        ASSERT_NE(graphic, nullptr);
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
    }
    void TearDown() override
    {
        recorder.reset();
        language.reset();
    }
    QStringList Learned(const std::function<void()>& action) { return recorder->Learned(action); }
    void ClearLayers()
    {
        while (graphic->GetLayerCount() > 0)
            ASSERT_EQ(ktest::run_text(QStringLiteral("layer_select layer 1\nlayer_delete")).error, QString());
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    KGEN_DOC* graphic = nullptr;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};

TEST_F(SelectLayerDialog, AnEmptyGraphicListsNothingAndOkRunsNothing)
{
    ClearLayers();
    ASSERT_EQ(graphic->GetLayerCount(), 0);
    SELECT_LAYER_DIALOG dialog(graphic);
    EXPECT_EQ(dialog.List()->count(), 0);
    EXPECT_EQ(Learned([&] { dialog.accept(); }), QStringList());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_EQ(graphic->GetLayerCount(), 0);
}

TEST_F(SelectLayerDialog, OkSelectsTheLayerOfTheLineAndTheCurrentLayerIsSelectedFirst)
{
    ClearLayers();
    for (int n = 0; n < 3; ++n)
        ASSERT_NE(ktest::typed_field(QStringLiteral("layer %1").arg(n + 1)), nullptr);
    ASSERT_EQ(graphic->GetLayerCount(), 3);
    graphic->GetLayer(2)->SetLayerName(QStringLiteral("Lower third banner"));
    graphic->GetLayer(3)->SetLocked(true);
    SELECT_LAYER_DIALOG dialog(graphic);
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->item(1)->text(), QStringLiteral("2 - Lower third "));   // twelve characters
    EXPECT_TRUE(dialog.List()->item(2)->text().endsWith(QStringLiteral("\tLOCKED")));
    EXPECT_EQ(dialog.List()->currentRow(), graphic->GetCurrentLayerNumber() - 1);
    dialog.List()->setCurrentRow(0);
    EXPECT_EQ(Learned([&] { dialog.accept(); }), QStringList{QStringLiteral("layer_select layer 1")});
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(graphic->GetCurrentLayerNumber(), 1);
}

TEST(PopupListCtrl, PressDragReleaseAndEnterPickALineAndTheOwnerShowsIt)
{
    POPUP_LIST_CTRL list;
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    for (const char* line : {"Linear", "Ease in", "Ease out"})
        list.addItem(QString::fromLatin1(line));
    list.resize(120, 90);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.OnShown();
    EXPECT_EQ(list.ClientForWindow(list.viewport()), &list);
    const QPoint first = list.visualItemRect(list.item(0)).center();
    const QPoint third = list.visualItemRect(list.item(2)).center();
    const QPoint below(first.x(), list.viewport()->height() - 2);
    ASSERT_EQ(list.itemAt(below), nullptr);

    EXPECT_EQ(list.OnLButtonDown(Qt::NoModifier, first), popup_handled);
    EXPECT_TRUE(list.IsPressed());
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    list.OnMouseMove(Qt::NoModifier, third);
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    // Released outside every line: still open.
    EXPECT_EQ(list.OnLButtonUp(Qt::NoModifier, below), popup_handled);
    EXPECT_FALSE(list.IsPressed());
    EXPECT_EQ(list.OnKeyDown(Qt::Key_Down, Qt::NoModifier), popup_not_handled);
    EXPECT_EQ(list.OnKeyDown(Qt::Key_Return, Qt::NoModifier), popup_accept);
    EXPECT_EQ(list.OnLButtonUp(Qt::NoModifier, first), popup_accept);

    QPushButton owner(QStringLiteral("Linear"));
    list.OnClosed(true, &owner);
    EXPECT_EQ(owner.text(), QStringLiteral("Linear"));
    list.OnClosed(false, &owner);
    EXPECT_EQ(owner.text(), QStringLiteral("Ease out"));
}
} // namespace
