// The channel table of the motion window against a real tree control: a fresh table, the
// fall-backs for an index no row has, the channel list rebuilt from the optional lines the
// tree shows, and the optional rows shown and hidden (a selected line hands its selection
// on first; a half-shown blur group is left alone).
#include "motionedit/window/motion_channel_table.h"

#include <QTreeWidget>
#include <gtest/gtest.h>
#include <vector>

namespace
{
class ChannelTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        MOTION_CHANNEL_TABLE::Release();
        table = &MOTION_CHANNEL_TABLE::Instance();
    }
    void TearDown() override { MOTION_CHANNEL_TABLE::Release(); }
    // The tree as the channel tree first fills it.
    void FillInitialRows()
    {
        for (int row = 0; row < table->GetInitialTreeRowCount(); ++row)
            table->InsertTreeRow(row, tree);
    }
    std::vector<int> ChannelList() const
    {
        std::vector<int> list;
        for (int n = 0; n < table->GetChannelCount(); ++n)
            list.push_back(table->GetChannelAt(n));
        return list;
    }

    MOTION_CHANNEL_TABLE* table = nullptr;
    QTreeWidget tree;
};

TEST_F(ChannelTable, AFreshTableListsTheThirteenChannelsWithNoLinesShown)
{
    EXPECT_EQ(ChannelList(), std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(table->GetCurrentChannel(), 0);
    for (int channel = 0; channel < 13; ++channel)
        EXPECT_EQ(table->ItemOfChannel(channel), nullptr) << channel;
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
        EXPECT_EQ(table->GetTreeItem(row), nullptr) << row;
    // A released table comes back fresh.
    table->SetCurrentChannel(5);
    MOTION_CHANNEL_TABLE::Release();
    EXPECT_EQ(MOTION_CHANNEL_TABLE::Instance().GetCurrentChannel(), 0);
    table = &MOTION_CHANNEL_TABLE::Instance();
}

TEST_F(ChannelTable, LooksUpChannelsWithTheFirstRowAsFallBack)
{
    struct CASE {
        int index;
        const char* view_class;
        int param_number;
    } cases[] = {
        {0, "MOT_X_POSITION_GRPH_VW", 1},
        {8, "MOT_OPACITY_GRAPH_VIEW", 10},       // opacity: shown before kern, numbered after it
        {9, "MOT_KERN_GRAPH_VIEW", 9},
        {10, "MOT_DVE_PLUGIN_TIME_GRAPH_VIEW", 11},
        {12, "MOT_Y_BLUR_GRAPH_VIEW", 13},
        {42, "MOT_X_POSITION_GRPH_VW", 1},       // no such row
        {-1, "MOT_X_POSITION_GRPH_VW", 1},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(table->GetGraphViewClass(c.index), QString::fromLatin1(c.view_class)) << c.index;
        EXPECT_EQ(table->GetParamNumber(c.index), c.param_number) << c.index;
    }
}

TEST_F(ChannelTable, RebuildsTheChannelListFromTheOptionalLinesShown)
{
    FillInitialRows();
    struct CASE {
        const char* name;
        bool kern, progress, blur;
        std::vector<int> list;
    } cases[] = {
        {"none", false, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"kern and blur", true, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}},
        {"all", true, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"progress only", false, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}},
    };
    for (const CASE& c : cases) {
        table->ShowKernRow(c.kern, tree);
        table->ShowEffectProgressRow(c.progress, tree);
        table->ShowBlurRows(c.blur, tree);
        table->RebuildChannelList(tree);
        EXPECT_EQ(ChannelList(), c.list) << c.name;
    }
}

TEST_F(ChannelTable, HidingASelectedRowHandsTheSelectionOnFirst)
{
    FillInitialRows();
    ASSERT_TRUE(table->ShowKernRow(true, tree));
    table->GetTreeItem(7)->setCheckState(0, Qt::Checked); // X Rotate
    tree.setCurrentItem(table->GetTreeItem(MOTION_CHANNEL_TABLE::kern_row));
    EXPECT_FALSE(table->ShowKernRow(false, tree));
    EXPECT_EQ(table->GetTreeItem(MOTION_CHANNEL_TABLE::kern_row), nullptr);
    EXPECT_EQ(tree.currentItem(), table->GetTreeItem(7));
    // Hidden again: nothing to do.
    EXPECT_TRUE(table->ShowKernRow(false, tree));
    // No line checked: the first channel line shown.
    table->GetTreeItem(7)->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(table->ShowBlurRows(true, tree));
    tree.setCurrentItem(table->GetTreeItem(16));
    EXPECT_FALSE(table->ShowBlurRows(false, tree));
    EXPECT_EQ(tree.currentItem(), table->GetTreeItem(1));
    for (int row : {14, 15, 16})
        EXPECT_EQ(table->GetTreeItem(row), nullptr) << row;
}

TEST_F(ChannelTable, AHalfShownBlurGroupIsLeftAlone)
{
    FillInitialRows();
    table->InsertTreeRow(MOTION_CHANNEL_TABLE::blur_group_row, tree);
    const int lines = tree.topLevelItemCount();
    EXPECT_TRUE(table->ShowBlurRows(false, tree));
    EXPECT_NE(table->GetTreeItem(MOTION_CHANNEL_TABLE::blur_group_row), nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), lines);
    // Asked to show, a partly shown group stays as it is too.
    EXPECT_TRUE(table->ShowBlurRows(true, tree));
    EXPECT_EQ(table->GetTreeItem(15), nullptr);
}

TEST_F(ChannelTable, MapsTreeLinesToChannelsAndGroups)
{
    FillInitialRows();
    table->ShowKernRow(true, tree);
    EXPECT_EQ(table->ChannelOfItem(table->GetTreeItem(11)), 8); // Opacity
    EXPECT_EQ(table->ChannelOfItem(table->GetTreeItem(0)), -1); // a group header
    EXPECT_EQ(table->ChannelOfItem(nullptr), -1);
    EXPECT_EQ(table->ItemOfChannel(9), table->GetTreeItem(12));
    EXPECT_EQ(table->GetTreeItem(2)->parent(), table->GetTreeItem(0));
    EXPECT_EQ(table->GetTreeItem(10)->parent(), nullptr); // Skew, a top-level line
    // Skew walks back to the Rotate group; callers ask only for child rows.
    EXPECT_EQ(table->GroupItemOf(10), table->GetTreeItem(6));
    EXPECT_EQ(table->TreeRows()[12].text, std::u16string_view(u"Kern"));
    // Effect progress is not in the list: its index means X Position.
    table->RebuildChannelList(tree);
    EXPECT_EQ(table->TreeRowOfChannel(10), 1);
}
} // namespace
