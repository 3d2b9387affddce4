// A console reporter that also keeps the fastest time of every benchmark of the run and,
// at the end, prints our time against a peer's for each pair named, so that a speed goal
// is read off one run on one machine. With --benchmark_repetitions the fastest repetition
// counts, which is the figure least disturbed by other work on a busy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct RATIO_ROW {
    const char* what;    // the goal in words
    const char* ours;    // benchmark names as reported (with their arguments)
    const char* peer;
    double goal;         // at most this many times the peer's time
};

class RATIO_REPORTER : public benchmark::ConsoleReporter {
public:
    explicit RATIO_REPORTER(std::vector<RATIO_ROW> rows) : m_rows(std::move(rows)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const std::string name = run.run_name.str();
            auto at = m_best.find(name);
            if (at == m_best.end() || seconds < at->second)
                m_best[name] = seconds;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-58s %11s %11s %7s %6s\n", "goal (fastest run of each)", "ours", "peer", "ratio", "limit");
        for (const RATIO_ROW& row : m_rows) {
            const auto ours = m_best.find(row.ours);
            const auto peer = m_best.find(row.peer);
            if (ours == m_best.end() || peer == m_best.end()) {
                std::printf("%-58s %11s %11s %7s %6.2f\n", row.what, "-", "-", "-", row.goal);
                continue;
            }
            const double ratio = ours->second / peer->second;
            std::printf("%-58s %9.1fus %9.1fus %7.2f %6.2f %s\n", row.what, ours->second * 1e6,
                        peer->second * 1e6, ratio, row.goal, ratio <= row.goal ? "met" : "NOT MET");
        }
        std::fflush(stdout);
    }

private:
    std::vector<RATIO_ROW> m_rows;
    std::map<std::string, double> m_best;
};

// main for a benchmark program with a ratio table.
inline int run_with_ratio_table(int argc, char** argv, std::vector<RATIO_ROW> rows)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RATIO_REPORTER reporter(std::move(rows));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
