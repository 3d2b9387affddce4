/*
 * Turns typed text into numbers and keeps an edit field, its stored value and a scroll bar in
 * step. Text is read through the virtual ReadValue, which rests on scan_real. A new value passes
 * through SetValue or SetValueInt, which clamp and store it, then through the virtual Display,
 * which writes the text and moves the buddy. SLIDER works the other way: it finds the position,
 * sets the edit, then tells the parent. While the user types, m_value lags behind the text until
 * GetValue or a step reads it. The character filter stands apart and judges keys before the line
 * edit sees them.
 */
#include "shell/controls/num_edit.h"

#include "core/fstring.h"
#include "klang/presenter.h"
#include "platform/private_message.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// ---- reading numbers ----

bool scan_real(QStringView text, double& value, int* consumed)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                     text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    // The accepted characters are copied here for from_chars, which takes no leading '+' and would
    // itself accept "inf" and "nan"; the copying drops the one and never lets the others through.
    std::string ascii;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            ascii += '-';
        ++i;
    }
    int digits = 0;
    auto take_digits = [&] {
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            ascii += char(text[i].unicode());
            ++i;
            ++digits;
        }
    };
    take_digits();
    if (i < n && text[i] == u'.') {
        ascii += '.';
        ++i;
        take_digits();
    }
    // Digits on either side of the point count, so "5." and ".5" pass while "-" and "." fail.
    if (digits == 0)
        return false;
    // An exponent counts only with its digits.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // The exponent is read ahead with j, and i moves only once a digit is found: "12e+" gives
        // 12 with 2 characters consumed, leaving "e+" to the caller.
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exponent += char(text[j++].unicode());
        const qsizetype first_digit = j;
        while (j < n && text[j] >= u'0' && text[j] <= u'9')
            exponent += char(text[j++].unicode());
        if (j > first_digit) {
            ascii += exponent;
            i = j;
        }
    }
    double parsed = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
    (void)end;
    // from_chars leaves parsed unchanged when the number is out of range, so the result is chosen
    // from the text: "1e400" becomes the largest real and "-1e-400" becomes -0.0.
    if (error == std::errc::result_out_of_range) {
        // Too large: the largest real of its sign; too small: zero of its sign.
        const bool negative = !ascii.empty() && ascii[0] == '-';
        const size_t e = ascii.find('e');
        const bool tiny = e != std::string::npos && ascii.find('-', e) != std::string::npos;
        parsed = tiny ? (negative ? -0.0 : 0.0)
                      : (negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max());
    } else if (error != std::errc()) {
        return false;
    }
    // Written only on success; callers rely on this to keep their previous value when the text is
    // no number.
    value = parsed;
    if (consumed)
        *consumed = int(i);
    return true;
}

bool parse_real_strict(QStringView text, double& value)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const QChar first = i < text.size() ? text[i] : QChar();
    double parsed = 0;
    int consumed = 0;
    if (!scan_real(text.mid(i), parsed, &consumed))
        parsed = 0;
    value = parsed;
    // One test covers two cases: a failed scan, which left parsed at 0, and a zero not written
    // with a leading '0'. "0.0" passes and "-0" fails. The value has been written by now, even
    // when the answer is false.
    if (parsed == 0 && first != u'0')
        return false;
    // The scan began at i, so its count is added to the blanks already skipped; whatever then
    // follows the trailing blanks makes the text fail.
    i += consumed;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return i == text.size();
}

int32_t real_to_int_saturated(double value)
{
    // Converting NaN or an out-of-range real to an integer is undefined in C++, so these cases are
    // settled before the cast. The cast drops the fraction: -2.7 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// ---- NUM_EDIT ----

namespace
{
NUM_EDIT::CLOCK& clock_slot()
{
    static NUM_EDIT::CLOCK clock;
    return clock;
}

int64_t now_ms()
{
    if (clock_slot())
        return clock_slot()();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    // Never 0: 0 means "no double click".
    return timer.elapsed() + 1;
}
} // namespace

NUM_EDIT::CLOCK NUM_EDIT::SetClock(CLOCK clock)
{
    // After the swap the parameter holds the previous clock, which is returned so that the caller
    // can put it back. An empty clock selects the built-in timer.
    std::swap(clock_slot(), clock);
    return clock;
}

NUM_EDIT::NUM_EDIT(QWidget* parent) : FEDIT(parent)
{
}

bool NUM_EDIT::SubclassWithBuddy(int id, QWidget* parent, int flags, int buddy_id)
{
    m_buddy = nullptr;
    m_buddy_id = buddy_id;
    m_buddy_parent = parent;
    m_flags = flags;
    take_over_dlg_item(this, id, parent);
    return true;
}

QAbstractSlider* NUM_EDIT::Buddy() const
{
    // A nonzero id takes precedence over the stored pointer, which is why SetBuddy clears the id.
    // An item that is no slider gives null.
    if (m_buddy_id != 0)
        return qobject_cast<QAbstractSlider*>(dlg_item(m_buddy_parent, m_buddy_id));
    return m_buddy;
}

bool NUM_EDIT::ReadValue(double& out) const
{
    const QString shown = text();
    // Empty text counts as readable: it gives the unset value with the flag, otherwise the last
    // stored value.
    if (shown.isEmpty()) {
        out = (m_flags & empty_is_unset) ? NUM_EDIT_UNSET : m_value;
        return true;
    }
    return scan_real(shown, out);
}

bool NUM_EDIT::HasValue() const
{
    // Starts from the stored value because ReadValue leaves it alone when the text is unreadable.
    // Without the empty-is-unset flag the answer is always true.
    double value = m_value;
    ReadValue(value);
    return !((m_flags & empty_is_unset) && value == NUM_EDIT_UNSET);
}

double NUM_EDIT::GetValue()
{
    // m_value is itself the output, so unreadable text keeps the last value. The unset value is
    // kept out of the rounding below, since it must still compare equal to NUM_EDIT_UNSET.
    ReadValue(m_value);
    if ((m_flags & hundredths) && HasValue())
        m_value = round_to_multiple(m_value, 0.01);
    return m_value;
}

void NUM_EDIT::SetValue(double x)
{
    // The unset value passes by the clamp, which would otherwise turn it into the maximum in a
    // range such as 0 to 100.
    if (!(x == NUM_EDIT_UNSET && (m_flags & empty_is_unset))) {
        // The maximum is tested first and so wins if the range is reversed. In 0 to 100, 150
        // becomes 100, while -5 fails this test and becomes 0 in the next.
        if (std::max(x, m_minimum) >= m_maximum)
            x = m_maximum;
        else if (x < m_minimum)
            x = m_minimum;
        if (m_flags & hundredths)
            x = round_to_multiple(x, 0.01);
    }
    m_value = x;
    Display(x);
}

void NUM_EDIT::SetValueInt(int i)
{
    if (!(i == NUM_EDIT_UNSET_INT && (m_flags & empty_is_unset))) {
        // The limits are truncated to integers first, so a maximum of 9.5 clamps to 9.
        const int low = real_to_int_saturated(m_minimum);
        const int high = real_to_int_saturated(m_maximum);
        if (std::max(i, low) >= high)
            i = high;
        else if (i < low)
            i = low;
    }
    m_value = i;
    Display(i);
}

void NUM_EDIT::ShowText(const QString& shown)
{
    // Replaced only when it differs: no flicker, the caret stays.
    if (text() != shown)
        setText(shown);
}

void NUM_EDIT::MoveBuddy(double value)
{
    // HasValue looks at the text, so the new text must be shown before this is called. An unset
    // field leaves the buddy where it is.
    if (QAbstractSlider* buddy = Buddy(); buddy && HasValue())
        buddy->setValue(real_to_int_saturated(value));
}

void NUM_EDIT::Display(double x)
{
    QString shown;
    if (x == NUM_EDIT_UNSET)
        shown.clear();
    else if (m_flags & integer_display)
        shown = QString::number(real_to_int_saturated(x));
    else
        shown = double_to_cstring(x);
    ShowText(shown);
    MoveBuddy(x);
}

void NUM_EDIT::StepBy(int n)
{
    if (n == 0)
        return;
    // The first step in an unset field only gives it a value: 0, or the nearest limit once
    // SetValue has clamped it.
    if (!HasValue()) {
        m_value = 0;
    } else {
        const double d = std::abs(double(n)) * m_step;
        // Unreadable text gets no step; the last value is rounded and shown in its place.
        if (ReadValue(m_value))
            m_value += n > 0 ? d : -d;
        // The rounding unit is the whole move, not one step: three steps of 0.5 round with 1.5. A
        // zero step is left out, as it gives no unit to round to.
        if (d != 0)
            m_value = round_to_multiple(m_value, d);
    }
    SetValue(m_value);
}

void NUM_EDIT::RestoreDefault()
{
    // Clearing the time ends the click sequence, so another quick press is an ordinary one.
    m_double_click_time = 0;
    if (m_has_default)
        SetValue(m_default);
    selectAll();
}

bool NUM_EDIT::HoldsOneNumber() const
{
    const QString shown = text();
    // Text made only of blanks fails even with the flag; just truly empty text means unset.
    if (shown.trimmed().isEmpty())
        return (m_flags & empty_is_unset) && shown.isEmpty();
    double value = 0;
    int consumed = 0;
    if (!scan_real(shown, value, &consumed) || !std::isfinite(value))
        return false;
    // scan_real is content with a number at the start, so the rest is checked here: "12 abc" is
    // refused.
    return QStringView(shown).mid(consumed).trimmed().isEmpty();
}

bool NUM_EDIT::Refuse(bool integer)
{
    if (integer)
        presenter().MessageBox(QStringLiteral("Please enter an integer between %1 and %2.")
                                   .arg(real_to_int_saturated(m_minimum))
                                   .arg(real_to_int_saturated(m_maximum)),
                               MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    else
        presenter().MessageBox(QStringLiteral("Please enter a number between %1 and %2.")
                                   .arg(QString::number(m_minimum, 'g', 15), QString::number(m_maximum, 'g', 15)),
                               MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    setFocus();
    selectAll();
    return false;
}

bool NUM_EDIT::ExchangeDouble(EXCHANGE dx, double& value, bool validate)
{
    if (dx == exchange_load) {
        SetValue(value);
        return true;
    }
    if (validate && !HoldsOneNumber())
        return Refuse(false);
    const double read = GetValue();
    // A validating save refuses an out-of-range number and leaves the caller's value alone, where
    // a plain save clamps it: with a maximum of 100, "150" is refused or saved as 100. An accepted
    // number leaves the text as typed. An unset field takes the lower path and saves
    // NUM_EDIT_UNSET.
    if (validate && HasValue()) {
        if (read < m_minimum || read > m_maximum)
            return Refuse(false);
        value = read;
        return true;
    }
    SetValue(read);
    value = m_value;
    return true;
}

bool NUM_EDIT::ExchangeInt(EXCHANGE dx, int& value, bool validate)
{
    if (dx == exchange_load) {
        SetValueInt(value);
        return true;
    }
    if (validate && !HoldsOneNumber())
        return Refuse(true);
    // The fraction is dropped before the range test, so "100.9" passes as 100 when the maximum is
    // 100. The unset value is a whole number within 32 bits and survives the conversion exactly.
    const int read = real_to_int_saturated(GetValue());
    if (validate && HasValue()) {
        const int low = real_to_int_saturated(m_minimum);
        const int high = real_to_int_saturated(m_maximum);
        if (read < low || read > high)
            return Refuse(true);
        value = read;
        return true;
    }
    SetValueInt(read);
    value = real_to_int_saturated(m_value);
    return true;
}

bool NUM_EDIT::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        // Limited to 0 to 1048576, so the count fits an int and its negation below is a plain step
        // down.
        const int steps = int(std::clamp<intptr_t>(message->second, 0, 1 << 20));
        switch (message->number) {
        case WM_SPIN_STEP_UP: StepBy(steps); break;
        case WM_SPIN_STEP_DOWN: StepBy(-steps); break;
        case WM_SPIN_DONE: NotifyCommitted(); break;
        default: return FEDIT::event(event);
        }
        message->result = 1;
        message->handled = true;
        return true;
    }
    return FEDIT::event(event);
}

void NUM_EDIT::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up) {
        StepBy(1);
        return;
    }
    if (event->key() == Qt::Key_Down) {
        StepBy(-1);
        return;
    }
    FEDIT::keyPressEvent(event);
}

void NUM_EDIT::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Auto-repeat sends releases too while the key is held; only the real release reports the
        // change, so a long run of steps is committed once.
        if (!event->isAutoRepeat())
            NotifyCommitted();
        return;
    }
    FEDIT::keyReleaseEvent(event);
}

void NUM_EDIT::focusOutEvent(QFocusEvent* event)
{
    FEDIT::focusOutEvent(event);
    // Only a field with a buddy is clamped on leaving. Text already in range stays as typed, and
    // the buddy gets its truncated value.
    if (QAbstractSlider* buddy = Buddy(); buddy && HasValue()) {
        GetValue();
        if (m_value >= m_maximum)
            SetValue(m_maximum);
        else if (m_value < m_minimum)
            SetValue(m_minimum);
        buddy->setValue(real_to_int_saturated(m_value));
    }
}

void NUM_EDIT::mouseDoubleClickEvent(QMouseEvent*)
{
    selectAll();
    // The third click of a triple click arrives as an ordinary press, which compares its time with
    // this one.
    m_double_click_time = now_ms();
}

void NUM_EDIT::mousePressEvent(QMouseEvent* event)
{
    // The base class handles the press first because it places the caret and drops the selection,
    // which would undo the selectAll in RestoreDefault.
    FEDIT::mousePressEvent(event);
    if (m_double_click_time != 0 && now_ms() < m_double_click_time + QApplication::doubleClickInterval())
        RestoreDefault();
}

// ---- NUM_EDIT_EX ----

void NUM_EDIT_EX::AddNamedValue(int value, unsigned string_id)
{
    m_names.emplace_back(value, FSTRING::LoadResourceString(string_id));
}

bool NUM_EDIT_EX::HoldsOneNumber() const
{
    // Names are compared exactly, case and blanks included.
    for (const auto& named : m_names)
        if (text() == named.second)
            return true;
    return NUM_EDIT::HoldsOneNumber();
}

bool NUM_EDIT_EX::ReadValue(double& out) const
{
    const QString shown = text();
    // Names are tried before numbers, and the first match wins when two entries share a name.
    for (const auto& [value, name] : m_names)
        if (shown == name) {
            out = value;
            return true;
        }
    return NUM_EDIT::ReadValue(out);
}

void NUM_EDIT_EX::Display(double x)
{
    // The comparison is between reals, so 0.5 does not match a name given to 0. A match moves the
    // buddy directly, without the HasValue test of MoveBuddy.
    for (const auto& [value, name] : m_names)
        if (x == value) {
            ShowText(name);
            if (QAbstractSlider* buddy = Buddy())
                buddy->setValue(real_to_int_saturated(x));
            return;
        }
    NUM_EDIT::Display(x);
}

// ---- SLIDER ----

SLIDER::SLIDER(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(1);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        int code = SB_ENDSCROLL;
        switch (action) {
        case SliderSingleStepSub: code = SB_LINEUP; break;
        case SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case SliderPageStepSub: code = SB_PAGEUP; break;
        case SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case SliderMove: code = SB_THUMBTRACK; break;
        case SliderToMinimum: code = SB_TOP; break;
        case SliderToMaximum: code = SB_BOTTOM; break;
        default: break;
        }
        // Qt has moved the slider already; the program's rule decides where it goes.
        const int position = sliderPosition();
        // The slider goes back to its old value with signals blocked, so listeners do not hear of
        // this detour. Qt takes over the slider position as the value after this handler, so the
        // position set last is the one that holds.
        blockSignals(true);
        setSliderPosition(value());
        blockSignals(false);
        setSliderPosition(OnHScroll(code, position));
    });
}

bool SLIDER::SubclassItem(int id, QWidget* parent, NUM_EDIT* edit)
{
    m_edit = edit;
    setEnabled(true);
    if (edit)
        setRange(real_to_int_saturated(edit->Minimum()), real_to_int_saturated(edit->Maximum()));
    // Must follow setRange, because Page works from the current range: 0 to 100 gives 6, and 0 to
    // 10 gives the least page, 1.
    setPageStep(Page());
    return take_over_dlg_item(this, id, parent);
}

int SLIDER::OnHScroll(int code, int position)
{
    const int lo = minimum();
    const int hi = maximum();
    const int p = value();
    const int page = Page();
    int next = p;
    switch (code) {
    case SB_LINEUP: next = p > lo ? p - 1 : p; break;
    case SB_LINEDOWN: next = p < hi ? p + 1 : p; break;
    case SB_PAGEUP: next = p - page < lo ? lo : p - page; break;
    case SB_PAGEDOWN: next = p + page > hi ? hi : p + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = position; break;
    case SB_TOP: next = lo; break;
    case SB_BOTTOM: next = hi; break;
    default: break;
    }
    // The edit is set and the slider moved before the parent is told, so the parent finds both at
    // the new position. The setValue below also covers an edit whose buddy is not this slider.
    if (m_edit)
        m_edit->SetValueInt(next);
    setValue(next);
    notify_parent(this, 0);
    return next;
}

// ---- CHAR_FILTER_EDIT ----

bool CHAR_FILTER_EDIT::Accepts(QChar c) const
{
    const bool in_set = m_extra.contains(c);
    if (m_digits && (c.isLetterOrNumber() && !c.isLetter()))
        return true;
    if (letters_allowed && c.isLetter())
        return true;
    // The extra characters only add to digits or letters: with both switched off, nothing is
    // accepted.
    return (m_digits || letters_allowed) && in_set;
}

void CHAR_FILTER_EDIT::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Keys that type nothing (arrows, Home, Delete) are no characters to filter.
    if (typed.isEmpty() || event->key() == Qt::Key_Delete || (event->modifiers() & Qt::ControlModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    for (QChar c : typed)
        if (!Accepts(c)) {
            // The first unacceptable character drops the whole key event, so it counts and beeps
            // once even if the event carries several characters.
            ++m_refused;
            QApplication::beep();
            event->accept();
            return;
        }
    QLineEdit::keyPressEvent(event);
}
