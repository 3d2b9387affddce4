/*
 * Builds the widgets of a form from table rows and later finds, reads, changes and replaces them
 * by id. The id and the radio group of an item are kept as dynamic properties on the widget
 * itself, so there is no separate registry and a lookup walks the parent's descendants. A takeover
 * copies an item's state to another widget and then deletes the item, so pointers to the old item
 * must not be kept across it. The hot key also lives on the widget, as a named QShortcut child,
 * which CONTROL_VISIBILITY removes on hiding and puts back on showing.
 */
#include "platform/control_table.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVariant>

namespace
{
constexpr char id_property[] = "dlg_id";
constexpr char group_property[] = "dlg_group";
constexpr char hot_key_name[] = "window_hot_key";

QWidget* make_item(const CONTROL_ROW& row, QWidget* parent)
{
    const QString text = row.text ? QString::fromUtf16(row.text) : QString();
    switch (row.kind) {
    case control_label: return new QLabel(text, parent);
    case control_push_button:
    case control_owner_button: return new QPushButton(text, parent);
    case control_check_box: return new QCheckBox(text, parent);
    case control_radio_button: {
        auto* radio = new QRadioButton(text, parent);
        // Each group of the table is exclusive on its own, not every radio button of
        // the parent together.
        radio->setAutoExclusive(false);
        return radio;
    }
    case control_group_box: return new QGroupBox(text, parent);
    case control_edit: return new QLineEdit(text, parent);
    case control_combo:
    case control_drop_list: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(row.kind == control_combo);
        return combo;
    }
    case control_list_box: return new QListWidget(parent);
    case control_scroll_bar: return new QScrollBar(Qt::Horizontal, parent);
    }
    // A kind outside the enumeration still yields a widget, so build_controls can use the result
    // without a null check.
    return new QWidget(parent);
}
} // namespace

// Walks the text pair by pair, so a doubled '&' is consumed whole and its second half cannot start
// a mnemonic. "A && B" gives false, "&&&X" gives true (the pair is skipped, then '&' meets 'X'),
// and a lone '&' at the end gives false because nothing follows it.
bool text_has_mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return true;
            ++i;
        }
    return false;
}

void build_controls(QWidget* parent, const CONTROL_ROW* rows, size_t count)
{
    QButtonGroup* group = nullptr;
    int group_start = -1;
    QWidget* previous = nullptr;
    // A static text's mnemonic leads to the item after it, as a dialog template's does;
    // the label shows its underline, not the ampersand.
    QLabel* waiting_label = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const CONTROL_ROW& row = rows[i];
        QWidget* item = make_item(row, parent);
        item->setGeometry(row.place);
        set_dlg_item_id(item, row.id);
        // Labels and group boxes cannot be the target of a mnemonic, so they leave a waiting label
        // waiting: for "&Name", a group box and an edit, the edit becomes the buddy. A second
        // label with a mnemonic replaces the first one.
        if (row.kind == control_label || row.kind == control_group_box) {
            auto* label = qobject_cast<QLabel*>(item);
            if (label && text_has_mnemonic(label->text()))
                waiting_label = label;
        } else if (waiting_label) {
            waiting_label->setBuddy(item);
            waiting_label = nullptr;
        }
        if (row.kind == control_radio_button) {
            // The flag or the lack of an open group starts a new one. With radio buttons at rows 3
            // (flagged), 4 and 6 and an unflagged check box at 5, all three belong to group 3;
            // were row 5 flagged, it would close the group and row 6 would start group 6.
            if (row.group || !group) {
                group = new QButtonGroup(parent);
                group->setExclusive(true);
                group_start = int(i);
            }
            group->addButton(static_cast<QAbstractButton*>(item));
            item->setProperty(group_property, group_start);
        } else if (row.group) {
            group = nullptr;
        }
        if (previous)
            QWidget::setTabOrder(previous, item);
        previous = item;
        // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
        item->show();
    }
}

QWidget* dlg_item(QWidget* parent, int id)
{
    // Widgets without an id read as 0, so a search for 0 would return some unrelated descendant.
    if (!parent || id == 0)
        return nullptr;
    const QList<QWidget*> children = parent->findChildren<QWidget*>();
    for (QWidget* child : children)
        if (dlg_item_id(child) == id)
            return child;
    return nullptr;
}

bool dlg_item_checked(const QWidget* parent, int id)
{
    const auto* button = dlg_item_as<QAbstractButton>(parent, id);
    return button && button->isChecked();
}

void check_dlg_item(QWidget* parent, int id, bool on)
{
    if (auto* button = dlg_item_as<QAbstractButton>(parent, id))
        button->setChecked(on);
}

QString dlg_item_text(const QWidget* parent, int id)
{
    const auto* edit = dlg_item_as<QLineEdit>(parent, id);
    return edit ? edit->text() : QString();
}

void set_dlg_item_text(QWidget* parent, int id, const QString& text)
{
    // Besides signalling a change, setText moves the cursor to the end and drops the undo history,
    // so equal text is left alone.
    if (auto* edit = dlg_item_as<QLineEdit>(parent, id); edit && edit->text() != text)
        edit->setText(text);
}

int dlg_item_id(const QWidget* widget)
{
    return widget ? widget->property(id_property).toInt() : 0;
}

void set_dlg_item_id(QWidget* widget, int id)
{
    if (widget)
        widget->setProperty(id_property, id);
}

int dlg_item_group(const QWidget* widget)
{
    if (!widget)
        return -1;
    // Row 0 is a real group index, so an unset property has to be told apart by validity and not
    // by its integer value, which would be 0 too.
    const QVariant group = widget->property(group_property);
    return group.isValid() ? group.toInt() : -1;
}

bool take_over_dlg_item(QWidget* control, int id, QWidget* parent)
{
    QWidget* item = dlg_item(parent, id);
    // Checked before the control is changed. A control that is already the item must be refused,
    // or it would be deleted at the end.
    if (!control || !item || item == control)
        return false;
    // The item may sit deeper than a direct child of the parent, and its geometry is relative to
    // its own holder. Setting a parent also hides the control, which is why visibility is settled
    // near the end.
    QWidget* holder = item->parentWidget();
    control->setParent(holder);
    control->setGeometry(item->geometry());
    control->setEnabled(item->isEnabled());
    control->setToolTip(item->toolTip());
    set_dlg_item_id(control, id);
    if (item->property(group_property).isValid())
        control->setProperty(group_property, item->property(group_property));

    auto* from_button = qobject_cast<QAbstractButton*>(item);
    auto* to_button = qobject_cast<QAbstractButton*>(control);
    if (from_button && to_button) {
        to_button->setText(from_button->text());
        // Must precede setChecked, which has no effect on a button that is not checkable.
        to_button->setCheckable(from_button->isCheckable());
        to_button->setChecked(from_button->isChecked());
        if (QButtonGroup* group = from_button->group()) {
            // The old button leaves first, so an exclusive group does not hold two checked buttons
            // when the new one joins.
            group->removeButton(from_button);
            group->addButton(to_button);
        }
    }
    auto* from_edit = qobject_cast<QLineEdit*>(item);
    auto* to_edit = qobject_cast<QLineEdit*>(control);
    if (from_edit && to_edit)
        to_edit->setText(from_edit->text());
    auto* from_label = qobject_cast<QLabel*>(item);
    auto* to_label = qobject_cast<QLabel*>(control);
    if (from_label && to_label) {
        to_label->setText(from_label->text());
        to_label->setBuddy(from_label->buddy());
    }
    // A label whose mnemonic led to the item leads to the control now.
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->buddy() == item)
            label->setBuddy(control);
    if (!from_label && !to_label && !from_button && !from_edit && !item->windowTitle().isEmpty())
        control->setWindowTitle(item->windowTitle());

    // The control follows the item in the focus chain; the item leaving closes the gap.
    QWidget::setTabOrder(item, control);
    // The shortcut is a child of the item and dies with it, so the key has to be read before the
    // delete.
    const QKeySequence hot_key = window_hot_key(item);
    if (!hot_key.isEmpty())
        set_window_hot_key(control, hot_key);
    // Uses isHidden and not isVisible: while the form itself is not yet shown, isVisible is false
    // for its items and would leave the control hidden for good.
    control->setVisible(!item->isHidden());
    // Places the control directly beneath the item among their siblings, so it inherits the item's
    // stacking position once the item is gone. Both need the same parent by now.
    control->stackUnder(item);
    set_dlg_item_id(item, 0);
    // Called by the owner while it sets its form up, never from the item's own handlers.
    delete item;
    return true;
}

void set_window_hot_key(QWidget* window, const QKeySequence& key)
{
    if (!window)
        return;
    // Only direct children are searched, so the hot key of a nested control is not mistaken for
    // this window's own.
    auto* shortcut = window->findChild<QShortcut*>(QString::fromLatin1(hot_key_name), Qt::FindDirectChildrenOnly);
    if (key.isEmpty()) {
        delete shortcut;
        return;
    }
    if (!shortcut) {
        shortcut = new QShortcut(window);
        shortcut->setObjectName(QString::fromLatin1(hot_key_name));
        // The window is the context object of the connection, so the captured pointer is not used
        // after the window is destroyed.
        QObject::connect(shortcut, &QShortcut::activated, window, [window] {
            window->setFocus(Qt::ShortcutFocusReason);
            if (auto* button = qobject_cast<QAbstractButton*>(window))
                button->click();
        });
    }
    shortcut->setKey(key);
}

QKeySequence window_hot_key(const QWidget* window)
{
    if (!window)
        return {};
    const auto* shortcut =
        window->findChild<QShortcut*>(QString::fromLatin1(hot_key_name), Qt::FindDirectChildrenOnly);
    return shortcut ? shortcut->key() : QKeySequence();
}

void CONTROL_VISIBILITY::Hide()
{
    if (!m_owner)
        return;
    const QKeySequence key = window_hot_key(m_owner);
    // A second Hide in a row finds no key on the window; the test keeps it from overwriting the
    // key stored by the first.
    if (!key.isEmpty()) {
        m_hot_key = key;
        set_window_hot_key(m_owner, QKeySequence());
    }
    m_owner->hide();
}

void CONTROL_VISIBILITY::Show()
{
    if (!m_owner)
        return;
    m_owner->show();
    // An empty kept key is not passed on, since that would delete a hot key the window has at this
    // point.
    if (!m_hot_key.isEmpty())
        set_window_hot_key(m_owner, m_hot_key);
}
