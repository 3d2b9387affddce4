// An on-air clock played by the real program: samples/clock_countdown.mcr binds a preview
// layer to clock 1, a countdown of ten seconds in the user's clocks.clk, and starts it.
// Run as a process it reports the layer's text and leaves the clock running in the file.
// Run inside this process on a clock the test moves, three seconds later the layer reads
// "07" and the preview shows exactly what a field reading "07" shows.
#include "saved_pictures.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/clock_fake_time.h"

#include "editviews/style/style_view.h"
#include "editviews/titleview/kgen_view.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "platform/frame_window.h"
#include "pixels/fbuf.h"
#include "video/channel_controller.h"
#include "video/clock_list.h"
#include "video/clocks.h"
#include "video/clocks_view.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTableWidget>
#include <vector>

namespace
{
// The clocks file of a countdown of ten seconds as clock 1, written by the window's saver.
bool write_countdown(const QString& path)
{
    CLOCK_LIST list;
    auto clock = std::make_unique<CClock>(0, 0, 0, 10);
    CClock::CONFIG config;
    config.type = CClock::countdown;
    clock->SetConfig(config);
    list.Insert(1, std::move(clock));
    QString error;
    return save_clocks_file(path, list, {}, &error);
}

class ClockMacro : public ProgramRun {};

TEST_F(ClockMacro, TheLayerShowsTheClockAndTheClockRunsOnInTheFile)
{
    const QString file = Dir() + QStringLiteral("/data/VellastroPro/clocks.clk");
    ASSERT_TRUE(write_countdown(file));
    ExpectCleanExit(Start({SamplePath("clock_countdown.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("Countdown: clock 1 shows (10|0[0-9])(?!\\d)"))))
        << log.toStdString();
    QString error;
    auto saved = load_clocks_file(file, nullptr, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    ASSERT_EQ(saved->Count(), 1);
    EXPECT_TRUE(saved->ClockAt(0)->IsRunning());
}

// The program in this process, its clocks on the test's time.
class ClockOnPreview : public ProgramInProcess {
protected:
    // The sample without its closing "shutdown".
    static QString OpenSample()
    {
        QFile sample(sample_file(QStringLiteral("clock_countdown.mcr")));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(sample.readAll());
        text.replace(QStringLiteral("\nshutdown"), QStringLiteral("\n"));
        const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath(QStringLiteral("clock_countdown_open.mcr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        return path;
    }
    static void Run(const QString& text)
    {
        if (KVAL* result = execute_command_text(text))
            k_free(*result);
    }
    static KGEN_DOC* Preview()
    {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        return channels ? dynamic_cast<KGEN_DOC*>(channels->FindPreviewDocument()) : nullptr;
    }
    static FIELD* CountdownField()
    {
        KGEN_DOC* preview = Preview();
        ROOT* root = preview ? preview->GetRootIfAny() : nullptr;
        for (KNODE* at = root ? root->GetFirstChild() : nullptr; at; at = at->GetNext())
            if (auto* field = dynamic_cast<FIELD*>(at); field && field->StringUsage() == usage_clock)
                return field;
        return nullptr;
    }
    // The preview's picture as its pixels.
    static std::vector<uint32_t> PreviewPixels()
    {
        KGEN_DOC* preview = Preview();
        auto* view = preview ? dynamic_cast<KGEN_VIEW*>(preview->GetView()) : nullptr;
        const FBUF* picture = view ? view->Picture() : nullptr;
        std::vector<uint32_t> pixels;
        for (int y = 0; picture && y < picture->Height(); ++y)
            for (int x = 0; x < picture->Width(); ++x)
                pixels.push_back(picture->GetPixel(x, y));
        return pixels;
    }
    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            count += a[i] != b[i] ? 1 : 0;
        return count;
    }

    FAKE_CLOCK_TIME time;
};

TEST_F(ClockOnPreview, ThreeSecondsLaterTheLayerAndItsPixelsShowSeven)
{
    ASSERT_TRUE(write_countdown(clocks_file_path()));
    const QString macro = OpenSample();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());
    FIELD* field = CountdownField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->String(), QStringLiteral("10"));
    CLOCKS_VIEW* clocks = CLOCKS_VIEW::Instance();
    ASSERT_NE(clocks, nullptr);
    ASSERT_TRUE(clocks->List().ClockAt(0)->IsRunning());
    const std::vector<uint32_t> at_ten = PreviewPixels();
    ASSERT_FALSE(at_ten.empty());

    // The clocks window's refresh finds the new text and tells the title views, which
    // update the layer; the time is the test's, the refresh the window's own timer.
    time.Advance(3000);
    EXPECT_TRUE(run_events_until([&] { return CountdownField() && CountdownField()->String() == "07"; }, 120000));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(CountdownField()->String(), QStringLiteral("07"));
    const std::vector<uint32_t> at_seven = PreviewPixels();
    EXPECT_GT(Differing(at_ten, at_seven), 100u);

    // The clocks window with its running clock, as a person would see it, opened by the
    // style window's View Clocks as the program connected it.
    ASSERT_TRUE(style_view_links().view_clocks);
    style_view_links().view_clocks(1);
    run_event_pass();
    EXPECT_EQ(clocks->SelectedRow(), 0);
    if (MDI_CHILD_WINDOW* frame = child_frame_of(clocks))
        frame->grab().toImage().save(test_output_path(QStringLiteral("clocks_window_program.png")), "PNG");
    EXPECT_EQ(clocks->Table()->item(0, 1)->text(), QStringLiteral("07"));

    // A field that reads "07" in the same place draws the same pixels.
    Run(QStringLiteral("clock pause 1"));
    Run(QStringLiteral("@root = root"));
    Run(QStringLiteral("field box=(fbox 60 -60 -250 250) look=(look (face @white)) "
                       "font=(font \"Liberation Sans\" size=72.) horizontal=center string=\"07\""));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(Differing(PreviewPixels(), at_seven), 0u);
}
} // namespace
