/*
 * Runs the two copy dialogs and the copy that follows them. Both dialogs are built from control
 * tables and share one base class, which fills the controls from the single COPY_SETTINGS object
 * when a dialog opens and writes them back on OK, once the target folder has been accepted. After
 * that run_copy_dialog takes the sources from the dialog and the options from the settings, hands
 * both to a worker under a progress display, and shows the results when the worker is gone.
 */
#include "fileio/copy_dialogs.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "fileio/copy_threads.h"
#include "fileio/file_copier.h"
#include "fileio/fileio_registrations.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/regular_file.h"
#include "platform/wait_cursor.h"
#include "shell/dialog_buttons.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/frame_commands.h"
#include "shell/message_policy.h"
#include "shell/search_path_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <iterator>
#include <vector>

namespace
{
COPY_DIALOG_HOOKS g_copy_dialog_hooks;

// clang-format off
const CONTROL_ROW copy_files_rows[] = {
    {-1, control_label, u"Files:", {10, 8, 300, 18}},
    {COPY_LIST_DLG::id_files_list, control_list_box, u"", {10, 28, 330, 160}},
    {COPY_LIST_DLG::id_add, control_push_button, u"Add", {350, 28, 90, 24}},
    {COPY_LIST_DLG::id_delete, control_push_button, u"Delete", {350, 58, 90, 24}},
    {-1, control_label, u"Target folder:", {10, 198, 300, 18}},
    {COPY_LIST_DLG::id_target, control_edit, u"", {10, 218, 330, 22}},
    {COPY_LIST_DLG::id_select, control_push_button, u"Select", {350, 216, 90, 24}},
    {COPY_LIST_DLG::id_related, control_check_box, u"Copy related files", {10, 250, 200, 22}},
    {COPY_LIST_DLG::id_append, control_check_box, u"Append full source path", {10, 274, 200, 22}},
    {-1, control_group_box, u"Overwrite:", {220, 248, 120, 96}},
    {COPY_LIST_DLG::id_older, control_radio_button, u"Older", {232, 268, 100, 22}, true},
    {COPY_LIST_DLG::id_always, control_radio_button, u"Always", {232, 292, 100, 22}},
    {COPY_LIST_DLG::id_never, control_radio_button, u"Never", {232, 316, 100, 22}},
    {COPY_LIST_DLG::id_ok, control_push_button, u"Copy", {350, 290, 90, 24}},
    {COPY_LIST_DLG::id_cancel, control_push_button, u"Cancel", {350, 320, 90, 24}},
};

// Controls common to both tables carry the same ids, so the base class serves either one. The type
// check box, the filter and the subdirectories box exist only here, and the code touches them only
// for the folder dialog.
const CONTROL_ROW copy_dirs_rows[] = {
    {-1, control_label, u"Directories:", {10, 8, 300, 18}},
    {COPY_LIST_DLG::id_dirs_list, control_list_box, u"", {10, 28, 330, 160}},
    {COPY_LIST_DLG::id_add, control_push_button, u"Add", {350, 28, 90, 24}},
    {COPY_LIST_DLG::id_delete, control_push_button, u"Delete", {350, 58, 90, 24}},
    {COPY_LIST_DLG::id_kavo_only, control_check_box, u"Kavo File Types Only", {10, 196, 200, 22}},
    {-1, control_label, u"Filter:", {220, 198, 50, 18}},
    {COPY_LIST_DLG::id_filter, control_edit, u"", {270, 196, 70, 22}},
    {-1, control_label, u"Target folder:", {10, 226, 300, 18}},
    {COPY_LIST_DLG::id_target, control_edit, u"", {10, 246, 330, 22}},
    {COPY_LIST_DLG::id_select, control_push_button, u"Select", {350, 244, 90, 24}},
    {COPY_LIST_DLG::id_subdirectories, control_check_box, u"Copy subdirectories", {10, 278, 200, 22}},
    {COPY_LIST_DLG::id_related, control_check_box, u"Copy related files", {10, 302, 200, 22}},
    {COPY_LIST_DLG::id_append, control_check_box, u"Append full source path", {10, 326, 200, 22}},
    {-1, control_group_box, u"Overwrite:", {220, 276, 120, 96}},
    {COPY_LIST_DLG::id_older, control_radio_button, u"Older", {232, 296, 100, 22}, true},
    {COPY_LIST_DLG::id_always, control_radio_button, u"Always", {232, 320, 100, 22}},
    {COPY_LIST_DLG::id_never, control_radio_button, u"Never", {232, 344, 100, 22}},
    {COPY_LIST_DLG::id_ok, control_push_button, u"Copy", {350, 318, 90, 24}},
    {COPY_LIST_DLG::id_cancel, control_push_button, u"Cancel", {350, 348, 90, 24}},
};
// clang-format on

constexpr int overwrite_ids[] = {COPY_LIST_DLG::id_older, COPY_LIST_DLG::id_always, COPY_LIST_DLG::id_never};

// A chosen path reduced to its folder, without a trailing slash.
QString copy_folder_of(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).path();
    folder = QDir::cleanPath(folder);
    return folder;
}

// The program's folder chooser for graphic documents; empty when cancelled.
QString copy_choose_folder()
{
    DOC_MANAGER* manager = get_doc_manager();
    SEARCH_PATH_DIALOG dialog(false);
    if (dialog.DoModalForTemplate(manager ? manager->GetTemplate(kind_graphic) : nullptr, true) != QDialog::Accepted)
        return QString();
    // The folder stands in when the chooser closed with OK but without a path name.
    const QString chosen = dialog.PathName().isEmpty() ? dialog.Folder() : dialog.PathName();
    return copy_folder_of(chosen);
}

int copy_run_modal(COPY_LIST_DLG& dialog)
{
    // The hook comes before the question of who can answer, so a test can drive the dialog where
    // no person is present.
    if (g_copy_dialog_hooks.run_modal)
        return g_copy_dialog_hooks.run_modal(dialog);
    // A modal dialog that nobody can close would hold up the program, so this counts as Cancel and
    // leaves a line in the log.
    if (!questions_reach_a_person()) {
        log_write(QStringLiteral("The dialog \"%1\" was not shown: nobody can answer it\n").arg(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    return dialog.exec();
}
} // namespace

COPY_SETTINGS& copy_settings()
{
    static COPY_SETTINGS settings;
    return settings;
}

COPY_DIALOG_HOOKS& copy_dialog_hooks()
{
    return g_copy_dialog_hooks;
}

// The folders flag picks the control table here and the list's id in List(); the two choices must
// agree, or the list would not be found.
COPY_LIST_DLG::COPY_LIST_DLG(int template_id, bool folders, QWidget* parent)
    : DIVUD_DIALOG(template_id, parent), m_folders(folders)
{
    if (folders)
        build_controls(this, copy_dirs_rows);
    else
        build_controls(this, copy_files_rows);
    setFixedSize(452, folders ? 384 : 356);
    wire_ok_cancel(this);
    // OnAdd is pure virtual in this class. The call sits in a lambda that runs at the click, when
    // the derived dialog is complete, and so reaches the derived version.
    connect(dlg_item_as<QAbstractButton>(this, id_add), &QAbstractButton::clicked, this, [this] { OnAdd(); });
    connect(dlg_item_as<QAbstractButton>(this, id_delete), &QAbstractButton::clicked, this, [this] { DeleteSelected(); });
    connect(dlg_item_as<QAbstractButton>(this, id_select), &QAbstractButton::clicked, this, [this] { OnSelect(); });
    ApplyControlColors();
}

COPY_LIST_DLG::~COPY_LIST_DLG() = default;

QListWidget* COPY_LIST_DLG::List() const
{
    return dlg_item_as<QListWidget>(this, m_folders ? id_dirs_list : id_files_list);
}

QStringList COPY_LIST_DLG::Entries() const
{
    QStringList entries;
    if (const QListWidget* list = List())
        for (int row = 0; row < list->count(); ++row)
            entries << list->item(row)->text();
    return entries;
}

void COPY_LIST_DLG::AddEntry(const QString& path)
{
    QListWidget* list = List();
    // A cancelled folder chooser arrives as an empty path and ends here. Duplicates are compared
    // as plain text, so /a and /a/ would be two entries.
    if (!list || path.isEmpty() || Entries().contains(path))
        return;
    list->addItem(path);
}

void COPY_LIST_DLG::DeleteSelected()
{
    QListWidget* list = List();
    if (!list)
        return;
    const int row = list->currentRow();
    // A list can have a current row that is not selected; Delete then leaves the list alone.
    if (row < 0 || !list->currentItem() || !list->currentItem()->isSelected())
        return;
    // takeItem removes the item from the list and passes its ownership to the caller, hence the
    // delete.
    delete list->takeItem(row);
    if (list->count() == 0) {
        list->setCurrentRow(-1);
        return;
    }
    // Of three entries, removing row 0 selects row 0 again, the former second one; removing row 2
    // gives min(2, 1) = 1, the new last one.
    list->setCurrentRow(std::min(row, list->count() - 1));
}

QString COPY_LIST_DLG::Target() const
{
    return dlg_item_text(this, id_target);
}

// The result is the position in overwrite_ids, which is also the number kept in COPY_SETTINGS and
// given to the copier. The order of that array must therefore stay older, always, never. With no
// button checked the answer is 0, older.
int32_t COPY_LIST_DLG::Overwrite() const
{
    for (int i = 0; i < int(std::size(overwrite_ids)); ++i)
        if (dlg_item_checked(this, overwrite_ids[i]))
            return i;
    return 0;
}

void COPY_LIST_DLG::OnSelect()
{
    const QString folder = copy_choose_folder();
    if (folder.isEmpty())
        return;
    if (QLineEdit* edit = dlg_item_as<QLineEdit>(this, id_target))
        edit->setText(folder);
}

// Each derived constructor calls this after the base constructor has built the controls it fills.
void COPY_LIST_DLG::LoadSettings()
{
    const COPY_SETTINGS& settings = copy_settings();
    if (QListWidget* list = List()) {
        list->clear();
        for (const QString& entry : m_folders ? settings.folders : settings.files)
            AddEntry(entry);
    }
    if (QLineEdit* edit = dlg_item_as<QLineEdit>(this, id_target))
        edit->setText(settings.target_folder);
    check_dlg_item(this, id_related, settings.copy_related_files);
    check_dlg_item(this, id_append, settings.append_full_source_path);
    // The clamp keeps the index inside the three ids: a stored 7 would check Never, a stored -1
    // Older.
    check_dlg_item(this, overwrite_ids[std::clamp(settings.overwrite, 0, 2)], true);
    if (m_folders) {
        check_dlg_item(this, id_kavo_only, settings.product_files_only);
        check_dlg_item(this, id_subdirectories, settings.copy_subfolders);
        if (QLineEdit* edit = dlg_item_as<QLineEdit>(this, id_filter))
            edit->setText(settings.filter);
    }
}

// Only the source lists are kept apart. Target, related files, source path and overwrite rule are
// shared, so an OK in one dialog also sets what the other shows when next opened.
void COPY_LIST_DLG::StoreSettings()
{
    COPY_SETTINGS& settings = copy_settings();
    (m_folders ? settings.folders : settings.files) = Entries();
    settings.target_folder = Target();
    settings.copy_related_files = dlg_item_checked(this, id_related);
    settings.append_full_source_path = dlg_item_checked(this, id_append);
    settings.overwrite = Overwrite();
}

// Checks run from the text to the disk: empty, not absolute, existing but no folder, and last the
// offer to create it. True means the folder was there or has just been made.
bool COPY_LIST_DLG::TargetAccepted()
{
    const QString target = Target();
    // Shows the reason, puts the cursor back in the target field and returns false, so each failed
    // check can simply return its call.
    const auto refuse = [this](const QString& text) {
        presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
        if (QLineEdit* edit = dlg_item_as<QLineEdit>(this, id_target))
            edit->setFocus();
        return false;
    };
    if (target.trimmed().isEmpty())
        return refuse(QStringLiteral("Please give the target folder."));
    if (!QDir::isAbsolutePath(target))
        return refuse(QStringLiteral("The target folder '%1' is not a full path: it must begin with '/'.").arg(target));
    const QFileInfo info(target);
    if (info.exists())
        return info.isDir() ? true : refuse(QStringLiteral("The target '%1' is not a folder.").arg(target));
    // Where the presenter answers by itself the question is not put at all, and no folder is
    // created without a person's consent.
    if (presenter().AnswersByDefault() ||
        presenter().MessageBox(QStringLiteral("The target folder '%1' does not exist.\nCreate it?").arg(target),
                               MB_BUTTONS_YESNO, MB_ICON_QUESTION) != MB_ANSWER_YES)
        return refuse(QStringLiteral("The target folder '%1' does not exist.").arg(target));
    int error = 0;
    // Creation can fail in two ways, by an exception with its own text or by false with an error
    // number. Both end in a message and leave the dialog open.
    try {
        if (make_folder_path(QDir::cleanPath(target), &error))
            return true;
    } catch (const DIVUD_EXCEPTION& refusal) {
        return refuse(refusal.Text());
    }
    FSTRING reason;
    reason.SetLastErrorText(error);
    return refuse(QStringLiteral("Couldn't create the target folder '%1'. ").arg(target) + reason);
}

void COPY_LIST_DLG::accept()
{
    // OK stays refused until the target is a folder named in full.
    if (!TargetAccepted())
        return;
    // The call is virtual, so the folder dialog also saves its filter and its two extra boxes. It
    // belongs before the close because run_copy_dialog reads the options from the settings, not
    // from the controls.
    StoreSettings();
    QDialog::accept();
}

COPY_FILES_DLG::COPY_FILES_DLG(QWidget* parent) : COPY_LIST_DLG(1942, false, parent)
{
    setWindowTitle(QStringLiteral("Copy Files ..."));
    LoadSettings();
}

COPY_FILES_DLG::~COPY_FILES_DLG() = default;

void COPY_FILES_DLG::OnAdd()
{
    DOC_MANAGER* manager = get_doc_manager();
    // Without a document manager the template is null, and the dialog below is run with kind -1.
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(select_last_active) : nullptr;
    FILE_DIALOG dialog(true);
    QString default_ext;
    dialog.BuildFilter(doc_template, default_ext, QString());
    QString path;
    if (!dialog.Run(path, doc_template ? doc_template->GetKind() : -1, QStringLiteral("Select File"), true, false))
        return;
    // Only a file that is there.
    if (QFileInfo(dialog.PathName()).isFile())
        AddEntry(dialog.PathName());
}

COPY_DIRS_DLG::COPY_DIRS_DLG(QWidget* parent) : COPY_LIST_DLG(1944, true, parent)
{
    setWindowTitle(QStringLiteral("Copy Directories ..."));
    LoadSettings();
}

COPY_DIRS_DLG::~COPY_DIRS_DLG() = default;

void COPY_DIRS_DLG::OnAdd()
{
    AddEntry(copy_choose_folder());
}

QString COPY_DIRS_DLG::Filter() const
{
    return dlg_item_text(this, id_filter);
}

// Adds the three values that only this dialog has controls for to those the base class stores.
void COPY_DIRS_DLG::StoreSettings()
{
    COPY_LIST_DLG::StoreSettings();
    COPY_SETTINGS& settings = copy_settings();
    settings.filter = Filter();
    settings.product_files_only = dlg_item_checked(this, id_kavo_only);
    settings.copy_subfolders = dlg_item_checked(this, id_subdirectories);
}

namespace
{
// DIALOG supplies the sources and THREAD does the copying; the two must be a matching pair, both
// for files or both for folders. True means that a copy was run, not that every file was taken.
template <class DIALOG, class THREAD>
bool run_copy_dialog()
{
    // Declared outside the blocks because the worker is given its address: the list must outlive
    // the worker, while the dialog is gone before the copy starts.
    QStringList sources;
    {
        DIALOG dialog;
        if (copy_run_modal(dialog) != QDialog::Accepted)
            return false;
        sources = dialog.Entries();
    }
    const COPY_SETTINGS& settings = copy_settings();
    constexpr bool folders = std::is_same_v<DIALOG, COPY_DIRS_DLG>;
    WAIT_CURSOR wait;
    // For a file copy the three folder options are switched off whatever the settings hold.
    // Otherwise a filter such as *.txt left from an earlier folder copy would be passed on here
    // too.
    FILE_COPIER copier(folders && settings.product_files_only, folders ? settings.filter : QString(),
                       settings.append_full_source_path, folders && settings.copy_subfolders, true,
                       settings.copy_related_files, settings.overwrite, false, false);
    {
        // The inner block destroys the worker before the results are shown, and before the copier
        // and the source list it was given go away.
        THREAD worker(&sources, settings.target_folder, copier);
        run_copy_under_progress(copier, worker);
    }
    copier.ShowResults();
    return true;
}

// Puts the two dialogs into the frame's file tools, through which its commands reach them; doing
// it again merely sets the same functions once more.
bool install_copy_commands()
{
    FRAME_FILE_TOOLS& tools = frame_file_tools();
    tools.copy_files = [] { run_copy_files_dialog(); };
    tools.copy_directories = [] { run_copy_dirs_dialog(); };
    return true;
}
} // namespace

bool run_copy_files_dialog()
{
    return run_copy_dialog<COPY_FILES_DLG, COPY_FILES_THREAD>();
}

bool run_copy_dirs_dialog()
{
    return run_copy_dialog<COPY_DIRS_DLG, COPY_DIRS_THREAD>();
}

void register_copy_dialogs()
{
    install_copy_commands();
}
