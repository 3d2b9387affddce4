// KEYPAD_LINE_WINDOW: the one-line strip in which the keypad entry line (the digits and
// names typed on the numeric keypad or the dedicated keyboard before Enter) shows. It sits
// in the main window's menu bar, right of the last menu, as the bar's corner widget, in
// bold window-text on the window colour, and never takes the keyboard focus: a click on
// it leaves the focus where it was.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

class KEYPAD_LINE_WINDOW : public QWidget {
    Q_OBJECT

public:
    static constexpr int edit_id = 1918;

    explicit KEYPAD_LINE_WINDOW(QWidget* parent = nullptr);
    ~KEYPAD_LINE_WINDOW() override;

    void SetText(const QString& text);
    void Clear() { SetText(QString()); }
    QString Text() const;
    // Into the main window's menu bar; nothing while the main window is missing or
    // minimised. True when placed.
    bool PlaceInMenuBar();
    QLineEdit* Edit() const { return m_edit; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
};
