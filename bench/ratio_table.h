// Speed goals as ratios against a peer, read off one run. A paired benchmark does our work
// and the peer's by turns inside every iteration, each timed on its own clock, so that
// whatever else loads the machine falls on both alike; it reports the two times per
// iteration and their ratio as counters. At the end of the run a table lists each goal:
// the fastest time of each side over the repetitions and the median ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class PAIR_TIMER {
public:
    template <typename F>
    void Ours(F&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        m_ours += std::chrono::steady_clock::now() - start;
    }
    template <typename F>
    void Peer(F&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        m_peer += std::chrono::steady_clock::now() - start;
    }
    // Microseconds per iteration for each side, and ours / peer.
    void Report(benchmark::State& state) const
    {
        const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        const double ours = std::chrono::duration<double, std::micro>(m_ours).count() / n;
        const double peer = std::chrono::duration<double, std::micro>(m_peer).count() / n;
        state.counters["ours_us"] = ours;
        state.counters["peer_us"] = peer;
        state.counters["ratio"] = peer > 0 ? ours / peer : 0.0;
    }

private:
    std::chrono::steady_clock::duration m_ours{}, m_peer{};
};

struct RATIO_GOAL {
    const char* benchmark;   // the paired benchmark's name as reported
    const char* what;        // the goal in words
    double limit;            // at most this many times the peer's time; 0: shown for scale
};

class RATIO_REPORTER : public benchmark::ConsoleReporter {
public:
    explicit RATIO_REPORTER(std::vector<RATIO_GOAL> goals) : m_goals(std::move(goals)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto ours = run.counters.find("ours_us"), peer = run.counters.find("peer_us"),
                       ratio = run.counters.find("ratio");
            if (ours == run.counters.end() || peer == run.counters.end() || ratio == run.counters.end())
                continue;
            m_seen[run.run_name.str()].push_back({ours->second.value, peer->second.value, ratio->second.value});
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-56s %10s %10s %7s %6s\n", "goal", "ours", "peer", "ratio", "limit");
        for (const RATIO_GOAL& goal : m_goals) {
            const auto seen = m_seen.find(goal.benchmark);
            if (seen == m_seen.end() || seen->second.empty()) {
                std::printf("%-56s %10s %10s %7s\n", goal.what, "-", "-", "-");
                continue;
            }
            std::vector<SAMPLE> samples = seen->second;
            double ours = samples[0].ours, peer = samples[0].peer;
            for (const SAMPLE& s : samples) {
                ours = std::min(ours, s.ours);
                peer = std::min(peer, s.peer);
            }
            std::sort(samples.begin(), samples.end(), [](const SAMPLE& a, const SAMPLE& b) { return a.ratio < b.ratio; });
            const double ratio = samples[samples.size() / 2].ratio;
            if (goal.limit > 0)
                std::printf("%-56s %8.1fus %8.1fus %7.2f %6.2f %s\n", goal.what, ours, peer, ratio, goal.limit,
                            ratio <= goal.limit ? "met" : "NOT MET");
            else
                std::printf("%-56s %8.1fus %8.1fus %7.2f\n", goal.what, ours, peer, ratio);
        }
        std::fflush(stdout);
    }

private:
    struct SAMPLE {
        double ours, peer, ratio;
    };
    std::vector<RATIO_GOAL> m_goals;
    std::map<std::string, std::vector<SAMPLE>> m_seen;
};

// main for a benchmark program with a ratio table.
inline int run_with_ratio_table(int argc, char** argv, std::vector<RATIO_GOAL> goals)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RATIO_REPORTER reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
