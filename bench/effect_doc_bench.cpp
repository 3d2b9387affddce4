// A single frame of an effect through the effect document, warm: a 1920 x 1080 dissolve
// of two solid titles over 60 frames, its held copy reused from frame to frame (one field a
// frame), against a memcpy of the frame, the two by turns in every iteration; the same with
// both fields rendered and interleaved, the frame effect_save writes (goal 4). Before and
// after timing, a frame is checked against the dissolve's mix of the two pictures at its
// position.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <cstring>
#include <memory>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;
constexpr uint32_t outgoing_colour = 0xFF0000C0;
constexpr uint32_t incoming_colour = 0xFFC08000;
constexpr int frames = 60;

KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;

void make_solid(KGEN_DOC& document, uint32_t colour)
{
    KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
    document.SetBackgroundShader(shader.get(), false);
}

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
        make_solid(*program, outgoing_colour);
        make_solid(*preview, incoming_colour);
        set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
        document = std::make_unique<EFFECT_DOC>();
        dissolve = new DISSOLVE();
        dissolve->SetRateUnits(units_frames);
        dissolve->SetRate(double(frames));
    }
    GLYPH_MEMORY_MANAGER manager;
    std::unique_ptr<KGEN_DOC> preview, program;
    std::unique_ptr<EFFECT_DOC> document;
    KPTR<DISSOLVE> dissolve;
};

WORLD& world()
{
    static WORLD made;
    return made;
}

// The frame at the field index as the document renders it.
KPTR<FBUF> effect_frame(int32_t field_index, int32_t how)
{
    KPTR<FBUF> frame(world().document->RenderEffectFrame(world().dissolve.get(), field_index, how));
    KOBJ::FreeTempList();
    return frame;
}

// The frame must be the two pictures mixed at the field's position (both fields, for an
// interleaved frame); a wrong frame ends the benchmark.
bool frame_is_right(benchmark::State& state, const FBUF* frame, int32_t field_index, int32_t how)
{
    if (!frame || frame->Width() != width || frame->Height() != height) {
        state.SkipWithError("no 1920 x 1080 frame");
        return false;
    }
    KPTR<FBUF> outgoing(new FBUF(width, height)), incoming(new FBUF(width, height));
    outgoing->Fill(outgoing_colour);
    incoming->Fill(incoming_colour);
    const int32_t count = 2 * frames;
    const auto mixed = [&](int32_t index) {
        KPTR<FBUF> mix(new FBUF(width, height));
        mix->Mix(*outgoing, *incoming, std::min(1.0, double(index) / double(count)));
        return mix;
    };
    KPTR<FBUF> expected = mixed(how == frame_per_field ? field_index : field_index - field_index % 2);
    if (how == interleave_fields)
        expected->TakeOddField(*mixed(field_index - field_index % 2 + 1));
    const PICTURE_TOLERANCE exact{0.0, 0, 0.0};
    const PICTURE_DIFFERENCE difference =
        compare_pictures(frame->Row(height - 1), width, expected->Row(height - 1), width, width, height, 0);
    if (!difference.Within(exact)) {
        state.SkipWithError(("the frame is not the dissolve's mix: " + difference.Describe(exact)).c_str());
        return false;
    }
    return true;
}

void frames_vs_memcpy(benchmark::State& state, int32_t how)
{
    world();
    KPTR<FBUF> source(new FBUF(width, height));
    KPTR<FBUF> copy(new FBUF(width, height));
    const size_t bytes = size_t(width) * height * 4;
    // The first frame sets the effect up; the frames after it are what repeats.
    const int32_t step = how == frame_per_field ? 1 : 2;
    for (int32_t index : {0, 2 * frames / 3 + 1})
        if (!frame_is_right(state, effect_frame(index, how).get(), index, how))
            return;
    PAIR_TIMER timer;
    int32_t index = 0;
    for (auto _ : state) {
        index = (index + step) % (2 * frames);
        KPTR<FBUF> frame;
        timer.Ours([&] { frame = effect_frame(index, how); });
        timer.Peer([&] { std::memcpy(copy->Row(height - 1), source->Row(height - 1), bytes); });
        benchmark::ClobberMemory();
    }
    // The frames after the first are drawn into the buffers the document kept: the last
    // one must still be the mix at its position.
    index = (index + step) % (2 * frames);
    if (!frame_is_right(state, effect_frame(index, how).get(), index, how))
        return;
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
} // namespace

static void BM_WarmEffectFrameVsMemcpy(benchmark::State& state)
{
    frames_vs_memcpy(state, frame_per_field);
}
BENCHMARK(BM_WarmEffectFrameVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_WarmInterleavedFrameVsMemcpy(benchmark::State& state)
{
    frames_vs_memcpy(state, interleave_fields);
}
BENCHMARK(BM_WarmInterleavedFrameVsMemcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_WarmEffectFrameVsMemcpy", "warm effect_frame of a 1080p dissolve, one field / memcpy", 13.0},
        {"BM_WarmInterleavedFrameVsMemcpy", "effect_save's single frame, both fields interleaved / memcpy", 4.0},
    });
}
