// The keypad entry line: digits typed on the numeric keypad build a file name, keypad
// Enter reads that file into the current window, plus and minus step to the next or
// previous file of the current kind, star reads the next file, the decimal point clears
// the entry and slash moves graphics between program and preview. The entry shows in a
// thin window over the main window and on the dedicated keyboard's display, and programs
// read and set it as @counter.
#pragma once

#include "editviews/textinput/keyboard.h"

#include <QPointer>
#include <QWidget>
#include <QString>
#include <memory>

class QLineEdit;

class KEYPAD_ENTRY_WINDOW_LINE : public KEYPAD_ENTRY_LINE {
public:
    explicit KEYPAD_ENTRY_WINDOW_LINE(KEYBOARD* keyboard);
    ~KEYPAD_ENTRY_WINDOW_LINE() override;

    // KEYPAD_LINE
    QString GetEntry(int kind, bool search) override;
    void SetText(const QString& text) override;
    void MarkTaken() override { m_complete = true; }
    // KEYPAD_ENTRY_LINE
    bool FilterKey(const QKeyEvent& event) override;

    // The key dispatch by key, with the modifiers held; true when the key was used.
    bool OnKey(int key, bool keypad, bool alt, bool ctrl, bool shift);
    // Steps to the next (2) or previous (-2) file of the current kind's list.
    void Step(int direction);
    void MakeWindow();
    void Reposition();
    // The text the window shows; left as it was without a window.
    void GetShownText(QString& text) const;
    QString Entry() const { return m_entry; }
    bool Complete() const { return m_complete; }
    QWidget* Window() const { return m_window.data(); }

private:
    void AddDigit(QChar digit);

    KEYBOARD* m_keyboard = nullptr;
    QString m_entry;
    bool m_complete = false;
    QPointer<QWidget> m_window;
    QLineEdit* m_edit = nullptr;
};

// Installs the maker of the keyboard's keypad line and the accessors of @counter.
void install_keypad_entry_line();
