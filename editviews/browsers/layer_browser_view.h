// BROWSER_LISTVIEW and BROWSER_CHILD_FRAME: the layer browser's window. The view is an icon
// list of the current title's layers, a thumbnail and a label each, in layer order. Clicks
// and keys select layers, Delete deletes the focused one, a drag reorders, a label edit
// renames; each runs as a command on the real title. Graphic notifications keep the list
// in step. The frame's toolbar shows and hides, locks and unlocks the selected layers, and
// switches between the whole screen and each layer zoomed to fill its thumbnail.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"

#include <QListWidget>
#include <QPoint>
#include <memory>

class KGEN_DOC;
class LAYER_BROWSER_DOC;
class LAYER_THUMBNAILS;
class LIST_AUTOSCROLL;
class QAction;
class QMenu;
class QToolBar;
class BROWSER_LISTVIEW;
class COMMAND_TARGET;

// The menu and toolbar commands of the layer browser.
enum LAYER_BROWSER_COMMAND_ID : int {
    id_layer_browser_refresh = 33687,
    id_browser_layer_show = 33688,
    id_browser_layer_hide = 33689,
    id_browser_layer_lock = 33690,
    id_browser_layer_unlock = 33691,
    id_browser_full_screen = 33692,
    id_browser_zoom_layers = 33693,
    id_browser_edit_layer_name = 2719,
    // Closes the graphic the browser shows.
    id_close_graphic = 33101,
};

// The list control: its mouse and keys go to the view first.
class LAYER_LIST : public QListWidget {
    Q_OBJECT

public:
    explicit LAYER_LIST(BROWSER_LISTVIEW* owner);

    // What the delegate draws over an item's picture.
    enum OVERLAY : int { overlay_none = 0, overlay_after = 1, overlay_before = 2, overlay_frame = 4 };
    static constexpr int overlay_role = Qt::UserRole + 1;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BROWSER_LISTVIEW* m_owner;
};

class BROWSER_LISTVIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT

public:
    explicit BROWSER_LISTVIEW(QWidget* parent = nullptr);
    ~BROWSER_LISTVIEW() override;

    LAYER_BROWSER_DOC* Document() const;
    LAYER_LIST* List() const { return m_list; }
    LAYER_THUMBNAILS* Thumbnails() const;
    // Where the frame puts its toolbar.
    void SetToolBar(QToolBar* bar);

    // Shows the last active title's thumbnails, from the top.
    void Refresh();
    // Labels and states of every item from the live title.
    void Restate();
    // One idle step: one thumbnail drawn.
    int OnIdle();

    // The operator's actions, as the list hands them on.
    void SelectFromList();
    void DeleteFocused();
    void BeginDrag(int source);
    void DragMove(QPoint point);
    void Drop();
    void EndDrag();
    bool IsDragging() const { return m_dragging; }
    int DragSource() const { return m_drag_source; }
    int DropTarget() const { return m_drop_target; }
    // Over an item with fewer than two selected: that layer is selected; then the menu.
    void ContextMenu(QPoint viewport_point);
    QMenu* PopupMenu() const { return m_popup; }
    // Command 2719: the selected item's label edited with its bare name.
    void EditName();
    void EndLabelEdit(int index, const QString& text);
    bool IsEditingLabel() const { return m_editing_row >= 0; }

    void OnInitialUpdate() override;
    void OnActivateView(bool active) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The list's items again from the thumbnails.
    void Attach();
    void SetIcon(int index);
    // A change to the layers that the items could not follow: everything again.
    void Rebuild() { Refresh(); }
    bool InStep() const;
    void MarkInsertion();
    void OnAutoscrollTick(QPoint point);

    LAYER_LIST* m_list = nullptr;
    QToolBar* m_bar = nullptr;
    QMenu* m_popup = nullptr;
    bool m_restating = false;
    bool m_dragging = false;
    int m_drag_source = -1;
    int m_drop_target = -1;
    int m_editing_row = -1;
    std::unique_ptr<LIST_AUTOSCROLL> m_autoscroll;
};

class BROWSER_CHILD_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit BROWSER_CHILD_FRAME(QWidget* parent = nullptr);
    ~BROWSER_CHILD_FRAME() override;

    DOC_VIEW* CreateClient(DIVUD_DOC* document) override;
    QToolBar* ToolBar() const { return m_bar; }
    QAction* Button(int id) const;
    // Runs a toolbar or menu command; false for one the frame does not handle.
    bool RunCommand(int id);
    // The buttons' check and enabled states from the selected layers.
    void UpdateButtons();

private:
    QToolBar* m_bar = nullptr;
    std::unique_ptr<COMMAND_TARGET> m_commands;   // its menu commands while it lives
};
