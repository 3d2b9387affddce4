/*
 * Exercises the job queue by itself, with no command language behind it. The fixture hands the
 * queue two callbacks: one notes the text and id of a job being started and throws for two chosen
 * texts, the other counts the checks made when a running job is cancelled. Jobs are added, started
 * with RunNext and ended by StoreResult, StoreError or a cancel, and the tests read statuses and
 * responses after those steps. The cancel flag lives outside the queue, so the fixture clears it
 * before and after each test.
 */
#include "automation/automation_queue.h"
#include "core/errors.h"
#include "klang/kval.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace
{
// A queue whose jobs "start" by being noted; a test ends them itself.
class AutomationQueue : public ::testing::Test {
protected:
    void SetUp() override { cancel_flag_set(0); }
    void TearDown() override { cancel_flag_set(0); }

    // Both lambdas reach members declared below the queue, which are constructed after it. This
    // works while the queue's constructor only keeps the callbacks and calls neither.
    AUTOMATION_QUEUE queue{[this](const QString& text, int32_t id) {
                               started.push_back({text, id});
                               // Two ways for a start to fail: the program's own exception, whose
                               // message becomes the job's response, and a foreign one, which
                               // fails the job and leaves the response empty.
                               if (text == "compile error")
                                   throw DIVUD_EXCEPTION(QStringLiteral("bad expression"), 0);
                               if (text == "foreign error")
                                   throw std::runtime_error("boom");
                           },
                           [this] { ++cancel_checks; }};
    std::vector<std::pair<QString, int32_t>> started;
    int cancel_checks = 0;

    void Finish(int32_t id, const QString& text)
    {
        // The result is a local, gone when this returns, yet tests read the response later: the
        // queue has to take the text out during the call.
        KVAL result;
        k_set_string(text, result);
        queue.StoreResult(id, &result);
    }
};
} // namespace

TEST_F(AutomationQueue, IdsCountFromOneAndReadAsStatuses)
{
    // Ids above the newest one read as not yet given, and ids below the first as done. So 1
    // changes from not yet to queued with the first Add, while 0 and -5 stay done.
    EXPECT_EQ(queue.Status(0), job_done);   // never queued
    EXPECT_EQ(queue.Status(1), job_id_not_yet);
    EXPECT_EQ(queue.Add("a"), 1);
    EXPECT_EQ(queue.Add("b"), 2);
    EXPECT_EQ(queue.Status(1), job_queued);
    EXPECT_EQ(queue.Status(2), job_queued);
    EXPECT_EQ(queue.Status(3), job_id_not_yet);
    EXPECT_EQ(queue.Status(-5), job_done);
}

TEST_F(AutomationQueue, JobsStartOneByOneInOrderPassingOverCancelledOnes)
{
    queue.Add("first");
    queue.Add("second");
    queue.Add("third");
    queue.Cancel(2);
    EXPECT_EQ(queue.Status(2), job_cancelled_queued);

    ASSERT_TRUE(queue.RunNext());
    EXPECT_EQ(queue.CurrentId(), 1);
    EXPECT_EQ(queue.Status(1), job_running);
    EXPECT_TRUE(queue.IsRunning());
    Finish(1, "one");
    ASSERT_TRUE(queue.RunNext());
    EXPECT_EQ(queue.CurrentId(), 3);
    Finish(3, "three");
    // Nothing is left to start. The start callback heard of jobs 1 and 3 only, as the cancelled 2
    // never reached it.
    EXPECT_FALSE(queue.RunNext());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], std::make_pair(QString("first"), 1));
    EXPECT_EQ(started[1], std::make_pair(QString("third"), 3));
}

TEST_F(AutomationQueue, TheEndOfAProgramOnlyCompletesARunningJob)
{
    // Each case brings job 1 into a state, then the same result arrives for it. Only the running
    // job takes status and response from it; the others keep what they had.
    const struct {
        const char* name;
        std::function<void(AUTOMATION_QUEUE&)> bring;   // job 1 into the state
        int32_t status;
        const char* response;
    } cases[] = {
        {"running", [](AUTOMATION_QUEUE& q) { q.RunNext(); }, job_done, "result"},
        {"failed keeps its error",
         [](AUTOMATION_QUEUE& q) {
             q.RunNext();
             q.StoreError("earlier");
         },
         job_failed, "earlier"},
        // A job cancelled while it ran must not read as done once its program goes.
        {"cancelled while running",
         [](AUTOMATION_QUEUE& q) {
             q.RunNext();
             q.Cancel(1);
         },
         job_cancelled_running, ""},
        {"cancelled before it started", [](AUTOMATION_QUEUE& q) { q.Cancel(1); }, job_cancelled_queued, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue for each case, given no callbacks, so that its job has id 1 and nothing is
        // shared with the fixture's queue.
        AUTOMATION_QUEUE one;
        one.Add("x");
        c.bring(one);
        cancel_flag_set(0);
        KVAL result;
        k_set_string("result", result);
        one.StoreResult(1, &result);
        EXPECT_EQ(one.Status(1), c.status);
        EXPECT_EQ(one.Find(1)->response, c.response);
    }
}

TEST_F(AutomationQueue, AResultWithoutTextLeavesTheResponse)
{
    queue.Add("x");
    queue.RunNext();
    KVAL nothing;
    // A default KVAL carries no text. The job still ends as done, and its response stays as it
    // was.
    queue.StoreResult(1, &nothing);
    EXPECT_EQ(queue.Status(1), job_done);
    EXPECT_EQ(queue.Find(1)->response, "");
    queue.StoreResult(7, &nothing);   // no such job: nothing happens
}

TEST_F(AutomationQueue, FailuresWhileStartingOrRunningFailTheJob)
{
    queue.Add("compile error");
    queue.Add("foreign error");
    queue.Add("runs");
    // RunNext answers true even though the start throws: it tells that a job was taken, not that
    // one is running. Each failing job therefore uses up one call, and the next call goes on to
    // the job after it.
    ASSERT_TRUE(queue.RunNext());
    EXPECT_EQ(queue.Status(1), job_failed);
    EXPECT_EQ(queue.Find(1)->response, "bad expression");
    ASSERT_TRUE(queue.RunNext());
    EXPECT_EQ(queue.Status(2), job_failed);
    EXPECT_EQ(queue.Find(2)->response, "");

    queue.StoreError("not running yet");   // the current job (2) has ended: ignored
    EXPECT_EQ(queue.Find(2)->response, "");
    ASSERT_TRUE(queue.RunNext());
    // StoreError names no job; it applies to the current one while that runs, here job 3.
    queue.StoreError("Divide by zero");
    EXPECT_EQ(queue.Status(3), job_failed);
    EXPECT_EQ(queue.Find(3)->response, "Divide by zero");
    EXPECT_FALSE(queue.IsRunning());
}

TEST_F(AutomationQueue, CancellingARunningJobChecksOnceAndAQueuedOneIsPassedOver)
{
    queue.Add("runs");
    queue.Add("waits");
    queue.RunNext();
    queue.Cancel(queue.CurrentId());
    EXPECT_EQ(queue.Status(1), job_cancelled_running);
    EXPECT_EQ(cancel_checks, 1);

    queue.Cancel(queue.LastId());
    EXPECT_EQ(queue.Status(2), job_cancelled_queued);
    EXPECT_FALSE(queue.RunNext());
    queue.Cancel(1);   // ended already: unchanged, no second check
    EXPECT_EQ(queue.Status(1), job_cancelled_running);
    EXPECT_EQ(cancel_checks, 1);
}

TEST_F(AutomationQueue, CancelAllReachesTheNewestJob)
{
    for (const char* text : {"a", "b", "c", "d"})
        queue.Add(text);
    queue.RunNext();
    Finish(1, "done");
    queue.RunNext();   // 2 runs
    queue.CancelAll();
    cancel_flag_set(0);
    EXPECT_EQ(queue.Status(1), job_done);
    EXPECT_EQ(queue.Status(2), job_cancelled_running);
    EXPECT_EQ(queue.Status(3), job_cancelled_queued);
    EXPECT_EQ(queue.Status(4), job_cancelled_queued);
    // The cancelled jobs leave nothing to start, and a cancelled newest job counts as ended for
    // AreComplete.
    EXPECT_FALSE(queue.RunNext());
    EXPECT_TRUE(queue.AreComplete());

    AUTOMATION_QUEUE unstarted;   // nothing started yet: every queued job goes
    unstarted.Add("a");
    unstarted.Add("b");
    unstarted.CancelAll();
    EXPECT_EQ(unstarted.Status(1), job_cancelled_queued);
    EXPECT_EQ(unstarted.Status(2), job_cancelled_queued);
}

TEST_F(AutomationQueue, CompleteOnlyOnceTheNewestJobHasEnded)
{
    EXPECT_TRUE(queue.AreComplete());   // nothing queued
    for (const char* text : {"1", "2", "3"})
        queue.Add(text);
    for (int32_t id = 1; id <= 3; ++id) {
        EXPECT_FALSE(queue.AreComplete()) << id;
        ASSERT_TRUE(queue.RunNext());
        // Starting the newest job is not enough: in the last round id 3 is running with none
        // queued behind it, and the answer is still false.
        EXPECT_FALSE(queue.AreComplete()) << id;
        Finish(id, QString::number(id * 10));
    }
    EXPECT_TRUE(queue.AreComplete());
}

TEST_F(AutomationQueue, TheResponseIsThePreviousJobsWhileTheCurrentOneRuns)
{
    EXPECT_EQ(queue.Response(), "");
    queue.Add("first");
    queue.Add("second");
    queue.RunNext();
    Finish(1, "one");
    EXPECT_EQ(queue.Response(), "one");
    queue.RunNext();
    // Job 2 is current but has no response yet, so the answer falls back to job 1 until Finish
    // stores "two".
    EXPECT_EQ(queue.Response(), "one");
    Finish(2, "two");
    EXPECT_EQ(queue.Response(), "two");
}

TEST_F(AutomationQueue, ThePurgeKeepsTheTwentyJobsBeforeTheCurrentOne)
{
    for (int i = 0; i < 40; ++i)
        queue.Add(QString::number(i));
    for (int32_t id = 1; id <= 30; ++id) {
        ASSERT_TRUE(queue.RunNext());
        Finish(id, QString::number(id));
        queue.Purge();
    }
    EXPECT_EQ(queue.CurrentId(), 30);
    // The purge point is the current id less twenty: 30 - 20 = 10. Job 10 itself is kept and 9 is
    // the newest one dropped.
    EXPECT_EQ(queue.PurgePoint(), 10);
    EXPECT_EQ(queue.Find(9), nullptr);
    ASSERT_NE(queue.Find(10), nullptr);
    EXPECT_EQ(queue.Find(10)->response, "10");
    EXPECT_EQ(queue.Size(), 31u);   // 10..29, the current 30 and the ten queued after it
    // The status of a dropped job comes from its id alone: it is not above the newest id and has
    // no record, so it reads as done.
    EXPECT_EQ(queue.Status(3), job_done);   // purged
    EXPECT_EQ(queue.Status(41), job_id_not_yet);

    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
}
