// FORM_SPIN: the small up-down control beside a number in the motion editor (the forms,
// the rate and value bars, the position graph's start value): two arrow buttons, a range
// and a position. A click steps the position by one within the range and reports the step;
// the owner decides what the step does to the number beside it (the object form's layer
// edit ignores the position and steps from its own text; the bars step their own value
// within the range, and a step past an end changes nothing).
#pragma once

#include <QToolButton>
#include <QWidget>

class FORM_SPIN : public QWidget {
    Q_OBJECT
public:
    explicit FORM_SPIN(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // Kept within the range.
    void SetPosition(int position);
    int Position() const { return m_position; }
    // A value of the owner's moved by `delta` and kept within the range.
    double StepValue(double value, double delta) const;
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

signals:
    // +1 for the upper arrow, -1 for the lower one, whether or not the position moved.
    void Stepped(int delta);

private:
    void Step(int delta);

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
};
