// Speed goals as ratios against a peer, read off one run. A paired benchmark does our work
// and the peer's by turns inside every iteration (a round), each timed on its own clock.
// Whatever else loads the machine only ever adds time, so each side's figure is its fastest
// round: the minimum over the interleaved rounds of every repetition, and the ratio is the
// ratio of the two minima. Each benchmark reports the minima of its run as counters; at the
// end the program prints a table of its goals, and with BENCH_TABLE=<file> appends the
// same rows there, so `make bench` prints one table of every program's goals.
#pragma once

#include "pixels/pixel_rows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <regex>
#include <sched.h>
#include <set>
#include <string>
#include <vector>

// The processors this process may run on (1 when it is pinned to one core).
inline int cores_available()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

class PAIR_TIMER {
public:
    // A round is closed when our side starts again after the peer's; a benchmark whose round
    // holds several turns of each side closes its rounds itself (EndRound).
    enum ROUNDS { rounds_by_turns, rounds_by_end };
    explicit PAIR_TIMER(ROUNDS rounds = rounds_by_turns) : m_explicit_rounds(rounds == rounds_by_end) {}

    template <typename F>
    void Ours(F&& work)
    {
        if (!m_explicit_rounds && m_peer_seen)
            CloseRound();
        const auto start = std::chrono::steady_clock::now();
        work();
        m_round_ours += std::chrono::steady_clock::now() - start;
        m_ours_seen = true;
    }
    template <typename F>
    void Peer(F&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        m_round_peer += std::chrono::steady_clock::now() - start;
        m_peer_seen = true;
    }
    void EndRound() { CloseRound(); }
    // The fastest round of each side in microseconds, and ours / peer of the two.
    void Report(benchmark::State& state)
    {
        CloseRound();
        if (m_rounds == 0)
            return;
        const double ours = std::chrono::duration<double, std::micro>(m_best_ours).count();
        const double peer = std::chrono::duration<double, std::micro>(m_best_peer).count();
        state.counters["ours_us"] = ours;
        state.counters["peer_us"] = peer;
        state.counters["ratio"] = peer > 0 ? ours / peer : 0.0;
    }

private:
    void CloseRound()
    {
        if (m_ours_seen && m_peer_seen) {
            m_best_ours = std::min(m_best_ours, m_round_ours);
            m_best_peer = std::min(m_best_peer, m_round_peer);
            ++m_rounds;
        }
        m_round_ours = m_round_peer = {};
        m_ours_seen = m_peer_seen = false;
    }

    using DURATION = std::chrono::steady_clock::duration;
    DURATION m_round_ours{}, m_round_peer{};
    DURATION m_best_ours = DURATION::max(), m_best_peer = DURATION::max();
    bool m_ours_seen = false, m_peer_seen = false, m_explicit_rounds = false;
    int64_t m_rounds = 0;
};

struct RATIO_GOAL {
    const char* benchmark;   // the paired benchmark's name as reported
    const char* what;        // the goal in words
    double limit;            // at most this many times the peer's time; 0: shown for scale
};

class RATIO_REPORTER : public benchmark::ConsoleReporter {
public:
    // filter: the run's --benchmark_filter ("" for every benchmark).
    explicit RATIO_REPORTER(std::vector<RATIO_GOAL> goals, std::string filter = {})
        : m_goals(std::move(goals)), m_filter(std::move(filter))
    {
    }

    // A benchmark that failed (a picture that differs from the peer's, a peer missing).
    bool Failed() const { return m_failed; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_ran.insert(run.run_name.str());
            if (run.error_occurred)
                m_failed = true;
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto ours = run.counters.find("ours_us"), peer = run.counters.find("peer_us");
            if (ours == run.counters.end() || peer == run.counters.end())
                continue;
            auto [at, added] = m_best.try_emplace(run.run_name.str(), BEST{ours->second.value, peer->second.value});
            if (!added) {
                at->second.ours = std::min(at->second.ours, ours->second.value);
                at->second.peer = std::min(at->second.peer, peer->second.value);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* table = nullptr;
        if (const char* path = std::getenv("BENCH_TABLE"); path && *path)
            table = std::fopen(path, "a");
        print_heading(stdout);
        // The pixel rows' form the run used (VELLASTRO_PIXEL_FORM chooses a narrower one).
        std::fprintf(stdout, "(pixel rows: %s)\n", pixel_form_name(pixel_form_limit()));
        for (const RATIO_GOAL& goal : m_goals) {
            // A benchmark this run's filter left out has no row here (make bench runs the
            // rows of all cores apart).
            if (!m_ran.count(goal.benchmark) && !m_filter.empty() && !Selected(goal.benchmark))
                continue;
            const auto best = m_best.find(goal.benchmark);
            const double ours = best == m_best.end() ? -1.0 : best->second.ours;
            const double peer = best == m_best.end() ? -1.0 : best->second.peer;
            print_row(stdout, goal.what, ours, peer, goal.limit);
            if (table)
                print_row(table, goal.what, ours, peer, goal.limit);
        }
        if (table)
            std::fclose(table);
        std::fflush(stdout);
    }

    static void print_heading(std::FILE* out)
    {
        std::fprintf(out, "\n%-60s %10s %10s %7s %6s\n", "goal (fastest of interleaved rounds)", "ours", "peer",
                     "ratio", "limit");
    }
    // A missing side is given as a negative time.
    static void print_row(std::FILE* out, const char* what, double ours, double peer, double limit)
    {
        if (ours < 0 || peer <= 0) {
            if (limit > 0)
                std::fprintf(out, "%-60s %10s %10s %7s %6.2f NOT MEASURED\n", what, "-", "-", "-", limit);
            else
                std::fprintf(out, "%-60s %10s %10s %7s\n", what, "-", "-", "-");
            return;
        }
        const double ratio = ours / peer;
        if (limit > 0)
            std::fprintf(out, "%-60s %8.1fus %8.1fus %7.2f %6.2f %s\n", what, ours, peer, ratio, limit,
                         ratio <= limit ? "met" : "NOT MET");
        else
            std::fprintf(out, "%-60s %8.1fus %8.1fus %7.2f\n", what, ours, peer, ratio);
    }

private:
    struct BEST {
        double ours, peer;
    };
    std::vector<RATIO_GOAL> m_goals;
    std::map<std::string, BEST> m_best;
    // Whether the filter selects a benchmark of this name (a leading '-' selects the others).
    bool Selected(const std::string& name) const
    {
        const bool negative = m_filter[0] == '-';
        const std::regex pattern(negative ? m_filter.substr(1) : m_filter);
        return std::regex_search(name, pattern) != negative;
    }

    std::set<std::string> m_ran;
    std::string m_filter;
    bool m_failed = false;
};

// main for a benchmark program with a ratio table; fails when a benchmark failed.
inline int run_with_ratio_table(int argc, char** argv, std::vector<RATIO_GOAL> goals)
{
    std::string filter;
    for (int i = 1; i < argc; ++i)
        if (const std::string argument = argv[i]; argument.rfind("--benchmark_filter=", 0) == 0)
            filter = argument.substr(std::string("--benchmark_filter=").size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RATIO_REPORTER reporter(std::move(goals), filter);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
