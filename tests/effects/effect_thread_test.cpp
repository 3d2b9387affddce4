// The effect worker: its states (idle, pending, running, ended), the status of a job that
// throws and of a job refused while another runs, cancel before and during a job, the
// stop of a worker whose job will not end, and random cycles of all of it. No test waits
// on the machine's speed: every wait is for an event the test itself makes happen (the
// one-minute limits only guard against a hang).
#include "effect_thread_cycles.h"

#include "core/errors.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
constexpr int64_t hang_guard_ms = 60000;

// Spins until the condition holds (or the hang guard ends the test).
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hang_guard_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A job that runs a body on the worker.
class BODY_JOB : public EFFECT_JOB {
public:
    explicit BODY_JOB(std::function<void()> body) : m_body(std::move(body)) {}
    void Run() override
    {
        runs.fetch_add(1);
        m_body();
    }
    EFFECT* GetEffect() const override { return nullptr; }
    std::atomic<int> runs{0};

private:
    std::function<void()> m_body;
};

// A gate a job waits at until the test opens it.
class LATCH {
public:
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(EffectThread, AJobRunsAfterAResumeAndLeavesTheWorkerIdle)
{
    EFFECT_THREAD worker;
    ASSERT_TRUE(eventually([&] { return worker.IsParked(); }));
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_TRUE(worker.WaitDone(0));
    EXPECT_NE(worker.ThreadId(), 0);

    BODY_JOB job([] {});
    worker.Submit(&job);
    // Pending: the slot is set, the done event reset, and nothing runs without a resume.
    EXPECT_FALSE(worker.IsIdle());
    EXPECT_TRUE(worker.IsRunning(&job));
    EXPECT_FALSE(worker.WaitDone(0));
    ASSERT_TRUE(eventually([&] { return worker.IsParked(); }));
    EXPECT_EQ(job.runs.load(), 0);

    worker.Resume();
    ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_EQ(worker.GetStatus(), EFFECT_THREAD::status_ok);
}

TEST(EffectThread, AResumeThatCameBeforeTheSubmitStartsNothing)
{
    EFFECT_THREAD worker;
    ASSERT_TRUE(eventually([&] { return worker.IsParked(); }));
    worker.Resume();
    BODY_JOB job([] {});
    worker.Submit(&job);
    ASSERT_TRUE(eventually([&] { return worker.IsParked(); }));
    EXPECT_EQ(job.runs.load(), 0);
    worker.Resume();
    ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(EffectThread, ACancelBeforeTheFirstResumeDropsTheJobUnrun)
{
    EFFECT_THREAD worker;
    BODY_JOB job([] {});
    worker.Submit(&job);
    worker.Cancel(false);
    ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_EQ(job.runs.load(), 0);
    // The next submit clears the cancel and runs.
    BODY_JOB next([] {});
    worker.Submit(&next);
    EXPECT_FALSE(worker.IsCancelRequested());
    worker.Resume();
    ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
    EXPECT_EQ(next.runs.load(), 1);
}

TEST(EffectThread, AJobThatThrowsSetsTheStatusAndTheWorkerGoesOn)
{
    struct CASE {
        const char* name;
        std::function<void()> body;
        int status;
        std::string text;
    };
    const CASE cases[] = {
        {"the program's exception", [] { throw DIVUD_EXCEPTION(QStringLiteral("Out of frames"), 0); },
         EFFECT_THREAD::status_program_exception, "Out of frames"},
        {"a standard exception", [] { throw std::runtime_error("broken"); }, EFFECT_THREAD::status_program_exception,
         "broken"},
        {"anything else", [] { throw 42; }, EFFECT_THREAD::status_other_exception, "Undefined exception"},
        {"a text too long is cut", [] { throw std::runtime_error(std::string(400, 'x')); },
         EFFECT_THREAD::status_program_exception, std::string(255, 'x')},
    };
    EFFECT_THREAD worker;
    for (const CASE& c : cases) {
        BODY_JOB job(c.body);
        worker.Submit(&job);
        worker.Resume();
        ASSERT_TRUE(worker.WaitDone(hang_guard_ms)) << c.name;
        EXPECT_EQ(worker.GetStatus(), c.status) << c.name;
        EXPECT_EQ(worker.GetStatusText(), c.text) << c.name;
        // A later job runs normally and clears the status.
        BODY_JOB next([] {});
        worker.Submit(&next);
        worker.Resume();
        ASSERT_TRUE(worker.WaitDone(hang_guard_ms)) << c.name;
        EXPECT_EQ(next.runs.load(), 1) << c.name;
        EXPECT_EQ(worker.GetStatus(), EFFECT_THREAD::status_ok) << c.name;
    }
}

TEST(EffectThread, ASubmitWhileAJobRunsIsRefusedAfterTheRunningJobIsCancelled)
{
    EFFECT_THREAD worker;
    std::atomic<bool> started{false};
    BODY_JOB running([&] {
        started = true;
        // Runs until the worker asks it to stop.
        while (!worker.IsCancelRequested())
            std::this_thread::yield();
    });
    worker.Submit(&running);
    worker.Resume();
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    BODY_JOB refused([] {});
    worker.Submit(&refused);
    // Submit returns only once the running job has ended.
    EXPECT_EQ(worker.GetStatus(), EFFECT_THREAD::status_refused);
    EXPECT_EQ(worker.GetStatusText(), "Effect thread would not terminate");
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_TRUE(worker.WaitDone(0));
    worker.Resume();
    ASSERT_TRUE(eventually([&] { return worker.IsParked(); }));
    EXPECT_EQ(refused.runs.load(), 0);
    EXPECT_EQ(running.runs.load(), 1);
}

TEST(EffectThread, AWorkerWhoseJobWillNotEndTakesTheStopTimeoutPath)
{
    LATCH latch;
    std::atomic<int> timeouts{0};
    BODY_JOB stubborn([&] { latch.Wait(); });   // ignores the cancel
    std::atomic<bool> started{false};
    BODY_JOB marker([&] { started = true; });
    {
        EFFECT_THREAD_OPTIONS options;
        // The job cannot end before the latch opens, so the wait always runs out.
        options.stop_wait_ms = 1;
        options.stop_timeout = [&] {
            timeouts.fetch_add(1);
            latch.Open();
        };
        EFFECT_THREAD worker(std::move(options));
        worker.Submit(&stubborn);
        worker.Resume();
        ASSERT_TRUE(eventually([&] { return stubborn.runs.load() == 1; }));
    }
    EXPECT_EQ(timeouts.load(), 1);

    // A worker that stops in time never takes it.
    {
        EFFECT_THREAD_OPTIONS options;
        options.stop_timeout = [&] { timeouts.fetch_add(1); };
        options.stop_wait_ms = hang_guard_ms;
        EFFECT_THREAD worker(std::move(options));
        worker.Submit(&marker);
        worker.Resume();
        ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
    }
    EXPECT_EQ(timeouts.load(), 1);
    EXPECT_TRUE(started.load());
}

TEST(EffectThread, AfterEveryJobTheWorkerRunsItsCleanUp)
{
    std::atomic<int> clean_ups{0};
    {
        EFFECT_THREAD_OPTIONS options;
        options.after_job = [&] { clean_ups.fetch_add(1); };
        EFFECT_THREAD worker(std::move(options));
        for (int i = 0; i < 3; ++i) {
            BODY_JOB job([] {});
            worker.Submit(&job);
            worker.Resume();
            ASSERT_TRUE(worker.WaitDone(hang_guard_ms));
        }
        EXPECT_EQ(clean_ups.load(), 3);
    }
    // And once more as it ends.
    EXPECT_EQ(clean_ups.load(), 4);
}

TEST(EffectThread, RandomCyclesKeepEveryRule)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const EFFECT_THREAD_CYCLES result = run_effect_thread_cycles(3000, seed);
        EXPECT_EQ(result.fault, "") << seed;
        EXPECT_GT(result.submitted, 0) << seed;
        EXPECT_GT(result.ran, 0) << seed;
    }
}

TEST(EffectThread, TheProgramsWorkerLivesWhileASequenceHoldsIt)
{
    EXPECT_EQ(effect_worker(), nullptr);
    EXPECT_EQ(effect_worker_thread_id(), 0);
    acquire_effect_worker();
    EFFECT_THREAD* first = effect_worker();
    ASSERT_NE(first, nullptr);
    acquire_effect_worker();
    EXPECT_EQ(effect_worker(), first);
    ASSERT_TRUE(eventually([] { return effect_worker_thread_id() != 0; }));
    release_effect_worker();
    EXPECT_EQ(effect_worker(), first);
    release_effect_worker();
    EXPECT_EQ(effect_worker(), nullptr);
    // More releases than holds change nothing.
    release_effect_worker();
    EXPECT_EQ(effect_worker(), nullptr);
}
} // namespace
