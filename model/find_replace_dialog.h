// The find and replace dialog of the graphic windows: modeless, at most one at a time,
// remembering its texts, flags and place for the whole run. Every search and replacement
// runs the command "text_find" through its record stub, so it is learned and undone like
// the typed command.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class FIND_REPLACE_DIALOG : public QDialog {
    Q_OBJECT

public:
    // find_only: the Find dialog; else the Replace dialog.
    explicit FIND_REPLACE_DIALOG(bool find_only, QWidget* parent = nullptr);
    ~FIND_REPLACE_DIALOG() override;

    bool IsFindOnly() const { return m_find_only; }
    bool Found() const { return m_found; }
    // The remembered texts and flags from the controls.
    void Remember();
    // Find Next: nothing with an empty find text.
    void FindNext();
    // The search from the cursor for the remembered text; found or not. Not found: the
    // message of this dialog's kind (unless quiet is 0: then the command says it).
    bool RunFind(bool quiet);
    void Replace();
    void ReplaceAll();

    QLineEdit* FindEdit() const { return m_find; }
    QLineEdit* ReplaceEdit() const { return m_replace; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetDefault(QPushButton* button);

    bool m_find_only;
    bool m_found = false;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replace = nullptr;
    QCheckBox* m_match_case = nullptr;
    QCheckBox* m_whole_word = nullptr;
    QRadioButton* m_down = nullptr;
    QPushButton* m_find_next = nullptr;
    QPushButton* m_replace_button = nullptr;
    QPushButton* m_replace_all = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The dialog the main frame holds, or null.
FIND_REPLACE_DIALOG* find_replace_dialog();
// Find (find_only) or Replace: an open dialog is only activated; else a new one clears
// the graphic's selection and opens with the remembered state.
FIND_REPLACE_DIALOG* open_find_replace_dialog(bool find_only);
// Find Next from the menu: the dialog's quiet search (the remembered text without one).
bool find_replace_dialog_run_find(bool quiet);
// The dialog goes (tests, the end of the run).
void close_find_replace_dialog();
