// The sequence window: its cursor while a sequence plays (not-allowed over the window and
// its bar, the arrow over RUN, PAWS and STOP, the window's own cursor back afterwards);
// the window commands it refuses while the sequence plays (close, its window menu, moves
// by the caption); its fixed width on a 1024 by 768 screen; "&Options..." under the
// restrict preference; and the keys and presses of the main frame that resume or cancel
// the run, through the real sequence commands.
#include "seq_fixture.h"

#include "klang/preference.h"
#include "effects/seq_frame.h"
#include "effects/trans_effect.h"
#include "shell/browser_source.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "support/language_support.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
TEST(SeqFrameTest, PlayingShowsTheNotAllowedCursorExceptOverTheTransport)
{
    SEQ_FRAME frame;
    frame.ShowPlayCursor(true);
    EXPECT_EQ(frame.cursor().shape(), Qt::ForbiddenCursor);
    for (const int id : {sequence_stop_id, sequence_pause_id, sequence_run_id}) {
        ASSERT_NE(frame.Bar()->Button(id), nullptr) << id;
        EXPECT_EQ(frame.Bar()->Button(id)->cursor().shape(), Qt::ArrowCursor) << id;
    }
    // The other buttons of the bar take the window's cursor.
    ASSERT_NE(frame.Bar()->Button(1751), nullptr);
    EXPECT_EQ(frame.Bar()->Button(1751)->cursor().shape(), Qt::ForbiddenCursor);
    frame.ShowPlayCursor(false);
    EXPECT_NE(frame.cursor().shape(), Qt::ForbiddenCursor);
}

TEST(SeqFrameTest, ArrangingTheWindowsLeavesItsSizeAlone)
{
    // The layouts ask every window through its frame base whether it keeps its size: the
    // sequence window does although it has a sizing border; a plain sizable frame does not.
    SEQ_FRAME sequence_window;
    sequence_window.SetFrameStyle(0xCE8000);
    const CHILD_FRAME& asked = sequence_window;
    EXPECT_TRUE(asked.IsFixedSize());
    CHILD_FRAME plain;
    plain.SetFrameStyle(0xCE8000);
    EXPECT_FALSE(plain.IsFixedSize());
}

TEST(SeqFrameTest, BorderHitsOfAWindow)
{
    // A window of 200 by 100 with a border of 4 and corners reaching 16 along each edge.
    struct CASE {
        const char* name;
        QPoint point;
        int hit;
    };
    const CASE cases[] = {
        {"inside", {100, 50}, hit_inside},
        {"left edge", {0, 50}, hit_left},
        {"left border's inner line", {3, 50}, hit_left},
        {"just inside the left border", {4, 50}, hit_inside},
        {"right edge", {199, 50}, hit_right},
        {"top", {100, 0}, hit_top},
        {"bottom", {100, 99}, hit_bottom},
        {"top-left corner", {0, 0}, hit_top_left},
        {"left border near the top", {1, 10}, hit_top_left},
        {"top border near the left", {10, 1}, hit_top_left},
        {"top-right corner", {199, 2}, hit_top_right},
        {"bottom-left corner", {2, 97}, hit_bottom_left},
        {"bottom-right corner", {198, 98}, hit_bottom_right},
        {"left border below the corner", {1, 16}, hit_left},
        {"outside", {-1, 50}, hit_inside},
        {"outside below", {100, 100}, hit_inside},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(frame_border_hit(QSize(200, 100), c.point, 4, 16), c.hit) << c.name;
}

TEST(SeqFrameTest, OnlyAScreenOfExactly1024By768FixesTheWidth)
{
    const std::pair<QSize, bool> cases[] = {{{1024, 768}, true},  {{1024, 767}, false}, {{1023, 768}, false},
                                            {{1280, 1024}, false}, {{768, 1024}, false}, {{1024, 769}, false}};
    for (const auto& [screen, narrow] : cases)
        EXPECT_EQ(is_narrow_screen(screen), narrow) << screen.width() << "x" << screen.height();
}

class SeqTitleBarTest : public SeqTest {};

TEST_F(SeqTitleBarTest, TheOptionsButtonIsHiddenUnderTheRestrictPreference)
{
    PREFERENCE* preferences = GetPreferences();
    const int32_t before = preferences->restrict_mode;
    for (const int32_t mode : {0, 1, 2, 3}) {
        preferences->restrict_mode = mode;
        SEQ_TITLE_BAR bar(false);
        ASSERT_NE(bar.Button(sequence_options_id), nullptr);
        EXPECT_EQ(bar.Button(sequence_options_id)->isHidden(), preferences->IsRestricted()) << mode;
        EXPECT_FALSE(bar.Button(sequence_browse_id)->isHidden()) << mode;
    }
    preferences->restrict_mode = before;
}

// Browse... opens the graphics browser on the sequence itself: the graphic picked there
// fills the event under the cursor (and not the title in the preview).
TEST_F(SeqTitleBarTest, BrowseOpensTheBrowserOnTheSequence)
{
    struct HOST : BROWSER_SOURCE_HOST {
        BROWSER_SOURCE* shown = nullptr;
        int kind = 0;
        int mode = -1;
        BROWSER_SOURCE* CurrentSource() const override { return shown; }
        void ForgetSource(BROWSER_SOURCE* source) override
        {
            if (source == shown)
                shown = nullptr;
        }
        void MarkStaleIfShowing(int) override {}
        void Show(BROWSER_SOURCE* source, int kind_shown, int mode_shown) override
        {
            shown = source;
            kind = kind_shown;
            mode = mode_shown;
        }
        void TakeOverIfShowing(BROWSER_SOURCE*, int, int) override {}
    } host;
    // The host before goes back however the test ends.
    struct INSTALLED {
        BROWSER_SOURCE_HOST* before;
        ~INSTALLED() { set_browser_source_host(before); }
    } installed{set_browser_source_host(&host)};
    SEQ_TITLE_BAR bar(false);
    QPushButton* browse = bar.Button(sequence_browse_id);
    ASSERT_NE(browse, nullptr);
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(host.shown, static_cast<BROWSER_SOURCE*>(seq.get()));
    EXPECT_EQ(host.kind, 1);
    EXPECT_EQ(host.mode, int(browse_graphics));
    ASSERT_NE(host.shown, nullptr);
    host.shown->ApplyBrowserItem(QStringLiteral("/graphics/headline.qvx"), browse_graphics);
    const EFFECT* first = seq->GetEvent(0, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), QStringLiteral("/graphics/headline.qvx"));
}

// Drags from a point of the window by an offset with the left button.
void drag(QWidget* window, QPoint from, QPoint by)
{
    // The pointer comes over the place first, as a hand's would.
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window, from + by / 2);
    QTest::mouseMove(window, from + by);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + by);
}

// The window on a desk of its own, its screen size given by the test.
class SeqFrameOnDesk : public SeqTest {
protected:
    void SetUp() override
    {
        // The language is there: a frame that moves keeps its place in the settings.
        SeqTest::SetUp();
        m_previous = set_sequence_screen_size_source([](const QWidget*) { return screen(); });
        desk.resize(900, 700);
        frame = new SEQ_FRAME;
        frame->setWidget(new QWidget);
        desk.addSubWindow(frame);
        frame->setGeometry(100, 100, 400, 300);
        desk.show();
        frame->show();
    }
    void TearDown() override
    {
        set_sequence_screen_size_source(m_previous);
        screen() = QSize(1280, 1024);
        SeqTest::TearDown();
    }
    static QSize& screen()
    {
        static QSize size(1280, 1024);
        return size;
    }
    void Drag(QPoint from, QPoint by) { drag(frame, from, by); }

    QMdiArea desk;
    SEQ_FRAME* frame = nullptr;

private:
    SCREEN_SIZE_SOURCE m_previous = nullptr;
};

TEST_F(SeqFrameOnDesk, OnA1024By768ScreenTheSideBordersDoNotResize)
{
    const QPoint left_border(1, frame->height() / 2);
    ASSERT_EQ(frame->BorderHit(left_border), hit_left);
    // Any other screen: the left border widens the window.
    Drag(left_border, QPoint(-40, 0));
    EXPECT_GT(frame->width(), 400);

    screen() = QSize(1024, 768);
    ASSERT_TRUE(frame->OnNarrowScreen());
    frame->setGeometry(100, 100, 400, 300);
    Drag(left_border, QPoint(-40, 0));
    EXPECT_EQ(frame->geometry(), QRect(100, 100, 400, 300));
    const QPoint right_border(frame->width() - 2, frame->height() / 2);
    ASSERT_EQ(frame->BorderHit(right_border), hit_right);
    Drag(right_border, QPoint(40, 0));
    EXPECT_EQ(frame->geometry(), QRect(100, 100, 400, 300));
    // The side border shows the arrow, not a sizing cursor.
    QTest::mouseMove(frame, left_border);
    EXPECT_EQ(frame->cursor().shape(), Qt::ArrowCursor);
}

// The window of a playing sequence.
class SeqFramePlaying : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        seq->Events().AddTail(KPTR<EFFECT>(new CUT_EFFECT).get());
        desk.resize(900, 700);
        frame = new SEQ_FRAME;
        frame->setWidget(new QWidget);
        desk.addSubWindow(frame);
        frame->setGeometry(100, 100, 400, 300);
        desk.show();
        frame->show();
    }
    void TearDown() override
    {
        seq->Cancel();
        Drive();
        SeqTest::TearDown();
    }

    void Drag(QPoint from, QPoint by) { drag(frame, from, by); }

    QMdiArea desk;
    SEQ_FRAME* frame = nullptr;
};

TEST_F(SeqFramePlaying, TheWindowTakesNoWindowCommandsWhileTheSequencePlays)
{
    seq->Play(0, true);
    ASSERT_TRUE(seq->IsPlaying());
    frame->LockForPlay(true);

    // The close box and the close key: the window stays.
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    // Its own menu is out of reach.
    ASSERT_NE(frame->systemMenu(), nullptr);
    EXPECT_FALSE(frame->systemMenu()->isEnabled());
    // A drag by the caption or a border moves and sizes nothing.
    const QRect before = frame->geometry();
    Drag(QPoint(60, 8), QPoint(50, 40));
    Drag(QPoint(1, 150), QPoint(-30, 0));
    EXPECT_EQ(frame->geometry(), before);
    EXPECT_FALSE(frame->isMinimized());

    // Once the run is over the window is the operator's again.
    seq->Cancel();
    Drive();
    ASSERT_FALSE(seq->IsPlaying());
    frame->LockForPlay(false);
    EXPECT_TRUE(frame->systemMenu()->isEnabled());
    Drag(QPoint(60, 8), QPoint(50, 40));
    EXPECT_NE(frame->geometry().topLeft(), before.topLeft());
}

// The main frame's keys and right press reach the real sequence commands.
class PlayInputTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        m_previous_idle = idle_hooks();
        IDLE_HOOKS hooks = m_previous_idle;
        hooks.playing_document = [] { return open() && open()->IsPlaying() ? static_cast<DIVUD_DOC*>(open()) : nullptr; };
        set_idle_hooks(hooks);
        // The recorder stands for the sequence window, which takes input while it plays;
        // the other window waits.
        MAIN_FRAME_HOOKS frame_hooks;
        frame_hooks.click_allowed_while_playing = [this](QWidget* widget) { return widget == target; };
        main_frame = std::make_unique<MAIN_FRAME>(QStringLiteral("PlayInputTest"), frame_hooks);
        target = new RECORDER(main_frame.get());
        waiting = new RECORDER(main_frame.get());
        main_frame->show();
    }
    void TearDown() override
    {
        seq->Cancel();
        Drive();
        main_frame.reset();
        set_idle_hooks(m_previous_idle);
        SeqTest::TearDown();
    }
    void AddCut(int32_t control)
    {
        EFFECT_SETTINGS settings;
        settings.control = control;
        seq->Events().AddTail(KPTR<EFFECT>(new CUT_EFFECT(settings)).get());
    }
    // True when the key got past the main frame's filter to the window.
    bool Key(Qt::Key key, Qt::KeyboardModifiers modifiers) { return KeyInto(target, key, modifiers); }
    template <class WINDOW>
    static bool KeyInto(WINDOW* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        const int before = window->keys;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(window, &press);
        return window->keys != before;
    }

    // A window of the main frame that counts what reaches it.
    struct RECORDER : QWidget {
        using QWidget::QWidget;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        int keys = 0;
        int presses = 0;
    };

    std::unique_ptr<MAIN_FRAME> main_frame;
    RECORDER* target = nullptr;
    RECORDER* waiting = nullptr;

private:
    IDLE_HOOKS m_previous_idle;
};

TEST_F(PlayInputTest, AltEnterAndARightPressResumeAPauseEscapeCancels)
{
    AddCut(control_pause);
    AddCut(control_pause);
    AddCut(control_none);
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPaused());

    // Alt+Enter goes on from the first pause.
    EXPECT_FALSE(Key(Qt::Key_Return, Qt::AltModifier));
    EXPECT_FALSE(seq->IsPaused());
    // Not paused: Alt+Enter has nothing to do and is left to the window.
    EXPECT_TRUE(Key(Qt::Key_Enter, Qt::AltModifier));
    Drive();
    ASSERT_TRUE(seq->IsPaused());
    // A right press goes on from the second and is used up.
    QTest::mousePress(target, Qt::RightButton);
    EXPECT_FALSE(seq->IsPaused());
    EXPECT_TRUE(seq->IsPlaying());
    EXPECT_EQ(target->presses, 0);
    // With nothing to resume the press is the window's.
    QTest::mouseRelease(target, Qt::RightButton);
    QTest::mousePress(target, Qt::RightButton);
    EXPECT_EQ(target->presses, 1);
    QTest::mouseRelease(target, Qt::RightButton);

    // Escape cancels the run.
    EXPECT_FALSE(Key(Qt::Key_Escape, Qt::NoModifier));
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    // With nothing playing the keys are the windows' own.
    EXPECT_TRUE(Key(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(Key(Qt::Key_Return, Qt::AltModifier));
    EXPECT_TRUE(KeyInto(waiting, Qt::Key_A, Qt::NoModifier));
}

TEST_F(PlayInputTest, EachKeyWhileASequencePlays)
{
    AddCut(control_pause);
    AddCut(control_none);
    struct CASE {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool passes;      // the key reaches the window
        bool cancels;
    };
    const CASE cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, true},
        {"Ctrl+Break as Cancel", Qt::Key_Cancel, Qt::ControlModifier, false, true},
        {"Ctrl+Break as Ctrl+Pause", Qt::Key_Pause, Qt::ControlModifier, false, true},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, true, false},
        {"Alt opens no menu", Qt::Key_Alt, Qt::AltModifier, false, false},
        {"Alt+F opens no menu", Qt::Key_F, Qt::AltModifier, false, false},
        {"a letter", Qt::Key_A, Qt::NoModifier, true, false},
        {"Enter alone", Qt::Key_Return, Qt::NoModifier, true, false},
    };
    for (const CASE& c : cases) {
        seq->Play(0, true);
        Drive();
        ASSERT_TRUE(seq->IsPaused()) << c.name;
        // A window that waits while the run plays takes no key at all.
        if (!c.cancels)
            EXPECT_FALSE(KeyInto(waiting, c.key, c.modifiers)) << c.name;
        EXPECT_EQ(Key(c.key, c.modifiers), c.passes) << c.name;
        Drive();
        EXPECT_EQ(!seq->IsPlaying(), c.cancels) << c.name;
        seq->Cancel();
        Drive();
        seq->SetCursor(0);
    }
}

TEST_F(PlayInputTest, NoShortcutTakesTheRunsKeysWhileItPlays)
{
    AddCut(control_pause);
    AddCut(control_none);
    const auto override_taken = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent check(QEvent::ShortcutOverride, key, modifiers);
        check.ignore();
        QCoreApplication::sendEvent(target, &check);
        return check.isAccepted();
    };
    EXPECT_FALSE(override_taken(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(override_taken(Qt::Key_F, Qt::AltModifier));
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPaused());
    EXPECT_TRUE(override_taken(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(override_taken(Qt::Key_Return, Qt::AltModifier));
    EXPECT_TRUE(override_taken(Qt::Key_F, Qt::AltModifier));
    EXPECT_FALSE(override_taken(Qt::Key_F5, Qt::NoModifier));
    // The check alone changes nothing.
    EXPECT_TRUE(seq->IsPaused());
}
} // namespace
