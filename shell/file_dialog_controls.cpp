/*
 * Steps through a folder's file names from the controls of the file dialog and proposes the name
 * the dialog starts with. At a key press each control looks up its dialog through its window,
 * offers it the confirm keys first, and then handles the key itself or passes it to its Qt base
 * class. Step keys go to the dialog, so the name box and the file list share no state. A fill runs
 * BeginFill, AddName, EndFill; stepping then searches the rows in natural order, starting from the
 * selection.
 */
#include "shell/file_dialog_controls.h"

#include "core/fstring.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/message_policy.h"
#include "shell/read_into_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

QString previous_file_name(const QString& path)
{
    // The name is what lies between the last separator and the last dot after it.
    const int slash = int(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')));
    int dot = int(path.lastIndexOf(u'.'));
    // A dot in a folder name does not count: in "a.b/clip7" the last dot lies before the
    // separator, so the name runs to the end of the path.
    if (dot <= slash)
        dot = int(path.size());
    int first = dot;
    // isDigit also accepts digits of other scripts; the range test keeps to ASCII, because the
    // borrow below compares with '0' and counts down the character code.
    while (first > slash + 1 && path[first - 1].isDigit() && path[first - 1].unicode() < 128)
        --first;
    if (first == dot)
        return path;
    QString digits = path.mid(first, dot - first);
    int i = int(digits.size()) - 1;
    while (i >= 0 && digits[i] == u'0') {
        // Borrow: each trailing zero turns into 9 and the digit to its left pays. For clip100 the
        // run becomes 199 here, then the 1 drops to 0 and is removed, leaving clip99.
        digits[i] = u'9';
        --i;
    }
    if (i < 0) {
        // The run was all zeros: nothing is left to count down.
        digits.clear();
    } else {
        digits[i] = QChar(digits[i].unicode() - 1);
        if (i == 0 && digits[0] == u'0' && digits.size() > 1)
            digits.remove(0, 1);
        else if (i == 0 && digits[0] == u'0' && digits.size() == 1)
            digits.clear();
    }
    return path.left(first) + digits + path.mid(dot);
}

FILE_DIALOG* owning_file_dialog(const QWidget* item)
{
    return item ? qobject_cast<FILE_DIALOG*>(item->window()) : nullptr;
}

namespace
{
bool sorts_before(const QString& a, const QString& b)
{
    // Strictly less, as stable_sort requires. Names that compare equal sort before neither, so
    // NextName and PreviousName also step past duplicates of the given name.
    return natural_compare_nocase(a, b) < 0;
}

// The confirm keys reach the dialog from every item.
bool confirm_key(QWidget* item, QKeyEvent* event)
{
    FILE_DIALOG* dialog = owning_file_dialog(item);
    return dialog && dialog->HandleConfirmKey(event->key(), event->nativeVirtualKey());
}
} // namespace

// ---- FILE_LISTBOX ------------------------------------------------------------------------

FILE_LISTBOX::FILE_LISTBOX(QWidget* parent) : QListWidget(parent)
{
    setSortingEnabled(false);
}

FILE_LISTBOX::~FILE_LISTBOX() = default;

void FILE_LISTBOX::BeginFill()
{
    m_collector.clear();
    m_filling = true;
}

int FILE_LISTBOX::AddName(const QString& name)
{
    if (!m_filling) {
        addItem(name);
        return count() - 1;
    }
    m_collector.append(name);
    return -1;
}

void FILE_LISTBOX::EndFill()
{
    m_filling = false;
    // Names that compare equal keep the order in which they were added. The old rows stay until
    // clear, which also drops the selection, so CurSel is -1 after a fill.
    std::stable_sort(m_collector.begin(), m_collector.end(), sorts_before);
    clear();
    addItems(m_collector);
}

QStringList FILE_LISTBOX::Names() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

int FILE_LISTBOX::CurSel() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return -1;
    return row(selected.constFirst());
}

void FILE_LISTBOX::SetCurSel(int index)
{
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    // A row outside the visible ones comes to the top, or as near as the end allows.
    QListWidgetItem* row_item = item(index);
    // Measured before the row becomes current, since that can itself scroll the view. A row cut
    // off at the edge counts as not shown.
    const bool shown = viewport()->rect().contains(visualItemRect(row_item));
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    if (!shown)
        scrollToItem(row_item, QAbstractItemView::PositionAtTop);
}

QString FILE_LISTBOX::NextName(const QString& name)
{
    const int n = count();
    int start = CurSel();
    // The selection is a usable start only if it does not sort after the name. With t5 selected
    // and t2 given, starting at t5 would skip t3.
    if (start < 0 || sorts_before(name, item(start)->text()))
        start = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass covers the rows above the start. Rows that AddName appended outside a
        // fill need not be in order, so a later name can stand there.
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? n : start;
        for (int i = from; i < to; ++i)
            if (sorts_before(name, item(i)->text())) {
                SetCurSel(i);
                return item(i)->text();
            }
    }
    // Past the last name the stepping starts again at the first.
    if (n > 0) {
        SetCurSel(0);
        return item(0)->text();
    }
    return name;
}

QString FILE_LISTBOX::PreviousName(const QString& name)
{
    const int n = count();
    int start = CurSel();
    if (start < 0) {
        start = 0;
        if (name.isEmpty() && n > 0) {
            SetCurSel(n - 1);
            return item(n - 1)->text();
        }
    } else if (sorts_before(item(start)->text(), name)) {
        // The selected row sorts below the name, but nearer ones may follow it. With 0 the first
        // loop does nothing and the second searches the whole list from its end: for rows t1, t5,
        // t10 with t1 selected, t9 gives t5.
        start = 0;
    }
    for (int i = start - 1; i >= 0; --i)
        if (sorts_before(item(i)->text(), name)) {
            SetCurSel(i);
            return item(i)->text();
        }
    for (int i = n - 1; i >= start && i >= 0; --i)
        if (sorts_before(item(i)->text(), name)) {
            SetCurSel(i);
            return item(i)->text();
        }
    // Before the first name the stepping goes on from the last.
    if (n > 0) {
        SetCurSel(n - 1);
        return item(n - 1)->text();
    }
    return name;
}

void FILE_LISTBOX::keyPressEvent(QKeyEvent* event)
{
    FILE_DIALOG* dialog = owning_file_dialog(this);
    if (dialog && dialog->HandleConfirmKey(event->key(), event->nativeVirtualKey()))
        return;
    // Compares the typed text, not the key code, so the main keyboard's plus and minus step here
    // too, unlike in the name box.
    if (dialog && event->text() == QStringLiteral("+")) {
        dialog->SelectNextName();
        return;
    }
    if (dialog && event->text() == QStringLiteral("-")) {
        dialog->SelectPreviousName();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// ---- FILE_EDIT ---------------------------------------------------------------------------

FILE_EDIT::FILE_EDIT(QWidget* parent) : QLineEdit(parent) {}

FILE_EDIT::~FILE_EDIT() = default;

bool FILE_EDIT::InitForKind(int kind, bool open)
{
    DOC_MANAGER* manager = get_doc_manager();
    DIVUD_DOC* document = manager && kind > 0 ? manager->GetDocument(kind, create_never) : nullptr;
    if (!document)
        return false;
    // A plug-in waiting for its set-up answer keeps the name it gave.
    if (!open && current_message_policy_state().plugin_request_pending)
        return false;
    QString name;
    bool from_template = false;
    if (KEYPAD_LINE* keypad = get_keypad_line()) {
        name = keypad->GetEntry(open ? 0 : -1, false);
        // For opening, a keypad entry goes in as it stands, and false keeps the dialog from
        // stepping past it. For saving it still has to pass the folder check below.
        if (open && !name.isEmpty()) {
            setText(name);
            return false;
        }
    }
    // manager cannot be null here: without it document is null and the method has already
    // returned.
    DOC_TEMPLATE* doc_template = manager->GetTemplate(kind);
    if (name.isEmpty() && doc_template) {
        from_template = true;
        name = open ? doc_template->GetCurrentFile() : doc_template->GetSavedFile();
        if (name.isEmpty() && !open)
            name = doc_template->GetCurrentFile();
    }
    if (name.isEmpty()) {
        // Nothing remembered: stepping proposes the list's first name. A name the dialog was
        // given to start with (a save's proposal) stays.
        if (!open && !text().isEmpty())
            return false;
        clear();
        return true;
    }
    const QString folder = doc_template ? doc_template->GetFolder() : QString();
    // The box receives just the title, which no longer tells the folder, so a name from outside
    // the template's folder is not proposed and the box stays as it was.
    if (!FSTRING(name).DirEquals(folder))
        return false;
    setText(FSTRING(name).ToFileTitle());
    return from_template;
}

void FILE_EDIT::keyPressEvent(QKeyEvent* event)
{
    FILE_DIALOG* dialog = owning_file_dialog(this);
    if (!dialog) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (dialog->HandleConfirmKey(event->key(), event->nativeVirtualKey()))
        return;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The list moves; the typing stays in the name box.
        if (FILE_LISTBOX* list = dialog->FileList()) {
            // A fresh event without modifiers, so a held Shift or Ctrl does not change how the
            // list moves. sendEvent returns after the list has handled it, so a local event lives
            // long enough.
            QKeyEvent moved(event->type(), event->key(), Qt::NoModifier);
            QCoreApplication::sendEvent(list, &moved);
        }
        return;
    case Qt::Key_Up:
        dialog->SelectPreviousName();
        return;
    case Qt::Key_Down:
        dialog->SelectNextName();
        return;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The keypad's plus and minus step; the main keyboard's type into the name.
        if (keypad) {
            if (event->key() == Qt::Key_Plus)
                dialog->SelectNextName();
            else
                dialog->SelectPreviousName();
            return;
        }
        break;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        // The keypad's point starts a new keypad entry.
        if (keypad && get_keypad_line()) {
            clear();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- FILE_DIR_BOX and FILE_DRIVE_BOX -----------------------------------------------------

FILE_DIR_BOX::FILE_DIR_BOX(QWidget* parent) : QListWidget(parent) {}

FILE_DIR_BOX::~FILE_DIR_BOX() = default;

void FILE_DIR_BOX::keyPressEvent(QKeyEvent* event)
{
    if (confirm_key(this, event))
        return;
    QListWidget::keyPressEvent(event);
}

FILE_DRIVE_BOX::FILE_DRIVE_BOX(QWidget* parent) : QComboBox(parent) {}

FILE_DRIVE_BOX::~FILE_DRIVE_BOX() = default;

void FILE_DRIVE_BOX::keyPressEvent(QKeyEvent* event)
{
    if (confirm_key(this, event))
        return;
    QComboBox::keyPressEvent(event);
}
