// The transitions made of motions on a 1920 x 1080 raster, one field composed at position
// 0.5 as the worker does it, against a memcpy of the frame; goal at most 13 times each:
// - push_left between two full-screen graphics: the outgoing one's right half on the left,
//   the incoming one's left half on the right;
// - climb by rows over a title of ten rows (thirty letters each) on both sides: halfway
//   the first five rows are the incoming title's, the last five still the outgoing one's.
// And a reveal with motion of a 300-letter title (ten rows of thirty): the build of its
// motion (one object a letter) and its set-up (sprites made and their pictures rendered)
// reported in milliseconds.
// Before timing, each field is checked: the push against the colours of the two graphics,
// the climb against the two titles at rest (rows above the middle from the incoming one,
// below it from the outgoing one); the memcpy's copy against its source.
#include "app/install_subsystems.h"
#include "bench/effect_bench_setup.h"
#include "bench/field_vs_memcpy.h"
#include "bench/letter_title.h"

#include "model/kgen_doc.h"
#include "motion/motion_doc.h"
#include "motion/motion_sprite.h"
#include "motion/motion_transitions.h"
#include "pixels/fbuf.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
constexpr uint32_t outgoing_colour = 0xFF0000C0;
constexpr uint32_t incoming_colour = 0xFFC08000;
constexpr uint32_t title_background = 0xFF200040;
constexpr int rows = 10;
constexpr int row_letters = 30;

EFFECT_BENCH_SETUP& setup()
{
    static EFFECT_BENCH_SETUP instance;
    return instance;
}
void fill_title(KGEN_DOC& document)
{
    fill_letter_title(document, DRECT(-420, 220, 420, -220), rows, row_letters, title_background);
}

// A transition over the program and preview graphics, its motion built, its sprites made and
// their pictures rendered: what the job finds when it starts.
struct SCENE {
    KGEN_DOC program, preview;
    KPTR<TRANS_MOTION> effect;
    KPTR<FBUF> field;
    MEMCPY_PEER peer;

    SCENE() : field(new FBUF(width, height)), peer(width, height) { setup(); }
    ~SCENE()
    {
        if (effect)
            effect->EndJob();
        EFFECT_BENCH_SETUP::Program() = EFFECT_BENCH_SETUP::Preview() = nullptr;
    }
    // Sets the transition up over the documents; false when its sprites were not made.
    bool Start(TRANS_MOTION* transition)
    {
        EFFECT_BENCH_SETUP::Program() = &program;
        EFFECT_BENCH_SETUP::Preview() = &preview;
        effect = transition;
        effect->SetRateUnits(units_frames);
        effect->SetRate(30.0);
        effect->SetupRenderings();
        effect->Renderings().started = true;
        while (effect->StepRenderings() != 0) {
        }
        return effect->GetErrorCode() == 0 && effect->GetMotionDoc() && effect->GetMotionDoc()->GetSpriteCount() > 0;
    }
    void Pass() { effect->ComposeField(0.5, *field); }
    void Run(benchmark::State& state)
    {
        pass_vs_memcpy(state, [this] { Pass(); }, peer);
    }
};
} // namespace

static void BM_PushLeftFieldVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    make_solid(scene.program, outgoing_colour);
    make_solid(scene.preview, incoming_colour);
    if (!scene.Start(new PUSHLEFT(EFFECT_SETTINGS()))) {
        state.SkipWithError("the push's sprites were not made");
        return;
    }
    scene.Pass();
    KPTR<FBUF> expected(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            expected->SetPixel(x, y, x < width / 2 ? outgoing_colour : incoming_colour);
    if (!check_field(state, *scene.field, *expected, PICTURE_TOLERANCE{0.0, 0, 0.0},
               "the field is not the two graphics side by side"))
        return;
    scene.Run(state);
}
BENCHMARK(BM_PushLeftFieldVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_ClimbByRowsFieldVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    fill_title(scene.program);
    // The incoming title's rows one letter longer: every row changes.
    fill_letter_title(scene.preview, DRECT(-420, 220, 420, -220), rows, row_letters + 1, title_background);
    EFFECT_SETTINGS settings;
    settings.components = components_rows;
    if (!scene.Start(new CLIMB(settings))) {
        state.SkipWithError("the climb's sprites were not made");
        return;
    }
    // The two titles at rest (the old rows just before the first moves: position 0 is the
    // program graphic's own rendering, which rows do not make), and where the sixth row
    // begins.
    KPTR<FBUF> before(new FBUF(width, height));
    KPTR<FBUF> after(new FBUF(width, height));
    scene.effect->ComposeField(1e-9, *before);
    scene.effect->ComposeField(1.0, *after);
    int split = height;
    const MOTION_DOC& motion = *scene.effect->GetMotionDoc();
    std::vector<INT_RECT> incoming_rows;
    for (int i = 0; i < motion.GetSpriteCount(); ++i) {
        const MOTION_SPRITE* sprite = motion.GetSprite(i);
        if (sprite->per_unit && !sprite->IsOutgoing())
            incoming_rows.push_back(sprite->sprite_rect);
    }
    std::sort(incoming_rows.begin(), incoming_rows.end(),
              [](const INT_RECT& a, const INT_RECT& b) { return a.top < b.top; });
    if (incoming_rows.size() != size_t(rows)) {
        state.SkipWithError("the climb has not a sprite for every incoming row");
        return;
    }
    split = (incoming_rows[4].bottom + incoming_rows[5].top) / 2;
    scene.Pass();
    KPTR<FBUF> expected(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            expected->SetPixel(x, y, y < split ? after->GetPixel(x, y) : before->GetPixel(x, y));
    if (!check_field(state, *scene.field, *expected, PICTURE_TOLERANCE{0.05, 8, 0.001},
               "the field is not five new rows over five old ones"))
        return;
    scene.Run(state);
}
BENCHMARK(BM_ClimbByRowsFieldVsMemcpy)->Unit(benchmark::kMillisecond);

// The reveal with motion of 300 letters: the build of its motion and the set-up of its
// sprites, each the fastest of the iterations in milliseconds.
static void BM_RevealWithMotion300Letters(benchmark::State& state)
{
    SCENE scene;
    make_solid(scene.program, title_background);
    fill_title(scene.preview);
    EFFECT_BENCH_SETUP::Program() = &scene.program;
    EFFECT_BENCH_SETUP::Preview() = &scene.preview;
    using CLOCK = std::chrono::steady_clock;
    double best_build = 1e30, best_setup = 1e30;
    int objects = 0, sprites = 0;
    for (auto _ : state) {
        KPTR<EFFECT> source(new EFFECT());
        KPTR<EFFECT> made(create_effect_by_type(source.get(), effect_reveal_motion));
        auto* reveal = dynamic_cast<TRANS_MOTION*>(made.get());
        if (!reveal) {
            state.SkipWithError("the factory made no reveal with motion");
            return;
        }
        const auto start = CLOCK::now();
        reveal->BuildMotion();
        const auto built = CLOCK::now();
        reveal->SetupRenderings();
        reveal->Renderings().started = true;
        while (reveal->StepRenderings() != 0) {
        }
        const auto set_up = CLOCK::now();
        best_build = std::min(best_build, std::chrono::duration<double, std::milli>(built - start).count());
        best_setup = std::min(best_setup, std::chrono::duration<double, std::milli>(set_up - built).count());
        objects = reveal->GetMotionDoc() ? reveal->GetMotionDoc()->GetObjectCount() : 0;
        sprites = reveal->GetMotionDoc() ? reveal->GetMotionDoc()->GetSpriteCount() : 0;
        reveal->ReleaseRenderings(true);
        reveal->EndJob();
    }
    if (objects != rows * row_letters) {
        state.SkipWithError("the reveal has not one object a letter");
        return;
    }
    state.counters["objects"] = objects;
    state.counters["sprites"] = sprites;
    state.counters["build_ms"] = best_build;
    state.counters["setup_ms"] = best_setup;
}
BENCHMARK(BM_RevealWithMotion300Letters)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_PushLeftFieldVsMemcpy", "push_left field, two full-screen graphics / memcpy", 13.0},
        {"BM_ClimbByRowsFieldVsMemcpy", "climb field by rows, ten-row titles / memcpy", 13.0},
    });
}
