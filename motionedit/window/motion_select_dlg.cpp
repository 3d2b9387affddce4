/*
 * Lets the user pick a motion file and hands the choice back as a path. choose_motion_file takes
 * the folder from the motion document template, builds the file list and the dialog over it, and
 * reads the name once the dialog has ended with OK. That name has two roles: it goes in as a bare
 * file name used to preselect a row, and accept replaces it with the result. The registration at
 * the end hands the function to the motion effect's side as its chooser.
 */
#include "motionedit/window/motion_select_dlg.h"

#include "core/fstring.h"
#include "core/log_file.h"
#include "effects/effect_view.h"
#include "motionedit/motionedit_registrations.h"
#include "shell/file_list.h"
#include "motion/motion_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/message_policy.h"
#include "shell/main_frame.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

MOTION_SELECT_DLG::MOTION_SELECT_DLG(FILE_LIST& files, const QString& name, QWidget* parent)
    : QDialog(parent), m_files(files), m_name(name)
{
    setWindowTitle(QStringLiteral("Select a Motion"));
    setObjectName(QStringLiteral("dialog_1817"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("item_%1").arg(id_list));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("item_%1").arg(id_ok));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("item_%1").arg(id_cancel));
    layout->addWidget(buttons);
    // accept is virtual, so OK reaches this class's override although the base method is named
    // here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    FillList();
    resize(250, 180);
}

// Row 0 must stay the "current" line: accept recognises it by its position, not by its text.
void MOTION_SELECT_DLG::FillList()
{
    m_list->addItem(QStringLiteral("current"));
    m_files.Rewind();
    // Each row keeps the file it was made from: its text alone, trimmed and given the
    // motion extension, may name no file ("Loop.MOT", "Tail .mot").
    for (QString name = m_files.NextName(); !name.isEmpty(); name = m_files.NextName()) {
        // Giving the list as parent appends the row and makes the list its owner. Only the last
        // extension is dropped: "Loop.v2.mot" shows as "Loop.v2".
        auto* row = new QListWidgetItem(QFileInfo(name).completeBaseName(), m_list);
        row->setData(Qt::UserRole, m_files.CurrentPath());
    }
    // The present motion's line, looked for after "current"; none: nothing selected.
    m_list->setCurrentRow(-1);
    // Starting at row 1 lets a motion file that is itself called "current" be found instead of the
    // fixed line. The match is exact, including case, and the first one wins.
    for (int row = 1; row < m_list->count(); ++row)
        if (m_list->item(row)->text() == m_name) {
            m_list->setCurrentRow(row);
            break;
        }
}

void MOTION_SELECT_DLG::accept()
{
    // In a list widget the current item need not be the selected one, so both are checked before a
    // row counts as chosen.
    const int row = m_list->currentRow();
    QListWidgetItem* item = m_list->currentItem();
    // Nothing chosen: the motion stays as it was.
    if (row < 0 || !item || !item->isSelected()) {
        reject();
        return;
    }
    if (row == 0) {
        m_name.clear();
    } else if (const QString file = item->data(Qt::UserRole).toString(); !file.isEmpty()) {
        // A relative path is resolved against the list's folder, so the result does not depend on
        // the working directory.
        m_name = QDir::isAbsolutePath(file) ? file : QDir(m_files.GetFolder()).filePath(file);
    } else {
        // For a row without a stored file the path is built from its text: "Tail" in folder /m
        // becomes /m/Tail.mot when there is no document manager to supply an extension.
        QString path = item->text().trimmed();
        if (!QDir::isAbsolutePath(path))
            path = QDir(m_files.GetFolder()).filePath(path);
        const DOC_MANAGER* manager = get_doc_manager();
        const QString extension = manager ? manager->GetDefaultExtension(MOTION_DOC::kind) : QStringLiteral(".mot");
        m_name = path + (extension.isEmpty() ? QStringLiteral(".mot") : extension);
    }
    // The base method closes the dialog, so the name has to be final by now.
    QDialog::accept();
}

bool choose_motion_file(const QString& present, QString& chosen, QWidget* parent)
{
    // Without a manager, a motion template or a folder there is nothing to list. Every return of
    // false leaves chosen untouched.
    const DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* motions = manager ? manager->GetTemplate(MOTION_DOC::kind) : nullptr;
    const QString folder = motions ? motions->GetFolder() : QString();
    if (folder.isEmpty())
        return false;
    FILE_LIST files(QDir(folder).filePath(QStringLiteral("*.mot")), QString(), QString());
    // The present path is cut to the form the rows show, "/m/Loop.mot" to "Loop", or no row would
    // match. The dialog keeps a reference to files, which is declared first and so outlives it.
    MOTION_SELECT_DLG dialog(files, QFileInfo(present).completeBaseName(), parent ? parent : get_main_frame());
    // exec waits until the dialog is answered, so with nobody there the call would hang.
    if (!questions_reach_a_person()) {
        log_line(QStringLiteral("Select a Motion was not opened: nobody is there to answer it"));
        return false;
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    chosen = dialog.Name();
    return true;
}

void register_motion_select_dlg()
{
    set_motion_file_chooser(&choose_motion_file);
}
