#include "geometry/bezier.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace
{
// Squared distance as the search measures it: x-y plane, y divided by the aspect.
double measured(const DPOINT3& a, const DPOINT3& b, double aspect)
{
    const double dx = a.x - b.x, dy = (a.y - b.y) / aspect;
    return dx * dx + dy * dy;
}

// The point of the curve nearest to the target by dense sampling, independent of the
// subdivision: the cubic in Bernstein form.
struct SAMPLED {
    double t;
    double distance;
};
SAMPLED brute_force(const BEZIER_SEGMENT& s, const DPOINT3& target, double aspect, int steps)
{
    SAMPLED best{0.0, INFINITY};
    for (int i = 0; i <= steps; ++i) {
        const double u = double(i) / steps, v = 1.0 - u;
        const double b0 = v * v * v, b1 = 3 * v * v * u, b2 = 3 * v * u * u, b3 = u * u * u;
        const DPOINT3 p(b0 * s.p0.x + b1 * s.p1.x + b2 * s.p2.x + b3 * s.p3.x,
                        b0 * s.p0.y + b1 * s.p1.y + b2 * s.p2.y + b3 * s.p3.y, 0.0);
        const double d = measured(p, target, aspect);
        if (d < best.distance)
            best = {u, d};
    }
    return best;
}
} // namespace

TEST(BezierSegment, NewSegmentStartsAtItsFirstPoint)
{
    const BEZIER_SEGMENT s = bezier_segment({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    EXPECT_EQ(s.t0, 0.0);
    EXPECT_EQ(s.t1, 1.0);
    EXPECT_EQ(s.target, DPOINT3(1, 2, 3));
    EXPECT_EQ(s.nearest, DPOINT3(1, 2, 3));
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.distance, 0.0);
}

TEST(BezierSegment, Flatness)
{
    struct CASE {
        const char* name;
        DPOINT3 p0, p1, p2, p3;
        double expected;
    };
    const CASE cases[] = {
        {"straight, evenly spaced", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0.0},
        {"all four points coincide", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, 0.0},
        // second differences (0,100) and (0,100); spans |p0-p2| = |p1-p3| = sqrt(2)*100
        {"arch", {0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}, 100.0 / std::sqrt(20000.0)},
        // second difference in z only: 2*p1 - p0 - p2 = (0, 0, 8)
        {"bent in z", {0, 0, 0}, {1, 0, 4}, {2, 0, 0}, {3, 0, 0}, 8.0 / std::sqrt(4.0 + 16.0)},
        {"spans below 1e-7", {0, 0, 0}, {0, 0, 5e-8}, {0, 0, 0}, {0, 0, 5e-8}, 0.0},
    };
    for (const CASE& c : cases)
        EXPECT_NEAR(BEZIER_SEGMENT(c.p0, c.p1, c.p2, c.p3).Flatness(), c.expected, 1e-12) << c.name;
}

TEST(BezierSegment, SplitAndPointAtAgree)
{
    const BEZIER_SEGMENT s({0, 0, 0}, {10, 40, 2}, {60, -20, 4}, {100, 30, 6});
    for (double u : {0.0, 0.25, 0.5, 0.8, 1.0}) {
        BEZIER_SEGMENT left, right;
        s.Split(u, left, right);
        const DPOINT3 at = s.PointAt(u);
        EXPECT_EQ(left.p0, s.p0);
        EXPECT_EQ(right.p3, s.p3);
        EXPECT_EQ(left.p3, right.p0);
        EXPECT_NEAR(left.p3.x, at.x, 1e-12);
        EXPECT_NEAR(left.p3.y, at.y, 1e-12);
        EXPECT_NEAR(left.p3.z, at.z, 1e-12);
        // The halves trace the same curve: the middle of each maps back onto the whole.
        if (u > 0.0 && u < 1.0) {
            const DPOINT3 a = left.PointAt(0.5), b = s.PointAt(u * 0.5);
            const DPOINT3 c = right.PointAt(0.5), d = s.PointAt(u + (1 - u) * 0.5);
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            EXPECT_NEAR(c.x, d.x, 1e-9);
            EXPECT_NEAR(c.y, d.y, 1e-9);
        }
    }
}

TEST(BezierSegment, SplitIntoItselfKeepsTheEnds)
{
    BEZIER_SEGMENT s({0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0});
    BEZIER_SEGMENT right;
    s.Split(0.5, s, right);   // the left part written over the segment itself
    EXPECT_EQ(s.p0, DPOINT3(0, 0, 0));
    EXPECT_EQ(right.p3, DPOINT3(100, 0, 0));
    EXPECT_EQ(s.p3, DPOINT3(50, 75, 0));
}

TEST(BezierSegment, NearestOnTheArchTiesToTheLeftHalf)
{
    BEZIER_SEGMENT s({0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0});
    s.SetTarget(50, 200, 0);
    s.FindNearest(0, 1.0);
    EXPECT_DOUBLE_EQ(s.t, 0.5);
    EXPECT_DOUBLE_EQ(s.nearest.x, 50.0);
    EXPECT_DOUBLE_EQ(s.nearest.y, 75.0);
    EXPECT_DOUBLE_EQ(s.distance, 125.0 * 125.0);
}

TEST(BezierSegment, StraightAndDegenerateSegmentsAreSolvedAsChords)
{
    BEZIER_SEGMENT straight({0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0});
    straight.SetTarget(12, 5, 0);
    straight.FindNearest(0, 1.0);
    EXPECT_DOUBLE_EQ(straight.t, 0.4);
    EXPECT_DOUBLE_EQ(straight.nearest.x, 12.0);
    EXPECT_DOUBLE_EQ(straight.distance, 25.0);

    BEZIER_SEGMENT point({7, 7, 0}, {7, 7, 0}, {7, 7, 0}, {7, 7, 0});
    point.SetTarget(10, 11, 0);
    point.FindNearest(0, 1.0);
    EXPECT_EQ(point.t, 0.0);
    EXPECT_EQ(point.nearest, DPOINT3(7, 7, 0));
    EXPECT_DOUBLE_EQ(point.distance, 25.0);
}

TEST(BezierSegment, TargetsBeyondTheEndsClampToThem)
{
    BEZIER_SEGMENT s({0, 0, 0}, {30, 50, 0}, {70, 50, 0}, {100, 0, 0});
    s.SetTarget(-500, -10, 0);
    s.FindNearest(0, 1.0);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.nearest, DPOINT3(0, 0, 0));
    s.SetTarget(900, -10, 0);
    s.FindNearest(0, 1.0);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(s.nearest, DPOINT3(100, 0, 0));
}

TEST(BezierSegment, WildInputEndsTheSearch)
{
    // Not-a-number and infinite points must neither recurse without end nor crash.
    const double nan = std::nan(""), inf = INFINITY;
    BEZIER_SEGMENT a({0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {2, 0, 0});
    a.SetTarget(1, 1, 0);
    a.FindNearest(0, 1.0);
    BEZIER_SEGMENT b({0, 0, 0}, {inf, 0, 0}, {1, -inf, 0}, {2, 0, 0});
    b.SetTarget(1, 1, 0);
    b.FindNearest(0, 1.0);
    EXPECT_GE(b.t, 0.0);
    EXPECT_LE(b.t, 1.0);
    // A zero aspect counts as 1 rather than dividing by zero.
    BEZIER_SEGMENT c({0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0});
    c.SetTarget(50, 200, 0);
    c.FindNearest(0, 0.0);
    EXPECT_DOUBLE_EQ(c.t, 0.5);
}

// Random segments against dense sampling. The search takes pieces flatter than 0.1 as
// their chords; such a piece bends away from its chord by less than 0.1 times its span,
// which is at most the longest leg of the control polygon (all measured with y / aspect).
TEST(BezierSegment, NearestAgreesWithBruteForce)
{
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> coordinate(-200.0, 200.0);
    const auto point = [&] { return DPOINT3(coordinate(random), coordinate(random), 0.0); };
    for (double aspect : {1.0, 0.5, 2.0}) {
        for (int round = 0; round < 300; ++round) {
            BEZIER_SEGMENT s(point(), point(), point(), point());
            const DPOINT3 target = point();
            s.target = target;
            s.FindNearest(0, aspect);
            const SAMPLED reference = brute_force(s, target, aspect, 20000);
            // The reported point lies on the curve at the reported parameter.
            const DPOINT3 at = s.PointAt(s.t);
            ASSERT_NEAR(at.x, s.nearest.x, 1e-6);
            ASSERT_NEAR(at.y, s.nearest.y, 1e-6);
            const double leg = std::sqrt(std::max({measured(s.p0, s.p1, aspect), measured(s.p1, s.p2, aspect),
                                                   measured(s.p2, s.p3, aspect)}));
            const double tolerance = BEZIER_SEGMENT::flat_enough * leg;
            const double found = std::sqrt(measured(s.nearest, target, aspect));
            const double best = std::sqrt(reference.distance);
            ASSERT_LE(found, best + tolerance) << "round " << round << " aspect " << aspect;
            ASSERT_NEAR(std::sqrt(s.distance), best, tolerance) << "round " << round << " aspect " << aspect;
        }
    }
}

TEST(NearestOnChord, ProjectsWithTheAspect)
{
    struct CASE {
        const char* name;
        DPOINT3 a, b, target;
        double aspect, u, distance;
    };
    const CASE cases[] = {
        {"middle", {0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 1.0, 0.5, 9.0},
        {"before the start", {0, 0, 0}, {10, 0, 0}, {-4, 3, 0}, 1.0, 0.0, 25.0},
        {"beyond the end", {0, 0, 0}, {10, 0, 0}, {14, 3, 0}, 1.0, 1.0, 25.0},
        {"coinciding ends", {2, 2, 0}, {2, 2, 0}, {5, 6, 0}, 1.0, 0.0, 25.0},
        // y divided by 2: the chord runs to (0, 5), the target sits at (0, 2.5)
        {"aspect halves y", {0, 0, 0}, {0, 10, 0}, {3, 5, 0}, 2.0, 0.5, 9.0},
        {"z is ignored", {0, 0, 0}, {10, 0, 100}, {5, 0, -50}, 1.0, 0.5, 0.0},
    };
    for (const CASE& c : cases) {
        double distance = -1;
        DPOINT3 point;
        const double u = nearest_on_chord(c.a, c.b, c.target, c.aspect, &distance, &point);
        EXPECT_DOUBLE_EQ(u, c.u) << c.name;
        EXPECT_DOUBLE_EQ(distance, c.distance) << c.name;
        EXPECT_DOUBLE_EQ(point.x, c.a.x + (c.b.x - c.a.x) * c.u) << c.name;
    }
}
