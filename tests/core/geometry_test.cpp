/*
 * Checks the matrix, transform-parameter, point, rectangle and quadrilateral types of the core
 * geometry, both as arithmetic and as bytes in an archive. Points are row vectors standing left of
 * the matrix, so in a product the left matrix acts first, and the translation sits in elements 12
 * to 14. World coordinates have y pointing up, so a world rectangle's top is its largest y, while
 * raster rectangles run downwards. Tolerances and the default world size are program-wide: tests
 * that change tolerances use the fixture that resets them, and tests that need a world size set it
 * before building matrices.
 */
#include "archive_bytes.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

namespace
{
// A fixed seed makes failures repeatable with the same standard library; another library may turn
// the same seed into other doubles, because the standard does not fix the distribution's
// algorithm.
DMATRIX random_matrix(std::mt19937& rng)
{
    std::uniform_real_distribution<double> element(-10.0, 10.0);
    DMATRIX matrix;
    for (double& v : matrix.m)
        v = element(rng);
    return matrix;
}

void expect_matrix_near(const DMATRIX& actual, const DMATRIX& expected, double tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << what << " element " << i;
}

// Restores the program-wide tolerances a test changes.
class GeometryTolerance : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a changed epsilon cannot leak into later tests.
    // Calling set_epsilon with the old epsilon would not do, since that call also recomputes the
    // matrix tolerance.
    void TearDown() override { reset_tolerances(); }
};
} // namespace

// --- archive forms ---------------------------------------------------------------------

TEST(GeometryArchive, GoldenBytes)
{
    // The record opens with two little-endian 16-bit masks, bit i standing for element i: first
    // the elements equal to 0, then those equal to 1. The identity gives 0x7BDE and 0x8421.
    // Setting element 12 to 1 moves bit 12 across, giving 0x6BDE and 0x9421; a 2 in element 0 sets
    // neither bit, so its double follows the masks.
    DMATRIX translated;
    translated.AddTranslation(1.0, 0.0, 0.0);
    DMATRIX scaled(DMATRIX::scale, 2.0, 1.0, 1.0);
    // Here a 16-bit schema number precedes a 32-bit mask of the elements that differ from their
    // defaults. sz is element 5 and ty element 10, so the mask is 0x20 + 0x400 = 0x420, and the
    // doubles follow in element order: 0.5 before 3.0, whatever order they were set in.
    XFORM_PARAMS moved;
    moved.ty = 3.0;
    moved.sz = 0.5;

    struct ROW {
        const char* name;
        QByteArray bytes;
        QByteArray expected;
    } rows[] = {
        {"identity matrix: masks only", archived(DMATRIX()), QByteArray::fromHex("de7b2184")},
        {"m12 of 1.0 goes in the one mask", archived(translated), QByteArray::fromHex("de6b2194")},
        {"a scale of 2 follows the masks", archived(scaled),
         QByteArray::fromHex("de7b2084") + f64(2.0)},
        {"default transform parameters: schema and empty mask", archived(XFORM_PARAMS()),
         QByteArray::fromHex("020000000000")},
        {"transform parameters: only what differs from the defaults", archived(moved),
         QByteArray::fromHex("0200" "20040000") + f64(0.5) + f64(3.0)},
        {"point", archived(DPOINT(1.5, -2.0)), f64(1.5) + f64(-2.0)},
        {"3-D point", archived(DPOINT3(1.0, 2.0, 3.0)), f64(1.0) + f64(2.0) + f64(3.0)},
        {"rectangle: left, top, right, bottom", archived(DRECT(-1.0, 2.0, 3.0, -4.0)),
         f64(-1.0) + f64(2.0) + f64(3.0) + f64(-4.0)},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(row.bytes.toHex(), row.expected.toHex()) << row.name;
}

TEST(GeometryArchive, MatricesRoundTripBitForBit)
{
    std::mt19937 rng(7);
    DMATRIX with_odd_values = random_matrix(rng);
    with_odd_values.m[3] = 1.0;
    with_odd_values.m[7] = 0.0;
    with_odd_values.m[9] = std::numeric_limits<double>::infinity();
    with_odd_values.m[11] = 1.0000000000000002;   // next to 1.0: must not go in the one mask
    const DMATRIX cases[] = {DMATRIX(), random_matrix(rng), with_odd_values, DMATRIX(DMATRIX::perspective, 400.0),
                             DMATRIX(DMATRIX::rotation, 10.0, 20.0, 30.0)};
    for (const DMATRIX& matrix : cases) {
        // Reading into a scale of 5 instead of an identity exposes an element that the reader
        // finds in a mask but forgets to store.
        const DMATRIX back = read_back(archived(matrix), DMATRIX(DMATRIX::scale, 5.0, 5.0, 5.0));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.m), sizeof back.m),
                  QByteArray(reinterpret_cast<const char*>(matrix.m), sizeof matrix.m));
    }
}

TEST(GeometryArchive, NegativeZeroIsStoredAsAZeroBit)
{
    DMATRIX matrix;
    // -0.0 compares equal to 0.0, so it lands in the zero mask and the bytes match those of an
    // identity matrix; the sign does not survive the archive.
    matrix.m[1] = -0.0;
    EXPECT_EQ(archived(matrix).toHex(), QByteArray("de7b2184"));
}

TEST(GeometryArchive, TransformParametersRoundTrip)
{
    XFORM_PARAMS params;
    // Elements 0, 3, 6, 9, 12 and 15 keep their defaults, and the other twelve get values that
    // differ from theirs. Only those twelve are written: 2 bytes of schema, 4 of mask and 96 of
    // doubles, 102 in all.
    for (int i = 0; i < XFORM_PARAMS::count; ++i)
        params.At(i) = (i % 3 == 0) ? XFORM_PARAMS::Default(i) : 0.25 * (i + 1);
    const QByteArray bytes = archived(params);
    EXPECT_EQ(bytes.size(), 2 + 4 + 12 * 8);
    EXPECT_TRUE(read_back<XFORM_PARAMS>(bytes) == params);
}

TEST(GeometryArchive, TransformParametersOfSchemaOneHaveNoMask)
{
    QByteArray bytes = QByteArray::fromHex("0100");
    for (int i = 0; i < XFORM_PARAMS::count; ++i)
        bytes += f64(i + 0.5);
    const XFORM_PARAMS read = read_back<XFORM_PARAMS>(bytes);
    for (int i = 0; i < XFORM_PARAMS::count; ++i)
        EXPECT_EQ(read.At(i), i + 0.5) << i;
    // Named fields tie the element order to the stored format: ox is element 0 and kzy element 17.
    // Changing the order would load old records into the wrong fields.
    EXPECT_EQ(read.ox, 0.5);
    EXPECT_EQ(read.kzy, 17.5);
}

TEST(GeometryArchive, DamagedRecordsAreRefusedAndChangeNothing)
{
    XFORM_PARAMS marked;
    marked.rz = 45.0;
    DMATRIX start(DMATRIX::translation, 1.0, 2.0, 3.0);

    // The mask bytes 00000400 read as 0x00040000, which is bit 18, while the eighteen elements use
    // bits 0 to 17. A schema 1 record has no mask, so only its length shows that a double is
    // missing.
    struct ROW {
        const char* name;
        QByteArray bytes;
        bool matrix;
    } rows[] = {
        {"matrix: masks promise three doubles, two follow", QByteArray::fromHex("f0ff0000") + f64(1) + f64(2), true},
        {"matrix: mask cut short", QByteArray::fromHex("de7b21"), true},
        {"parameters: mask bit beyond the eighteen elements", QByteArray::fromHex("0200" "00000400"), false},
        {"parameters: mask promises a double that is missing", QByteArray::fromHex("0200" "01000000"), false},
        {"parameters: schema 1 with seventeen doubles", QByteArray::fromHex("0100") + QByteArray(17 * 8, '\0'),
         false},
    };
    for (const ROW& row : rows) {
        if (row.matrix) {
            DMATRIX matrix = start;
            EXPECT_THROW(matrix = read_back(row.bytes, matrix), ARCHIVE_ERROR) << row.name;
            EXPECT_TRUE(matrix == start) << row.name;
        } else {
            XFORM_PARAMS params = marked;
            EXPECT_THROW(params = read_back(row.bytes, params), ARCHIVE_ERROR) << row.name;
            EXPECT_TRUE(params == marked) << row.name;
        }
    }
}

TEST(GeometryArchive, NewerTransformParameterSchemaIsRefused)
{
    // A plain EXPECT_THROW could not look at the message. The record would be complete as schema
    // 2, so the refusal comes from the number 3 alone, and FAIL ends the test if the read goes
    // through.
    try {
        read_back<XFORM_PARAMS>(QByteArray::fromHex("0300" "00000000"));
        FAIL() << "schema 3 was accepted";
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_TRUE(e.Text().startsWith("Incompatible")) << e.Text().toStdString();
    }
}

// --- tolerances ------------------------------------------------------------------------

TEST_F(GeometryTolerance, SettingEpsilonSetsTheMatrixToleranceAndRefusesNonPositive)
{
    EXPECT_EQ(get_epsilon(), 1e-16);
    EXPECT_EQ(get_matrix_tolerance(), 1e-8);
    EXPECT_TRUE(set_epsilon(1e-12));
    EXPECT_EQ(get_epsilon(), 1e-12);
    // The matrix tolerance becomes ten thousand times the epsilon: 1e-12 gives 1e-8 and 1e-10
    // gives 1e-6. The starting pair, 1e-16 and 1e-8, does not fit that ratio, so it is a setting
    // of its own.
    EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-8);
    EXPECT_TRUE(set_epsilon(1e-10));
    EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-6);
    // A refused value must leave both settings as they were. NaN needs its own check, since NaN <=
    // 0 is false and would let it through.
    for (double refused : {0.0, -1e-9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(set_epsilon(refused)) << refused;
        EXPECT_EQ(get_epsilon(), 1e-10);
        EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-6);
    }
}

TEST_F(GeometryTolerance, NearlyEqualsFollowsTheMatrixTolerance)
{
    DMATRIX a, b;
    b.m[13] = 5e-9;
    EXPECT_TRUE(a.NearlyEquals(b));
    b.m[13] = 2e-8;
    EXPECT_FALSE(a.NearlyEquals(b));
    set_epsilon(1e-11);   // tolerance 1e-7
    EXPECT_TRUE(a.NearlyEquals(b));
}

// --- DMATRIX ---------------------------------------------------------------------------

TEST(GeometryMatrix, KindsMapPointsAsTheirNamesSay)
{
    // In the three-angle kind the arguments are roll about z, pitch about x and yaw about y, in
    // degrees. The single-axis rows fix the turning direction, which later tests build on.
    struct ROW {
        const char* name;
        DMATRIX matrix;
        DPOINT3 in, out;
    } rows[] = {
        {"identity", DMATRIX(DMATRIX::identity), {1, 2, 3}, {1, 2, 3}},
        {"scale", DMATRIX(DMATRIX::scale, 2, 3, 4), {1, 1, 1}, {2, 3, 4}},
        {"translation", DMATRIX(DMATRIX::translation, 5, -6, 7), {1, 1, 1}, {6, -5, 8}},
        {"about z: x axis onto y axis (counter-clockwise, y up)", DMATRIX(DMATRIX::rotation_z, 90), {1, 0, 0}, {0, 1, 0}},
        {"about x: y axis onto z axis", DMATRIX(DMATRIX::rotation_x, 90), {0, 1, 0}, {0, 0, 1}},
        {"about y: z axis onto x axis", DMATRIX(DMATRIX::rotation_y, 90), {0, 0, 1}, {1, 0, 0}},
        {"three angles, roll only", DMATRIX(DMATRIX::rotation, 90, 0, 0), {1, 0, 0}, {0, 1, 0}},
        {"three angles, pitch only", DMATRIX(DMATRIX::rotation, 0, 90, 0), {0, 1, 0}, {0, 0, 1}},
        {"three angles, yaw only", DMATRIX(DMATRIX::rotation, 0, 0, 90), {0, 0, 1}, {1, 0, 0}},
    };
    for (const ROW& row : rows) {
        DPOINT3 p = row.in;
        p.Transform(row.matrix);
        EXPECT_NEAR(p.x, row.out.x, 1e-12) << row.name;
        EXPECT_NEAR(p.y, row.out.y, 1e-12) << row.name;
        EXPECT_NEAR(p.z, row.out.z, 1e-12) << row.name;
    }
}

TEST(GeometryMatrix, ThreeAngleRotationIsYawThenPitchThenRoll)
{
    const double angles[][3] = {{30, 0, 0}, {10, 20, 30}, {-75, 50, 170}, {200, -89, 12}};
    for (const auto& a : angles) {
        // Built from the single-axis kinds, with yaw on the left and so applied first. Rotations
        // about different axes do not commute in general, so a triple such as 10, 20, 30 reveals a
        // wrong order.
        const DMATRIX expected =
            DMATRIX(DMATRIX::rotation_y, a[2]).Product(DMATRIX(DMATRIX::rotation_x, a[1])).Product(
                DMATRIX(DMATRIX::rotation_z, a[0]));
        expect_matrix_near(DMATRIX(DMATRIX::rotation, a[0], a[1], a[2]), expected, 1e-14, "Ry x Rx x Rz");
    }
    EXPECT_TRUE(DMATRIX(DMATRIX::rotation, 0, 0, 0).IsIdentity());
}

TEST(GeometryMatrix, PerspectiveAndUnknownKinds)
{
    // The kind feeds z into the divisor and drops z itself: w = z / 500 + 1, so a point at z = 500
    // gets w = 2 and appears at half size.
    const DMATRIX perspective(DMATRIX::perspective, 500.0);
    EXPECT_EQ(perspective.m[10], 0.0);
    EXPECT_EQ(perspective.m[11], 1.0 / 500.0);
    EXPECT_EQ(perspective.m[15], 1.0);
    // A zero distance would divide by zero: no perspective term instead.
    EXPECT_EQ(DMATRIX(DMATRIX::perspective, 0.0).m[11], 0.0);

    for (int kind : {8, 100, -1}) {
        // The two ways to choose a kind fail differently: the constructor has no old contents to
        // keep and leaves sixteen zeros, while SetKind returns false and keeps the matrix.
        const DMATRIX matrix(kind, 1, 2, 3);
        for (double v : matrix.m)
            EXPECT_EQ(v, 0.0) << kind;
        DMATRIX kept(DMATRIX::translation, 1, 2, 3);
        EXPECT_FALSE(kept.SetKind(kind, 4, 5, 6));
        EXPECT_TRUE(kept == DMATRIX(DMATRIX::translation, 1, 2, 3));
    }
}

TEST(GeometryMatrix, ProductAppliesTheLeftMatrixFirst)
{
    const DMATRIX move(DMATRIX::translation, 10, 0, 0);
    const DMATRIX turn(DMATRIX::rotation_z, 90);
    DPOINT p(1, 0);
    p.Transform(move.Product(turn));   // (11, 0) then turned: (0, 11)
    EXPECT_NEAR(p.x, 0.0, 1e-12);
    EXPECT_NEAR(p.y, 11.0, 1e-12);
    DMATRIX in_place = turn;
    // Multiply puts its argument on the right, so the new step acts after what the matrix already
    // does.
    in_place.Multiply(move);           // turned (0, 1) then moved: (10, 1)
    DPOINT q(1, 0);
    q.Transform(in_place);
    EXPECT_NEAR(q.x, 10.0, 1e-12);
    EXPECT_NEAR(q.y, 1.0, 1e-12);
}

TEST(GeometryMatrix, RandomMatricesInvert)
{
    std::mt19937 rng(12345);
    for (int n = 0; n < 200; ++n) {
        const DMATRIX matrix = random_matrix(rng);
        DMATRIX inverse = matrix;
        ASSERT_EQ(inverse.Invert(), 1) << n;
        expect_matrix_near(matrix.Product(inverse), DMATRIX(), 1e-8, "M x M^-1");
        expect_matrix_near(inverse.Product(matrix), DMATRIX(), 1e-8, "M^-1 x M");
    }
}

TEST(GeometryMatrix, InvertOfStructuredMatrices)
{
    // A projective column that keeps z (the viewing kind drops z and is singular).
    DMATRIX perspective_divide = DMATRIX(DMATRIX::scale, 1e-3, 1e3, 2).Product(DMATRIX(DMATRIX::translation, 0, 0, 5));
    // Element 11 makes w depend on z. The matrix stays invertible because the lower right block, 2
    // and 1/300 over 5 and 1, has the determinant 2 - 5/300, about 1.98.
    perspective_divide.m[11] = 1.0 / 300.0;
    const DMATRIX cases[] = {
        DMATRIX(),
        DMATRIX(DMATRIX::rotation, 33, -12, 71).Product(DMATRIX(DMATRIX::translation, 5, -6, 7)),
        perspective_divide,
    };
    for (const DMATRIX& matrix : cases) {
        DMATRIX inverse = matrix;
        ASSERT_EQ(inverse.Invert(), 1);
        expect_matrix_near(matrix.Product(inverse), DMATRIX(), 1e-8, "structured");
    }
}

TEST(GeometryMatrix, SingularMatricesAreRefused)
{
    DMATRIX zero_row;
    zero_row.m[4] = zero_row.m[5] = zero_row.m[6] = zero_row.m[7] = 0.0;
    DMATRIX zero_column;
    zero_column.m[1] = 3.0;
    zero_column.m[2] = zero_column.m[6] = zero_column.m[10] = zero_column.m[14] = 0.0;
    DMATRIX equal_rows(DMATRIX::scale, 2, 3, 4);
    for (int col = 0; col < 4; ++col)
        equal_rows.m[4 + col] = equal_rows.m[col];
    DMATRIX tiny;   // elements below the epsilon count as zero
    tiny.m[5] = 1e-17;
    DMATRIX not_a_number;
    for (double& v : not_a_number.m)
        v = std::nan("");
    DMATRIX all_zero(-1);

    struct ROW {
        const char* name;
        DMATRIX matrix;
    } rows[] = {{"a zero row", zero_row}, {"a zero column", zero_column}, {"two equal rows", equal_rows},
                {"a diagonal element below the epsilon", tiny}, {"all NaN", not_a_number}, {"all zero", all_zero}};
    for (ROW& row : rows)
        EXPECT_EQ(row.matrix.Invert(), 0) << row.name;
}

TEST(GeometryMatrix, RotationAnglesRebuildTheMatrix)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int n = 0; n < 300; ++n) {
        // Pitch is drawn beyond 90 degrees too, so the angles found may be another triple for the
        // same rotation; comparing matrices instead of angles allows for that. C++ does not fix
        // the order of the three angle(rng) calls, which does no harm because any triple must
        // work.
        const DMATRIX rotation(DMATRIX::rotation, angle(rng), angle(rng), angle(rng));
        double a = 0, b = 0, c = 0;
        ASSERT_TRUE(rotation.GetRotationAngles(&a, &b, &c)) << n;
        expect_matrix_near(DMATRIX(DMATRIX::rotation, a, b, c), rotation, 1e-8, "rebuilt");
    }
}

TEST(GeometryMatrix, RotationAnglesOfSpecialMatrices)
{
    // At a pitch of 90 degrees roll and yaw turn about the same axis, so only their combination
    // can be recovered and c is reported as 0: 20 + 15 gives 35, and at -90 the difference 20 - 15
    // gives 5.
    struct ROW {
        const char* name;
        DMATRIX matrix;
        bool found;
        double a, b, c;
    } rows[] = {
        {"identity", DMATRIX(), true, 0, 0, 0},
        {"pitch 90 takes the branch without c", DMATRIX(DMATRIX::rotation_x, 90), true, 0, 90, 0},
        {"pitch 90 with roll and yaw folds their sum into a", DMATRIX(DMATRIX::rotation, 20, 90, 15), true, 35, 90, 0},
        {"pitch -90 folds their difference into a", DMATRIX(DMATRIX::rotation, 20, -90, 15), true, 5, -90, 0},
        {"the perspective kind drops z and is no rotation", DMATRIX(DMATRIX::perspective, 100), false, 0, 0, 0},
        {"plain roll", DMATRIX(DMATRIX::rotation_z, -60), true, -60, 0, 0},
        {"plain yaw", DMATRIX(DMATRIX::rotation_y, 45), true, 0, 0, 45},
        {"a scale is no rotation", DMATRIX(DMATRIX::scale, 2, 2, 2), false, 0, 0, 0},
    };
    for (const ROW& row : rows) {
        double a = -1, b = -1, c = -1;
        EXPECT_EQ(row.matrix.GetRotationAngles(&a, &b, &c), row.found) << row.name;
        if (!row.found)
            continue;
        EXPECT_NEAR(a, row.a, 1e-6) << row.name;
        EXPECT_NEAR(b, row.b, 1e-6) << row.name;
        EXPECT_NEAR(c, row.c, 1e-6) << row.name;
    }
}

TEST(GeometryMatrix, PitchBeyondNinetyComesBackAsTheEquivalentTriple)
{
    // (a, b, c) and (a + 180, 180 - b, c + 180) are the same rotation; the angles found
    // keep the pitch within 90 degrees.
    const DMATRIX rotation(DMATRIX::rotation, 10, 120, 30);
    double a = 0, b = 0, c = 0;
    ASSERT_TRUE(rotation.GetRotationAngles(&a, &b, &c));
    // Brought into the range -180 to 180, the equivalent triple has the pitch 180 - 120 = 60, the
    // roll 10 + 180 = 190 or -170, and the yaw 30 + 180 = 210 or -150.
    EXPECT_NEAR(b, 60.0, 1e-9);
    EXPECT_NEAR(a, -170.0, 1e-9);
    EXPECT_NEAR(c, -150.0, 1e-9);
    expect_matrix_near(DMATRIX(DMATRIX::rotation, a, b, c), rotation, 1e-8, "rebuilt");
}

TEST(GeometryMatrix, Predicates)
{
    DMATRIX near_identity;
    near_identity.m[0] = 1.0 + 1e-9;
    near_identity.m[14] = -1e-9;
    DMATRIX at_tolerance;
    at_tolerance.m[3] = 0.5;

    EXPECT_TRUE(DMATRIX().IsIdentity());
    EXPECT_FALSE(near_identity.IsIdentity());
    EXPECT_TRUE(near_identity.IsNearIdentity(1e-8));
    EXPECT_FALSE(near_identity.IsNearIdentity(1e-10));
    EXPECT_TRUE(at_tolerance.IsNearIdentity(0.5));   // inclusive

    EXPECT_FALSE(DMATRIX(DMATRIX::scale, 2, 3, 4).IsRotated());
    EXPECT_FALSE(DMATRIX(DMATRIX::translation, 2, 3, 4).IsRotated());
    EXPECT_TRUE(DMATRIX(DMATRIX::rotation_x, 1).IsRotated());
    DMATRIX skew;
    // IsRotated reacts to a skew as well, so true means that axes are mixed, not that the matrix
    // is a pure rotation.
    skew.SetSkew(0, 0, 0, 0, 0, 10);   // m6 only
    EXPECT_TRUE(skew.IsRotated());

    DMATRIX other;
    other.m[15] = 1.25;
    EXPECT_TRUE(DMATRIX().EqualsWithin(other, 0.25));   // inclusive
    EXPECT_FALSE(DMATRIX().EqualsWithin(other, 0.2499));
}

TEST(GeometryMatrix, SkewAndRectScale)
{
    DMATRIX skew;
    skew.SetSkew(45, 0, 0, 0, 0, 0);
    DPOINT p(0, 1);
    p.Transform(skew);   // x' = x + y tan 45
    EXPECT_NEAR(p.x, 1.0, 1e-12);
    EXPECT_NEAR(p.y, 1.0, 1e-12);

    DMATRIX rect_scale;
    rect_scale.SetRectScale(INT_RECT(0, 0, 100, 50), INT_RECT(10, 10, 60, 210));
    EXPECT_EQ(rect_scale.m[0], 0.5);
    EXPECT_EQ(rect_scale.m[5], 4.0);
    EXPECT_EQ(rect_scale.m[10], 0.0);
    EXPECT_EQ(rect_scale.m[15], 1.0);
    rect_scale.SetRectScale(INT_RECT(5, 5, 5, 5), INT_RECT(0, 0, 10, 10));   // no extent to scale from
    EXPECT_EQ(rect_scale.m[0], 0.0);
    EXPECT_FALSE(std::isnan(rect_scale.m[5]) || std::isinf(rect_scale.m[5]));

    DMATRIX moved(DMATRIX::scale, 2, 2, 2);
    // The offsets add up in elements 12 to 14 and are not multiplied by the scale of 2, as if each
    // translation were applied after the matrix.
    moved.AddTranslation(1, 2, 3);
    moved.AddTranslation(1, 1, 1);
    EXPECT_EQ(moved.m[12], 2.0);
    EXPECT_EQ(moved.m[13], 3.0);
    EXPECT_EQ(moved.m[14], 4.0);
    EXPECT_EQ(moved.m[0], 2.0);
}

TEST(GeometryMatrix, WorldAndDotsMappings)
{
    // Both mappings take the raster and world sizes from these settings, so this call has to come
    // first. The world origin is the centre, while dots start at the top left. For (-160, 120) the
    // result is (-160 + 320) x 720 / 640 = 180 and (240 - 120) x 486 / 480 = 121.5.
    set_default_world(720, 486, 640.0, 480.0);
    DMATRIX to_dots, to_world;
    to_dots.SetWorldToDots();
    to_world.SetDotsToWorld();
    struct ROW {
        DPOINT world, dots;
    } rows[] = {{{-320, 240}, {0, 0}}, {{320, -240}, {720, 486}}, {{0, 0}, {360, 243}}, {{-160, 120}, {180, 121.5}}};
    for (const ROW& row : rows) {
        const DPOINT dots = row.world.Transformed(to_dots);
        EXPECT_NEAR(dots.x, row.dots.x, 1e-9);
        EXPECT_NEAR(dots.y, row.dots.y, 1e-9);
        const DPOINT world = row.dots.Transformed(to_world);
        EXPECT_NEAR(world.x, row.world.x, 1e-9);
        EXPECT_NEAR(world.y, row.world.y, 1e-9);
    }
    // The box is mapped onto a rectangle of the raster's size at the origin: its own
    // offset is not added.
    DMATRIX box_to_rect;
    box_to_rect.SetBoxToRect(DRECT(0, 10, 20, 0), INT_RECT(100, 100, 140, 120));
    const DPOINT corner = DPOINT(0, 10).Transformed(box_to_rect);
    EXPECT_NEAR(corner.x, 0.0, 1e-12);
    EXPECT_NEAR(corner.y, 0.0, 1e-12);
    const DPOINT far = DPOINT(20, 0).Transformed(box_to_rect);
    EXPECT_NEAR(far.x, 40.0, 1e-12);
    EXPECT_NEAR(far.y, 20.0, 1e-12);
}

TEST(GeometryMatrix, AxisMeasures)
{
    DMATRIX skew;
    skew.SetSkew(45, 0, 0, 0, 0, 0);
    // Length is that of the x axis times the extra factor, so 2 x 1.5 = 3. Height is the part of
    // the y axis at right angles to x: after the skew the y axis is (1, 1), about 1.414 long but 1
    // high, so the sine is about 0.707. A collapsed axis has to give 0, not a division by zero.
    struct ROW {
        const char* name;
        DMATRIX matrix;
        double x_scale, length, height, sine;
    } rows[] = {
        {"identity", DMATRIX(), 1, 1, 1, 1},
        {"rotation keeps lengths and right angles", DMATRIX(DMATRIX::rotation_z, 30), 1, 1, 1, 1},
        {"scale with an extra x scale", DMATRIX(DMATRIX::scale, 2, 3, 1), 1.5, 3, 3, 1},
        {"skew of 45: y axis leans, its height stays", skew, 1, 1, 1, std::sqrt(0.5)},
        {"collapsed y axis", DMATRIX(DMATRIX::scale, 1, 0, 1), 1, 1, 0, 0},
        {"translation changes nothing", DMATRIX(DMATRIX::translation, 50, 60, 0), 1, 1, 1, 1},
    };
    for (const ROW& row : rows) {
        double length = -1, height = -1;
        row.matrix.GetAxisMeasures(row.x_scale, &length, &height);
        EXPECT_NEAR(length, row.length, 1e-12) << row.name;
        EXPECT_NEAR(height, row.height, 1e-7) << row.name;
        EXPECT_NEAR(row.matrix.GetAxisSine(), row.sine, 1e-7) << row.name;
    }
}

// --- XFORM_PARAMS ----------------------------------------------------------------------

TEST(GeometryTransformParameters, DefaultsAndEquality)
{
    XFORM_PARAMS params;
    for (int i = 0; i < XFORM_PARAMS::count; ++i)
        EXPECT_EQ(params.At(i), (i >= 3 && i <= 5) ? 1.0 : 0.0) << i;
    XFORM_PARAMS other;
    other.kzy = 1e-300;
    EXPECT_TRUE(params != other);
    other.Reset();
    EXPECT_TRUE(params == other);
    EXPECT_TRUE(XFORM_PARAMS().ToMatrix().IsIdentity());
}

TEST(GeometryTransformParameters, MatrixFollowsTheStepOrder)
{
    // The order of the steps shows in the results. With sy = 2 and kxy = 45, (0, 1) is scaled to
    // (0, 2) and skewed to (2, 2); skewing first would end at (1, 2). For a scale of 2 about ox =
    // 10, x = 11 becomes 1, then 2, then 12.
    struct ROW {
        const char* name;
        void (*set)(XFORM_PARAMS&);
        DPOINT in, out;
    } rows[] = {
        {"translation", [](XFORM_PARAMS& p) { p.tx = 3; p.ty = -4; }, {1, 1}, {4, -3}},
        {"scale about the origin point keeps it fixed",
         [](XFORM_PARAMS& p) { p.ox = 10; p.oy = 5; p.sx = 2; p.sy = 3; }, {10, 5}, {10, 5}},
        {"scale about the origin point", [](XFORM_PARAMS& p) { p.ox = 10; p.sx = 2; }, {11, 1}, {12, 1}},
        {"the translation is scaled too", [](XFORM_PARAMS& p) { p.tx = 1; p.sx = 2; }, {0, 0}, {2, 0}},
        {"roll about the origin point", [](XFORM_PARAMS& p) { p.ox = 1; p.oy = 1; p.rz = 90; }, {2, 1}, {1, 2}},
        {"the translation is turned too", [](XFORM_PARAMS& p) { p.tx = 1; p.rz = 90; }, {0, 0}, {0, 1}},
        {"skew x with respect to y", [](XFORM_PARAMS& p) { p.kxy = 45; }, {0, 2}, {2, 2}},
        {"skew y with respect to x", [](XFORM_PARAMS& p) { p.kyx = 45; }, {3, 0}, {3, 3}},
        {"scale before skew", [](XFORM_PARAMS& p) { p.sy = 2; p.kxy = 45; }, {0, 1}, {2, 2}},
        {"skew before rotation", [](XFORM_PARAMS& p) { p.kxy = 45; p.rz = 90; }, {0, 1}, {-1, 1}},
    };
    for (const ROW& row : rows) {
        XFORM_PARAMS params;
        row.set(params);
        const DPOINT out = row.in.Transformed(params.ToMatrix());
        EXPECT_NEAR(out.x, row.out.x, 1e-12) << row.name;
        EXPECT_NEAR(out.y, row.out.y, 1e-12) << row.name;
    }
}

TEST(GeometryTransformParameters, RotationAnglesMapToYawPitchRoll)
{
    XFORM_PARAMS params;
    params.rx = 20;
    params.ry = 30;
    params.rz = 40;
    expect_matrix_near(params.ToMatrix(), DMATRIX(DMATRIX::rotation, 40, 20, 30), 1e-15, "rz, rx, ry");
    params.sz = 2;
    params.kzx = 10;
    params.kxz = -5;
    params.tz = 7;
    params.oz = 1;
    DPOINT3 p(1, 2, 3);
    p.Transform(params.ToMatrix());
    // Step by step: translate, move to origin, scale, skew, rotate, move back.
    DPOINT3 q(1, 2, 3 + 7 - 1);
    // z is 3 + 7 - 1 = 9 here and becomes 18. oz is taken off after the translation and put back
    // at the very end, so the steps in between work about the origin point.
    q.z *= 2;
    const double tz = std::tan(10 * std::numbers::pi / 180), tx = std::tan(-5 * std::numbers::pi / 180);
    // Building a new point makes both skews read the values from before the skew; assigning q.x
    // first would feed the changed x into z.
    q = DPOINT3(q.x + q.z * tx, q.y, q.z + q.x * tz);
    q.Transform(DMATRIX(DMATRIX::rotation, 40, 20, 30));
    q.z += 1;
    EXPECT_NEAR(p.x, q.x, 1e-12);
    EXPECT_NEAR(p.y, q.y, 1e-12);
    EXPECT_NEAR(p.z, q.z, 1e-12);
}

// --- points ----------------------------------------------------------------------------

TEST(GeometryPoint, Normalize)
{
    // The returned length is the one before scaling, even where the point itself is set to zero:
    // 1e-17 is still reported as 1e-17.
    struct ROW {
        const char* name;
        DPOINT in;
        double length;
        DPOINT out;
    } rows[] = {
        {"3-4-5", {3, 4}, 5, {0.6, 0.8}},
        {"already unit: untouched, length 1", {1, 0}, 1, {1, 0}},
        {"zero", {0, 0}, 0, {0, 0}},
        {"below the epsilon becomes zero", {1e-17, 0}, 1e-17, {0, 0}},
        {"negative", {0, -2}, 2, {0, -1}},
    };
    for (const ROW& row : rows) {
        DPOINT p = row.in;
        EXPECT_DOUBLE_EQ(p.Normalize(), row.length) << row.name;
        EXPECT_NEAR(p.x, row.out.x, 1e-15) << row.name;
        EXPECT_NEAR(p.y, row.out.y, 1e-15) << row.name;
    }
}

TEST(GeometryPoint, AngleTo)
{
    // The angle is measured at p from a to b, positive counter-clockwise, and opposite directions
    // give +180. With a on p one arm has no length, and the answer is 0 instead of a division by
    // zero.
    struct ROW {
        const char* name;
        DPOINT p, a, b;
        double angle;
    } rows[] = {
        {"b counter-clockwise from a", {0, 0}, {1, 0}, {0, 1}, 90},
        {"b clockwise from a", {0, 0}, {1, 0}, {0, -1}, -90},
        {"same direction", {1, 1}, {2, 1}, {5, 1}, 0},
        {"opposite directions", {0, 0}, {1, 0}, {-3, 0}, 180},
        {"forty-five degrees, away from the origin", {10, 10}, {12, 10}, {11, 11}, 45},
        {"a coincides with p", {1, 1}, {1, 1}, {2, 2}, 0},
    };
    for (const ROW& row : rows) {
        const double angle = row.p.AngleTo(row.a, row.b);
        EXPECT_FALSE(std::isnan(angle)) << row.name;
        EXPECT_NEAR(angle, row.angle, 1e-6) << row.name;
    }
}

TEST(GeometryPoint, TransformsAndUntransform)
{
    const DMATRIX matrix = DMATRIX(DMATRIX::rotation_z, 90).Product(DMATRIX(DMATRIX::translation, 5, 6, 0));
    DPOINT vector(1, 0);
    vector.TransformVector(matrix);   // no translation
    EXPECT_NEAR(vector.x, 0, 1e-12);
    EXPECT_NEAR(vector.y, 1, 1e-12);
    const DPOINT moved = DPOINT(1, 0).Transformed(matrix);
    EXPECT_NEAR(moved.x, 5, 1e-12);
    EXPECT_NEAR(moved.y, 7, 1e-12);

    // A projective 2-D mapping: Untransform finds the source point.
    DMATRIX projective = matrix;
    projective.m[3] = 0.001;
    projective.m[7] = -0.002;
    projective.m[15] = 1.5;
    const DPOINT sources[] = {{0, 0}, {10, -3}, {-40, 25}};
    for (const DPOINT& source : sources) {
        const double* m = projective.m;
        // The image is worked out from the matrix elements, including the division by w. For (10,
        // -3) w is 0.01 + 0.006 + 1.5 = 1.516.
        const double w = source.x * m[3] + source.y * m[7] + m[15];
        const DPOINT image((source.x * m[0] + source.y * m[4] + m[12]) / w,
                           (source.x * m[1] + source.y * m[5] + m[13]) / w);
        const DPOINT back = image.Untransform(projective);
        EXPECT_NEAR(back.x, source.x, 1e-9);
        EXPECT_NEAR(back.y, source.y, 1e-9);
    }
    // A mapping that collapses the plane has no answer.
    const DPOINT none = DPOINT(3, 4).Untransform(DMATRIX(DMATRIX::scale, 0, 1, 1));
    // The fallback (0, 0) is also a possible source point, so a caller has to know beforehand that
    // the mapping can be undone.
    EXPECT_EQ(none, DPOINT(0, 0));
}

TEST(GeometryPoint, Point3Operations)
{
    DPOINT3 cross;
    EXPECT_DOUBLE_EQ(cross.Cross(DPOINT3(2, 0, 0), DPOINT3(0, 3, 0)), 6.0);
    EXPECT_EQ(cross, DPOINT3(0, 0, 6));
    EXPECT_DOUBLE_EQ(cross.Cross(DPOINT3(0, 3, 0), DPOINT3(2, 0, 0)), 6.0);
    EXPECT_EQ(cross, DPOINT3(0, 0, -6));

    EXPECT_DOUBLE_EQ(DPOINT3(1, 2, 2).Distance(DPOINT3()), 3.0);
    EXPECT_EQ(DPOINT3(1, 1, 1).Distance(DPOINT3(1, 1, 1 + 1e-17)), 0.0);

    DPOINT3 unit(0, 3, 4);
    EXPECT_DOUBLE_EQ(unit.Normalize(), 5.0);
    EXPECT_NEAR(unit.y, 0.6, 1e-15);
    DPOINT3 small(1e-17, 0, 0);
    small.Normalize();
    EXPECT_EQ(small, DPOINT3());

    DPOINT3 lerp;
    lerp.SetLerp(DPOINT3(0, 10, -2), DPOINT3(10, 20, 2), 0.25);
    EXPECT_EQ(lerp, DPOINT3(2.5, 12.5, -1));
    lerp.SetLerp(lerp, DPOINT3(0, 0, 0), 1.0);   // the result may be an argument
    EXPECT_EQ(lerp, DPOINT3(0, 0, 0));

    EXPECT_EQ(DPOINT3(DPOINT(7, 8)), DPOINT3(7, 8, 0));
    const double q1[4] = {1, 2, 3, 4}, q2[4] = {-1, 0.5, 2, 0.25};
    EXPECT_EQ(dot4(q1, q2), 7.0);
}

TEST(GeometryPoint, NearlyEqualsScalesWithTheWorldHeight)
{
    set_default_world(720, 486, 640.0, 480.0);
    const DPOINT3 p(10, 10, 10);
    // The limit is 0.001 x 480 = 0.48 on each axis separately: x and y are both off by 0.47, a
    // distance of about 0.66, and still pass. Doubling the world height raises the limit to 0.96.
    EXPECT_TRUE(p.NearlyEquals(DPOINT3(10.47, 9.53, 10), 0.001));    // limit 0.48
    EXPECT_FALSE(p.NearlyEquals(DPOINT3(10, 10, 10.48), 0.001));     // strictly less
    set_default_world(720, 486, 1280.0, 960.0);
    EXPECT_TRUE(p.NearlyEquals(DPOINT3(10, 10, 10.48), 0.001));
    set_default_world(720, 486, 640.0, 480.0);
}

// --- rectangles and quadrilaterals -----------------------------------------------------

TEST(GeometryRect, ContainmentEdges)
{
    // Left and top belong to the rectangle, right and bottom do not, so two rectangles sharing an
    // edge never both contain a point on it.
    const DRECT rect(0, 10, 20, 0);
    struct ROW {
        const char* name;
        DPOINT p;
        bool inside;
    } rows[] = {
        {"inside", {5, 5}, true},        {"left edge", {0, 5}, true},     {"right edge", {20, 5}, false},
        {"top edge", {5, 10}, true},     {"bottom edge", {5, 0}, false},  {"top-left corner", {0, 10}, true},
        {"outside", {-1, 5}, false},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(rect.Contains(row.p), row.inside) << row.name;
}

TEST(GeometryRect, UnionAndIntersection)
{
    // Intersection takes the larger left and bottom and the smaller top and right. For a and far
    // that gives left 100, top 10, right 10, bottom 100; the crossed right and bottom are then
    // pulled to 100 and 10, and the result 0 reports emptiness. In a union an empty rectangle is
    // ignored wherever it lies, so the point (3, 3) does not stretch b.
    const DRECT a(0, 10, 10, 0), b(5, 20, 15, 5), empty(3, 3, 3, 3), far(100, 110, 110, 100);
    struct ROW {
        const char* name;
        DRECT self, other;
        bool unite;
        DRECT expected;
        int result;
    } rows[] = {
        {"union of overlapping", a, b, true, DRECT(0, 20, 15, 0), 1},
        {"union of an empty self takes the other", empty, b, true, b, 1},
        {"union with an empty other changes nothing", a, empty, true, a, 1},
        {"union of two empties", empty, DRECT(), true, DRECT(), 0},
        {"intersection of overlapping", a, b, false, DRECT(5, 10, 10, 5), 1},
        {"disjoint: right and bottom pulled onto left and top", a, far, false, DRECT(100, 10, 100, 10), 0},
        {"touching edges give an empty result", a, DRECT(10, 10, 20, 0), false, DRECT(10, 10, 10, 0), 0},
    };
    for (const ROW& row : rows) {
        DRECT r = row.self;
        EXPECT_EQ(row.unite ? r.UnionWith(row.other) : r.IntersectWith(row.other), row.result) << row.name;
        EXPECT_EQ(r, row.expected) << row.name;
        DRECT two;
        EXPECT_EQ(row.unite ? two.UnionWith(row.self, row.other) : two.SetIntersection(row.self, row.other),
                  row.result)
            << row.name;
        EXPECT_EQ(two, row.expected) << row.name;
    }
    DRECT self = a;
    self.UnionWith(b, self);   // the second argument is this rectangle
    EXPECT_EQ(self, DRECT(0, 20, 15, 0));
}

TEST(GeometryRect, SimpleOperations)
{
    DRECT r(0, 10, 20, 0);
    r.Inflate(1, 2);
    EXPECT_EQ(r, DRECT(-1, 12, 21, -2));
    r.Offset(DPOINT(1, 2));
    EXPECT_EQ(r, DRECT(0, 14, 22, 0));
    r.OffsetBack(DPOINT(1, 2));
    EXPECT_EQ(r, DRECT(-1, 12, 21, -2));
    // Scale multiplies the coordinates themselves, so the rectangle also moves away from the world
    // origin: its centre goes from (10, 5) to (20, 10).
    r.Scale(2);
    EXPECT_EQ(r, DRECT(-2, 24, 42, -4));
    EXPECT_EQ(r.GetCenter(), DPOINT(20, 10));

    EXPECT_TRUE(DRECT(0, 0, 5, 0).IsEmpty());
    EXPECT_TRUE(DRECT(5, 3, 5, 0).IsEmpty());
    EXPECT_FALSE(DRECT(0, 1, 5, 0).IsEmpty());
    // The small difference sits on a coordinate of 0, because next to a larger number such as 1 a
    // difference of 1e-17 would be lost in rounding.
    EXPECT_TRUE(DRECT(0, 1, 5, 0).IsEqual(DRECT(1e-17, 1, 5, 0)));
    EXPECT_FALSE(DRECT(0, 1, 5, 0).IsEqual(DRECT(1e-15, 1, 5, 0)));

    DRECT from_int;
    from_int.SetFromRect(INT_RECT(1, 2, 3, 4));
    EXPECT_EQ(from_int, DRECT(1, 2, 3, 4));
}

TEST(GeometryRect, TransformGivesWorldBoundsOfTheCorners)
{
    DRECT r(0, 10, 20, 0);
    // The corner (20, 10) turns to (-10, 20) and (0, 0) stays, so the bounds are found anew from
    // the turned corners, with the largest y as top.
    r.Transform(DMATRIX(DMATRIX::rotation_z, 90));
    EXPECT_NEAR(r.left, -10, 1e-12);
    EXPECT_NEAR(r.top, 20, 1e-12);
    EXPECT_NEAR(r.right, 0, 1e-12);
    EXPECT_NEAR(r.bottom, 0, 1e-12);

    // Top and bottom are equal, so the rectangle is empty and is not even moved.
    DRECT empty(5, 5, 9, 5);
    empty.Transform(DMATRIX(DMATRIX::translation, 100, 100, 0));
    EXPECT_EQ(empty, DRECT(5, 5, 9, 5));
}

TEST(GeometryRect, ScreenRectangleBackToWorld)
{
    set_default_world(720, 486, 640.0, 480.0);
    DMATRIX to_dots;
    to_dots.SetWorldToDots();
    DRECT world;
    // FromScreenRect is given the world-to-screen matrix and applies its inverse; a matrix without
    // one gives an all-zero rectangle that replaces the old contents. SetFromTransformedRect,
    // further down, applies its matrix as given and therefore gets to_world.
    world.FromScreenRect(INT_RECT(0, 0, 720, 486), to_dots);
    EXPECT_NEAR(world.left, -320, 1e-9);
    EXPECT_NEAR(world.top, 240, 1e-9);
    EXPECT_NEAR(world.right, 320, 1e-9);
    EXPECT_NEAR(world.bottom, -240, 1e-9);

    DRECT zero(1, 2, 3, 4);
    zero.FromScreenRect(INT_RECT(0, 0, 720, 486), DMATRIX(DMATRIX::scale, 0, 1, 1));
    EXPECT_EQ(zero, DRECT(0, 0, 0, 0));

    DMATRIX to_world;
    to_world.SetDotsToWorld();
    DRECT mapped;
    mapped.SetFromTransformedRect(INT_RECT(360, 243, 720, 486), to_world);
    EXPECT_NEAR(mapped.left, 0, 1e-9);
    EXPECT_NEAR(mapped.top, 0, 1e-9);
    EXPECT_NEAR(mapped.right, 320, 1e-9);
    EXPECT_NEAR(mapped.bottom, -240, 1e-9);
}

TEST(GeometryQuad, CornersBoundsAndMoves)
{
    DQUAD quad;
    // Corners go counter-clockwise from the bottom left, with y up.
    quad.FromDrect(DRECT(0, 5, 10, 0));
    const DPOINT corners[] = {{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quad.p[i], corners[i]) << i;

    DQUAD turned = quad;
    // The first two arguments are sine and cosine, not an angle. The corner (10, 5) turns to (-5,
    // 10).
    turned.Rotate(1.0, 0.0, DPOINT(0, 0));   // 90 degrees
    EXPECT_EQ(turned.GetWorldBounds(), DRECT(-5, 10, 0, 0));
    // The raster form takes the smallest y as top, so top and bottom swap against the world
    // bounds.
    EXPECT_EQ(turned.GetRasterBounds(), DRECT(-5, 0, 0, 10));

    DQUAD about_centre = quad;
    about_centre.Rotate(0.0, -1.0, DPOINT(5, 2.5));   // 180 degrees about the centre
    EXPECT_EQ(about_centre.p[0], DPOINT(10, 5));
    EXPECT_EQ(about_centre.p[2], DPOINT(0, 0));

    DQUAD unchanged = quad;
    unchanged.Rotate(0.0, 1.0, DPOINT(100, 100));
    EXPECT_EQ(unchanged, quad);

    DQUAD moved;
    moved.FromDrectTransformed(DRECT(0, 5, 10, 0), DMATRIX(DMATRIX::translation, 1, 2, 0));
    DQUAD offset = quad;
    offset.Offset(DPOINT(1, 2));
    EXPECT_EQ(moved, offset);
    EXPECT_NE(moved, quad);

    EXPECT_FALSE(quad.IsZero());
    quad.Clear();
    EXPECT_TRUE(quad.IsZero());
    DQUAD copy;
    copy.Assign(offset);
    EXPECT_EQ(copy, offset);
}
