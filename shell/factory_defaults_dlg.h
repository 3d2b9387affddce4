// "Factory Default Settings": puts the user preferences and the software settings back to
// the defaults of their commands, each as an undoable step; the choices of the last OK are
// offered again for the rest of the run. Cancel changes nothing.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;

class FACTORY_DEFAULTS_DLG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_preferences = 1584, id_software = 1586, id_hardware = 1587 };
    explicit FACTORY_DEFAULTS_DLG(QWidget* parent = nullptr);
    ~FACTORY_DEFAULTS_DLG() override;
    QCheckBox* Check(int id) const;
    void accept() override;

    // The choices of the last OK (all off at first).
    struct CHOICES {
        bool preferences = false;
        bool software = false;
        bool hardware = false;
    };
    static CHOICES LastChoices();
    static void SetLastChoices(const CHOICES& choices);
};

// Puts the chosen objects back to their defaults (what OK does after reading the boxes).
void reset_to_factory_defaults(bool preferences, bool software);

// The Options > Factory Defaults command: the dialog, modal. Not shown where nobody can
// answer it (the status line and the log say so).
void run_factory_defaults_dialog();

// How the dialog is run; tests put in their own and put it back. Unset: QDialog::exec.
struct FACTORY_DEFAULTS_HOOKS {
    std::function<void(FACTORY_DEFAULTS_DLG& dialog)> run_modal;
};
FACTORY_DEFAULTS_HOOKS& factory_defaults_hooks();
