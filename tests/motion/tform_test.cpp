/*
 * Checks the transform object behind the `xform` command: its values, the matrix built from them,
 * the plane check, copying, rescaling and archiving. Expected results come from a point mapping
 * that uses no matrix, from tables of worked values and from archive bytes put together by hand.
 * Transforms made by ARGS::Make pass through the command, and so through the plane check and the
 * temporary list, while those made with `new TFORM` are changed by Set operations that leave 3-D
 * values alone. The fixture resets messages and hooks around each test and then counts the
 * transforms still alive, so a test must hold its objects in a KPTR or leave them on the temporary
 * list.
 */
#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "klang/kquat.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "support/language_support.h"

#include <QByteArray>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace
{
constexpr double pi = std::numbers::pi;
// Marks an argument as not given; a Set operation leaves the value for such an argument as it was,
// unless the overall scale s changes it.
constexpr double U = TFORM::unset;

using VEC = std::array<double, 3>;

// The parameters of `xform` in its order, defaults as the command gives them.
struct ARGS {
    // Scales default to 1 and everything else to 0. The overall scale s has no field of its own in
    // XFORM_PARAMS: the command multiplies it into sx, sy and sz.
    double ox = 0, oy = 0, oz = 0, s = 1, sx = 1, sy = 1, sz = 1, rx = 0, ry = 0, rz = 0, tx = 0, ty = 0, tz = 0;
    double kxy = 0, kxz = 0, kyx = 0, kyz = 0, kzx = 0, kzy = 0;
    int32_t local = 0;

    // The result is on the temporary list, so the caller must not delete it. The plane check has
    // already run and may have posted a status message.
    TFORM* Make() const
    {
        return cmd_xform(ox, oy, oz, s, sx, sy, sz, rx, ry, rz, tx, ty, tz, kxy, kxz, kyx, kyz, kzx, kzy, local);
    }
};

// A point through a transform, step by step as the parameters describe it (row vectors):
// translate, minus the origin, scale, skew, yaw about y, pitch about x, roll about z, plus
// the origin. Independent of DMATRIX.
VEC reference_map(const XFORM_PARAMS& v, VEC p)
{
    // The parameters hold degrees, the standard functions take radians.
    const double d = pi / 180.0;
    p = {p[0] + v.tx - v.ox, p[1] + v.ty - v.oy, p[2] + v.tz - v.oz};
    p = {p[0] * v.sx, p[1] * v.sy, p[2] * v.sz};
    // The braces are evaluated in full before p is assigned, so all three sums use the unskewed
    // coordinates. Updating p one component at a time would feed the new x into y and z. With kxy
    // = 45 the point (0, 10, 0) moves to (10, 10, 0).
    p = {p[0] + p[1] * std::tan(v.kxy * d) + p[2] * std::tan(v.kxz * d),
         p[1] + p[0] * std::tan(v.kyx * d) + p[2] * std::tan(v.kyz * d),
         p[2] + p[0] * std::tan(v.kzx * d) + p[1] * std::tan(v.kzy * d)};
    const auto turn = [](double a, double b, double angle) {
        // Right-handed turn in the plane (a, b): a toward b.
        return std::array<double, 2>{a * std::cos(angle) - b * std::sin(angle), a * std::sin(angle) + b * std::cos(angle)};
    };
    // The plane is given as (z, x), so element 0 of the result is the new z and element 1 the new
    // x. The three turns do not commute; yaw, pitch, roll is the order the matrix must match.
    auto zx = turn(p[2], p[0], v.ry * d);   // about y: z toward x
    p = {zx[1], p[1], zx[0]};
    auto yz = turn(p[1], p[2], v.rx * d);   // about x: y toward z
    p = {p[0], yz[0], yz[1]};
    auto xy = turn(p[0], p[1], v.rz * d);   // about z: x toward y
    p = {xy[0], xy[1], p[2]};
    return {p[0] + v.ox, p[1] + v.oy, p[2] + v.oz};
}

// Transform changes the point in place, so it works on a copy and p stays usable for the
// reference.
VEC through(const DMATRIX& m, const VEC& p)
{
    DPOINT3 q(p[0], p[1], p[2]);
    q.Transform(m);
    return {q.x, q.y, q.z};
}

// The seed is fixed and each test makes its own RANDOM, so a failure repeats from run to run. The
// distribution's output depends on the standard library, so no test may rely on particular values.
struct RANDOM {
    std::mt19937_64 engine{77031};
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine); }
};

// A transform with random values, 3-D ones included: the Set operations do not flatten.
KPTR<TFORM> random_tform(RANDOM& r)
{
    KPTR<TFORM> t(new TFORM);
    t->SetOrigin(r.uniform(-300, 300), r.uniform(-200, 200), r.uniform(-50, 50), false);
    t->SetTranslation(r.uniform(-300, 300), r.uniform(-200, 200), r.uniform(-50, 50), false);
    // The scales stay at 0.2 or more because a zero scale would leave the matrix without an
    // inverse, which RandomMatricesInvert needs. The overall scale is left unset so that the three
    // axes keep their own values.
    t->SetScale(U, r.uniform(0.2, 3), r.uniform(0.2, 3), r.uniform(0.2, 3), false);
    t->SetRotation(r.uniform(-80, 80), r.uniform(-170, 170), r.uniform(-170, 170), false);
    t->SetSkew(r.uniform(-30, 30), r.uniform(-30, 30), r.uniform(-30, 30), r.uniform(-30, 30), r.uniform(-30, 30),
               r.uniform(-30, 30), false);
    return t;
}

// Holds the last text given to the status hook. It is a global because the hook's lambda captures
// nothing.
QString g_status_seen;

// Gives each test an empty message and a status hook that records its text, and checks for leaked
// transforms afterwards.
class TformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The message text is shared by the whole program, so one left by an earlier test would
        // otherwise be taken for this test's own.
        set_message_text(QString());
        ERROR_UI_HOOKS hooks;
        hooks.status_text = [](const QString& text) { g_status_seen = text; };
        set_error_ui_hooks(hooks);
        g_status_seen.clear();
    }
    void TearDown() override
    {
        // Default hooks replace those a test installed, so its lambdas are not called by later
        // tests.
        set_error_ui_hooks(ERROR_UI_HOOKS());
        set_tform_hooks(TFORM_HOOKS());
        // Must come before the count: transforms made by ARGS::Make and sysvar_identity are still
        // on the list. KPTR locals of the test body are already gone at this point. The limit is 1
        // rather than 0 because the shared identity may or may not have been made yet.
        KOBJ::FreeTempList();
        // The shared identity, once made, stays for the run.
        EXPECT_LE(TFORM::kclass_TFORM.instance_count, 1) << "a transform leaked";
    }
};

// The start shared by all complaints of the plane check; the tests add the name of the value and
// an exclamation mark.
const char* const prefix = "Only two-dimensional XFORMs permitted -- no ";
} // namespace

// Compares the matrix with reference_map on three random points for each of 200 transforms.
TEST_F(TformTest, MatrixMapsPointsAsTheParametersSay)
{
    RANDOM r;
    for (int i = 0; i < 200; ++i) {
        KPTR<TFORM> t = random_tform(r);
        for (int k = 0; k < 3; ++k) {
            const VEC p{r.uniform(-100, 100), r.uniform(-100, 100), r.uniform(-100, 100)};
            const VEC expected = reference_map(t->Values(), p);
            const VEC got = through(t->Matrix(), p);
            // The tolerance grows with the coordinate: 1e-8 near zero, about 1e-6 at 100.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], expected[c], 1e-8 * (1.0 + std::fabs(expected[c])));
        }
    }
}

TEST_F(TformTest, RandomMatricesInvert)
{
    RANDOM r;
    for (int i = 0; i < 200; ++i) {
        KPTR<TFORM> t = random_tform(r);
        // Invert works in place, so it gets a copy and the original matrix remains for the
        // products. Both orders of the product are checked.
        DMATRIX inverse = t->Matrix();
        ASSERT_EQ(inverse.Invert(), 1);
        EXPECT_TRUE(t->Matrix().Product(inverse).EqualsWithin(DMATRIX(), 1e-8));
        EXPECT_TRUE(inverse.Product(t->Matrix()).EqualsWithin(DMATRIX(), 1e-8));
    }
    // A zero scale flattens the transform: no inverse.
    KPTR<TFORM> flat(new TFORM);
    flat->SetScale(U, 0.0, U, U, false);
    DMATRIX m = flat->Matrix();
    EXPECT_EQ(m.Invert(), 0);
}

// The pitch stays within 89 degrees because at 90 yaw and roll turn about the same line and can't
// be told apart. The other two stay within 179 so that an angle can't come back as its equal on
// the other side of 180.
TEST_F(TformTest, RotationsDecomposeIntoAnglesAndBack)
{
    RANDOM r;
    for (int i = 0; i < 200; ++i) {
        const double rx = r.uniform(-89, 89), ry = r.uniform(-179, 179), rz = r.uniform(-179, 179);
        KPTR<TFORM> t(new TFORM);
        t->SetRotation(rx, ry, rz, false);
        double a, b, c;
        // The angles come out as roll, pitch, yaw, so a is compared with rz, b with rx and c with
        // ry. The rotation constructor below takes them in the same order, whereas QuatToAngles
        // gives x, y, z.
        ASSERT_TRUE(t->Matrix().GetRotationAngles(&a, &b, &c));
        EXPECT_NEAR(a, rz, 1e-8);
        EXPECT_NEAR(b, rx, 1e-8);
        EXPECT_NEAR(c, ry, 1e-8);
        EXPECT_TRUE(DMATRIX(DMATRIX::rotation, a, b, c).EqualsWithin(t->Matrix(), 1e-8));
        // And as a quaternion.
        QUAT q;
        QuatFromMatrix(t->Matrix(), q);
        double qx, qy, qz;
        ASSERT_TRUE(QuatToAngles(q, &qx, &qy, &qz));
        EXPECT_NEAR(qx, rx, 1e-8);
        EXPECT_NEAR(qy, ry, 1e-8);
        EXPECT_NEAR(qz, rz, 1e-8);
    }
}

// A relative turn acts before the rotation already there, which in general changes all three
// angles, so matrices are compared and not angles.
TEST_F(TformTest, RelativeRotationComposesWithTheCurrentOne)
{
    struct ROW {
        const char* what;
        double rx, ry, rz;         // current angles
        double dx, dy, dz;         // relative amounts (unset: not given)
        DMATRIX turn;              // the turn that applies before the current rotation
    } rows[] = {
        {"roll on a pitched and yawed rotation", 20, 30, 0, U, U, 15, DMATRIX(DMATRIX::rotation_z, 15)},
        {"pitch on a yawed rotation", 0, 40, 10, -25, U, U, DMATRIX(DMATRIX::rotation_x, -25)},
        {"yaw always adds", 10, 20, 30, U, 12, U, DMATRIX(DMATRIX::rotation_y, 12)},
    };
    for (const ROW& row : rows) {
        KPTR<TFORM> t(new TFORM);
        t->SetRotation(row.rx, row.ry, row.rz, false);
        const DMATRIX before = t->Matrix();
        // With row vectors the left factor acts first, so row.turn.Product(before) is the turn
        // followed by the old rotation. Yaw can simply add because it already leads the order: 20
        // and 12 give a yaw of 32, with the pitch and roll after it untouched.
        t->SetRotation(row.dx, row.dy, row.dz, true);
        EXPECT_TRUE(t->Matrix().EqualsWithin(row.turn.Product(before), 1e-8)) << row.what;
    }
    // Without yaw and pitch the angles simply add.
    KPTR<TFORM> t(new TFORM);
    t->SetRotation(U, U, 30, false);
    t->SetRotation(U, U, 15, true);
    EXPECT_EQ(t->Values().rz, 45.0);
    // The roll of 45 does not stand in the way: pitch comes before roll in the order, so a pitch
    // put in front of a pure roll is just rx = 10.
    t->SetRotation(10, U, U, true);
    EXPECT_EQ(t->Values().rx, 10.0);
    EXPECT_EQ(t->Values().rz, 45.0);
}

// Each row runs the command and checks the values kept, the matrix and the message. Only one
// complaint is shown, so when two values break the plane rule the one checked later is the one
// named.
TEST_F(TformTest, CommandValuesAndThePlaneCheck)
{
    struct ROW {
        const char* what;
        ARGS args;
        XFORM_PARAMS expected;
        const char* complaint;   // null: no status message
    };
    // Starts from default parameters, so a row states only what differs from them.
    const auto values = [](auto change) {
        XFORM_PARAMS v;
        change(v);
        return v;
    };
    // With s 2 and sx 3 the scales are 2 * 3 = 6, 2 and 2. An rx of 1e-17 is too small for the
    // plane check and brings no message, whereas rx 10 is set back to 0 and reported.
    const ROW rows[] = {
        {"rz 30", [] { ARGS a; a.rz = 30; return a; }(), values([](XFORM_PARAMS& v) { v.rz = 30; }), nullptr},
        {"rx 10 is flattened", [] { ARGS a; a.rx = 10; return a; }(), XFORM_PARAMS(), "X rotate"},
        {"ry 5 is flattened", [] { ARGS a; a.ry = 5; return a; }(), XFORM_PARAMS(), "Y rotate"},
        {"oz and tz: the later is named", [] { ARGS a; a.oz = 5; a.tz = 5; return a; }(), XFORM_PARAMS(),
         "Z translate"},
        {"oz alone", [] { ARGS a; a.oz = 5; a.ox = 2; return a; }(), values([](XFORM_PARAMS& v) { v.ox = 2; }),
         "Z origin"},
        {"s 2 and sx 3", [] { ARGS a; a.s = 2; a.sx = 3; return a; }(),
         values([](XFORM_PARAMS& v) { v.sx = 6; v.sy = 2; v.sz = 2; }), nullptr},
        {"kxy", [] { ARGS a; a.kxy = 10; return a; }(), values([](XFORM_PARAMS& v) { v.kxy = 10; }), nullptr},
        {"kyx", [] { ARGS a; a.kyx = -7; return a; }(), values([](XFORM_PARAMS& v) { v.kyx = -7; }), nullptr},
        {"kxz", [] { ARGS a; a.kxz = 10; return a; }(), XFORM_PARAMS(), "Z skewing"},
        {"kyz", [] { ARGS a; a.kyz = 10; return a; }(), XFORM_PARAMS(), "Z skewing"},
        {"kzx", [] { ARGS a; a.kzx = 10; return a; }(), XFORM_PARAMS(), "Z skewing"},
        {"kzy", [] { ARGS a; a.kzy = 10; return a; }(), XFORM_PARAMS(), "Z skewing"},
        {"rx and kzy: the later is named", [] { ARGS a; a.rx = 1; a.kzy = 1; return a; }(), XFORM_PARAMS(),
         "Z skewing"},
        {"a tiny rx is no complaint", [] { ARGS a; a.rx = 1e-17; return a; }(),
         values([](XFORM_PARAMS& v) { v.rx = 1e-17; }), nullptr},
    };
    for (const ROW& row : rows) {
        // Cleared for each row because a row without a complaint posts nothing and would otherwise
        // see the text of the row before.
        set_message_text(QString());
        g_status_seen.clear();
        TFORM* t = row.args.Make();
        EXPECT_TRUE(t->OnTempList()) << row.what;
        EXPECT_EQ(t->Values(), row.expected) << row.what;
        // A flattened transform counts as planar just like one that needed no change.
        EXPECT_EQ(t->Planar(), 1) << row.what;
        EXPECT_TRUE(t->Matrix() == row.expected.ToMatrix()) << row.what;
        const QString expected = row.complaint ? prefix + QString(row.complaint) + "!" : QString();
        // The text must arrive both in the stored message and at the status hook.
        EXPECT_EQ(current_message_text(), expected) << row.what;
        EXPECT_EQ(g_status_seen, expected) << row.what;
    }
}

TEST_F(TformTest, RollMatrixTurnsAboutTheOrigin)
{
    ARGS args;
    args.rz = 30;
    args.ox = 10;
    args.oy = 20;
    TFORM* t = args.Make();
    // The angle pi / 6 is 30 degrees, with cosine 0.866 and sine 0.5, so the second point lands on
    // (10.866, 20.5).
    const double c = std::cos(pi / 6), s = std::sin(pi / 6);
    // The origin stays; (11, 20) turns to (10 + cos 30, 20 + sin 30).
    const VEC origin = through(t->Matrix(), {10, 20, 0});
    EXPECT_NEAR(origin[0], 10, 1e-12);
    EXPECT_NEAR(origin[1], 20, 1e-12);
    const VEC p = through(t->Matrix(), {11, 20, 0});
    EXPECT_NEAR(p[0], 10 + c, 1e-12);
    EXPECT_NEAR(p[1], 20 + s, 1e-12);
}

// An absolute s sets all three scales to itself, whatever they were, and an axis given with it
// then replaces its own. A relative s multiplies the current scales and a relative axis multiplies
// once more. Results below zero become 0.
TEST_F(TformTest, ScaleTable)
{
    struct ROW {
        const char* what;
        VEC start;
        double s, sx, sy, sz;
        bool relative;
        VEC expected;
    } rows[] = {
        {"relative s -1 gives 0", {1, 2, 3}, -1, U, U, U, true, {0, 0, 0}},
        {"relative s multiplies", {1, 2, 3}, 2, U, U, U, true, {2, 4, 6}},
        {"absolute s from 1.0", {1, 2, 3}, 2, U, U, U, false, {2, 2, 2}},
        {"absolute axis replaces", {2, 2, 2}, U, 3, U, U, false, {3, 2, 2}},
        {"absolute s then axis replaces", {5, 5, 5}, 2, 3, U, U, false, {3, 2, 2}},
        {"relative s and axis", {1, 1, 2}, 2, U, 3, U, true, {2, 6, 4}},
        {"relative axis alone", {2, 2, 2}, U, U, U, 0.5, true, {2, 2, 1}},
        {"negative axis becomes 0", {1, 1, 1}, U, U, -4, U, false, {1, 0, 1}},
        {"nothing given", {1, 2, 3}, U, U, U, U, false, {1, 2, 3}},
    };
    for (const ROW& row : rows) {
        KPTR<TFORM> t(new TFORM);
        // Brings the transform to the row's starting scales. In "relative s and axis" the scales
        // 1, 1, 2 are doubled to 2, 2, 4, and sy 3 then makes the middle one 6.
        t->SetScale(U, row.start[0], row.start[1], row.start[2], false);
        t->SetScale(row.s, row.sx, row.sy, row.sz, row.relative);
        EXPECT_EQ(t->Values().sx, row.expected[0]) << row.what;
        EXPECT_EQ(t->Values().sy, row.expected[1]) << row.what;
        EXPECT_EQ(t->Values().sz, row.expected[2]) << row.what;
    }
}

TEST_F(TformTest, OriginTranslationAndSkewSetOrAdd)
{
    KPTR<TFORM> t(new TFORM);
    t->SetOrigin(1, 2, 3, false);
    // A relative call adds the given amounts and skips unset ones: oy becomes 2 + 10 = 12 while ox
    // and oz stay.
    t->SetOrigin(U, 10, U, true);
    EXPECT_EQ(t->Values().ox, 1.0);
    EXPECT_EQ(t->Values().oy, 12.0);
    EXPECT_EQ(t->Values().oz, 3.0);
    t->SetTranslation(4, U, 6, false);
    t->SetTranslation(-4, 5, U, true);
    EXPECT_EQ(t->Values().tx, 0.0);
    EXPECT_EQ(t->Values().ty, 5.0);
    EXPECT_EQ(t->Values().tz, 6.0);
    t->SetSkew(1, 2, 3, 4, 5, 6, false);
    t->SetSkew(U, 1, U, 1, U, -6, true);
    const double expected[6] = {1, 3, 3, 5, 5, 0};
    // Values 12 to 17 are the six skews in the order of SetSkew's arguments. The last one is 6 - 6
    // = 0, back at its default.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t->Values().At(12 + i), expected[i]) << i;
    EXPECT_TRUE(t->Matrix() == t->Values().ToMatrix());
}

// A value very close to its default is stored as exactly the default, so the matrix stays an exact
// identity and gains no step that does nothing. An origin of 5e-17 becomes 0, while 1e-10 is kept.
TEST_F(TformTest, ValuesNextToTheirDefaultsSnap)
{
    KPTR<TFORM> t(new TFORM);
    t->SetTranslation(1e-17, U, U, false);
    EXPECT_EQ(t->Values().tx, 0.0);
    EXPECT_TRUE(t->Matrix().IsIdentity()) << "no translation step enters the matrix";
    t->SetScale(U, 1.0 + 1e-17 * 8, U, U, false);
    t->SetScale(U, U, 1.0 - 2e-16 / 4, U, false);
    EXPECT_EQ(t->Values().sx, 1.0);
    EXPECT_EQ(t->Values().sy, 1.0);
    EXPECT_TRUE(t->Matrix().IsIdentity());
    t->SetOrigin(5e-17, U, U, false);
    EXPECT_EQ(t->Values().ox, 0.0);
    t->SetOrigin(1e-10, U, U, false);
    EXPECT_EQ(t->Values().ox, 1e-10) << "beyond the epsilon a value stays";
}

TEST_F(TformTest, ChangesStampTheObject)
{
    KPTR<TFORM> t(new TFORM);
    uint32_t stamp = t->Serial();
    // Compares the serial with the one last seen and then remembers the new one, so each check
    // covers only the calls since the check before it.
    const auto changed = [&] {
        const bool fresh = t->Serial() != stamp;
        stamp = t->Serial();
        return fresh;
    };
    t->SetOrigin(1, U, U, false);
    EXPECT_TRUE(changed());
    // With all three arguments unset no value changes, yet the stamp must still move.
    t->SetTranslation(U, U, U, false);
    EXPECT_TRUE(changed()) << "every Set operation stamps, even without a change";
    t->SetScale(2, U, U, U, false);
    EXPECT_TRUE(changed());
    t->SetRotation(U, U, 5, false);
    EXPECT_TRUE(changed());
    t->SetSkew(1, U, U, U, U, U, false);
    EXPECT_TRUE(changed());
    t->Rescale(2.0);
    EXPECT_TRUE(changed());
}

// Lengths follow the world resolution, whereas scales, angles and skews do not.
TEST_F(TformTest, RescalingMovesOriginAndTranslationOnly)
{
    KPTR<TFORM> t(new TFORM);
    t->SetOrigin(1, 2, 3, false);
    t->SetTranslation(4, 5, 6, false);
    t->SetScale(U, 2, 3, 4, false);
    t->SetRotation(U, U, 30, false);
    XFORM_PARAMS expected = t->Values();
    // Indices 0 to 2 are the origin and 9 to 11 the translation. The origin 1, 2, 3 becomes 2, 4,
    // 6 and the translation 4, 5, 6 becomes 8, 10, 12.
    for (int i : {0, 1, 2, 9, 10, 11})
        expected.At(i) *= 2.0;

    // Counted relative to this point, because other objects, such as the shared identity, may
    // already be in the ring.
    const int members = rescalable_count();
    KPTR<TFORM> copy(static_cast<TFORM*>(t->Clone()));
    EXPECT_EQ(rescalable_count(), members + 1) << "a copy joins the ring itself";
    EXPECT_TRUE(copy->IsEquivalent(t.get()));

    // One call must reach the original and the copy alike, and the matrix must be rebuilt from the
    // new values.
    rescale_all(2.0);   // as a change of world resolution does
    EXPECT_EQ(t->Values(), expected);
    EXPECT_EQ(copy->Values(), expected);
    EXPECT_TRUE(t->Matrix() == expected.ToMatrix());
    EXPECT_EQ(t->GetRescalable(), static_cast<RESCALABLE*>(t.get()));

    // Resetting the only pointer to the copy destroys it, which must take it out of the ring; a
    // member left behind would be reached by the next rescale_all.
    copy.Reset();
    EXPECT_EQ(rescalable_count(), members) << "the destructor leaves the ring";
}

// Turns a transform back into the arguments of an xform call. Three equal scales are written as s
// with the axes at 1, unless the full form is asked for, which keeps s at 1 and gives each axis
// its own value.
TEST_F(TformTest, ExpressedAsAnXformCall)
{
    struct ROW {
        const char* what;
        VEC scales;
        bool full_form;
        double s;
        VEC axes;
    } rows[] = {
        {"equal scales as s", {2, 2, 2}, false, 2, {1, 1, 1}},
        {"full form keeps the axes", {2, 2, 2}, true, 1, {2, 2, 2}},
        {"unequal scales", {2, 3, 2}, false, 1, {2, 3, 2}},
        {"equal within the epsilon", {2, 2 + 1e-17, 2}, false, 2, {1, 1, 1}},
        {"unit scales", {1, 1, 1}, false, 1, {1, 1, 1}},
    };
    for (const ROW& row : rows) {
        KPTR<TFORM> t(new TFORM);
        t->SetOrigin(7, 8, 0, false);
        t->SetTranslation(-1, -2, 0, false);
        t->SetRotation(U, U, 33, false);
        t->SetSkew(4, U, 5, U, U, U, false);
        t->SetScale(U, row.scales[0], row.scales[1], row.scales[2], false);
        t->SetLocal(1);
        const TFORM::ACTION_VALUES a = t->GetActionValues(row.full_form);
        // The nineteen values follow the order of the command's arguments: origin, s, axis scales,
        // rotation, translation, skews. That is one more than XFORM_PARAMS holds, because s is
        // separate here.
        const double expected[19] = {7, 8, 0, row.s, row.axes[0], row.axes[1], row.axes[2], 0, 0, 33, -1, -2, 0,
                                     4, 0, 5, 0, 0, 0};
        for (int i = 0; i < 19; ++i)
            EXPECT_EQ(a.values[i], expected[i]) << row.what << ", value " << i;
        EXPECT_EQ(a.local, 1) << row.what;
    }
}

namespace
{
// Filled by the hook in the next test, whose lambda captures nothing and so needs a global.
TFORM::ACTION_VALUES g_action_seen;
bool g_full_form = false;
// An address to compare and nothing more; no object lies there, so it must not be dereferenced.
KNODE* const fake_action = reinterpret_cast<KNODE*>(uintptr_t(0x1000));
} // namespace

TEST_F(TformTest, GetActionGoesThroughTheLanguage)
{
    KPTR<TFORM> t(new TFORM);
    t->SetScale(3, U, U, U, false);
    // Without hooks there is nothing that could build an action node, and the result is null.
    EXPECT_EQ(t->GetAction(), nullptr) << "no language, no action";

    TFORM_HOOKS hooks;
    hooks.make_xform_action = [](const TFORM::ACTION_VALUES& values) {
        g_action_seen = values;
        return fake_action;
    };
    hooks.frame_is_full_form = [] { return g_full_form; };
    set_tform_hooks(hooks);
    // The hook's node must come back unchanged. In the values, index 3 is s and index 4 is sx: the
    // short form gives s 3 and sx 1, the full form s 1 and sx 3.
    EXPECT_EQ(t->GetAction(), fake_action);
    EXPECT_EQ(g_action_seen.values[3], 3.0);
    EXPECT_EQ(g_action_seen.values[4], 1.0);
    g_full_form = true;
    t->GetAction();
    EXPECT_EQ(g_action_seen.values[3], 1.0);
    EXPECT_EQ(g_action_seen.values[4], 3.0);
    // TearDown resets the hooks but not this flag, so the test puts it back itself.
    g_full_form = false;
}

TEST_F(TformTest, Equivalence)
{
    ARGS args;
    args.ox = 3;
    args.rz = 12;
    args.s = 2;
    args.kxy = 4;
    KPTR<TFORM> a(args.Make());
    KPTR<TFORM> b(args.Make());
    EXPECT_TRUE(a->IsEquivalent(b.get())) << "built from the same parameters";
    EXPECT_TRUE(a->IsEquivalent(a.get()));

    struct ROW {
        const char* what;
        void (*change)(TFORM*);
    } rows[] = {
        {"local flag alone", [](TFORM* t) { t->SetLocal(1); }},
        {"one value", [](TFORM* t) { t->SetOrigin(3.0000001, U, U, false); }},
        {"a value snapped back", [](TFORM* t) { t->SetSkew(U, U, 1e-9, U, U, U, false); }},
    };
    // Each row changes a fresh copy, so the rows don't add up. Equivalence is asked in both
    // directions and has no tolerance for small differences: 3.0000001 differs from 3, and a skew
    // of 1e-9 differs from 0.
    for (const ROW& row : rows) {
        KPTR<TFORM> c(static_cast<TFORM*>(a->Clone()));
        EXPECT_TRUE(c->IsEquivalent(a.get())) << row.what;
        row.change(c.get());
        EXPECT_FALSE(c->IsEquivalent(a.get())) << row.what;
        EXPECT_FALSE(a->IsEquivalent(c.get())) << row.what;
    }
    // An object of another class and a null pointer must both give false, not a failed cast.
    KPTR<KQUAT> other(new KQUAT);
    EXPECT_FALSE(a->IsEquivalent(other.get()));
    EXPECT_FALSE(a->IsEquivalent(nullptr));
    EXPECT_TRUE(a->IsSharable(nullptr));
}

namespace
{
// Reads a transform from bytes that begin with a class record; damaged bytes end in an exception,
// which the caller has to catch.
KPTR<TFORM> load_tform(const QByteArray& bytes)
{
    return KPTR<TFORM>(static_cast<TFORM*>(ktest::unarchived(bytes, TFORM::StaticSerialClass())));
}

// Stands in front of the object's own bytes, so the tests below find fields by counting from
// class_record.size().
const QByteArray class_record = QByteArray::fromHex("ffff01000500") + QByteArray("TFORM");

// Copies the eight bytes as they lie in memory, so the result has the byte order of the machine.
QByteArray f64(double value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 8);
}
} // namespace

// After the class record come 2 + 2 + 4 + 4 + 1 + 1 = 14 bytes. Values at their defaults are left
// out, and the matrix needs no doubles because its masks already describe the zeros and ones.
TEST_F(TformTest, IdentityArchivesInFourteenBytes)
{
    KPTR<TFORM> t(sysvar_identity());
    // Schema 1; the values' schema 2 and an empty presence mask; the identity's zero and
    // one masks; local 0; planar 1.
    const QByteArray expected = class_record + QByteArray::fromHex("0100" "0200" "00000000" "de7b2184" "00" "01");
    EXPECT_EQ(ktest::archived(t.get()), expected);

    KPTR<TFORM> loaded = load_tform(expected);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->IsEquivalent(t.get()));
    EXPECT_TRUE(loaded->Matrix().IsIdentity());
}

TEST_F(TformTest, ArchiveRoundTrips)
{
    RANDOM r;
    for (int i = 0; i < 50; ++i) {
        KPTR<TFORM> t = random_tform(r);
        // The local flag alternates, so both of its states go through the archive.
        t->SetLocal(uint8_t(i & 1));
        KPTR<TFORM> loaded = load_tform(ktest::archived(t.get()));
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->IsEquivalent(t.get())) << i;
    }
    // Read as stored: no plane check on load, and the flags come back as they were.
    KPTR<TFORM> deep(new TFORM);
    // The command would flatten a pitch of 10 and a yaw of 20 with a complaint; loading must keep
    // both and post nothing.
    deep->SetRotation(10, 20, 0, false);
    set_message_text(QString());
    KPTR<TFORM> loaded = load_tform(ktest::archived(deep.get()));
    EXPECT_EQ(loaded->Values().rx, 10.0);
    EXPECT_EQ(loaded->Values().ry, 20.0);
    EXPECT_EQ(current_message_text(), QString());
}

TEST_F(TformTest, ReadsValuesOfTheOldSchema)
{
    // Values of schema 1 carry all eighteen doubles and no mask; the matrix is stored
    // separately and read as it is.
    QByteArray values = QByteArray::fromHex("0100");
    // Writes each default, with 45 added at index 8, which is rz. That makes 18 * 8 = 144 bytes
    // after the two of the schema.
    for (int i = 0; i < 18; ++i)
        values += f64(XFORM_PARAMS::Default(i) + (i == 8 ? 45.0 : 0.0));
    // The stored matrix is an identity although rz is 45. The two disagree on purpose: a load that
    // rebuilt the matrix from the values would fail the last check.
    const QByteArray bytes = class_record + QByteArray::fromHex("0100") + values +
                             QByteArray::fromHex("de7b2184") + QByteArray::fromHex("01" "00");
    KPTR<TFORM> t = load_tform(bytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Values().rz, 45.0);
    EXPECT_EQ(t->Local(), 1);
    EXPECT_EQ(t->Planar(), 0);
    EXPECT_TRUE(t->Matrix().IsIdentity()) << "the stored matrix, not a rebuilt one";
}

TEST_F(TformTest, DamagedArchivesAreRefused)
{
    KPTR<TFORM> t(new TFORM);
    t->SetRotation(U, U, 30, false);
    t->SetTranslation(5, 6, 0, false);
    const QByteArray good = ktest::archived(t.get());

    // After the class record come the schema, the values' schema and the mask, 2 + 2 + 4 = 8
    // bytes. The cut at 10 therefore falls two bytes into the first double, and the cut of 12 from
    // the end takes both flags and ten bytes of the matrix. In the last row the mask, read low
    // byte first, has bits 18 and 19 set, while the eighteen values use only bits 0 to 17.
    struct ROW {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"newer schema", class_record + QByteArray::fromHex("0200") + good.mid(class_record.size() + 2)},
        {"cut in the values", good.left(class_record.size() + 10)},
        {"cut in the matrix", good.left(good.size() - 12)},
        {"cut before the flags", good.left(good.size() - 1)},
        {"mask bits beyond the values",
         class_record + QByteArray::fromHex("0100" "0200" "00000c00") + good.mid(class_record.size() + 8)},
    };
    for (const ROW& row : rows) {
        bool refused = false;
        // Either exception type counts as a refusal, since damage can be noticed by the archive or
        // by the transform's own checks.
        try {
            load_tform(row.bytes);
        } catch (const DIVUD_EXCEPTION&) {
            refused = true;
        } catch (const ARCHIVE_ERROR&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << row.what;
        // Clears whatever a broken load left on the temporary list before the next row starts.
        KOBJ::FreeTempList();
    }
}

namespace
{
// A document being loaded at twice the current world scale.
class DOUBLE_SCALE_SOURCE final : public WORLD_SOURCE {
public:
    INT_RECT GetRasterRect() const override { return INT_RECT(0, 0, 720, 486); }
    DRECT GetWorldBox() const override { return DRECT(-320, 240, 320, -240); }
    // Reports a factor of 2 for whatever archive is asked about and leaves the last output unset.
    bool GetLoadScale(const ARCHIVE&, double* world_scale, bool* cap_size_differs, int32_t*) const override
    {
        *world_scale = 2.0;
        *cap_size_differs = false;
        return true;
    }
};
} // namespace

TEST_F(TformTest, LoadingFromAnotherResolutionRescales)
{
    KPTR<TFORM> t(new TFORM);
    t->SetOrigin(1, 2, 0, false);
    t->SetTranslation(3, 4, 0, false);
    t->SetScale(U, 5, U, U, false);
    // Written before the source is installed, so the bytes hold the unscaled values.
    const QByteArray bytes = ktest::archived(t.get());

    DOUBLE_SCALE_SOURCE source;
    set_world_source(&source);
    KPTR<TFORM> loaded = load_tform(bytes);
    // The source is a local object, so it is taken out again before any check can leave the
    // function and let the pointer outlive it.
    set_world_source(nullptr);
    ASSERT_TRUE(loaded);
    // Origin and translation are doubled, for example 1 to 2 and 3 to 6, while the scale of 5 is a
    // ratio and stays.
    EXPECT_EQ(loaded->Values().ox, 2.0);
    EXPECT_EQ(loaded->Values().oy, 4.0);
    EXPECT_EQ(loaded->Values().tx, 6.0);
    EXPECT_EQ(loaded->Values().ty, 8.0);
    EXPECT_EQ(loaded->Values().sx, 5.0);
    EXPECT_TRUE(loaded->Matrix() == loaded->Values().ToMatrix());
}

TEST_F(TformTest, EditedTransformsOfAPlanarOneAreFlattened)
{
    KPTR<TFORM> planar(new TFORM);
    KPTR<TFORM> edited(new TFORM);
    edited->SetRotation(10, U, U, false);
    // EditDone changes the transform passed to it, not the one it is called on. A new TFORM counts
    // as planar, so the pitch of 10 is set back to 0 and reported.
    planar->EditDone(edited.get());
    EXPECT_EQ(edited->Values().rx, 0.0);
    EXPECT_EQ(current_message_text(), prefix + QString("X rotate!"));

    // One read from an archive without the flag leaves its edits alone.
    QByteArray bytes = ktest::archived(planar.get());
    // The last byte of the archive is the planar flag; clearing it gives a transform that has not
    // promised to stay in the plane.
    bytes[bytes.size() - 1] = 0;
    KPTR<TFORM> not_planar = load_tform(bytes);
    ASSERT_EQ(not_planar->Planar(), 0);
    KPTR<TFORM> edited2(new TFORM);
    edited2->SetRotation(10, U, U, false);
    not_planar->EditDone(edited2.get());
    EXPECT_EQ(edited2->Values().rx, 10.0);

    KPTR<KQUAT> other(new KQUAT);
    planar->EditDone(other.get());   // not a transform: nothing happens
    planar->EditDone(nullptr);
}

TEST_F(TformTest, SharedAndFreshIdentities)
{
    // The shared identity is made once and returned by each later call. It is kept alive by a
    // reference of its own and stays off the temporary list, so FreeTempList does not destroy it.
    TFORM* shared = get_identity_tform();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(get_identity_tform(), shared);
    EXPECT_FALSE(shared->OnTempList());
    EXPECT_GE(shared->RefCount(), 1);
    EXPECT_TRUE(shared->Matrix().IsIdentity());
    EXPECT_EQ(shared->Planar(), 1);

    // These identities are new objects on the temporary list, so changing one does not touch the
    // shared one.
    TFORM* a = sysvar_identity();
    TFORM* b = sysvar_identity();
    EXPECT_NE(a, b) << "each read makes a new one";
    EXPECT_TRUE(a->OnTempList());
    EXPECT_TRUE(a->IsEquivalent(shared));

    ASSERT_NE(FindKClass(kclass_code("xfrm")), nullptr);
    EXPECT_EQ(kclass_name(kclass_code("xfrm")), QString("TFORM"));
    EXPECT_EQ(a->ClassCode(), kclass_code("xfrm"));
    // Frees a and b, so neither pointer may be used after this line.
    KOBJ::FreeTempList();
    EXPECT_EQ(TFORM::kclass_TFORM.instance_count, 1) << "only the shared identity is left";
}
