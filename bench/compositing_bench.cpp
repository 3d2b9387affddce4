// Whole-frame compositing: premultiplied "over" and "behind" of a 1080p (and a 2160p)
// frame whose title layer is semi-transparent everywhere, over opaque video, against
// QPainter drawing the same pictures in Format_ARGB32_Premultiplied (SourceOver and
// DestinationOver) on one thread, and against a memcpy of the frame as the floor. Both
// sides composite in place into the destination, which is put back (untimed) before every
// turn so that each one meets the same pixels. Each pair runs by turns in one benchmark;
// the ratios are printed in a table at the end. Before the rounds the two sides' pictures are
// compared (picture_match.h): they round the scaled back pixels each their own way.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "pixels/fbuf.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// A title layer: valid premultiplied pixels, every alpha between 1 and 254, so no pixel
// takes a shortcut on either side.
void fill_layer(FBUF& frame, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t a = 1 + random() % 254;
            const uint32_t c = random();
            auto channel = [&](int shift) { return ((c >> shift) & 0xFF) % (a + 1); };
            frame.SetPixel(x, y, (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
}

// Opaque video.
void fill_video(FBUF& frame, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            frame.SetPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
}

QImage image_of(const FBUF& frame)
{
    QImage image(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.Height(); ++y)
        std::memcpy(image.scanLine(y), frame.Row(y), size_t(frame.Width()) * 4);
    return image;
}

// Both pictures as frame buffers and as images, with the originals to put back.
struct FRAMES {
    KPTR<FBUF> layer, video, layer_kept, video_kept;
    QImage layer_image, video_image, layer_image_kept, video_image_kept;
    explicit FRAMES(int height)
    {
        const int width = height * 16 / 9;
        layer_kept = new FBUF(width, height);
        video_kept = new FBUF(width, height);
        fill_layer(*layer_kept, 1);
        fill_video(*video_kept, 2);
        layer = new FBUF(*layer_kept);
        video = new FBUF(*video_kept);
        layer_image_kept = image_of(*layer_kept);
        video_image_kept = image_of(*video_kept);
        layer_image = layer_image_kept.copy();
        video_image = video_image_kept.copy();
    }
    int64_t Pixels() const { return int64_t(layer->Width()) * layer->Height(); }
};

void put_back(QImage& image, const QImage& kept)
{
    std::memcpy(image.bits(), kept.constBits(), size_t(image.sizeInBytes()));
}

void count_pixels(benchmark::State& state, const FRAMES& frames)
{
    state.SetItemsProcessed(state.iterations() * frames.Pixels());
    state.SetBytesProcessed(state.iterations() * frames.Pixels() * 4);
}

// Our frame against QPainter's image of the same composite; false (the benchmark skipped
// with the difference) where they differ beyond rounding.
bool same_picture(benchmark::State& state, const FBUF& ours, const QImage& peer, const char* what)
{
    const int width = ours.Width(), height = ours.Height();
    std::vector<uint32_t> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.data() + size_t(y) * size_t(width), ours.Row(y), size_t(width) * 4);
    // Each side rounds x * (255 - alpha) / 255 its own way: a level at most, on some pixels.
    constexpr PICTURE_TOLERANCE tolerance{0.5, 1, 0.0};
    const PICTURE_DIFFERENCE difference =
        compare_pictures(rows.data(), width, reinterpret_cast<const uint32_t*>(peer.constBits()),
                         int(peer.bytesPerLine() / 4), width, height, tolerance.levels);
    static std::set<std::string> told;   // each benchmark runs more than once
    if (told.insert(std::string(what) + std::to_string(height)).second)
        std::printf("%s at %d lines, ours against QPainter: %s\n", what, height, difference.Describe(tolerance).c_str());
    if (difference.Within(tolerance))
        return true;
    state.SkipWithError(("the two frames differ: " + difference.Describe(tolerance)).c_str());
    return false;
}

// QPainter splits large fills over Qt's thread pool; one thread there keeps the
// comparison to one core.
void one_qt_thread()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}
} // namespace

static void BM_OverVsQPainter(benchmark::State& state)
{
    one_qt_thread();
    FRAMES f(int(state.range(0)));
    {
        f.video->CompositeOver(*f.layer, nullptr, *f.video, nullptr);
        QPainter painter(&f.video_image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, f.layer_image);
        painter.end();
        if (!same_picture(state, *f.video, f.video_image, "over"))
            return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        f.video->CopyFrom(*f.video_kept);
        timer.Ours([&] { f.video->CompositeOver(*f.layer, nullptr, *f.video, nullptr); });
        put_back(f.video_image, f.video_image_kept);
        timer.Peer([&] {
            QPainter painter(&f.video_image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(0, 0, f.layer_image);
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state, f);
}
BENCHMARK(BM_OverVsQPainter)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

static void BM_BehindVsQPainter(benchmark::State& state)
{
    one_qt_thread();
    FRAMES f(int(state.range(0)));
    {
        f.layer->CompositeBehind(f.video.get());
        QPainter painter(&f.layer_image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.drawImage(0, 0, f.video_image);
        painter.end();
        if (!same_picture(state, *f.layer, f.layer_image, "behind"))
            return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        f.layer->CopyFrom(*f.layer_kept);
        timer.Ours([&] { f.layer->CompositeBehind(f.video.get()); });
        put_back(f.layer_image, f.layer_image_kept);
        timer.Peer([&] {
            QPainter painter(&f.layer_image);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            painter.drawImage(0, 0, f.video_image);
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state, f);
}
BENCHMARK(BM_BehindVsQPainter)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// The floor: the frame copied, by turns with "over" and with "behind".
static void BM_OverVsMemcpy(benchmark::State& state)
{
    FRAMES f(int(state.range(0)));
    PAIR_TIMER timer;
    const size_t bytes = size_t(f.Pixels()) * 4;
    for (auto _ : state) {
        f.video->CopyFrom(*f.video_kept);
        timer.Ours([&] { f.video->CompositeOver(*f.layer, nullptr, *f.video, nullptr); });
        timer.Peer([&] { std::memcpy(f.video_image.bits(), f.layer_image.constBits(), bytes); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state, f);
}
BENCHMARK(BM_OverVsMemcpy)->Arg(1080)->Unit(benchmark::kMillisecond);

static void BM_BehindVsMemcpy(benchmark::State& state)
{
    FRAMES f(int(state.range(0)));
    PAIR_TIMER timer;
    const size_t bytes = size_t(f.Pixels()) * 4;
    for (auto _ : state) {
        f.layer->CopyFrom(*f.layer_kept);
        timer.Ours([&] { f.layer->CompositeBehind(f.video.get()); });
        timer.Peer([&] { std::memcpy(f.layer_image.bits(), f.video_image.constBits(), bytes); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state, f);
}
BENCHMARK(BM_BehindVsMemcpy)->Arg(1080)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_OverVsQPainter/1080", "1080p over / QPainter SourceOver, one thread", 0.7},
        {"BM_BehindVsQPainter/1080", "1080p behind / QPainter DestinationOver, one thread", 1.0},
        {"BM_OverVsMemcpy/1080", "1080p over / memcpy of the frame", 0},
        {"BM_BehindVsMemcpy/1080", "1080p behind / memcpy of the frame", 0},
        {"BM_OverVsQPainter/2160", "2160p over / QPainter SourceOver, one thread", 0},
        {"BM_BehindVsQPainter/2160", "2160p behind / QPainter DestinationOver, one thread", 0},
    });
}
