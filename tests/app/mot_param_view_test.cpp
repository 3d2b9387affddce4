// The channel tree of the motion window in the real program, run inside this process: its
// lines for each kind of motion object (Kern only for words and characters, never the blur
// channels), the check boxes switched with the keyboard as the operator does, the groups'
// checks following their children, groups that stay open, and a line chosen that puts its
// channel's graph in the graph pane. Selecting an object whose kern channel is already off
// leaves the motion unmodified.
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/graphs/mot_param_view.h"
#include "motion_window_fixture.h"

#include <QTreeWidget>

namespace
{
class ChannelTree : public ShownMotionWindow {
protected:
    void SetUp() override
    {
        ShowTheSample(1200, 520);
        if (HasFatalFailure())
            return;
        view = dynamic_cast<MOT_PARAM_VIEW*>(frame->Splitter()->Pane(MOT_SPLITTER::pane_tree));
        ASSERT_NE(view, nullptr);
        tree = view->Tree();
    }

    // The lines as "text" at the root and "  text" under a group, in order.
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            lines << top->text(0);
            for (int c = 0; c < top->childCount(); ++c)
                lines << QStringLiteral("  ") + top->child(c)->text(0);
        }
        return lines;
    }

    // The operator's Space on a line: its check box flips.
    void ToggleWithSpace(QTreeWidgetItem* item)
    {
        tree->setFocus();
        tree->setCurrentItem(item);
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
    }

    int AppendWordObject()
    {
        auto* motion = static_cast<SPLINE_MOTION_DESC*>(document->GetCurrentObject()->GetMotion()->Clone());
        document->AppendObject(new WORD_MOTION_OBJ(1, 0, motion));
        return document->GetObjectCount() - 1;
    }

    MOT_PARAM_VIEW* view = nullptr;
    QTreeWidget* tree = nullptr;
};

const QStringList graphic_lines = {"Position", "  X Position", "  Y Position", "Scale",   "  X Scale",
                                   "  Y Scale", "Rotate",       "  X Rotate",   "  Y Rotate", "  Z Rotate",
                                   "Skew",     "Opacity"};

TEST_F(ChannelTree, LinesForEachKindOfObject)
{
    EXPECT_EQ(Lines(), graphic_lines);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_TRUE(tree->topLevelItem(i)->childCount() == 0 || tree->topLevelItem(i)->isExpanded()) << i;
    const int background = document->GetCurrentObjectIndex();

    AppendWordObject();
    QStringList with_kern = graphic_lines;
    with_kern << "Kern";
    EXPECT_EQ(Lines(), with_kern);

    document->SelectObject(background, nullptr, false);
    EXPECT_EQ(Lines(), graphic_lines);
    EXPECT_EQ(view->LineOfParam(12), nullptr);
    EXPECT_EQ(view->LineOfParam(13), nullptr);
}

TEST_F(ChannelTree, GroupChecksFollowTheirChildren)
{
    document->SetChannelActive(1, true, nullptr);
    document->SetChannelActive(2, true, nullptr);
    QTreeWidgetItem* x = view->LineOfParam(1);
    QTreeWidgetItem* y = view->LineOfParam(2);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    QTreeWidgetItem* group = x->parent();
    ASSERT_EQ(group->text(0), "Position");
    EXPECT_EQ(group->checkState(0), Qt::Checked);

    struct STEP {
        QTreeWidgetItem* line;
        bool x_on, y_on;
        Qt::CheckState group;
    } steps[] = {
        {x, false, true, Qt::Checked},   // one child still on
        {y, false, false, Qt::Unchecked}, // both off
        {y, false, true, Qt::Checked},   // one back on
        {group, false, false, Qt::Unchecked}, // the group's box switches every child
        {group, true, true, Qt::Checked},
    };
    for (const STEP& s : steps) {
        ToggleWithSpace(s.line);
        EXPECT_EQ(!document->IsChannelIgnored(1), s.x_on) << s.line->text(0).toStdString();
        EXPECT_EQ(!document->IsChannelIgnored(2), s.y_on) << s.line->text(0).toStdString();
        EXPECT_EQ(group->checkState(0), s.group) << s.line->text(0).toStdString();
        EXPECT_EQ(x->checkState(0) == Qt::Checked, s.x_on);
        EXPECT_EQ(y->checkState(0) == Qt::Checked, s.y_on);
    }
}

TEST_F(ChannelTree, GroupsStayOpen)
{
    QTreeWidgetItem* group = view->LineOfParam(5)->parent();
    ASSERT_TRUE(group->isExpanded());
    tree->setFocus();
    tree->setCurrentItem(group);
    QTest::keyClick(tree->viewport(), Qt::Key_Left);
    QTest::keyClick(tree->viewport(), Qt::Key_Minus);
    const QRect line = tree->visualItemRect(group);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_TRUE(group->isExpanded());
}

TEST_F(ChannelTree, AChosenLinePutsItsGraphInThePane)
{
    QTreeWidgetItem* skew = view->LineOfParam(8);
    ASSERT_NE(skew, nullptr);
    const QRect line = tree->visualItemRect(skew);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(frame->GetGraphPane()->objectName(), "MOT_SKEW_GRAPH_VIEW");
    EXPECT_EQ(document->GetCurrentChannel(), 8);
    EXPECT_TRUE(skew->isSelected());
}

TEST_F(ChannelTree, SelectingAnObjectWhoseKernIsOffModifiesNothing)
{
    const int background = document->GetCurrentObjectIndex();
    const int word = AppendWordObject();
    document->SelectObject(background, nullptr, false);
    ASSERT_TRUE(document->IsChannelIgnored(9));
    document->SetModified(false);
    document->SelectObject(word, nullptr, false);
    ASSERT_NE(view->LineOfParam(9), nullptr);
    document->SelectObject(background, nullptr, false);
    EXPECT_EQ(view->LineOfParam(9), nullptr);
    EXPECT_FALSE(document->IsModified());

    // Kern on where the row goes: it is switched off there.
    document->SelectObject(word, nullptr, false);
    document->SetChannelActive(9, true, nullptr);
    const int graphic = 0;
    document->GetMotionObj(graphic)->GetMotion()->Channel(9)->SetIgnored(false);
    document->SelectObject(graphic, nullptr, false);
    EXPECT_TRUE(document->IsChannelIgnored(9));
}
} // namespace
