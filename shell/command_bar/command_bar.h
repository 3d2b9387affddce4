// The command bar: the one-line entry at the bottom of the main window where the operator
// types a macro name or any line of the command language and plays it. It keeps the last
// ten lines in its drop-down list (the same line may stand there twice), steps through
// command names with Page Up and Page Down, opens the command dialog for the command
// typed, and takes the caret to the place of an error in a line played from it.
//
// On Linux it is a tool bar docked at the bottom of the main window: a label, an editable
// combo box, and the Play (default), Prompt and Close buttons.
#pragma once

#include <QComboBox>
#include <QString>
#include <QToolBar>
#include <cstdint>

class QLineEdit;
class QPushButton;
class MAIN_FRAME;

// The combo of the command bar: its edit steps through command names with Page Up and
// Page Down and keeps Ctrl+C, Ctrl+V and Ctrl+X from the main window's shortcuts.
class COMMAND_COMBO : public QComboBox {
    Q_OBJECT

public:
    explicit COMMAND_COMBO(QWidget* parent = nullptr);

    // The edit's text replaced by the previous (-2) or next (2) command name, selected whole.
    void StepCommandName(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keys from the window system come to the combo (its edit's focus proxy), keys sent to
    // the edit itself pass its filter: both take the same road.
    bool event(QEvent* event) override;
    void showPopup() override;
    void hidePopup() override;

signals:
    void closedUp();
    void playRequested();

private:
    // The bar's own keys (Enter plays, Page Up and Down step through the command names, the
    // clipboard keys stay with the entry): true when the event was taken.
    bool OwnKey(QEvent* event);
};

class COMMAND_BAR : public QToolBar {
    Q_OBJECT

public:
    static constexpr int history_limit = 10;

    explicit COMMAND_BAR(QWidget* parent = nullptr);
    ~COMMAND_BAR() override;

    // Makes the text the line, adds it to the history and shows it.
    void SetCommandText(const QString& text);
    // The focus to the entry: -1 selects the whole text, any other position puts the caret
    // there.
    void FocusText(int position);
    // For a 1-based position of 1 or more, the caret before that character.
    void ShowErrorPosition(int position);

    // The buttons.
    void Play();
    void Prompt();
    void Close();

    QString Line() const;
    QStringList History() const;
    COMMAND_COMBO* Combo() const { return m_combo; }
    QLineEdit* Edit() const;
    QPushButton* PlayButton() const { return m_play; }

    // Where the error of a line played from the bar is, once: called by the idle loop when
    // the line's program has ended.
    void ShowPendingError();

private:
    void AddToHistory(const QString& line);
    void FitDropDown();

    COMMAND_COMBO* m_combo = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_prompt = nullptr;
    QPushButton* m_close = nullptr;
    // The error record as it was when the last line was played; a different one afterwards
    // is that line's error.
    bool m_watching = false;
    QString m_error_before;
    uint32_t m_position_before = 0;
};

// Makes the bar, docks it at the bottom of the main window, hands it to the frame as its
// bar -9 and installs the error placement in the idle loop.
COMMAND_BAR* create_command_bar(MAIN_FRAME* frame);
// The bar of the main window, or null.
COMMAND_BAR* get_command_bar();

// How the command dialog is opened for a text (the Prompt button); the dialog fills it in.
void set_command_dialog_opener(void (*open)(const QString& text));
