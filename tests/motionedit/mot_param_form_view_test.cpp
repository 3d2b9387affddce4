// The parameter form of the motion window. Its tables: the easing state of each curve
// class on either side, the end modes a curve shows. (The form in the real program:
// tests/app.)
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/forms/mot_param_form_view.h"
#include "motionedit/graphs/mot_param_view.h"
#include "shell/controls/num_edit.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

namespace
{
// Calls the form's look-up functions directly, with no form built. form_point and plain_curve make
// curves of the base class: one stands for a curve without easing in the first test, the others
// supply the end heights in the second. Each table is a local array walked by one loop that prints
// the row's label or input, so a failure names its row. The tests share no state.
CURVE_POINT form_point(double x, double y, uint8_t type)
{
    CURVE_POINT p;
    p.x = x;
    p.y = y;
    p.type = type;
    return p;
}

// The middle point is the mean of both ends, so the line is straight: (1.0, 0.5) gives heights
// 1.0, 0.75, 0.5.
KPTR<CURVE> plain_curve(double a, double b)
{
    KPTR<CURVE> curve(new CURVE);
    curve->SetPoints({form_point(0, a, curve_moveto), form_point(0.5, (a + b) / 2, curve_lineto),
                      form_point(1, b, curve_lineto)});
    return curve;
}

// ---- tables ----

TEST(ParamFormTables, EaseStateOfEachCurveClassOnEitherSide)
{
    // The picture numbers must be written out for each side, as no fixed offset joins them: linear
    // is 448 and 463, but ease out is 452 and 466, and on preview the fast ease out comes before
    // the plain one.
    struct CASE {
        const char* what;
        KPTR<CURVE> curve;
        int command, preview, program;
    } cases[] = {
        {"linear", KPTR<CURVE>(new CONSTANT_CURVE(0, 1)), ease_cmd_linear, 448, 463},
        {"ease in", KPTR<CURVE>(new ACCELERATE_CURVE(0, 1)), ease_cmd_in, 449, 464},
        {"ease in fast", KPTR<CURVE>(new ACCEL_FAST_CURVE(0, 1)), ease_cmd_in_fast, 450, 465},
        {"ease out", KPTR<CURVE>(new DECELERATE_CURVE(0, 1)), ease_cmd_out, 452, 466},
        {"ease out fast", KPTR<CURVE>(new DECEL_FAST_CURVE(0, 1)), ease_cmd_out_fast, 451, 467},
        {"ease in and out", KPTR<CURVE>(new ACCEL_DECEL_CURVE(0, 1)), ease_cmd_in_out, 453, 462},
        {"ease out and in", KPTR<CURVE>(new DECEL_ACCEL_CURVE(0, 1)), ease_cmd_out_in, 454, 468},
        {"no easing class", plain_curve(0, 1), 0, 0, 0},
        {"no curve", KPTR<CURVE>(), 0, 0, 0},
    };
    for (const CASE& c : cases) {
        // The last argument picks the side, 0 for preview and 1 for program. It changes the
        // picture but not the command.
        const EASE_STATE preview = ease_state_of(c.curve.get(), false, 0);
        const EASE_STATE program = ease_state_of(c.curve.get(), false, 1);
        EXPECT_EQ(preview.command, c.command) << c.what;
        EXPECT_EQ(program.command, c.command) << c.what;
        EXPECT_EQ(preview.picture, c.preview) << c.what;
        EXPECT_EQ(program.picture, c.program) << c.what;
        // Ignored wins over any class.
        EXPECT_EQ(ease_state_of(c.curve.get(), true, 0).picture, 440) << c.what;
        EXPECT_EQ(ease_state_of(c.curve.get(), true, 1).command, ease_cmd_ignore) << c.what;
        if (c.preview) {
            // The picture marks its start at the lower left, the program side its end at
            // the lower right.
            const QImage picture = ease_picture(c.preview);
            // Fatal, because the pixel below cannot be read from a null picture.
            ASSERT_FALSE(picture.isNull()) << c.what;
            EXPECT_EQ(picture.pixel(ease_mark_pixel(c.preview)), ease_mark_colour) << c.what;
            EXPECT_LT(ease_mark_pixel(c.preview).x(), picture.width() / 2) << c.what;
            EXPECT_GT(ease_mark_pixel(c.program).x(), picture.width() / 2) << c.what;
        }
    }
}

TEST(ParamFormTables, EndModesOfCurvesAndRows)
{
    // Only the height at the end asked for counts: 1 gives 265, 0 gives 521, anything between
    // gives 0. So 0.25 to 0.0 answers 0 for its first point and 521 for its last.
    struct CASE {
        double first_y, last_y;
        int mode_of_first, mode_of_last;
    } cases[] = {{1.0, 0.5, 265, 0}, {0.0, 0.5, 521, 0}, {0.5, 1.0, 0, 265}, {0.25, 0.0, 0, 521}};
    for (const CASE& c : cases) {
        const KPTR<CURVE> curve = plain_curve(c.first_y, c.last_y);
        EXPECT_EQ(end_mode_of_curve(curve.get(), false), c.mode_of_first) << c.first_y;
        EXPECT_EQ(end_mode_of_curve(curve.get(), true), c.mode_of_last) << c.last_y;
    }
    EXPECT_EQ(end_mode_of_curve(nullptr, false), 0);

    struct ROW {
        bool vertical;
        int mode;
        double first, second;
    } rows[] = {{false, 0, 1.0, 0.0}, {false, 265, 1.0, 0.5}, {false, 521, 0.0, 0.5}, {true, 4, 1.0, 0.0},
                {true, 521, 0.0, 0.5}, {true, 0, 0.0, 0.0} /* no such vertical row */, {false, 9, 0.0, 0.0}};
    for (const ROW& r : rows) {
        // No row expects -1, so an output left unwritten for an unknown mode would show; both must
        // come back as 0.
        double first = -1, second = -1;
        get_end_mode_values(r.vertical, r.mode, &first, &second);
        EXPECT_EQ(first, r.first) << r.vertical << " " << r.mode;
        EXPECT_EQ(second, r.second) << r.vertical << " " << r.mode;
    }
}
} // namespace
