// The motion window's timing view while a bar is dragged, with the ratio in a table at the
// end: one step of the drag in a 1920 x 1100 view of 20 objects (a mouse move by a pixel,
// delivered as the window system delivers it: the motion document's edit, the view's
// regions and its paint into the window's backing store), against QPainter drawing the
// same picture into a QImage and nothing else (the view's drawing recorded once per
// position and played back). Before timing, the view's picture after a step is compared
// with the peer's (picture_match.h, with the tolerance below) and the benchmark fails when
// they differ. The step is also set against the view's own paint of the position into a
// QImage alone, the least a step can cost. The view runs on Qt's offscreen platform, outside the program: no window
// but its own, so nothing else repaints with it.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_timing_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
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

constexpr int view_width = 1920;
constexpr int view_height = 1100;
constexpr int objects = 20;
constexpr int dragged = 10;
// QPicture plays text back through the same rasterizer, so the two sides agree but for the
// odd antialiased edge.
constexpr PICTURE_TOLERANCE same_picture = {0.05, 8, 0.0005};

struct TIMING_SCENE {
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<MOTION_DOC> document;
    std::unique_ptr<MOT_TIMING_VIEW> view;
    QPoint grab;
    QPicture drawn[2];   // the view's drawing with the bar at the grab and a pixel right

    TIMING_SCENE()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "motion_timing_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        document = std::make_unique<MOTION_DOC>();
        view = std::make_unique<MOT_TIMING_VIEW>();
        view->AttachDocument(document.get());
        view->OnInitialUpdate();
        if (document->GetObjectCount() == 0)
            document->MakeDefaultObjects();
        while (document->GetObjectCount() < objects)
            document->AppendObject(nullptr);
        // Bars of different lengths and places, a third of the way in on average.
        for (int i = 0; i < objects; ++i) {
            MOTION_TIMING& timing = document->GetMotionObj(i)->GetMotion()->timing;
            timing.start = 0.02 * i;
            timing.end = 0.4 + 0.025 * i;
        }
        document->SelectObject(0, nullptr, false);
        view->resize(view_width, view_height);
        view->show();
        QApplication::processEvents();
        const TIMING_REGION* bar = view->FindRegion(TIMING_REGION::bar, dragged);
        if (!bar) {
            std::fprintf(stderr, "motion_timing_bench: no bar to drag\n");
            std::abort();
        }
        grab = bar->rect.center();
        Send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
        for (int side = 1; side >= 0; --side) {
            Step(side);
            QPainter painter(&drawn[side]);
            view->render(&painter);
        }
    }
    ~TIMING_SCENE()
    {
        Send(QEvent::MouseButtonRelease, grab, Qt::NoButton);
        view.reset();
        document.reset();
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    // The bar at the grab (side 0) or a pixel right of it (side 1).
    void Step(int side) { Send(QEvent::MouseMove, grab + QPoint(side, 0), Qt::LeftButton); }

    static void Play(const QPicture& picture, QImage& into)
    {
        QPainter painter(&into);
        painter.drawPicture(0, 0, picture);
    }
};

// The view's picture after each step against the peer's of the same position.
void check_same_picture(TIMING_SCENE& scene)
{
    QImage peer(view_width, view_height, QImage::Format_ARGB32_Premultiplied);
    for (int side = 0; side < 2; ++side) {
        scene.Step(side);
        const QImage ours = scene.view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        TIMING_SCENE::Play(scene.drawn[side], peer);
        if (ours.size() != peer.size()) {
            std::fprintf(stderr, "motion_timing_bench: the view is %dx%d, not %dx%d\n", ours.width(), ours.height(),
                         view_width, view_height);
            std::abort();
        }
        const PICTURE_DIFFERENCE difference =
            compare_pictures(reinterpret_cast<const uint32_t*>(ours.constBits()), int(ours.bytesPerLine() / 4),
                             reinterpret_cast<const uint32_t*>(peer.constBits()), int(peer.bytesPerLine() / 4),
                             view_width, view_height, same_picture.levels);
        if (!difference.Within(same_picture)) {
            std::fprintf(stderr, "motion_timing_bench: the view and QPainter drew different pictures: %s\n",
                         difference.Describe(same_picture).c_str());
            std::abort();
        }
    }
    // The steps moved the bar: a drag that edits nothing would time nothing.
    scene.Step(0);
    const double start = scene.document->GetStart(dragged);
    PAINT_COUNTER counter;
    scene.view->installEventFilter(&counter);
    scene.Step(1);
    scene.view->removeEventFilter(&counter);
    if (scene.document->GetStart(dragged) == start || counter.paints != 1) {
        std::fprintf(stderr, "motion_timing_bench: a step of the drag moved nothing or painted %d times\n",
                     counter.paints);
        std::abort();
    }
}

void BM_BarDragStepVsQPainter(benchmark::State& state)
{
    TIMING_SCENE scene;
    check_same_picture(scene);
    QImage peer(view_width, view_height, QImage::Format_ARGB32_Premultiplied);
    PAIR_TIMER timer;
    int side = 0;
    for (auto _ : state) {
        side ^= 1;
        timer.Ours([&] { scene.Step(side); });
        timer.Peer([&] { TIMING_SCENE::Play(scene.drawn[side], peer); });
        benchmark::DoNotOptimize(peer.constBits());
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_BarDragStepVsQPainter)->Unit(benchmark::kMicrosecond);

// The same step against the view's own drawing of the position into a QImage, no event, no
// edit, no backing store: what the step costs beyond painting.
void BM_BarDragStepVsItsPaintAlone(benchmark::State& state)
{
    TIMING_SCENE scene;
    check_same_picture(scene);
    PAIR_TIMER timer;
    int side = 0;
    for (auto _ : state) {
        side ^= 1;
        timer.Ours([&] { scene.Step(side); });
        timer.Peer([&] {
            const QImage picture = scene.view->Render();
            benchmark::DoNotOptimize(picture.constBits());
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_BarDragStepVsItsPaintAlone)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {{"BM_BarDragStepVsQPainter", "bar-drag step, 1920x1100 timing view of 20 objects / QPainter drawing it", 2.0},
         {"BM_BarDragStepVsItsPaintAlone", "the same step / the view's paint alone into a QImage", 2.0}});
}
