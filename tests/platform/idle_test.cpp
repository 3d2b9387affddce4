// Idle processing: the count, what restarts it, suspension, slices and input pending.
#include "platform/idle.h"

#include "platform/frame_window.h"
#include "platform/private_message.h"
#include "tests/platform/event_loop_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{
// A receiver for private messages that records their numbers in the shared journal.
class RECEIVER : public QObject {
public:
    // The journal is borrowed, so it has to outlive the receiver; the tests declare it first for
    // that reason.
    explicit RECEIVER(std::vector<QString>* journal) : m_journal(journal) {}
    bool event(QEvent* event) override
    {
        // The type is compared first because the cast below is unchecked. The number is written in
        // decimal, so 0x2401 appears as "message 9217".
        if (event->type() == PRIVATE_MESSAGE::EventType()) {
            m_journal->push_back(QStringLiteral("message %1").arg(static_cast<PRIVATE_MESSAGE*>(event)->number));
            return true;
        }
        return QObject::event(event);
    }

private:
    std::vector<QString>* m_journal;
};

// A main frame that counts its timers.
class TIMED_FRAME : public MAIN_FRAME_WINDOW {
public:
    TIMED_FRAME() : MAIN_FRAME_WINDOW(QStringLiteral("IdleTestFrame")) {}
    // Keeps the window timer ids in the order they fire, so a test can wait for a given number of
    // firings.
    void OnTimer(int id) override { fired.push_back(id); }
    std::vector<int> fired;
};
}   // namespace

TEST(IdleProcessor, CountsUpWhileWantedThenStopsWithoutSpinning)
{
    IDLE_PROCESSOR idle;
    std::vector<int64_t> counts;
    idle.SetHandler([&](int64_t count) {
        counts.push_back(count);
        // The return value asks for another pass: counts 0, 1 and 2 say yes and 3 says no, which
        // makes four passes.
        return count < 3;
    });
    EXPECT_TRUE(run_event_loop_until([&] { return counts.size() >= 4; }));
    EXPECT_EQ(counts, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_FALSE(idle.IsIdleWanted());
    // Nothing wakes it: no further passes (however long the loop runs).
    run_event_loop_ms(50);
    // Still four after 50 ms of running the loop, so a processor that is not wanted makes no
    // passes of its own.
    EXPECT_EQ(idle.PassCount(), 4);
}

TEST(IdleProcessor, PassesComeAfterEveryQueuedEventAndMessagesRestartTheCount)
{
    IDLE_PROCESSOR idle;
    std::vector<QString> journal;
    RECEIVER receiver(&journal);
    idle.SetHandler([&](int64_t count) {
        journal.push_back(QStringLiteral("idle %1").arg(count));
        // Each restart therefore yields exactly two passes, "idle 0" and "idle 1".
        return count < 1;
    });
    // Both messages are queued before the loop runs, so they must both be delivered before the
    // first pass, and they share one count.
    post_private_message(&receiver, 0x2401);
    post_private_message(&receiver, 0x2402);
    run_event_loop_until([&] { return journal.size() >= 4; });
    // Posted once the count has run out, this message must start it again from 0 and not go on at
    // 2.
    post_private_message(&receiver, 0x2403);
    run_event_loop_until([&] { return journal.size() >= 7; });
    run_event_loop_ms(20);   // and nothing after
    const std::vector<QString> expected{QStringLiteral("message 9217"), QStringLiteral("message 9218"),
                                        QStringLiteral("idle 0"),       QStringLiteral("idle 1"),
                                        QStringLiteral("message 9219"), QStringLiteral("idle 0"),
                                        QStringLiteral("idle 1")};
    EXPECT_EQ(journal, expected);
}

TEST(IdleProcessor, OnlyTheTimersTheRestartTestCountsRestartIt)
{
    IDLE_PROCESSOR idle;
    std::vector<int64_t> counts;
    idle.SetHandler([&](int64_t count) {
        counts.push_back(count);
        return false;
    });
    // The program's rule: of the window timers, only 100 restarts idle work.
    idle.SetRestartTest([](QObject* receiver, QEvent* event) {
        // Timer events are decided here by the window's own timer id alone; every other kind of
        // event keeps the default rule.
        if (event->type() == QEvent::Timer)
            return window_timer_id(receiver, event) == 100;
        return is_default_idle_restart(receiver, event);
    });
    TIMED_FRAME frame;
    // The first pass, which nothing asked for again, is over.
    run_event_loop_until([&] { return !counts.empty() && !idle.IsIdleWanted(); });
    // Clears away the start-up pass, so whatever is counted from here on was caused by a timer.
    counts.clear();

    frame.SetTimer(108, 10);
    QTimer internal;   // Qt's own timers never count
    internal.start(10);
    // Waiting for three firings of timer 108 shows that timers did run, so an empty counts means
    // they were ignored and not that nothing happened.
    run_event_loop_until([&] { return frame.fired.size() >= 3; });
    EXPECT_GE(frame.fired.size(), 3u);
    EXPECT_TRUE(counts.empty());

    frame.KillTimer(108);
    frame.fired.clear();
    frame.SetTimer(100, 10);
    run_event_loop_until([&] { return counts.size() >= 2; });
    EXPECT_GE(counts.size(), 2u);
    // The handler declines further passes, so each one recorded comes from a fresh restart and has
    // count 0.
    for (int64_t count : counts)
        EXPECT_EQ(count, 0);
}

TEST(IdleProcessor, DefaultRuleTable)
{
    TIMED_FRAME frame;
    frame.SetTimer(7, 1000);
    QObject plain;
    struct CASE {
        const char* name;
        QObject* receiver;
        QEvent* event;
        bool restarts;
    };
    // These events live on the stack and are only shown to the rule. They must not be posted,
    // because Qt would take ownership and delete them.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    PRIVATE_MESSAGE message(0x240C, 0, 0);
    QEvent paint(QEvent::Paint);
    QEvent deferred(QEvent::DeferredDelete);
    QEvent close(QEvent::Close);
    QEvent layout(QEvent::LayoutRequest);
    QTimerEvent foreign_timer(12345);
    const CASE cases[] = {
        {"key press", &frame, &key, true},
        {"private message", &plain, &message, true},
        {"close", &frame, &close, true},
        {"paint", &frame, &paint, false},
        {"deferred delete", &plain, &deferred, false},
        {"layout", &frame, &layout, false},
        {"timer not ours", &frame, &foreign_timer, false},
        {"timer on a plain object", &plain, &foreign_timer, false},
    };
    for (const CASE& row : cases)
        EXPECT_EQ(is_default_idle_restart(row.receiver, row.event), row.restarts) << row.name;
    EXPECT_TRUE(is_input_event(&key));
    // Restarting idle work and being input are separate questions: the private message does the
    // first but is not the second.
    EXPECT_FALSE(is_input_event(&message));
}

TEST(IdleProcessor, SuspendedProcessorRunsNoPassUntilResumed)
{
    IDLE_PROCESSOR idle;
    int passes = 0;
    idle.SetHandler([&](int64_t) {
        ++passes;
        return false;
    });
    {
        // Suspension lasts as long as this object lives, hence the inner block; it finds the
        // processor without being handed it.
        IDLE_SUSPEND suspend;
        EXPECT_TRUE(idle.IsSuspended());
        run_event_loop_ms(40);
        EXPECT_EQ(passes, 0);
        // A direct call is refused as well, not just the passes the loop would start.
        EXPECT_FALSE(idle.RunPass());
    }
    EXPECT_FALSE(idle.IsSuspended());
    // No Restart() is needed here: the pass wanted since construction was held back and not lost.
    run_event_loop_until([&] { return passes == 1; });
    EXPECT_EQ(passes, 1);
}

TEST(IdleProcessor, NoPassRunsWhileAModalDialogIsUp)
{
    IDLE_PROCESSOR idle;
    int passes = 0;
    // The -1 tells a timer that never fired from a dialog during which no pass ran.
    int passes_during_dialog = -1;
    idle.SetHandler([&](int64_t) {
        ++passes;
        return false;
    });
    run_event_loop_ms(20);
    passes = 0;
    QDialog dialog;
    // Neither timer can fire before exec() runs its loop, so this restart is asked for while the
    // dialog is already up.
    QTimer::singleShot(0, &dialog, [&] { idle.Restart(); });
    // The 60 ms leave time for a wrongly allowed pass to show itself before the dialog closes.
    QTimer::singleShot(60, &dialog, [&] {
        passes_during_dialog = passes;
        dialog.accept();
    });
    dialog.exec();
    EXPECT_EQ(passes_during_dialog, 0);
    // The restart asked for under the dialog is kept, and its pass runs once the dialog is gone.
    run_event_loop_until([&] { return passes == 1; });
    EXPECT_EQ(passes, 1);
}

TEST(IdleProcessor, PassesNeverNestAndExceptionsStayInside)
{
    IDLE_PROCESSOR idle;
    // Starts as true, so the false expected below can only have come from the nested RunPass().
    bool nested_ran = true;
    int passes = 0;
    idle.SetHandler([&](int64_t count) {
        ++passes;
        if (count == 0) {
            // A pass started from within a pass returns false without calling the handler, so
            // passes does not grow here.
            nested_ran = idle.RunPass();
            return true;
        }
        throw std::runtime_error("pass failed");
    });
    run_event_loop_until([&] { return passes >= 2 && !idle.IsIdleWanted(); });
    EXPECT_FALSE(nested_ran);
    EXPECT_EQ(passes, 2);
    // The throwing pass ended idle work; the loop is alive and a restart brings it back.
    EXPECT_FALSE(idle.IsIdleWanted());
    idle.Restart();
    // The restart begins again at count 0, which asks for one more pass, and that one throws: 2 +
    // 2 = 4.
    run_event_loop_until([&] { return passes == 4; });
    run_event_loop_ms(20);
    EXPECT_EQ(passes, 4);
}

TEST(IdleProcessor, RestartFromAnotherThreadsPostedMessageWakesABlockedLoop)
{
    IDLE_PROCESSOR idle;
    std::vector<QString> journal;
    RECEIVER receiver(&journal);
    std::vector<int64_t> counts;
    idle.SetHandler([&](int64_t count) {
        counts.push_back(count);
        return false;
    });
    // The start-up pass has to be over first; otherwise its count of 0 could be taken for the one
    // the message causes.
    run_event_loop_until([&] { return !counts.empty() && !idle.IsIdleWanted(); });
    counts.clear();
    QThread* poster = QThread::create([&receiver] {
        // Gives the loop time to run out of work and block before the message arrives.
        QThread::msleep(20);
        post_private_message(&receiver, 0x240C);
    });
    poster->start();
    run_event_loop_until([&] { return !counts.empty(); });
    // The thread must have finished before it is deleted, as destroying a running QThread aborts
    // the program.
    poster->wait();
    delete poster;
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(counts, (std::vector<int64_t>{0}));
}

TEST(IdleSlice, StopsWhenTheBudgetIsUsedOrInputArrives)
{
    bool input = false;
    // The probe is global and refers to a local variable, so it has to be taken away again before
    // the test returns.
    set_input_pending_probe([&] { return input; });
    IDLE_SLICE slice(10000);
    EXPECT_FALSE(slice.Expired());
    input = true;
    EXPECT_TRUE(slice.Expired());
    // The slice expired through input alone, with its time budget not yet spent.
    EXPECT_FALSE(slice.TimeUsedUp());
    set_input_pending_probe({});

    // A budget of 0 is used up from the start, and with the probe gone only time can be the cause.
    IDLE_SLICE short_slice(0);
    EXPECT_TRUE(short_slice.TimeUsedUp());
    EXPECT_TRUE(short_slice.Expired());
}

TEST(IdleSlice, InputDeliveredDuringAPassIsPendingUntilTheNextPass)
{
    IDLE_PROCESSOR idle;
    TIMED_FRAME frame;
    std::vector<bool> pending_at_start;
    idle.SetHandler([&](int64_t count) {
        pending_at_start.push_back(input_pending());
        if (count == 0) {
            // A key reaches a window while the pass works (a nested loop would deliver it).
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            // sendEvent delivers at once, so the processor has seen the key by the next line, and
            // the event may live on the stack.
            QCoreApplication::sendEvent(&frame, &key);
            EXPECT_TRUE(input_pending());
            return true;
        }
        return false;
    });
    run_event_loop_until([&] { return pending_at_start.size() >= 2 && !idle.IsIdleWanted(); });
    // The second false shows the mark was cleared between passes. Exactly two entries also mean
    // the second pass did not have count 0, which would have sent another key and asked for a
    // third.
    EXPECT_EQ(pending_at_start, (std::vector<bool>{false, false}));
}
