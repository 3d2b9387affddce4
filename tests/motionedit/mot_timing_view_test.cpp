// The motion window's timing view: its slider and timeline mappings for a width (the knob
// drawn where it was set, a pane narrower than its margins editing nothing) and the drag
// tool tip's seconds and frames. (The bars dragged with the mouse in the real program:
// tests/app.)
#include "core/int_string.h"
#include "motion/motion_obj.h"
#include "motion/motion_timing.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/window/mot_timing_view.h"

#include <cmath>
#include <QString>
#include <gtest/gtest.h>

namespace
{
TEST(TimingGeometry, MapsTheSliderAndTimelineForAWidth)
{
    const TIMING_GEOMETRY g(400);
    EXPECT_EQ(g.slider_left, 193);
    EXPECT_EQ(g.slider_right, 207);
    struct CASE {
        int x;
        double relation;
    } cases[] = {{200, 0.0}, {7, 1.0}, {0, 1.0}, {399, -5.0}, {600, -5.0}, {207, -0.1823}};
    for (const CASE& c : cases)
        EXPECT_NEAR(g.XToRelation(c.x), c.relation, 1e-4) << c.x;
    // A knob set from a point is drawn at that point, so touching it does not move it.
    for (int x = 7; x <= g.slider_left; ++x)
        EXPECT_EQ(g.RelationToX(g.XToRelation(x)), x) << x;
    EXPECT_EQ(g.TimeToX(0.5), 18 + 182);
    EXPECT_DOUBLE_EQ(g.XToTime(18, true), 0.0);
    EXPECT_DOUBLE_EQ(g.XToTime(500, true), 1.0);

    // Narrower than its margins: nothing to edit and no time that is not a number.
    const TIMING_GEOMETRY narrow(30);
    EXPECT_FALSE(narrow.Editable());
    EXPECT_TRUE(std::isfinite(narrow.XToTime(25, false)));
    EXPECT_TRUE(std::isfinite(narrow.XToRelation(25)));
}

TEST(TimingGeometry, WritesDragTimesInSecondsAndFrames)
{
    const double frames = motion_duration_frames(0, 3.0, 60);
    EXPECT_DOUBLE_EQ(frames, 90.0);
    EXPECT_DOUBLE_EQ(motion_duration_frames(1, 5.0, 60), 5.0);
    struct CASE {
        int kind;
        double in, out;
        QString text;
    } cases[] = {
        {TIMING_REGION::in_handle, 0.5, 0.75, "In 1;15s Dur 0;22s"},
        {TIMING_REGION::out_handle, 0.5, 1.0, "Out 3;0s Dur 1;15s"},
        {TIMING_REGION::bar, 0.0, 0.5, "In 0;0s Out 1;15s"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(format_timing_drag_text(c.kind, c.in, c.out, frames, 60), c.text);
}
} // namespace
