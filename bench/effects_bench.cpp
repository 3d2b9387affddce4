// One pass of a transition's job on a 1920 x 1080 raster: a dissolve halfway (the program
// and the preview pictures mixed, read in place from their renderings' jobs, into the
// field buffer of a channel target, then shown) and a cut (the incoming picture), each
// against a memcpy of the frame; the dissolve's mix alone against QPainter drawing the
// same frames with opacity 0.5 on one thread; and FBUF::Mix against the memcpy for scale.
// Each pair runs by turns in one benchmark; the ratios are printed in a table at the end.
#include "app/install_subsystems.h"
#include "bench/cold_floor.h"
#include "bench/ratio_table.h"
#include "effects/dissolve.h"
#include "effects/effect_target.h"
#include "effects/field_compose.h"
#include "effects/trans_effect.h"
#include "pixels/fbuf.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;

// Valid premultiplied pixels, every alpha between 1 and 255.
void fill_picture(FBUF& frame, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t a = 1 + random() % 255;
            const uint32_t c = random();
            auto channel = [&](int shift) { return ((c >> shift) & 0xFF) % (a + 1); };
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

// A rendering holding a whole-raster job of the picture.
KPTR<EFFECT_RENDERING_BASE> rendering_of(FBUF* picture)
{
    KPTR<EFFECT_RENDERING_BASE> rendering(new EFFECT_RENDERING_BASE());
    const INT_RECT rect(0, 0, picture->Width(), picture->Height());
    const IPOINT at(0, 0);
    KPTR<EFFECT_LOCAL_BUFFER> job(new EFFECT_LOCAL_BUFFER(picture, &rect, &at));
    rendering->SetJob(job.get());
    return rendering;
}

// Two pictures, the renderings that hold them, a dissolve and a cut over them, and the
// channel target their passes compose into.
struct SCENE {
    KPTR<FBUF> outgoing, incoming, copy;
    QImage outgoing_image, incoming_image;
    KPTR<EFFECT_RENDERING_BASE> program, preview;
    KPTR<DISSOLVE> dissolve;
    KPTR<CUT_EFFECT> cut;
    CHANNEL_EFFECT_TARGET target{nullptr, VIDEO_RASTER(width, height, 16.0 / 9.0)};

    SCENE()
        : outgoing(new FBUF(width, height)), incoming(new FBUF(width, height)), copy(new FBUF(width, height)),
          dissolve(new DISSOLVE()), cut(new CUT_EFFECT())
    {
        fill_picture(*outgoing, 1);
        fill_picture(*incoming, 2);
        outgoing_image = image_of(*outgoing);
        incoming_image = image_of(*incoming);
        program = rendering_of(outgoing.get());
        preview = rendering_of(incoming.get());
        for (EFFECT* effect : {static_cast<EFFECT*>(dissolve.get()), static_cast<EFFECT*>(cut.get())}) {
            effect->SetProgramRendering(program.get());
            effect->SetPreviewRendering(preview.get());
        }
    }
    // The whole frame; a frame buffer keeps its rows bottom-up, the bottom row first.
    size_t Bytes() const { return size_t(width) * height * 4; }
};

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

// The pass's pictures and the target's next field out of the caches (outside the turn).
void evict_pass(SCENE& scene)
{
    flush_from_caches(scene.outgoing->Row(height - 1), scene.Bytes());
    flush_from_caches(scene.incoming->Row(height - 1), scene.Bytes());
    if (FBUF* field = scene.target.FieldBuffer())
        flush_from_caches(field->Row(height - 1), scene.Bytes());
}

// A pass and the cold memcpy of the bytes it moves, by turns.
template <typename PASS>
void pass_against_cold_memcpy(benchmark::State& state, SCENE& scene, size_t bytes_moved, PASS&& pass_work)
{
    COLD_MEMCPY floor(bytes_moved);
    PAIR_TIMER timer;
    for (auto _ : state) {
        evict_pass(scene);
        timer.Ours(pass_work);
        floor.Evict();
        timer.Peer([&] { floor.Copy(); });
        benchmark::ClobberMemory();
    }
    if (!floor.CopyIsRight())
        state.SkipWithError("the memcpy's copy is not its source");
    timer.Report(state);
    state.counters["floor_MB"] = double(floor.Bytes()) / 1e6;
    count_pixels(state);
}

// One pass: the field composed at the position and handed to the target.
void pass(TRANS_EFFECT& effect, EFFECT_TARGET& target, double position)
{
    FBUF* field = target.FieldBuffer();
    if (field && effect.ComposeField(position, *field))
        target.ShowField(field);
}
} // namespace

static void BM_DissolvePassVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    // The field the pass composes must be the two pictures mixed halfway, byte for byte.
    {
        KPTR<FBUF> field(new FBUF(width, height)), expected(new FBUF(width, height));
        expected->Mix(*scene.outgoing, *scene.incoming, 0.5);
        if (!scene.dissolve->ComposeField(0.5, *field) ||
            std::memcmp(field->Row(height - 1), expected->Row(height - 1), scene.Bytes()) != 0) {
            state.SkipWithError("the dissolve's field is not the two pictures mixed halfway");
            return;
        }
    }
    // Two pictures read, one field written.
    pass_against_cold_memcpy(state, scene, 3 * scene.Bytes(), [&] { pass(*scene.dissolve, scene.target, 0.5); });
}
BENCHMARK(BM_DissolvePassVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_CutPassVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    // One picture read, one field written.
    pass_against_cold_memcpy(state, scene, 2 * scene.Bytes(), [&] { pass(*scene.cut, scene.target, 1.0); });
}
BENCHMARK(BM_CutPassVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_DissolveMixVsQPainter(benchmark::State& state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    SCENE scene;
    PAIR_TIMER timer;
    const PLACED_PICTURE outgoing = placed_picture(scene.program.get());
    const PLACED_PICTURE incoming = placed_picture(scene.preview.get());
    for (auto _ : state) {
        timer.Ours([&] { compose_mix(*scene.copy, outgoing, incoming, 0.5); });
        // QPainter mixes into its first frame. Not put back between turns: a copy just
        // before would hand it that frame warm in the cache; with opacity 0.5 no pixel of
        // the drawn frame is opaque, so its values take no shortcut either way.
        timer.Peer([&] {
            QPainter painter(&scene.outgoing_image);
            painter.setOpacity(0.5);
            painter.drawImage(0, 0, scene.incoming_image);
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_DissolveMixVsQPainter)->Unit(benchmark::kMillisecond);

static void BM_FbufMixVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { scene.copy->Mix(*scene.outgoing, *scene.incoming, 0.5); });
        timer.Peer([&] { std::memcpy(scene.copy->Row(height - 1), scene.outgoing->Row(height - 1), scene.Bytes()); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_FbufMixVsMemcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_DissolvePassVsMemcpy", "dissolve job pass at 0.5 / cold memcpy of as many bytes", 2.0},
        {"BM_CutPassVsMemcpy", "cut job pass / cold memcpy of as many bytes", 13.0},
        {"BM_DissolveMixVsQPainter", "dissolve mix / QPainter drawImage at opacity 0.5, one thread", 2.0},
        {"BM_FbufMixVsMemcpy", "FBUF::Mix / memcpy of the frame", 0},
    });
}
