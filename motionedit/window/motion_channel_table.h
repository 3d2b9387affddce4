// MOTION_CHANNEL_TABLE: the thirteen motion channels of the motion window in the order the
// editor shows them, with the class of the graph view that edits each and the parameter
// number the motion document keeps (kern comes before opacity there, after it on screen),
// and the seventeen lines of the channel tree with their group headers and the optional
// rows the current object may hide. One instance lives with the motion window.
#pragma once

#include <QString>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

struct MOTION_CHANNEL {
    int index;              // 0..12, the screen order
    const char* view_class; // the graph view's class name
    int param_number;       // 1..13
};

enum MOTION_TREE_ROW_KIND : int { tree_row_child = 0x100, tree_row_top = 0x200, tree_row_group = 0x400 };

struct MOTION_CHANNEL_TREE_ROW {
    int text_id;
    const char16_t* text;
    int kind;
    int channel; // -1 for a group header
};

class MOTION_CHANNEL_TABLE {
public:
    static constexpr int channel_rows = 13;
    static constexpr int tree_rows = 17;
    static constexpr int always_shown_channels = 9;
    static constexpr int kern_row = 12;
    static constexpr int effect_progress_row = 13;
    static constexpr int blur_group_row = 14;

    static MOTION_CHANNEL_TABLE& Instance();
    // The next Instance() builds a fresh table (channel 0, no tree items).
    static void Release();
    static bool Exists();

    int GetCurrentChannel() const { return m_current; }
    void SetCurrentChannel(int index) { m_current = index; }

    // An index no row of the channel list has answers with the first entry (X position).
    const MOTION_CHANNEL& FindChannel(int index) const;
    QString GetGraphViewClass(int index) const;
    int GetParamNumber(int index) const;

    int GetChannelCount() const { return int(m_channels.size()); }
    int GetChannelAt(int n) const;
    int GetParamNumberAt(int n) const;

    // The rows the tree shows when it is first filled (0..11).
    int GetInitialTreeRowCount() const { return 12; }
    QString LoadTreeRowText(int row) const;
    int GetTreeRowKind(int row) const;
    QTreeWidgetItem* GetTreeItem(int row) const;
    void SetTreeItem(int row, QTreeWidgetItem* item);

    // By tree item or sequence number; -1 when none (FindTreeRowByItem: row 0).
    int FindTreeRowByItem(const QTreeWidgetItem* item) const;
    int ChannelOfItem(const QTreeWidgetItem* item) const;
    int SequenceOfItem(const QTreeWidgetItem* item) const;
    int ChannelOfSequence(int row) const;
    // The tree row of a channel index (-1 none); an index of 9 or more that the channel
    // list does not hold is taken as 0.
    int TreeRowOfChannel(int index) const;
    // Its line, null while not shown or when no row has the index.
    QTreeWidgetItem* ItemOfChannel(int index) const;
    // The nearest group header at or before the row: its row number, -1 when none.
    int GroupRowOf(int row) const;
    QTreeWidgetItem* GroupItemOf(int row) const;

    // Adds the row's line to the tree (under its group for a child row), unchecked.
    QTreeWidgetItem* InsertTreeRow(int row, QTreeWidget& tree);
    // Each returns false exactly when it has just removed its rows.
    bool ShowKernRow(bool show, QTreeWidget& tree);
    bool ShowEffectProgressRow(bool show, QTreeWidget& tree);
    bool ShowBlurRows(bool show, QTreeWidget& tree);
    void SelectFallbackItem(QTreeWidget& tree);
    // The 9 fixed channels followed by whichever optional channels the tree shows.
    void RebuildChannelList(const QTreeWidget& tree);

    static const MOTION_CHANNEL* ChannelRows();
    static const MOTION_CHANNEL_TREE_ROW* TreeRows();

private:
    MOTION_CHANNEL_TABLE();
    bool ShowSingleRow(int row, bool show, QTreeWidget& tree);
    void RemoveLine(int row, QTreeWidget& tree);

    std::vector<const MOTION_CHANNEL*> m_channels;
    std::vector<QTreeWidgetItem*> m_items; // one per tree row
    int m_current = 0;
};
