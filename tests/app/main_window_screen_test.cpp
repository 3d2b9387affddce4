// The main window on screens of real sizes: where it first opens (from the settings'
// defaults, which come from the screen), and that every window of every built-in layout
// lies inside its area for child windows. Qt's offscreen platform is given one screen of
// each size; the checks run in a copy of this program started for that screen, because a
// process has one screen configuration.
#include "klang/settings.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "support/app_in_process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace
{
// The screen this copy of the program was started for; empty in the run that starts them.
QString test_screen()
{
    return qEnvironmentVariable("VELLASTRO_TEST_SCREEN");
}

struct SCREEN_CASE {
    const char* screen;
    QRect restore_box;     // where the restored window goes (its client area)
    bool maximized;
};
// The restored box: 1024 x 768 in the middle of a large screen; on a screen at most 768
// high, half its size in its middle. A first start fills the screen either way.
const SCREEN_CASE screen_cases[] = {
    {"1920x1080", QRect(448, 156, 1024, 768), true},
    {"1280x720", QRect(320, 180, 640, 360), true},
};

const SCREEN_CASE* this_screen_case()
{
    for (const SCREEN_CASE& c : screen_cases)
        if (test_screen() == QLatin1String(c.screen))
            return &c;
    return nullptr;
}

// Runs the program inside the copy made for one screen.
class MainWindowOnAScreen : public ProgramInProcess {
protected:
    void SetUp() override
    {
        if (test_screen().isEmpty())
            GTEST_SKIP() << "runs in the copy started for a screen";
        ASSERT_NE(this_screen_case(), nullptr) << test_screen().toStdString();
    }

    MAIN_FRAME* Main() const { return static_cast<MAIN_FRAME*>(app->MainFrame()); }

    // The window system's answers (a maximise, a move) are in and the program has settled.
    bool Settle() { return run_events_until([] { return false; }, 100) || WaitUntilSettled(); }

    // The shown frames whose form is wider than the frame gives it room for, as text.
    static QString FormsScrollingSideways()
    {
        QString cut;
        for (CHILD_FRAME* frame : desktop_frames_top_down()) {
            const QScrollArea* scroller = frame->FormScroller();
            if (frame->isVisible() && !frame->isMinimized() && scroller &&
                scroller->horizontalScrollBar()->isVisible())
                cut += QStringLiteral(" '%1' (%2 wide, its form %3);")
                           .arg(frame->windowTitle())
                           .arg(frame->width())
                           .arg(scroller->widget() ? scroller->widget()->minimumSizeHint().width() : 0);
        }
        return cut;
    }

    // The frames shown on the desk that lie partly outside it, as text.
    QString WindowsOutsideTheDesk() const
    {
        const QRect desk(QPoint(0, 0), Main()->MdiArea()->contentsRect().size());
        QString outside;
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->isVisible() && !frame->isMinimized() && !desk.contains(frame->geometry()))
                outside += QStringLiteral(" '%1' at (%2, %3, %4 x %5);")
                               .arg(frame->windowTitle())
                               .arg(frame->x())
                               .arg(frame->y())
                               .arg(frame->width())
                               .arg(frame->height());
        return outside.isEmpty() ? outside
                                 : QStringLiteral("on a desk of %1 x %2:").arg(desk.width()).arg(desk.height()) + outside;
    }
};

TEST_F(MainWindowOnAScreen, TheWindowOpensWhereTheScreenSaysAndEveryLayoutFitsItsArea)
{
    const SCREEN_CASE& expected = *this_screen_case();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size().width(), QString(expected.screen).section('x', 0, 0).toInt());
    ASSERT_TRUE(Start({}));
    MAIN_FRAME* main = Main();
    ASSERT_NE(main, nullptr);

    // The first placement: the settings' defaults are those of this screen.
    const SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const auto* box = dynamic_cast<const KBOX*>(settings->restore_box.get());
    ASSERT_NE(box, nullptr);
    const QRect& r = expected.restore_box;
    EXPECT_EQ(QRect(box->rect.left, box->rect.top, box->rect.Width(), box->rect.Height()), r);
    EXPECT_EQ(settings->startup_window, expected.maximized ? 2 : 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(main->isMaximized(), expected.maximized);
    if (expected.maximized) {
        EXPECT_EQ(main->normalGeometry(), expected.restore_box);
        EXPECT_GT(main->width(), expected.restore_box.width());
    } else {
        EXPECT_EQ(main->geometry(), expected.restore_box);
    }

    // The start-up layout was made for the desk the window has now.
    EXPECT_EQ(WindowsOutsideTheDesk().toStdString(), "") << "start-up layout";
    LAYOUT_LIST* list = get_layout_list();
    ASSERT_NE(list, nullptr);
    const QSize desk = main->MdiArea()->contentsRect().size();
    EXPECT_EQ(list->desk.Width(), desk.width());
    EXPECT_EQ(list->desk.Height(), desk.height());

    // Every built-in layout keeps its windows inside the area.
    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        if (const LAYOUT* layout = list->GetLayout(i); layout && !layout->user_defined)
            names << layout->name;
    ASSERT_GE(names.size(), 6);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        call_window(EXEC_RUN, window_load_layout, name);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(WindowsOutsideTheDesk().toStdString(), "");
        // On a large screen no panel's form is cut at its side.
        if (main->width() >= 1900)
            EXPECT_EQ(FormsScrollingSideways().toStdString(), "");
    }
}

// The run that starts a copy of this program for each screen.
TEST(MainWindowScreens, EachScreenSizeInACopyOfItsOwn)
{
    if (!test_screen().isEmpty())
        GTEST_SKIP() << "this is a copy started for one screen";
    for (const SCREEN_CASE& c : screen_cases) {
        SCOPED_TRACE(c.screen);
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELLASTRO_TEST_SCREEN", QString::fromLatin1(c.screen));
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainWindowOnAScreen.*"});
        ASSERT_TRUE(copy.waitForStarted(60000));
        // Only a guard against a hang: the copy's own tests decide.
        ASSERT_TRUE(copy.waitForFinished(240000)) << "the copy for " << c.screen << " did not end";
        const QString output = QString::fromLocal8Bit(copy.readAll());
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
} // namespace
