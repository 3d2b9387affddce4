// The band threads under ThreadSanitizer: jobs of every size on every number of threads,
// pieces that throw, and two callers at once (one of them finds the threads busy and does
// its pieces alone). Each piece writes only its own slot; the caller reads them all after.
#include "render/band_workers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok && ++failures < 10)
        std::fprintf(stderr, "band workers: %s\n", what);
}

void jobs(unsigned seed, int rounds)
{
    std::mt19937 random(seed);
    std::vector<int> slots;
    for (int round = 0; round < rounds; ++round) {
        const size_t count = 1 + random() % 64;
        const int threads = 1 + int(random() % 8);
        slots.assign(count, -1);
        run_band_pieces(count, threads, [&](size_t i) { slots[i] = int(i) + round; });
        for (size_t i = 0; i < count; ++i)
            check(slots[i] == int(i) + round, "a piece was not run, or run with another's number");
        // A piece that throws: the exception comes back to the caller.
        std::vector<std::atomic<int>> runs(count);
        bool thrown = false;
        try {
            run_band_pieces(count, threads, [&](size_t i) {
                runs[i].fetch_add(1);
                if (i == count / 2)
                    throw std::runtime_error("piece");
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        check(thrown, "a piece's exception was lost");
        for (size_t i = 0; i < count; ++i)
            check(runs[i].load() <= 1, "a piece ran twice");
    }
}
} // namespace

int main()
{
    jobs(1, 3000);
    std::thread other([] { jobs(2, 1500); });
    jobs(3, 1500);
    other.join();
    if (failures) {
        std::fprintf(stderr, "band workers: %d failures\n", failures);
        return 1;
    }
    std::printf("band workers: every job whole under ThreadSanitizer\n");
    return 0;
}
