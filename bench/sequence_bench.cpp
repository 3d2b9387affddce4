// A sequence played through the step machine on a 1920 x 1080 raster: a cut to G1, then a
// dissolve of one second to G2, the bench moving the step clock one field at a time. Per
// field: the job's frame on the worker, the play steps on the main thread and the
// hand-over of the field, against a memcpy of the frame, the two by turns in every
// iteration; the main thread's share of our time is reported beside it. The last field
// handed over must be G2 itself.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "effects/effect.h"
#include "effects/effect_documents.h"
#include "effects/effect_target.h"
#include "effects/effect_worker.h"
#include "effects/field_exchange.h"
#include "effects/seq_doc.h"
#include "effects/trans_effect.h"
#include "effects/dissolve.h"
#include "klang/command_language.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
constexpr uint32_t g1_colour = 0xFF0000C0;   // blue
constexpr uint32_t g2_colour = 0xFFC00000;   // red

std::atomic<int64_t> g_step{1000};
int64_t bench_clock()
{
    return g_step.load();
}

KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;

void make_solid(KGEN_DOC& document, uint32_t colour)
{
    KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
    document.SetBackgroundShader(shader.get(), false);
}

// The program output of the run without a window: the program's own three buffers, the
// newest field taken at each play step. The worker waits for the bench's clock by yielding.
class BENCH_OUTPUT : public SEQUENCE_OUTPUT, public EFFECT_TARGET {
public:
    EFFECT_TARGET* Target() override { return this; }
    void Present() override { m_fields.TakeFresh(); }
    // The preview becomes the program.
    void Transfer(EFFECT*, bool) override { std::swap(g_preview, g_program); }

    FBUF* FieldBuffer() override { return m_fields.Composing(width, height); }
    void ShowField(FBUF* field) override { m_fields.HandOver(field); }
    int64_t CurrentStep() override { return current_step_time(); }
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override
    {
        while (CurrentStep() < step && !(cancelled && cancelled()))
            std::this_thread::yield();
        return std::max(step, CurrentStep());
    }
    uint32_t ShownPixel()
    {
        FBUF* shown = m_fields.Shown();
        return shown ? shown->GetPixel(width / 2, height / 2) : 0;
    }
    int64_t HandedOver() const { return m_fields.HandedOver(); }

private:
    FIELD_EXCHANGE m_fields;
};

// The graphic of an event is the card its name says (the file read is not what is timed).
class BENCH_SEQUENCE : public SEQ_DOC {
public:
    int LoadEventGraphic(EFFECT* effect) override
    {
        make_solid(*g_preview, effect->GetName() == QStringLiteral("G1") ? g1_colour : g2_colour);
        return 1;
    }
};

struct WORLD {
    WORLD()
    {
        reset_video_world();
        set_current_raster(VIDEO_RASTER(vs_1080i29), vs_1080i29);
        set_world_height(480.0);
        start_command_language();
        set_glyph_manager(&manager);
        preview = std::make_unique<KGEN_DOC>();
        program = std::make_unique<KGEN_DOC>();
        preview->GetRoot();
        program->GetRoot();
        g_preview = preview.get();
        g_program = program.get();
        make_solid(*program, 0xFF000000);
        set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
        set_step_clock(bench_clock);
        set_sequence_output(&output);
        set_trigger_event();
    }
    GLYPH_MEMORY_MANAGER manager;
    std::unique_ptr<KGEN_DOC> preview, program;
    BENCH_OUTPUT output;
};

WORLD& world()
{
    static WORLD made;
    return made;
}

// A fresh run: cut to G1, the dissolve to G2 under way after its first field.
std::unique_ptr<BENCH_SEQUENCE> start_run()
{
    auto sequence = std::make_unique<BENCH_SEQUENCE>();
    EFFECT_SETTINGS cut;
    cut.name = QStringLiteral("G1");
    cut.name_final = true;
    EFFECT_SETTINGS fade = cut;
    fade.name = QStringLiteral("G2");
    fade.rate = 1.0;
    fade.units = units_seconds;
    sequence->Events().AddTail(KPTR<EFFECT>(new CUT_EFFECT(cut)).get());
    sequence->Events().AddTail(KPTR<EFFECT>(new DISSOLVE(fade)).get());
    sequence->Play(0, true);
    return sequence;
}

// Steps until the next field is handed over and shown, or the run ends; the time spent in
// the main thread's steps is added to main_ns.
bool next_field(BENCH_SEQUENCE& sequence, int64_t& main_ns)
{
    const int64_t before = world().output.HandedOver();
    ++g_step;
    while (sequence.IsPlaying()) {
        const auto start = std::chrono::steady_clock::now();
        sequence.PlayStep();
        main_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (world().output.HandedOver() > before) {
            const auto present = std::chrono::steady_clock::now();
            world().output.Present();
            main_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - present)
                           .count();
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}
} // namespace

static void BM_SequenceFieldVsMemcpy(benchmark::State& state)
{
    world();
    KPTR<FBUF> source(new FBUF(width, height));
    KPTR<FBUF> copy(new FBUF(width, height));
    const size_t bytes = size_t(width) * height * 4;
    PAIR_TIMER timer;
    int64_t main_ns = 0;
    int64_t fields = 0;
    std::unique_ptr<BENCH_SEQUENCE> sequence = start_run();
    // The first field of a run brings its pictures in; the fields after it are what repeats.
    int64_t warm_ns = 0;
    next_field(*sequence, warm_ns);
    for (auto _ : state) {
        bool got = false;
        timer.Ours([&] { got = next_field(*sequence, main_ns); });
        if (!got) {
            // The run ended: G2 must be the last field shown; a new run starts untimed.
            const uint32_t last = world().output.ShownPixel();
            if (((last >> 16) & 0xFF) < 0xB0 || (last & 0xFF) > 0x10)
                state.SkipWithError("the last field is not G2");
            state.PauseTiming();
            sequence.reset();
            std::swap(g_preview, g_program);
            make_solid(*g_program, 0xFF000000);
            sequence = start_run();
            next_field(*sequence, warm_ns);
            state.ResumeTiming();
            continue;
        }
        ++fields;
        timer.Peer([&] { std::memcpy(copy->Row(height - 1), source->Row(height - 1), bytes); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    const double ours_us = state.counters["ours_us"];
    state.counters["main_share"] = ours_us > 0 && fields > 0
                                       ? (double(main_ns) / 1000.0 / double(state.iterations())) / ours_us
                                       : 0.0;
    sequence.reset();
}
BENCHMARK(BM_SequenceFieldVsMemcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_SequenceFieldVsMemcpy", "a field of the played sequence (job, play steps, hand-over) / memcpy", 13.0},
    });
}
