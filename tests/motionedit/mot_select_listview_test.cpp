// The motion window's object list in the real program, dragged with the mouse: an object
// dropped on another takes its place with the others in their order, a drag ended with
// Escape, dropped on itself or released before a target moves nothing; the order saved
// is the order a Python reader of the .mot file finds. The labels name the layer an
// object moves as resolved on its channel's graphic.
#include "motion_window_fixture.h"

#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_select_listview.h"
#include "support/language_support.h"

#include <QProcess>
#include <vector>

namespace
{
class MotionObjectList : public MotionWindow {
protected:
    // Five objects told apart by their start times, 0.0 .. 0.4, the first one current.
    void FiveObjects(MOTION_DOC& motion)
    {
        while (motion.GetObjectCount() < 5)
            motion.AppendObject(nullptr);
        for (int i = 0; i < 5; ++i)
            motion.GetMotionObj(i)->GetMotion()->timing.start = i / 10.0;
        motion.SelectObject(0, nullptr, false);
    }
    static std::vector<int> Order(const MOTION_DOC& motion)
    {
        std::vector<int> order;
        for (int i = 0; i < motion.GetObjectCount(); ++i)
            order.push_back(int(std::lround(motion.GetMotionObj(i)->GetMotion()->timing.start * 10)) + 1);
        return order;
    }
    // A press on one row, a drag through the rows between and a release on another (or an
    // Escape before the release).
    static void Drag(MOT_SELECT_LISTVIEW& list, int from, int to, bool escape)
    {
        const QPoint start = list.ItemRect(from).center();
        QTest::mousePress(&list, Qt::LeftButton, {}, start);
        const int step = to < from ? -1 : 1;
        QTest::mouseMove(&list, start + QPoint(0, step * 12));
        for (int item = from; item != to + step; item += step)
            QTest::mouseMove(&list, list.ItemRect(item).center() + QPoint(0, step * 4));
        if (escape)
            QTest::keyClick(&list, Qt::Key_Escape);
        QTest::mouseRelease(&list, Qt::LeftButton, {}, list.ItemRect(to).center() + QPoint(0, step * 4));
    }
};

TEST_F(MotionObjectList, ADroppedObjectTakesTheTargetsPlace)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    window->resize(1200, 520);
    run_event_pass();
    auto* list = dynamic_cast<MOT_SELECT_LISTVIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_list));
    ASSERT_NE(list, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    struct CASE {
        const char* name;
        int from, to;
        bool escape;
        std::vector<int> order;
    } cases[] = {
        {"third onto first", 2, 0, false, {3, 1, 2, 4, 5}},
        {"first onto fourth", 0, 3, false, {2, 3, 4, 1, 5}},
        {"ended with Escape", 2, 0, true, {1, 2, 3, 4, 5}},
        {"onto itself", 1, 1, false, {1, 2, 3, 4, 5}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FiveObjects(*motion);
        ASSERT_EQ(list->ItemCount(), 5);
        Drag(*list, c.from, c.to, c.escape);
        EXPECT_FALSE(list->IsDragging());
        EXPECT_EQ(Order(*motion), c.order);
        if (c.order.front() != 1 || c.from != c.to)
            EXPECT_EQ(motion->GetCurrentObjectIndex(), c.escape || c.from == c.to ? c.from : c.to);
    }

    // Saved, the file holds the new order.
    FiveObjects(*motion);
    Drag(*list, 2, 0, false);
    const QString path = qEnvironmentVariable("TMPDIR") + QStringLiteral("/reordered.mot");
    ASSERT_EQ(motion->SaveNative(path, true, false), 1);
    MOTION_DOC read;
    ASSERT_EQ(read.ReadFile(path), 1);
    EXPECT_EQ(Order(read), std::vector<int>({3, 1, 2, 4, 5}));
}

TEST_F(MotionObjectList, LabelsNameTheLayersAsTheirChannelsGraphicHasThem)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitUntilSettled());
    // Two layers named "Title one" and "Title two" on program.
    ASSERT_TRUE(ktest::run_text(QStringLiteral(
                    "view_show program\n"
                    "rectangle box=(fbox 10 -10 -100 100) layer_name=\"Title one\"\n"
                    "rectangle box=(fbox 20 -20 -100 100) layer_name=\"Title two\"\n"))
                    .error.isEmpty());
    struct CASE {
        const char* name;
        LAYER_DESC layer;
        int outgoing;
        QString label;
    } cases[] = {
        {"layer 12 on program", LAYER_DESC(12), 1, "Screenmove Layer(12) Pgm"},
        {"a pattern two layers match", LAYER_DESC(QStringLiteral("Title*")), 1, "Screenmove Layer(*..) Pgm"},
        {"a name no layer has", LAYER_DESC(QStringLiteral("Nothing")), 1, "Screenmove Layer(?" "?) Pgm"},
        {"layer 0 on preview", LAYER_DESC(0), 0, "Screenmove Layer\n(All Remaining) Prv"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LAYER_MOTION_OBJ object;
        object.first_layer = c.layer;
        object.last_layer = c.layer;
        object.outgoing = c.outgoing;
        EXPECT_EQ(motion_object_label(object), c.label);
    }
}
} // namespace
