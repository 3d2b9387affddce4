// Dialogs and forms built from tables of controls (id, kind, text, place), as the
// program's dialog templates are, and the program's control classes taking over the items
// of such a form by id: the new control stands where the item stood, with its text, id,
// state and place in the tab order, and the item goes.
//
// CONTROL_VISIBILITY is the one way a control is shown and hidden: hiding parks the
// window's hot key (the key that brings it to the front) and showing gives it back.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QString>
#include <cstddef>

class QWidget;

enum CONTROL_KIND : int {
    control_label,        // static text
    control_push_button,
    control_check_box,
    control_radio_button,   // a group begins at a radio button with the group flag
    control_group_box,
    control_edit,
    control_combo,          // drop-down list with an edit part
    control_drop_list,      // drop-down list without one
    control_list_box,
    control_scroll_bar,     // horizontal
    control_owner_button,   // a button the program draws itself
};

// One item of a form. A radio button with group set starts a new group of buttons.
struct CONTROL_ROW {
    int id;
    CONTROL_KIND kind;
    const char16_t* text;
    QRect place;
    bool group = false;
};

// Whether a control's text holds a mnemonic: an '&' before a character other than '&'.
bool text_has_mnemonic(const QString& text);

// Builds the items under the parent in the table's order, which is the tab order.
void build_controls(QWidget* parent, const CONTROL_ROW* rows, size_t count);
template <size_t N> void build_controls(QWidget* parent, const CONTROL_ROW (&rows)[N])
{
    build_controls(parent, rows, N);
}

// The item of that id among the parent's descendants; null when there is none.
QWidget* dlg_item(QWidget* parent, int id);
// The item as the kind of control asked for; null when there is none or it is another kind.
template <class CONTROL> CONTROL* dlg_item_as(const QWidget* parent, int id)
{
    return qobject_cast<CONTROL*>(dlg_item(const_cast<QWidget*>(parent), id));
}
// A button item's check (false without one), and set where there is one.
bool dlg_item_checked(const QWidget* parent, int id);
void check_dlg_item(QWidget* parent, int id, bool on);
// An edit item's text (empty without one), and set where there is one and it differs (no
// change signalled when it is the same).
QString dlg_item_text(const QWidget* parent, int id);
void set_dlg_item_text(QWidget* parent, int id, const QString& text);
// The id of an item (0 for a widget that is none).
int dlg_item_id(const QWidget* widget);
void set_dlg_item_id(QWidget* widget, int id);
// The group of radio buttons an item belongs to (-1 for other widgets): the index of the
// radio button that starts it.
int dlg_item_group(const QWidget* widget);

// The control takes the place of the parent's item of that id: its geometry, text, id,
// enabled and shown states, tool tip and place in the tab order; the item is deleted.
// False (the control untouched) when the parent has no such item.
bool take_over_dlg_item(QWidget* control, int id, QWidget* parent);

// A window's hot key: a shortcut on its window that gives it the focus and clicks it
// when it is a button. An empty sequence removes it.
void set_window_hot_key(QWidget* window, const QKeySequence& key);
QKeySequence window_hot_key(const QWidget* window);

class CONTROL_VISIBILITY {
public:
    virtual ~CONTROL_VISIBILITY() = default;
    void Init(QWidget* owner)
    {
        m_owner = owner;
        m_hot_key = QKeySequence();
    }
    virtual void SetVisible(bool show)
    {
        if (show)
            Show();
        else
            Hide();
    }
    // Keeps the hot key and clears it, then hides.
    virtual void Hide();
    // Shows, then gives a kept hot key back (and keeps it).
    virtual void Show();
    QWidget* Owner() const { return m_owner; }
    const QKeySequence& KeptHotKey() const { return m_hot_key; }

protected:
    QWidget* m_owner = nullptr;
    QKeySequence m_hot_key;
};
