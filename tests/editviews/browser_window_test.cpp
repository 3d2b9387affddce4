// The file browser's frame snaps to whole cells: whichever edge or corner is dragged, the
// opposite one stays where it was, and the size keeps within eight cells by ten rows.
#include "editviews/browsers/browser_view.h"

#include <QRect>
#include <QSize>
#include <gtest/gtest.h>

namespace
{
// Feeds a table of proposed rectangles, each derived from one starting frame, to
// BROWSER_VIEW::SnapPlacement and compares position and size together. Every case starts again
// from the same frame, so none depends on the result of another.
TEST(BrowserFrameSnap, EachEdgeKeepsTheOppositeOneStill)
{
    using namespace browser_cells;
    // The part of the frame that is not cells, added once whatever the cell count; its width and
    // height differ, so mixing them up would show.
    const QSize extra(30, 40);
    const QRect start(100, 100, 3 * cell_width + extra.width(), 2 * cell_height + extra.height());
    struct CASE {
        const char* what;
        QRect proposed;
        QRect expected;
    };
    // Part cells are dropped, not rounded: 3 cells plus half a cell and 5 pixels stays 3.
    // QRect::right() is left + width - 1, hence the + 1 where the right or bottom edge stays: a
    // right edge at 299 with a width of 250 puts the left at 50.
    const CASE cases[] = {
        {"the right edge out by half a cell: whole cells from the left",
         start.adjusted(0, 0, cell_width / 2 + 5, 0), QRect(start.topLeft(), start.size() + QSize(0, 0))},
        {"the left edge out by a cell: the right edge stays",
         start.adjusted(-cell_width - 10, 0, 0, 0),
         QRect(QPoint(start.right() - (4 * cell_width + extra.width()) + 1, start.top()),
               QSize(4 * cell_width + extra.width(), start.height()))},
        {"the top edge up by a cell: the bottom stays",
         start.adjusted(0, -cell_height - 3, 0, 0),
         QRect(QPoint(start.left(), start.bottom() - (3 * cell_height + extra.height()) + 1),
               QSize(start.width(), 3 * cell_height + extra.height()))},
        {"the top-left corner: the bottom-right stays",
         start.adjusted(-cell_width, -cell_height, 0, 0),
         QRect(QPoint(start.right() - (4 * cell_width + extra.width()) + 1,
                      start.bottom() - (3 * cell_height + extra.height()) + 1),
               QSize(4 * cell_width + extra.width(), 3 * cell_height + extra.height()))},
        {"wider than eight cells snaps back to eight",
         QRect(start.topLeft(), QSize(11 * cell_width + extra.width(), start.height())),
         QRect(start.topLeft(), QSize(8 * cell_width + extra.width(), start.height()))},
        {"taller than ten rows snaps back to ten",
         QRect(start.topLeft(), QSize(start.width(), 14 * cell_height + extra.height())),
         QRect(start.topLeft(), QSize(start.width(), 10 * cell_height + extra.height()))},
        {"a plain move keeps the size",
         start.translated(37, 11), start.translated(37, 11)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The proposed rectangle alone does not tell which edge was dragged; that shows only
        // against start.
        EXPECT_EQ(BROWSER_VIEW::SnapPlacement(start, c.proposed, extra), c.expected);
    }
}
} // namespace
