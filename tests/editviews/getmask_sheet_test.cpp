// The background key sheet on the desktop, on a graphic whose background is the
// colour bars: keys applied and cancelled leave the graphic's bytes as they were, Undo
// follows the page in front, OK after Apply adds nothing, a key that left no undo step is
// never undone (the operator's earlier step stays), and the Luminance page shows a picked
// colour as the grey of its luminance (once on a real X display, where the eyedropper
// reads a window and the screen shows the swatch).
#include "support/sheet_test_support.h"
#include "editviews_fixture.h"
#include "getmask_sheet_fixture.h"

#include "core/memfile.h"
#include "klang/settings.h"
#include "editviews/shaders/shader_buttons.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/desktop_test_support.h"
#include "support/xvfb_display.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "editviews/titleview/getmask_sheet.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace
{
using sheet_test::learned;
using sheet_test::output_path;

constexpr int luma = GETMASK_PROPERTY_SHEET::page_luma;
constexpr int chroma = GETMASK_PROPERTY_SHEET::page_chroma;

class GetmaskSheetTest : public GetmaskSheetFixture<DesktopTest> {
protected:
    void OpenTheGraphic() override
    {
        DesktopTest::SetUp();
        ktest::use_fresh_start_standard();
        // The preview graphic, the one worked in, as the program starts.
        document = dynamic_cast<KGEN_DOC*>(Preview());
        ASSERT_NE(document, nullptr);
        manager->SetActiveDocument(document, false);
        main = frame;
    }
    bool Settled() override
    {
        Settle();
        return true;
    }
};

TEST_F(GetmaskSheetTest, ApplyTwiceThenCancelLeavesTheGraphicAsBefore)
{
    for (const int page : {luma, chroma}) {
        SCOPED_TRACE(page == luma ? "Luminance" : "Chrominance");
        const QByteArray before = Bytes();
        learned().clear();
        {
            GETMASK_PROPERTY_SHEET sheet(Yellow().get(), page, main);
            EXPECT_EQ(sheet.windowTitle(), "Modify Background key from...");
            EXPECT_EQ(sheet.ActiveIndex(), page);
            EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
            EXPECT_FALSE(sheet.UndoButton()->isEnabled());
            sheet.ApplyButton()->click();
            const QByteArray once = Bytes();
            EXPECT_NE(once, before);
            // A second key of another tolerance.
            sheet.Page(page)->ToleranceButton(2)->click();
            sheet.ApplyButton()->click();
            EXPECT_EQ(sheet.KeysApplied(page), 2);
            EXPECT_TRUE(sheet.UndoButton()->isEnabled());
            sheet.CancelButton()->click();
            EXPECT_EQ(sheet.result(), QDialog::Rejected);
        }
        Settle();
        EXPECT_EQ(Bytes(), before);
        // The keys were learned as the commands they ran, then taken back.
        const QString command = page == luma ? "mask_key_luma" : "mask_key_color";
        ASSERT_EQ(learned().size(), 4) << learned().join('|').toStdString();
        EXPECT_TRUE(learned()[0].startsWith(command)) << learned()[0].toStdString();
        EXPECT_TRUE(learned()[1].startsWith(command));
        EXPECT_EQ(learned()[2], "undo");
        EXPECT_EQ(learned()[3], "undo");
        // The operator's colour bars are still the step undo would take back.
        EXPECT_EQ(get_undoer()->UndoTitle(), bars_title);
    }
}

TEST_F(GetmaskSheetTest, UndoFollowsThePageAcrossTabs)
{
    const QByteArray before = Bytes();
    GETMASK_PROPERTY_SHEET sheet(Yellow().get(), luma, main);
    sheet.ApplyButton()->click();
    EXPECT_TRUE(sheet.UndoButton()->isEnabled());
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    // The tolerance already chosen changes nothing; another one does.
    sheet.LumaPage()->ToleranceButton(1)->click();
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());

    const struct {
        int page;
        bool undo;
        bool apply;
    } steps[] = {{chroma, false, true}, {luma, true, false}, {chroma, false, true}, {luma, true, false}};
    for (const auto& step : steps) {
        ASSERT_TRUE(sheet.SetActivePage(step.page));
        EXPECT_EQ(sheet.UndoButton()->isEnabled(), step.undo) << step.page;
        EXPECT_EQ(sheet.ApplyButton()->isEnabled(), step.apply) << step.page;
    }

    // Undo on the page takes its key back and offers Apply again.
    sheet.UndoButton()->click();
    EXPECT_EQ(sheet.KeysApplied(luma), 0);
    EXPECT_FALSE(sheet.UndoButton()->isEnabled());
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    EXPECT_EQ(Bytes(), before);
    // Nothing left to take back: Cancel undoes nothing more.
    sheet.reject();
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(get_undoer()->UndoTitle(), bars_title);

    sheet.LumaPage()->SenseButton(1)->click();
    EXPECT_EQ(sheet.LumaPage()->Sense(), 1);
}

TEST_F(GetmaskSheetTest, OkAppliesOnlyAPageChangedSinceItsLastKey)
{
    // After Apply, OK adds nothing.
    {
        GETMASK_PROPERTY_SHEET sheet(Yellow().get(), luma, main);
        sheet.ApplyButton()->click();
        const QByteArray applied = Bytes();
        const QString title = get_undoer()->UndoTitle();
        const int64_t length = get_undoer()->CurrentFileLength();
        learned().clear();
        sheet.OkButton()->click();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(Bytes(), applied);
        EXPECT_EQ(get_undoer()->CurrentFileLength(), length);
        EXPECT_TRUE(learned().isEmpty()) << learned().join('|').toStdString();
        EXPECT_EQ(get_undoer()->UndoTitle(), title);
    }
    // OK on a page never applied keys once, and the key stays.
    ASSERT_EQ(Run("colorbars"), "");
    const QByteArray bars = Bytes();
    learned().clear();
    {
        GETMASK_PROPERTY_SHEET sheet(Yellow().get(), chroma, main);
        sheet.OkButton()->click();
    }
    EXPECT_NE(Bytes(), bars);
    ASSERT_EQ(learned().size(), 1);
    EXPECT_TRUE(learned()[0].startsWith("mask_key_color")) << learned()[0].toStdString();
    EXPECT_TRUE(learned()[0].endsWith("15")) << learned()[0].toStdString();
}

TEST_F(GetmaskSheetTest, AKeyThatLeftNoUndoStepIsNeverUndone)
{
    GETMASK_PROPERTY_SHEET sheet(Yellow().get(), luma, main);
    // The undo file cannot take the key's step (a full disk): the key is not counted.
    get_undoer()->InjectWriteFailure(0);
    sheet.ApplyButton()->click();
    get_undoer()->InjectWriteFailure(-1);
    EXPECT_EQ(sheet.KeysApplied(luma), 0);
    EXPECT_FALSE(sheet.UndoButton()->isEnabled());
    const QByteArray keyed = Bytes();
    sheet.CancelButton()->click();
    // Cancel took nothing back: neither the key nor the colour bars before it.
    EXPECT_EQ(Bytes(), keyed);
    EXPECT_EQ(get_undoer()->UndoTitle(), bars_title);
}

TEST_F(GetmaskSheetTest, TheLuminancePageShowsAGreyOfTheColoursLuminance)
{
    const struct {
        const char* name;
        double red, green, blue;
    } colours[] = {
        {"red", 75, 0, 0}, {"green", 0, 75, 0}, {"blue", 0, 0, 100}, {"white", 100, 100, 100}, {"orange", 100, 50, 10},
    };
    GETMASK_PROPERTY_SHEET sheet(nullptr, luma, main);
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        KPTR<KCOLOR> colour(new KCOLOR(color_model_rgb, c.red, c.green, c.blue, 100.0));
        const double y = colour->GetComponent(color_component_y, color_model_original);
        for (GM_KEY_PAGE* page : {static_cast<GM_KEY_PAGE*>(sheet.LumaPage()),
                                  static_cast<GM_KEY_PAGE*>(sheet.ChromaPage())})
            page->SetKeyColor(colour.get());
        const KCOLOR* grey = sheet.LumaPage()->KeyColor();
        EXPECT_EQ(grey->Model(), color_model_yuv);
        EXPECT_DOUBLE_EQ(grey->Component(0), y);
        EXPECT_EQ(grey->Component(1), 0.0);
        EXPECT_EQ(grey->Component(2), 0.0);
        EXPECT_EQ(grey->Pixel().red, grey->Pixel().green);
        EXPECT_EQ(grey->Pixel().green, grey->Pixel().blue);
        EXPECT_EQ(grey->Pixel().alpha, 255);
        // The Chrominance page keeps the colour itself.
        EXPECT_TRUE(sheet.ChromaPage()->KeyColor()->IsEquivalent(colour.get()));
    }
}

// On a real X display: the eyedropper picks from a window on the screen and the screen
// shows the Luminance swatch grey. Runs in a copy of this program that a test below starts
// on a virtual display.
TEST(GetmaskSheetOnDisplay, APickedColourShowsAsAGreyOfItsLuminance)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real X display; GetmaskSheetOnDisplay.RunOnAVirtualDisplay starts one";
    const QColor orange(230, 120, 20);
    QWidget target;
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, orange);
    target.setPalette(palette);
    target.setAutoFillBackground(true);
    target.setGeometry(20, 20, 200, 160);
    target.show();
    GETMASK_PROPERTY_SHEET sheet(nullptr, luma);
    sheet.move(260, 20);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    ASSERT_TRUE(sheet.LumaPage()->Eyedropper()->PickAt(target.mapToGlobal(QPoint(100, 80))));
    KPTR<KCOLOR> picked(new KCOLOR(RGBA(uint8_t(orange.blue()), uint8_t(orange.green()), uint8_t(orange.red()), 255)));
    const KCOLOR* grey = sheet.LumaPage()->KeyColor();
    EXPECT_EQ(grey->Model(), color_model_yuv);
    EXPECT_DOUBLE_EQ(grey->Component(0), picked->GetComponent(color_component_y, color_model_original));
    EXPECT_EQ(grey->Component(1), 0.0);
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());

    // What the screen shows in the middle of the swatch, once it has painted.
    COLOR_BUTTON* swatch = sheet.LumaPage()->Swatch();
    const QPoint middle = swatch->mapToGlobal(swatch->rect().center());
    QColor shown;
    for (int look = 0; look < 200; ++look) {
        QTest::qWait(20);
        const QImage screen = sheet.screen()->grabWindow(0).toImage();
        shown = screen.pixelColor(middle);
        if (shown.red() == grey->Pixel().red && shown.green() == shown.red() && shown.blue() == shown.red())
            break;
    }
    EXPECT_EQ(shown.red(), grey->Pixel().red);
    EXPECT_EQ(shown.green(), shown.red());
    EXPECT_EQ(shown.blue(), shown.red());
    EXPECT_TRUE(sheet.screen()->grabWindow(0).save(output_path("getmask_sheet_on_display.png")));
}

TEST(GetmaskSheetOnDisplay, RunOnAVirtualDisplay)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "already on a display";
    QProcess server;
    QString why;
    const QString display = test_display::start_xvfb(server, QStringLiteral("1024x768x24"), &why);
    ASSERT_FALSE(display.isEmpty()) << why.toStdString();

    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.remove("WAYLAND_DISPLAY");
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(),
               {"-platform", "xcb", "--gtest_filter=GetmaskSheetOnDisplay.APickedColourShowsAsAGreyOfItsLuminance"});
    const bool ended = copy.waitForFinished(600000);
    const QString output = QString::fromLocal8Bit(copy.readAll());
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}
} // namespace
