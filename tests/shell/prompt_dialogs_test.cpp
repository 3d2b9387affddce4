// The number and colour prompt dialogs: the items they are built of, range reports that
// keep the dialog open unless the request clips, integers rounded, the colour's percents.
#include "shell/controls/prompt_dialogs.h"

#include "platform/control_table.h"
#include "platform/private_message.h"
#include "render/color_shader.h"
#include "render/kcolor.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
TEST(GetNumberDialog, RangeClipAndType)
{
    struct CASE {
        const char* name;
        int type;
        bool clip;
        const char* typed;
        bool accepted;
        double value;
    };
    const CASE cases[] = {
        {"in range", NUMBER_FLOAT, false, "42.5", true, 42.5},
        {"out of range: reported, the dialog stays open", NUMBER_FLOAT, false, "150", false, 0},
        {"out of range with clip: the limit", NUMBER_FLOAT, true, "150", true, 100},
        {"an integer is rounded", NUMBER_INTEGER, false, "2.6", true, 3},
        {"rounded keeps hundredths", NUMBER_ROUNDED, false, "2.346", true, 2.35},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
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
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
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

TEST(GetNumberDialog, TheSpinButtonStepsTheEdit)
{
    NUMBER_REQUEST request;
    request.initial = 5;
    request.increment = 5;
    GET_NUMBER_DIALOG dialog(request);
    EXPECT_EQ(dialog.Edit()->text(), "5.");
    auto* spin = qobject_cast<SPINBUT*>(dlg_item(&dialog, GET_NUMBER_DIALOG::id_spin));
    ASSERT_NE(spin, nullptr);
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.Edit()->text(), "10.");
}

TEST(GetColorDialog, PercentsSwatchAndSpins)
{
    GET_COLOR_DIALOG dialog(QStringLiteral("Pick"), COLOR_PERCENTS{100, 50, 0, 100}, QStringLiteral("getcolor"));
    EXPECT_EQ(dialog.windowTitle(), "getcolor");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_red)->text(), "100.");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_green)->text(), "50.");
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_opacity)->text(), "100.");
    ASSERT_NE(dialog.Swatch(), nullptr);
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
    EXPECT_EQ(dialog.Edit(GET_COLOR_DIALOG::id_blue)->text(), "1.");
    EXPECT_EQ(dialog.Swatch()->GetColorRef(), colorref(100, 50, 1));

    dialog.Edit(GET_COLOR_DIALOG::id_red)->setText("250");   // read without a report, clamped
    const COLOR_PERCENTS value = dialog.Value();
    EXPECT_EQ(value.red, 100);
    EXPECT_EQ(value.green, 50);
    EXPECT_EQ(value.blue, 1);
    EXPECT_EQ(value.opacity, 100);
}
} // namespace
