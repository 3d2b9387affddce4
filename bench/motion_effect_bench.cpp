// One pass of a motion effect's job on a 1920 x 1080 raster (the field composed from the
// sprites at position 0.5, as the worker does it), against a memcpy of the frame; goal at
// most 13 times each:
// - two full-screen sprites, the outgoing and the incoming graphic, both half-opaque;
// - a title of 300 letters moving by characters: 300 letter sprites, half-opaque and moved
//   sideways, over the still sprite of the background.
// And 600 fields of the title's motion paced at 59.94 fields a second: none late, skipped
// or composed twice.
// Before timing, each field is checked: the two graphics against the half-opaque "over" of
// their colours worked out here, the title against its letters drawn once as one layer,
// moved and composited half-opaque over the background (antialiased edges where letters
// share a pixel may differ by a few levels); the memcpy's copy against its source.
#include "app/install_subsystems.h"
#include "bench/effect_bench_setup.h"
#include "bench/field_vs_memcpy.h"
#include "bench/letter_title.h"

#include "klang/preference.h"
#include "core/world_coords.h"
#include "effects/effect_documents.h"
#include "klang/command_language.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "motion/easing_curve.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/spline_motion_desc.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <memory>
#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
constexpr uint32_t outgoing_colour = 0xFF0000C0;
constexpr uint32_t incoming_colour = 0xFFC08000;
constexpr uint32_t title_background = 0xFF200040;
constexpr int rows = 10;
constexpr int row_letters = 30;
// The letters' move, in dots.
constexpr int moved = 48;

MOTION_DOC* g_motion = nullptr;

struct SETUP : EFFECT_BENCH_SETUP {
    SETUP() { set_motion_doc_source([](int) { return g_motion; }); }
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

// Ten rows of thirty white letters over the title's background, every letter on the
// raster (the world is 853 units wide).
void fill_title(KGEN_DOC& document)
{
    fill_letter_title(document, DRECT(-420, 220, 420, -220), rows, row_letters, title_background);
}

// The channel held at a constant value over the whole motion.
void hold_channel(MOTION_OBJ& object, int channel, double value)
{
    MOTION_PARAM* param = object.GetMotion()->Channel(channel);
    KPTR<CURVE> curve(make_easing_curve(easing_constant, value, value));
    param->SetCurve(curve.get());
    param->SetIgnored(false);
}

// The picture word scaled by k/256 and put over the one below, as half-opaque sprites are.
uint32_t scaled_over(uint32_t picture, uint32_t below, uint32_t k)
{
    uint32_t scaled = 0;
    for (int shift = 0; shift < 32; shift += 8)
        scaled |= ((((picture >> shift) & 0xFFu) * k + 128u) >> 8) << shift;
    const uint32_t keep = 255u - (scaled >> 24);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t t = ((below >> shift) & 0xFFu) * keep + 128u;
        result |= std::min(255u, ((scaled >> shift) & 0xFFu) + ((t + (t >> 8)) >> 8)) << shift;
    }
    return result;
}

// A motion effect over the program and preview graphics, its sprites built and their
// pictures rendered: what the job finds when it starts.
struct SCENE {
    KGEN_DOC program, preview;
    MOTION_DOC motion;
    KPTR<MOTION> effect;
    KPTR<FBUF> field;
    MEMCPY_PEER peer;

    SCENE() : field(new FBUF(width, height)), peer(width, height) { setup(); }
    // Sets the effect up over the documents; false when its sprites were not made.
    bool Start()
    {
        EFFECT_BENCH_SETUP::Program() = &program;
        EFFECT_BENCH_SETUP::Preview() = &preview;
        g_motion = &motion;
        // The creating constructor: the smooth flag given, not read from the stored settings.
        effect = new MOTION(EFFECT_SETTINGS(), QString(), 1);
        effect->SetRateUnits(units_frames);
        effect->SetRate(30.0);
        effect->SetupRenderings();
        effect->Renderings().started = true;
        while (effect->StepRenderings() != 0) {
        }
        return effect->GetErrorCode() == 0 && motion.GetSpriteCount() > 0;
    }
    void Pass() { effect->ComposeField(0.5, *field); }
};

void pass_vs_memcpy(benchmark::State& state, SCENE& scene)
{
    pass_vs_memcpy(state, [&] { scene.Pass(); }, scene.peer);
}
} // namespace

static void BM_TwoFullScreenSpritesVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    make_solid(scene.program, outgoing_colour);
    make_solid(scene.preview, incoming_colour);
    scene.motion.MakeDefaultObjects();
    // Both over the whole effect, half-opaque throughout.
    for (int i = 0; i < scene.motion.GetObjectCount(); ++i) {
        MOTION_OBJ& object = *scene.motion.GetMotionObj(i);
        object.GetMotion()->timing.start = 0.0;
        object.GetMotion()->timing.end = 1.0;
        hold_channel(object, channel_opacity, 0.5);
    }
    if (!scene.Start() || scene.motion.GetSpriteCount() != 2) {
        state.SkipWithError("the two graphics' sprites were not made");
        return;
    }
    scene.Pass();
    // The incoming graphic below, the outgoing one over it (the motion's order while the
    // preview does not go over the program), both at 128/256.
    KPTR<FBUF> expected(new FBUF(width, height));
    expected->Fill(scaled_over(outgoing_colour, scaled_over(incoming_colour, 0, 128), 128));
    if (!check_field(state, *scene.field, *expected, PICTURE_TOLERANCE{0.0, 0, 0.0}, "the field is not the two graphics"))
        return;
    pass_vs_memcpy(state, scene);
}
BENCHMARK(BM_TwoFullScreenSpritesVsMemcpy)->Unit(benchmark::kMillisecond);

// The title scene's motion: the letters half-opaque, moved sideways; false when its sprites
// were not made.
bool start_title(SCENE& scene)
{
    make_solid(scene.program, title_background);
    fill_title(scene.preview);
    KPTR<CHAR_MOTION_OBJ> letters(new CHAR_MOTION_OBJ(1, 0, nullptr));
    letters->MakeDefaultMotion();
    hold_channel(*letters, channel_opacity, 0.5);
    hold_channel(*letters, channel_x_position, 1.0);
    POSN_MOTION_PARAM* x = letters->GetMotion()->Position(false);
    x->start_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_relative, double(moved) / width);
    x->end_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_home, 0.0);
    scene.motion.Objects().AddTail(letters.get());
    return scene.Start() && scene.motion.GetSpriteCount() > rows * row_letters;
}

static void BM_TitleByCharactersVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    if (!start_title(scene)) {
        state.SkipWithError("the letters' sprites were not made");
        return;
    }
    scene.Pass();

    // The letters alone, drawn once as a layer, moved and put half-opaque over the
    // background.
    KGEN_DOC alone;
    fill_title(alone);
    alone.SetBackgroundHidden(true);
    const INT_RECT rect(0, 0, width, height);
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), rect);
    KPTR<KGEN_RENDERER> renderer(
        new KGEN_RENDERER(&alone, nullptr, rect, transform, render_current_raster(), 4, KGEN_RENDERER::mode_all));
    renderer->no_stored_bitmap = true;
    renderer->InvalidateRect(rect);
    renderer->RenderAll();
    const FBUF* layer = renderer->Target();
    KPTR<FBUF> expected(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t letter = layer && x >= moved ? layer->GetPixel(x - moved, y) : 0u;
            expected->SetPixel(x, y, scaled_over(letter, title_background, 128));
        }
    if (!check_field(state, *scene.field, *expected, PICTURE_TOLERANCE{0.05, 8, 0.001},
               "the field is not the moved letters over the background"))
        return;
    pass_vs_memcpy(state, scene);
}
BENCHMARK(BM_TitleByCharactersVsMemcpy)->Unit(benchmark::kMillisecond);

// 600 fields of the title's motion paced at 59.94 fields a second, as the job keeps to its
// frame clock: each pass waits for its field's time and composes the field of the step the
// clock has reached; the passes that came late, the fields skipped and any composed twice
// are counted (goal: none).
static void BM_TitlePacedSixHundredFields(benchmark::State& state)
{
    SCENE scene;
    if (!start_title(scene)) {
        state.SkipWithError("the letters' sprites were not made");
        return;
    }
    using CLOCK = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1001.0 / 60000.0);
    constexpr int64_t fields = 600;
    int64_t late = 0, skipped = 0, repeated = 0;
    for (auto _ : state) {
        late = skipped = repeated = 0;
        const auto start = CLOCK::now();
        int64_t last = -1;
        for (int64_t due = 0; due < fields;) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<CLOCK::duration>(period * double(due)));
            const auto reached = int64_t(std::chrono::duration<double>(CLOCK::now() - start) / period);
            const int64_t n = std::max(reached, due);
            late += n > due ? 1 : 0;
            skipped += n > last + 1 ? n - last - 1 : 0;
            repeated += n == last ? 1 : 0;
            scene.effect->ComposeField(std::min(1.0, double(n) / double(fields)), *scene.field);
            last = n;
            due = n + 1;
        }
    }
    state.counters["late"] = double(late);
    state.counters["skipped"] = double(skipped);
    state.counters["repeated"] = double(repeated);
}
BENCHMARK(BM_TitlePacedSixHundredFields)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_TwoFullScreenSpritesVsMemcpy", "motion pass, two full-screen half-opaque sprites / memcpy", 13.0},
        {"BM_TitleByCharactersVsMemcpy", "motion pass, 300 letters moving by characters / memcpy", 13.0},
    });
}
