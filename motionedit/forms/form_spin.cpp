/*
 * Stacks two arrow buttons and sends both through Step, which moves the kept position within the
 * range and then reports the delta to the owner.
 */
#include "motionedit/forms/form_spin.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

FORM_SPIN::FORM_SPIN(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto make = [this, layout](Qt::ArrowType arrow, int delta) {
        auto* button = new QToolButton(this);
        button->setArrowType(arrow);
        // The buttons take no focus, so a click leaves the caret in the edit the operator was
        // typing in.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        button->setAutoRepeat(true);
        connect(button, &QToolButton::clicked, this, [this, delta] { Step(delta); });
        layout->addWidget(button);
        return button;
    };
    m_up = make(Qt::UpArrow, 1);
    m_down = make(Qt::DownArrow, -1);
    setFixedSize(16, 22);
}

void FORM_SPIN::SetRange(int lower, int upper)
{
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    // The position is clamped again for the new range: 50 becomes 20 when the range shrinks to
    // 0..20.
    SetPosition(m_position);
}

void FORM_SPIN::SetPosition(int position)
{
    m_position = std::clamp(position, m_lower, m_upper);
}

double FORM_SPIN::StepValue(double value, double delta) const
{
    return std::clamp(value + delta, double(m_lower), double(m_upper));
}

void FORM_SPIN::Step(int delta)
{
    SetPosition(m_position + delta);
    emit Stepped(delta);
}
