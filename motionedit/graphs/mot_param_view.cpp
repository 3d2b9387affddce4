/*
 * Shows the motion's channels as a tree of check boxes and turns clicks back into document
 * changes. OnInitialUpdate fills the tree from the shared MOTION_CHANNEL_TABLE, which keeps a
 * pointer to each inserted line, so tree and table have to be changed together. OnUpdate then
 * brings rows, boxes and labels in line with the document, in that order. A clicked box goes
 * through OnItemChanged to SetChannelActive, and a newly chosen line goes through OnCurrentChanged
 * to the enclosing frame. While the view changes lines itself, the m_quiet counter is above zero
 * and both handlers return at once.
 */
#include "motionedit/graphs/mot_param_view.h"

#include "motion/motion_doc.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_channel_table.h"
#include "shell/child_frame.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
// Channel numbers as the document counts them, as taken by GetParam and SetChannelActive; they are
// neither tree rows nor indexes into the channel table.
constexpr int param_kern = 9;
constexpr int param_effect_progress = 11;
constexpr int param_x_blur = 12;
constexpr int param_y_blur = 13;
constexpr int motion_kind_plugin = 7;

// The document's channel number of a channel line, -1 for a group or no line.
int param_of_item(const QTreeWidgetItem* item)
{
    const MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    const int channel = table.ChannelOfItem(item);
    // ChannelOfItem gives an index into ChannelRows(), so a negative result has to be caught
    // before it is used as a subscript.
    return channel < 0 ? -1 : table.ChannelRows()[channel].param_number;
}

bool is_group(const QTreeWidgetItem* item)
{
    const MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    // A line the table does not know gives a negative row and counts as no group.
    const int row = table.SequenceOfItem(item);
    return row >= 0 && table.GetTreeRowKind(row) == tree_row_group;
}
} // namespace

MOT_PARAM_VIEW::MOT_PARAM_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("MOT_PARAM_VIEW"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("channel_tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Groups cannot be collapsed, by their button or by the keyboard.
    m_tree->setItemsExpandable(false);
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tree);
    // itemChanged fires for text changes and for setCheckState calls from code as well as for
    // clicks, which is why OnItemChanged has to test m_quiet.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnCurrentChanged(item); });
    motion_notifier().Subscribe(motion_msg_playing, this);
}

MOT_PARAM_VIEW::~MOT_PARAM_VIEW()
{
    // The frame's destructor releases the table and this view can be destroyed after that, so
    // Exists() is asked before Instance(). Another window may have filled the table meanwhile, so
    // the pointers cleared are those to lines of this tree.
    motion_notifier().Unsubscribe(this);
    // The table outlives the lines it points at only as long as the window does.
    if (MOTION_CHANNEL_TABLE::Exists())
        for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
            if (MOTION_CHANNEL_TABLE::Instance().GetTreeItem(row) &&
                MOTION_CHANNEL_TABLE::Instance().GetTreeItem(row)->treeWidget() == m_tree)
                MOTION_CHANNEL_TABLE::Instance().SetTreeItem(row, nullptr);
}

MOTION_DOC* MOT_PARAM_VIEW::Document() const
{
    // Null both when no document is attached and when it is of another type; callers test for it.
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

bool MOT_PARAM_VIEW::HasDescription() const
{
    // The channels stand only in an object's motion description.
    const MOTION_DOC* document = Document();
    // Channel 1 stands for the whole description: without it the refresh methods act as if there
    // were no object.
    return document && document->GetParam(1) != nullptr;
}

QTreeWidgetItem* MOT_PARAM_VIEW::LineOfParam(int param_number) const
{
    const MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row) {
        QTreeWidgetItem* item = table.GetTreeItem(row);
        // Pass a real channel number: param_of_item gives -1 for a group, so a search for -1 would
        // find a group line.
        if (item && param_of_item(item) == param_number)
            return item;
    }
    return nullptr;
}

void MOT_PARAM_VIEW::MakeGroupsCheckable()
{
    MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    // A group that already has a check state keeps it, so the call can be repeated after rows are
    // added. Setting the state emits itemChanged, so callers raise m_quiet first.
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
        if (QTreeWidgetItem* item = table.GetTreeItem(row); item && is_group(item) && item->data(0, Qt::CheckStateRole).isNull())
            item->setCheckState(0, Qt::Unchecked);
}

void MOT_PARAM_VIEW::OnInitialUpdate()
{
    ++m_quiet;
    // clear() deletes the lines, so the table's pointers to them are reset before new rows are
    // inserted.
    m_tree->clear();
    MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
        table.SetTreeItem(row, nullptr);
    for (int row = 0; row < table.GetInitialTreeRowCount(); ++row)
        table.InsertTreeRow(row, *m_tree);
    MakeGroupsCheckable();
    m_tree->expandAll();
    --m_quiet;
    if (MOTION_DOC* document = Document())
        document->ViewInitialised(0);
}

void MOT_PARAM_VIEW::SortRoot()
{
    // By sequence number, so shown rows keep the table's order wherever they were added.
    const QSignalBlocker block(m_tree);
    // Taking lines out of the tree does not delete them, so this pointer stays valid through the
    // sort, even when it is a child that travels with its group.
    QTreeWidgetItem* current = m_tree->currentItem();
    QList<QTreeWidgetItem*> items;
    while (m_tree->topLevelItemCount() > 0)
        items << m_tree->takeTopLevelItem(0);
    // With root lines numbered 0, 2, 5 and a late 4 at the end, the order becomes 0, 2, 4, 5;
    // lines with equal numbers keep their places.
    std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return a->data(0, Qt::UserRole).toInt() < b->data(0, Qt::UserRole).toInt();
    });
    m_tree->addTopLevelItems(items);
    // The view forgets which lines were open once they are taken out, so they are opened again.
    // The current line is then set with NoUpdate, which leaves the selection alone.
    m_tree->expandAll();
    if (current)
        m_tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void MOT_PARAM_VIEW::RefreshOptionalRows()
{
    MOTION_DOC* document = Document();
    if (!document || !HasDescription())
        return;
    MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    ++m_quiet;
    // A removed row's channels go off, but only those that are on: a channel already off
    // is left alone, so selecting an object does not modify the motion.
    const auto switch_off = [document, this](int param) {
        if (!document->IsChannelIgnored(param) && document->GetParam(param))
            document->SetChannelActive(param, false, this);
    };
    // A false result means the row is not shown. For an object that is neither word nor character,
    // channel 9 is then switched off if it was on.
    if (!table.ShowKernRow(document->IsWordOrCharObject() != 0, *m_tree))
        switch_off(param_kern);
    if (!table.ShowEffectProgressRow(document->GetMotionKind() == motion_kind_plugin, *m_tree))
        switch_off(param_effect_progress);
    if (!table.ShowBlurRows(false, *m_tree)) {
        switch_off(param_x_blur);
        switch_off(param_y_blur);
    }
    MakeGroupsCheckable();
    SortRoot();
    --m_quiet;
    // The channel list is rebuilt last, when the rows and their order are final.
    table.RebuildChannelList(*m_tree);
}

void MOT_PARAM_VIEW::MarkCurrentChannel(int param_number)
{
    ++m_quiet;
    const QSignalBlocker block(m_tree);
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
        if (QTreeWidgetItem* item = MOTION_CHANNEL_TABLE::Instance().GetTreeItem(row); item && !is_group(item)) {
            // Lines that do not match are deselected here, so a number no line carries clears the
            // selection and leaves the current line where it was.
            item->setSelected(param_of_item(item) == param_number);
            if (param_of_item(item) == param_number)
                m_tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
    --m_quiet;
    m_tree->viewport()->update();
}

void MOT_PARAM_VIEW::RefreshChecks(int param_number)
{
    MOTION_DOC* document = Document();
    MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    if (!document || !HasDescription()) {
        // No object (a cleared motion): no channel of one that is gone stays checked.
        ++m_quiet;
        for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row)
            if (QTreeWidgetItem* item = table.GetTreeItem(row))
                item->setCheckState(0, Qt::Unchecked);
        --m_quiet;
        return;
    }
    MarkCurrentChannel(param_number);
    ++m_quiet;
    // Position n is used for both numberings: GetChannelAt(n) finds the line, GetParamNumberAt(n)
    // asks the document.
    for (int n = 0; n < table.GetChannelCount(); ++n)
        if (QTreeWidgetItem* item = table.ItemOfChannel(table.GetChannelAt(n)))
            item->setCheckState(0, document->IsChannelIgnored(table.GetParamNumberAt(n)) ? Qt::Unchecked : Qt::Checked);
    // Groups come after the channels because their boxes are worked out from the children: X on
    // and Y off still gives a checked group.
    for (int row = 0; row < MOTION_CHANNEL_TABLE::tree_rows; ++row) {
        QTreeWidgetItem* group = table.GetTreeItem(row);
        if (!group || !is_group(group))
            continue;
        bool any = false;
        for (int child = 0; child < group->childCount(); ++child)
            any = any || group->child(child)->checkState(0) == Qt::Checked;
        group->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
    }
    --m_quiet;
}

void MOT_PARAM_VIEW::RefreshLabels()
{
    MOTION_DOC* document = Document();
    if (!document || !HasDescription())
        return;
    ++m_quiet;
    const struct {
        int scale;
        int blur;
        const char* text;
    } labels[] = {{3, param_x_blur, "X Scale"}, {4, param_y_blur, "Y Scale"}};
    for (const auto& label : labels)
        if (QTreeWidgetItem* item = LineOfParam(label.scale)) {
            // With channel 12 on and channel 3 off the line reads "X Scale (OVR)"; with both on,
            // or 12 off, it reads "X Scale".
            const bool driven = document->GetParam(label.blur) && !document->IsChannelIgnored(label.blur) &&
                                document->IsChannelIgnored(label.scale);
            const QString text = QString::fromLatin1(label.text) + (driven ? QStringLiteral(" (OVR)") : QString());
            if (item->text(0) != text)
                item->setText(0, text);
        }
    if (QTreeWidgetItem* item = LineOfParam(10); item && item->text(0) != QLatin1String("Opacity"))
        item->setText(0, QStringLiteral("Opacity"));
    --m_quiet;
}

void MOT_PARAM_VIEW::OnUpdate(DOC_VIEW*, intptr_t hint, void*)
{
    const MOTION_DOC* document = Document();
    const int channel = document ? document->GetCurrentChannel() : 0;
    // The rows come first, since boxes and labels can be set only on lines that exist.
    if (is_object_hint(hint) || hint == hint_channel_active || hint == hint_idle_refresh) {
        RefreshOptionalRows();
        RefreshChecks(channel);
        RefreshLabels();
        return;
    }
    switch (hint) {
    case hint_channel_changed:
    // A curve given to a channel switches it on (a pasted curve, an easing chosen in the
    // parameter form): the box follows.
    case hint_curve_replaced:
        RefreshChecks(channel);
        RefreshLabels();
        break;
    default: RefreshLabels(); break;
    }
}

void MOT_PARAM_VIEW::OnActivateView(bool active)
{
    if (active)
        if (MOTION_DOC* document = Document())
            document->SetActiveView(this);
}

intptr_t MOT_PARAM_VIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    // Playing (wparam 1) with lparam 0 disables the tree; 1 with 1, or wparam 0, leaves it
    // enabled.
    if (message == motion_msg_playing)
        setEnabled(!(wparam != 0 && lparam == 0));
    return 0;
}

void MOT_PARAM_VIEW::OnItemChanged(QTreeWidgetItem* item)
{
    MOTION_DOC* document = Document();
    if (m_quiet || !item || !document)
        return;
    // The setCheckState calls below emit itemChanged and would re-enter this handler. A counter,
    // unlike a flag, stays raised if a refresh runs inside this section and lowers its own share.
    ++m_quiet;
    const bool on = item->checkState(0) == Qt::Checked;
    if (is_group(item)) {
        for (int child = 0; child < item->childCount(); ++child) {
            item->child(child)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            const int param = param_of_item(item->child(child));
            if (param > 0)
                document->SetChannelActive(param, on, this);
        }
    } else if (const int param = param_of_item(item); param > 0) {
        document->SetChannelActive(param, on, this);
        if (QTreeWidgetItem* group = item->parent()) {
            // Switching X off while Y is on keeps the group checked; switching off the last
            // channel clears it.
            bool any = on;
            for (int child = 0; child < group->childCount(); ++child)
                any = any || group->child(child)->checkState(0) == Qt::Checked;
            group->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
        }
    }
    --m_quiet;
    RefreshLabels();
}

void MOT_PARAM_VIEW::OnCurrentChanged(QTreeWidgetItem* item)
{
    if (m_quiet || !item || is_group(item))
        return;
    // The frame takes the table's index, not the document's channel number.
    const int channel = MOTION_CHANNEL_TABLE::Instance().ChannelOfItem(item);
    if (channel < 0)
        return;
    // The view sits several widgets below the frame, so the parents are climbed until one is a
    // MOT_CHILD_FRM; outside such a frame the choice has no effect.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MOT_CHILD_FRM*>(w)) {
            frame->SelectChannel(channel);
            return;
        }
}

void register_mot_param_view()
{
    register_view_class(QStringLiteral("MOT_PARAM_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new MOT_PARAM_VIEW; });
}
