// The background key sheet's Luminance page on a real X display: the eyedropper reads a
// window on the screen and the screen shows the picked colour's luminance grey in the swatch.
#include "support/sheet_test_support.h"

#include "editviews/shaders/shader_buttons.h"
#include "editviews/titleview/getmask_sheet.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "shell/controls/ownerdraw_button.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWidget>

namespace
{
using sheet_test::output_path;

constexpr int luma = GETMASK_PROPERTY_SHEET::page_luma;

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
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (scripts/setup.sh installs it)";
    QString display, socket;
    for (int n = 500 + int(QCoreApplication::applicationPid() % 400); n < 1000 && display.isEmpty(); ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
            display = QStringLiteral(":%1").arg(n);
            socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        }
    ASSERT_FALSE(display.isEmpty());
    QProcess server;
    server.start(xvfb, {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(60000));
    // Only a guard against a server that never comes up.
    for (int i = 0; i < 1200 && !QFileInfo::exists(socket); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(socket)) << "Xvfb did not start on " << display.toStdString();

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
