// The band threads count the cores the process may run on: a program started pinned to one
// core (taskset, a container's cpuset) must not start a thread per processor of the machine.
#include "render/band_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The cores the calling thread may run on, lowest first.
std::vector<int> cores_of_this_thread()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof(mask), &mask) != 0)
        return cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask))
            cores.push_back(cpu);
    return cores;
}

struct PINNED_COUNT {
    bool pinned = false;
    int allowed = 0;
    int asked = 0;
};

// Pins a thread of its own (the test's thread keeps its mask) to the first `count` of the
// cores the test may use and reads what the renderer would ask for there.
PINNED_COUNT counts_pinned_to(const std::vector<int>& cores, size_t count)
{
    PINNED_COUNT result;
    std::thread pinned([&] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (size_t i = 0; i < count; ++i)
            CPU_SET(cores[i], &mask);
        result.pinned = sched_setaffinity(0, sizeof(mask), &mask) == 0;
        result.allowed = allowed_cores();
        result.asked = default_render_threads();
    });
    pinned.join();
    return result;
}
} // namespace

TEST(BandWorkers, ThreadsFollowTheCoresTheProcessMayUse)
{
    const std::vector<int> cores = cores_of_this_thread();
    ASSERT_FALSE(cores.empty());
    EXPECT_EQ(allowed_cores(), int(cores.size()));

    for (size_t count : {size_t(1), size_t(2), cores.size()}) {
        if (count > cores.size())
            continue;
        SCOPED_TRACE("pinned to " + std::to_string(count) + " core(s)");
        const PINNED_COUNT seen = counts_pinned_to(cores, count);
        ASSERT_TRUE(seen.pinned);
        EXPECT_EQ(seen.allowed, int(count));
        EXPECT_EQ(seen.asked, std::min(int(count), 8));
    }
}

TEST(BandWorkers, PiecesAllRunOnceWhateverTheThreadsAsked)
{
    // Pinned to one core, a pass asking for the threads the cores allow still does every
    // piece exactly once, as it does on many.
    const std::vector<int> cores = cores_of_this_thread();
    ASSERT_FALSE(cores.empty());
    for (size_t count : {size_t(1), cores.size()}) {
        std::vector<int> runs(37, 0);
        std::thread pinned([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (size_t i = 0; i < count; ++i)
                CPU_SET(cores[i], &mask);
            ASSERT_EQ(sched_setaffinity(0, sizeof(mask), &mask), 0);
            run_band_pieces(runs.size(), default_render_threads(), [&](size_t i) { ++runs[i]; });
        });
        pinned.join();
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i], 1) << "piece " << i << " on " << count << " core(s)";
    }
}
