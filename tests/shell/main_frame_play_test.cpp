// The main frame while something plays: menu commands and accelerators reach the
// documents' handlers and the frame's own but not the channels (a swap of preview and
// program in the middle of a run); keys and presses into windows that wait go nowhere,
// and the run's own keys and presses reach the hooks that resume and cancel it.
#include "shell/main_frame.h"

#include "shell/status_line.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// A document's handler of one command.
class DOCUMENT_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override { return id == command && ++runs > 0; }
    bool OnUpdateCommand(COMMAND_UI& ui) override { return ui.id == command; }
    int command = 41000;
    int runs = 0;
};

struct RECORDER : QWidget {
    using QWidget::QWidget;
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    int keys = 0;
    int presses = 0;
};

class MainFramePlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_status = status_line_hooks();
        STATUS_LINE_HOOKS counting = m_status;
        counting.beep = [this](int, int) { ++beeps; };
        set_status_line_hooks(counting);
        MAIN_FRAME_HOOKS hooks;
        hooks.playing = [this] { return playing; };
        hooks.run_command = [this](int command) { return command == 32861 && ++channel_runs > 0; };
        hooks.update_command = [](COMMAND_UI& ui) { return ui.id == 32861; };
        hooks.click_allowed_while_playing = [this](QWidget* widget) { return widget == live; };
        hooks.resume_playing = [this] { return ++resumes, resume_answer; };
        hooks.cancel_playing = [this] { ++cancels; };
        hooks.pause_key = [this] { return ++pause_asks, pause_taken; };
        frame = std::make_unique<MAIN_FRAME>(QStringLiteral("MainFramePlayTest"), hooks);
        frame->AddCommandTarget(&document);
        live = new RECORDER(frame.get());
        waiting = new RECORDER(frame.get());
    }
    void TearDown() override
    {
        frame.reset();
        set_status_line_hooks(m_status);
    }

    bool playing = false;
    int channel_runs = 0;
    int resumes = 0;
    int resume_answer = 0;
    int cancels = 0;
    int pause_asks = 0;
    bool pause_taken = false;
    int beeps = 0;
    DOCUMENT_COMMANDS document;
    std::unique_ptr<MAIN_FRAME> frame;
    RECORDER* live = nullptr;
    RECORDER* waiting = nullptr;

private:
    STATUS_LINE_HOOKS m_status;
};

TEST_F(MainFramePlayTest, WhileSomethingPlaysTheChannelsAreNotAskedAndTheDocumentsAre)
{
    struct CASE {
        bool playing;
        bool channel_taken;
        bool channel_enabled;
    };
    for (const CASE c : {CASE{false, true, true}, CASE{true, false, false}}) {
        playing = c.playing;
        channel_runs = 0;
        EXPECT_EQ(frame->RunCommand(32861), c.channel_taken) << c.playing;
        EXPECT_EQ(channel_runs, c.channel_taken ? 1 : 0) << c.playing;
        EXPECT_EQ(frame->UpdateCommand(32861).enabled, c.channel_enabled) << c.playing;
        // The document's own command runs either way.
        const int before = document.runs;
        EXPECT_TRUE(frame->RunCommand(document.command)) << c.playing;
        EXPECT_EQ(document.runs, before + 1) << c.playing;
        EXPECT_TRUE(frame->UpdateCommand(document.command).enabled) << c.playing;
    }
}

TEST_F(MainFramePlayTest, PressesAndKeysIntoWindowsThatWait)
{
    playing = true;
    // A left press on a waiting window beeps and is used up; on the live one it goes through.
    QTest::mousePress(waiting, Qt::LeftButton);
    EXPECT_EQ(waiting->presses, 0);
    EXPECT_EQ(beeps, 1);
    QTest::mouseRelease(waiting, Qt::LeftButton);
    QTest::mousePress(live, Qt::LeftButton);
    EXPECT_EQ(live->presses, 1);
    QTest::mouseRelease(live, Qt::LeftButton);
    // A right press resumes a pause and is used up; with nothing to resume it goes through.
    resume_answer = 1;
    QTest::mousePress(live, Qt::RightButton);
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(live->presses, 1);
    QTest::mouseRelease(live, Qt::RightButton);
    resume_answer = 0;
    QTest::mousePress(live, Qt::RightButton);
    EXPECT_EQ(live->presses, 2);
    QTest::mouseRelease(live, Qt::RightButton);

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(waiting, &letter);
    QCoreApplication::sendEvent(live, &letter);
    EXPECT_EQ(waiting->keys, 0);
    EXPECT_EQ(live->keys, 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(live, &escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(live->keys, 1);

    // Nothing plays: every window has its own input and nothing is resumed or cancelled.
    playing = false;
    QTest::mousePress(waiting, Qt::LeftButton);
    QTest::mouseRelease(waiting, Qt::LeftButton);
    QCoreApplication::sendEvent(waiting, &letter);
    QCoreApplication::sendEvent(waiting, &escape);
    QTest::mousePress(waiting, Qt::RightButton);
    QTest::mouseRelease(waiting, Qt::RightButton);
    EXPECT_EQ(waiting->presses, 2);
    EXPECT_EQ(waiting->keys, 2);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(resumes, 2);
    EXPECT_EQ(cancels, 1);
}
TEST_F(MainFramePlayTest, ThePauseKeyGoesToTheMacroWhileSomethingPlaysAndCtrlPauseCancels)
{
    struct CASE {
        bool playing;
        Qt::KeyboardModifiers modifiers;
        bool macro_takes;
        int asks;       // the macro was asked to pause
        int keys;       // the window got the key
        int cancelled;
    };
    const CASE cases[] = {
        {true, Qt::NoModifier, true, 1, 0, 0},
        {true, Qt::NoModifier, false, 1, 1, 0},
        {true, Qt::ControlModifier, true, 0, 0, 1},
        {false, Qt::NoModifier, true, 0, 1, 0},
    };
    for (const CASE& c : cases) {
        playing = c.playing;
        pause_taken = c.macro_takes;
        pause_asks = 0;
        cancels = 0;
        live->keys = 0;
        QKeyEvent pause_key(QEvent::KeyPress, Qt::Key_Pause, c.modifiers);
        QCoreApplication::sendEvent(live, &pause_key);
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << " modifiers " << int(c.modifiers)
                                        << " macro takes " << c.macro_takes);
        EXPECT_EQ(pause_asks, c.asks);
        EXPECT_EQ(live->keys, c.keys);
        EXPECT_EQ(cancels, c.cancelled);
    }
}
} // namespace
