// The motion editor's choice lists: texts by value (the first match, none for a missing
// value), the short texts of the position modes, the sub-number look-ups of the motion
// kinds, the layer digit pictures, and a combo loaded and saved through them.
#include "motionedit/window/motion_choice_lists.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace
{
// Checks the choice lists directly, then through a combo box that ddx_choice_combo loads and
// saves. The lists come from accessor functions and are only read here, so the tests do not depend
// on each other's order. Look-ups report success by their return value and hand the text or
// picture back through an argument. The last test covers the names and MIME types of the curve
// clipboard formats.
TEST(ChoiceLists, AnswerTextsByValue)
{
    struct CASE {
        const char* name;
        const CHOICE_LIST& list;
        int value;
        bool found;
        QString text;
    } cases[] = {
        {"motion kind 5", motion_kind_list(), 5, false, {}},
        {"motion kind 6", motion_kind_list(), 6, true, "Screenwipe"},
        {"object kind 4", object_kind_list(), 4, true, "Layer"},
        {"object kind row", object_kind_list(), 5, false, {}},
        {"x mode 8", x_position_mode_list(), 8, true, "Absolute"},
        {"y mode 5", y_position_mode_list(), 5, true, "Top to Bottom"},
        {"units 1", rate_units_list(), 1, true, "Frames"},
        {"channel 4", affected_channel_list(), 4, true, "Channel same"},
        {"output 1", output_channel_list(), 1, true, "Pgm"},
    };
    for (const CASE& c : cases) {
        // A fresh string for each row: a value not found must leave it empty, and no text can
        // carry over from the row before.
        QString text;
        EXPECT_EQ(c.list.GetText(c.value, text), c.found) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    EXPECT_EQ(motion_kind_list().GetCount(), 5);
    int bitmap = 0;
    EXPECT_FALSE(rate_units_list().GetBitmap(0, bitmap)); // a list without pictures
}

TEST(ChoiceLists, PositionModesHaveShortTexts)
{
    // GetShortText also succeeds for a mode that has nothing to shorten: mode 0 gives "Left to
    // Home" both times.
    struct CASE {
        const POSITION_MODE_LIST& list;
        int value;
        QString text, short_text;
    } cases[] = {
        {x_position_mode_list(), 8, "Absolute", "Abs."},
        {x_position_mode_list(), 7, "Absolute to Home", "Abs. to Home"},
        {x_position_mode_list(), 0, "Left to Home", "Left to Home"},
        {y_position_mode_list(), 8, "Absolute", "Abs."},
    };
    for (const CASE& c : cases) {
        QString text, short_text;
        // Fatal, so that texts are not compared after a failed look-up.
        ASSERT_TRUE(c.list.GetText(c.value, text));
        ASSERT_TRUE(c.list.GetShortText(c.value, short_text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(short_text, c.short_text);
    }
}

TEST(ChoiceLists, MotionKindsBySubNumber)
{
    const MOTION_KIND_LIST& kinds = motion_kind_list();
    EXPECT_EQ(kinds.GetValueOfSub(3), 256);  // no row carries a sub-number of its own
    EXPECT_EQ(kinds.GetValueOfSub(-1), 0);   // every row carries -1: the first row
    EXPECT_EQ(kinds.GetSubNumber(2), -1);
    // 256, the answer above for a sub-number not found, does not count as an extended kind.
    EXPECT_FALSE(kinds.IsExtendedKind(256));
    QString text;
    // The sub-number decides for kind 7, where 3 finds nothing and -1 finds the row, but not for
    // kind 3, which is found even with 99.
    EXPECT_FALSE(kinds.GetTextForKind(7, 3, text));
    ASSERT_TRUE(kinds.GetTextForKind(7, -1, text));
    EXPECT_EQ(text, "Screenmove");
    ASSERT_TRUE(kinds.GetTextForKind(3, 99, text));
    EXPECT_EQ(text, "Objectwipe");
    int bitmap = 0;
    ASSERT_TRUE(kinds.GetBitmapForKind(1, -1, bitmap));
    EXPECT_EQ(bitmap, 4635);
}

TEST(ChoiceLists, ObjectKindsAndLayerDigits)
{
    EXPECT_EQ(object_kind_list().NeedsLayer(4), 1);
    EXPECT_EQ(object_kind_list().NeedsLayer(1), 0);
    EXPECT_EQ(object_kind_list().NeedsLayer(7), 0);
    // The pictures do not run in step with the layers: 9 lies only 7 above 0, so a number cannot
    // be had by adding the layer to the first.
    EXPECT_EQ(OBJECT_KIND_LIST::GetLayerBitmap(0), 4597);
    EXPECT_EQ(OBJECT_KIND_LIST::GetLayerBitmap(9), 4604);
    EXPECT_EQ(OBJECT_KIND_LIST::GetLayerBitmap(-1), 4614);
}

TEST(ChoiceLists, CombosLoadAndSaveByItemData)
{
    QComboBox combo;
    affected_channel_list().FillCombo(combo);
    ASSERT_EQ(combo.count(), 4);
    // Differs from both values the combo gives below, 1 and -1, so the check proves that the value
    // was written.
    int value = -2;
    // True reads the combo into the value, false selects the item that carries the value. It is
    // the item's data that counts, not its position: the first item gives 1.
    ddx_choice_combo(true, combo, value, affected_channel_list());
    EXPECT_EQ(value, 0 + 1); // the first item is selected once filled
    value = 3;
    ddx_choice_combo(false, combo, value, affected_channel_list());
    EXPECT_EQ(combo.currentText(), "Channel other");
    value = 17; // no item has it: the selection stays
    ddx_choice_combo(false, combo, value, affected_channel_list());
    EXPECT_EQ(combo.currentText(), "Channel other");
    // With nothing selected, reading overwrites the 17 with -1 instead of leaving it.
    combo.setCurrentIndex(-1);
    ddx_choice_combo(true, combo, value, affected_channel_list());
    EXPECT_EQ(value, -1);
}

TEST(ChoiceLists, CurveFormatsAreNamedAsTheProgramNamesItsOwn)
{
    EXPECT_EQ(curve_clip_format_name(curve_clip_effect_time), "Kavo Effect Time Curve");
    EXPECT_EQ(curve_clip_mime_type(curve_clip_position), "application/x-vellastro-kavo-position-curve");
    // The type's last part is the format name in lower case with hyphens for spaces.
    EXPECT_EQ(motion_clip_mime_type("Kavo Motion Timing"), "application/x-vellastro-kavo-motion-timing");
    EXPECT_TRUE(curve_clip_mime_type(curve_clip_kinds).isEmpty());
}
} // namespace
