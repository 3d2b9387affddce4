// File > Copy Files... and Copy Directories...: the operator lists files or folders, picks
// a target folder and the options, and starts a copy, which the copy engine
// (file_copier.h) runs on a worker thread under its progress dialog (copy_threads.h). The
// two dialogs remember what their last OK held for the rest of the run (not on disk).
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QListWidget;

// What the copy dialogs remember between uses, one for the whole run.
struct COPY_SETTINGS {
    QStringList folders;   // the sources of the last Copy Directories
    QStringList files;     // the sources of the last Copy Files
    QString filter;
    bool product_files_only = false;
    QString target_folder;
    bool copy_subfolders = true;
    bool copy_related_files = true;
    int32_t overwrite = 0;   // 0 older, 1 always, 2 never
    bool append_full_source_path = false;
};
COPY_SETTINGS& copy_settings();

// What the two dialogs share: the list, Add, Delete, Select and the options.
class COPY_LIST_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_kavo_only = 1868, id_filter = 1872, id_target = 1875, id_subdirectories = 1877,
        id_related = 1880, id_append = 1881, id_older = 1886, id_always = 1887, id_never = 1888, id_add = 1889,
        id_delete = 1890, id_select = 1892, id_dirs_list = 1941, id_files_list = 1943,
    };
    ~COPY_LIST_DLG() override;

    QListWidget* List() const;
    QStringList Entries() const;
    // Appends the path unless the list already holds exactly that text.
    void AddEntry(const QString& path);
    // Removes the selected entry; the selection moves to the entry that took its place, or
    // to the new last one.
    void DeleteSelected();
    QString Target() const;
    int32_t Overwrite() const;
    // Add and Select: the choosers, then the list or the target.
    virtual void OnAdd() = 0;
    void OnSelect();
    // OK: refused with a message until the target is a folder named in full (one that is
    // not there is made after a question); then the values remembered for the next
    // opening, and the dialog closes.
    void accept() override;
    bool TargetAccepted();

protected:
    COPY_LIST_DLG(int template_id, bool folders, QWidget* parent);
    void LoadSettings();
    virtual void StoreSettings();
    bool m_folders;
};

class COPY_FILES_DLG : public COPY_LIST_DLG {
    Q_OBJECT
public:
    explicit COPY_FILES_DLG(QWidget* parent = nullptr);
    ~COPY_FILES_DLG() override;
    void OnAdd() override;
};

class COPY_DIRS_DLG : public COPY_LIST_DLG {
    Q_OBJECT
public:
    explicit COPY_DIRS_DLG(QWidget* parent = nullptr);
    ~COPY_DIRS_DLG() override;
    void OnAdd() override;
    QString Filter() const;

protected:
    void StoreSettings() override;
};

// How the copy dialogs are run; tests put in their own and put it back. Unset: modal where
// a person can answer, cancelled (and logged) where nobody can.
struct COPY_DIALOG_HOOKS {
    std::function<int(COPY_LIST_DLG& dialog)> run_modal;
};
COPY_DIALOG_HOOKS& copy_dialog_hooks();

// The menu entries: the dialog, then on OK the copy and its results. False on Cancel.
bool run_copy_files_dialog();
bool run_copy_dirs_dialog();
