#include "spline_fixture.h"

#include "core/world_coords.h"
#include "klang/kval.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/letter.h"
#include "klang/spline.h"
#include "geometry/tform.h"
#include "pixels/color_shader.h"
#include "support/language_support.h"

#include <QString>
#include <cmath>
#include <vector>

namespace
{
// The value the program text gives, as text.
QString text_of(const QString& text)
{
    return ktest::text_or_error(text, ktest::AFTER_ERROR::pop);
}

// The rotation about z of the transform a spline of transforms gives at the time.
double rz_at(const QString& spline, double time)
{
    return text_of(QStringLiteral("$p = splineval (%1) %2 -nonormalize\n$p:rz").arg(spline).arg(time)).toDouble();
}

// Two angles (degrees) that name one rotation.
bool same_angle(double a, double b)
{
    const double d = std::remainder(a - b, 360.0);
    return std::fabs(d) < 1e-6;
}
} // namespace

TEST_F(SplineTest, APointSplineInterpolatesOnlyTheCoordinateThatVaries)
{
    auto* spline = RunAs<SPLINE>("spline (point 0 5 1) lineto (point 10 5 1) (point 40 5 1)");
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->Kind(), SPLINE::object);
    ASSERT_EQ(spline->ParameterCount(), 3);
    ASSERT_NE(spline->ParameterSpline(0), nullptr);
    EXPECT_EQ(spline->ParameterSpline(0)->Kind(), SPLINE::numeric);
    EXPECT_EQ(spline->ParameterSpline(1), nullptr);
    EXPECT_EQ(spline->ParameterSpline(2), nullptr);

    auto* point = RunAs<PT>("splineval (spline (point 0 5 1) lineto (point 10 5 1) (point 40 5 1)) 1.5 -nonormalize");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->point, DPOINT3(25.0, 5.0, 1.0));
    // Geometric times: the distance along the points, here 0, 10 and 40.
    point = RunAs<PT>("splineval (spline (point 0 5 1) lineto (point 10 5 1) (point 40 5 1)) 25 -nonormalize geometric=1");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->point, DPOINT3(25.0, 5.0, 1.0));
    // Points that never move have no distances to scale by: the key times stay.
    point = RunAs<PT>("splineval (spline (point 3 4) lineto (point 3 4)) 0.5 geometric=1");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->point, DPOINT3(3.0, 4.0, 0.0));
    EXPECT_EQ(ErrorOf("splineval (spline 1 2) 0.5 geometric=1"),
              "Scaling based on distance applies to PT or TFORM splines");
}

TEST_F(SplineTest, TransformRotationsTravelTogetherAsOneQuaternion)
{
    struct CASE {
        const char* name;
        const char* spline;
        double time;
        double rz;
        bool either_sense;   // a half turn is as short one way as the other
    };
    const CASE cases[] = {
        {"0 to 180, a quarter", "spline lineto (xform rz=0) (xform rz=180)", 0.25, 45.0, true},
        {"0 to 180, half", "spline lineto (xform rz=0) (xform rz=180)", 0.5, 90.0, true},
        {"0 to 180, three quarters", "spline lineto (xform rz=0) (xform rz=180)", 0.75, 135.0, true},
        // The shorter way round.
        {"0 to 270", "spline lineto (xform rz=0) (xform rz=270)", 0.5, -45.0, false},
        {"0 to 170 (w differs by more than 0.9)", "spline lineto (xform rz=0) (xform rz=170)", 0.5, 85.0, false},
        {"128 to 232 (w equal, opposite hemispheres)", "spline lineto (xform rz=128) (xform rz=232)", 0.5, 180.0, false},
        {"-150 to 150", "spline lineto (xform rz=-150) (xform rz=150)", 0.25, -165.0, false},
        // An mspline key leaves the three angles independent numbers.
        {"with an mspline key", "spline (xform rz=0) (xform rz=270)", 0.5, 135.0, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const double rz = rz_at(QString::fromLatin1(c.spline), c.time);
        EXPECT_TRUE(same_angle(c.either_sense ? std::fabs(rz) : rz, c.rz)) << rz;
    }

    auto* quaternion = RunAs<SPLINE>("spline lineto (xform rz=0) (xform tx=100 rz=90)");
    ASSERT_NE(quaternion, nullptr);
    ASSERT_GT(quaternion->ParameterCount(), 10);
    ASSERT_NE(quaternion->ParameterSpline(7), nullptr);
    EXPECT_EQ(quaternion->ParameterSpline(7)->Kind(), SPLINE::quaternion);
    EXPECT_EQ(quaternion->ParameterSpline(8), nullptr);
    EXPECT_EQ(quaternion->ParameterSpline(9), nullptr);
    EXPECT_NE(quaternion->ParameterSpline(10), nullptr);   // tx
    auto* numbers = RunAs<SPLINE>("spline (xform rz=0) (xform rz=270)");
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->ParameterSpline(7), nullptr);
    ASSERT_NE(numbers->ParameterSpline(9), nullptr);
    EXPECT_EQ(numbers->ParameterSpline(9)->Kind(), SPLINE::numeric);

    auto* middle = RunAs<TFORM>("splineval (spline lineto (xform rz=0) (xform tx=100 rz=90)) 0.5");
    ASSERT_NE(middle, nullptr);
    EXPECT_NEAR(middle->Values().tx, 50.0, 1e-9);
    EXPECT_NEAR(middle->Values().rz, 45.0, 1e-9);
}

TEST_F(SplineTest, KeysThatDoNotMatchAreRefusedWithTheirMessages)
{
    struct CASE {
        const char* name;
        const char* text;
        const char* error;
    };
    // Node trees in the document: $n a node holding a rectangle, $m one holding an
    // ellipse, $e one holding nothing.
    const char* const trees = "global $n $m $e\n@root = root\n"
                              "$n = node\n$r = rectangle attach=0\nattach $r $n\n"
                              "$m = node\n$o = ellipse attach=0\nattach $o $m\n"
                              "$e = node\n";
    const CASE cases[] = {
        {"a key whose action has one value more", "spline (look (face @white)) (look (face @white) (edge @black))",
         "spline: object mismatch, knot 2 (LOOK)"},
        {"children of another class", "spline $n $n $m", "Spline hierarchy mismatch, child 1 of knot 3"},
        {"a child missing", "spline $n $e", "Spline hierarchy mismatch, child 1 of knot 2"},
        {"under a.keyframe", "command a.keyframe\nspline $n $m\nend\na.keyframe",
         "Keyframe mismatch, node 1 of keyframe 2"},
        {"under halo_anim", "command halo_anim\nspline $n $m\nend\nhalo_anim", "Keyframe mismatch, letter 1 of keyframe 2"},
        {"children beyond the first key's are ignored", "spline $e $n", "no error"},
    };
    Run(QString::fromLatin1(trees));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = ErrorOf(QString::fromLatin1(c.text));
        EXPECT_TRUE(error.endsWith(QString::fromLatin1(c.error))) << error.toStdString();
    }
}

TEST_F(SplineTest, SplinevalAttachesOrDetachesTheNodeItMakes)
{
    Run("global $a $b\n@root = root\n$a = node (xform tx=0)\n$b = node (xform tx=100)");
    struct CASE {
        const char* options;
        bool parent;
    };
    const CASE cases[] = {{"-noattach", false}, {"", true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.options);
        auto* node = RunAs<DNODE>(QStringLiteral("splineval (spline $a lineto $b) 0.5 %1").arg(c.options));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetParent() != nullptr, c.parent);
        ASSERT_NE(node->GetTform(false), nullptr);
        EXPECT_NEAR(node->GetTform(false)->Values().tx, 50.0, 1e-9);
    }
}

TEST_F(SplineTest, ATreeIsInterpolatedNodeByNode)
{
    // Two keyframes of a text layer: "AB" at two places.
    Run("global $a $b\n@root = root\n"
        "$a = field box=(fbox 10 -10 -100 100)\ntype \"AB\"\n"
        "$b = field box=(fbox 70 50 -100 100)\n@field_number = 2\ntype \"AB\"");
    auto* spline = RunAs<SPLINE>("spline $a lineto $b");
    ASSERT_NE(spline, nullptr);
    int children = 0;
    for (KNODE* child = spline->GetFirstChild(); child; child = child->GetNext())
        ++children;
    // A and B; the field's own row end is made again by the field when its first letter
    // comes, so a child spline for it would make a second.
    EXPECT_EQ(children, 2);

    auto* field = RunAs<FIELD>("splineval (spline $a lineto $b) 0.5");
    ASSERT_NE(field, nullptr);
    const DRECT& box = field->GetBox();
    EXPECT_NEAR(box.top, 40.0, 1e-9);
    EXPECT_NEAR(box.bottom, 20.0, 1e-9);
    QString codes;
    for (KNODE* child = field->GetFirstChild(); child; child = child->GetNext())
        if (auto* letter = dynamic_cast<LETTER*>(child))
            codes += QChar(letter->Code());
    EXPECT_EQ(codes, QStringLiteral("AB\n"));
    // The attach node of the document is what it was before.
    EXPECT_EQ(ErrorOf("type \"C\""), QStringLiteral("no error"));
}

TEST_F(SplineTest, ValuesThatOvershootTheirRangeAreClampedWhileSplinevalRuns)
{
    // A tcb run 0, 100, 100 rises past 100 between its last two keys; a colour made from
    // such a value would be refused outside splineval.
    const char* const spline = "spline tcb (rgb 0 0 0) (rgb 100 100 100) (rgb 100 100 100)";
    EXPECT_GT(Number("splineval (spline tcb 0 100 100) 1.5 -nonormalize"), 100.0);
    auto* colour = RunAs<KCOLOR>(QStringLiteral("splineval (%1) 1.5 -nonormalize").arg(spline));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Component(0), 1.0);   // kept as 0..1: 100 percent, the bound
    EXPECT_NE(ErrorOf("rgb 106 0 0"), QStringLiteral("no error"));
}

TEST_F(SplineTest, TreesTooDeepForTheStackAreRefused)
{
    // A chain of nodes: each level nests a child spline and its sub-splines.
    KPTR<DNODE> top(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    DNODE* at = top.get();
    for (int depth = 0; depth < 1200; ++depth) {
        auto* child = new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1);
        at->AttachLastChild(child);
        at = child;
    }
    KVAL key;
    k_set_object(top.get(), key);
    std::vector<KVAL> list = {key, key};
    EXPECT_EQ(ktest::raised([&] { KPTR<SPLINE> spline(cmd_spline(list.data(), 2, SPLINE_BUILD_PARAMS())); }),
              "spline: objects nested too deeply");
    // A shallow chain is fine.
    top->DetachChildren();
    KPTR<SPLINE> shallow(cmd_spline(list.data(), 2, SPLINE_BUILD_PARAMS()));
    EXPECT_EQ(shallow->Kind(), SPLINE::object);
}
