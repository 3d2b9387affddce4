// Random submit, resume and cancel cycles against one effect worker, checking the hand-over
// rules as they go: a job runs at most once, a refused job never, a done event that is set
// means an empty job slot, and every cancel with waiting leaves the worker idle. Shared by
// the worker's tests and the thread-sanitizer run (tests/effects/tsan), so it uses only
// the standard library and the worker itself.
#pragma once

#include "effects/effect_thread.h"

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct EFFECT_THREAD_CYCLES {
    int submitted = 0;
    int refused = 0;
    int ran = 0;
    std::string fault;   // empty when every rule held
};

namespace effect_thread_cycles
{
class COUNTING_JOB : public EFFECT_JOB {
public:
    COUNTING_JOB(const EFFECT_THREAD& worker, int work) : m_worker(worker), m_work(work) {}
    void Run() override
    {
        runs.fetch_add(1);
        // A little work, given up as soon as the worker asks.
        for (int i = 0; i < m_work && !m_worker.IsCancelRequested(); ++i)
            std::this_thread::yield();
    }
    EFFECT* GetEffect() const override { return nullptr; }

    std::atomic<int> runs{0};
    bool refused = false;

private:
    const EFFECT_THREAD& m_worker;
    int m_work;
};
} // namespace effect_thread_cycles

inline EFFECT_THREAD_CYCLES run_effect_thread_cycles(int cycles, unsigned seed)
{
    using effect_thread_cycles::COUNTING_JOB;
    EFFECT_THREAD_CYCLES result;
    std::vector<std::unique_ptr<COUNTING_JOB>> jobs;   // outlive the worker
    {
        EFFECT_THREAD worker;
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> operation(0, 9);
        std::uniform_int_distribution<int> work(0, 20);
        const auto fail = [&](const char* what, int cycle) {
            if (result.fault.empty())
                result.fault = std::string(what) + " at cycle " + std::to_string(cycle);
        };
        for (int cycle = 0; cycle < cycles && result.fault.empty(); ++cycle) {
            const int choice = operation(random);
            if (choice <= 2) {
                jobs.push_back(std::make_unique<COUNTING_JOB>(worker, work(random)));
                COUNTING_JOB* job = jobs.back().get();
                worker.Submit(job);
                ++result.submitted;
                if (worker.GetStatus() == EFFECT_THREAD::status_refused) {
                    job->refused = true;
                    ++result.refused;
                    // The job that was there has been cancelled and waited for.
                    if (!worker.IsIdle())
                        fail("a refused submit left a job in the slot", cycle);
                }
            } else if (choice <= 6) {
                worker.Resume();
            } else if (choice == 7) {
                worker.Cancel(false);
            } else if (choice == 8) {
                worker.Cancel(true);
                if (!worker.IsIdle())
                    fail("a cancel with waiting left a job in the slot", cycle);
            } else if (worker.WaitDone(0) && !worker.IsIdle()) {
                fail("the done event was set with a job in the slot", cycle);
            }
        }
        worker.Cancel(true);
        if (!worker.IsIdle())
            fail("the worker was not idle at the end", cycles);
    }
    for (const auto& job : jobs) {
        const int runs = job->runs.load();
        result.ran += runs;
        if (runs > 1)
            result.fault = "a job ran twice";
        if (job->refused && runs != 0)
            result.fault = "a refused job ran";
    }
    return result;
}
