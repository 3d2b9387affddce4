/*
 * Fills two small lists and turns the picked line into an action. The layer dialog adds its rows
 * in layer order, so row r stands for layer r + 1, and accepting it converts the row back for the
 * layer_select call. The drop-down list is driven through its POPUP_CLIENT calls: presses and
 * moves change the selection, the returned code says whether to close, and OnClosed writes the
 * selected line into the owner.
 */
#include "editviews/shaders/popup_list.h"

#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "klang/execute.h"
#include "platform/control_table.h"
#include "shell/main_frame.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------
// Select a Layer

QString select_layer_line(int number, const QString& name, bool locked)
{
    // The name goes in last, so a percent sign and digit inside it are not taken for a
    // placeholder. Layer 3 named "Headline and logo" reads "3 - Headline and".
    QString line = QStringLiteral("%1 - %2").arg(number).arg(name.left(SELECT_LAYER_DIALOG::name_length));
    if (locked)
        line += QStringLiteral("\tLOCKED");
    return line;
}

SELECT_LAYER_DIALOG::SELECT_LAYER_DIALOG(KGEN_DOC* document, QWidget* parent)
    : DIVUD_DIALOG(template_id, parent)
{
    setWindowTitle(QStringLiteral("Select a Layer"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    set_dlg_item_id(m_list, list_id);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    set_dlg_item_id(buttons->button(QDialogButtonBox::Ok), 1);
    set_dlg_item_id(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &SELECT_LAYER_DIALOG::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SELECT_LAYER_DIALOG::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &SELECT_LAYER_DIALOG::accept);
    layout->addWidget(buttons);

    const int count = document ? document->GetLayerCount() : 0;
    for (int n = 1; n <= count; ++n) {
        // A missing layer still gets a row with an empty name; skipping it would shift the later
        // rows away from their layer numbers.
        const LAYER* layer = document->GetLayer(n);
        QString name;
        if (layer)
            layer->GetLayerName(name);
        m_list->addItem(select_layer_line(n, name, layer && layer->IsLocked()));
    }
    const int current = document ? document->GetCurrentLayerNumber() : 0;
    // Layer 4 selects row 3; with no current layer the first row is taken.
    m_selected = current > 0 ? current - 1 : 0;
    if (m_selected < m_list->count())
        m_list->setCurrentRow(m_selected);
    ApplyControlColors();
    resize(332, 176);
}

void SELECT_LAYER_DIALOG::accept()
{
    // Read again here, because the operator may have moved since the constructor set it.
    m_selected = m_list->currentRow();
    // Nothing to pick in an empty graphic: no layer number 0 is asked for.
    if (m_list->count() == 0 || m_selected < 0) {
        DIVUD_DIALOG::reject();
        return;
    }
    constexpr int32_t which_layer = 0;   // by its number
    call_layer_select(EXEC_RUN, which_layer, m_selected + 1);
    DIVUD_DIALOG::accept();
}

void run_select_layer_dialog(KGEN_DOC* document)
{
    QWidget* parent = get_main_frame();
    SELECT_LAYER_DIALOG dialog(document, parent);
    if (parent) {
        // Centred on its parent.
        const QRect area = parent->geometry();
        // The constructor has already sized the dialog to 332 x 176, so its own centre, (165, 87),
        // is the offset to take off.
        dialog.move(area.center() - dialog.rect().center());
    }
    dialog.exec();
}

namespace
{
std::function<void(KGEN_DOC*)> g_before;
bool g_installed = false;
} // namespace

void install_select_layer_dialog()
{
    // A second installation would save this dialog as the former entry, and removal could then not
    // bring the real one back.
    if (g_installed)
        return;
    g_installed = true;
    g_before = graphic_menu_links().select_layer_dialog;
    graphic_menu_links().select_layer_dialog = run_select_layer_dialog;
}

void remove_select_layer_dialog()
{
    if (!g_installed)
        return;
    graphic_menu_links().select_layer_dialog = g_before;
    g_before = nullptr;
    g_installed = false;
}

// ---------------------------------------------------------------------------------------
// POPUP_LIST_CTRL

POPUP_LIST_CTRL::POPUP_LIST_CTRL(QWidget* parent) : QListWidget(parent) {}

int POPUP_LIST_CTRL::GetSelectedIndex() const
{
    // Tests the selection itself, since the current row of a list need not be selected.
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            return i;
    return -1;
}

void POPUP_LIST_CTRL::OnShown()
{
    // No label editing, a border, selection following the pointer; then the keyboard.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::Box);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, moves arrive only while a button is held and hovering would select
    // nothing.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocus();
}

int POPUP_LIST_CTRL::OnKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return popup_accept;
    return popup_not_handled;
}

void POPUP_LIST_CTRL::SelectAt(QPoint at)
{
    // A point beside the items leaves the earlier selection as it was.
    if (QListWidgetItem* under = itemAt(at)) {
        setCurrentItem(under);
        under->setSelected(true);
    }
}

int POPUP_LIST_CTRL::OnLButtonDown(Qt::KeyboardModifiers, QPoint at)
{
    m_pressed = true;
    SelectAt(at);
    return popup_handled;
}

int POPUP_LIST_CTRL::OnLButtonUp(Qt::KeyboardModifiers, QPoint at)
{
    m_pressed = false;
    // The release only decides about closing; it relies on the press or the last move having
    // selected the item under the pointer.
    return itemAt(at) ? popup_accept : popup_handled;
}

int POPUP_LIST_CTRL::OnMouseMove(Qt::KeyboardModifiers, QPoint at)
{
    // Hovering selects as dragging does.
    SelectAt(at);
    return popup_handled;
}

void POPUP_LIST_CTRL::OnClosed(bool cancelled, QWidget* owner)
{
    m_pressed = false;
    // A cancelled list leaves the owner's text alone, as does one closed with nothing selected.
    if (cancelled || !owner)
        return;
    const int selected = GetSelectedIndex();
    if (selected < 0)
        return;
    const QString text = item(selected)->text();
    // The owner's text: a button's or an edit's caption, else its title.
    if (owner->metaObject()->indexOfProperty("text") >= 0)
        owner->setProperty("text", text);
    else
        owner->setWindowTitle(text);
}
