// The motion window's graph pane at 1920 x 1080 on a rotation channel of 300 keyframes,
// with the ratios in a table at the end:
// - a keyframe drag step (one mouse move with the button down: the point moved through the
//   motion document, the range fitted, the mapping and the pixel curve made again, the
//   pane painted) against QPainter drawing the same grid, polyline and point marks into a
//   QImage alone, the least such a picture costs; the two pictures are checked to agree
//   at every keyframe's mark and along the grid before timing;
// - a repaint with nothing changed against the same floor.
// Both sides run by turns in every iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"

#include "geometry/curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/graphs/mot_graph_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int keyframes = 300;
constexpr int rotation_channel = 5;

struct PANE {
    std::unique_ptr<MOTION_DOC> document;
    std::unique_ptr<MOT_GRAPH_VIEW> view;
    QImage peer;
    QPoint press;
    int step = 0;

    PANE()
    {
        document = std::make_unique<MOTION_DOC>();
        document->AppendObject(nullptr);
        document->SetCurrentChannel(rotation_channel, nullptr, false);
        std::vector<CURVE_POINT> points;
        for (int i = 0; i < keyframes; ++i) {
            CURVE_POINT p;
            p.x = double(i) / (keyframes - 1);
            p.y = 300.0 * std::sin(i * 0.21);
            p.type = i == 0 ? curve_moveto : curve_lineto;
            points.push_back(p);
        }
        KPTR<CURVE> curve(new CURVE);
        curve->SetPoints(points);
        document->SetChannelCurve(curve.get(), nullptr);
        view.reset(static_cast<MOT_GRAPH_VIEW*>(make_graph_view(QStringLiteral("MOT_X_ROTATE_GRAPH_VIEW"))));
        view->AttachDocument(document.get());
        view->resize(1920, 1080);
        view->show();
        if (view->size() != QSize(1920, 1080))
            view->resize(1920, 1080);
        view->OnInitialUpdate();
        view->RebuildAndRedraw();
        // Painting starts once the window is exposed.
        for (int round = 0; round < 10000 && view->BackBuffer().size() != view->size(); ++round) {
            QCoreApplication::processEvents();
            view->repaint();
        }
        if (view->BackBuffer().size() != view->size()) {
            std::fprintf(stderr, "motion_graph_bench: the pane is never painted\n");
            std::abort();
        }
        peer = QImage(view->size(), QImage::Format_RGB32);
        // The drag holds the middle keyframe.
        const CURVE_POINT& middle = view->PixelPoints()[keyframes / 2];
        press = QPoint(int(middle.x), int(middle.y));
        Send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    }

    ~PANE() { Send(QEvent::MouseButtonRelease, press, Qt::NoButton); }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }

    // One step of the drag, up and down by a pixel in turn.
    void DragStep()
    {
        ++step;
        Send(QEvent::MouseMove, press + QPoint(0, step % 2 ? -1 : 0), Qt::LeftButton);
    }

    void Repaint() { view->repaint(); }

    // The floor: the same fill, grid, polyline and marks drawn into an image.
    void Peer()
    {
        QPainter painter(&peer);
        painter.fillRect(peer.rect(), graph_colour(0x545454));
        const QRect plot = view->PlotRect();
        painter.setPen(QPen(graph_colour(0x383838), 0));
        for (const GRID_LINE& line : view->ValueGrid())
            painter.drawLine(plot.left(), line.pixel, plot.left() + plot.width(), line.pixel);
        for (const GRID_LINE& line : view->TimeGrid())
            painter.drawLine(line.pixel, plot.top(), line.pixel, plot.top() + plot.height());
        const std::vector<CURVE_POINT>& points = view->PixelPoints();
        QPolygon polyline;
        polyline.reserve(int(points.size()));
        for (const CURVE_POINT& p : points)
            polyline << QPoint(int(p.x), int(p.y));
        painter.setPen(QPen(graph_colour(0x00FFFF), 0));
        painter.drawPolyline(polyline);
        for (const CURVE_POINT& p : points)
            painter.fillRect(QRect(int(p.x) - 2, int(p.y) - 2, 4, 4), graph_colour(0x00FFFF));
    }
};

// The pane's picture and the floor's agree where both draw the same thing, or the ratio
// compares different work.
void check_same_picture(PANE& pane)
{
    pane.Repaint();
    pane.Peer();
    const QImage& ours = pane.view->BackBuffer();
    int differing = 0;
    const int current = pane.document->GetCurrentPointIndex();
    int index = 0;
    for (const CURVE_POINT& p : pane.view->PixelPoints()) {
        if (index++ != current && ours.pixel(int(p.x) - 1, int(p.y) - 1) != pane.peer.pixel(int(p.x) - 1, int(p.y) - 1))
            ++differing;
    }
    const QRect plot = pane.view->PlotRect();
    for (const GRID_LINE& line : pane.view->TimeGrid())
        if (ours.pixel(line.pixel, plot.top() + 1) != pane.peer.pixel(line.pixel, plot.top() + 1))
            ++differing;
    if (differing != 0) {
        std::fprintf(stderr, "motion_graph_bench: the pane and the floor disagree at %d places\n", differing);
        std::abort();
    }
}

void BM_DragStepVsPainterFloor(benchmark::State& state)
{
    PANE pane;
    check_same_picture(pane);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { pane.DragStep(); });
        timer.Peer([&] { pane.Peer(); });
        benchmark::DoNotOptimize(pane.peer.constBits());
    }
    timer.Report(state);
}
BENCHMARK(BM_DragStepVsPainterFloor)->Unit(benchmark::kMicrosecond);

void BM_RepaintVsPainterFloor(benchmark::State& state)
{
    PANE pane;
    check_same_picture(pane);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { pane.Repaint(); });
        timer.Peer([&] { pane.Peer(); });
        benchmark::DoNotOptimize(pane.peer.constBits());
    }
    timer.Report(state);
}
BENCHMARK(BM_RepaintVsPainterFloor)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    QApplication qt(argc, argv);
    return run_with_ratio_table(argc, argv, {
        {"BM_DragStepVsPainterFloor", "graph drag step, 300 keyframes at 1080p / QPainter grid+polyline+marks", 2.0},
        {"BM_RepaintVsPainterFloor", "graph repaint, nothing changed / the same floor", 1.1},
    });
}
