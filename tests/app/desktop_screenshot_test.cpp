// The main window as an operator first sees it at work: the "Graphic Compose" layout with
// the tools window and a title on the preview, built by a macro the real program plays.
// The grab is kept in the build folder's test-output for people to look at.
#include "saved_pictures.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"
#include "klang/execute.h"
#include "shell/divud_doc.h"
#include "support/app_in_process.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

namespace
{
class DesktopScreenshot : public ProgramInProcess {
protected:
    static QString WriteMacro()
    {
        const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath("desktop_screenshot.mcr");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("window load_layout \"Graphic Compose\"\n"
                   "view_show preview\n"
                   "@root = root\n"
                   "rectangle box=(fbox 60 -60 -300 300) look=(look (face (rgb 0 15 50)))"
                   " layer_name=\"Panel\"\n"
                   "field box=(fbox 40 -40 -250 250) look=(look (face @white))"
                   " font=(font \"Liberation Sans\" size=64.) horizontal=center string=\"EVENING NEWS\""
                   " layer_name=\"Headline\" add=1\n");
        return path;
    }

    // The window a document is shown in, as a part of the main window's grab.
    static QRect InMainWindow(QWidget* main, QWidget* window)
    {
        return QRect(window->mapTo(main, QPoint(0, 0)), window->size());
    }
};

TEST_F(DesktopScreenshot, TheMainWindowShowsTheToolsAndATitleOnThePreview)
{
    const QString macro = WriteMacro();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());

    QWidget* main = app->MainFrame();
    ASSERT_NE(main, nullptr);
    // Layouts are made for the screen the main window fills.
    main->showMaximized();
    run_events_until([] { return false; }, 50);
    execute_command_text("window load_layout \"Graphic Compose\"");
    ASSERT_TRUE(WaitUntilSettled());

    CHANNEL_CONTROLLER* controller = get_channel_controller();
    ASSERT_NE(controller, nullptr);
    DIVUD_DOC* preview = controller->FindPreviewDocument();
    ASSERT_TRUE(preview && preview->GetView()) << read_program_log().toStdString();
    MDI_CHILD_WINDOW* preview_window = child_frame_of(preview->GetView());
    ASSERT_TRUE(preview_window && preview_window->isVisible());

    CHILD_FRAME* tools = nullptr;
    for (CHILD_FRAME* window : desktop_frames_top_down())
        if (window->isVisible() && window->windowTitle().contains("Tools", Qt::CaseInsensitive))
            tools = window;
    ASSERT_NE(tools, nullptr) << "the tools window is not shown";

    const QImage shot = main->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(test_output_path(QStringLiteral("main_window.png")), "PNG"));

    // Both windows lie inside the main window, the tools right of the preview.
    const QRect preview_area = InMainWindow(main, preview_window);
    const QRect tools_area = InMainWindow(main, tools);
    EXPECT_TRUE(shot.rect().contains(preview_area));
    EXPECT_TRUE(shot.rect().contains(tools_area));
    EXPECT_GT(tools_area.center().x(), preview_area.right());

    // The preview shows the title: the panel's blue, and white letters on it.
    QWidget* view = preview->GetView();
    const QPoint origin = view->mapTo(main, QPoint(0, 0));
    int blue = 0;
    int white = 0;
    for (int y = 0; y < view->height(); y += 2)
        for (int x = 0; x < view->width(); x += 2) {
            const QColor colour = shot.pixelColor(origin + QPoint(x, y));
            if (colour.blue() > 90 && colour.red() < 20 && colour.green() < 60)
                ++blue;
            else if (colour.red() > 220 && colour.green() > 220 && colour.blue() > 220)
                ++white;
        }
    EXPECT_GT(blue, 100);
    EXPECT_GT(white, 20) << "no letters on the preview";
}
} // namespace
