// The command dialog: a generated sheet of tabbed pages in which the operator fills in the
// parameters of any command, built-in or user-defined, and runs it as one line of command
// text. Each parameter gets an entry field (a number with its spin button, a file name
// with its spin button, a text, a drop-down list of choices or a check box) with its
// description beneath it, in two columns a page unless the command places them itself.
// It is opened by `prompt`, by the command bar's Prompt button and, on the wrong
// parameter, when a command it ran gave an error.
//
// Nobody may be there to fill it in (a headless, remote or renderer run): then it is not
// shown; the status line and the log say so, and the program goes on.
#pragma once

#include "core/kobj.h"

#include <QDialog>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class KCOMMAND;
class KPARAM;
class QCheckBox;
class QLabel;
class QTabWidget;
class SPINBUT;

// Where one parameter goes, in pixels of its page.
struct DIALOG_SLOT_PLACE {
    int page = 0;
    QRect label;
    QRect entry;
};
// What the layout reads of a parameter: its dialog-position bits and, for a user
// parameter that places itself, its prompt and data boxes.
struct DIALOG_SLOT_REQUEST {
    uint32_t position = 0;
    bool boxed = false;
    QRect prompt_box;
    QRect data_box;
};
// Lays the parameters out on pages whose usable height is given.
std::vector<DIALOG_SLOT_PLACE> layout_command_dialog(const std::vector<DIALOG_SLOT_REQUEST>& requests, int usable_height);
// The dialog's rectangle from a command's prompt box (left, top, right, bottom in pixels):
// kept on a 1024 x 768 screen and at least 100 pixels each way.
QRect command_dialog_rect(int left, int top, int right, int bottom);

class COMMAND_DIALOG_PAGE : public QWidget {
    Q_OBJECT
public:
    COMMAND_DIALOG_PAGE(int index, const QString& title, QWidget* parent = nullptr);
    int Index() const { return m_index; }
    QString Title() const { return m_title; }

private:
    int m_index;
    QString m_title;
};

class COMMAND_DIALOG : public QDialog {
    Q_OBJECT
public:
    // The first control's id; each parameter takes the next ids for its label, its entry
    // and, when it has one, its spin button.
    static constexpr int first_control_id = 32000;

    COMMAND_DIALOG(KCOMMAND* command, int first_param, QWidget* parent = nullptr);
    ~COMMAND_DIALOG() override;

    KCOMMAND* Command() const { return m_command; }
    QTabWidget* Tabs() const { return m_tabs; }
    int SlotCount() const { return int(m_slots.size()); }
    KPARAM* Param(int slot) const;
    int PageOf(int slot) const;
    QLabel* Label(int slot) const;
    // The entry control: NUM_EDIT, FILE_LIST_EDIT, FEDIT, FCOMBO or QCheckBox.
    QWidget* Entry(int slot) const;
    SPINBUT* Spin(int slot) const;
    int FirstParam() const { return m_first; }

    // The buttons: OK builds and runs the command; "Command" puts its text into the
    // command bar; "Defaults" shows every parameter's default.
    void Ok();
    void PutIntoCommandBar();
    void ShowDefaults();
    // The command text of the fields as they stand (separators as blanks).
    QString CommandText();

private:
    struct SLOT {
        KPARAM* param = nullptr;
        int kind = 0;   // DIALOG_FIELD_KIND
        DIALOG_SLOT_PLACE place;
        QLabel* label = nullptr;
        QWidget* entry = nullptr;
        SPINBUT* spin = nullptr;
    };
    void MakePages();
    // Gives the next free control id.
    int MakeControls(SLOT& slot, COMMAND_DIALOG_PAGE* page, int id);
    void Show(SLOT& slot, bool defaults);
    void Read(SLOT& slot);
    void ReadAll();

    KCOMMAND* m_command;
    KPTR<KOBJ> m_hold;   // the command, counted while the dialog lives
    std::vector<SLOT> m_slots;
    std::vector<COMMAND_DIALOG_PAGE*> m_pages;
    QTabWidget* m_tabs = nullptr;
    int m_first = 0;
    bool m_in_command_bar = false;
    QRect m_rect;   // from the command's prompt box; empty without one
};

// `prompt`: opens the dialog of the command the text names, on its first parameter;
// "Command '%s' not found" when there is none.
int32_t command_dialog_show(const QString& text);
// Opens the dialog of the command on the parameter, runs it and, when OK was pressed,
// runs the command it built. Not shown where nobody can fill it in.
void command_dialog_run(KCOMMAND* command, int first_param);

// How the dialog is run modally; tests put in their own operator and put it back.
struct COMMAND_DIALOG_HOOKS {
    // Runs the dialog until it is closed; the default is QDialog::exec.
    std::function<void(COMMAND_DIALOG& dialog)> run_modal;
};
COMMAND_DIALOG_HOOKS& command_dialog_hooks();

// Opens the dialog from the command bar's Prompt button and on the parameter of an error
// of a command the dialog ran (through the idle loop's pending-error hook).
void install_command_dialog();
