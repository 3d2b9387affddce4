// A form holding every control of the family, built from a control table as the program's
// forms are, drawn headless and kept in the build folder's test-output for people to look
// at (controls_form.png); the test checks that each owner-drawn part shows what it holds.
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/file_list_edit.h"
#include "shell/controls/list_controls.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/controls/palette_picker.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace
{
// clang-format off
const CONTROL_ROW form_rows[] = {
    {100, control_label, u"Headline", {10, 12, 70, 18}},
    {101, control_edit, u"EVENING NEWS", {84, 10, 150, 22}},
    {102, control_label, u"Size", {10, 42, 70, 18}},
    {103, control_edit, u"", {84, 40, 70, 22}},
    {104, control_owner_button, u"", {156, 41, 15, 20}},
    {105, control_scroll_bar, nullptr, {180, 42, 160, 16}},
    {106, control_label, u"Leading", {10, 72, 70, 18}},
    {107, control_edit, u"", {84, 70, 70, 22}},
    {108, control_owner_button, u"", {156, 71, 15, 20}},
    {109, control_label, u"Style", {10, 102, 70, 18}},
    {110, control_combo, nullptr, {84, 100, 150, 24}},
    {111, control_label, u"Curve", {10, 132, 70, 18}},
    {112, control_edit, u"", {84, 130, 150, 22}},
    {113, control_owner_button, u"", {236, 131, 15, 20}},
    {120, control_radio_button, u"Left", {10, 164, 70, 20}, true},
    {121, control_radio_button, u"Centre", {84, 164, 70, 20}},
    {122, control_radio_button, u"Right", {158, 164, 70, 20}},
    {130, control_owner_button, u"tool", {10, 194, 40, 40}},
    {131, control_owner_button, u"tool", {56, 194, 40, 40}},
    {132, control_owner_button, u"", {102, 194, 48, 40}},
    {133, control_owner_button, u"", {156, 194, 48, 40}},
    {134, control_push_button, u"", {210, 200, 22, 22}},
    {135, control_push_button, u"Apply", {240, 200, 80, 26}},
    {140, control_owner_button, u"", {360, 10, 160, 160}},
    {141, control_owner_button, u"", {526, 10, 34, 160}},
    {150, control_list_box, nullptr, {360, 180, 200, 90}},
    {151, control_edit, u"", {10, 250, 150, 22}},
};
// clang-format on

QImage tool_bitmap()
{
    // A black plus on grey: the bars cover 4 to 19 along their length and 10 to 13 across, so they
    // cross at the middle. The pixel check at the end of the test relies on (12, 12) being black.
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter painter(&image);
    painter.fillRect(4, 10, 16, 4, Qt::black);
    painter.fillRect(10, 4, 4, 16, Qt::black);
    return image;
}

// The data values are the index plus one, so index 0 gives 1, "Position X", and index 1 gives 2,
// "Opacity". Count and DataAt have to agree, as ListText answers "Opacity" for any value but 1.
struct CURVES : DROPDOWN_SOURCE {
    QString ListText(intptr_t data) override { return data == 1 ? "Position X" : "Opacity"; }
    QString Caption(intptr_t data) override { return ListText(data); }
    intptr_t DataAt(int index) override { return index + 1; }
    int Count() override { return 2; }
};

// A panel that paints a drop-down label as the graph views do.
struct DROPDOWN_PANEL : QWidget {
    // The source is declared before the label, which keeps a pointer to it: members are built in
    // this order and destroyed in reverse, so the source outlives the label.
    CURVES source;
    DROPDOWN_LABEL label{QFont("Arial", 9), &source};
    explicit DROPDOWN_PANEL(QWidget* parent) : QWidget(parent) { label.Select(1); }
    void paintEvent(QPaintEvent*) override
    {
        // A painter on a widget may be active only during its paint event, so one is made for each
        // call.
        QPainter painter(this);
        label.Draw(painter, rect());
    }
};

TEST(ControlsForm, EveryControlOnOneFormIsDrawnAndKept)
{
    // The bitmap is registered before the tool buttons are attached, because they find it by this
    // name.
    register_button_bitmap("tool", tool_bitmap());
    // The form is declared before the controls and so is destroyed after them. A QWidget deletes
    // the children it still has, and `note` and `dropdown` are children on the stack, so they must
    // be gone first.
    FFORM_VIEW form;
    form.resize(580, 290);
    // This creates the plain items of the table; the objects below then attach to them by id, so
    // the ids here must match the rows.
    build_controls(&form, form_rows);

    FEDIT headline;
    headline.subclass_dlg_item(101, &form);
    NUM_EDIT size;
    // The last argument is the id of the scroll bar that goes with the edit; the slider takes over
    // that same item below.
    size.SubclassWithBuddy(103, &form, NUM_EDIT::hundredths, 105);
    size.SetRange(0, 100);
    SPINBUT size_spin;
    size_spin.SubclassItem(104, &form, &size);
    SLIDER slider;
    slider.SubclassItem(105, &form, &size);
    // The value is set after the range and with the slider attached. The edit shows 42.5, while
    // the slider holds whole numbers and stands at 42.
    size.SetValue(42.5);
    NUM_EDIT_EX leading;
    leading.SubclassWithBuddy(107, &form, 0, 0);
    // The range has to include -1, because that value stands for the name "Auto"; the edit then
    // shows the name instead of the number.
    leading.SetRange(-1, 100);
    leading.AddNamedValue(-1, QStringLiteral("Auto"));
    leading.SetValue(-1);
    SPINBUT leading_spin;
    leading_spin.SubclassItem(108, &form, &leading);
    FCOMBO style;
    // With this flag the item "lower_third" is shown as "lower third", which the check on the
    // current text relies on.
    style.SubclassItem(110, &form, FCOMBO::underscores_as_blanks);
    style.AddItem("lower_third", nullptr);
    style.AddItem("full_screen", nullptr);
    style.SelectIndex(0);
    FILE_LIST_EDIT curve(QDir::tempPath());
    curve.subclass_dlg_item(112, &form);
    // The spin button works with a file list here and with number edits on 104 and 108.
    SPINBUT curve_spin;
    curve_spin.SubclassItem(113, &form, &curve);
    // The cast is unchecked, so row 121 must stay a radio button.
    static_cast<QRadioButton*>(dlg_item(&form, 121))->setChecked(true);
    BITMAP_BUTTON tool;
    ASSERT_TRUE(tool.SubclassWithBitmapName(130, &form, OWNERDRAW_BUTTON::own_check_state, "tool"));
    BITMAP_BUTTON checked_tool;
    // No name is passed here: the bitmap is found by the item's own text, "tool" in row 131. Its
    // neighbour on 130 is given the name directly.
    ASSERT_TRUE(checked_tool.SubclassWithTextBitmap(131, &form, OWNERDRAW_BUTTON::own_check_state));
    checked_tool.SetCheck(1);
    COLOR_BUTTON swatch;
    swatch.SubclassItem(132, &form, 0);
    // The swatch, the plane and the strip all take this one colour, and the swatch's pixel is
    // later compared with it.
    KPTR<KCOLOR> orange = new KCOLOR(color_model_rgb, 100, 50, 0, 100);
    swatch.SetColor(orange.get());
    WINDOW_COLOR_BUTTON window_swatch;
    window_swatch.SubclassItem(133, &form, 0);
    window_swatch.SetColorRef(0x804000);
    ARROW_BUTTON arrow;
    take_over_dlg_item(&arrow, 134, &form);
    FBUTTON apply;
    take_over_dlg_item(&apply, 135, &form);
    PALETTE2D_BUTTON plane;
    plane.SubclassItem(140, &form, 0);
    plane.SetColor(orange.get(), PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv);
    PALETTE1D_BUTTON strip;
    strip.SubclassItem(141, &form, 0);
    // The strip gets the same colour, component and mode as the plane, so the two show one choice.
    strip.SetColor(orange.get(), PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv);
    FLISTBOX list;
    list.SubclassItem(150, &form);
    list.addItems({"Headline", "Panel", "Logo"});
    CHAR_FILTER_EDIT filter;
    take_over_dlg_item(&filter, 151, &form);
    filter.setText("12.5");
    // The note and the drop-down panel are not in the table. They are made directly on the form,
    // so they need their own geometry and have no id for the last loop to look up.
    STATIC_CLEAR_BGD note(&form);
    note.setGeometry(180, 250, 170, 20);
    note.text_colour = Qt::darkBlue;
    note.SetText(QStringLiteral("Owner-drawn note"));
    DROPDOWN_PANEL dropdown(&form);
    dropdown.setGeometry(250, 60, 90, 70);

    form.show();
    // Grabbing paints the form and its children into a pixmap, so no visible screen is needed.
    const QImage shot = form.grab().toImage();
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../test-output");
    // mkpath also succeeds when the folder is already there, so repeated runs simply write the
    // picture again.
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/controls_form.png", "PNG"));

    // The parts show what they hold: the swatch's colour, the plane's colours, the
    // bitmap, the numbers.
    const QColor centre = shot.pixelColor(swatch.geometry().center());
    EXPECT_EQ(QColor(orange->Pixel().red, orange->Pixel().green, orange->Pixel().blue), centre);
    // Two points near opposite corners of the 160 by 160 plane must differ, so a plane left blank
    // or filled with one colour fails.
    EXPECT_NE(shot.pixel(plane.geometry().topLeft() + QPoint(20, 20)),
              shot.pixel(plane.geometry().topLeft() + QPoint(140, 140)));
    // The bitmap begins 3 pixels inside the button, and 12 more reach the crossing of the bars.
    // Centred in the 40 pixel button it would begin at 8, and this point would be grey.
    EXPECT_EQ(shot.pixelColor(tool.geometry().topLeft() + QPoint(3 + 12, 3 + 12)), QColor(Qt::black));
    EXPECT_EQ(size.text(), "42.5");
    EXPECT_EQ(slider.value(), 42);
    EXPECT_EQ(leading.text(), "Auto");
    EXPECT_EQ(style.currentText(), "lower third");
    // Items that were taken over must still be found under their ids, just like those left plain.
    for (const CONTROL_ROW& row : form_rows)
        EXPECT_NE(dlg_item(&form, row.id), nullptr) << row.id;
    // The registration outlives this test, so it is emptied to keep "tool" from reaching other
    // tests in the same program.
    register_button_bitmap("tool", {});
}
} // namespace
