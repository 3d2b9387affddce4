// Arrow-key nudges: the steps, the scope of the modifiers, and the command each arrow
// forms in each arrow mode, as the command text a macro would learn.
#include "editviews/titleview/nudge.h"
#include "support/language_support.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Checks the pure step functions with no list or window. In both kinds of step the first argument
// picks fine (1) or coarse (0); for moves the second picks pixels (1) or screen units (0), and the
// world height counts only for screen units.
TEST(Nudge, StepsByUnitAndSize)
{
    // Pixels: 1 fine, 10 coarse, in pixels; screen units: 0.2 % or 2 % of the world height.
    EXPECT_EQ(nudge_move_step(1, 1, 480.0).amount, 1.0);
    EXPECT_EQ(nudge_move_step(0, 1, 480.0).amount, 10.0);
    // The flag travels with the amount, because 10 alone does not say whether it is pixels or
    // world units; the command text turns it into -pixel.
    EXPECT_EQ(nudge_move_step(0, 1, 480.0).pixel, 1);
    // 480 * 0.002 = 0.96 and 480 * 0.02 = 9.6. These are computed fractions, so they are compared
    // within rounding; the pixel steps are whole numbers and are compared exactly.
    EXPECT_DOUBLE_EQ(nudge_move_step(1, 0, 480.0).amount, 0.96);
    EXPECT_DOUBLE_EQ(nudge_move_step(0, 0, 480.0).amount, 9.6);
    EXPECT_EQ(nudge_move_step(1, 0, 480.0).pixel, 0);
    EXPECT_EQ(unit_step(1), 1.0);
    EXPECT_EQ(unit_step(0), 10.0);
    EXPECT_EQ(scale_step(1), 1.01);
    EXPECT_EQ(scale_step(0), 1.1);
    // Up one coarse step and down one gives the size back.
    const double f = scale_step(0);
    // The way down is the reciprocal, 1 / 1.1 = .909091, not 0.9: 1.1 * 0.9 would leave 0.99, and
    // the size would drift with each pair of nudges.
    EXPECT_NEAR(1.0 * f * (1.0 / f), 1.0, 1e-15);
}

TEST(Nudge, TheScopeOfTheModifiers)
{
    // With no modifier and no selection the answer is still nudge_selected. nudge_command settles
    // it from has_selection: right then moves the rowend and up becomes shift_row.
    EXPECT_EQ(nudge_scope(false, false, false, false), nudge_selected);
    EXPECT_EQ(nudge_scope(true, false, false, false), nudge_rowend);
    EXPECT_EQ(nudge_scope(false, true, false, false), nudge_row);
    EXPECT_EQ(nudge_scope(false, false, true, false), nudge_field);
    // A selection is always what moves.
    EXPECT_EQ(nudge_scope(true, false, false, true), nudge_selected);
}

struct CASE {
    const char* name;
    NUDGE_INPUT input;
    const char* text;   // the learned command; empty: none
};

// Fields not set here keep the defaults of NUDGE_INPUT, and the expected texts rely on them: a
// coarse step in pixels, hence 10. and -pixel. The height of 480 matters only to the case that
// switches to screen units.
NUDGE_INPUT with(NUDGE_ARROW arrow, int mode, bool selection, int what = nudge_selected)
{
    NUDGE_INPUT in;
    in.arrow = arrow;
    in.arrow_mode = mode;
    in.has_selection = selection;
    in.what = what;
    in.world_height = 480.0;
    return in;
}

TEST(Nudge, TheCommandOfEachArrow)
{
    // Without a selection a move to the right would take the whole rowend; a tab further on in the
    // row ends it there, so what becomes tabend.
    NUDGE_INPUT tab = with(nudge_right, 0, false);
    tab.tab_follows_in_row = true;
    NUDGE_INPUT screen = with(nudge_left, 0, true);
    screen.cursor_unit = 0;
    screen.step_size = 1;
    // Being in a field changes the command only when widening: right gives scale where left still
    // gives size. The right-arrow case copies this input and swaps the arrow.
    NUDGE_INPUT field_left = with(nudge_left, 1, true);
    field_left.current_is_field = true;
    NUDGE_INPUT curve_up = with(nudge_up, 1, true);
    curve_up.on_baseline_curve = true;
    // Ctrl moves the factor from s, which sizes both ways, to sy, so the width stays.
    NUDGE_INPUT ctrl_down = with(nudge_down, 1, true);
    ctrl_down.ctrl = true;
    // A vertical field swaps the axes: left and right change the leading, up and down the kerning.
    // Left gives +10, since the next line lies to the left, and the command gains -select.
    NUDGE_INPUT vertical_left = with(nudge_left, 3, true);
    vertical_left.vertical_field = true;
    NUDGE_INPUT vertical_down = with(nudge_down, 3, true);
    vertical_down.vertical_field = true;
    // The texts are compared whole, so they also fix the number format: whole numbers end in a
    // dot, a leading zero is dropped (-.96), and 1 / 1.1 is cut to six digits. Modes 1 and 2 fall
    // back to moving only when nothing is selected and no key names a scope; with nudge_row the
    // row is sized even without a selection.
    const CASE cases[] = {
        // Moves: with a selection the selection; without, the rest of the row.
        {"right moves the selection", with(nudge_right, 0, true), "position x=10. y=0. what=selected -pixel"},
        {"left in screen units fine", screen, "position x=-.96 y=0. what=selected"},
        {"right moves the row's end", with(nudge_right, 0, false), "position x=10. y=0. what=rowend -pixel"},
        {"right moves up to the next tab", tab, "position x=10. y=0. what=tabend -pixel"},
        {"key 214 moves the field", with(nudge_left, 0, false, nudge_field), "position x=-10. y=0. what=field -pixel"},
        {"up shifts the row", with(nudge_up, 0, false), "shift_row amount=10. -pixel"},
        {"down with key 213 shifts the row", with(nudge_down, 0, false, nudge_row), "shift_row amount=-10. -pixel"},
        {"up moves the selection", with(nudge_up, 0, true), "position x=0. y=10. what=selected -pixel"},
        {"up with key 212 moves the row's end", with(nudge_up, 0, false, nudge_rowend),
         "position x=0. y=10. what=rowend -pixel"},
        // Other modes with nothing selected move.
        {"scale without a selection moves", with(nudge_up, 1, false), "shift_row amount=10. -pixel"},
        {"rotate without a selection moves", with(nudge_right, 2, false), "position x=10. y=0. what=rowend -pixel"},
        // Scale and width.
        {"left narrows", with(nudge_left, 1, true), "size s=1. sx=.909091 sy=1. pin=nw what=selected"},
        {"right widens a field", [&] { NUDGE_INPUT in = field_left; in.arrow = nudge_right; return in; }(),
         "scale s=1. sx=1.1 sy=1. pin=nw what=selected"},
        {"left narrows a field", field_left, "scale s=1. sx=.909091 sy=1. pin=nw what=selected"},
        {"up grows", with(nudge_up, 1, true), "size s=1.1 sx=1. sy=1. pin=sw what=selected"},
        {"up on a baseline curve", curve_up, "size s=1.1 sx=1. sy=1. pin=none what=selected"},
        {"ctrl+down lowers the height", ctrl_down, "size s=1. sx=1. sy=.909091 pin=sw what=selected"},
        {"a row's size with key 213", with(nudge_down, 1, false, nudge_row),
         "size s=.909091 sx=1. sy=1. pin=sw what=row"},
        // Rotate and skew.
        {"left skews back", with(nudge_left, 2, true), "skew skew=-10. pin=sw what=selected"},
        {"right skews", with(nudge_right, 2, true), "skew skew=10. pin=sw what=selected"},
        {"up rotates", with(nudge_up, 2, true), "rotate rz=10. what=selected"},
        {"down rotates back", with(nudge_down, 2, true), "rotate rz=-10. what=selected"},
        // Kerning and leading.
        {"left kerns closer", with(nudge_left, 3, true), "kern kern=-10. direction=right what=selected -pixel"},
        {"right kerns apart", with(nudge_right, 3, true), "kern kern=10. direction=right what=selected -pixel"},
        {"up leads closer", with(nudge_up, 3, true), "leading amount=-10. direction=down -pixel"},
        {"down leads apart", with(nudge_down, 3, true), "leading amount=10. direction=down -pixel"},
        {"left in a vertical field leads", vertical_left, "leading amount=10. direction=down -select -pixel"},
        {"down in a vertical field kerns", vertical_down, "kern kern=10. direction=right what=selected -pixel"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    for (const CASE& c : cases)
        EXPECT_EQ(nudge_command(c.input).CommandText(), QString::fromLatin1(c.text)) << c.name;
}

TEST(Nudge, TheTabUnderTheCursorMovesItsStop)
{
    NUDGE_INPUT in = with(nudge_left, 0, false);
    in.cursor_on_tab = true;
    // The cursor on a tab takes precedence over the rowend move that the same arrow would
    // otherwise give.
    const NUDGE_COMMAND command = nudge_command(in);
    EXPECT_EQ(command.kind, NUDGE_COMMAND::move_tab_stop);
    EXPECT_EQ(command.x, -10.0);
    EXPECT_EQ(command.pixel, 1);
    // There is no command text for a tab stop, so a caller has to look at kind and use x and pixel
    // itself; running the text alone would do nothing.
    EXPECT_TRUE(command.CommandText().isEmpty());
    // A scale or size makes the style window forget its fixed aspect; a move does not.
    EXPECT_TRUE(nudge_command(with(nudge_up, 1, true)).clears_fixed_aspect);
    EXPECT_FALSE(nudge_command(with(nudge_up, 0, true)).clears_fixed_aspect);
}
} // namespace
