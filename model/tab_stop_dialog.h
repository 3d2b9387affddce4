// The "Set Tab Stop" dialog: four buttons, one per stop type; the button pressed is the
// dialog's answer, which the graphic window then runs as its Tab Set entry.
#pragma once

#include <QDialog>

class QPushButton;

class TAB_STOP_DIALOG : public QDialog {
    Q_OBJECT

public:
    explicit TAB_STOP_DIALOG(QWidget* parent = nullptr);
    // The command of the button pressed (33048 left, 33049 centre, 33050 right, 33051
    // decimal); 0 when the dialog was closed without one.
    int Chosen() const { return m_chosen; }
    QPushButton* Button(int id) const;

private:
    int m_chosen = 0;
};

// Runs the dialog modally; the command chosen, or 0.
int run_tab_stop_dialog(QWidget* parent);
