// Numeric edits on real widgets: stepping, clamping, hundredths, the unset value, the
// buddy scroll bar, named values, slider pages and the strict real parser.
#include "shell/controls/num_edit.h"

#include "platform/private_message.h"
#include "klang/presenter.h"
#include "platform/control_table.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Tests put their own edit in place of 100 and use 101 as its buddy or as a slider. The second
// edit, 102, is there to take the focus away from the first.
const CONTROL_ROW form_rows[] = {
    {100, control_edit, u"", {10, 10, 80, 22}},
    {101, control_scroll_bar, nullptr, {10, 40, 160, 16}},
    {102, control_edit, u"", {10, 70, 80, 22}},
};

// A form that counts the finished changes its controls report.
struct FORM : QWidget {
    int committed = 0;
    int last_id = 0;
    // Starts at -1 because sliders report notification 0, so a test can tell that report from none
    // at all.
    int last_notification = -1;
    FORM()
    {
        build_controls(this, form_rows);
        resize(200, 120);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == PRIVATE_MESSAGE::EventType()) {
            auto* message = static_cast<PRIVATE_MESSAGE*>(event);
            if (message->number == WM_CONTROL_COMMAND) {
                // The control id is packed into the low 16 bits and the notification into the bits
                // above: a slider's report of 101 gives id 101 and notification 0.
                last_id = int(message->first & 0xFFFF);
                last_notification = int(message->first >> 16);
                if (last_notification == EN_KILLFOCUS)
                    ++committed;
                message->handled = true;
                return true;
            }
        }
        return QWidget::event(event);
    }
};

TEST(NumEdit, NewEditShowsZeroInItsForms)
{
    // The form is declared before the edit, here and in the later tests, because locals are
    // destroyed in reverse order. A Qt parent deletes the children it still has, and the edit is a
    // local that must not be deleted that way.
    FORM form;
    NUM_EDIT edit;
    ASSERT_TRUE(edit.SubclassWithBuddy(100, &form, 0, 0));
    EXPECT_EQ(dlg_item(&form, 100), &edit);
    EXPECT_EQ(edit.Minimum(), 0);
    EXPECT_EQ(edit.Maximum(), 100);
    EXPECT_EQ(edit.Step(), 1);
    edit.SetValue(0);
    EXPECT_EQ(edit.text(), "0.");
    edit.SetFlags(NUM_EDIT::integer_display);
    edit.SetValue(0);
    EXPECT_EQ(edit.text(), "0");
    edit.SetFlags(0);
    edit.SetValue(2.5);
    EXPECT_EQ(edit.text(), "2.5");
    edit.SetValue(12);
    EXPECT_EQ(edit.text(), "12.");
}

TEST(NumEdit, SubclassingAMissingItemLeavesTheEditAlone)
{
    FORM form;
    FEDIT edit;
    EXPECT_FALSE(edit.subclass_dlg_item(999, &form));
    EXPECT_EQ(edit.parentWidget(), nullptr);
}

// A step adds the whole move and then brings the sum to a multiple of it: 0.3 + 1 = 1.3 becomes 1,
// 0.3 - 1 = -0.7 becomes -1, and 1.1 + 2 * 0.5 = 2.1 becomes 2. With hundredths, 1.234 + 0.1 =
// 1.334 becomes 1.3.
TEST(NumEdit, Stepping)
{
    struct CASE {
        const char* name;
        const char16_t* text;
        int flags;
        double minimum, maximum, step;
        int steps;
        double value;
        const char* shown;
    };
    // An unset field does not add the step; it takes 0 brought into the range. So 5 to 10 gives 5,
    // and -10 to -3 gives -3 although that row steps down.
    const CASE cases[] = {
        {"0.3 steps up to the next multiple of the step", u"0.3", 0, -100, 100, 1, 1, 1, "1."},
        {"0.3 steps down to -1", u"0.3", 0, -100, 100, 1, -1, -1, "-1."},
        {"two steps of 0.5 from 1.1 round to a multiple of 1", u"1.1", 0, 0, 100, 0.5, 2, 2, "2."},
        {"stepping clamps at the maximum", u"100", 0, 0, 100, 1, 1, 100, "100."},
        {"text that is no number steps from the stored value", u"abc", 0, 0, 100, 1, 1, 0, "0."},
        {"unset stepping gives 0", u"", NUM_EDIT::empty_is_unset, -10, 10, 1, 1, 0, "0."},
        {"unset stepping gives a minimum above 0", u"", NUM_EDIT::empty_is_unset, 5, 10, 1, 1, 5, "5."},
        {"unset stepping gives a maximum below 0", u"", NUM_EDIT::empty_is_unset, -10, -3, 1, -1, -3, "-3."},
        {"hundredths round the stepped value", u"1.234", NUM_EDIT::hundredths, 0, 10, 0.1, 1, 1.3, "1.3"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FORM form;
        NUM_EDIT edit;
        edit.SubclassWithBuddy(100, &form, c.flags, 0);
        edit.SetRange(c.minimum, c.maximum);
        edit.SetStep(c.step);
        edit.setText(QString::fromUtf16(c.text));
        // The sign of the steps picks the message and the count travels as a positive number. A
        // posted message waits in the queue, and no event loop runs here, so the next line has to
        // deliver it before the value is checked.
        post_private_message(&edit, c.steps > 0 ? WM_SPIN_STEP_UP : WM_SPIN_STEP_DOWN, 0, std::abs(c.steps));
        QCoreApplication::sendPostedEvents(&edit);
        EXPECT_NEAR(edit.Value(), c.value, 1e-12);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    }
}

// Rounding is symmetric about zero, so -2.346 becomes -2.35. Integer display changes the text
// alone: -7.9 shows as "-7" but stays stored in full. The unset value lies above the range, so
// without its flag it is clamped to 100 like any other number.
TEST(NumEdit, SettingClampsAndRoundsToHundredths)
{
    struct CASE {
        const char* name;
        int flags;
        double set;
        double stored;
        const char* shown;
    };
    const CASE cases[] = {
        {"2.346 with hundredths", NUM_EDIT::hundredths, 2.346, 2.35, "2.35"},
        {"-2.346 with hundredths", NUM_EDIT::hundredths, -2.346, -2.35, "-2.35"},
        {"above the maximum", 0, 150, 100, "100."},
        {"below the minimum", 0, -150, -100, "-100."},
        {"the unset value with the flag shows empty", NUM_EDIT::empty_is_unset, NUM_EDIT_UNSET, NUM_EDIT_UNSET, ""},
        {"the unset value without the flag is clamped", 0, NUM_EDIT_UNSET, 100, "100."},
        {"integer display truncates", NUM_EDIT::integer_display, -7.9, -7.9, "-7"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NUM_EDIT edit;
        // Flags and range come before the value, since they decide how SetValue rounds, clamps and
        // shows it.
        edit.SetFlags(c.flags);
        edit.SetRange(-100, 100);
        edit.SetValue(c.set);
        EXPECT_NEAR(edit.Value(), c.stored, 1e-9);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown));
    }
}

TEST(NumEdit, IntegerSettingSaturatesAndClamps)
{
    NUM_EDIT edit;
    edit.SetRange(-1e300, 1e300);
    edit.SetValueInt(5);
    EXPECT_EQ(edit.Value(), 5);
    edit.SetRange(10, 5);   // a minimum above the maximum yields the maximum
    edit.SetValueInt(7);
    EXPECT_EQ(edit.Value(), 5);
    int out = 0;
    // The range is opened wide again so that it does not limit 1e200 first; what remains is the
    // limit of int, 2147483647.
    edit.SetRange(-1e300, 1e300);
    edit.setText("1e200");
    EXPECT_TRUE(edit.ExchangeInt(exchange_save, out, false));
    EXPECT_EQ(out, 2147483647);
}

TEST(NumEdit, TypedValueAboveTheRangeWithABuddyIsClampedOnFocusLoss)
{
    // The same 150 is typed in both rounds against a range of 0 to 100. With a buddy, losing the
    // focus clamps the edit and moves the bar to 100; without one, the text and GetValue both stay
    // at 150.
    for (bool with_buddy : {true, false}) {
        SCOPED_TRACE(with_buddy ? "with a buddy" : "without a buddy");
        FORM form;
        NUM_EDIT edit;
        edit.SubclassWithBuddy(100, &form, 0, with_buddy ? 101 : 0);
        auto* other = dlg_item(&form, 102);
        if (with_buddy) {
            ASSERT_NE(edit.Buddy(), nullptr);
            edit.Buddy()->setRange(0, 100);
        }
        // Qt gives keyboard focus to widgets of a shown, active window. Without these two calls
        // the edit might never gain the focus, and so never lose it.
        form.show();
        QApplication::setActiveWindow(&form);
        edit.setFocus();
        edit.setText("150");
        other->setFocus();
        EXPECT_EQ(edit.text(), with_buddy ? "100." : "150");
        if (with_buddy) {
            EXPECT_EQ(edit.Buddy()->value(), 100);
        }
        // A typed value out of range comes back as typed.
        EXPECT_EQ(edit.GetValue(), with_buddy ? 100 : 150);
    }
}

// Each press steps at once, 10 to 9 to 8, while the form hears nothing until the key is released.
// A held key thus gives one finished change, and the end of a spin gives one more.
TEST(NumEdit, ArrowKeysStepAndReportOnRelease)
{
    FORM form;
    NUM_EDIT edit;
    edit.SubclassWithBuddy(100, &form, 0, 0);
    edit.SetValue(10);
    QTest::keyPress(&edit, Qt::Key_Down);
    QTest::keyPress(&edit, Qt::Key_Down);   // a key repeat: one step each
    EXPECT_EQ(edit.Value(), 8);
    EXPECT_EQ(form.committed, 0);
    QTest::keyRelease(&edit, Qt::Key_Down);
    EXPECT_EQ(form.committed, 1);
    EXPECT_EQ(form.last_id, 100);
    post_private_message(&edit, WM_SPIN_DONE);
    QCoreApplication::sendPostedEvents(&edit);
    EXPECT_EQ(form.committed, 2);
}

TEST(NumEdit, ClickAfterADoubleClickRestoresTheDefault)
{
    int64_t now = 1000;
    // The clock is static, shared by all edits, and the lambda refers to the local now. It has to
    // be replaced before this function returns; the loop uses EXPECT and not ASSERT, so a failed
    // check still reaches the call that puts the old clock back.
    const NUM_EDIT::CLOCK previous = NUM_EDIT::SetClock([&now] { return now; });
    struct CASE {
        const char* name;
        bool has_default;
        int64_t delay;
        double expected;
    };
    const CASE cases[] = {
        {"within the double-click time, with a default", true, 1, 42},
        {"within the time, without a default", false, 1, 7},
        {"after the double-click time", true, 100000, 7},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NUM_EDIT edit;
        edit.resize(80, 22);
        if (c.has_default)
            edit.SetDefault(42);
        edit.SetValue(7);
        QTest::mouseDClick(&edit, Qt::LeftButton);
        EXPECT_EQ(edit.selectedText(), edit.text());
        // Time moves on by hand between the double click and the next press. Since now keeps
        // growing over the cases, just the difference counts: 1 is inside the double-click time,
        // 100000 outside it.
        now += c.delay;
        QTest::mousePress(&edit, Qt::LeftButton);
        EXPECT_EQ(edit.Value(), c.expected);
    }
    NUM_EDIT::SetClock(previous);
}

// The last argument chooses what happens out of range: for 12 in 0 to 10, true refuses and leaves
// the 3 alone, false clamps to 10. An empty field that means unset passes validation, although the
// unset value is itself above the range.
TEST(NumEdit, ValidatingExchangeReportsOutOfRange)
{
    NUM_EDIT edit;
    edit.SetRange(0, 10);
    double value = 3;
    edit.setText("12");
    EXPECT_FALSE(edit.ExchangeDouble(exchange_save, value, true));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(edit.ExchangeDouble(exchange_save, value, false));
    EXPECT_EQ(value, 10);
    edit.SetFlags(NUM_EDIT::empty_is_unset);
    edit.setText("");
    EXPECT_TRUE(edit.ExchangeDouble(exchange_save, value, true));
    EXPECT_EQ(value, NUM_EDIT_UNSET);
}

// Text that is no one finite number: a validating exchange gives the field's range as its
// message and keeps the value held, for a real field and an integer one alike; only an
// empty field that means unset is taken.
TEST(NumEdit, ValidatingExchangeRefusesTextThatIsNoNumber)
{
    // Here "1e9" is a number but lies above 100, and it gets the same message as text that is
    // none. Spaces around a number are accepted, while a space inside it is not.
    struct CASE {
        const char* typed;
        bool integer;
        int flags;
        bool taken;
        const char* message;   // the box, or empty
    };
    const char* const real = "box: Please enter a number between 0 and 100.";
    const char* const whole = "box: Please enter an integer between 0 and 100.";
    const CASE cases[] = {
        {"abc", false, 0, false, real},
        {"", false, 0, false, real},
        {"1e9", false, 0, false, real},
        {"NaN", false, 0, false, real},
        {"inf", false, 0, false, real},
        {"5abc", false, 0, false, real},
        {"5 5", false, 0, false, real},
        {" 42 ", false, 0, true, ""},
        {"abc", true, 0, false, whole},
        {"", true, 0, false, whole},
        {"1e9", true, 0, false, whole},
        {"NaN", true, 0, false, whole},
        {"7", true, 0, true, ""},
        {"", false, NUM_EDIT::empty_is_unset, true, ""},
        {"abc", false, NUM_EDIT::empty_is_unset, false, real},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.typed << '"' << (c.integer ? " integer" : "")
                                        << (c.flags ? " empty is unset" : ""));
        SCRIPTED_PRESENTER script;
        PRESENTER_SCOPE scope(&script);
        NUM_EDIT edit;
        edit.SetFlags(c.flags);
        edit.SetRange(0, 100);
        edit.setText(QString::fromLatin1(c.typed));
        bool taken = false;
        if (c.integer) {
            int value = 3;
            taken = edit.ExchangeInt(exchange_save, value, true);
            if (!taken) {
                EXPECT_EQ(value, 3);
            }
        } else {
            double value = 3;
            taken = edit.ExchangeDouble(exchange_save, value, true);
            if (!taken) {
                EXPECT_EQ(value, 3);
            }
        }
        EXPECT_EQ(taken, c.taken);
        // Joining the recorded boxes compares their number as well as their text: a second message
        // would make the string longer, and a taken value must leave it empty.
        EXPECT_EQ(script.asked.filter(QRegularExpression("^box: ")).join('\n').toStdString(), c.message);
        if (!taken) {
            EXPECT_EQ(edit.selectedText(), edit.text());
        }
    }
}

TEST(NumEditEx, NamedValueShowsAndReadsBack)
{
    NUM_EDIT_EX edit;
    // The range has to include -1, or setting the named value would clamp it before its name could
    // be shown.
    edit.SetRange(-1, 100);
    edit.AddNamedValue(-1, QStringLiteral("Auto"));
    edit.SetValue(-1);
    EXPECT_EQ(edit.text(), "Auto");
    double value = 0;
    ASSERT_TRUE(edit.ReadValue(value));
    EXPECT_EQ(value, -1);
    edit.setText("auto");   // names are exact
    EXPECT_FALSE(edit.ReadValue(value));
    edit.setText("12");
    ASSERT_TRUE(edit.ReadValue(value));
    EXPECT_EQ(value, 12);
    edit.SetValue(5);
    EXPECT_EQ(edit.text(), "5.");
}

TEST(Slider, PagesAndCodes)
{
    struct CASE {
        const char* name;
        int minimum, maximum, start, code, position, expected;
    };
    // The page depends on the range: 6 for 0 to 100 and 1 for 0 to 10. Results are clamped, so 3 -
    // 6 gives 0 and 97 + 6 gives 100. The position argument matters for the thumb row alone.
    const CASE cases[] = {
        {"0-100 pages by 6", 0, 100, 50, SLIDER::SB_PAGEDOWN, 0, 56},
        {"0-10 pages by 1", 0, 10, 5, SLIDER::SB_PAGEUP, 0, 4},
        {"a page up stops at the minimum", 0, 100, 3, SLIDER::SB_PAGEUP, 0, 0},
        {"a page down stops at the maximum", 0, 100, 97, SLIDER::SB_PAGEDOWN, 0, 100},
        {"a line down at the maximum stays", 0, 100, 100, SLIDER::SB_LINEDOWN, 0, 100},
        {"a line up", 0, 100, 10, SLIDER::SB_LINEUP, 0, 9},
        {"the thumb's position", 0, 100, 10, SLIDER::SB_THUMBTRACK, 77, 77},
        {"top", 0, 100, 10, SLIDER::SB_TOP, 0, 0},
        {"bottom", 0, 100, 10, SLIDER::SB_BOTTOM, 0, 100},
        {"end of scrolling keeps the position", 0, 100, 10, SLIDER::SB_ENDSCROLL, 0, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FORM form;
        NUM_EDIT edit;
        edit.SubclassWithBuddy(100, &form, 0, 0);
        // Just the edit is given a range, and before the slider is attached; the slider's expected
        // positions stay within it.
        edit.SetRangeInt(c.minimum, c.maximum);
        SLIDER slider;
        ASSERT_TRUE(slider.SubclassItem(101, &form, &edit));
        slider.setValue(c.start);
        EXPECT_EQ(slider.OnHScroll(c.code, c.position), c.expected);
        EXPECT_EQ(slider.value(), c.expected);
        EXPECT_EQ(edit.Value(), c.expected);
        EXPECT_EQ(form.last_id, 101);
        EXPECT_EQ(form.last_notification, 0);
    }
}

// The edit first holds the form's own bar as its buddy. When the slider replaces that bar, the
// edit has to be pointed at the slider, or later values would not reach the control now in use.
TEST(Slider, TakingOverTheBuddyItemKeepsTheEditsBuddy)
{
    FORM form;
    NUM_EDIT edit;
    edit.SubclassWithBuddy(100, &form, 0, 101);
    SLIDER slider;
    slider.SubclassItem(101, &form, &edit);
    EXPECT_EQ(edit.Buddy(), &slider);
    edit.SetValue(42);
    EXPECT_EQ(slider.value(), 42);
}

TEST(Slider, QtPageStepsFollowTheRule)
{
    FORM form;
    NUM_EDIT edit;
    edit.SubclassWithBuddy(100, &form, 0, 0);
    SLIDER slider;
    slider.SubclassItem(101, &form, &edit);
    slider.setValue(50);
    // Qt's default page step of 10 would lead to 60. The expected 56 shows that Qt's own actions
    // use the same page of 6 as OnHScroll, and that the edit follows.
    slider.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(slider.value(), 56);
    EXPECT_EQ(edit.text(), "56.");
}

// The whole text has to be one number, with white space allowed just around it. A comma,
// hexadecimal digits or an unfinished exponent is refused, and zero is taken as "0" but not as
// "-0" or ".0".
TEST(ParseRealStrict, Table)
{
    struct CASE {
        const char16_t* text;
        bool ok;
        double value;
    };
    const CASE cases[] = {
        {u"12.5", true, 12.5},       {u"  12.5\t ", true, 12.5}, {u"\t12.5", true, 12.5},
        {u"0", true, 0},             {u"-3e2", true, -300},     {u"12a", false, 0},
        {u"", false, 0},             {u"-0", false, 0},         {u".0", false, 0},
        {u"abc", false, 0},          {u"inf", false, 0},        {u"nan", false, 0},
        {u"0x10", false, 0},         {u"1,5", false, 0},        {u"1e", false, 0},
        {u"12 5", false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        double value = -1;
        EXPECT_EQ(parse_real_strict(QString::fromUtf16(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Unlike the strict parser, this one reads as far as the number goes and ignores the rest: "1e"
// gives 1, and "0x1p3" gives the 0 before the x. Too large a number, such as 1e999, becomes the
// largest finite double, while "inf" and "nan" are refused.
TEST(ScanReal, ReadsALeadingNumberWithoutTheLocale)
{
    struct CASE {
        const char16_t* text;
        bool ok;
        double value;
    };
    const CASE cases[] = {
        {u"150abc", true, 150}, {u" -2.5", true, -2.5}, {u"+7", true, 7},   {u"1e999", true, 1.7976931348623157e308},
        {u"1e", true, 1},       {u"inf", false, 0},     {u"nan", false, 0}, {u"0x1p3", true, 0},
        {u".", false, 0},       {u"-", false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        double value = -1;
        EXPECT_EQ(scan_real(QString::fromUtf16(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Digits and letters each have their own switch, and other characters have to be listed. In
// "-12.5x" the x alone is dropped and counted as refused. A new edit has everything off, so it
// takes neither "1" nor "a".
TEST(CharFilterEdit, TypesOnlyWhatItAllows)
{
    CHAR_FILTER_EDIT edit;
    edit.SetDigitsAllowed(true);
    edit.SetAllowedChars(QStringLiteral("\b\t. -"));
    QTest::keyClicks(&edit, "-12.5x");
    EXPECT_EQ(edit.text(), "-12.5");
    EXPECT_EQ(edit.Refused(), 1);
    EXPECT_TRUE(edit.IsValidReal());
    CHAR_FILTER_EDIT nothing;
    QTest::keyClicks(&nothing, "1a");
    EXPECT_EQ(nothing.text(), "");
    CHAR_FILTER_EDIT letters;
    letters.letters_allowed = true;
    QTest::keyClicks(&letters, "ab1");
    EXPECT_EQ(letters.text(), "ab");
}
} // namespace
