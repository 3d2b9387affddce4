// The preview and program windows played by the program: samples/preview_program.mcr puts
// a red "WEATHER" card on the preview and a blue "NEWS" card on the program and swaps
// them. Run as a process it reports the program's title before and after the swap; run
// inside this process (all but its last line, so that the windows stay) the grabs of the
// two windows show the cards where they should be, and the video output has the program's
// card on air. The grabs are kept in the build folder's test-output.
#include "saved_pictures.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "pixels/fbuf.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"
#include "video/tv_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

namespace
{
class PreviewProgramMacro : public ProgramRun {};

TEST_F(PreviewProgramMacro, TheSwapTakesTheWeatherCardToTheProgram)
{
    ExpectCleanExit(Start({SamplePath("preview_program.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Program before the swap: News card; after it: Weather card")) << log.toStdString();
}

class OutputWindows : public ProgramInProcess {
protected:
    // The sample without its closing "shutdown", in the test's folder.
    static QString SampleWithoutShutdown()
    {
        QFile sample(sample_file("preview_program.mcr"));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QStringList kept;
        for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n'))
            if (line.trimmed() != "shutdown")
                kept << line;
        const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath("preview_program_open.mcr");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(kept.join(u'\n').toUtf8());
        return path;
    }

    // The window of a title document as it is on the screen, kept as a PNG for people to
    // look at.
    static QImage Grab(const DIVUD_DOC* document, const QString& name)
    {
        MDI_CHILD_WINDOW* frame = document && document->GetView() ? child_frame_of(document->GetView()) : nullptr;
        if (!frame)
            return {};
        const QImage shot = frame->grab().toImage();
        shot.save(test_output_path(name), "PNG");
        return shot;
    }

    // Where a point of the view, given in fractions of its size, lies in the frame's grab.
    static QPoint InGrab(const DIVUD_DOC* document, double x, double y)
    {
        QWidget* view = document->GetView();
        const QPoint at(int(x * view->width()), int(y * view->height()));
        return view->mapTo(child_frame_of(view), at);
    }
};

// Red card or blue card: the colour well inside the card, away from its text.
bool is_red(const QColor& colour)
{
    return colour.red() > 150 && colour.green() < 40 && colour.blue() < 40;
}

bool is_blue(const QColor& colour)
{
    return colour.blue() > 150 && colour.red() < 40 && colour.green() < 40;
}

TEST_F(OutputWindows, GrabsOfTheTwoWindowsShowTheSwappedTitles)
{
    const QString macro = SampleWithoutShutdown();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(read_program_log().contains("Program before the swap: News card; after it: Weather card"));

    CHANNEL_CONTROLLER* controller = get_channel_controller();
    ASSERT_NE(controller, nullptr);
    DIVUD_DOC* program = controller->FindProgramDocument();
    DIVUD_DOC* preview = controller->FindPreviewDocument();
    ASSERT_TRUE(program && preview);
    ASSERT_TRUE(program->GetView() && preview->GetView());
    EXPECT_TRUE(child_frame_of(program->GetView())->isVisible());
    EXPECT_TRUE(child_frame_of(preview->GetView())->isVisible());

    const QImage program_shot = Grab(program, "program_window.png");
    const QImage preview_shot = Grab(preview, "preview_window.png");
    ASSERT_FALSE(program_shot.isNull() || preview_shot.isNull());
    for (const auto& [x, y] : {std::pair{0.1, 0.35}, std::pair{0.9, 0.65}}) {
        SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
        EXPECT_TRUE(is_red(program_shot.pixelColor(InGrab(program, x, y))));
        EXPECT_TRUE(is_blue(preview_shot.pixelColor(InGrab(preview, x, y))));
    }
    // The cards' words stand on them in white.
    const auto white_in = [](const QImage& shot, const DIVUD_DOC* document) {
        int count = 0;
        for (double y = 0.02; y < 0.98; y += 0.01)
            for (double x = 0.02; x < 0.98; x += 0.005) {
                const QColor colour = shot.pixelColor(InGrab(document, x, y));
                count += colour.red() > 220 && colour.green() > 220 && colour.blue() > 220;
            }
        return count;
    };
    EXPECT_GT(white_in(program_shot, program), 20);
    EXPECT_GT(white_in(preview_shot, preview), 20);
    // Above and below the cards the graphics are transparent: the windows show the
    // window colour there (dark grey), the output black.
    const QColor window_colour(64, 64, 64);
    EXPECT_EQ(program_shot.pixelColor(InGrab(program, 0.5, 0.1)), window_colour);
    EXPECT_EQ(preview_shot.pixelColor(InGrab(preview, 0.5, 0.9)), window_colour);

    // The video output has the program's card on air.
    const VIDEO_CHANNEL* channel = get_platform()->GetOutputChannel();
    const auto* graphic = dynamic_cast<const GRAPHIC*>(channel->GraphicOnAir());
    ASSERT_TRUE(graphic && graphic->Buffer());
    const FBUF* on_air = graphic->Buffer();
    const uint32_t pixel = on_air->GetPixel(on_air->Width() / 10, on_air->Height() * 35 / 100);
    EXPECT_TRUE(is_red(QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF))));
    EXPECT_EQ(on_air->GetPixel(on_air->Width() / 2, on_air->Height() / 10) & 0xFFFFFFu, 0u);
}
} // namespace
