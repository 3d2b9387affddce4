/*
 * Shows the layers of the current title as a list of pictures and turns what the operator does
 * there into commands. LAYER_LIST receives mouse and keys and hands them to BROWSER_LISTVIEW,
 * which runs the layer commands on the title. Changes come back through OnNotify, which updates
 * the thumbnails and then either rebuilds the rows (Attach) or brings the existing ones up to date
 * (Restate). Row i stands for layer i + 1 throughout, so InStep must hold before rows are trusted
 * to match layers. Missing pictures are drawn one idle step at a time. BROWSER_CHILD_FRAME adds
 * the toolbar and runs the commands it shares with the popup menu.
 */
#include "editviews/browsers/layer_browser_view.h"

#include "editviews/browsers/layer_browser_doc.h"
#include "editviews/browsers/layer_thumbnails.h"
#include "editviews/browsers/list_autoscroll.h"
#include "editviews/editviews_registrations.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/undo_link.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/model_hints.h"
#include "model/node_commands.h"
#include "model/text_commands.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

using namespace layer_browser;

namespace
{
// These three messages lie inside the range 9275 to 9287 that the view's constructor subscribes
// to, so they need no subscription of their own.
constexpr uint16_t notice_file_close = 9277;
constexpr uint16_t notice_view_activated = 9278;
constexpr uint16_t notice_item_drawn = 9284;
constexpr int32_t which_layer = 0;
constexpr int32_t position_set = 5;
constexpr int32_t select_more = 28;
constexpr int32_t select_nomore = 27;

// Null when there is no current title. It is looked up at each use instead of being kept, so
// nothing here holds a pointer to a title that has closed.
KGEN_DOC* live_title()
{
    return find_current_kgen_doc(false);
}

BROWSER_CHILD_FRAME* frame_of(QWidget* view)
{
    // The walk starts at the widget itself and ends at the top window. A view not yet placed in
    // such a frame gives null, and the callers then leave the buttons alone.
    for (QWidget* at = view; at; at = at->parentWidget())
        if (auto* frame = qobject_cast<BROWSER_CHILD_FRAME*>(at))
            return frame;
    return nullptr;
}

// Draws the overlays over an item's picture: the frame of a selected or current layer,
// and the two marks of the insertion point while a layer is dragged (bars at the sides
// when the items run across, lines at top and bottom when they run down).
class OVERLAY_DELEGATE : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One direction serves all items, as they share this delegate. MarkInsertion sets it from the
    // positions of the two items beside the gap.
    bool across = true;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class paints first, so the overlays lie on top of the picture.
        QStyledItemDelegate::paint(painter, option, index);
        const int overlay = index.data(LAYER_LIST::overlay_role).toInt();
        if (!overlay)
            return;
        const QSize icon = option.decorationSize;
        const QRect cell = option.rect;
        // Starts at the left edge of the centred icon but takes picture_width, not the icon's own
        // width, so frame and marks enclose the picture part alone.
        const QRect picture(cell.left() + (cell.width() - icon.width()) / 2, cell.top() + 2, picture_width,
                            icon.height());
        painter->save();
        if (overlay & LAYER_LIST::overlay_frame) {
            painter->setPen(QPen(QColor(255, 255, 0), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(picture.adjusted(1, 1, -1, -1));
        }
        const QColor mark(255, 0, 0);
        if (overlay & LAYER_LIST::overlay_after)
            painter->fillRect(across ? QRect(picture.right() - 3, picture.top(), 4, picture.height())
                                     : QRect(picture.left(), picture.bottom() - 3, picture.width(), 4),
                              mark);
        if (overlay & LAYER_LIST::overlay_before)
            painter->fillRect(across ? QRect(picture.left(), picture.top(), 4, picture.height())
                                     : QRect(picture.left(), picture.top(), picture.width(), 4),
                              mark);
        painter->restore();
    }
};

// Runs `body` as one undo step with that title, and its text (what redo runs) given up
// front or, when empty, the text the body returns. A body that throws leaves no step.
template <class BODY>
void run_as_one_step(const QString& title, const QString& text, BODY body)
{
    // Without undo, or when BeginStep refuses, `opened` is false: the body still runs, and the
    // step calls below are all skipped.
    UNDO_LINK* link = undo_available() ? undo_link() : nullptr;
    const bool opened = link && link->BeginStep(false, false);
    if (opened && !text.isEmpty()) {
        link->SetStepText(text);
        link->SetStepTitle(title);
    }
    try {
        const QString made = body();
        // The text is known here only after the body has run, because it is put together from what
        // the commands returned.
        if (opened && text.isEmpty()) {
            link->SetStepTitle(title);
            link->SetStepText(made);
        }
    } catch (...) {
        if (opened)
            link->AbortStep();
        // Thrown on after the step is aborted, so that the caller's guarded() ends the action.
        throw;
    }
    if (opened)
        link->CommitStep();
}

// The two commands of a drop as one undo step: undo puts the layer back where it was.
void run_reorder(int source, int number)
{
    // The empty text makes run_as_one_step take the returned string. That string holds both
    // commands, one per line, so redo selects the layer again before it positions it. `source` is
    // a row counted from 0, hence source + 1, while `number` already counts from 1.
    run_as_one_step(QStringLiteral("layer order"), QString(), [&] {
        std::array<char16_t, 512> select_text{}, position_text{};
        // As their record stubs run them, with the text redo runs again.
        call_routine_as_command(EXEC_RUN | EXEC_OUT_TEXT, cmd_layer_select, {K_ARG(which_layer), K_ARG(source + 1)},
                                select_text);
        call_routine_as_command(EXEC_RUN | EXEC_OUT_TEXT, cmd_layer_position, {K_ARG(position_set), K_ARG(number)},
                                position_text);
        return QString::fromUtf16(select_text.data()) + QLatin1Char('\n') + QString::fromUtf16(position_text.data());
    });
}

// The rename as one learned undo step. Not through the executor's undoable run: that
// turns control characters 3 and 4 into blanks, and a name holds what the operator typed.
void run_rename(int number, const QString& line)
{
    run_as_one_step(QStringLiteral("layer_edit"), line, [&] {
        // The layer renamed is the one whose label was edited, whatever is current now.
        call_layer_select(EXEC_RUN | EXEC_NO_LEARN, which_layer, number);
        const COMMAND_REGISTRY_HOOKS& hooks = command_registry_hooks();
        // The line is handed to the recorder here, once, and just while recording is on. The
        // selection above runs with EXEC_NO_LEARN and so stays out of the recording.
        if (hooks.recording && hooks.recording() && hooks.learn_line)
            hooks.learn_line(line);
        execute_command_text(line);
        return line;
    });
}

// A language error of a command the browser ran goes to the status line as any other.
template <class ACTION>
void guarded(ACTION action)
{
    // Stops at exceptions derived from std::exception. The caller carries on after the guarded
    // call, which is why the list is restated or rebuilt there from the title's real state and not
    // from what the command was meant to do.
    try {
        action();
    } catch (const std::exception&) {
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// LAYER_LIST

LAYER_LIST::LAYER_LIST(BROWSER_LISTVIEW* owner) : QListWidget(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("layer_list"));
    setViewMode(QListView::IconMode);
    setIconSize(QSize(image_width, picture_height));
    setGridSize(QSize(image_width + 16, picture_height + 36));
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setWordWrap(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own dragging is off because the view runs the drag itself, from BeginDrag to Drop.
    setDragEnabled(false);
    // No click or key opens the label editor. EditName opens it by a direct call, after it has put
    // the text to edit into the item.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new OVERLAY_DELEGATE(this));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(128, 128, 128));
    setPalette(colours);
}

void LAYER_LIST::mousePressEvent(QMouseEvent* event)
{
    if (m_owner->IsDragging())
        return;
    // The list changes its own selection here, but no command runs yet: SelectFromList waits for
    // the release, so a press that grows into a drag selects no layer in the title.
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // Row and point are kept for mouseMoveEvent, which needs both to tell a drag from a click.
        // A press on empty space stores -1, from which no drag can start.
        setProperty("press_row", at.isValid() ? at.row() : -1);
        setProperty("press_point", event->position().toPoint());
    }
}

void LAYER_LIST::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_owner->IsDragging()) {
        m_owner->DragMove(point);
        return;
    }
    // The property does not exist before the first left press, and that case counts as no row.
    const int row = property("press_row").isValid() ? property("press_row").toInt() : -1;
    if ((event->buttons() & Qt::LeftButton) && row >= 0 &&
        (point - property("press_point").toPoint()).manhattanLength() >= QApplication::startDragDistance()) {
        m_owner->BeginDrag(row);
        // The move that started the drag is passed on as well, so the insertion marks are right
        // from the first moment.
        m_owner->DragMove(point);
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void LAYER_LIST::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared for whichever button was released, before the drag test, so a later move cannot
    // start a drag from an old press.
    setProperty("press_row", -1);
    if (m_owner->IsDragging()) {
        if (event->button() == Qt::LeftButton)
            m_owner->Drop();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        m_owner->SelectFromList();
}

void LAYER_LIST::keyPressEvent(QKeyEvent* event)
{
    // A drag swallows all keys: Escape gives it up, the others do nothing, so neither selection
    // nor layers can change under it.
    if (m_owner->IsDragging()) {
        if (event->key() == Qt::Key_Escape)
            m_owner->EndDrag();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete: m_owner->DeleteFocused(); return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The list moves its focus and selection first, then SelectFromList reads the result and
        // runs it as commands.
        QListWidget::keyPressEvent(event);
        m_owner->SelectFromList();
        return;
    default: QListWidget::keyPressEvent(event);
    }
}

void LAYER_LIST::contextMenuEvent(QContextMenuEvent* event)
{
    // During a drag a context menu request cancels the drag and opens no menu.
    if (m_owner->IsDragging()) {
        m_owner->EndDrag();
        return;
    }
    // From the keyboard: the list's top-left corner.
    const QPoint point = event->reason() == QContextMenuEvent::Keyboard ? QPoint(0, 0) : event->pos();
    m_owner->ContextMenu(point);
}

// ---------------------------------------------------------------------------------------
// BROWSER_LISTVIEW

BROWSER_LISTVIEW::BROWSER_LISTVIEW(QWidget* parent) : DOC_VIEW(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list = new LAYER_LIST(this);
    layout->addWidget(m_list);
    connect(m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // Taken and reset before EndLabelEdit, because Restate leaves the text of the row in
        // m_editing_row alone and would otherwise not put the label back. Qt commits the editor's
        // text to the item before it closes the editor. After a cancel the item still holds the
        // text EditName gave it.
        const int row = m_editing_row;
        m_editing_row = -1;
        if (QListWidgetItem* item = m_list->item(row))
            EndLabelEdit(row, item->text());
    });
    
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("layer_browser_popup"));
    const struct {
        int id;
        const char* text;
    } rows[] = {{id_layer_browser_refresh, "Refresh view"}, {0, nullptr},
                {id_browser_layer_show, "Show layer(s)"},            {id_browser_layer_hide, "Hide layer(s)"},
                {0, nullptr},                                {id_browser_layer_lock, "Lock layer(s)"},
                {id_browser_layer_unlock, "Unlocked layer(s)"},      {0, nullptr},
                {id_browser_edit_layer_name, "Edit layer name"}};
    for (const auto& row : rows) {
        if (!row.text) {
            m_popup->addSeparator();
            continue;
        }
        QAction* action = m_popup->addAction(QString::fromLatin1(row.text));
        action->setData(row.id);
        // Copied out of the loop's row because the lambda outlives the local table. Refresh and
        // name editing are done by the view, the other ids by the frame if the view sits in one.
        const int id = row.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (id == id_layer_browser_refresh)
                Refresh();
            else if (id == id_browser_edit_layer_name)
                EditName();
            else if (BROWSER_CHILD_FRAME* frame = frame_of(this))
                frame->RunCommand(id);
        });
    }

    // Every change to the current graphic that the list shows.
    for (uint16_t message = 9275; message <= 9287; ++message)
        graphic_notifier().Subscribe(message, this);
    graphic_notifier().Subscribe(HINT_LAYER_LIST_CHANGED, this);
    graphic_notifier().Subscribe(HINT_LAYER_MOVED, this);
}

BROWSER_LISTVIEW::~BROWSER_LISTVIEW()
{
    // m_list is a child widget and still exists here, as children are deleted later by the QWidget
    // destructor. A mouse grab left over from a drag is handed back while that can still be done.
    if (m_list && QWidget::mouseGrabber() == m_list->viewport())
        m_list->viewport()->releaseMouse();
    m_autoscroll.reset();
}

LAYER_BROWSER_DOC* BROWSER_LISTVIEW::Document() const
{
    // Null when no document is attached or it is of another class. Callers test for it.
    return dynamic_cast<LAYER_BROWSER_DOC*>(static_cast<DIVUD_DOC*>(GetDocument()));
}

LAYER_THUMBNAILS* BROWSER_LISTVIEW::Thumbnails() const
{
    LAYER_BROWSER_DOC* document = Document();
    return document ? document->GetCurrentThumbnails() : nullptr;
}

void BROWSER_LISTVIEW::SetToolBar(QToolBar* bar)
{
    m_bar = bar;
    // Position 0 puts the bar above the list, which the constructor added first.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
}

void BROWSER_LISTVIEW::OnInitialUpdate()
{
    Refresh();
}

void BROWSER_LISTVIEW::showEvent(QShowEvent* event)
{
    DOC_VIEW::showEvent(event);
    // What changed while hidden was not followed.
    if (LAYER_BROWSER_DOC* document = Document())
        if (KGEN_DOC* title = live_title()) {
            // ActivateDocument must come first: it makes this title's thumbnails current, and
            // InStep compares against the current ones. When the same title is shown as before and
            // its counts agree, Restate is enough and the rows stay.
            if (document->ActivateDocument(title) || !InStep())
                Attach();
            else
                Restate();
        }
}

void BROWSER_LISTVIEW::hideEvent(QHideEvent* event)
{
    // A drag never outlives the window: the mouse goes back with it.
    EndDrag();
    DOC_VIEW::hideEvent(event);
}

void BROWSER_LISTVIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    if (active)
        Restate();
}

// True when the current thumbnails belong to the current title and thumbnails, layers and rows
// agree in number. Only counts are compared, so a change of order or content has to arrive by its
// own notice.
bool BROWSER_LISTVIEW::InStep() const
{
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    KGEN_DOC* title = live_title();
    if (!thumbnails || !thumbnails->Shows(title))
        return false;
    // A title without layers counts as one: with GetLayerCount() at 0, one thumbnail and one row
    // are expected.
    return thumbnails->Count() == std::max(1, title->GetLayerCount()) && m_list->count() == thumbnails->Count();
}

// The full way back to a correct list: ShowDocument resets the thumbnails, Attach makes the rows
// anew. With no current title the list is emptied and the document told that no thumbnails are
// current; the stored ones stay in its map.
void BROWSER_LISTVIEW::Refresh()
{
    LAYER_BROWSER_DOC* document = Document();
    KGEN_DOC* title = live_title();
    if (!document)
        return;
    if (!title) {
        document->ClearCurrent();
        m_list->clear();
        return;
    }
    document->ShowDocument(title);
    Attach();
    // Attach ends in Restate, which scrolls to the current layer. This comes after it, so a
    // refresh ends at the top.
    m_list->scrollToTop();
}

void BROWSER_LISTVIEW::Attach()
{
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    // While the flag is set SelectFromList returns at once, so rows being removed and added are
    // not taken for a selection by the operator.
    m_restating = true;
    m_list->clear();
    if (thumbnails)
        for (int i = 0; i < thumbnails->Count(); ++i) {
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnails->Image(i))), thumbnails->Label(i));
            item->setData(Qt::UserRole, i + 1);
            // List items are not editable by default, and editItem in EditName opens no editor
            // without this flag.
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            m_list->addItem(item);
        }
    m_restating = false;
    Restate();
}

void BROWSER_LISTVIEW::SetIcon(int index)
{
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    // An index without a row gives a null item and is ignored, so a notice about a row that is
    // gone does no harm to the list.
    if (QListWidgetItem* item = m_list->item(index); item && thumbnails)
        item->setIcon(QIcon(QPixmap::fromImage(thumbnails->Image(index))));
}

// Brings the existing rows in line with the title: label, selection, frame, current row, buttons.
// It adds and removes no rows, so when the count has changed Attach is the one to call. The title
// is the source here, and the list's own selection is overwritten.
void BROWSER_LISTVIEW::Restate()
{
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    KGEN_DOC* title = live_title();
    if (!thumbnails || !thumbnails->Shows(title))
        return;
    m_restating = true;
    LAYER* current = title->GetCurrentLayer();
    QListWidgetItem* current_item = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        LAYER* layer = title->GetLayer(i + 1);
        // The row whose label is being edited keeps the text EditName gave it.
        if (m_editing_row != i)
            item->setText(thumbnails->Label(i));
        const bool selected = layer && layer->IsSelected();
        item->setSelected(selected);
        // Only the frame bit is cleared and worked out again. The insertion marks belong to
        // MarkInsertion and must survive a restate.
        int overlay = item->data(LAYER_LIST::overlay_role).toInt() & ~LAYER_LIST::overlay_frame;
        if (selected || (layer && layer == current))
            overlay |= LAYER_LIST::overlay_frame;
        item->setData(LAYER_LIST::overlay_role, overlay);
        if (layer && layer == current)
            current_item = item;
        // The thumbnail's recorded state no longer matches the layer's, so that one layer is
        // refreshed. The others keep their pictures.
        if (layer && thumbnails->State(i) != state_code(layer))
            thumbnails->RefreshLayer(i + 1);
    }
    if (current_item) {
        // NoUpdate moves the keyboard focus without touching the selection set in the loop above.
        // A plain setCurrentItem would select this row alone.
        m_list->setCurrentItem(current_item, QItemSelectionModel::NoUpdate);
        m_list->scrollToItem(current_item);
    }
    m_restating = false;
    if (BROWSER_CHILD_FRAME* frame = frame_of(this))
        frame->UpdateButtons();
    // Pictures to draw: the idle passes come back for them.
    for (int i = 0; i < thumbnails->Count(); ++i)
        if (!thumbnails->IsFresh(i)) {
            idle_loop().RequestIdleUpdate();
            break;
        }
}

// Called by LAYER_BROWSER_DOC::OnIdleWork while the view is visible. The result tells the idle
// loop whether to come back: 0 with nothing to draw for, 1 after a rebuild, else what IdleStep
// reports as left.
int BROWSER_LISTVIEW::OnIdle()
{
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    // Without a title there is nothing to draw, and nothing to rebuild from.
    if (!thumbnails || !live_title())
        return 0;
    if (!InStep()) {
        Refresh();
        return 1;
    }
    int drawn = -1;
    const int more = thumbnails->IdleStep(&drawn);
    // Tested before `drawn` is used as a row: IdleStep reports through the same variable that
    // thumbnails and title have parted, and only a rebuild helps then.
    if (drawn == LAYER_THUMBNAILS::out_of_step) {
        Refresh();
        return 1;
    }
    if (drawn >= 0)
        SetIcon(drawn);
    return more;
}

// Turns the list's selection into commands on the title. One row is a single layer select; several
// are selected one by one between select_more and select_nomore, the focused row last. Rows 1, 2
// and 4 with the focus on 2 give layer 2, more, layer 5, layer 3, no more.
void BROWSER_LISTVIEW::SelectFromList()
{
    if (m_restating || !live_title())
        return;
    std::vector<int> rows;
    for (QListWidgetItem* item : m_list->selectedItems())
        rows.push_back(m_list->row(item));
    // selectedItems promises no order; sorting makes the commands run from the lowest layer up.
    std::sort(rows.begin(), rows.end());
    if (rows.empty())
        return;
    guarded([&] {
        if (rows.size() == 1) {
            call_layer_select(EXEC_RUN, which_layer, rows[0] + 1);
        } else {
            const int focused = m_list->currentRow();
            bool first = true;
            for (int row : rows) {
                if (row == focused)
                    continue;
                call_layer_select(EXEC_RUN, which_layer, row + 1);
                // Sent after the first layer select, so that one starts the selection and the
                // later ones add to it.
                if (first)
                    call_select(EXEC_RUN, select_more);
                first = false;
            }
            // The focus can lie on a row that is not selected, for instance after a Ctrl+click
            // that removed it. It is then left out.
            if (std::find(rows.begin(), rows.end(), focused) != rows.end())
                call_layer_select(EXEC_RUN, which_layer, focused + 1);
            call_select(EXEC_RUN, select_nomore);
        }
    });
    // Runs after a failed command too, and shows what the title really has selected.
    Restate();
}

void BROWSER_LISTVIEW::DeleteFocused()
{
    const int focused = m_list->currentRow();
    KGEN_DOC* title = live_title();
    if (focused < 0 || !title || !title->GetLayer(focused + 1))
        return;
    guarded([&] {
        // The delete command takes no layer number, so the focused layer is selected first. The
        // row itself is not removed here: OnNotify does that when the layer hints arrive.
        call_layer_select(EXEC_RUN, which_layer, focused + 1);
        call_layer_delete(EXEC_RUN);
    });
}

// Starts the drag for the row `source`. It is ignored during a drag, for a row outside the list
// and without a title. From here until EndDrag the list's handlers pass moves, release and Escape
// to the drag instead of to Qt.
void BROWSER_LISTVIEW::BeginDrag(int source)
{
    if (m_dragging || source < 0 || source >= m_list->count() || !live_title())
        return;
    m_dragging = true;
    m_restating = true;
    for (int i = 0; i < m_list->count(); ++i) {
        m_list->item(i)->setSelected(false);
        // Clears the frames as well, so the insertion marks stand alone during the drag. EndDrag
        // brings the frames back through Restate.
        m_list->item(i)->setData(LAYER_LIST::overlay_role, 0);
    }
    m_restating = false;
    // With target equal to source, a release before any real move makes Drop do nothing.
    m_drag_source = m_drop_target = source;
    m_autoscroll = std::make_unique<LIST_AUTOSCROLL>(
        m_list, [this](QPoint point) { OnAutoscrollTick(point); });
    // The viewport holds the mouse: the list's own handlers hear only what its viewport
    // passes on, so a grab by the list itself would keep the moves and the release from
    // them (and the mouse from every other window) until Escape.
    m_list->viewport()->grabMouse();
    // Escape arrives at LAYER_LIST::keyPressEvent only if the list has the keyboard focus.
    m_list->setFocus();
}

// Marks the gap after row m_drop_target on both sides. With five rows and target 2, row 2 gets the
// after mark and row 3 the before mark. Target -1 marks just the front of row 0, and target 4 just
// the end of row 4.
void BROWSER_LISTVIEW::MarkInsertion()
{
    const int count = m_list->count();
    for (int i = 0; i < count; ++i) {
        QListWidgetItem* item = m_list->item(i);
        item->setData(LAYER_LIST::overlay_role,
                      item->data(LAYER_LIST::overlay_role).toInt() &
                          ~(LAYER_LIST::overlay_after | LAYER_LIST::overlay_before));
    }
    const int before = m_drop_target;   // -1: before the first item
    const int after = m_drop_target + 1;
    if (before >= 0 && before < count)
        m_list->item(before)->setData(LAYER_LIST::overlay_role,
                                      m_list->item(before)->data(LAYER_LIST::overlay_role).toInt() |
                                          LAYER_LIST::overlay_after);
    if (after >= 0 && after < count)
        m_list->item(after)->setData(LAYER_LIST::overlay_role,
                                     m_list->item(after)->data(LAYER_LIST::overlay_role).toInt() |
                                         LAYER_LIST::overlay_before);
    // Bars at the sides when the item after lies to the right of the one before.
    const int a = std::max(0, before), b = std::max(1, after);
    // Behind the last row there is no later item to compare with, and the direction found before
    // is kept.
    if (count > 1 && b < count)
        static_cast<OVERLAY_DELEGATE*>(m_list->itemDelegate())->across =
            m_list->visualItemRect(m_list->item(b)).left() > m_list->visualItemRect(m_list->item(a)).left();
    m_list->viewport()->update();
}

void BROWSER_LISTVIEW::DragMove(QPoint point)
{
    if (!m_dragging)
        return;
    // Started once, when the pointer leaves the viewport at top or bottom. From then on
    // OnAutoscrollTick moves the target too, and stops the scrolling when the pointer is back
    // inside.
    if (!m_autoscroll->IsRunning() && (point.y() < 0 || point.y() >= m_list->viewport()->height()))
        m_autoscroll->Start(point);
    QListWidgetItem* item = m_list->itemAt(point);
    // Between items or outside the list the last target stays, so a release there still drops at
    // the gap that is marked.
    if (!item)
        return;
    const int row = m_list->row(item);
    // A target means "after this row", so the place before the first layer needs a case of its
    // own: the first half of row 0 gives -1, its second half 0. Half is measured left to right
    // when row 1 lies to the right of row 0, else top to bottom.
    if (row == 0) {
        const QRect rect = m_list->visualItemRect(item);
        const bool across =
            m_list->count() > 1 && m_list->visualItemRect(m_list->item(1)).left() > rect.left();
        const bool first_half = across ? point.x() < rect.center().x() : point.y() < rect.center().y();
        if (first_half) {
            if (m_drop_target != -1) {
                m_drop_target = -1;
                MarkInsertion();
            }
            return;
        }
    }
    // The marks are set again only when the target changes, as MarkInsertion goes through all
    // items.
    if (row != m_drop_target) {
        m_drop_target = row;
        MarkInsertion();
    }
}

void BROWSER_LISTVIEW::OnAutoscrollTick(QPoint point)
{
    // A tick that comes when no drag is under way is ignored.
    if (!m_dragging || !m_autoscroll)
        return;
    switch (m_autoscroll->Step(point)) {
    case LIST_AUTOSCROLL::step_inside: m_autoscroll->Stop(); break;
    case LIST_AUTOSCROLL::step_at_top:
        // Fully scrolled up with the pointer still above: the layer would go before the first one.
        m_drop_target = -1;
        MarkInsertion();
        break;
    case LIST_AUTOSCROLL::step_at_bottom: break;
    default: {
        // The list scrolled: the item nearest the edge the cursor is past.
        const QPoint corner = point.y() > 0 ? QPoint(4, m_list->viewport()->height() - 4) : QPoint(4, 4);
        if (QListWidgetItem* item = m_list->itemAt(corner)) {
            m_drop_target = m_list->row(item);
            MarkInsertion();
        }
        break;
    }
    }
}

void BROWSER_LISTVIEW::Drop()
{
    // Copied first, because EndDrag sets both back to -1. The drag ends before the commands run,
    // so the mouse is free and the notices they send find an ordinary list.
    const int source = m_drag_source, target = m_drop_target;
    EndDrag();
    if (source < 0 || target == source || !live_title())
        return;
    const bool source_before = source < target;
    // Layer numbers count from 1, and taking the layer out moves those behind it up by one. Row 0
    // dropped after row 2 becomes number 3; row 4 dropped after row 1 becomes number 3 as well;
    // target -1 gives number 1. MoveLayer below takes the same place counted from 0.
    const int number = source_before ? target + 1 : target + 2;
    guarded([&] { run_reorder(source, number); });
    if (LAYER_THUMBNAILS* thumbnails = Thumbnails()) {
        if (thumbnails->MoveLayer(source, source_before ? target : target + 1))
            Attach();
        else
            Refresh();
    }
}

// Ends a drag whether it was dropped, cancelled or cut off by hiding the window. Without a drag it
// returns at once, so callers need not ask first.
void BROWSER_LISTVIEW::EndDrag()
{
    if (!m_dragging)
        return;
    // Cleared before the mouse is released and the list restated, so events from here on are
    // handled as outside a drag.
    m_dragging = false;
    if (QWidget::mouseGrabber() == m_list->viewport())
        m_list->viewport()->releaseMouse();
    m_autoscroll.reset();
    m_drag_source = m_drop_target = -1;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setData(LAYER_LIST::overlay_role, 0);
    Restate();
    m_list->viewport()->update();
}

void BROWSER_LISTVIEW::ContextMenu(QPoint viewport_point)
{
    // The layer under the menu, or number 0 over empty space (which selects none).
    if (m_list->selectedItems().size() < 2) {
        QListWidgetItem* item = m_list->itemAt(viewport_point);
        const int number = item ? m_list->row(item) + 1 : 0;
        guarded([&] { call_layer_select(EXEC_RUN, which_layer, number); });
    }
    // A name can be edited for one layer at a time, and EditName tests the same condition again.
    for (QAction* action : m_popup->actions())
        if (action->data().toInt() == id_browser_edit_layer_name)
            action->setEnabled(m_list->selectedItems().size() == 1);
    m_popup->popup(m_list->viewport()->mapToGlobal(viewport_point));
}

void BROWSER_LISTVIEW::EditName()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    if (selected.size() != 1 || !thumbnails)
        return;
    QListWidgetItem* item = selected.front();
    const int row = m_list->row(item);
    // Runs before m_editing_row is set and the text changed: the notices of this command may
    // restate the row, which would put the label back over the text to edit.
    guarded([&] { call_layer_select(EXEC_RUN, which_layer, row + 1); });
    m_editing_row = row;
    m_restating = true;
    // The editor opens with the item's text, so the label gives way to ItemName's text. The
    // Restate at the end of EndLabelEdit puts the label back.
    item->setText(thumbnails->ItemName(row));
    m_restating = false;
    m_list->editItem(item);
}

// Called when the editor closes, whether accepted or cancelled. A text equal to the layer's name
// runs no command and so leaves no undo step. The row may have lost its layer in the meantime, and
// then only the list is restated.
void BROWSER_LISTVIEW::EndLabelEdit(int index, const QString& text)
{
    KGEN_DOC* title = live_title();
    LAYER* layer = title ? title->GetLayer(index + 1) : nullptr;
    if (layer) {
        QString name;
        layer->GetLayerName(name);
        if (name != text) {
            // Quoted with its quotes doubled: whatever the name holds stays a name.
            QString quoted = text;
            // The name a"b becomes layer_edit layer_name="a""b".
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const QString line = QStringLiteral("layer_edit layer_name=\"%1\"").arg(quoted);
            guarded([&] { run_rename(index + 1, line); });
        }
    }
    Restate();
}

// The meaning of wparam and lparam depends on the message: a row, a layer number, a count, or an
// address. Cases that set up the list themselves return at once; those that break go on to the
// check at the end, which rebuilds or restates.
intptr_t BROWSER_LISTVIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    LAYER_BROWSER_DOC* document = Document();
    if (!document)
        return 0;
    // A closed title's thumbnails go whether the browser shows or not: its address may
    // come back as another title's.
    if (message == notice_file_close) {
        // Sent while the closing document still exists.
        const KGEN_DOC* closing = dynamic_cast<KGEN_DOC*>(reinterpret_cast<DIVUD_DOC*>(lparam));
        if (!closing)
            return 0;
        // Asked before ForgetDocument, which drops the current thumbnails and with them the
        // answer.
        const bool current = Thumbnails() && Thumbnails()->Shows(closing);
        document->ForgetDocument(closing);
        if (current)
            m_list->clear();
        return 0;
    }
    // A hidden browser ignores all other notices, and showEvent catches up when it is shown again.
    if (!isVisible())
        return 0;
    LAYER_THUMBNAILS* thumbnails = Thumbnails();
    auto refresh_or_rebuild = [&](int number) {
        // RefreshLayer fails for a layer the thumbnails cannot match, and then the list is built
        // anew.
        if (!thumbnails || !thumbnails->RefreshLayer(number))
            Rebuild();
    };
    switch (message) {
    case HINT_SELECTION_CHANGED: break;
    case HINT_DOCUMENT_OPENED: Refresh(); return 0;
    case notice_view_activated:
        if (KGEN_DOC* title = live_title())
            if (document->ActivateDocument(title) || !InStep()) {
                Attach();
                return 0;
            }
        break;
    case HINT_LAYER_TEXT_CHANGED:
        // 0: the current layer's.
        if (KGEN_DOC* title = live_title(); wparam == 0 && title && title->GetCurrentLayer())
            wparam = uintptr_t(title->GetLayerNumber(title->GetCurrentLayer()));
        if (wparam > 0)
            refresh_or_rebuild(int(wparam));
        break;
    case HINT_LAYERS_CHANGED:
    case HINT_LAYERS_DELETED: {
        // wparam is the length of this array of layer numbers. Without an array it is not known
        // which layers changed, so all pictures are marked stale, provided the counts still agree.
        const int* numbers = reinterpret_cast<const int*>(lparam);
        if (message == HINT_LAYERS_DELETED || !numbers) {
            if (!InStep())
                Rebuild();
            else if (thumbnails)
                thumbnails->MarkAllStale();
        } else {
            for (size_t i = 0; i < wparam; ++i)
                refresh_or_rebuild(numbers[i]);
        }
        break;
    }
    case HINT_STYLE_CHANGED:
        for (QListWidgetItem* item : m_list->selectedItems())
            refresh_or_rebuild(m_list->row(item) + 1);
        break;
    case HINT_LAYER_ADDED:
        // The new layer's index (its number - 1), or -1 at the end.
        if (!thumbnails || !thumbnails->InsertLayer(int(intptr_t(wparam))))
            Rebuild();
        else
            Attach();
        return 0;
    case HINT_LAYERS_PASTED: Rebuild(); return 0;
    case notice_item_drawn: SetIcon(int(wparam)); return 0;
    case HINT_LAYER_DELETED:
        if (!thumbnails || !thumbnails->DeleteLayer(int(wparam)))
            Rebuild();
        else
            Attach();
        return 0;
    case HINT_FIELD_TEXT_SET:
        if (KGEN_DOC* title = live_title())
            for (int n = 1; n <= title->GetLayerCount(); ++n)
                if (static_cast<KOBJ*>(title->GetLayer(n)) == reinterpret_cast<KOBJ*>(wparam))
                    refresh_or_rebuild(n);
        break;
    case HINT_LAYER_LIST_CHANGED:
        if (wparam == 0) {
            Refresh();
            return 0;
        }
        break;
    case HINT_LAYER_MOVED:
        if (!thumbnails || !thumbnails->MoveLayer(int(wparam), int(lparam)))
            Rebuild();
        else
            Attach();
        return 0;
    default: return 0;
    }
    // The notice may have come with a change in the number of layers, and Restate can only work on
    // matching rows.
    if (!InStep())
        Rebuild();
    else
        Restate();
    return 0;
}

// ---------------------------------------------------------------------------------------
// BROWSER_CHILD_FRAME

namespace
{
// The frame's own menu commands while it is the window worked in: before the main
// frame's, which would close the active window (the browser) rather than the graphic.
class LAYER_BROWSER_FRAME_COMMANDS : public COMMAND_TARGET {
public:
    explicit LAYER_BROWSER_FRAME_COMMANDS(BROWSER_CHILD_FRAME* frame) : m_frame(frame), m_main(get_main_frame())
    {
        if (m_main)
            m_main->AddCommandTarget(this, true);
    }
    ~LAYER_BROWSER_FRAME_COMMANDS() override
    {
        // A main frame on its way out is no longer one to tell.
        if (MAIN_FRAME* main = get_main_frame(); main && main == m_main)
            main->RemoveCommandTarget(this);
    }
    bool OnCommand(int id) override
    {
        // False passes the command to the next target. Closing is taken over only while this
        // browser is the active child frame, so in other windows it keeps its usual effect.
        if (id != id_close_graphic || active_child_frame() != m_frame)
            return false;
        return m_frame->RunCommand(id);
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_close_graphic || active_child_frame() != m_frame)
            return false;
        ui.Enable(live_title() != nullptr);
        return true;
    }

private:
    BROWSER_CHILD_FRAME* m_frame;
    QPointer<MAIN_FRAME> m_main;
};
} // namespace

BROWSER_CHILD_FRAME::BROWSER_CHILD_FRAME(QWidget* parent)
    : CHILD_FRAME(parent), m_commands(std::make_unique<LAYER_BROWSER_FRAME_COMMANDS>(this))
{
}

BROWSER_CHILD_FRAME::~BROWSER_CHILD_FRAME() = default;

namespace
{
QIcon strip_icon(int image)
{
    // The strip's own boxes: the eye and the padlock in each of their two states.
    QImage strip = layer_browser::compose(QImage(), image == 0 ? 0 : image == 1 ? 2 : image == 2 ? 0 : 1);
    const QRect box = image < 2 ? QRect(strip_box_x, 0, 16, 15) : QRect(strip_box_x, 17, 16, 15);
    if (image >= 4) {
        QPixmap square(16, 15);
        square.fill(QColor(192, 192, 192));
        QPainter painter(&square);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        // Image 4 has a small dashed box, the layer within the full screen; image 5 has one that
        // nearly fills the button, the layer zoomed.
        painter.drawRect(image == 4 ? QRect(5, 4, 6, 6) : QRect(1, 1, 13, 12));
        return QIcon(square);
    }
    return QIcon(QPixmap::fromImage(strip.copy(box)));
}
} // namespace

DOC_VIEW* BROWSER_CHILD_FRAME::CreateClient(DIVUD_DOC* document)
{
    auto* view = new BROWSER_LISTVIEW;
    view->AttachDocument(document);
    // The view must be the bar's parent: RunCommand and UpdateButtons find the view through
    // m_bar->parentWidget().
    m_bar = new QToolBar(view);
    m_bar->setObjectName(QStringLiteral("layer_browser_toolbar"));
    m_bar->setIconSize(QSize(16, 15));
    const struct {
        int id;
        int image;
        const char* tip;
    } buttons[] = {
        {id_browser_layer_show, 0, "Make the currently selected layer(s) visible\nShow layer"},
        {id_browser_layer_hide, 1, "Make the currently selected layer(s) invisible\nHide layer"},
        {0, 0, nullptr},
        {id_browser_layer_unlock, 2, "Make the currently selected layer(s) unlocked\nUnlock layer"},
        {id_browser_layer_lock, 3, "Make the currently selected layer(s) locked\nLock layer"},
        {0, 0, nullptr},
        {id_browser_full_screen, 4, "View full screen in button\nView full screen"},
        {id_browser_zoom_layers, 5, "Zoom layer to fill button\nZoom to layer(s)"},
    };
    for (const auto& button : buttons) {
        if (!button.tip) {
            m_bar->addSeparator();
            continue;
        }
        // The part before the line break is the status line's text, the part after it the button's
        // text and tool tip.
        const QStringList texts = QString::fromLatin1(button.tip).split(QLatin1Char('\n'));
        QAction* action = m_bar->addAction(strip_icon(button.image), texts.value(1));
        action->setCheckable(true);
        action->setStatusTip(texts.value(0));
        action->setToolTip(texts.value(1));
        action->setData(button.id);
        action->setObjectName(QStringLiteral("layer_button_%1").arg(button.id));
        const int id = button.id;
        connect(action, &QAction::triggered, this, [this, id] {
            RunCommand(id);
            // A checkable action toggles itself when clicked, whatever the command did. This sets
            // the checks back to the real state of the layers.
            UpdateButtons();
        });
    }
    view->SetToolBar(m_bar);
    return view;
}

QAction* BROWSER_CHILD_FRAME::Button(int id) const
{
    if (!m_bar)
        return nullptr;
    for (QAction* action : m_bar->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

// True means that the id belongs to this frame, even if there was nothing to act on, so the
// command goes no further. Ids it does not know give false. Before CreateClient there is no bar,
// hence no view and no thumbnails.
bool BROWSER_CHILD_FRAME::RunCommand(int id)
{
    auto* view = m_bar ? qobject_cast<BROWSER_LISTVIEW*>(m_bar->parentWidget()) : nullptr;
    LAYER_THUMBNAILS* thumbnails = view ? view->Thumbnails() : nullptr;
    switch (id) {
    case id_browser_layer_show:
    case id_browser_layer_hide:
        if (live_title())
            guarded([&] { call_show(EXEC_RUN, id == id_browser_layer_show ? 1 : 0); });
        return true;
    case id_browser_layer_lock:
    case id_browser_layer_unlock:
        if (live_title())
            guarded([&] { call_lock(EXEC_RUN, id == id_browser_layer_lock ? 1 : 0); });
        return true;
    case id_browser_full_screen:
    case id_browser_zoom_layers:
        // The mode is set only when it differs, so a click on the button already checked does not
        // set it again.
        if (thumbnails && thumbnails->IsZoomToLayers() != (id == id_browser_zoom_layers))
            thumbnails->SetZoomToLayers(id == id_browser_zoom_layers);
        return true;
    case id_layer_browser_refresh:
        if (view)
            view->Refresh();
        return true;
    case id_browser_edit_layer_name:
        if (view)
            view->EditName();
        return true;
    case id_close_graphic:
        // The graphic the browser shows, as its own window's close command closes it.
        if (KGEN_DOC* title = live_title()) {
            DOC_MANAGER* manager = get_doc_manager();
            // If the title is also the manager's last active document, the command gets -1, 0 and
            // the current channel; otherwise it names the title by kind, number and channel. The
            // current title need not be the last active document, and without the test another one
            // could be closed.
            const bool last_active = manager && manager->GetDocument(select_last_active, create_never) == title;
            const int32_t type = last_active ? -1 : title->GetKind();
            const int32_t number = last_active ? 0 : title->GetNumber();
            const int32_t channel = last_active ? layout_channel_current : title->GetChannel();
            guarded([&] { call_file_close(EXEC_RUN, type, number, channel, false); });
        }
        return true;
    default: return false;
    }
}

// Shows the state of the selected layers on the buttons. With none selected the current layer's
// state is shown, but the show and lock pairs are disabled.
void BROWSER_CHILD_FRAME::UpdateButtons()
{
    auto* view = m_bar ? qobject_cast<BROWSER_LISTVIEW*>(m_bar->parentWidget()) : nullptr;
    KGEN_DOC* title = live_title();
    std::vector<LAYER*> layers;
    bool selection = false;
    if (title) {
        for (int n = 1; n <= title->GetLayerCount(); ++n)
            if (LAYER* layer = title->GetLayer(n); layer && layer->IsSelected())
                layers.push_back(layer);
        selection = !layers.empty();
        if (!selection)
            if (LAYER* current = title->GetCurrentLayer())
                layers.push_back(current);
    }
    auto set_pair = [&](int on_id, int off_id, auto is_on) {
        // all_of and none_of are both true for an empty list, so without the empty test both
        // buttons of a pair would be checked. One shown and one hidden layer make both results
        // false, and the pair is marked indeterminate.
        const bool all_on = !layers.empty() && std::all_of(layers.begin(), layers.end(), is_on);
        const bool all_off = !layers.empty() && std::none_of(layers.begin(), layers.end(), is_on);
        for (int id : {on_id, off_id})
            if (QAction* action = Button(id)) {
                action->setEnabled(selection);
                // Mixed: neither checked (the toolbar has no third state to show).
                action->setChecked(id == on_id ? all_on : all_off);
                action->setProperty("indeterminate", !title || (!all_on && !all_off));
            }
    };
    // OwnShow is the layer's own setting, the one the two buttons stand for.
    set_pair(id_browser_layer_show, id_browser_layer_hide, [](LAYER* layer) { return layer->OwnShow() != 0; });
    set_pair(id_browser_layer_lock, id_browser_layer_unlock, [](LAYER* layer) { return layer->IsLocked(); });
    LAYER_THUMBNAILS* thumbnails = view ? view->Thumbnails() : nullptr;
    const bool zoom = thumbnails && thumbnails->IsZoomToLayers();
    if (QAction* action = Button(id_browser_zoom_layers))
        action->setChecked(zoom);
    if (QAction* action = Button(id_browser_full_screen))
        action->setChecked(!zoom);
}

void register_layer_browser_view()
{
    // Both classes are registered under their names with a function that makes a new object; the
    // view gets its document later, by AttachDocument.
    register_view_class(QStringLiteral("BROWSER_LISTVIEW"),
                        [](DIVUD_DOC*) -> DOC_VIEW* { return new BROWSER_LISTVIEW; });
    register_frame_class(QStringLiteral("BROWSER_CHILD_FRAME"), []() -> CHILD_FRAME* { return new BROWSER_CHILD_FRAME; });
}
