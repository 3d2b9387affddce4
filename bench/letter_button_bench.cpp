// The presets window's eight letter buttons against the renderer alone:
// - from nothing to pictures: eight buttons given the eight default presets' samples and
//   stepped from the idle loop until every picture is there, against KGEN_RENDERER
//   rendering the same eight sample documents at the same size, each pass run to its end
//   (the glyph cache emptied before each side; the pictures compared first);
// - an idle pass with nothing changed: the eight samples set again and each button's idle
//   step, against the same eight renderings.
// Both sides of a pair run by turns in every iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/rescalable.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/style_presets.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int preset_count = 8;
constexpr int button_width = 76;
constexpr int button_height = 64;
const QSize button_size(button_width, button_height);

struct SETUP {
    SETUP()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "letter_button_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
        set_glyph_manager(&manager);
        for (int n = 1; n <= preset_count; ++n) {
            fonts.push_back(make_default_preset_font(n));
            looks.push_back(make_default_preset_look(n));
        }
    }
    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    GLYPH_MEMORY_MANAGER manager;
    std::vector<KPTR<FONT>> fonts;
    std::vector<KPTR<LOOK>> looks;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

void flush_glyphs()
{
    GLYPH_MANAGER_LOCK lock;
    get_glyph_manager()->Flush();
}

std::vector<std::unique_ptr<LETTER_BUTTON>> make_buttons()
{
    std::vector<std::unique_ptr<LETTER_BUTTON>> buttons;
    for (int n = 0; n < preset_count; ++n) {
        buttons.push_back(std::make_unique<LETTER_BUTTON>());
        buttons.back()->resize(button_size);
    }
    return buttons;
}

// The presets window's work: every sample set, then idle steps until no button has more.
int set_and_render(std::vector<std::unique_ptr<LETTER_BUTTON>>& buttons)
{
    SETUP& s = setup();
    for (int n = 0; n < preset_count; ++n)
        buttons[size_t(n)]->SetSample('A', 'a', s.fonts[size_t(n)].get(), s.looks[size_t(n)].get(), 0xFFFFFFFFu, 1.0);
    int steps = 0;
    for (bool more = true; more;) {
        more = false;
        for (auto& button : buttons)
            more |= button->IdleRender() != 0;
        ++steps;
    }
    return steps;
}

// The size of a button's picture: inside its frame.
QSize sample_size()
{
    LETTER_BUTTON button;
    button.resize(button_size);
    return button.SampleSize();
}

// The renderer alone: the same eight documents and passes, each run to its end.
std::vector<KPTR<FBUF>> render_alone()
{
    SETUP& s = setup();
    std::vector<KPTR<FBUF>> pictures;
    static const QSize size = sample_size();
    const LETTER_BUTTON::PASS pass = LETTER_BUTTON::SamplePass(size, 1.0);
    for (int n = 0; n < preset_count; ++n) {
        std::unique_ptr<KGEN_DOC> document =
            LETTER_BUTTON::MakeCharacterDocument('A', 'a', s.fonts[size_t(n)].get(), s.looks[size_t(n)].get());
        KPTR<KGEN_RENDERER> renderer(
            new KGEN_RENDERER(document.get(), nullptr, pass.target, pass.matrix, pass.raster, 4, KGEN_RENDERER::mode_all));
        renderer->Start();
        while (renderer->RenderStep())
            ;
        pictures.emplace_back(renderer->Target());
    }
    return pictures;
}

bool same_pictures(const std::vector<std::unique_ptr<LETTER_BUTTON>>& buttons, const std::vector<KPTR<FBUF>>& alone,
                   std::string* why)
{
    const PICTURE_TOLERANCE exact{0.0, 0, 0.0};
    for (int n = 0; n < preset_count; ++n) {
        FBUF* a = buttons[size_t(n)]->Picture();
        FBUF* b = alone[size_t(n)].get();
        if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) {
            *why = "preset " + std::to_string(n + 1) + ": no picture or another size";
            return false;
        }
        // Rows one after the other (a frame buffer's rows need not be).
        std::vector<uint32_t> pixels_a, pixels_b;
        for (int y = 0; y < a->Height(); ++y) {
            pixels_a.insert(pixels_a.end(), a->Row(y), a->Row(y) + a->Width());
            pixels_b.insert(pixels_b.end(), b->Row(y), b->Row(y) + b->Width());
        }
        const PICTURE_DIFFERENCE d = compare_pictures(pixels_a.data(), a->Width(), pixels_b.data(), b->Width(),
                                                      a->Width(), a->Height(), exact.levels);
        if (!d.Within(exact)) {
            *why = "preset " + std::to_string(n + 1) + ": " + d.Describe(exact);
            return false;
        }
    }
    return true;
}

void BM_EightPresetButtonsVsRendererAlone(benchmark::State& state)
{
    setup();
    {
        auto buttons = make_buttons();
        flush_glyphs();
        set_and_render(buttons);
        std::string why;
        if (!same_pictures(buttons, render_alone(), &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        state.PauseTiming();
        auto buttons = make_buttons();
        flush_glyphs();
        state.ResumeTiming();
        timer.Ours([&] { benchmark::DoNotOptimize(set_and_render(buttons)); });
        state.PauseTiming();
        flush_glyphs();
        state.ResumeTiming();
        timer.Peer([&] { benchmark::DoNotOptimize(render_alone()); });
    }
    timer.Report(state);
}
BENCHMARK(BM_EightPresetButtonsVsRendererAlone)->Unit(benchmark::kMicrosecond);

void BM_UnchangedIdlePassVsRendererAlone(benchmark::State& state)
{
    setup();
    auto buttons = make_buttons();
    set_and_render(buttons);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { benchmark::DoNotOptimize(set_and_render(buttons)); });
        timer.Peer([&] { benchmark::DoNotOptimize(render_alone()); });
    }
    for (auto& button : buttons)
        if (button->PassCount() != 1) {
            state.SkipWithError("an unchanged sample was rendered again");
            return;
        }
    timer.Report(state);
}
BENCHMARK(BM_UnchangedIdlePassVsRendererAlone)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_EightPresetButtonsVsRendererAlone",
             "eight preset buttons from nothing to pictures / the renderer alone", 1.3},
            {"BM_UnchangedIdlePassVsRendererAlone",
             "an idle pass of eight unchanged buttons / the renderer alone", 0.02},
        });
}
