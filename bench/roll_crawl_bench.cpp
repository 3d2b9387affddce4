// A field of a roll and a field of a crawl on a 1920 x 1080 raster, each against a memcpy of
// the frame: the roll's two screen-high pages read at a fractional line (the weighted draw)
// with the static background composited behind, and a crawl row (the band of one line of
// text, read from two screen-wide pages at a fractional dot) over the transparent field with
// the static background behind. The pages are pictures as the renderings hand them over;
// how long the crawled line is does not change a field's work (two pages are read whatever
// the line's length). Each pair runs by turns; the ratios are printed in a table at the end.
#include "bench/ratio_table.h"
#include "effects/field_compose.h"
#include "effects/scroll_draw.h"
#include "render/fbuf.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int band_top = 900;
constexpr int band_bottom = 972;

void fill_picture(FBUF& frame, uint32_t seed, bool opaque)
{
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t a = opaque ? 255 : random() % 256;
            const uint32_t c = random();
            auto channel = [&](int shift) { return ((c >> shift) & 0xFF) % (a + 1); };
            frame.SetPixel(x, y, (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
}

PLACED_PICTURE whole(const FBUF& picture)
{
    return PLACED_PICTURE{&picture, INT_RECT(0, 0, picture.Width(), picture.Height()), IPOINT()};
}

struct SCENE {
    KPTR<FBUF> page_a{new FBUF(width, height)};
    KPTR<FBUF> page_b{new FBUF(width, height)};
    KPTR<FBUF> background{new FBUF(width, height)};
    KPTR<FBUF> field{new FBUF(width, height)};
    KPTR<FBUF> copy{new FBUF(width, height)};

    SCENE()
    {
        fill_picture(*page_a, 1, false);
        fill_picture(*page_b, 2, false);
        fill_picture(*background, 3, true);
    }
    size_t Bytes() const { return size_t(width) * height * 4; }
};

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

// The roll's field at line 517.37 of the column: the weighted draw, the background behind.
void roll_field(SCENE& scene)
{
    draw_roll_column(*scene.field, height, whole(*scene.page_a), whole(*scene.page_b), 517.37);
    compose_under(*scene.field, whole(*scene.background));
}

// The crawl's field: transparent, one row's band at dot 1311.6 of its strip, the
// background behind.
void crawl_field(SCENE& scene)
{
    scene.field->Fill(0);
    draw_crawl_band(*scene.field, band_top, band_bottom, width, whole(*scene.page_a), whole(*scene.page_b), 1311.6,
                    false);
    compose_under(*scene.field, whole(*scene.background));
}
} // namespace

namespace
{
// Our field and the memcpy of a frame by turns; the field drawn must be opaque at the dot
// given (a solid background is behind every dot).
template <typename FIELD_WORK>
void field_against_memcpy(benchmark::State& state, FIELD_WORK work, int check_x, int check_y, const char* what)
{
    SCENE scene;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { work(scene); });
        timer.Peer([&] { std::memcpy(scene.copy->Row(height - 1), scene.page_a->Row(height - 1), scene.Bytes()); });
        benchmark::ClobberMemory();
    }
    if ((scene.field->GetPixel(check_x, check_y) >> 24) != 255)
        state.SkipWithError(what);
    timer.Report(state);
    count_pixels(state);
}
} // namespace

static void BM_RollFieldVsMemcpy(benchmark::State& state)
{
    field_against_memcpy(state, roll_field, 7, 7, "the roll's field is not opaque over its background");
}
BENCHMARK(BM_RollFieldVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_CrawlFieldVsMemcpy(benchmark::State& state)
{
    field_against_memcpy(state, crawl_field, 7, band_top + 3, "the crawl's field is not opaque over its background");
}
BENCHMARK(BM_CrawlFieldVsMemcpy)->Unit(benchmark::kMillisecond);

// 600 fields paced at 59.94 fields a second, as the job keeps to a frame clock: each pass
// waits for its field's time, draws the field the clock has reached (a roll field) and
// counts the passes that came late, the fields skipped and any drawn twice (goal: none).
static void BM_RollPacedSixHundredFields(benchmark::State& state)
{
    SCENE scene;
    using CLOCK = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1001.0 / 60000.0);
    int64_t late = 0, skipped = 0, repeated = 0;
    for (auto _ : state) {
        late = skipped = repeated = 0;
        const auto start = CLOCK::now();
        int64_t last = -1;
        for (int64_t due = 0; due < 600;) {
            const auto at = start + std::chrono::duration_cast<CLOCK::duration>(period * double(due));
            std::this_thread::sleep_until(at);
            const auto now = CLOCK::now();
            const auto reached = int64_t(std::chrono::duration<double>(now - start) / period);
            const int64_t n = std::max(reached, due);
            if (n > due)
                ++late;
            if (n > last + 1)
                skipped += n - last - 1;
            if (n == last)
                ++repeated;
            draw_roll_column(*scene.field, height, whole(*scene.page_a), whole(*scene.page_b),
                             std::fmod(2.5 * double(n), double(height)));
            compose_under(*scene.field, whole(*scene.background));
            last = n;
            due = n + 1;
        }
    }
    state.counters["late"] = double(late);
    state.counters["skipped"] = double(skipped);
    state.counters["repeated"] = double(repeated);
}
BENCHMARK(BM_RollPacedSixHundredFields)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return run_with_ratio_table(argc, argv, {
        {"BM_RollFieldVsMemcpy", "1080p roll field, two pages, fractional step, static bgd / memcpy", 13.0},
        {"BM_CrawlFieldVsMemcpy", "1080p crawl field, one row, fractional dot, static bgd / memcpy", 13.0},
    });
}
