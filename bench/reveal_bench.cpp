// One letter revealed in a 300-letter 1080p title, from the count change to the picture on
// the display's presented buffer (the letters switched, the changed band rendered and put
// into the draw buffer, the buffers swapped), against:
// - the renderer's pass over the same band alone (the same letter switched in a copy of the
//   title, its area invalidated, the pass run to its end), both pictures compared after the
//   run; goal at most 1.5 times;
// - a memcpy of the 1080p frame; goal at most 13 times.
// The count goes up and down by one in turns, so every round shows one more or one fewer.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/letter_title.h"
#include "bench/ratio_table.h"

#include "core/rescalable.h"
#include "core/world_coords.h"
#include "effects/effect_documents.h"
#include "effects/reveal.h"
#include "klang/command_language.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"

#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int rows = 10;
constexpr int row_letters = 30;
// The letter that comes and goes: in the middle of the title.
constexpr int shown_before = 150;

KGEN_DOC* g_title = nullptr;

struct SETUP {
    SETUP()
    {
        set_default_world(frame_width, frame_height, 640.0 * 16 / 9, 480.0);
        start_command_language();
        set_glyph_manager(&manager);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        set_effect_document_hooks({[] { return g_title; }, [] { return g_title; }});
    }
    BENCH_FOLDERS folders;
    GLYPH_MEMORY_MANAGER manager;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

// Ten rows of thirty letters in white over a dark blue background.
void fill_title(KGEN_DOC& document)
{
    fill_letter_title(document, DRECT(-540, 220, 540, -220), rows, row_letters, 0xFF200040);
}

// The n-th letter that is not blank (from 0).
LETTER* letter_at(KGEN_DOC& document, int n)
{
    for (LETTER* letter = document.GetField(1)->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
        if (!letter->IsBlank() && n-- == 0)
            return letter;
    return nullptr;
}

struct SCENE {
    KGEN_DOC title;     // the reveal's
    KGEN_DOC copy;      // the renderer's alone
    KPTR<REVEAL> reveal;
    KPTR<KGEN_RENDERER> renderer;
    KPTR<FBUF> frame, frame_copy;
    LETTER* letter = nullptr;
    bool up = true;

    SCENE() : frame(new FBUF(frame_width, frame_height)), frame_copy(new FBUF(frame_width, frame_height))
    {
        setup();
        fill_title(title);
        fill_title(copy);
        g_title = &title;
        reveal = new REVEAL();
        reveal->SetHasOutput(true);
        reveal->StartJob();   // no sequence: the display and the first picture, no worker
        reveal->ShowCount(shown_before);
        reveal->RenderAndPresent();
        reveal->SwapBuffers();
        reveal->RenderAndPresent();   // both buffers hold the count
        reveal->SwapBuffers();

        const VIDEO_RASTER raster = render_current_raster();
        const INT_RECT rect(0, 0, raster.Width(), raster.Height());
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), rect);
        renderer = new KGEN_RENDERER(&copy, nullptr, rect, transform, raster, 4, KGEN_RENDERER::mode_all);
        renderer->no_stored_bitmap = true;
        for (int n = shown_before; n < rows * row_letters; ++n)
            letter_at(copy, n)->SetShow(0);
        renderer->InvalidateRect(rect);
        renderer->RenderAll();
        letter = letter_at(copy, shown_before);
    }
    ~SCENE()
    {
        reveal->EndJob();
        g_title = nullptr;
    }

    void RevealOne()
    {
        reveal->ShowCount(up ? shown_before + 1 : shown_before);
        reveal->RenderAndPresent();
        reveal->SwapBuffers();
    }
    void RenderOne()
    {
        letter->SetShow(up ? 1 : 0);
        letter->InvalidateArea();
        renderer->InvalidateWorldRect(copy.GetDirtyRect());
        copy.ClearDirtyRect();
        renderer->RenderAll();
    }
    // The copy shown as the reveal shows it now (the last count went up when up is false).
    void MatchCopy()
    {
        letter->SetShow(up ? 0 : 1);
        letter->InvalidateArea();
        renderer->InvalidateWorldRect(copy.GetDirtyRect());
        copy.ClearDirtyRect();
        renderer->RenderAll();
    }
    // Both sides show the same picture.
    bool Same() const
    {
        const GRAPHIC* shown = reveal->GetDisplay()->GetShownGraphic();
        const FBUF* a = shown ? shown->Buffer() : nullptr;
        const FBUF* b = renderer->Target();
        if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height())
            return false;
        for (int y = 0; y < a->Height(); ++y)
            if (std::memcmp(a->Row(y), b->Row(y), size_t(a->Width()) * 4) != 0)
                return false;
        return true;
    }
};

void check(benchmark::State& state, const SCENE& scene)
{
    if (!scene.Same())
        state.SkipWithError("the reveal's presented picture differs from the renderer's");
}
} // namespace

static void BM_RevealCountVsRendererBand(benchmark::State& state)
{
    SCENE scene;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { scene.RevealOne(); });
        timer.Peer([&] { scene.RenderOne(); });
        scene.up = !scene.up;
        benchmark::ClobberMemory();
    }
    check(state, scene);
    timer.Report(state);
}
BENCHMARK(BM_RevealCountVsRendererBand)->Unit(benchmark::kMicrosecond);

static void BM_RevealCountVsMemcpy(benchmark::State& state)
{
    SCENE scene;
    PAIR_TIMER timer;
    const size_t bytes = size_t(frame_width) * frame_height * 4;
    for (auto _ : state) {
        timer.Ours([&] { scene.RevealOne(); });
        timer.Peer([&] { std::memcpy(scene.frame_copy->Row(frame_height - 1), scene.frame->Row(frame_height - 1), bytes); });
        scene.up = !scene.up;
        benchmark::ClobberMemory();
    }
    scene.MatchCopy();
    check(state, scene);
    timer.Report(state);
}
BENCHMARK(BM_RevealCountVsMemcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_RevealCountVsRendererBand", "reveal: count change to presented / renderer's band pass", 1.5},
        {"BM_RevealCountVsMemcpy", "reveal: count change to presented / memcpy of the frame", 13.0},
    });
}
