// The character map's 260 cells painted against QPainter::drawText of the same 260
// characters in the same font at the same places on a picture of the same size: the map's
// grid rendered into a picture (its background, the font, the blank cells left out, each
// character placed in its cell), the peer drawing the characters alone. The bench fails
// when the map does not show the block's 256 characters.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"

#include "editviews/textinput/international_window.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace
{
struct SETUP {
    SETUP()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "character_map_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        view = std::make_unique<INTERNATIONAL_VIEW>();
        view->FillCharacterSets();
        // 256 characters the default faces draw, and four blank cells after them.
        view->BlockCombo()->setCurrentIndex(view->BlockCombo()->findText(QStringLiteral("Latin Extended Additional")));
        view->resize(252, 590);
    }
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<INTERNATIONAL_VIEW> view;
};

SETUP& setup()
{
    static SETUP made;
    return made;
}

void BM_MapCellsVsDrawText(benchmark::State& state)
{
    INTERNATIONAL_VIEW& view = *setup().view;
    QWidget* grid = view.Grid();
    int shown = 0;
    for (int i = 0; i < INTERNATIONAL_VIEW::cell_count; ++i)
        shown += view.ShownCode(i) ? 1 : 0;
    if (shown != 256) {
        state.SkipWithError("the map does not show the block's 256 characters");
        return;
    }
    QImage ours(grid->size(), QImage::Format_ARGB32_Premultiplied);
    QImage peer(grid->size(), QImage::Format_ARGB32_Premultiplied);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            QPainter painter(&ours);
            grid->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        timer.Peer([&] {
            QPainter painter(&peer);
            painter.setFont(view.MapFont());
            for (int i = 0; i < INTERNATIONAL_VIEW::cell_count; ++i) {
                if (!view.ShownCode(i))
                    continue;
                const QRect& cell = view.Cell(i).rect;
                painter.drawText(cell.x() + 4, cell.bottom() - 4, QString(QChar{view.ShownCode(i)}));
            }
        });
    }
    timer.Report(state);
}
BENCHMARK(BM_MapCellsVsDrawText)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_MapCellsVsDrawText",
                                     "the character map's 260 cells painted / QPainter::drawText of them", 1.5},
                                });
}
