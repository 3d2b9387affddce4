// The style window's form against the model work it stands beside:
// - an idle pass with nothing changed: the style document's idle slice, whose form asks
//   whether it shows a stale state (a look of eight details on the Look page), against one
//   full IsEquivalent of that font and that look with copies of them;
// - a typed size: the size field's text applied (one `font_edit` with the size) and the
//   form refreshed on the next idle pass, against the same `font_edit` run alone.
// Both sides of a pair run by turns in every iteration; ratio_table.h prints the goals.
// Before timing, each pair is checked to do the same: the idle pass finds nothing stale
// where the copies are equivalent, and both sizes land in the font (and in the field).
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"

#include "core/rescalable.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "model/look.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace
{
const char* const eight_details =
    "look_replace (look (face (rgb 90 90 90)) (edge size=3.) (shadow distance=8.) (underline) (frame) "
    "(edge size=6.) (shadow distance=12.) (face (rgb 10 20 30)))";

struct SETUP {
    SETUP()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "style_form_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
        set_glyph_manager(&glyphs);
        set_doc_manager(&manager);
        register_standard_templates(manager);
        style = get_style_doc(create_hidden);
        if (!style)
            return;
        view = style_view_of(style);
        if (!view) {
            own_view = std::make_unique<STYLE_VIEW>();
            own_view->AttachDocument(style);
            view = own_view.get();
        }
        view->resize(300, 640);
        view->OnInitialUpdate();
        execute_command_text(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=40."));
        execute_command_text(QString::fromLatin1(eight_details));
    }
    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    GLYPH_MEMORY_MANAGER glyphs;
    DOC_MANAGER manager;
    STYLE_DOC* style = nullptr;
    STYLE_VIEW* view = nullptr;
    std::unique_ptr<STYLE_VIEW> own_view;
};
SETUP& setup()
{
    static SETUP s;
    return s;
}

void BM_UnchangedIdlePassVsIsEquivalent(benchmark::State& state)
{
    SETUP& s = setup();
    if (!s.style || !s.view) {
        state.SkipWithError("no style window");
        return;
    }
    s.view->OnCommand(id_look_page);
    s.style->OnIdleWork();
    KPTR<FONT> font_copy(static_cast<FONT*>(s.style->GetFont()->Clone()));
    KPTR<LOOK> look_copy(static_cast<LOOK*>(s.style->GetLook()->Clone()));
    if (s.style->GetLook()->GetDetailCount() != 8 || s.view->IsStale() ||
        !s.style->GetFont()->IsEquivalent(font_copy.get()) || !s.style->GetLook()->IsEquivalent(look_copy.get())) {
        state.SkipWithError("the pass and the comparison do not agree that nothing changed");
        return;
    }
    // Each timed turn runs its side a number of times: one pass takes about as long as the
    // two clock readings around it, which would otherwise weigh on our side far more than
    // on the peer's. The ratio is per pass and per comparison all the same.
    constexpr int per_turn = 16;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            for (int i = 0; i < per_turn; ++i)
                benchmark::DoNotOptimize(s.style->OnIdleWork());
        });
        timer.Peer([&] {
            for (int i = 0; i < per_turn; ++i)
                benchmark::DoNotOptimize(s.style->GetFont()->IsEquivalent(font_copy.get()) &&
                                         s.style->GetLook()->IsEquivalent(look_copy.get()));
        });
    }
    if (s.view->IsStale()) {
        state.SkipWithError("the form went stale without a change");
        return;
    }
    timer.Report(state);
}
BENCHMARK(BM_UnchangedIdlePassVsIsEquivalent)->Unit(benchmark::kMicrosecond);

void BM_TypedSizeAppliedAndShownVsFontEdit(benchmark::State& state)
{
    SETUP& s = setup();
    if (!s.style || !s.view) {
        state.SkipWithError("no style window");
        return;
    }
    s.view->OnCommand(id_font_page);
    s.style->OnIdleWork();
    auto* size = qobject_cast<NUM_EDIT*>(s.view->Control(id_size));
    if (!size) {
        state.SkipWithError("no size field");
        return;
    }
    // Each side sets its own sizes, so that every turn changes the font.
    double ours_size = 40.0, peer_size = 41.0;
    auto ours = [&] {
        ours_size = ours_size == 40.0 ? 42.0 : 40.0;
        size->setText(QString::number(ours_size));
        s.view->ApplyChanges();
        s.style->OnIdleWork();
    };
    auto peer = [&] {
        peer_size = peer_size == 41.0 ? 43.0 : 41.0;
        execute_command_undoable(QStringLiteral("font_edit size=%1.").arg(peer_size) + QChar(4));
    };
    ours();
    const bool ours_lands = s.style->GetFont()->size == ours_size && size->text().toDouble() == ours_size;
    peer();
    const bool peer_lands = s.style->GetFont()->size == peer_size;
    if (!ours_lands || !peer_lands) {
        state.SkipWithError("the typed size and the command do not both land in the font");
        return;
    }
    s.style->OnIdleWork();
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours(ours);
        timer.Peer(peer);
    }
    timer.Report(state);
}
BENCHMARK(BM_TypedSizeAppliedAndShownVsFontEdit)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_UnchangedIdlePassVsIsEquivalent",
             "style form: an unchanged idle pass (8 details) / IsEquivalent of font and look", 0.1},
            {"BM_TypedSizeAppliedAndShownVsFontEdit",
             "style form: a typed size applied and shown / font_edit alone", 1.5},
        });
}
