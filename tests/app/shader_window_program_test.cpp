// The shader window and Select a Layer on the real main frame of the running program,
// recording on: the shader window opens on its own form; a detail swatch switches the
// edge on, and as the window's target takes shader preset 2 from the window's swatch;
// layer 2 picked in Select a Layer; each learns one line and one undo reverts it (the
// current layer too). The background swatch's first click opens the window on the
// background; the shader key's lamp follows the window's activation. A screenshot of the
// window is left for people to look at.
#include "editviews/shaders/popup_list.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_view.h"
#include "editviews/textbar/text_bar.h"
#include "editviews/textinput/keyboard.h"
#include "../editviews/editviews_fixture.h"
#include "../editviews/keyboard_fake.h"
#include "recording_program_fixture.h"

#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "model/title_links.h"
#include "render/details.h"
#include "pixels/shader.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <memory>

namespace
{
class ShaderWindow : public RecordingProgramFixture {
protected:
    // The edge detail's state over the selected letters, and the shader of the first.
    int EdgeShown() const { return document->GetDetailShownState(kclass_code("edg ")); }
    SHADER* FirstEdgeShader() const
    {
        for (KNODE* node = document->GetRootIfAny(); node; node = node->GetNode('n', false))
            if (auto* selected = dynamic_cast<DNODE*>(node); selected && selected->IsSelected())
                if (const DETAIL* edge = selected->GetLook() ? selected->GetLook()->FindDetail(kclass_code("edg "))
                                                              : nullptr)
                    return edge->Shader();
        return nullptr;
    }

    // The shader window's frame once it is shown (null, a failure noted, when there is none).
    static CHILD_FRAME* ShownShaderFrame()
    {
        SHADER_DOC* shaders = get_shader_doc(create_never);
        CHILD_FRAME* frame = shaders ? frame_of_document(shaders) : nullptr;
        if (!frame) {
            ADD_FAILURE() << "no shader window";
            return nullptr;
        }
        run_events_until([frame] { return frame->isVisible(); }, 5000);
        EXPECT_TRUE(frame->isVisible());
        return frame;
    }
};

TEST_F(ShaderWindow, EdgeOnThenPresetTwoThroughTheWindowAndALayerPickedEachOneLineOneUndo)
{
    // The shader window opens on its form (View > Shader).
    ASSERT_TRUE(main->RunCommand(33172));
    SHADER_DOC* shaders = get_shader_doc(create_never);
    ASSERT_NE(shaders, nullptr);
    CHILD_FRAME* shader_frame = frame_of_document(shaders);
    ASSERT_NE(shader_frame, nullptr);
    // Its menu is in the menu bar while it is the active window.
    shader_frame->ActivateFrame();
    ASSERT_TRUE(run_events_until([&] { return shader_frame->isVisible(); }, 20000));
    SHADER_VIEW* view = shader_frame->findChild<SHADER_VIEW*>();
    ASSERT_NE(view, nullptr) << "the window shows the shader form, not a blank view";
    run_events_until([] { return false; }, 50);
    EXPECT_TRUE(main->TopMenuShown(main->TopMenu(QStringLiteral("Shader"))));

    // Selected letters, and the text bar's edge swatch as the text bar makes it.
    ASSERT_EQ(Run("field box=(fbox 200 -200 -300 300) string=\"Edge\"\ntext_cursor home\nselect letters"), "");
    QWidget bar;
    auto* edge = new DETAIL_SHADER_BUTTON(kclass_code("edg "), &bar);
    edge->resize(40, 24);
    ASSERT_EQ(EdgeShown(), 0);

    // Edge on: one line, one undo.
    QStringList learned = Learned([&] { edge->Toggle(); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("edge_shader"))) << qPrintable(learned[0]);
    EXPECT_EQ(EdgeShown(), 1);
    Undo();
    EXPECT_EQ(EdgeShown(), 0);
    edge->Toggle();
    ASSERT_EQ(EdgeShown(), 1);
    KPTR<SHADER> before(FirstEdgeShader());
    ASSERT_TRUE(before);

    // The edge swatch becomes the window's target; preset 2 clicked in the window.
    learned = Learned([&] {
        edge->Activate();
        view->PresetButton(2)->click();
    });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("edge_shader (hsv 45.8 96.6 99.2"))) << qPrintable(learned[0]);
    EXPECT_TRUE(edge->IsTarget());
    EXPECT_TRUE(shaders->GetTypeName().startsWith(QStringLiteral("Edge "))) << qPrintable(shaders->GetTypeName());
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(shaders->GetPreset(1)));
    EXPECT_TRUE(edge->GetShader()->IsEquivalent(shaders->GetPreset(1)));
    Undo();
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(before.get()));

    // A hue typed in the window and Set Shader Color from the Shader menu: one line.
    shader_frame->ActivateFrame();
    run_events_until([] { return false; }, 20);
    EXPECT_TRUE(main->UpdateCommand(id_set_shader_colour).enabled);
    view->Field(0)->setText(QStringLiteral("200"));
    learned = Learned([&] { ASSERT_TRUE(main->RunCommand(id_set_shader_colour)); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("edge_shader (hsv 200"))) << qPrintable(learned[0]);
    Undo();
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(before.get()));

    // A right click on preset 5 stores the edge's shader there (the Shader menu's command).
    learned = Learned([&] { ASSERT_TRUE(main->RunCommand(id_preset_set + 5)); });
    EXPECT_EQ(learned, QStringList{QStringLiteral("set_shader_preset 5")});
    EXPECT_TRUE(shaders->GetPreset(4)->IsEquivalent(edge->GetShader()));
    EXPECT_TRUE(view->PresetButton(5)->GetSwatchShader()->IsEquivalent(edge->GetShader()));

    // Reset to Defaults from the Shader menu: preset 5 is its default again.
    const KPTR<SHADER> stored(shaders->GetPreset(4));
    learned = Learned([&] { ASSERT_TRUE(main->RunCommand(id_reset_shader_presets)); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("clear shader_presets"))) << qPrintable(learned[0]);
    EXPECT_EQ(shaders->GetPreset(4)->ToCommandText(),
              ktest::run_text(default_shader_preset_text(5)).value.type == KT::OBJ
                  ? k_object_or_null(ktest::run_text(default_shader_preset_text(5)).value)->ToCommandText()
                  : QString());
    EXPECT_FALSE(shaders->GetPreset(4)->IsEquivalent(stored.get()));

    // Face shader from preset 3 (a key of the dedicated keyboard): the program's text bar
    // makes its face swatch the target, and the preset goes to the face.
    TEXT_BAR* text_bar = get_text_bar();
    ASSERT_NE(text_bar, nullptr);
    learned = Learned([&] { ASSERT_TRUE(main->RunCommand(id_preset_face + 3)); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("face_shader (hsv 64.3 60. 98.3"))) << qPrintable(learned[0]);
    EXPECT_TRUE(text_bar->DetailSwatch(id_bar_face_color)->IsTarget());
    EXPECT_FALSE(edge->IsTarget());
    Undo();
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(before.get()));
    // The edge swatch the target again (shown already: nothing runs).
    EXPECT_TRUE(Learned([&] { edge->Activate(); }).isEmpty());

    // For people to look at.
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    const QImage shot = shader_frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(output + QStringLiteral("/shader_window.png")));

    // The swatch going closes the window it was the target of.
    delete edge;
    EXPECT_EQ(shaders->CurrentTarget(), nullptr);
    EXPECT_FALSE(shader_frame->isVisible());

    // Select a Layer from the graphic window's menu: layer 2, one line, one undo.
    CHILD_FRAME* graphic_frame = frame_of_document(document);
    ASSERT_NE(graphic_frame, nullptr);
    graphic_frame->ActivateFrame();
    run_events_until([] { return false; }, 20);
    get_doc_manager()->SetActiveDocument(document, false);
    show_graphic_window_menus(main, true);
    ASSERT_EQ(Run("field box=(fbox 100 -200 -300 300) string=\"Two\"\nfield box=(fbox 0 -200 -300 300) "
                  "string=\"Three\""),
              "");
    const int count = document->GetLayerCount();
    ASSERT_GE(count, 3);
    ASSERT_EQ(Run(QStringLiteral("layer_select layer %1").arg(count)), "");
    ASSERT_EQ(document->GetCurrentLayerNumber(), count);
    const int selected_before = document->GetSelectedCount();
    ASSERT_TRUE(document->GetLayer(count)->IsSelected());
    learned = Learned([&] {
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<SELECT_LAYER_DIALOG*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->List()->setCurrentRow(1);
            dialog->accept();
        });
        ASSERT_TRUE(main->RunCommand(id_more_layers));
    });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("layer_select layer 2"))) << qPrintable(learned[0]);
    EXPECT_EQ(document->GetCurrentLayerNumber(), 2);
    EXPECT_TRUE(document->GetLayer(2)->IsSelected());
    EXPECT_NE(document->GetSelectedCount(), selected_before);
    // Undone: the selection and the current layer of before.
    Undo();
    EXPECT_FALSE(document->GetLayer(2)->IsSelected());
    EXPECT_EQ(document->GetSelectedCount(), selected_before);
    EXPECT_EQ(document->GetCurrentLayerNumber(), count);

    // Cancelled: nothing.
    learned = Learned([&] {
        QTimer::singleShot(0, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        main->RunCommand(id_more_layers);
    });
    EXPECT_TRUE(learned.isEmpty());
    EXPECT_TRUE(document->GetLayer(count)->IsSelected());
}

TEST_F(ShaderWindow, TheTextBarsEdgeSwatchTakesPresetTwoInOneLineAndOneUndo)
{
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    DETAIL_SHADER_BUTTON* edge = bar->DetailSwatch(id_bar_edge_color);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(Run("field box=(fbox 200 -200 -300 300) string=\"Edge\"\ntext_cursor home\nselect letters"), "");
    ASSERT_EQ(EdgeShown(), 0);
    bar->OnUpdateCmdUI();
    EXPECT_EQ(edge->GetCheck(), 0);

    // The edge's colour swatch clicked: the edge shown (one line), the shader window open
    // with the swatch as its target, not the style.
    QStringList learned = Learned([&] { edge->click(); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("edge_shader"))) << qPrintable(learned[0]);
    EXPECT_EQ(EdgeShown(), 1);
    EXPECT_EQ(edge->GetCheck(), 1);
    CHILD_FRAME* shader_frame = ShownShaderFrame();
    ASSERT_NE(shader_frame, nullptr);
    SHADER_DOC* shaders = get_shader_doc(create_never);
    EXPECT_TRUE(edge->IsTarget());
    EXPECT_EQ(shaders->CurrentTarget(), static_cast<SHADER_TARGET*>(edge));
    SHADER_VIEW* view = shader_frame->findChild<SHADER_VIEW*>();
    ASSERT_NE(view, nullptr);
    KPTR<SHADER> before(FirstEdgeShader());
    ASSERT_TRUE(before);

    // Preset 2 in the window: one edge_shader line; one undo takes it back.
    learned = Learned([&] { view->PresetButton(2)->click(); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("edge_shader (hsv 45.8 96.6 99.2"))) << qPrintable(learned[0]);
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(shaders->GetPreset(1)));
    bar->OnUpdateCmdUI();
    EXPECT_TRUE(edge->GetSwatchShader()->IsEquivalent(shaders->GetPreset(1)));
    Undo();
    ASSERT_NE(FirstEdgeShader(), nullptr);
    EXPECT_TRUE(FirstEdgeShader()->IsEquivalent(before.get()));
    EXPECT_EQ(EdgeShown(), 1);

    // Two fields, the edge on one of them: the swatch's check is mixed.
    ASSERT_EQ(Run("field box=(fbox 100 -200 -300 300) string=\"Plain\""), "");
    ASSERT_EQ(Run("select what=all"), "");
    EXPECT_EQ(edge->GetCheck(), 2);
}

// A hue typed into the shader window and entered: the window takes it, and the keyboard is
// back in the title window, as after an entry in the text bar. Ctrl+Z typed next undoes the
// title's last change (the edge switched on), not the field's text.
TEST_F(ShaderWindow, EnterInAFieldGivesTheKeyboardBackToTheTitle)
{
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    DETAIL_SHADER_BUTTON* edge = bar->DetailSwatch(id_bar_edge_color);
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(Run("field box=(fbox 200 -200 -300 300) string=\"Edge\"\ntext_cursor home\nselect letters"), "");
    edge->click();
    ASSERT_EQ(EdgeShown(), 1);
    CHILD_FRAME* shader_frame = ShownShaderFrame();
    ASSERT_NE(shader_frame, nullptr);
    SHADER_VIEW* view = shader_frame->findChild<SHADER_VIEW*>();
    ASSERT_NE(view, nullptr);

    // The operator clicks into the hue field, types a hue and presses Enter.
    shader_frame->ActivateFrame();
    NUM_EDIT* hue = view->Field(0);
    ASSERT_TRUE(run_events_until([&] { return hue->isVisible(); }, 20000));
    QTest::mouseClick(hue, Qt::LeftButton);
    hue->selectAll();
    QTest::keyClicks(hue, QStringLiteral("200"));
    QTest::keyClick(hue, Qt::Key_Return);

    // The keyboard is in the title's window.
    CHILD_FRAME* title_frame = frame_of_document(document);
    ASSERT_NE(title_frame, nullptr);
    ASSERT_TRUE(wait_for_keyboard_in(title_frame)) << "the keyboard stays in " << keyboard_holder();
    QWidget* keyboard = QApplication::focusWidget();

    // Ctrl+Z there undoes the title's change; the field keeps what was typed.
    QTest::keyClick(keyboard, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(run_events_until([&] { return EdgeShown() == 0; }, 20000)) << "the edge is still on";
    EXPECT_TRUE(hue->text().startsWith(QStringLiteral("200"))) << qPrintable(hue->text());

    // A field that refuses its text keeps the keyboard for another try.
    shader_frame->ActivateFrame();
    QTest::mouseClick(hue, Qt::LeftButton);
    ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == hue; }, 20000));
    hue->selectAll();
    QTest::keyClicks(hue, QStringLiteral("abc"));
    QTest::keyClick(hue, Qt::Key_Return);
    run_event_pass();
    EXPECT_EQ(QApplication::focusWidget(), hue);
    EXPECT_EQ(hue->selectedText(), hue->text());
}

TEST_F(ShaderWindow, TheBackgroundSwatchsFirstClickOpensTheWindowOnTheBackground)
{
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    SCREEN_SHADER_BUTTON* screen = bar->ScreenSwatch();
    ASSERT_NE(screen, nullptr);
    // The shader window closed, as in a run that has not shown it yet.
    ASSERT_EQ(Run("file_close shader"), "");
    if (SHADER_DOC* hidden = get_shader_doc(create_never))
        if (CHILD_FRAME* frame = frame_of_document(hidden))
            ASSERT_FALSE(frame->isVisible());
    ASSERT_FALSE(screen->IsTarget());
    ASSERT_EQ(Run("field box=(fbox 200 -200 -300 300) string=\"Back\"\ntext_cursor home\nselect letters"), "");
    bar->OnUpdateCmdUI();
    ASSERT_TRUE(screen->isEnabled());

    // The first click: the window opens with the background swatch as its target, and the
    // selection is cleared so that the background is what is edited.
    const QStringList learned = Learned([&] { QTest::mouseClick(screen, Qt::LeftButton); });
    EXPECT_TRUE(learned.join(QLatin1Char('|')).contains(QStringLiteral("select"))) << qPrintable(learned.join(u'|'));
    CHILD_FRAME* shader_frame = ShownShaderFrame();
    ASSERT_NE(shader_frame, nullptr);
    SHADER_DOC* shaders = get_shader_doc(create_never);
    EXPECT_TRUE(screen->IsTarget());
    EXPECT_EQ(shaders->CurrentTarget(), static_cast<SHADER_TARGET*>(screen));
    EXPECT_TRUE(shaders->GetTypeName().startsWith(QStringLiteral("Background "))) << qPrintable(shaders->GetTypeName());
    EXPECT_EQ(document->GetSelectedCount(), 0);

    // A preset picked in the window goes to the background, not to the style: one line,
    // one undo.
    SHADER_VIEW* view = shader_frame->findChild<SHADER_VIEW*>();
    ASSERT_NE(view, nullptr);
    const KPTR<SHADER> before(document->GetBackgroundShader());
    const QStringList picked = Learned([&] { view->PresetButton(2)->click(); });
    ASSERT_EQ(picked.size(), 1) << qPrintable(picked.join(QLatin1Char('|')));
    EXPECT_TRUE(picked[0].startsWith(QStringLiteral("background_shader"))) << qPrintable(picked[0]);
    ASSERT_NE(document->GetBackgroundShader(), nullptr);
    EXPECT_TRUE(document->GetBackgroundShader()->IsEquivalent(shaders->GetPreset(1)));
    Undo();
    EXPECT_EQ(bool(document->GetBackgroundShader()), bool(before));
    if (before && document->GetBackgroundShader())
        EXPECT_TRUE(document->GetBackgroundShader()->IsEquivalent(before.get()));
}

// The program's dedicated keyboard is a recording one.
class ShaderWindowLamps : public ShaderWindow {
protected:
    ShaderWindowLamps() : device(std::make_shared<RECORDING_KEYBOARD_DEVICE>()), devices(device) {}

    bool LampOn(int lamp) const
    {
        const std::map<int, bool> lamps = device->Lamps();
        const auto found = lamps.find(lamp);
        return found != lamps.end() && found->second;
    }

    std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device;
    KEYBOARD_DEVICE_SCOPE devices;
};

TEST_F(ShaderWindowLamps, TheShaderKeysLampIsOnWhileTheShaderWindowIsTheActiveOne)
{
    // Key 200 lights lamp 28.
    constexpr int shader_lamp = 28;
    KEYBOARD* keyboard = get_keyboard();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->HasDevice());
    keyboard->EnableLights();
    // The lamps the start-up set reach the device one at a time on the keyboard's own
    // thread, later on a busy machine: the lamp is looked at once they all have.
    ASSERT_NE(keyboard->Queue(), nullptr);
    ASSERT_TRUE(run_events_until([&] { return keyboard->Queue()->Pending() == 0 && !LampOn(shader_lamp); }, 20000))
        << "the shader keys' lamp is lit before the shader window is shown";

    ASSERT_EQ(Run("view_show shader"), "");
    CHILD_FRAME* shader_frame = ShownShaderFrame();
    ASSERT_NE(shader_frame, nullptr);
    CHILD_FRAME* graphic_frame = frame_of_document(document);
    ASSERT_NE(graphic_frame, nullptr);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        shader_frame->ActivateFrame();
        EXPECT_TRUE(run_events_until([&] { return LampOn(shader_lamp); }, 5000));
        graphic_frame->ActivateFrame();
        EXPECT_TRUE(run_events_until([&] { return !LampOn(shader_lamp); }, 5000));
    }
}
} // namespace
