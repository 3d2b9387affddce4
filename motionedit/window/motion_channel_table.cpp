/*
 * Keeps two fixed tables, the motion channels and the lines of the channel tree, together with
 * what is shown now: m_items holds the tree item of each row, null while the row is hidden, and
 * m_channels the channels in use. InsertTreeRow fills a slot and hands the item to the tree, which
 * then owns it; the Show functions add and delete optional rows through the same slots. They leave
 * m_channels alone, so RebuildChannelList has to follow them before channel lookups see the
 * change. A fresh table lists all thirteen channels and no items.
 */
#include "motionedit/window/motion_channel_table.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <iterator>
#include <memory>

namespace
{
// Each row stands at the position given by its index; RebuildChannelList relies on that when it
// subscripts the table by channel.
const MOTION_CHANNEL channel_table_rows[MOTION_CHANNEL_TABLE::channel_rows] = {
    {0, "MOT_X_POSITION_GRPH_VW", 1},  {1, "MOT_Y_POSITION_GRPH_VW", 2},  {2, "MOT_X_SCALE_GRAPH_VIEW", 3},
    {3, "MOT_Y_SCALE_GRAPH_VIEW", 4},  {4, "MOT_X_ROTATE_GRAPH_VIEW", 5}, {5, "MOT_Y_ROTATE_GRAPH_VIEW", 6},
    {6, "MOT_Z_ROTATE_GRAPH_VIEW", 7}, {7, "MOT_SKEW_GRAPH_VIEW", 8},     {8, "MOT_OPACITY_GRAPH_VIEW", 10},
    {9, "MOT_KERN_GRAPH_VIEW", 9},     {10, "MOT_DVE_PLUGIN_TIME_GRAPH_VIEW", 11},
    {11, "MOT_X_BLUR_GRAPH_VIEW", 12}, {12, "MOT_Y_BLUR_GRAPH_VIEW", 13},
};

// A child row belongs to the nearest group row above it, so the order here decides the nesting.
// kern_row, effect_progress_row and blur_group_row are positions in this table and must follow any
// reordering.
const MOTION_CHANNEL_TREE_ROW channel_tree_rows[MOTION_CHANNEL_TABLE::tree_rows] = {
    {4673, u"Position", tree_row_group, -1},      {4565, u"X Position", tree_row_child, 0},
    {4566, u"Y Position", tree_row_child, 1},     {4674, u"Scale", tree_row_group, -1},
    {4582, u"X Scale", tree_row_child, 2},        {4583, u"Y Scale", tree_row_child, 3},
    {4675, u"Rotate", tree_row_group, -1},        {4584, u"X Rotate", tree_row_child, 4},
    {4585, u"Y Rotate", tree_row_child, 5},       {4586, u"Z Rotate", tree_row_child, 6},
    {4587, u"Skew", tree_row_top, 7},             {4589, u"Opacity", tree_row_top, 8},
    {4588, u"Kern", tree_row_top, 9},             {4329, u"Effect Progress", tree_row_top, 10},
    {4330, u"Blur Face", tree_row_group, -1},     {4331, u"X Blur", tree_row_child, 11},
    {4332, u"Y Blur", tree_row_child, 12},
};

std::unique_ptr<MOTION_CHANNEL_TABLE>& channel_table_slot()
{
    static std::unique_ptr<MOTION_CHANNEL_TABLE> table;
    return table;
}

bool valid_channel_tree_row(int row)
{
    return row >= 0 && row < MOTION_CHANNEL_TABLE::tree_rows;
}
} // namespace

// Builds the table on first use. A reference taken here is dead after Release() and has to be
// fetched again.
MOTION_CHANNEL_TABLE& MOTION_CHANNEL_TABLE::Instance()
{
    std::unique_ptr<MOTION_CHANNEL_TABLE>& slot = channel_table_slot();
    if (!slot)
        slot.reset(new MOTION_CHANNEL_TABLE);
    return *slot;
}

// Drops the table only: m_items are plain pointers, so the tree items stay with their tree.
void MOTION_CHANNEL_TABLE::Release()
{
    channel_table_slot().reset();
}

bool MOTION_CHANNEL_TABLE::Exists()
{
    return channel_table_slot() != nullptr;
}

const MOTION_CHANNEL* MOTION_CHANNEL_TABLE::ChannelRows()
{
    return channel_table_rows;
}

const MOTION_CHANNEL_TREE_ROW* MOTION_CHANNEL_TABLE::TreeRows()
{
    return channel_tree_rows;
}

MOTION_CHANNEL_TABLE::MOTION_CHANNEL_TABLE() : m_items(tree_rows, nullptr)
{
    m_channels.reserve(channel_rows);
    for (const MOTION_CHANNEL& row : channel_table_rows)
        m_channels.push_back(&row);
}

// Searches the channels in use, not the whole table. With kern left out by RebuildChannelList,
// index 9 falls back to X position, and GetParamNumber(9) gives 1 instead of 9.
const MOTION_CHANNEL& MOTION_CHANNEL_TABLE::FindChannel(int index) const
{
    for (const MOTION_CHANNEL* row : m_channels)
        if (row->index == index)
            return *row;
    return m_channels.empty() ? channel_table_rows[0] : *m_channels.front();
}

QString MOTION_CHANNEL_TABLE::GetGraphViewClass(int index) const
{
    return QString::fromLatin1(FindChannel(index).view_class);
}

int MOTION_CHANNEL_TABLE::GetParamNumber(int index) const
{
    return FindChannel(index).param_number;
}

// Here n is a place in the current list, not a channel index: with kern and effect progress left
// out and both blur channels in, place 9 holds channel 11.
int MOTION_CHANNEL_TABLE::GetChannelAt(int n) const
{
    return n >= 0 && n < GetChannelCount() ? m_channels[size_t(n)]->index : -1;
}

int MOTION_CHANNEL_TABLE::GetParamNumberAt(int n) const
{
    return n >= 0 && n < GetChannelCount() ? m_channels[size_t(n)]->param_number : -1;
}

QString MOTION_CHANNEL_TABLE::LoadTreeRowText(int row) const
{
    return valid_channel_tree_row(row) ? QString::fromUtf16(channel_tree_rows[row].text) : QString();
}

int MOTION_CHANNEL_TABLE::GetTreeRowKind(int row) const
{
    return valid_channel_tree_row(row) ? channel_tree_rows[row].kind : 0;
}

QTreeWidgetItem* MOTION_CHANNEL_TABLE::GetTreeItem(int row) const
{
    return valid_channel_tree_row(row) ? m_items[size_t(row)] : nullptr;
}

void MOTION_CHANNEL_TABLE::SetTreeItem(int row, QTreeWidgetItem* item)
{
    if (valid_channel_tree_row(row))
        m_items[size_t(row)] = item;
}

// An unknown item gives the same answer as the Position header; SequenceOfItem tells the two
// apart.
int MOTION_CHANNEL_TABLE::FindTreeRowByItem(const QTreeWidgetItem* item) const
{
    const int row = SequenceOfItem(item);
    return row < 0 ? 0 : row;
}

int MOTION_CHANNEL_TABLE::SequenceOfItem(const QTreeWidgetItem* item) const
{
    // Slots of hidden rows are null, so without this test a null item would match the first hidden
    // row.
    if (!item)
        return -1;
    for (int row = 0; row < tree_rows; ++row)
        if (m_items[size_t(row)] == item)
            return row;
    return -1;
}

int MOTION_CHANNEL_TABLE::ChannelOfItem(const QTreeWidgetItem* item) const
{
    const int row = SequenceOfItem(item);
    return row < 0 ? -1 : channel_tree_rows[row].channel;
}

int MOTION_CHANNEL_TABLE::ChannelOfSequence(int row) const
{
    return valid_channel_tree_row(row) ? channel_tree_rows[row].channel : -1;
}

int MOTION_CHANNEL_TABLE::TreeRowOfChannel(int index) const
{
    // A channel dropped from the list is replaced by channel 0, so with kern out index 9 leads to
    // row 1. Indices up to 8 skip the check because RebuildChannelList keeps them.
    if (index >= always_shown_channels) {
        bool held = false;
        for (const MOTION_CHANNEL* row : m_channels)
            held = held || row->index == index;
        if (!held)
            index = 0;
    }
    for (int row = 0; row < tree_rows; ++row)
        if (channel_tree_rows[row].channel == index)
            return row;
    return -1;
}

// A listed channel still gives null if its row has not been inserted, as in a fresh table.
QTreeWidgetItem* MOTION_CHANNEL_TABLE::ItemOfChannel(int index) const
{
    const int row = TreeRowOfChannel(index);
    return row < 0 ? nullptr : m_items[size_t(row)];
}

// Walks upwards whatever the kind of the starting row: row 16 gives 14, and row 11, Opacity, gives
// 6 although it stands outside the groups. InsertTreeRow therefore asks for a group only on child
// rows.
int MOTION_CHANNEL_TABLE::GroupRowOf(int row) const
{
    if (row >= tree_rows)
        row = tree_rows - 1;
    for (; row >= 0; --row)
        if (channel_tree_rows[row].kind == tree_row_group)
            return row;
    return -1;
}

QTreeWidgetItem* MOTION_CHANNEL_TABLE::GroupItemOf(int row) const
{
    const int group = GroupRowOf(row);
    return group < 0 ? nullptr : m_items[size_t(group)];
}

// The slot is overwritten without a test, so a row must not be inserted while it is shown: the
// first item would stay in the tree with no slot pointing to it.
QTreeWidgetItem* MOTION_CHANNEL_TABLE::InsertTreeRow(int row, QTreeWidget& tree)
{
    if (!valid_channel_tree_row(row))
        return nullptr;
    QTreeWidgetItem* parent = channel_tree_rows[row].kind == tree_row_child ? GroupItemOf(row) : nullptr;
    auto* item = new QTreeWidgetItem(QStringList(LoadTreeRowText(row)));
    // RebuildChannelList reads the row number back from this role.
    item->setData(0, Qt::UserRole, row);
    if (channel_tree_rows[row].channel >= 0)
        item->setCheckState(0, Qt::Unchecked);
    if (parent)
        parent->addChild(item);
    else
        tree.addTopLevelItem(item);
    m_items[size_t(row)] = item;
    if (parent)
        parent->setExpanded(true);
    return item;
}

// Deleting an item takes it out of its tree; clearing the slot is what marks the row as hidden.
void MOTION_CHANNEL_TABLE::RemoveLine(int row, QTreeWidget&)
{
    delete m_items[size_t(row)];
    m_items[size_t(row)] = nullptr;
}

// The result is also true when asked to hide a row that is already hidden. The row number is not
// range-checked here.
bool MOTION_CHANNEL_TABLE::ShowSingleRow(int row, bool show, QTreeWidget& tree)
{
    if (show) {
        if (!m_items[size_t(row)])
            InsertTreeRow(row, tree);
        return true;
    }
    if (!m_items[size_t(row)])
        return true;
    if (tree.currentItem() == m_items[size_t(row)])
        SelectFallbackItem(tree);
    RemoveLine(row, tree);
    return false;
}

bool MOTION_CHANNEL_TABLE::ShowKernRow(bool show, QTreeWidget& tree)
{
    return ShowSingleRow(kern_row, show, tree);
}

bool MOTION_CHANNEL_TABLE::ShowEffectProgressRow(bool show, QTreeWidget& tree)
{
    return ShowSingleRow(effect_progress_row, show, tree);
}

bool MOTION_CHANNEL_TABLE::ShowBlurRows(bool show, QTreeWidget& tree)
{
    const int group = blur_group_row;
    const bool any = m_items[group] || m_items[group + 1] || m_items[group + 2];
    const bool all = m_items[group] && m_items[group + 1] && m_items[group + 2];
    if (show) {
        // Ascending order inserts the group first, so InsertTreeRow finds it as the parent of the
        // two children.
        if (!any)
            for (int row = group; row <= group + 2; ++row)
                InsertTreeRow(row, tree);
        return true;
    }
    // A partly shown group is left as it is.
    if (!all)
        return true;
    QTreeWidgetItem* selected = tree.currentItem();
    if (selected == m_items[group] || selected == m_items[group + 1] || selected == m_items[group + 2])
        SelectFallbackItem(tree);
    // The children go before their group, whose deletion would take them along.
    for (int row : {group + 1, group + 2, group})
        RemoveLine(row, tree);
    return false;
}

// Prefers the first checked channel line in row order, else the first one shown; with neither, the
// current item stays. Group headers are passed over.
void MOTION_CHANNEL_TABLE::SelectFallbackItem(QTreeWidget& tree)
{
    QTreeWidgetItem* first_shown = nullptr;
    for (int row = 0; row < tree_rows; ++row) {
        QTreeWidgetItem* item = m_items[size_t(row)];
        if (channel_tree_rows[row].channel < 0 || !item)
            continue;
        if (item->checkState(0) == Qt::Checked) {
            tree.setCurrentItem(item);
            return;
        }
        if (!first_shown)
            first_shown = item;
    }
    if (first_shown)
        tree.setCurrentItem(first_shown);
}

void MOTION_CHANNEL_TABLE::RebuildChannelList(const QTreeWidget&)
{
    m_channels.resize(always_shown_channels);
    // Optional channels follow in table order, checked or not: with kern and both blur rows shown,
    // the list ends in 8, 9, 11, 12.
    for (int row = kern_row; row < tree_rows; ++row) {
        const QTreeWidgetItem* item = m_items[size_t(row)];
        if (!item || channel_tree_rows[row].channel < 0)
            continue;
        const int channel = ChannelOfSequence(item->data(0, Qt::UserRole).toInt());
        if (channel >= 0 && channel < channel_rows)
            m_channels.push_back(&channel_table_rows[channel]);
    }
}
