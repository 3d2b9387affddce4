// The texture page in the running program's shader window: a texture named there is learned as
// one face shader line that one undo reverts; a preset taken while the file name has the focus,
// or the desk resized after a name was taken, takes nothing again.
#include "shader_window_fixture.h"

#include "core/errors.h"
#include "editviews/shaders/shader_texture_page.h"
#include "klang/preference.h"
#include "platform/private_message.h"
#include "render/texture.h"
#include "support/test_env.h"
#include "shell/file_preferences.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <functional>

using namespace shader_pages;

namespace
{
class TexturePageWindow : public WindowFixture {
protected:
    void TearDown() override
    {
        graphics_folder_back.reset();
        WindowFixture::TearDown();
    }
    // The default graphics folder named for the test (by default it is the working folder,
    // which may hold the test's own), put back after it.
    void UseGraphicsFolder(const QString& folder)
    {
        PREFERENCE* preferences = current_preferences() ? current_preferences() : GetPreferences();
        ASSERT_NE(preferences, nullptr);
        const QString before = preferences->GetDefaultDir(PREFERENCE::kind_graphic);
        preferences->SetDefaultDir(PREFERENCE::kind_graphic, folder);
        graphics_folder_back = std::shared_ptr<void>(
            nullptr, [preferences, before](void*) { preferences->SetDefaultDir(PREFERENCE::kind_graphic, before); });
    }
    // Texture chosen by a click on its kind, then a click into File name, its text selected
    // for what is typed next.
    void ClickIntoTheFileName(SHADER_VIEW* view)
    {
        QRadioButton* texture_radio = view->KindRadio(SHADER_VIEW::page_texture);
        QTest::mouseClick(texture_radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, texture_radio->height() / 2));
        ASSERT_TRUE(Refreshed([&] { return view->Page() == SHADER_VIEW::page_texture; }));
        ASSERT_TRUE(view->TexturePage()->isVisible());
        QLineEdit* name = view->TexturePage()->Name();
        QTest::mouseClick(name, Qt::LeftButton);
        ASSERT_TRUE(run_events_until([&] { return name->hasFocus(); }, 5000));
        name->selectAll();
    }
    // The name typed into the field and Enter pressed: the lines learned.
    QStringList TypeAndEnter(QLineEdit* name, const QString& text)
    {
        return Learned([&] {
            QTest::keyClicks(name, text);
            QTest::keyClick(name, Qt::Key_Return);
        });
    }

    std::shared_ptr<void> graphics_folder_back;
};

TEST_F(TexturePageWindow, ATextureNamedInTheWindowLearnsOneFaceShaderLineThatOneUndoReverts)
{
    // The default graphics folder named here, apart from the picture's.
    const QTemporaryDir graphics;
    ASSERT_TRUE(graphics.isValid());
    ASSERT_NO_FATAL_FAILURE(UseGraphicsFolder(graphics.path()));
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("pastel.png"));
    ASSERT_TRUE(ktest::solid_picture_file(picture, QSize(32, 16), QColor(240, 200, 160)));
    SHADER_VIEW* view = OpenOnFace();
    ASSERT_NE(view, nullptr);
    QStringList learned = Learned([&] { view->KindRadio(SHADER_VIEW::page_texture)->click(); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("face_shader (texture"))) << qPrintable(learned[0]);
    ASSERT_TRUE(Refreshed([&] { return view->Page() == SHADER_VIEW::page_texture; }));
    SHADER_TEXTURE_PAGE* page = view->TexturePage();
    ASSERT_TRUE(page->isVisible());
    auto* before = dynamic_cast<TEXTURE*>(FirstFaceShader());
    ASSERT_NE(before, nullptr);
    const KPTR<TEXTURE> kept(static_cast<TEXTURE*>(before->Clone()));

    // Opacity 101: the field's message, nothing learned, the face as it was.
    learned = Learned([&] { type_and_leave(page->Field(id_texture_opacity), QStringLiteral("101")); });
    EXPECT_TRUE(learned.isEmpty()) << qPrintable(learned.join(u'|'));
    EXPECT_EQ(presenter.asked.filter(QStringLiteral("box: ")),
              QStringList{QStringLiteral("box: Please enter a number between 0 and 100.")});
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(kept.get()));
    page->Field(id_texture_opacity)->setText(QStringLiteral("100"));

    // The picture named: one line, exactly the texture the page builds.
    learned = Learned([&] { type_and_leave(page->Name(), picture); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
    auto* now = dynamic_cast<TEXTURE*>(FirstFaceShader());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->name, picture);
    EXPECT_EQ(learned[0], learned_form(QStringLiteral("face_shader (%1)").arg(now->ToCommandText())));
    EXPECT_TRUE(learned[0].contains(QStringLiteral("pastel.png"))) << qPrintable(learned[0]);
    ASSERT_TRUE(Refreshed([&] { return page->Name()->text() == shader_page_shown_name(picture); }));
    // The swatch shows the picture.
    {
        SHADER_BUTTON* swatch = page->Sample();
        const QImage drawn = swatch->Render(0);
        const QColor middle = drawn.pixelColor(swatch->ContentRect().center());
        EXPECT_NEAR(middle.red(), 240, 3);
        EXPECT_NEAR(middle.green(), 200, 3);
        EXPECT_NEAR(middle.blue(), 160, 3);
    }
    // The group page: the line samples/texture_page.mcr plays, its picture's name aside.
    learned = Learned([&] { choose(page->List(id_texture_group), QStringLiteral("page")); });
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
    QString sample_line;
    QFile sample(sample_file(QStringLiteral("texture_page.mcr")));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("face_shader")))
            sample_line = line;
    EXPECT_EQ(learned[0], sample_line.replace(QStringLiteral("$picture"), u'"' + picture + u'"'));
    SaveShot(QStringLiteral("shader_texture_page.png"));
    Undo();
    Undo();
    ASSERT_NE(FirstFaceShader(), nullptr);
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(kept.get())) << qPrintable(FirstFaceShader()->ToCommandText());
}

TEST_F(TexturePageWindow, APresetTakenWhileTheFileNameHasTheFocusTakesThePresetOnce)
{
    // The operator's road: the face swatch of the text bar clicked, Texture chosen, a
    // picture's name typed into File name and Enter pressed; then, the focus still in the
    // field, preset 5 goes to the face. Showing the preset puts the texture page away,
    // which takes the focus from the field and so finishes its edit: that must neither
    // give the texture again nor leave the window working on the shader the swatch has
    // just let go of. Each road to the preset in turn: the dedicated keyboard's key (the
    // frame's command), the command run from elsewhere (the window finds it on its idle
    // pass), and a click on the window's swatch.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    face = bar->DetailSwatch(id_bar_face_color);
    ASSERT_NE(face, nullptr);
    run_events_until([&] { return face->isVisible(); }, 5000);
    QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, face->rect().center());
    SHADER_DOC* shaders = get_shader_doc(create_never);
    ASSERT_NE(shaders, nullptr);
    frame = frame_of_document(shaders);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(run_events_until([&] { return frame->isVisible() && face->IsTarget(); }, 5000));
    auto* view = frame->findChild<SHADER_VIEW*>();
    ASSERT_NE(view, nullptr);
    QApplication::setActiveWindow(frame->window());
    frame->ActivateFrame();

    struct ROAD {
        const char* name;
        std::function<void()> take_preset_5;
    };
    const ROAD roads[] = {
        {"the dedicated keyboard's key", [this] { ASSERT_TRUE(main->RunCommand(id_preset_face + 5)); }},
        {"the command, found on the window's idle pass",
         [] { EXPECT_EQ(ktest::run_text(QStringLiteral("select_shader_preset 5")).error, QString()); }},
        {"a click on the window's swatch",
         [view] {
             SHADER_BUTTON* preset = view->PresetButton(5);
             QTest::mouseClick(preset, Qt::LeftButton, Qt::NoModifier, preset->rect().center());
         }},
    };
    int picture_number = 0;
    for (const ROAD& road : roads) {
        SCOPED_TRACE(road.name);
        // A picture of its own for each road: the face holds the last one's again.
        const QString picture = folder.filePath(QStringLiteral("dusk%1.png").arg(++picture_number));
        ASSERT_TRUE(ktest::solid_picture_file(picture, QSize(32, 16), QColor(60, 40, 20 * picture_number)));
        ASSERT_NO_FATAL_FAILURE(ClickIntoTheFileName(view));
        SHADER_TEXTURE_PAGE* page = view->TexturePage();
        QLineEdit* name = page->Name();
        QStringList learned = TypeAndEnter(name, picture);
        ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
        EXPECT_TRUE(learned[0].contains(QFileInfo(picture).fileName())) << qPrintable(learned[0]);
        auto* textured = dynamic_cast<TEXTURE*>(FirstFaceShader());
        ASSERT_NE(textured, nullptr);
        const KPTR<TEXTURE> kept(static_cast<TEXTURE*>(textured->Clone()));
        ASSERT_TRUE(name->hasFocus());

        // Preset 5: its one line, nothing more.
        learned = Learned([&] {
            road.take_preset_5();
            Refreshed([&] { return view->Page() == SHADER_VIEW::page_colour; });
        });
        EXPECT_TRUE(learned.filter(QStringLiteral("texture")).isEmpty()) << qPrintable(learned.join(u'|'));
        ASSERT_NE(FirstFaceShader(), nullptr);
        EXPECT_TRUE(FirstFaceShader()->IsEquivalent(shaders->GetPreset(4)))
            << qPrintable(FirstFaceShader()->ToCommandText());
        // The window shows the colour it now edits, its texture page put away.
        EXPECT_EQ(view->Page(), SHADER_VIEW::page_colour);
        EXPECT_FALSE(page->isVisible());
        EXPECT_FALSE(view->IsUpdating());
        EXPECT_FALSE(view->IsLoading());
        // The window's idle passes find nothing changed behind its back.
        EXPECT_TRUE(Refreshed([&] { return !view->ShownShaderChanged(); }));
        EXPECT_TRUE(FirstFaceShader()->IsEquivalent(shaders->GetPreset(4)));
        // One undo gives the texture back.
        Undo();
        ASSERT_NE(FirstFaceShader(), nullptr);
        EXPECT_TRUE(FirstFaceShader()->IsEquivalent(kept.get())) << qPrintable(FirstFaceShader()->ToCommandText());
    }
}

// The desk resized while the operator works in the shader window (the main window made
// smaller, a bar coming up): the layout places its windows again for the new desk, and the
// window worked in stays the active one with the keyboard. A switch to the layout's last
// window and back would end the file name's edit, give its texture again and put the
// switches into the undo steps and the macro being learned.
TEST_F(TexturePageWindow, TheDeskResizedWhileANameIsTakenKeepsTheWindowTheFieldAndTheUndo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("slate.png"));
    ASSERT_TRUE(ktest::solid_picture_file(picture, QSize(32, 16), QColor(90, 100, 110)));
    ASSERT_NO_FATAL_FAILURE(UseGraphicsFolder(folder.path()));
    SHADER_VIEW* view = OpenOnFace();
    ASSERT_NE(view, nullptr);
    QApplication::setActiveWindow(frame->window());
    frame->ActivateFrame();
    ASSERT_NO_FATAL_FAILURE(ClickIntoTheFileName(view));
    // The texture without a picture yet, which the undo of the name gives back.
    const KPTR<SHADER> before(FirstFaceShader() ? static_cast<SHADER*>(FirstFaceShader()->Clone()) : nullptr);
    ASSERT_NE(before.get(), nullptr);
    QLineEdit* name = view->TexturePage()->Name();
    QStringList learned = TypeAndEnter(name, picture);
    ASSERT_EQ(learned.size(), 1) << qPrintable(learned.join(u'|'));
    ASSERT_TRUE(learned[0].contains(QStringLiteral("slate.png"))) << qPrintable(learned[0]);
    // The window's idle pass shows the name it took in its own form, below the folder.
    ASSERT_TRUE(Refreshed([&] { return name->text() == QStringLiteral("slate.png"); })) << qPrintable(name->text());
    ASSERT_TRUE(name->hasFocus());
    ASSERT_EQ(active_child_frame(), frame);

    // The main window made smaller: the desk with it, and the layout's windows move.
    CHILD_FRAME* graphic = frame_of_document(document);
    ASSERT_NE(graphic, nullptr);
    const QRect graphic_place = graphic->geometry();
    const QSize main_size = main->size();
    const std::shared_ptr<void> size_back(nullptr, [this, main_size](void*) { main->resize(main_size); });
    learned = Learned([&] {
        main->resize(main_size - QSize(160, 120));
        EXPECT_TRUE(Refreshed([&] { return graphic->geometry() != graphic_place; }))
            << "the layout did not place its windows again for the smaller desk";
    });
    EXPECT_TRUE(learned.isEmpty()) << qPrintable(learned.join(u'|'));
    EXPECT_EQ(active_child_frame(), frame);
    EXPECT_TRUE(name->hasFocus());
    auto* textured = dynamic_cast<TEXTURE*>(FirstFaceShader());
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(textured->name, picture);
    // One undo takes the name back: no step of the resize stands in front of it.
    Undo();
    ASSERT_NE(FirstFaceShader(), nullptr);
    EXPECT_TRUE(FirstFaceShader()->IsEquivalent(before.get())) << qPrintable(FirstFaceShader()->ToCommandText());
}
} // namespace
