// "Create a new directory": the name of a folder to make, asked for by File > Create
// Directory, which then runs `mkdir` with it as a recorded command.
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <functional>

class QLineEdit;

class CREATE_DIR_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_name = 1152, id_prompt = 1090 };
    explicit CREATE_DIR_DLG(QWidget* parent = nullptr);
    ~CREATE_DIR_DLG() override;

    QLineEdit* NameBox() const;
    QString Name() const;
    // Runs the dialog (through the hook); QDialog::Accepted on OK.
    int DoModal();
};

// How the dialog is run; tests put in their own and put it back. Unset: modal where a
// person can answer, cancelled (and logged) where nobody can.
struct CREATE_DIR_HOOKS {
    std::function<int(CREATE_DIR_DLG& dialog)> run_modal;
};
CREATE_DIR_HOOKS& create_dir_hooks();

// File > Create Directory: the dialog, then `mkdir` with the name entered. False when
// cancelled or nothing was entered.
bool run_create_directory();
// File > Delete File: the file dialog titled "Delete" with several files chosen, the
// question, then `file_delete` quietly for each. The number of files deleted.
int run_delete_files();
// File > Information: the file dialog titled "Information for", then `file_info` with the
// chosen file's name and extension. False when cancelled.
bool run_file_information();
