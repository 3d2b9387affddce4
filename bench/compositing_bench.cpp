// Whole-frame compositing: premultiplied "over" and "behind" on frame buffers at 1080p and
// 2160p, measured in the same run as QPainter drawing the same pictures in
// Format_ARGB32_Premultiplied (SourceOver and DestinationOver). Both sides composite in
// place into the destination, which is put back (untimed) before every iteration so that
// each one meets the same pixels. QPainter spreads some modes over threads, so wall time
// is what is compared. The 144-line case fits in cache and shows the arithmetic alone.
#include "render/fbuf.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace
{
// Valid premultiplied pixels with alphas spread over 0..255, a quarter opaque and a tenth
// clear, as titles over video give them.
void fill_frame(FBUF& frame, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t pick = random() % 20;
            const uint32_t a = pick < 5 ? 255 : pick < 7 ? 0 : random() % 256;
            const uint32_t c = random();
            auto channel = [&](int shift) { return a ? ((c >> shift) & 0xFF) % (a + 1) : 0; };
            frame.SetPixel(x, y, (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
}

QImage image_of(const FBUF& frame)
{
    QImage image(frame.Width(), frame.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.Height(); ++y)
        std::memcpy(image.scanLine(y), frame.Row(y), size_t(frame.Width()) * 4);
    return image;
}

struct FRAMES {
    KPTR<FBUF> front;
    KPTR<FBUF> back;
    FRAMES(int width, int height) : front(new FBUF(width, height)), back(new FBUF(width, height))
    {
        fill_frame(*front, 1);
        fill_frame(*back, 2);
    }
};

int width_of(const benchmark::State& state) { return int(state.range(0) * 16 / 9); }

void count_pixels(benchmark::State& state)
{
    const int64_t pixels = int64_t(width_of(state)) * state.range(0);
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * 4);
}
} // namespace

static void BM_FbufOver(benchmark::State& state)
{
    FRAMES frames(width_of(state), int(state.range(0)));
    FBUF& back = *frames.back;
    const KPTR<FBUF> original = new FBUF(back);
    for (auto _ : state) {
        state.PauseTiming();
        back.CopyFrom(*original);
        state.ResumeTiming();
        back.CompositeOver(*frames.front, nullptr, back, nullptr);
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}
BENCHMARK(BM_FbufOver)->Arg(144)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_QPainterOver(benchmark::State& state)
{
    FRAMES frames(width_of(state), int(state.range(0)));
    const QImage front = image_of(*frames.front);
    const QImage original = image_of(*frames.back);
    QImage back = original.copy();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(back.bits(), original.constBits(), size_t(back.sizeInBytes()));
        state.ResumeTiming();
        QPainter painter(&back);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, front);
        painter.end();
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}
BENCHMARK(BM_QPainterOver)->Arg(144)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FbufBehind(benchmark::State& state)
{
    FRAMES frames(width_of(state), int(state.range(0)));
    const KPTR<FBUF> original = new FBUF(*frames.front);
    for (auto _ : state) {
        state.PauseTiming();
        frames.front->CopyFrom(*original);
        state.ResumeTiming();
        frames.front->CompositeBehind(frames.back.get());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}
BENCHMARK(BM_FbufBehind)->Arg(144)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_QPainterBehind(benchmark::State& state)
{
    FRAMES frames(width_of(state), int(state.range(0)));
    const QImage original = image_of(*frames.front);
    QImage front = original.copy();
    const QImage back = image_of(*frames.back);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(front.bits(), original.constBits(), size_t(front.sizeInBytes()));
        state.ResumeTiming();
        QPainter painter(&front);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.drawImage(0, 0, back);
        painter.end();
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}
BENCHMARK(BM_QPainterBehind)->Arg(144)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->UseRealTime();
