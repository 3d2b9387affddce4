// The on-air clocks, with the ratio in a table at the end:
// - one refresh of the clocks window with ten countdowns (500 hours) in tenths, four bound to
//   layers of a twenty-layer title: the clock texts taken, the changes sent on the clock
//   channel to the title view, the four layers' texts set and laid out, the
//   changed band rendered and the view painted; against a render of the same band alone by
//   a renderer of the view's size on the same graphic (the glyphs cached, as they are for the
//   view). Both draw the same picture (checked).
// The program runs in this process on Qt's offscreen platform, video offline, on a clock the
// benchmark moves a tenth of a second each round. Both sides run by turns in every
// iteration; ratio_table.h prints the goal.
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
#include "shell/doc_manager.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"
#include "video/clock_list.h"
#include "video/clocks_view.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int clock_count = 10;
constexpr int bound_count = 4;
constexpr int layer_count = 20;

void run(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

// The clocks' time: moved by the benchmark only.
class BENCH_TIME : public CLOCK_TIME {
public:
    int64_t TickMs() override { return tick; }
    int64_t LocalDayMs() override { return 36000000; }
    int64_t EpochMs() override { return 1797000000000 + tick; }
    int64_t tick = 1000000;
};

struct PROGRAM {
    PROGRAM()
    {
        previous_time = set_clock_time(&time);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "clocks_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        // Ten countdowns in tenths, kept where the clocks window reads them.
        CLOCK_LIST list;
        for (int i = 1; i <= clock_count; ++i) {
            // Long enough that no run reaches zero.
            auto clock = std::make_unique<CClock>(0, 500, 0, 0);
            CClock::CONFIG config;
            config.type = CClock::countdown;
            config.tenths = true;
            config.hour_separator = QStringLiteral(":");
            config.minute_separator = QStringLiteral(":");
            clock->SetConfig(config);
            list.Insert(i, std::move(clock));
        }
        QString error;
        if (!save_clocks_file(clocks_file_path(), list, {}, &error))
            return;
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        if (!app->InitInstance())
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
        // The clocks window, hidden, reads the clocks.
        get_clocks_document(create_hidden);
        clocks = CLOCKS_VIEW::Instance();
        if (!clocks)
            return;
        get_doc_manager()->SetActiveDocument(document, false);
        // Twenty layers in five rows of four; the first row's four show clocks 1 to 4.
        run(QStringLiteral("@root = root"));
        for (int i = 0; i < layer_count; ++i) {
            const int row = i / 4;
            const int column = i % 4;
            const int top = 200 - 80 * row;
            const int left = -340 + 170 * column;
            const QString usage = i < bound_count ? QStringLiteral("string_usage=clock automation_id=%1").arg(i + 1)
                                                  : QStringLiteral("string=\"Layer %1\"").arg(i + 1);
            run(QStringLiteral("field box=(fbox %1 %2 %3 %4) font=(font \"Liberation Sans\" size=28.) "
                               "look=(look (face @white) (edge @black size=3.)) %5")
                    .arg(top)
                    .arg(top - 70)
                    .arg(left)
                    .arg(left + 160)
                    .arg(usage));
        }
        for (int row = 0; row < clock_count; ++row)
            clocks->StartRow(row);
        Step();
        Settle();
    }
    ~PROGRAM()
    {
        if (app)
            app->ExitInstance();
        set_clock_time(previous_time);
    }

    // The clocks' refresh a tenth of a second on (its notices reach the title view at once).
    void Step()
    {
        time.tick += 100;
        clocks->Refresh();
    }
    // The idle work to its end and the window painted; the band every pass drew.
    INT_RECT Settle()
    {
        INT_RECT drawn;
        document->FlushDirtyRegion();
        while (view->HasRenderWorkDue()) {
            if (view->OnIdle(0) == 0)
                document->FlushDirtyRegion();
            drawn.UnionWith(view->LastPassRect());
        }
        view->PaintPending();
        QCoreApplication::sendPostedEvents();
        return drawn;
    }

    BENCH_FOLDERS folders;
    BENCH_TIME time;
    CLOCK_TIME* previous_time = nullptr;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    KGEN_DOC* document = nullptr;
    KGEN_VIEW* view = nullptr;
    CLOCKS_VIEW* clocks = nullptr;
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

bool same_pixels(const FBUF& a, const FBUF& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

void BM_ClockRefreshToPaintedViewVsBandRender(benchmark::State& state)
{
    PROGRAM& p = program();
    if (!p.view || !p.clocks) {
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
    // The first render of a new renderer leaves pictures it had to build for later: a second
    // one draws the graphic whole, as the view shows it.
    band->RenderAll();
    band->InvalidateRect(rect);
    band->RenderAll();
    if (!band->Target() || !same_pixels(*band->Target(), *picture)) {
        state.SkipWithError("the band renderer does not draw the view's picture");
        return;
    }
    PAIR_TIMER timer;
    INT_RECT changed;
    bool checked = false;
    for (auto _ : state) {
        timer.Ours([&] {
            p.Step();
            changed = p.Settle();
        });
        timer.Peer([&] {
            band->InvalidateRect(changed);
            band->RenderAll();
        });
        if (!checked) {
            state.PauseTiming();
            checked = true;
            if (!band->Target() || !same_pixels(*band->Target(), *p.view->Picture())) {
                state.SkipWithError("the view and the band renderer drew different pictures");
                return;
            }
            state.ResumeTiming();
        }
    }
    state.counters["band_px"] = double(changed.Width()) * changed.Height();
    timer.Report(state);
}
BENCHMARK(BM_ClockRefreshToPaintedViewVsBandRender)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    const int result = run_with_ratio_table(
        argc, argv,
        {
            {"BM_ClockRefreshToPaintedViewVsBandRender",
             "a clocks refresh (10 in tenths, 4 bound of 20 layers), painted / the 4 layers' band rendered", 1.5},
        });
    program_slot().reset();
    return result;
}
