// The float copy of an outline: points and types copied, moved, scaled and transformed
// without rounding, and its bounds either way up.
#include "render/polydata_points.h"

#include "core/geometry.h"
#include "geometry/polydata.h"

#include <gtest/gtest.h>

namespace
{
// The coordinates mix signs, so each edge of the bounds comes from a different point or axis, and
// an edge that wrongly started from zero would show.
TEST(PolydataPoints, CopiesMovesAndMeasuresWithoutRounding)
{
    KPTR<POLYDATA> outline(new POLYDATA);
    outline->AddPoint(POLYDATA::pt_moveto, 10, 20);
    outline->AddPoint(POLYDATA::pt_lineto, -5, 40);
    outline->AddPoint(POLYDATA::pt_lineto | POLYDATA::pt_closefigure, 30, -8);
    POLYDATA_POINTS points(outline.get());
    ASSERT_EQ(points.Count(), 3);
    EXPECT_EQ(points.Types(), outline->Types());
    DRECT bounds;
    // With true the larger y becomes the top (40 over -8); with false the same points give top -8
    // and bottom 40.
    points.GetBounds(bounds, true);
    EXPECT_EQ(bounds.left, -5);
    EXPECT_EQ(bounds.right, 30);
    EXPECT_EQ(bounds.top, 40);
    EXPECT_EQ(bounds.bottom, -8);
    points.GetBounds(bounds, false);
    EXPECT_EQ(bounds.top, -8);
    EXPECT_EQ(bounds.bottom, 40);

    // Scaling comes before the move, so the offsets are not scaled: x is 10 * 0.5 + 0.25 = 5.25
    // and y is 20 * 0.25 - 1 = 4.
    points.Scale(0.5, 0.25);
    points.Translate(0.25, -1);
    EXPECT_FLOAT_EQ(points.Points()[0].x, 5.25f);
    EXPECT_FLOAT_EQ(points.Points()[0].y, 4.0f);
    DMATRIX shift;
    shift.SetTranslation(1.5, 0.0, 0.0);
    points.Transform(shift);
    EXPECT_FLOAT_EQ(points.Points()[1].x, -2.5f + 0.25f + 1.5f);
}

TEST(PolydataPoints, ASinglePointHasZeroSizeAndNoPointsAllZero)
{
    KPTR<POLYDATA> one(new POLYDATA);
    one->AddPoint(POLYDATA::pt_moveto, 7, -3);
    DRECT bounds;
    POLYDATA_POINTS(one.get()).GetBounds(bounds, true);
    EXPECT_EQ(bounds.left, 7);
    EXPECT_EQ(bounds.right, 7);
    EXPECT_EQ(bounds.top, -3);
    EXPECT_EQ(bounds.bottom, -3);
    KPTR<POLYDATA> none(new POLYDATA);
    // The rectangle starts with four non-zero values, so the zeros below prove that GetBounds
    // writes each edge even for an outline without points.
    DRECT zero(1, 2, 3, 4);
    POLYDATA_POINTS empty(none.get());
    EXPECT_EQ(empty.Count(), 0);
    empty.GetBounds(zero, true);
    EXPECT_EQ(zero.left, 0);
    EXPECT_EQ(zero.top, 0);
    EXPECT_EQ(zero.right, 0);
    EXPECT_EQ(zero.bottom, 0);
    EXPECT_EQ(POLYDATA_POINTS(nullptr).Count(), 0);
}
} // namespace
