// The curve editor, with the ratios in a table at the end:
// - one step of a point dragged in a 1920 x 1080 editor over a rendered title (a curve of
//   500 points with their markers, the snapshot of the title under them): a mouse move by a
//   pixel, delivered as the window system delivers it, the curve worked out with the point
//   moved and the window painted again at once, against QPainter drawing the same picture
//   into a QImage and nothing else (the snapshot, the curve and its markers at the same
//   position, by the editor's own drawing code). Before timing, what the screen shows after
//   a step is compared with the peer's (picture_match.h, the tolerance below) and the
//   benchmark fails when they differ, or when a step painted the window other than once.
// - a freehand stroke of 2,000 points fitted into a curve (the stroke mapped into the
//   field's coordinates, the fit, the curve made from it) against the fitter alone on the
//   same points.
// The program runs in this process on Qt's offscreen platform, video offline; the editor is
// opened on a title with a text field as the operator opens it.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "motionedit/curve/curve_view.h"
#include "platform/frame_window.h"
#include "render/curve_tracer.h"
#include "geometry/polydata.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int view_width = 1920;
constexpr int view_height = 1080;
constexpr int curve_points = 500;
constexpr int stroke_points = 2000;
constexpr int dragged = curve_points / 2;
// Both sides draw through the same rasterizer: the two agree but for the odd pixel.
constexpr PICTURE_TOLERANCE same_picture = {0.05, 8, 0.0005};

// Counts the paints a widget gets: a step that painted nothing would time nothing.
class PAINT_COUNTER : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void run(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "curve_editor_bench: %s\n", what);
    std::abort();
}

struct EDITOR {
    EDITOR()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "curve_editor_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        if (!app->InitInstance())
            fail("the program did not start");
        run(QStringLiteral("channel offline"));
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        if (!document)
            fail("no preview graphic");
        get_doc_manager()->SetActiveDocument(document, false);
        run(QStringLiteral("@root = root"));
        run(QStringLiteral("field box=(fbox 200 -200 -300 300) font=(font \"Liberation Sans\" size=48.) "
                           "look=(look (face @white) (edge @black size=4.)) string=\"Evening news from the town hall\""));
        Settle();
        auto* main = static_cast<MAIN_FRAME*>(app->MainFrame());
        main->RunCommand(33177);
        Settle();
        CURVE_DOC* curve_doc = get_curve_doc(create_never);
        CHILD_FRAME* frame = curve_doc ? frame_of_document(curve_doc) : nullptr;
        view = frame ? frame->findChild<CURVE_VIEW*>() : nullptr;
        if (!view)
            fail("Edit Baseline opened no curve editor");
        frame->ActivateFrame();
        // The whole window on the desktop, so that a paint covers all of it.
        app->MainFrame()->resize(view_width + 400, view_height + 400);
        frame->move(0, 0);
        frame->resize(frame->size() + QSize(view_width, view_height) - view->size());
        Settle();
        if (view->size() != QSize(view_width, view_height))
            fail("the editor could not be given its size");
        // A wave of points across the screen, in the field's coordinates.
        QString points;
        const double w = world_units_per_line() * 6 * 16 / 9;
        for (int i = 0; i < curve_points; ++i) {
            const double t = double(i) / (curve_points - 1);
            points += QStringLiteral(" (point %1 %2)").arg(-0.45 * w + 0.9 * w * t).arg(100 * std::sin(t * 40));
        }
        run(QStringLiteral("curve_append (curve moveto%1)").arg(points));
        Settle();
        view->SetMode(CURVE_VIEW::mode_edit);
        curve_doc->SetSelected(dragged);
        view->GrabGraphic();
        if (!view->HasSnapshot())
            fail("the editor took no snapshot of the title");
        const CURVE_POINT* p = curve_doc->GetCurve()->GetPoint(dragged);
        grab = view->WorldToScreen(DPOINT(p->x, p->y)).toPoint();
        Send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    }
    ~EDITOR()
    {
        Send(QEvent::MouseButtonRelease, grab, Qt::NoButton);
        if (app)
            app->ExitInstance();
    }

    void Settle()
    {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // The point at the grab (side 0) or a pixel right of it (side 1).
    void Step(int side) { Send(QEvent::MouseMove, grab + QPoint(side, 0), Qt::LeftButton); }

    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    KGEN_DOC* document = nullptr;
    CURVE_VIEW* view = nullptr;
    QPoint grab;
};
EDITOR& editor()
{
    static std::unique_ptr<EDITOR> slot = std::make_unique<EDITOR>();
    return *slot;
}

void check_same_picture(EDITOR& e)
{
    QImage pictures[2];
    for (int side = 0; side < 2; ++side) {
        e.Step(side);
        // What the window shows: the screen, where a step paints only what changed.
        const QPoint at = e.view->mapToGlobal(QPoint(0, 0));
        const QImage ours = QGuiApplication::primaryScreen()
                                ->grabWindow(0, at.x(), at.y(), view_width, view_height)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage peer = e.view->Render();
        if (ours.size() != peer.size() || peer.size() != QSize(view_width, view_height))
            fail("the editor's picture is not of its size");
        const PICTURE_DIFFERENCE difference =
            compare_pictures(reinterpret_cast<const uint32_t*>(ours.constBits()), int(ours.bytesPerLine() / 4),
                             reinterpret_cast<const uint32_t*>(peer.constBits()), int(peer.bytesPerLine() / 4),
                             view_width, view_height, same_picture.levels);
        if (!difference.Within(same_picture)) {
            std::fprintf(stderr, "curve_editor_bench: the editor and QPainter drew different pictures: %s\n",
                         difference.Describe(same_picture).c_str());
            std::abort();
        }
        pictures[side] = peer;
    }
    // The two positions differ, and a step paints the window once: a step that moved or
    // painted nothing would time nothing.
    if (pictures[0] == pictures[1])
        fail("a step of the drag moved nothing");
    PAINT_COUNTER counter;
    e.view->installEventFilter(&counter);
    e.Step(1);
    e.Step(0);
    e.view->removeEventFilter(&counter);
    if (counter.paints != 2) {
        std::fprintf(stderr, "curve_editor_bench: two steps painted %d times\n", counter.paints);
        std::abort();
    }
}

void BM_PointDragStepVsQPainter(benchmark::State& state)
{
    EDITOR& e = editor();
    check_same_picture(e);
    PAIR_TIMER timer;
    int side = 0;
    for (auto _ : state) {
        side ^= 1;
        timer.Ours([&] { e.Step(side); });
        timer.Peer([&] {
            const QImage picture = e.view->Render();
            benchmark::DoNotOptimize(picture.constBits());
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_PointDragStepVsQPainter)->Unit(benchmark::kMicrosecond);

// A hand's stroke: a wide loop with a wobble, a point every pixel or so.
std::vector<QPoint> hand_stroke()
{
    std::vector<QPoint> stroke;
    for (int i = 0; i < stroke_points; ++i) {
        const double t = double(i) / (stroke_points - 1);
        const double angle = t * 2.5 * 2 * M_PI;
        stroke.emplace_back(int(std::lround(960 + (600 + 40 * std::sin(t * 31)) * std::cos(angle) * (0.4 + 0.6 * t))),
                            int(std::lround(540 + (350 + 30 * std::cos(t * 17)) * std::sin(angle) * (0.4 + 0.6 * t))));
    }
    return stroke;
}

void BM_FitStrokeVsFitterAlone(benchmark::State& state)
{
    EDITOR& e = editor();
    const std::vector<QPoint> stroke = hand_stroke();
    std::vector<DPOINT> world;
    for (const QPoint& p : stroke)
        world.push_back(e.view->ScreenToWorld(p));
    const double tolerance = e.view->LooseFit() ? CURVE_VIEW::loose_tolerance : CURVE_VIEW::tight_tolerance;
    // Both sides fit the same: the editor's curve has the fitter's points, scaled.
    e.view->SetStroke(stroke);
    KPTR<CURVE> ours = e.view->FitStroke();
    KPTR<POLYDATA> alone = fit_curve_points(world, false, tolerance, 3, 0.009, 15);
    if (!ours || !alone || ours->Count() < 2 || alone->Count() < 2)
        fail("the stroke gave no curve");
    PAIR_TIMER timer;
    for (auto _ : state) {
        e.view->SetStroke(stroke);
        timer.Ours([&] {
            KPTR<CURVE> curve = e.view->FitStroke();
            benchmark::DoNotOptimize(curve.get());
        });
        timer.Peer([&] {
            KPTR<POLYDATA> fitted = fit_curve_points(world, false, tolerance, 3, 0.009, 15);
            benchmark::DoNotOptimize(fitted.get());
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_FitStrokeVsFitterAlone)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {{"BM_PointDragStepVsQPainter",
          "point-drag step, 1920x1080 curve editor, 500 points over a title / QPainter drawing it", 1.5},
         {"BM_FitStrokeVsFitterAlone", "fitting a 2,000-point stroke / the fitter alone", 1.2}});
}
