// A field of a roll and a field of a crawl on a 1920 x 1080 raster, each against a memcpy of
// the frame, drawn as the effects draw them in one pass over the field: the roll's two
// screen-high pages read at a fractional line (the weighted draw) over the static
// background, and a crawl row (the band of one line of text, read from two screen-wide
// pages at a fractional dot) over the static background. The pages are as a roll's pages
// are: rows of letters with empty lines between them, each page's lines looked at once when
// it is made; a line where the page window shows nothing is the background's copied. How
// long the crawled line is does not change a field's work (two pages are read whatever the
// line's length). Before timing each field is compared, byte for byte, with the same field
// drawn the long way (cleared, the pages drawn, the background composited under the whole
// field). The floor is a memcpy of as many bytes as the field reads and writes, each side
// starting with its buffers out of the caches (bench/cold_floor.h). Each pair runs by turns;
// the ratios are printed in a table at the end.
#include "app/install_subsystems.h"
#include "bench/cold_floor.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "effects/field_compose.h"
#include "effects/scroll_draw.h"
#include "pixels/fbuf.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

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

// A page of a roll: rows of text 54 lines high every 90 lines (the line spacing of credits
// at this size), letters of random coverage with the spaces between words clear, the empty
// lines between rows transparent black.
constexpr int row_pitch = 90;
constexpr int row_height = 54;
void fill_page(FBUF& frame, uint32_t seed)
{
    frame.Fill(0);
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y) {
        if (y % row_pitch >= row_height)
            continue;
        for (int x = 0; x < frame.Width(); ++x) {
            if ((x / 36) % 7 == 6)   // a space between words
                continue;
            const uint32_t a = random() % 256;
            const uint32_t c = random();
            auto channel = [&](int shift) { return ((c >> shift) & 0xFF) % (a + 1); };
            frame.SetPixel(x, y, (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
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
    KPTR<FBUF> expected{new FBUF(width, height)};
    // The pages' line flags, found once as the effects find them when a page is made.
    std::vector<uint8_t> lines_a, lines_b;
    PLACED_PICTURE a, b;

    SCENE()
    {
        fill_page(*page_a, 1);
        fill_page(*page_b, 2);
        fill_picture(*background, 3, true);
        lines_a = lines_in_use(whole(*page_a));
        lines_b = lines_in_use(whole(*page_b));
        a = whole(*page_a);
        a.lines = lines_a.data();
        b = whole(*page_b);
        b.lines = lines_b.data();
    }
    size_t Bytes() const { return size_t(width) * height * 4; }
    size_t LineBytes() const { return size_t(width) * 4; }
    // Every buffer a field reads or writes, out of the caches before its turn.
    void Evict() const
    {
        for (const FBUF* frame : {page_a.get(), page_b.get(), background.get(), field.get()})
            flush_from_caches(frame->Row(height - 1), Bytes());
    }
};

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

constexpr double roll_line = 517.37;
constexpr double crawl_dot = 1311.6;

// The roll's field at line 517.37 of the column: the weighted draw over the background.
void roll_field(SCENE& scene)
{
    compose_roll_field(*scene.field, height, scene.a, scene.b, roll_line, whole(*scene.background));
}

// What the roll's field reads and writes: the field written, the background read, and the
// page lines the window reads (a line and the next where either holds letters).
size_t roll_field_bytes(const SCENE& scene)
{
    const int iy = int(roll_line);
    const bool weighed = strip_weight(roll_line - iy) != 0;
    auto shows = [&](int v) { return v < height ? scene.lines_a[size_t(v)] != 0 : scene.lines_b[size_t(v - height)] != 0; };
    std::vector<uint8_t> read(size_t(2 * height), 0);
    for (int y = 0; y < height; ++y) {
        const int v = iy + y;
        const bool next = weighed && v + 1 < 2 * height;
        if (!shows(v) && !(next && shows(v + 1)))
            continue;
        read[size_t(v)] = 1;
        if (next)
            read[size_t(v + 1)] = 1;
    }
    const size_t page_lines = size_t(std::count(read.begin(), read.end(), uint8_t(1)));
    return 2 * scene.Bytes() + page_lines * scene.LineBytes();
}

// The same field the long way: cleared, the column drawn, the background under it all.
void roll_field_long_way(SCENE& scene)
{
    scene.expected->Fill(0);
    draw_roll_column(*scene.expected, height, whole(*scene.page_a), whole(*scene.page_b), roll_line);
    compose_under(*scene.expected, whole(*scene.background));
}

// The crawl's field: one row's band at dot 1311.6 of its strip over the background.
void crawl_field(SCENE& scene)
{
    compose_crawl_field(
        *scene.field, {CRAWL_BAND{band_top, band_bottom}},
        [&](FBUF& field) { draw_crawl_band(field, band_top, band_bottom, width, scene.a, scene.b, crawl_dot, false); },
        whole(*scene.background));
}

// The crawl's: the field written, the background read, the band's lines of both pages read.
size_t crawl_field_bytes(const SCENE& scene)
{
    return 2 * scene.Bytes() + 2 * size_t(band_bottom - band_top) * scene.LineBytes();
}

void crawl_field_long_way(SCENE& scene)
{
    scene.expected->Fill(0);
    draw_crawl_band(*scene.expected, band_top, band_bottom, width, whole(*scene.page_a), whole(*scene.page_b),
                    crawl_dot, false);
    compose_under(*scene.expected, whole(*scene.background));
}
} // namespace

namespace
{
// Our field and the cold memcpy of as many bytes by turns. The field must be the long way's,
// byte for byte (the field starts out holding something else, so a line left unwritten
// shows), and opaque at the dot given (a solid background is behind every dot).
template <typename FIELD_WORK, typename LONG_WAY, typename BYTES>
void field_against_memcpy(benchmark::State& state, FIELD_WORK work, LONG_WAY long_way, BYTES bytes, int check_x,
                          int check_y, const char* what)
{
    SCENE scene;
    COLD_MEMCPY floor(bytes(scene));
    scene.field->Fill(0x80402010u);
    work(scene);
    long_way(scene);
    const PICTURE_TOLERANCE exact{0.0, 0, 0.0};
    const PICTURE_DIFFERENCE difference = compare_pictures(scene.field->Row(height - 1), width,
                                                           scene.expected->Row(height - 1), width, width, height, 0);
    if (!difference.Within(exact)) {
        state.SkipWithError(("the field is not the long way's: " + difference.Describe(exact)).c_str());
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        scene.Evict();
        timer.Ours([&] { work(scene); });
        floor.Evict();
        timer.Peer([&] { floor.Copy(); });
        benchmark::ClobberMemory();
    }
    if ((scene.field->GetPixel(check_x, check_y) >> 24) != 255)
        state.SkipWithError(what);
    if (!floor.CopyIsRight())
        state.SkipWithError("the memcpy's copy is not its source");
    timer.Report(state);
    state.counters["floor_MB"] = double(floor.Bytes()) / 1e6;
    count_pixels(state);
}
} // namespace

static void BM_RollFieldVsMemcpy(benchmark::State& state)
{
    field_against_memcpy(state, roll_field, roll_field_long_way, roll_field_bytes, 7, 7,
                         "the roll's field is not opaque over its background");
}
BENCHMARK(BM_RollFieldVsMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

static void BM_CrawlFieldVsMemcpy(benchmark::State& state)
{
    field_against_memcpy(state, crawl_field, crawl_field_long_way, crawl_field_bytes, 7, band_top + 3,
                         "the crawl's field is not opaque over its background");
}
BENCHMARK(BM_CrawlFieldVsMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
            compose_roll_field(*scene.field, height, scene.a, scene.b, std::fmod(2.5 * double(n), double(height)),
                               whole(*scene.background));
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
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_RollFieldVsMemcpy/min_time:1.000", "1080p roll field, two pages, fractional step, static bgd / cold memcpy of as many bytes", 1.2},
        {"BM_CrawlFieldVsMemcpy/min_time:1.000", "1080p crawl field, one row, fractional dot, static bgd / cold memcpy of as many bytes", 1.2},
    });
}
