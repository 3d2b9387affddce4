// The list components on real widgets: the drop-down label's caption and box, the list
// picked by pressing, dragging and releasing, Escape and Enter; the choice list over a
// cell; the visible range kept by a list as it scrolls.
#include "shell/controls/list_controls.h"

#include "platform/private_message.h"
#include "shell/controls/fcontrols.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Rows 0, 1 and 2 carry the data 10, 20 and 30, so a row index passed where data belongs shows up
// as a wrong text. For 20, 20 / 10 - 1 = 1 gives "beta"; data that maps outside the list gives an
// empty string, because value() checks the range.
struct SOURCE : DROPDOWN_SOURCE {
    QStringList names = {"alpha", "beta", "gamma"};
    QString ListText(intptr_t data) override { return names.value(int(data / 10 - 1)); }
    QString Caption(intptr_t data) override { return QStringLiteral("the %1 curve").arg(ListText(data)); }
    intptr_t DataAt(int index) override { return (index + 1) * 10; }
    int Count() override { return int(names.size()); }
};

// The owner view: paints the label and takes the list's result.
struct VIEW : QWidget {
    DROPDOWN_LABEL* label = nullptr;
    QList<intptr_t> results;
    bool event(QEvent* event) override
    {
        // The raw number is kept before the label sees it, so a cancel (-1) is recorded as well as
        // a pick. TakeResult then updates the label's selection inside the same event, which lets
        // the tests check both straight after the mouse or key event.
        if (event->type() == PRIVATE_MESSAGE::EventType()) {
            auto* message = static_cast<PRIVATE_MESSAGE*>(event);
            if (message->number == WM_DROPDOWN_RESULT) {
                results << message->first;
                message->result = label->TakeResult(message->first);
                message->handled = true;
                return true;
            }
        }
        return QWidget::event(event);
    }
};

struct DropdownTest : ::testing::Test {
    SOURCE source;
    VIEW view;
    QFont font = QFont(QStringLiteral("Arial"));
    // Declared after font and source because its initializer uses both; members are built in
    // declaration order and destroyed in reverse, so the source outlives the label that points to
    // it.
    DROPDOWN_LABEL label{font, &source};
    void SetUp() override
    {
        view.label = &label;
        view.resize(300, 200);
        view.show();
        QApplication::setActiveWindow(&view);
        label.Select(20);
        // The tests click at Box(), so the label is drawn once, with its selection already set,
        // before any of them starts.
        Paint();
    }
    void Paint()
    {
        QImage image(300, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        label.Draw(painter, QRect(10, 10, 120, 120));
    }
    // Opens the list with a click on the box.
    DROPDOWN_LIST* Open()
    {
        // Press and open get the same point, since a release outside the box opens nothing. The
        // checks here are EXPECT because gtest's ASSERT macros can't be used in a function that
        // returns a value; the caller has to test the pointer.
        const QPoint box = label.Box().center();
        label.OnLButtonDown(&view, box);
        EXPECT_TRUE(label.Pressed());
        label.OpenList(&view, box);
        EXPECT_TRUE(label.ListOpen());
        return label.List();
    }
    static void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // button is the one that changed and buttons those still held afterwards: a drag passes
        // NoButton with LeftButton, a release LeftButton with NoButton. sendEvent delivers before
        // it returns, so the results can be checked on the next line.
        QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

TEST_F(DropdownTest, CaptionAndBox)
{
    EXPECT_EQ(label.CaptionText(), "the beta curve");
    // Three words: four lines of height reserved above the box.
    EXPECT_EQ(label.RepaintArea().top(), 10);
    EXPECT_LE(label.Box().bottom(), 10 + 4 * label.LineHeight() + DROPDOWN_LABEL::box_height);
    EXPECT_EQ(label.Box().height(), DROPDOWN_LABEL::box_height);

    SOURCE none;
    // Select is never called on this label, though its source has three names. Drawing it has to
    // leave the image white and the box empty, and a press on it must not count.
    DROPDOWN_LABEL empty(font, &none);
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    empty.Draw(painter, QRect(0, 0, 50, 50));
    painter.end();
    EXPECT_TRUE(empty.Box().isEmpty());
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
    empty.OnLButtonDown(&view, QPoint(5, 5));
    EXPECT_FALSE(empty.Pressed());

    // Hover follows the pointer over the box; the owner takes it when the mouse leaves.
    label.OnMouseMove(&view, label.Box().center());
    EXPECT_TRUE(label.Hover());
    // Taking the hover returns the old state and clears it in one call, so a second look finds it
    // false.
    EXPECT_TRUE(label.TakeHover());
    EXPECT_FALSE(label.Hover());

    // Pressed in the box and released outside: no list.
    label.OnLButtonDown(&view, label.Box().center());
    // The label was drawn in a 120 by 120 rectangle at (10, 10), which ends at 129 both ways, so
    // (290, 190) is well outside it.
    label.OpenList(&view, QPoint(290, 190));
    EXPECT_FALSE(label.ListOpen());
    EXPECT_FALSE(label.Pressed());
}

TEST_F(DropdownTest, PickedByPressingDraggingAndReleasing)
{
    DROPDOWN_LIST* list = Open();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->selectedItems().value(0)->text(), "beta");   // the selection shown
    QWidget* viewport = list->viewport();
    // visualItemRect answers in viewport coordinates, which is why the mouse events go to the
    // viewport and not to the list itself.
    const QPoint first = list->visualItemRect(list->item(0)).center();
    const QPoint third = list->visualItemRect(list->item(2)).center();
    Mouse(viewport, QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(list->Tracking());
    EXPECT_EQ(list->selectedItems().value(0)->text(), "alpha");
    Mouse(viewport, QEvent::MouseMove, third, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(list->selectedItems().value(0)->text(), "gamma");
    // Released on empty space the list stays open.
    const QPoint empty(viewport->width() - 2, viewport->height() - 2);
    // Guards the step below: if the rows filled the viewport, the release would land on an item
    // and pick it.
    ASSERT_EQ(list->itemAt(empty), nullptr);
    Mouse(viewport, QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(view.results.isEmpty());
    // The release ended the first drag, so a new press is needed. Letting go on row 2 reports (2 +
    // 1) * 10 = 30.
    Mouse(viewport, QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
    Mouse(viewport, QEvent::MouseMove, third, Qt::NoButton, Qt::LeftButton);
    Mouse(viewport, QEvent::MouseButtonRelease, third, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.results, QList<intptr_t>{30});
    EXPECT_EQ(label.Selection(), 30);
    EXPECT_EQ(label.CaptionText(), "the gamma curve");
    EXPECT_FALSE(label.ListOpen());
}

TEST_F(DropdownTest, EscapeCancelsAndEnterAccepts)
{
    struct CASE {
        const char* name;
        Qt::Key key;
        intptr_t result;
        intptr_t selection;
    };
    // Escape reports -1 and leaves the selection at 20; Enter reports row 0's data, (0 + 1) * 10 =
    // 10, and selects it.
    const CASE cases[] = {{"Escape", Qt::Key_Escape, -1, 20}, {"Enter", Qt::Key_Return, 10, 10}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        view.results.clear();
        // Each case starts again from 20, whatever the one before it selected.
        label.Select(20);
        DROPDOWN_LIST* list = Open();
        list->setCurrentRow(0);
        list->item(0)->setSelected(true);
        QTest::keyClick(list, c.key);
        EXPECT_EQ(view.results, QList<intptr_t>{c.result});
        EXPECT_EQ(label.Selection(), c.selection);
        EXPECT_FALSE(label.ListOpen());
        QCoreApplication::processEvents();
    }
}

struct CELL : QWidget {
    QStringList picked;
    bool event(QEvent* event) override
    {
        if (event->type() == PRIVATE_MESSAGE::EventType() &&
            static_cast<PRIVATE_MESSAGE*>(event)->number == WM_CHOICE_PICKED) {
            // second holds the address of a QString, and the text is copied while the event is
            // still being handled, so the pointer isn't kept.
            picked << *reinterpret_cast<const QString*>(static_cast<PRIVATE_MESSAGE*>(event)->second);
            return true;
        }
        return QWidget::event(event);
    }
};

TEST(PopupChoiceList, ChoosesOrGoesQuietly)
{
    struct CASE {
        const char* name;
        int row;
        Qt::Key key;
        QStringList picked;
    };
    const CASE cases[] = {
        {"Enter on a text", 1, Qt::Key_Return, {"PAL"}},
        {"Enter on an empty text", 2, Qt::Key_Return, {}},
        {"Escape", 1, Qt::Key_Escape, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CELL cell;
        QPointer<POPUP_CHOICE_LIST> list = new POPUP_CHOICE_LIST(&cell);
        list->addItems({"NTSC", "PAL", ""});
        list->setCurrentRow(c.row);
        list->show();
        QTest::keyClick(list.data(), c.key);
        EXPECT_EQ(cell.picked, c.picked);
        EXPECT_TRUE(list->isHidden());
        // The list hides at once but is destroyed later, and no event loop runs here, so the
        // deferred deletions are sent by hand. The QPointer turns null once the list is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(list.isNull());
    }
}

TEST(VisibleRangeList, FollowsScrollingButNotTheWheel)
{
    VISIBLE_RANGE_LIST list;
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("item %1").arg(i));
    list.resize(200, 120);
    list.show();
    list.setCurrentRow(0);
    // The first Page Down moves to the last row in sight, the second scrolls.
    QTest::keyClick(&list, Qt::Key_PageDown);
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_GT(list.first_visible, 0);
    EXPECT_GT(list.last_visible, list.first_visible);
    const int first = list.first_visible, last = list.last_visible;
    // The scroll bar: the indices of the view as it stood before the step.
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(list.first_visible, first);
    // The first step still reported the old range, so it takes a second one before the fields pass
    // the saved values.
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_GT(list.first_visible, first);
    EXPECT_GT(list.last_visible, last);
    const int after = list.first_visible;
    // One notch down: Qt counts in eighths of a degree, so 120 is 15 degrees. The fields must keep
    // their values through it.
    QWheelEvent wheel(QPointF(10, 10), QPointF(list.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_EQ(list.first_visible, after);
}
} // namespace
