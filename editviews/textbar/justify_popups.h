// The justification of the current text field chosen from three small modal dialogs: the
// horizontal and the vertical pop-up of the text bar's two justification buttons, and the
// 3 x 3 position dialog of its Justify button (also the dedicated keyboard's key). Each
// closes after one choice and runs "justify"; choosing what is already set switches it
// off.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

class KGEN_DOC;
class QAbstractButton;
class QToolButton;

// The current field's codes (1 off without a title document or a current field) and its
// 3 x 3 position (0 unless a letter is current).
int current_horizontal_justification();
int current_vertical_justification();
int current_justify_position();
// The current text field, when the current layer is one; else null.
class FIELD;
FIELD* current_justified_field();
// The current letter of the current graphic (null when the current node is none).
class LETTER;
LETTER* current_letter();

// "justify" with the code, or with off when it is the current one; the other direction
// unchanged (10).
void apply_horizontal_justification(int code);
void apply_vertical_justification(int code);
// The position's two codes, or off/off when it is the current position.
void apply_justify_position(int position, int horizontal, int vertical);

// A row of a dialog: the button's id, its picture and label, and its code.
struct JUSTIFY_CHOICE {
    int id;
    const char16_t* picture;
    const char16_t* label;
    int code;
};

class JUSTIFY_POPUP : public QDialog {
    Q_OBJECT
public:
    enum KIND { horizontal, vertical };
    // Placed with its top-left corner at the point (screen coordinates) without resizing;
    // the button of the current code has the focus and is checked.
    JUSTIFY_POPUP(KIND kind, const QPoint& top_left, QWidget* parent = nullptr);
    QToolButton* Button(int id) const;
    // The button of a code (null for a code the pop-up does not offer).
    QToolButton* ButtonOfCode(int code) const;
    KIND Kind() const { return m_kind; }

private:
    void Choose(int code);
    KIND m_kind;
    std::vector<std::pair<int, QToolButton*>> m_buttons;
    std::vector<std::pair<int, int>> m_codes;   // id, code
};

// While it lives, the keyboard's keypad line is gone (the keypad's digits then reach the
// window that has the focus); its text comes back with it. Without a keyboard object or
// a keypad line it does nothing.
class KEYPAD_LINE_PAUSE {
public:
    KEYPAD_LINE_PAUSE();
    ~KEYPAD_LINE_PAUSE() { Resume(); }
    KEYPAD_LINE_PAUSE(const KEYPAD_LINE_PAUSE&) = delete;
    KEYPAD_LINE_PAUSE& operator=(const KEYPAD_LINE_PAUSE&) = delete;
    // The line made again with the text it had; once.
    void Resume();

private:
    bool m_paused = false;
    QString m_text;
};

class JUSTIFY_DIALOG : public QDialog {
    Q_OBJECT
public:
    // With a non-empty rectangle its top-left goes to the rectangle's left and bottom.
    // While it is open the digits are its own: the keypad line is paused.
    explicit JUSTIFY_DIALOG(const QRect& place = QRect(), QWidget* parent = nullptr);
    ~JUSTIFY_DIALOG() override;
    void done(int result) override;
    // 1-9, or 0 for Off.
    QToolButton* PositionButton(int position) const;
    // The position's codes: table of the numeric keypad's layout.
    static int HorizontalOf(int position);
    static int VerticalOf(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Choose(int position);
    QToolButton* m_buttons[10] = {};
    std::unique_ptr<KEYPAD_LINE_PAUSE> m_keypad;
};

// The pictures the text bar's justification buttons show.
// The Justify button: "JUSTIFY" and the position (0 without a current letter).
QString justify_button_picture(int position);
// The horizontal (vertical) button, as the field's orientation decides which code it shows.
QString horizontal_button_picture(int horizontal, int vertical, bool vertical_field);
QString vertical_button_picture(int horizontal, int vertical, bool vertical_field);
