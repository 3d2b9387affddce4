/*
 * A modeless window showing an Aston disk as a tree beside the table of font mappings. The disk is
 * read when its root is expanded, and each tree item carries a kind, which decides whether Convert
 * is enabled and how the disk path is rebuilt from the item and its parents. Conversions share the
 * one open disk object. The mapping list passes through the settings store: it is saved before a
 * conversion, because the page converter looks fonts up there, and filled again after a page. A
 * single instance is kept in a guarded pointer and toggled from the frame's tools.
 */
#include "editviews/aston/aston_import_dialog.h"

#include "core/log_file.h"
#include "editviews/editviews_registrations.h"
#include "klang/settings_registry.h"
#include "editviews/aston/aston_import.h"
#include "fileio/aston_page.h"
#include "platform/wait_cursor.h"
#include "shell/frame_commands.h"
#include "shell/message_policy.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
constexpr int aston_box_information = 0x40;
// Column 0 of a tree item holds its kind under this role; KindOf reads it back.
const int aston_kind_role = Qt::UserRole;
// The typeface a mapping row holds, whatever its second column shows.
const int aston_typeface_role = Qt::UserRole + 1;

// QPointer turns null when the window is destroyed, so the toggle then builds a new one instead of
// using a dangling pointer.
QPointer<ASTON_IMPORT_DLG>& aston_window_slot()
{
    static QPointer<ASTON_IMPORT_DLG> window;
    return window;
}

} // namespace

// ---- the chooser ---------------------------------------------------------------------

ASTON_TYPEFACE_CHOOSER::ASTON_TYPEFACE_CHOOSER(const QStringList& names, const QString& current, QWidget* parent)
    : QListWidget(parent)
{
    // As a popup the list closes by itself when the user clicks outside it, and then no typeface
    // is chosen.
    setWindowFlags(Qt::Popup);
    setObjectName(QStringLiteral("TypefaceChooser"));
    setFrameShape(QFrame::Box);
    setSortingEnabled(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addItems(names);
    sortItems();
    // Runs after sorting, so the first match is the topmost one. A prefix is enough: "swi" selects
    // "Swiss" if no earlier name starts that way. An empty current name would match every row and
    // is therefore left out.
    for (int i = 0; i < count(); ++i) {
        if (!current.isEmpty() && item(i)->text().startsWith(current, Qt::CaseInsensitive)) {
            setCurrentRow(i);
            scrollToItem(item(i), QAbstractItemView::PositionAtTop);
            break;
        }
    }
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* at) {
        emit chosen(at->text());
        close();
    });
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* at) {
        emit chosen(at->text());
        close();
    });
}

// Return and Enter are dealt with here and not passed on, since the base class could answer them
// with itemActivated and choose the name a second time.
void ASTON_TYPEFACE_CHOOSER::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        emit chosen(currentItem()->text());
        close();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// ---- the window ----------------------------------------------------------------------

ASTON_IMPORT_DLG::ASTON_IMPORT_DLG(const QString& disk_path, QWidget* parent)
    : DIVUD_DIALOG(template_id, parent), m_disk_path(disk_path)
{
    setWindowTitle(QStringLiteral("Aston Import"));
    setModal(false);
    // Closing must not delete the window, because the toggle shows the same object again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("Tree1"));
    m_tree->setHeaderHidden(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Aston Font"), QStringLiteral("Kavo Font")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_convert = new QPushButton(QStringLiteral("Convert"), this);
    m_convert->setObjectName(QStringLiteral("Convert"));
    m_patch = new QPushButton(QStringLiteral("Patch Disk"), this);
    m_patch->setObjectName(QStringLiteral("PatchDisk"));
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("Exit"));

    auto* directory = new QGroupBox(QStringLiteral("Directory"), this);
    auto* directory_layout = new QVBoxLayout(directory);
    directory_layout->addWidget(m_tree);
    auto* tree_buttons = new QHBoxLayout;
    tree_buttons->addWidget(m_convert);
    tree_buttons->addStretch();
    directory_layout->addLayout(tree_buttons);
    auto* mapping = new QGroupBox(QStringLiteral("Font mapping"), this);
    auto* mapping_layout = new QVBoxLayout(mapping);
    mapping_layout->addWidget(m_list);
    auto* panes = new QHBoxLayout;
    panes->addWidget(directory, 1);
    panes->addWidget(mapping, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_patch);
    buttons->addStretch();
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panes);
    layout->addLayout(buttons);
    resize(712, 458);   // 356 by 229 dialog units

    connect(m_tree, &QTreeWidget::itemExpanded, this, &ASTON_IMPORT_DLG::OnExpanded);
    connect(m_tree, &QTreeWidget::itemCollapsed, this, &ASTON_IMPORT_DLG::OnCollapsed);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &ASTON_IMPORT_DLG::OnSelectionChanged);
    connect(m_convert, &QPushButton::clicked, this, &ASTON_IMPORT_DLG::OnConvert);
    connect(m_patch, &QPushButton::clicked, this, &ASTON_IMPORT_DLG::OnPatchDisk);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OpenChooser(); });

    // Replaceable function that returns the output path, or an empty string when the user cancels.
    // The suffix the user ends up with matters, because export_aston_picture picks the format from
    // it.
    choose_output_file = [](QWidget* owner, const QString& suggested) {
        QFileDialog dialog(owner, QStringLiteral("Aston Import"), suggested,
                           QStringLiteral("Targa (*.tga);;Windows bitmap (*.bmp)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("tga"));
        // False means the dialog does ask before an existing file is replaced.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };

    // The empty placeholder child gives the root its expand arrow without touching the disk;
    // expanding it triggers the real read.
    auto* disk = new QTreeWidgetItem(m_tree, {m_disk_path});
    disk->setData(0, aston_kind_role, int(disk_item));
    AddItem(disk, QString(), placeholder);
    m_convert->setEnabled(false);
    FillMappingList();
    ApplyControlColors();
}

ASTON_IMPORT_DLG::~ASTON_IMPORT_DLG() = default;

// Gives -1 for no item, so handlers can pass currentItem() without a null test of their own.
int ASTON_IMPORT_DLG::KindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, aston_kind_role).toInt() : -1;
}

void ASTON_IMPORT_DLG::closeEvent(QCloseEvent* event)
{
    // Closing is Cancel; the disk stays open only while the window shows it.
    reject();
    m_disk.Close();
    event->accept();
}

QTreeWidgetItem* ASTON_IMPORT_DLG::AddItem(QTreeWidgetItem* parent, const QString& text, int kind)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, aston_kind_role, kind);
    return item;
}

// Lists the pictures of one disk folder without their ending: "logo.s0" is shown as "logo", and
// OnConvert adds ".s0" again. The size test drops an entry named just ".s0", which would give an
// empty label. A folder that cannot be opened adds nothing.
void ASTON_IMPORT_DLG::AddPictures(QTreeWidgetItem* parent, const QString& folder, int kind)
{
    ASTON_DIRECTORY directory;
    if (!directory.OpenPath(&m_disk, folder))
        return;
    for (int i = 2; i < directory.EntryCount(); ++i) {
        const QString name = directory.EntryName(i);
        if (name.size() > 3 && name.endsWith(QLatin1String(".s0"), Qt::CaseSensitive))
            AddItem(parent, name.chopped(3), kind);
    }
}

void ASTON_IMPORT_DLG::AddLogos(QTreeWidgetItem* parent, const QString& folder)
{
    ASTON_DIRECTORY directory;
    if (!directory.OpenPath(&m_disk, folder))
        return;
    for (int i = 2; i < directory.EntryCount(); ++i) {
        const QString name = directory.EntryName(i);
        // Three characters are cut, the dot included: "SWISS.LM" is shown as "SWISS", the bare
        // font name that the export and the mapping rows use.
        if (name.size() > 3 && name.endsWith(QLatin1String("LM"), Qt::CaseInsensitive))
            AddItem(parent, name.chopped(3), logo_item);
    }
}

// Rebuilds the whole tree from a fresh opening of the disk: old items are deleted, the disk is
// closed and opened again, then the common pictures, the common logo fonts and the users' folders
// are added. m_disk stays open afterwards because OnConvert reads from it.
void ASTON_IMPORT_DLG::LoadDisk(QTreeWidgetItem* disk)
{
    const WAIT_CURSOR wait;
    qDeleteAll(disk->takeChildren());
    m_disk.Close();
    if (m_disk.Open(m_disk_path, ASTON_DISK::plain)) {
        AddPictures(AddItem(disk, QStringLiteral("Image"), image_folder_item), QStringLiteral("/IMAGE"),
                    image_item);
        AddLogos(AddItem(disk, QStringLiteral("Typeface"), typeface_folder_item), QStringLiteral("/TYPEFACE"));
        ASTON_DIRECTORY users;
        if (users.OpenPath(&m_disk, QStringLiteral("/USERS"))) {
            for (int u = 2; u < users.EntryCount(); ++u) {
                const QString user = users.EntryName(u);
                // A user's name becomes a folder of the conversion: one that could name
                // another place ("a/../..") stays out of the tree.
                if (!aston_name_usable(user)) {
                    log_write(QStringLiteral("Aston disk %1: the user %2 was not listed: the name is not usable\n")
                                  .arg(m_disk_path, aston_quoted(user)));
                    continue;
                }
                QTreeWidgetItem* user_node = AddItem(disk, user, user_item);
                ASTON_DIRECTORY folders;
                // Subfolders are opened by the sector in the parent's entry, not by path. A user
                // whose folder cannot be opened stays in the tree without children.
                if (!folders.Open(&m_disk, users.EntrySector(u)))
                    continue;
                for (int f = 2; f < folders.EntryCount(); ++f) {
                    const QString name = folders.EntryName(f);
                    if (!aston_name_usable(name)) {
                        // The two dot entries are ordinary in a directory, so they are skipped
                        // without a log line.
                        if (name != QLatin1String(".") && name != QLatin1String(".."))
                            log_write(QStringLiteral("Aston disk %1: the folder %2 of '%3' was not listed: the name is "
                                                     "not usable\n")
                                          .arg(m_disk_path, aston_quoted(name), user));
                        continue;
                    }
                    const QString path = QStringLiteral("/USERS/%1/%2").arg(user, name);
                    // The folder name decides what its entries become: pictures in IMAGE, logo
                    // fonts in TYPEFACE, pages in any other folder. The comparison is
                    // case-sensitive.
                    if (name == QLatin1String("IMAGE")) {
                        // Users' pictures get a kind of their own because OnConvert needs the user
                        // and folder names for their path, while common pictures always lie in
                        // /IMAGE.
                        AddPictures(AddItem(user_node, name, image_folder_item), path, user_image_item);
                    } else if (name == QLatin1String("TYPEFACE")) {
                        AddLogos(AddItem(user_node, name, folder_item), path);
                    } else {
                        QTreeWidgetItem* folder = AddItem(user_node, name, folder_item);
                        ASTON_DIRECTORY pages;
                        if (pages.Open(&m_disk, folders.EntrySector(f)))
                            for (int p = 2; p < pages.EntryCount(); ++p)
                                AddItem(folder, pages.EntryName(p), page_item);
                    }
                }
            }
        }
    }
    // Nothing was added, so the disk did not open. The placeholder returns and the root is folded,
    // which lets the user expand it again to retry. m_loading is still set here, so OnCollapsed
    // ignores this fold.
    if (disk->childCount() == 0) {
        AddItem(disk, QString(), placeholder);
        m_tree->collapseItem(disk);
    }
}

void ASTON_IMPORT_DLG::OnExpanded(QTreeWidgetItem* item)
{
    if (KindOf(item) != disk_item || m_loading)
        return;
    // A first child of a kind above placeholder means the tree is already loaded. This relies on
    // the order of the kinds: one numbered below placeholder would cause a needless reload.
    if (item->childCount() > 0 && KindOf(item->child(0)) > placeholder)
        return;
    m_loading = true;
    LoadDisk(item);
    m_loading = false;
}

void ASTON_IMPORT_DLG::OnCollapsed(QTreeWidgetItem* item)
{
    if (KindOf(item) != disk_item || m_loading)
        return;
    // Folded: the next expansion reads the disk again.
    qDeleteAll(item->takeChildren());
    AddItem(item, QString(), placeholder);
}

void ASTON_IMPORT_DLG::OnSelectionChanged()
{
    // The current item can outlive the selection, so both are checked; Convert stays disabled when
    // nothing is selected or when the item is merely a folder.
    const int kind = KindOf(m_tree->currentItem());
    m_convert->setEnabled(!m_tree->selectedItems().isEmpty() &&
                          (kind == page_item || kind == image_item || kind == user_image_item || kind == logo_item));
}

// Climbs from the item towards the root until it meets a user. Empty means the item belongs to the
// disk's common folders, which OnConvert uses to choose the logo folder.
QString ASTON_IMPORT_DLG::UserOf(const QTreeWidgetItem* item) const
{
    for (const QTreeWidgetItem* at = item; at; at = at->parent())
        if (KindOf(at) == user_item)
            return at->text(0);
    return QString();
}

void ASTON_IMPORT_DLG::OnConvert()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    const int kind = KindOf(item);
    const WAIT_CURSOR wait;
    // The page converter looks fonts up in the settings store, not in this list, so the rows are
    // written before it runs.
    SaveMappingList();
    // A page sits two levels below its user, and both parents supply the path: page "001" in
    // "NEWS" of "ANN" gives "/USERS/ANN/NEWS/001".
    if (kind == page_item && item->parent() && item->parent()->parent()) {
        const QString page = QStringLiteral("/USERS/%1/%2/%3")
                                 .arg(item->parent()->parent()->text(0), item->parent()->text(0), item->text(0));
        convert_aston_page(m_disk, page);
        // The conversion may have remembered new fonts in the store; reading it again brings them
        // into the list.
        FillMappingList();
    } else if (kind == image_item || kind == user_image_item) {
        // Puts back the ending that AddPictures cut: "logo" becomes "/IMAGE/logo.s0" for a common
        // picture, or "/USERS/ANN/IMAGE/logo.s0" for one of user ANN.
        const QString disk_path = kind == image_item
                                      ? QStringLiteral("/IMAGE/%1.s0").arg(item->text(0))
                                      : QStringLiteral("/USERS/%1/%2/%3.s0")
                                            .arg(UserOf(item), item->parent()->text(0), item->text(0));
        const QString out = choose_output_file ? choose_output_file(this, item->text(0) + QLatin1String(".tga"))
                                               : QString();
        if (!out.isEmpty())
            export_aston_picture(m_disk, disk_path, out);
    } else if (kind == logo_item) {
        const QString user = UserOf(item);
        const QString folder = user.isEmpty() ? QStringLiteral("TYPEFACE")
                                              : QStringLiteral("USERS/%1/TYPEFACE").arg(user);
        QString typeface;
        if (!export_aston_logo_typeface(m_disk, folder, item->text(0), &typeface))
            return;
        // Reuses the font's row when there is one, so converting a logo twice does not list it
        // twice.
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < m_list->topLevelItemCount() && !row; ++i)
            if (m_list->topLevelItem(i)->text(0) == item->text(0))
                row = m_list->topLevelItem(i);
        if (!row)
            row = new QTreeWidgetItem(m_list, {item->text(0), QString()});
        row->setText(1, typeface);
        row->setData(1, aston_typeface_role, typeface);
        SaveMappingList();
    }
}

// Shows the stored mapping, marking typefaces the program does not have: a row for "Swiss" reads
// "Could not find Swiss" when that face is missing. A stored text that already begins with the
// prefix does not get it twice. The unmarked name goes into the role that SaveMappingList and the
// chooser read.
void ASTON_IMPORT_DLG::FillMappingList()
{
    m_list->clear();
    m_typefaces.Fill(true);
    const QString prefix = QString::fromLatin1(not_found_prefix);
    for (const auto& row : read_aston_font_mapping()) {
        QString shown = row.second;
        if (!m_typefaces.Contains(row.second) && !shown.startsWith(prefix))
            shown = prefix + row.second;
        auto* item = new QTreeWidgetItem(m_list, {row.first, shown});
        item->setData(1, aston_typeface_role, row.second);
    }
}

void ASTON_IMPORT_DLG::SaveMappingList()
{
    // The typeface itself is kept, never the "Could not find " text shown for it.
    ASTON_MAPPING rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        rows.append({item->text(0), item->data(1, aston_typeface_role).toString()});
    }
    // The write removes old names first, so a font no longer listed here also leaves the store.
    write_aston_font_mapping(rows);
}

void ASTON_IMPORT_DLG::OpenChooser()
{
    QTreeWidgetItem* row = m_list->currentItem();
    if (!row)
        return;
    // The row is remembered by index, not by pointer, because FillMappingList deletes the items.
    m_editing_row = m_list->indexOfTopLevelItem(row);
    m_typefaces.Fill(true);
    // A chooser that closes is merely hidden, so the previous one is deleted here before a new one
    // is made.
    delete m_chooser;
    m_chooser = new ASTON_TYPEFACE_CHOOSER(m_typefaces.Names(), row->data(1, aston_typeface_role).toString(), this);
    connect(m_chooser, &ASTON_TYPEFACE_CHOOSER::chosen, this, &ASTON_IMPORT_DLG::OnChosen);
    const QRect cell = m_list->visualItemRect(row);
    const int column_left = m_list->header()->sectionPosition(1);
    const int rows = 9;
    // Room for nine rows plus 4 pixels: rows 20 pixels high give 184. An empty list has no row
    // height to ask for and gets 180.
    const int height = m_chooser->sizeHintForRow(0) > 0 ? m_chooser->sizeHintForRow(0) * rows + 4 : 180;
    // The popup is a window of its own, so the cell's place has to be turned into screen
    // coordinates. It covers the typeface column, starting at the top of the edited row.
    const QPoint at = m_list->viewport()->mapToGlobal(QPoint(column_left, cell.top()));
    m_chooser->setGeometry(at.x(), at.y(), m_list->header()->sectionSize(1), height);
    m_chooser->show();
    m_chooser->setFocus();
}

void ASTON_IMPORT_DLG::OnChosen(const QString& typeface)
{
    QTreeWidgetItem* row = m_editing_row >= 0 ? m_list->topLevelItem(m_editing_row) : nullptr;
    // Cleared before the row is used, so a second chosen signal from the same popup, as when a
    // click also activates the item, changes nothing.
    m_editing_row = -1;
    if (!row)
        return;
    // Text and role change together: the text drops any "Could not find " mark, and the role is
    // what gets saved.
    row->setText(1, typeface);
    row->setData(1, aston_typeface_role, typeface);
    SaveMappingList();
}

void ASTON_IMPORT_DLG::OnPatchDisk()
{
    const WAIT_CURSOR wait;
    QString message;
    // Success is silent; any other outcome shows the message.
    if (patch_aston_disk_map(m_disk_path, &message) != ASTON_PATCH::done)
        do_message_box(message, aston_box_information);
}

// ---- the one window ------------------------------------------------------------------

QString aston_default_disk_path()
{
    // The user's DiskPath setting wins; a missing section or a missing value leads to the first
    // floppy drive.
    REG_KEY key;
    if (key.Open(user_root, ObjectRegKeyPath(QStringLiteral("AstonImport")), false, 1))
        return key.GetString(QStringLiteral("DiskPath"), QStringLiteral("/dev/fd0"), false);
    return QStringLiteral("/dev/fd0");
}

// Null until the first toggle has created the window; it does not create one itself.
ASTON_IMPORT_DLG* aston_import_window()
{
    return aston_window_slot().data();
}

void toggle_aston_import_window()
{
    QPointer<ASTON_IMPORT_DLG>& window = aston_window_slot();
    if (window && window->isVisible()) {
        // The object survives hiding, so the next toggle brings back the same tree and mapping
        // rows.
        window->hide();
        return;
    }
    if (!window)
        window = new ASTON_IMPORT_DLG(aston_default_disk_path(), nullptr);
    window->show();
    window->raise();
    window->activateWindow();
}

void register_aston_import_dialog()
{
    // Until this has run, the frame's aston_import entry is not connected to this window.
    frame_file_tools().aston_import = [] { toggle_aston_import_window(); };
}
