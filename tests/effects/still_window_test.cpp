// The stills window on the real desktop over a sequence of 20 pictures: the grid of 8 by
// 2 scrolls over rows 0 to 2 by its keys and bar, a still dragged onto another cell moves
// there through "cut" and "paste", files dropped on a cell go in there as one undo step, a
// keypad number past the last still changes nothing, and a picture of the window for
// people to look at, read back by ImageMagick. (The real program playing samples/stills.mcr:
// tests/app.)
#include "effects/still_window.h"
#include "pixels/fbuf.h"
#include "pixels/warper.h"
#include "pixels/video_raster.h"

#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "effects/trans_effect.h"
#include "editviews/textinput/keypad_entry_line.h"
#include "shell/clipboard.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/read_into_window.h"
#include "shell/undoer.h"
#include "support/desktop_test_support.h"
#include "support/imagemagick_tools.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace
{
constexpr int still_count = 20;

class StillWindow : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Pictures are read for the raster the program runs at (the desktop puts the
        // world back after the test).
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        // The miniatures are scaled by the program's own warper, installed as at start-up.
        m_saved_fbuf = fbuf_hooks();
        install_image_warper();
        set_clipboard(&m_clipboard);
        folder = QDir(test_root_dir()).filePath(QStringLiteral("stills"));
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        sequence = get_seq_doc(true);
        ASSERT_NE(sequence, nullptr);
        for (int i = 0; i < still_count; ++i) {
            const QString path = Picture(QStringLiteral("s%1.bmp").arg(i + 1, 2, 10, QLatin1Char('0')), i);
            KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
            cut->SetName(path);
            sequence->SetEventAt(i, cut.get());
        }
        sequence->SetCursor(0);
        line = std::make_unique<KEYPAD_ENTRY_WINDOW_LINE>(nullptr);
        m_saved_line = set_keypad_line(line.get());
    }
    void TearDown() override
    {
        set_keypad_line(m_saved_line);
        line.reset();
        set_clipboard(nullptr);
        set_fbuf_hooks(m_saved_fbuf);
        DesktopTest::TearDown();
        QDir(folder).removeRecursively();
    }

    // A picture file of the test's own, one hue per seed; its path.
    QString Picture(const QString& name, int seed) const
    {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((seed * 47) % 360, 220, 230));
        QPainter painter(&picture);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(80, 60), 30, 30);
        painter.end();
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // The stills window shown with a grid of 8 columns by 2 rows.
    STILL_VIEW* Show()
    {
        DIVUD_DOC* document = Open(kind_stills);
        EXPECT_NE(dynamic_cast<STILL_DOC*>(document), nullptr);
        CHILD_FRAME* window = FrameOf(document);
        auto* view = window ? dynamic_cast<STILL_VIEW*>(window->GetView()) : nullptr;
        if (!view)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        window->resize(window->size() + STILL_VIEW::SizeFor(8, 2) - view->size());
        EXPECT_TRUE(QTest::qWaitFor([view] { return view->Columns() == 8 && view->VisibleRows() == 2; }))
            << view->Columns() << " x " << view->VisibleRows();
        stills = dynamic_cast<STILL_DOC*>(document);
        return view;
    }
    static QPoint CellCentre(STILL_VIEW* view, int cell)
    {
        return view->Button(cell)->geometry().center();
    }
    QString EventName(int index) const { return QFileInfo(sequence->GetEvent(index)->GetName()).fileName(); }
    static void Key(STILL_VIEW* view, int key)
    {
        QWidget* target = view->Button(view->SelectedCell());
        QTest::keyClick(target && target->isVisible() ? target : static_cast<QWidget*>(view), Qt::Key(key));
    }

    QString folder;
    SEQ_DOC* sequence = nullptr;
    STILL_DOC* stills = nullptr;
    std::unique_ptr<KEYPAD_ENTRY_WINDOW_LINE> line;

private:
    CLIPBOARD m_clipboard;
    KEYPAD_LINE* m_saved_line = nullptr;
    FBUF_HOOKS m_saved_fbuf;
};
} // namespace

TEST_F(StillWindow, TwentyStillsInEightByTwoScrollOverThreeRows)
{
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->LargestFirstRow(), 2);
    EXPECT_EQ(view->ScrollBar()->maximum(), 2);
    EXPECT_EQ(view->Label(0)->text(), QStringLiteral("1: s01.bmp"));
    EXPECT_EQ(view->Label(15)->text(), QStringLiteral("16: s16.bmp"));

    // Each key from the place the one before left: the first row, the selected cell and
    // the still the sequence cursor is on afterwards.
    struct STEP {
        const char* name;
        int key;
        int first_row;
        int selected;
        int cursor;
    };
    const STEP steps[] = {
        {"End shows the last row", Qt::Key_End, 2, 0, 16},
        {"Home the first", Qt::Key_Home, 0, 0, 0},
        {"Right moves one cell", Qt::Key_Right, 0, 1, 1},
        {"Down moves one row", Qt::Key_Down, 0, 9, 9},
        {"Down on the bottom row scrolls and keeps the row", Qt::Key_Down, 1, 9, 17},
        {"Down into the short last row takes its last still", Qt::Key_Down, 2, 3, 19},
        {"Up on the top row scrolls and keeps the row", Qt::Key_Up, 1, 3, 11},
        {"Up again", Qt::Key_Up, 0, 3, 3},
        {"Up on the first row goes to the first cell", Qt::Key_Up, 0, 0, 0},
        {"Page down", Qt::Key_PageDown, 2, 0, 16},
        {"Page up", Qt::Key_PageUp, 0, 0, 0},
        {"Right again", Qt::Key_Right, 0, 1, 1},
        {"Left moves one cell back", Qt::Key_Left, 0, 0, 0},
        {"Left at the first cell stays", Qt::Key_Left, 0, 0, 0},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.name);
        Key(view, step.key);
        EXPECT_EQ(view->FirstRow(), step.first_row);
        EXPECT_EQ(view->SelectedCell(), step.selected);
        EXPECT_EQ(sequence->GetCursor(), step.cursor);
        EXPECT_EQ(view->Button(step.selected)->GetCheck(), 1);
    }

    // The bar at its end shows the last four stills and nothing after them.
    view->ScrollBar()->setValue(view->ScrollBar()->maximum());
    EXPECT_EQ(view->FirstRow(), 2);
    EXPECT_EQ(view->Label(0)->text(), QStringLiteral("17: s17.bmp"));
    EXPECT_TRUE(view->Button(3)->isVisible());
    EXPECT_FALSE(view->Button(4)->isVisible());
}

TEST_F(StillWindow, AStillDraggedOntoAnotherCellIsCutAndPastedThere)
{
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    STILL_BUTTON* dragged = view->Button(3);
    const QPoint start = dragged->rect().center();
    const QPoint target = dragged->mapFrom(view, CellCentre(view, 7));
    Recording() = true;
    Learned().clear();
    QTest::mouseMove(dragged, start);
    QTest::mousePress(dragged, Qt::LeftButton, Qt::NoModifier, start);
    Learned().clear();   // the press selected the still: what the drag does follows
    QTest::mouseMove(dragged, start + QPoint(20, 0));
    QTest::mouseMove(dragged, target);
    QTest::mouseRelease(dragged, Qt::LeftButton, Qt::NoModifier, target);
    Recording() = false;

    const QStringList learned = Learned();
    const int cut = learned.indexOf(QRegularExpression(QStringLiteral("^cut\\b.*")));
    const int paste = learned.indexOf(QRegularExpression(QStringLiteral("^paste\\b.*")));
    ASSERT_GE(cut, 0) << learned.join('|').toStdString();
    ASSERT_GT(paste, cut) << learned.join('|').toStdString();
    EXPECT_TRUE(learned[cut].contains(QStringLiteral("events"))) << learned[cut].toStdString();
    // The cursor went to the seventh still (index 6) before the paste.
    bool cursor_on_6 = false;
    for (int i = cut + 1; i < paste; ++i)
        cursor_on_6 = learned[i].startsWith(QStringLiteral("sequence_cursor")) && learned[i].contains(QStringLiteral("7"));
    EXPECT_TRUE(cursor_on_6) << learned.join('|').toStdString();

    ASSERT_EQ(sequence->GetEventCount(), still_count);
    const char* const expected[] = {"s01.bmp", "s02.bmp", "s03.bmp", "s05.bmp", "s06.bmp",
                                    "s07.bmp", "s04.bmp", "s08.bmp", "s09.bmp"};
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(EventName(i), QString::fromLatin1(expected[i])) << i;
    EXPECT_EQ(view->SelectedCell(), 6);
    EXPECT_EQ(view->Label(6)->text(), QStringLiteral("7: s04.bmp"));
}

TEST_F(StillWindow, FilesDroppedOnACellGoInThereInOrderAsOneUndoStep)
{
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    const QString first = Picture(QStringLiteral("dropped_a.bmp"), 30);
    const QString second = Picture(QStringLiteral("dropped_b.bmp"), 31);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    const QPoint at = CellCentre(view, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);

    ASSERT_EQ(sequence->GetEventCount(), still_count + 2);
    EXPECT_EQ(EventName(4), QStringLiteral("s05.bmp"));
    EXPECT_EQ(EventName(5), QStringLiteral("dropped_a.bmp"));
    EXPECT_EQ(EventName(6), QStringLiteral("dropped_b.bmp"));
    EXPECT_EQ(EventName(7), QStringLiteral("s06.bmp"));
    EXPECT_EQ(sequence->GetEvent(5)->GetType(), effect_cut);
    EXPECT_EQ(view->Label(5)->text(), QStringLiteral("6: dropped_a.bmp"));

    // One undo takes the whole drop away.
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    ASSERT_EQ(sequence->GetEventCount(), still_count);
    EXPECT_EQ(EventName(5), QStringLiteral("s06.bmp"));

    // A drop outside the window adds nothing.
    QDropEvent outside(QPointF(-5, -5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &outside);
    EXPECT_EQ(sequence->GetEventCount(), still_count);
}

TEST_F(StillWindow, MiniaturesTakeTheShapeOfTheCurrentStandard)
{
    // A widescreen standard: the miniature keeps the cell's height (62) and widens to
    // 16:9, as far as the cell (104, less its margins) allows.
    set_current_raster(VIDEO_RASTER(1920, 1080, aspect_16x9), 0);
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    const QRect miniature = view->Button(0)->geometry();
    EXPECT_EQ(miniature.height(), 62);
    EXPECT_EQ(miniature.width(), 100);
    EXPECT_EQ(miniature.left(), (104 - 100) / 2);
}

TEST_F(StillWindow, AKeypadNumberPastTheLastStillChangesNothing)
{
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    sequence->SetCursor(4);
    presenter.asked.clear();
    for (const int key : {Qt::Key_2, Qt::Key_5, Qt::Key_Enter})
        EXPECT_TRUE(line->OnKey(key, true, false, false, false));
    EXPECT_TRUE(presenter.asked.join('|').contains(QStringLiteral("There is no still 25."))) << presenter.asked.join('|').toStdString();
    EXPECT_EQ(sequence->GetEventCount(), still_count);
    EXPECT_EQ(sequence->GetCursor(), 4);

    // A number that names a still moves the cursor there.
    for (const int key : {Qt::Key_1, Qt::Key_2, Qt::Key_Enter})
        line->OnKey(key, true, false, false, false);
    EXPECT_EQ(sequence->GetCursor(), 11);
}

TEST_F(StillWindow, MiniaturesAreDrawnAndThePictureReadsBack)
{
    STILL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            stills->OnIdleWork();
            for (int c = 0; c < view->CellCount(); ++c)
                if (view->Button(c)->isVisible() && !view->Button(c)->HasPicture())
                    return false;
            return true;
        },
        60000));
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    const QString shot = output + QStringLiteral("/stills.png");
    ASSERT_TRUE(FrameOf(stills)->grab().save(shot));
    const QSize size = FrameOf(stills)->grab().size();
    EXPECT_EQ(imagemagick_size(shot), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));

    // The first miniature shows its picture: ImageMagick finds its hue in the window's
    // picture where the first cell lies.
    const QPoint centre = view->Button(0)->mapTo(FrameOf(stills), view->Button(0)->rect().center() + QPoint(-20, -15));
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("convert"),
               {shot, QStringLiteral("-format"), QStringLiteral("%[pixel:p{%1,%2}]").arg(centre.x()).arg(centre.y()),
                QStringLiteral("info:")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString pixel = QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    const QColor expected = QColor::fromHsv(0, 220, 230);
    EXPECT_TRUE(pixel.contains(QStringLiteral("srgb(%1,%2,%3)").arg(expected.red()).arg(expected.green()).arg(expected.blue())) ||
                pixel.contains(QStringLiteral("rgb(%1,%2,%3)").arg(expected.red()).arg(expected.green()).arg(expected.blue())))
        << pixel.toStdString();
}
