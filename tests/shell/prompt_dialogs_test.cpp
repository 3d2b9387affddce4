// The number and colour prompt dialogs: the items they are built of, range reports that
// keep the dialog open unless the request clips, integers rounded, the colour's percents.
#include "shell/controls/prompt_dialogs.h"

#include "platform/control_table.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <gtest/gtest.h>

namespace
{
TEST(GetNumberDialog, RangeClipAndType)
{
    // The value is compared for accepted rows alone; the 0 in the refused row is a filler.
    struct CASE {
        const char* name;
        int type;
        bool clip;
        const char* typed;
        bool accepted;
        double value;
    };
    // The request sets no limits, so its own range of 0 to 100 applies. Clipping turns 150 into
    // 100 instead of reporting it, an integer turns 2.6 into 3, and the rounded type turns 2.346
    // into 2.35.
    const CASE cases[] = {
        {"in range", NUMBER_FLOAT, false, "42.5", true, 42.5},
        {"out of range: reported, the dialog stays open", NUMBER_FLOAT, false, "150", false, 0},
        {"out of range with clip: the limit", NUMBER_FLOAT, true, "150", true, 100},
        {"an integer is rounded", NUMBER_INTEGER, false, "2.6", true, 3},
        {"rounded keeps hundredths", NUMBER_ROUNDED, false, "2.346", true, 2.35},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Records the message boxes instead of showing them. It is new for each row so the count
        // starts at nothing, and it is declared before the scope that points to it, so it outlives
        // that scope.
        SCRIPTED_PRESENTER script;
        PRESENTER_SCOPE scope(&script);
        NUMBER_REQUEST request;
        request.prompt = QStringLiteral("How many?");
        request.title = QStringLiteral("getnum");
        request.initial = 10;
        request.type = c.type;
        request.clip = c.clip;
        GET_NUMBER_DIALOG dialog(request);
        EXPECT_EQ(static_cast<QLabel*>(dlg_item(&dialog, GET_NUMBER_DIALOG::id_prompt))->text(), "How many?");
        ASSERT_EQ(dlg_item(&dialog, GET_NUMBER_DIALOG::id_edit), dialog.Edit());
        EXPECT_NE(qobject_cast<SPINBUT*>(dlg_item(&dialog, GET_NUMBER_DIALOG::id_spin)), nullptr);
        dialog.Edit()->setText(QString::fromLatin1(c.typed));
        // Called directly, without showing the dialog or running an event loop; the range check
        // happens inside accept.
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // The presenter's list can hold entries of other kinds, so the message boxes are picked
        // out by their prefix.
        const QStringList boxes = script.asked.filter(QRegularExpression("^box: "));
        EXPECT_EQ(boxes.size(), c.accepted ? 0 : 1);
        if (!c.accepted) {
            EXPECT_EQ(boxes.value(0).toStdString(), "box: Please enter a number between 0 and 100.");
        }
        if (c.accepted) {
            EXPECT_NEAR(dialog.Value(), c.value, 1e-9);
        }
    }
}

// Text that is no number, typed and entered as a person does it: the field's range is the
// message, the dialog stays open with the field's text selected for another try, and the
// value held before is not taken. The presenter catches the message box (the box is modal;
// its text is what is looked at).
TEST(GetNumberDialog, TextThatIsNoNumberIsRefusedAndTheDialogStaysOpen)
{
    struct CASE {
        const char* name;
        bool colour;   // the colour prompt's red field, else getnum's field
        bool clip;
        const char* typed;
        const char* message;   // empty: taken
    };
    const char* const percent = "box: Please enter a number between 0 and 100.";
    // Clipping helps with real numbers alone: 1e9 becomes the limit, while letters, an empty field
    // and NaN are refused with or without it. Trailing letters refuse the whole text, so "12abc"
    // is not read as 12. The refused rows share one message, which names the range rather than the
    // kind of mistake.
    const CASE cases[] = {
        {"getnum: letters", false, false, "abc", percent},
        {"getnum: nothing", false, false, "", percent},
        {"getnum: far above the range", false, false, "1e9", percent},
        {"getnum: not a number", false, false, "NaN", percent},
        {"getnum: a number after letters", false, false, "12abc", percent},
        {"clipping getnum: letters", false, true, "abc", percent},
        {"clipping getnum: nothing", false, true, "", percent},
        {"clipping getnum: not a number", false, true, "NaN", percent},
        {"clipping getnum: far above is the limit", false, true, "1e9", ""},
        {"getcolor: letters", true, false, "abc", percent},
        {"getcolor: nothing", true, false, "", percent},
        {"getcolor: far above the range", true, false, "1e9", percent},
        {"getcolor: not a number", true, false, "NaN", percent},
        {"getcolor: in range", true, false, "40", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SCRIPTED_PRESENTER script;
        PRESENTER_SCOPE scope(&script);
        // Owns whichever dialog is built. The edit pointer belongs to that dialog and is valid as
        // long as it is. Being declared after the presenter, the dialog is destroyed first.
        std::unique_ptr<QDialog> dialog;
        NUM_EDIT* edit = nullptr;
        if (c.colour) {
            auto* colour = new GET_COLOR_DIALOG(QStringLiteral("Face"), COLOR_PERCENTS{10, 20, 30, 100},
                                                QStringLiteral("getcolor"));
            dialog.reset(colour);
            edit = colour->Edit(GET_COLOR_DIALOG::id_red);
        } else {
            NUMBER_REQUEST request;
            request.initial = 10;
            request.clip = c.clip;
            auto* number = new GET_NUMBER_DIALOG(request);
            dialog.reset(number);
            edit = number->Edit();
        }
        ASSERT_NE(edit, nullptr);
        dialog->show();
        // Key events and focus need a window that is really shown, unlike the direct accept call
        // in the test before.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        edit->setFocus();
        // Clears the initial number, otherwise the typed text would join it. For the row with
        // empty text this is what leaves the field empty.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // Makes sure the field took the characters as typed, so the refusal comes from the check
        // on Enter and not from a filter during typing.
        ASSERT_EQ(edit->text(), QString::fromLatin1(c.typed));
        // Enter presses the default button, OK.
        QTest::keyClick(edit, Qt::Key_Return);
        const QStringList boxes = script.asked.filter(QRegularExpression("^box: "));
        if (*c.message == 0) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            continue;
        }
        // Comparing the joined list also proves there was exactly one box; a second would add a
        // line.
        EXPECT_EQ(boxes.join('\n').toStdString(), c.message);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        // The whole text is selected, so the next key replaces it. For the empty field both sides
        // are empty.
        EXPECT_EQ(edit->selectedText(), edit->text());
        if (!c.colour) {
            // Cancel afterwards gives back nothing new: the refused text was never taken.
            EXPECT_EQ(static_cast<GET_NUMBER_DIALOG*>(dialog.get())->Value(), 10.0);
        }
    }
}

TEST(GetNumberDialog, TheSpinButtonStepsTheEdit)
{
    NUMBER_REQUEST request;
    request.initial = 5;
    request.increment = 5;
    GET_NUMBER_DIALOG dialog(request);
    // A whole number is shown with a trailing point.
    EXPECT_EQ(dialog.Edit()->text(), "5.");
    auto* spin = qobject_cast<SPINBUT*>(dlg_item(&dialog, GET_NUMBER_DIALOG::id_spin));
    ASSERT_NE(spin, nullptr);
    // This spot lies in the part of the button that steps up; one press adds the increment of 5,
    // from 5 to 10.
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    // The step reaches the edit through posted events, which have to be delivered by hand because
    // no event loop runs here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.Edit()->text(), "10.");
}

TEST(GetColorDialog, PercentsSwatchAndSpins)
{
    GET_COLOR_DIALOG dialog(QStringLiteral("Pick"), COLOR_PERCENTS{100, 50, 0, 100}, QStringLiteral("getcolor"));
    // The window title comes from the last argument, not from the prompt text given first.
    EXPECT_EQ(dialog.windowTitle(), "getcolor");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_red)->text(), "100.");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_green)->text(), "50.");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_opacity)->text(), "100.");
    ASSERT_NE(dialog.Swatch(), nullptr);
    // Builds the expected colour through KCOLOR itself, so percentages are turned into bytes by
    // the same rounding as in the swatch.
    auto colorref = [](double red, double green, double blue) {
        KPTR<KCOLOR> colour = new KCOLOR(color_model_rgb, red, green, blue, 100);
        return colour->Pixel().ToColorRef();
    };
    EXPECT_EQ(dialog.Swatch()->GetColorRef(), colorref(100, 50, 0));
    for (int id : {GET_COLOR_DIALOG::id_red_spin, GET_COLOR_DIALOG::id_green_spin, GET_COLOR_DIALOG::id_blue_spin,
                   GET_COLOR_DIALOG::id_opacity_spin, GET_COLOR_DIALOG::id_eyedropper})
        EXPECT_NE(dlg_item(&dialog, id), nullptr) << id;

    // A spin of the blue edit: the edit steps and the swatch follows when the spin ends.
    auto* spin = qobject_cast<SPINBUT*>(dlg_item(&dialog, GET_COLOR_DIALOG::id_blue_spin));
    ASSERT_NE(spin, nullptr);
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    // The request has no increment here, and one press moves blue by 1, from 0. The swatch is
    // compared as well, since it has to follow the spin without the dialog being accepted.
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_blue)->text(), "1.");
    EXPECT_EQ(dialog.Swatch()->GetColorRef(), colorref(100, 50, 1));

    dialog.Edit(GET_COLOR_DIALOG::id_red)->setText("250");   // read without a report, clamped
    // Reads the fields as they stand, without accept. Red comes back as 100 from the typed 250,
    // and blue keeps the 1 from the spin.
    const COLOR_PERCENTS value = dialog.Value();
    EXPECT_EQ(value.red, 100);
    EXPECT_EQ(value.green, 50);
    EXPECT_EQ(value.blue, 1);
    EXPECT_EQ(value.opacity, 100);
}
} // namespace
