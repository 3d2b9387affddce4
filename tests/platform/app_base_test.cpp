// The application object: start and exit paths, quitting, the main window's close, idle
// passes from the real loop, and the environment checks.
#include "platform/app_base.h"

#include "platform/frame_window.h"
#include "platform/idle.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Scripted application whose behaviour is picked by START. The overridden hooks append to journal
// and idle_counts, so a test can check after Run which hooks ran and in what order.
class TEST_APP : public APP_BASE {
public:
    enum START { fail, quit_at_once, run_frame };
    explicit TEST_APP(START start) : m_start(start) {}

    bool InitInstance() override
    {
        journal.push_back(QStringLiteral("init"));
        if (m_start == fail)
            return false;
        if (m_start == quit_at_once) {
            // The quit is requested before the loop has begun, yet start-up still reports success.
            // The code 3 must therefore survive until ExitInstance reads it.
            Quit(3);
            return true;
        }
        frame = new MAIN_FRAME_WINDOW(QStringLiteral("VellastroTestClass"));
        SetMainWindow(frame);
        frame->show();
        return true;
    }
    int ExitInstance() override
    {
        journal.push_back(QStringLiteral("exit"));
        // On the two paths that create no window, frame is still null and the delete does nothing.
        delete frame;
        frame = nullptr;
        // The added 10 proves that Run returns this value and not the bare exit code: 0 becomes 10
        // and 3 becomes 13.
        return ExitCode() + 10;
    }
    bool OnIdle(int64_t count) override
    {
        idle_counts.push_back(count);
        // The operator closes the main window once idle work has settled.
        if (frame && count == 2 && !m_close_asked) {
            // The count can start again from 0 and reach 2 a second time, so this flag keeps the
            // close to a single request.
            m_close_asked = true;
            // The zero timer lets the idle pass return before the window closes. Passing frame as
            // context drops the call if the window is destroyed first.
            QTimer::singleShot(0, frame, [this] { frame->CloseFrame(); });
        }
        // Counts 0 and 1 ask for another pass and count 2 declines, which is why a 3 must never be
        // recorded.
        return count < 2;
    }

    std::vector<QString> journal;
    std::vector<int64_t> idle_counts;
    MAIN_FRAME_WINDOW* frame = nullptr;

private:
    START m_start;
    bool m_close_asked = false;
};
}   // namespace

TEST(AppBase, AFailedStartSkipsTheLoopButStillExits)
{
    TEST_APP app(TEST_APP::fail);
    EXPECT_EQ(APP_BASE::Instance(), &app);
    EXPECT_EQ(app.Run(), 10);
    EXPECT_EQ(app.journal, (std::vector<QString>{"init", "exit"}));
    EXPECT_TRUE(app.idle_counts.empty());
}

TEST(AppBase, AQuitDuringStartUpEndsWithoutBlocking)
{
    TEST_APP app(TEST_APP::quit_at_once);
    EXPECT_EQ(app.Run(), 13);
    EXPECT_EQ(app.journal, (std::vector<QString>{"init", "exit"}));
}

TEST(AppBase, TheMainWindowsCloseEndsTheLoopAndIdlePassesRanMeanwhile)
{
    TEST_APP app(TEST_APP::run_frame);
    bool quitting = false;
    QObject::connect(&app, &APP_BASE::quitting, [&] { quitting = true; });
    EXPECT_EQ(app.Run(), 10);
    EXPECT_TRUE(quitting);
    EXPECT_FALSE(app.IsRunning());
    // Showing, activating and closing the window restart the count; between them it ran
    // up to 2, where OnIdle had nothing more to do.
    ASSERT_GE(app.idle_counts.size(), 3u);
    EXPECT_EQ(app.idle_counts.front(), 0);
    const std::vector<int64_t> run{0, 1, 2};
    // Restarts may leave a sequence such as 0, 1, 0, 1, 2, so the test looks for one unbroken run
    // anywhere in the record.
    EXPECT_NE(std::search(app.idle_counts.begin(), app.idle_counts.end(), run.begin(), run.end()),
              app.idle_counts.end());
    EXPECT_EQ(std::count(app.idle_counts.begin(), app.idle_counts.end(), 3), 0);
}

TEST(AppBase, ArgumentsAndIdentity)
{
    APP_BASE app;
    app.SetArguments({QStringLiteral("a.kvo"), QStringLiteral("/dde")});
    COMMAND_LINE_INFO info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.file_name, QStringLiteral("a.kvo"));
    EXPECT_EQ(info.shell_command, COMMAND_LINE_INFO::FileDDE);
    app.SetAppName(QStringLiteral("Vellastro Pro Renderer"));
    EXPECT_EQ(app.AppName(), QStringLiteral("Vellastro Pro Renderer"));
    // ExeName follows the binary and not the name set above, so renaming the test program breaks
    // this line and the next.
    EXPECT_EQ(app.ExeName(), QStringLiteral("test_platform"));
    EXPECT_TRUE(get_exe_path().endsWith(QStringLiteral("/test_platform")));
}

TEST(AppBase, EnvironmentChecks)
{
    // These two expectations hold when the tests run on a platform without a display.
    EXPECT_TRUE(APP_BASE::IsHeadless());
    EXPECT_FALSE(APP_BASE::DisplaySize().isValid());
    EXPECT_TRUE(is_main_thread());
    bool worker_is_main = true;
    QThread* worker = QThread::create([&] { worker_is_main = is_main_thread(); });
    worker->start();
    // The wait must come before the delete and before worker_is_main is read, as the thread writes
    // that local by reference.
    worker->wait();
    delete worker;
    EXPECT_FALSE(worker_is_main);

    struct CASE {
        const char* platform;
        const char* display;
        const char* wayland;
        bool available;
    };
    // With no platform named, either display variable is enough. A named xcb or wayland needs its
    // own variable, and offscreen or minimal gives false even with DISPLAY set.
    const CASE cases[] = {
        {"", "", "", false},          {"", ":0", "", true},           {"", "", "wayland-0", true},
        {"offscreen", ":0", "", false}, {"minimal", ":0", "", false},  {"xcb", "", "", false},
        {"xcb", ":1", "", true},      {"wayland", "", "", false},     {"wayland", "", "wayland-0", true},
    };
    const QByteArray saved[3] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
    const char* names[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    for (const CASE& row : cases) {
        const char* values[3] = {row.platform, row.display, row.wayland};
        for (int i = 0; i < 3; ++i) {
            if (*values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        EXPECT_EQ(display_available(), row.available) << row.platform << " " << row.display << " " << row.wayland;
    }
    for (int i = 0; i < 3; ++i) {
        // qgetenv gives an empty array for an unset variable too, so an empty saved value is put
        // back as unset.
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}
