/*
 * Checks the preset easing curves against one table that gives, for each preset, its code,
 * keyword, class and expected points for a start value a and an end value b. The same shapes are
 * reached in two ways: through the preset classes, which keep their own serial class and are not
 * free-form, and through make_easing_curve, which gives plain free-form curves. The two agree
 * except for code 6, whose handles are swapped. The remaining tests cover unknown codes, presets
 * built from another curve, copies, and a round trip through an archive.
 */
#include "core/choice.h"
#include "motion/easing_curve.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// There is no z here, because expect_points requires it to be 0 on every point.
struct EXPECTED_POINT {
    double x, y;
    uint8_t type;
    uint8_t smoothness;
};

void expect_points(const CURVE& curve, const std::vector<EXPECTED_POINT>& expected, const QString& what)
{
    // A wrong count ends the helper before the loop could read past the curve's points. It ends
    // only the helper, not the calling test, so `what` has to say which case failed.
    ASSERT_EQ(curve.Count(), int32_t(expected.size())) << qPrintable(what);
    for (size_t i = 0; i < expected.size(); ++i) {
        const CURVE_POINT& p = curve.Points()[i];
        EXPECT_DOUBLE_EQ(p.x, expected[i].x) << qPrintable(what) << " point " << i;
        EXPECT_DOUBLE_EQ(p.y, expected[i].y) << qPrintable(what) << " point " << i;
        EXPECT_EQ(p.z, 0.0) << qPrintable(what) << " point " << i;
        EXPECT_EQ(p.type, expected[i].type) << qPrintable(what) << " point " << i;
        EXPECT_EQ(p.smoothness, expected[i].smoothness) << qPrintable(what) << " point " << i;
    }
}

// The four points of a one-segment preset for a and b with handles (x1, y1), (x2, y2).
std::vector<EXPECTED_POINT> segment(double a, double b, double x1, double y1, double x2, double y2)
{
    // Time runs from 0 to 1 in x and the value is in y. For a = 2, b = 7 and handles (0.05, 2) and
    // (0.5, 7), the points are (0, 2), (0.05, 2), (0.5, 7), (1, 7). Only the end point carries
    // smoothness 1.
    return {{0, a, curve_moveto, 0}, {x1, y1, curve_control, 0}, {x2, y2, curve_control, 0},
            {1, b, curve_bezier, 1}};
}

std::vector<EXPECTED_POINT> line(double a, double b)
{
    return {{0, a, curve_moveto, 0}, {1, b, curve_lineto, 0}};
}

// The table of the presets: code, name, class maker, points for (a, b).
struct PRESET {
    int code;
    const char* name;
    const char* class_name;
    // The maker returns a bare new object, so callers put it into a KPTR at once.
    std::function<CURVE*(double, double)> make;
    std::function<std::vector<EXPECTED_POINT>(double, double)> points;
};

const std::vector<PRESET>& presets()
{
    // Codes 1 to 5 keep the first handle at the height of a and the second at that of b, and
    // differ only in the handles' x. Code 6 does the opposite: x stays at the ends and the heights
    // move in by a tenth of the change. From 360 to 0 its class gives handles at 324 and 36.
    static const std::vector<PRESET> table = {
        {0, "constant", "CONSTANT_CURVE", [](double a, double b) { return new CONSTANT_CURVE(a, b); },
         [](double a, double b) { return line(a, b); }},
        {1, "accelerate", "ACCELERATE_CURVE", [](double a, double b) { return new ACCELERATE_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0.5, a, 0.95, b); }},
        {2, "accelfast", "ACCEL_FAST_CURVE", [](double a, double b) { return new ACCEL_FAST_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0.3, a, 0.95, b); }},
        {3, "decelerate", "DECELERATE_CURVE", [](double a, double b) { return new DECELERATE_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0.05, a, 0.5, b); }},
        {4, "decelfast", "DECEL_FAST_CURVE", [](double a, double b) { return new DECEL_FAST_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0.05, a, 0.7, b); }},
        {5, "acceldecel", "ACCEL_DECEL_CURVE", [](double a, double b) { return new ACCEL_DECEL_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0.3, a, 0.7, b); }},
        {6, "decelaccel", "DECEL_ACCEL_CURVE", [](double a, double b) { return new DECEL_ACCEL_CURVE(a, b); },
         [](double a, double b) { return segment(a, b, 0, a + 0.1 * (b - a), 1, a + 0.9 * (b - a)); }},
    };
    return table;
}

// A rising, a falling and a wide falling pair, one that crosses zero with a fraction, and one with
// equal ends, where all points lie at the same height.
const double value_pairs[][2] = {{0, 1}, {1, 0}, {360, 0}, {-20, 45.5}, {7, 7}};
} // namespace

TEST(EasingCurve, PresetClassesHoldTheirShape)
{
    for (const PRESET& preset : presets()) {
        for (const auto& ab : value_pairs) {
            KPTR<CURVE> curve = preset.make(ab[0], ab[1]);
            const QString what = QString("%1 (%2, %3)").arg(preset.class_name).arg(ab[0]).arg(ab[1]);
            expect_points(*curve, preset.points(ab[0], ab[1]), what);
            EXPECT_EQ(curve->IsFreeForm(), 0) << qPrintable(what);
            EXPECT_EQ(curve->Aspect(), 1.0) << qPrintable(what);
            // The names are C strings, so their text is compared and not their addresses.
            EXPECT_STREQ(curve->GetSerialClass()->name, preset.class_name);
        }
    }
}

TEST(EasingCurve, FactoryGivesPlainCurvesOfTheSameShape)
{
    for (const PRESET& preset : presets()) {
        EXPECT_EQ(choice_keyword(easing_code_choices, preset.code), QString::fromLatin1(preset.name));
        for (const auto& ab : value_pairs) {
            const double a = ab[0], b = ab[1];
            // The result stays a bare pointer for one check, because the KPTR below takes a
            // reference and the temporary state can only be seen before that.
            CURVE* made = make_easing_curve(preset.code, a, b);
            const QString what = QString("code %1 (%2, %3)").arg(preset.code).arg(a).arg(b);
            EXPECT_TRUE(made->OnTempList()) << qPrintable(what);   // until a reference takes it
            KPTR<CURVE> curve = made;
            EXPECT_EQ(curve->GetSerialClass(), CURVE::StaticSerialClass()) << qPrintable(what);
            EXPECT_EQ(curve->IsFreeForm(), 1) << qPrintable(what);
            if (preset.code != easing_decelaccel) {
                expect_points(*curve, preset.points(a, b), what);
                continue;
            }
            // Code 6: the handles the other way round from the class, 90 % then 10 %.
            const double m = std::min(a, b), d = std::fabs(b - a);
            const double y1 = a <= b ? m + 0.9 * d : m + 0.1 * d;
            const double y2 = a <= b ? m + 0.1 * d : m + 0.9 * d;
            expect_points(*curve, segment(a, b, 0, y1, 1, y2), what);
            // Confirms that both branches amount to one formula counted from a. The two ways of
            // computing round differently, hence a tolerance instead of equality.
            EXPECT_NEAR(y1, a + 0.9 * (b - a), 1e-12) << qPrintable(what);
            EXPECT_NEAR(y2, a + 0.1 * (b - a), 1e-12) << qPrintable(what);
        }
    }
}

TEST(EasingCurve, HandleSwapOfCodeSix)
{
    struct CASE {
        double a, b, factory_y1, factory_y2, class_y1, class_y2;
    };
    // The heights are written out as numbers, so this test does not depend on the formulas used in
    // the table and in the factory test.
    const CASE cases[] = {
        {0, 1, 0.9, 0.1, 0.1, 0.9},
        {1, 0, 0.1, 0.9, 0.9, 0.1},
    };
    for (const CASE& c : cases) {
        KPTR<CURVE> factory = make_easing_curve(easing_decelaccel, c.a, c.b);
        KPTR<CURVE> preset = new DECEL_ACCEL_CURVE(c.a, c.b);
        EXPECT_DOUBLE_EQ(factory->GetPoint(1)->y, c.factory_y1);
        EXPECT_DOUBLE_EQ(factory->GetPoint(2)->y, c.factory_y2);
        EXPECT_DOUBLE_EQ(preset->GetPoint(1)->y, c.class_y1);
        EXPECT_DOUBLE_EQ(preset->GetPoint(2)->y, c.class_y2);
        EXPECT_EQ(factory->GetPoint(1)->x, 0.0);
        EXPECT_EQ(factory->GetPoint(2)->x, 1.0);
    }
}

TEST(EasingCurve, UnknownCodeGivesAPlainLine)
{
    // The known codes run from 0 to 6, so -1 and 7 are the nearest values outside them. The
    // fallback still uses both values: (0, 2) to (1, 5).
    for (int code : {-1, 7, 1000}) {
        KPTR<CURVE> curve = make_easing_curve(code, 2, 5);
        expect_points(*curve, line(2, 5), QString("code %1").arg(code));
    }
}

TEST(EasingCurve, PresetsFromAnotherCurveKeepItsEndValues)
{
    // The source is built so that anything wrongly carried over would show: its x runs from -3 to
    // 9, its ends have z values, and its middle point lies far off at y 100. Only the end heights
    // 2 and 7 may reach the Bezier presets, whose x runs from 0 to 1 again.
    KPTR<CURVE> source = new CURVE;
    source->InsertOne(DPOINT3(-3, 2, 4), curve_moveto, 0, 0);
    source->InsertOne(DPOINT3(0.5, 100, 0), curve_lineto, 1, 0);
    source->InsertOne(DPOINT3(9, 7, -1), curve_lineto, 2, 0);
    source->SetAspect(4.0);

    KPTR<CURVE> decelerate = new DECELERATE_CURVE(*source);
    expect_points(*decelerate, segment(2, 7, 0.05, 2, 0.5, 7), "decelerate");
    // The aspect is taken over by this preset and by the constant curve, but not by
    // ACCEL_DECEL_CURVE, which stays at 1.
    EXPECT_EQ(decelerate->Aspect(), 4.0);

    KPTR<CURVE> acceldecel = new ACCEL_DECEL_CURVE(*source);
    expect_points(*acceldecel, segment(2, 7, 0.3, 2, 0.7, 7), "acceldecel");
    EXPECT_EQ(acceldecel->Aspect(), 1.0);

    // The constant curve keeps the first and last points whole.
    KPTR<CURVE> constant = new CONSTANT_CURVE(*source);
    ASSERT_EQ(constant->Count(), 2);
    EXPECT_EQ(constant->GetPoint(0)->Position(), DPOINT3(-3, 2, 4));
    EXPECT_EQ(constant->GetPoint(1)->Position(), DPOINT3(9, 7, -1));
    EXPECT_EQ(constant->GetPointType(1), curve_lineto);
    EXPECT_EQ(constant->Aspect(), 4.0);

    // A curve without points gives a flat shape at 0 rather than a fault.
    KPTR<CURVE> empty = new CURVE;
    // With no first or last point to read, both end values count as 0, while the handles keep
    // their usual x of 0.5 and 0.95.
    KPTR<CURVE> flat = new ACCELERATE_CURVE(*empty);
    expect_points(*flat, segment(0, 0, 0.5, 0, 0.95, 0), "from an empty curve");
}

TEST(EasingCurve, CopiesKeepTheirClass)
{
    for (const PRESET& preset : presets()) {
        KPTR<CURVE> curve = preset.make(3, 9);
        // An aspect other than the 1 a new preset has, so the copy can only show 2 by having taken
        // it over.
        curve->SetAspect(2.0);
        KPTR<CURVE> copy = curve->MakeCopy();
        EXPECT_EQ(copy->GetSerialClass(), curve->GetSerialClass()) << preset.class_name;
        EXPECT_EQ(copy->ClassCode(), curve->ClassCode()) << preset.class_name;
        EXPECT_EQ(copy->Aspect(), 2.0) << preset.class_name;
        EXPECT_TRUE(copy->IsEquivalent(curve.get())) << preset.class_name;

        // Gives the same class with new end values: the heights 3 and 9 must be gone and the
        // points must match a preset made for -1 and 1.
        KPTR<CURVE> remade = curve->MakeWithValues(-1, 1);
        ASSERT_TRUE(remade) << preset.class_name;
        EXPECT_EQ(remade->GetSerialClass(), curve->GetSerialClass()) << preset.class_name;
        expect_points(*remade, preset.points(-1, 1), preset.class_name);

        // A plain clone is a free-form curve with the same points.
        KPTR<CURVE> clone = static_cast<CURVE*>(curve->Clone());
        EXPECT_EQ(clone->GetSerialClass(), CURVE::StaticSerialClass()) << preset.class_name;
        EXPECT_EQ(clone->ClassCode(), CURVE().ClassCode()) << preset.class_name;
        // The clone is equivalent although its class differs, so IsEquivalent says nothing about
        // the class. That is why the class is checked separately for copies and clones.
        EXPECT_TRUE(clone->IsEquivalent(curve.get())) << preset.class_name;
    }
}

TEST(EasingCurve, ArchivesReadBackAsTheSamePreset)
{
    for (const PRESET& preset : presets()) {
        KPTR<CURVE> curve = preset.make(10, -10);
        // No preset gives 3.25 for the values 10 and -10, so a reader that rebuilt the shape from
        // its end values would fail the comparison below.
        curve->GetPoint(1)->y = 3.25;   // whatever the archive holds is kept
        MEMORY_FILE file;
        {
            // The inner block destroys the storing archive before the file is rewound and read.
            ARCHIVE out(&file, ARCHIVE::store);
            out.WriteObject(curve.get());
        }
        file.Seek(0);
        ARCHIVE in(&file, ARCHIVE::load);
        // The read asks only for a CURVE, yet the object must come back as the preset class that
        // was written and still not be free-form.
        KPTR<CURVE> loaded = static_cast<CURVE*>(in.ReadObject(CURVE::StaticSerialClass()));
        ASSERT_TRUE(loaded) << preset.class_name;
        EXPECT_STREQ(loaded->GetSerialClass()->name, preset.class_name);
        EXPECT_EQ(loaded->IsFreeForm(), 0) << preset.class_name;
        EXPECT_TRUE(loaded->IsEquivalent(curve.get())) << preset.class_name;
    }
}
