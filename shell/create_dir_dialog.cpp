/*
 * Asks the user for a directory or files and passes the answer on to the recorded command calls.
 * Each run function shows its dialog, gives up with false or 0 when it is cancelled or left empty,
 * and otherwise issues the command with EXEC_RUN. The directory dialog goes through DoModal, where
 * a hook can answer in place of the user.
 */
#include "shell/create_dir_dialog.h"

#include "core/log_file.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/dialog_buttons.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/message_policy.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace
{
CREATE_DIR_HOOKS g_hooks;

// clang-format off
const CONTROL_ROW create_dir_rows[] = {
    {CREATE_DIR_DLG::id_prompt, control_label, u"&Directory name:", {10, 10, 280, 20}},
    {CREATE_DIR_DLG::id_name, control_edit, u"", {10, 32, 280, 24}},
    {CREATE_DIR_DLG::id_ok, control_push_button, u"&OK", {302, 10, 86, 26}},
    {CREATE_DIR_DLG::id_cancel, control_push_button, u"&Cancel", {302, 42, 86, 26}},
};
// clang-format on

int last_active_kind()
{
    // Gives the file dialogs the kind of the last active document to start from, or -1 without a
    // document manager.
    const DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->ResolveSelector(select_last_active) : -1;
}
} // namespace

CREATE_DIR_HOOKS& create_dir_hooks()
{
    return g_hooks;
}

CREATE_DIR_DLG::CREATE_DIR_DLG(QWidget* parent) : DIVUD_DIALOG(189, parent)
{
    setWindowTitle(QStringLiteral("Create a new directory"));
    build_controls(this, create_dir_rows);
    setFixedSize(400, 80);
    wire_ok_cancel(this);
    ApplyControlColors();
}

CREATE_DIR_DLG::~CREATE_DIR_DLG() = default;

QLineEdit* CREATE_DIR_DLG::NameBox() const
{
    // Null when the item is missing or is no line edit; Name then returns an empty string.
    return qobject_cast<QLineEdit*>(dlg_item(const_cast<CREATE_DIR_DLG*>(this), id_name));
}

QString CREATE_DIR_DLG::Name() const
{
    const QLineEdit* box = NameBox();
    return box ? box->text().trimmed() : QString();
}

int CREATE_DIR_DLG::DoModal()
{
    // The hook comes first, so it can answer even where nobody could. Without one, an unattended
    // run logs the dialog's title and counts as cancelled instead of waiting in exec for ever.
    if (g_hooks.run_modal)
        return g_hooks.run_modal(*this);
    if (!questions_reach_a_person()) {
        log_write(QStringLiteral("The dialog \"%1\" was not shown: nobody can answer it\n").arg(windowTitle()));
        return QDialog::Rejected;
    }
    return exec();
}

bool run_create_directory()
{
    CREATE_DIR_DLG dialog;
    // Name is trimmed, so a name of spaces alone counts as empty and no directory is requested.
    if (dialog.DoModal() != QDialog::Accepted || dialog.Name().isEmpty())
        return false;
    call_mkdir(EXEC_RUN, dialog.Name(), false);
    return true;
}

int run_delete_files()
{
    FILE_DEL_DLG dialog(true);
    QString path;
    if (!dialog.Run(path, last_active_kind(), QStringLiteral("Delete"), true, true))
        return 0;
    QStringList chosen = dialog.PathNames();
    // Falls back to the single path when the dialog gives no list, so the question and the loop
    // below need only handle the list.
    if (chosen.isEmpty() && !dialog.PathName().isEmpty())
        chosen << dialog.PathName();
    if (chosen.isEmpty())
        return 0;
    const int answer = presenter().MessageBox(QStringLiteral("Delete %1 file(s)?").arg(chosen.size()),
                                              MB_BUTTONS_YESNO, MB_ICON_QUESTION);
    if (answer != MB_ANSWER_YES)
        return 0;
    // Counts the successes only, and a failure does not stop the loop: three files with one
    // failure give 2.
    int deleted = 0;
    for (const QString& file : chosen)
        deleted += call_file_delete(EXEC_RUN, file, true, false) ? 1 : 0;
    return deleted;
}

bool run_file_information()
{
    FILE_DIALOG dialog(true);
    QString path;
    if (!dialog.Run(path, last_active_kind(), QStringLiteral("Information for"), true, false) || path.isEmpty())
        return false;
    // Passes the file name without its folder: for a path ending in data/a.txt the call gets
    // a.txt.
    call_file_info(EXEC_RUN, QFileInfo(path).fileName(), false);
    return true;
}
