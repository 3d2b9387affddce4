// The title view, with the ratio in a table at the end:
// - one key typed at the end of a field of 300 letters, from the key event to the view
//   painted again (the letter command with its undo step, the layout, the flush, the render
//   of the changed band, the markers, the paint, the work queued for the end of the event
//   loop's pass), against a render of the same band alone
//   by a renderer of the same size on the same graphic (the glyphs cached, as they are for
//   the view). Between two keys the idle loop's quiet pass runs to its end, as it does
//   between an operator's keys (outside the timing: what it leaves to make again, the key
//   pays for).
// The program runs in this process on Qt's offscreen platform, video offline, so that the
// view renders at its own size as an editing window does. Both sides run by turns in every
// iteration; ratio_table.h prints the goal. The keystroke's stages are timed too, each its
// fastest round (stage_*_us: the key event with its command and undo step, which already
// lays the field out, renders the band and paints it when the view refreshes at once; then
// the flush, render and paint left over; the work queued for the pass's end), so that what
// is left of the cost can be read by stage; stage_quiet_us is the quiet pass after the key.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"
#include "bench/view_peer.h"

#include "editviews/titleview/kgen_view.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "platform/frame_window.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/idle_loop.h"
#include "shell/doc_manager.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>

namespace
{
constexpr int letter_count = 300;

// The stages of a keystroke, in order.
enum KEY_STAGE { stage_key, stage_flush, stage_render, stage_paint, stage_posted, stage_quiet, stage_count };
const char* const stage_names[stage_count] = {"stage_key_us",   "stage_flush_us",  "stage_render_us",
                                               "stage_paint_us", "stage_posted_us", "stage_quiet_us"};

// Times the stages of one round; each stage keeps its fastest round.
class STAGE_TIMES {
public:
    template <typename F>
    void Time(KEY_STAGE stage, F&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        m_round[stage] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    void EndRound()
    {
        for (int stage = 0; stage < stage_count; ++stage) {
            m_best[stage] = std::min(m_best[stage], m_round[stage]);
            m_round[stage] = 0.0;
        }
    }
    void Report(benchmark::State& state) const
    {
        for (int stage = 0; stage < stage_count; ++stage)
            if (m_best[stage] < std::numeric_limits<double>::max())
                state.counters[stage_names[stage]] = m_best[stage];
    }

private:
    std::array<double, stage_count> m_round{};
    std::array<double, stage_count> m_best = [] {
        std::array<double, stage_count> best;
        best.fill(std::numeric_limits<double>::max());
        return best;
    }();
};

void run(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

// The program, started once for the run with folders of its own (a copy the user has
// running is not the one measured).
struct PROGRAM {
    PROGRAM()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "title_view_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        started = app->InitInstance();
        if (!started)
            return;
        run(QStringLiteral("channel offline"));
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        if (!document)
            return;
        get_doc_manager()->SetActiveDocument(document, false);
        view = dynamic_cast<KGEN_VIEW*>(document->GetView());
        if (!view)
            return;
        child_frame_of(view)->resize(740, 520);
        // Four rows of white text with a black edge across the screen.
        QString text;
        while (text.size() < letter_count)
            text += QStringLiteral("Evening news from the town hall ");
        text.truncate(letter_count);
        run(QStringLiteral("@root = root"));
        run(QStringLiteral("field box=(fbox 200 -200 -300 300) font=(font \"Liberation Sans\" size=36.) "
                           "look=(look (face @white) (edge @black size=4.)) string=\"%1\"")
                .arg(text));
        document->GetCurrentField(KGEN_DOC::field_place_cursor);
        run(QStringLiteral("text_cursor end"));
        Settle();
    }
    ~PROGRAM()
    {
        if (app)
            app->ExitInstance();
    }

    void Key(int key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &release);
    }
    // The idle work to its end, the window painted and what the pass left queued for its end
    // (the status bar's coalesced refresh) done; each stage timed when times are given.
    void Settle(STAGE_TIMES* times = nullptr)
    {
        STAGE_TIMES untimed;
        STAGE_TIMES& at = times ? *times : untimed;
        at.Time(stage_flush, [&] { document->FlushDirtyRegion(); });
        while (view->HasRenderWorkDue()) {
            int more = 0;
            at.Time(stage_render, [&] { more = view->OnIdle(0); });
            if (more == 0)
                at.Time(stage_flush, [&] { document->FlushDirtyRegion(); });
        }
        at.Time(stage_paint, [&] { view->PaintPending(); });
        at.Time(stage_posted, [&] { QCoreApplication::sendPostedEvents(); });
    }
    // The idle loop's passes after the event queue ran dry, to the quiet pass's end (the
    // count only guards against a loop that never ends).
    void QuietPass(STAGE_TIMES* times = nullptr)
    {
        STAGE_TIMES untimed;
        STAGE_TIMES& at = times ? *times : untimed;
        at.Time(stage_quiet, [] {
            for (int count = 0; count < 1000 && idle_loop().OnIdle(count) != 0; ++count) {
            }
        });
    }

    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    bool started = false;
    KGEN_DOC* document = nullptr;
    KGEN_VIEW* view = nullptr;
};
std::unique_ptr<PROGRAM>& program_slot()
{
    static std::unique_ptr<PROGRAM> slot;
    return slot;
}
PROGRAM& program()
{
    if (!program_slot())
        program_slot() = std::make_unique<PROGRAM>();
    return *program_slot();
}

void BM_KeystrokeToPaintedViewVsBandRender(benchmark::State& state)
{
    PROGRAM& p = program();
    if (!p.view) {
        state.SkipWithError("the program did not start");
        return;
    }
    KGEN_RENDERER* view_renderer = p.view->GetRenderer();
    FBUF* picture = p.view->Picture();
    if (!view_renderer || !picture) {
        state.SkipWithError("the view has no renderer");
        return;
    }
    // The peer: a renderer of the view's size and matrix with a buffer of its own.
    const INT_RECT rect(0, 0, picture->Width(), picture->Height());
    KPTR<KGEN_RENDERER> band = view_peer_renderer(p.document, *view_renderer, *picture);
    band->RenderAll();
    PAIR_TIMER timer;
    STAGE_TIMES stages;
    INT_RECT changed;
    for (auto _ : state) {
        timer.Ours([&] {
            stages.Time(stage_key, [&] { p.Key(Qt::Key_X, QStringLiteral("x")); });
            p.Settle(&stages);
        });
        changed = p.view->LastPassRect();
        timer.Peer([&] {
            band->InvalidateRect(changed);
            band->RenderAll();
        });
        // The quiet pass after the key, then the letter goes again, and the quiet pass before
        // the next key; all outside the timing.
        state.PauseTiming();
        p.QuietPass(&stages);
        stages.EndRound();
        p.Key(Qt::Key_Backspace, QString());
        p.Settle();
        band->InvalidateRect(p.view->LastPassRect());
        band->RenderAll();
        p.QuietPass();
        state.ResumeTiming();
    }
    state.counters["band_px"] = double(changed.Width()) * changed.Height();
    state.counters["letters"] = double(p.document->GetCurrentFieldText().size());
    timer.Report(state);
    stages.Report(state);
}
BENCHMARK(BM_KeystrokeToPaintedViewVsBandRender)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    const int result =
        run_with_ratio_table(argc, argv, {
            {"BM_KeystrokeToPaintedViewVsBandRender", "one key in a 300-letter field, painted / its band rendered", 1.5},
        });
    // The program ends before the statics it uses go.
    program_slot().reset();
    return result;
}
