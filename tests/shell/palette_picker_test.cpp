// The colour pickers: marker places, the hue strip's rows, the colour under a click or the
// eyedropper's query, presses in the frame ignored, and the image made once per colour.
#include "shell/controls/palette_picker.h"

#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "shell/controls/fcontrols.h"

#include <QTest>
#include <gtest/gtest.h>

namespace
{
KPTR<KCOLOR> rgb(double r, double g, double b, double a = 100)
{
    return KPTR<KCOLOR>(new KCOLOR(color_model_rgb, r, g, b, a));
}

// The content rows where the picture differs from the image: the marker's rows.
QList<int> marked_rows(PALETTE_PICKER& picker, int column)
{
    const QImage shown = picker.Render(0);
    FBUF* image = picker.Image();
    const QRect content = picker.ContentRect();
    QList<int> rows;
    for (int y = 0; y < image->Height(); ++y)
        if ((shown.pixel(content.left() + column, content.top() + y) & 0xFFFFFF) != (image->GetPixel(column, y) & 0xFFFFFF))
            rows << y;
    return rows;
}

TEST(Palette1D, MarkerPlaces)
{
    struct CASE {
        const char* name;
        double red;
        int component;
        int mode;
        QList<int> rows;
    };
    // A 70 x 140 strip: content 63 x 133 (H = 133).
    const CASE cases[] = {
        {"red 255: the top row", 100, PALETTE_PICKER::red, PALETTE_PICKER::mode_rgb, {0, 1}},
        {"red 0: two rows above the bottom", 0, PALETTE_PICKER::red, PALETTE_PICKER::mode_rgb, {131, 132}},
        {"hue 0: at the bottom", 100, PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv, {131, 132}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PALETTE1D_BUTTON strip;
        strip.resize(70, 140);
        strip.SetColor(rgb(c.red, 0, 0).get(), c.component, c.mode);
        EXPECT_EQ(marked_rows(strip, 10), c.rows);
        // Every pixel of a marker row is inverted.
        const QImage shown = strip.Render(0);
        const QRect content = strip.ContentRect();
        EXPECT_EQ(shown.pixel(content.left(), content.top() + c.rows[0]) & 0xFFFFFF,
                  ~strip.Image()->GetPixel(0, c.rows[0]) & 0xFFFFFF);
    }
}

TEST(Palette1D, HueStripRowsAndClicks)
{
    PALETTE1D_BUTTON strip;
    strip.resize(70, 140);
    KPTR<KCOLOR> red = rgb(100, 0, 0);
    strip.SetColor(red.get(), PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv);
    FBUF* image = strip.Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Height(), 133);
    HSV_VALUE hsv;
    hsv.FromColor(*red);
    hsv.hue = 0;
    EXPECT_EQ(image->GetPixel(5, 132), hsv_to_rgb(hsv).Word());   // the bottom row: hue 0
    hsv.hue = (132 * (0x4000000 / 133)) >> 16;                   // the top row: just under a turn
    EXPECT_LT(hsv.hue, 1024);
    EXPECT_EQ(image->GetPixel(5, 0), hsv_to_rgb(hsv).Word());

    // A click on the exact top row: a full turn.
    const QRect content = strip.ContentRect();
    KCOLOR* top = strip.ColorAtPoint(content.left() + 3, content.top());
    ASSERT_NE(top, nullptr);
    EXPECT_DOUBLE_EQ(top->GetComponent(color_component_hue, color_model_original), 360);
    EXPECT_EQ(strip.GetColor(), top);

    PALETTE1D_BUTTON alpha;
    alpha.resize(70, 140);
    alpha.SetColor(red.get(), PALETTE_PICKER::opacity, PALETTE_PICKER::mode_rgb);
    EXPECT_DOUBLE_EQ(alpha.ColorAtPoint(content.left(), content.top())->Opacity(), 100);
    EXPECT_DOUBLE_EQ(alpha.ColorAtPoint(content.left(), content.top())->GetComponent(color_component_red, 0), 100);
}

TEST(PalettePicker, PressesInTheFrameAreIgnored)
{
    PALETTE2D_BUTTON plane;
    plane.resize(100, 100);
    plane.SetColor(rgb(50, 50, 50).get(), PALETTE_PICKER::red, PALETTE_PICKER::mode_rgb);
    QTest::mousePress(&plane, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(plane.isDown());
    QTest::mouseRelease(&plane, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QTest::mousePress(&plane, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    EXPECT_TRUE(plane.isDown());
    EXPECT_EQ(plane.ClickPoint(), QPoint(40, 30));
    QTest::mouseRelease(&plane, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
    KCOLOR* clicked = plane.GetClickedColor();
    ASSERT_NE(clicked, nullptr);
    // Red held; blue across, green up.
    const QRect content = plane.ContentRect();
    EXPECT_NEAR(clicked->GetComponent(color_component_blue, 0), 100.0 * (40 - content.left()) / content.width(), 1e-9);
    EXPECT_NEAR(clicked->GetComponent(color_component_green, 0),
                100.0 * (content.height() - (30 - content.top())) / content.height(), 1e-9);
}

TEST(Palette2D, MarkersEyedropperAndOneImagePerColour)
{
    PALETTE2D_BUTTON plane;
    plane.resize(100, 100);   // content 93 x 93 from (3, 3)
    plane.SetColor(rgb(20, 40, 60, 50).get(), PALETTE_PICKER::opacity, PALETTE_PICKER::mode_rgb);
    const QRect content = [&] {
        plane.Render(0);
        return plane.ContentRect();
    }();
    // The opacity plane's marker stands on the middle line whatever the colour.
    const QImage shown = plane.Render(0);
    const int middle = content.width() / 2;
    int inverted = 0;
    for (int y = 0; y < content.height(); ++y)
        inverted += (shown.pixel(content.left() + middle, content.top() + y) & 0xFFFFFF) !=
                    (plane.Image()->GetPixel(middle, y) & 0xFFFFFF);
    EXPECT_EQ(inverted, 8);   // the two vertical bars, 4 rows each
    EXPECT_EQ(plane.Rebuilds(), 1);

    // The eyedropper's query moves the picker's colour; no new image for it.
    plane.SetColor(rgb(100, 0, 0).get(), PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv);
    const intptr_t answer = send_private_message(&plane, WM_QUERY_COLOR_AT, content.right(), content.top());
    auto* picked = reinterpret_cast<KCOLOR*>(answer);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(plane.GetColor(), picked);
    EXPECT_NEAR(picked->GetComponent(color_component_saturation, 0), 100, 1e-9);   // the top row
    EXPECT_EQ(send_private_message(&plane, WM_QUERY_COLOR_AT, 1, 1), 0);          // the frame
    EXPECT_EQ(send_private_message(&plane, WM_QUERY_COLOR_AT, -4, 20), 0);
    plane.Render(0);
    plane.Render(0);
    EXPECT_EQ(plane.Rebuilds(), 2);

    // An RGB plane: the ramp's corners.
    plane.SetColor(rgb(100, 0, 0).get(), PALETTE_PICKER::red, PALETTE_PICKER::mode_rgb);
    EXPECT_EQ(plane.Corner(3), RGBA(255, 0, 255, 255));   // bottom-right: blue 255, green 0, red kept
    EXPECT_EQ(plane.Corner(0), RGBA(0, 255, 255, 255));   // top-left: green 255
    FBUF* ramp = plane.Image();
    const uint32_t bottom_right = ramp->GetPixel(ramp->Width() - 1, ramp->Height() - 1);
    EXPECT_GT(bottom_right & 0xFF, 240u);             // blue
    EXPECT_LT((bottom_right >> 8) & 0xFF, 16u);       // green
}
} // namespace
