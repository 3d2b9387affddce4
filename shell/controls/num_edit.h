// Numbers typed into forms: NUM_EDIT holds a real value with a range, a step and a display
// form, steps with the arrow keys or a spin button, moves a buddy scroll bar, restores a
// default on a triple click and reports a finished change to its parent as its focus loss.
// NUM_EDIT_EX shows some values as words. SLIDER is the scroll bar that drives a NUM_EDIT.
// CHAR_FILTER_EDIT only lets chosen characters in and tests strictly for one real number.
//
// Numbers are read the same way whatever the locale: an optional sign, digits with one
// '.', an optional exponent. "inf", "nan" and hexadecimal are not numbers.
#pragma once

#include "shell/controls/fcontrols.h"

#include <QPointer>
#include <QScrollBar>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QAbstractSlider;

// The number at the start of the text (blanks before it skipped): false when none is
// there. consumed (optional) receives the characters read, blanks included. A number too
// large for a real reads as the largest real of its sign.
bool scan_real(QStringView text, double& value, int* consumed = nullptr);
// One number alone, with only blanks and tabs around it; a zero must be written with a
// leading '0' (so "-0", ".0" and "" fail).
bool parse_real_strict(QStringView text, double& value);
// A real to a 32-bit integer, truncated, saturating at the limits (NaN gives 0).
int32_t real_to_int_saturated(double value);

// The value that stands for "no value": shown as empty text.
inline constexpr double NUM_EDIT_UNSET = 2147483624.0;
inline constexpr int32_t NUM_EDIT_UNSET_INT = 0x7FFFFFE8;

class NUM_EDIT : public FEDIT {
    Q_OBJECT
public:
    enum STYLE : int {
        integer_display = 0x02,
        hundredths = 0x04,
        empty_is_unset = 0x08,
    };

    explicit NUM_EDIT(QWidget* parent = nullptr);

    // The buddy is the parent's item of that id (none for 0).
    virtual bool SubclassWithBuddy(int id, QWidget* parent, int flags, int buddy_id);
    void SetBuddy(QAbstractSlider* buddy)
    {
        m_buddy = buddy;
        m_buddy_id = 0;
    }
    // The buddy by its id is looked up each time: a control taking the item over later
    // becomes the buddy.
    QAbstractSlider* Buddy() const;
    void SetFlags(int flags) { m_flags = flags; }
    int Flags() const { return m_flags; }

    void SetRange(double minimum, double maximum) { m_minimum = minimum, m_maximum = maximum; }
    void SetRangeInt(int minimum, int maximum) { SetRange(minimum, maximum); }
    void SetMin(double minimum) { m_minimum = minimum; }
    void SetMax(double maximum) { m_maximum = maximum; }
    void SetStep(double step) { m_step = step; }
    void SetStepInt(int step) { m_step = step; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Step() const { return m_step; }
    void SetDefault(double value)
    {
        m_default = value;
        m_has_default = true;
    }

    // The text as a number; false (out untouched) when it is none.
    virtual bool ReadValue(double& out) const;
    bool HasValue() const;
    // The text's number (the last value when it is none), hundredths with the flag; no clamp.
    double GetValue();
    double Value() const { return m_value; }
    // Clamped, rounded, stored and shown.
    void SetValue(double value);
    void SetValueInt(int value);
    virtual void Display(double value);
    // Steps up (positive n) or down by n steps.
    void StepBy(int n);
    void RestoreDefault();
    // EN_KILLFOCUS to the parent.
    void NotifyCommitted() { notify_parent(this, EN_KILLFOCUS); }

    // Dialog data exchange; false when a validating save found the text no number, empty
    // (unless empty means unset) or the value out of range (reported with the field's
    // range, and the control has the focus again).
    bool ExchangeDouble(EXCHANGE dx, double& value, bool validate);
    bool ExchangeInt(EXCHANGE dx, int& value, bool validate);
    // The text is one finite number with nothing but blanks around it (a name of
    // NUM_EDIT_EX counts), or empty with the empty-is-unset flag.
    virtual bool HoldsOneNumber() const;
    // The field's message (its range, as an integer field or not); the field gets the
    // focus back with its text selected. Always false.
    bool Refuse(bool integer);

    // The clock of triple clicks (milliseconds); tests give their own and put it back.
    using CLOCK = std::function<int64_t()>;
    static CLOCK SetClock(CLOCK clock);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    void MoveBuddy(double value);
    void ShowText(const QString& text);

    int m_flags = 0;
    double m_default = 0;
    bool m_has_default = false;
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    int64_t m_double_click_time = 0;
    QPointer<QAbstractSlider> m_buddy;
    int m_buddy_id = 0;
    QPointer<QWidget> m_buddy_parent;
};

class NUM_EDIT_EX : public NUM_EDIT {
    Q_OBJECT
public:
    explicit NUM_EDIT_EX(QWidget* parent = nullptr) : NUM_EDIT(parent) {}
    // The name is the program's string of that number.
    void AddNamedValue(int value, unsigned string_id);
    void AddNamedValue(int value, const QString& name) { m_names.emplace_back(value, name); }
    bool ReadValue(double& out) const override;
    bool HoldsOneNumber() const override;
    void Display(double value) override;

private:
    std::vector<std::pair<int, QString>> m_names;
};

class SLIDER : public QScrollBar {
    Q_OBJECT
public:
    // Windows' scroll codes.
    enum CODE : int {
        SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
    };
    explicit SLIDER(QWidget* parent = nullptr);
    // Takes over the scroll bar item; its range becomes the edit's, truncated.
    bool SubclassItem(int id, QWidget* parent, NUM_EDIT* edit);
    // The page of the current range: a fifteenth, at least 1.
    int Page() const { return std::max(1, (maximum() - minimum()) / 15); }
    // Moves by the code, sets the edit and tells the parent; returns the new position.
    int OnHScroll(int code, int position);

private:
    QPointer<NUM_EDIT> m_edit;
};

class CHAR_FILTER_EDIT : public QLineEdit {
    Q_OBJECT
public:
    explicit CHAR_FILTER_EDIT(QWidget* parent = nullptr) : QLineEdit(parent) {}
    void SetAllowedChars(const QString& text) { m_extra = text; }
    void SetDigitsAllowed(bool on) { m_digits = on; }
    bool letters_allowed = false;
    // Whether the character may be typed.
    bool Accepts(QChar c) const;
    bool IsValidReal() const
    {
        double value = 0;
        return parse_real_strict(text(), value);
    }
    // Characters refused so far (each one beeped).
    int Refused() const { return m_refused; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_extra;
    bool m_digits = false;
    int m_refused = 0;
};
