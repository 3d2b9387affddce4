// The splines against NumPy and SciPy (python3-numpy, python3-scipy from scripts/setup.sh):
// the tables are made at test time by Python from the same inputs. Bezier groups against
// SciPy's Bernstein polynomials; the smooth fit against the cubic spline of a banded solve
// whose ends run out parabolically, as the fit's free ends do; TCB keys at uneven times
// against the Kochanek-Bartels speed at a key, which must be the same on both sides.
#include "python_reference.h"
#include "spline_fixture.h"

#include "klang/kval.h"
#include "klang/spline.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <vector>

namespace
{
// Reads one JSON object of cases from standard input and writes one list per family in the order
// of the cases, so the test can find a result by the case's index. For the fit it solves a
// tridiagonal system for the slopes m at the points, then turns each pair of slopes into Bezier
// controls, p + m h / 3 from the start of a segment and p - m h / 3 from its end.
const char* const reference_script = R"PY(
import json, sys
import numpy as np
from scipy.interpolate import BPoly, CubicHermiteSpline
from scipy.linalg import solve_banded

cases = json.load(sys.stdin)
out = {"bezier": [], "fit": [], "tcb": []}

for c in cases["bezier"]:
    curve = BPoly(np.array(c["p"], dtype=float).reshape(4, 1), [0.0, 1.0])
    out["bezier"].append([float(v) for v in curve(np.array(c["u"], dtype=float))])

for c in cases["fit"]:
    t = np.array(c["times"], dtype=float)
    p = np.array(c["points"], dtype=float)
    n = len(p)
    h = np.diff(t)
    # Slopes m at the points: C2 inside; at each end the end segment has no cubic term
    # (m0 + m1 = 2 (p1 - p0) / h0), which is where the fit's free ends go.
    ab = np.zeros((3, n))
    rhs = np.zeros(n)
    ab[1, 0] = 1.0; ab[0, 1] = 1.0; rhs[0] = 2.0 * (p[1] - p[0]) / h[0]
    ab[1, n - 1] = 1.0; ab[2, n - 2] = 1.0; rhs[n - 1] = 2.0 * (p[n - 1] - p[n - 2]) / h[n - 2]
    for k in range(1, n - 1):
        ab[2, k - 1] = 1.0 / h[k - 1]
        ab[1, k] = 2.0 * (1.0 / h[k - 1] + 1.0 / h[k])
        ab[0, k + 1] = 1.0 / h[k]
        rhs[k] = 3.0 * ((p[k] - p[k - 1]) / h[k - 1] ** 2 + (p[k + 1] - p[k]) / h[k] ** 2)
    m = solve_banded((1, 1), ab, rhs)
    controls = []
    for k in range(n - 1):
        controls += [float(p[k] + m[k] * h[k] / 3.0), float(p[k + 1] - m[k + 1] * h[k] / 3.0)]
    samples = np.linspace(t[0], t[-1], 41)
    values = CubicHermiteSpline(t, p, m)(samples)
    out["fit"].append({"controls": controls, "samples": [float(s) for s in samples],
                       "values": [float(v) for v in values]})

for c in cases["tcb"]:
    t = np.array(c["times"], dtype=float)
    p = np.array(c["values"], dtype=float)
    speeds = []
    for k in range(1, len(p) - 1):
        tension, bias = c["tension"][k], c["bias"][k]
        dp, dn = t[k] - t[k - 1], t[k + 1] - t[k]
        tangent = (1 - tension) / 2 * ((1 + bias) * (p[k] - p[k - 1]) + (1 - bias) * (p[k + 1] - p[k]))
        # The tangent spread over the mean of the two segments: units per unit of time.
        speeds.append(float(tangent * 2.0 / (dp + dn)))
    out["tcb"].append(speeds)

json.dump(out, sys.stdout)
)PY";

// A value that is not an array gives an empty vector, so a missing table shows up in the size
// checks that precede the indexing.
std::vector<double> doubles(const QJsonValue& value)
{
    std::vector<double> out;
    for (const QJsonValue& v : value.toArray())
        out.push_back(v.toDouble());
    return out;
}

// Times and points run in parallel. The times must rise strictly, because the reference divides by
// their differences, and at least three points are needed: with two, both end equations are the
// same and the solve has no single answer.
struct FIT_CASE {
    const char* name;
    std::vector<double> times;
    std::vector<double> points;
};

// The four vectors run in parallel, one entry per key. The first and last tension and bias go into
// the spline command but not into the reference, which computes speeds at inner keys only.
struct TCB_CASE {
    const char* name;
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> tension;
    std::vector<double> bias;
};

// "spline time t0 v0 time t1 v1 ...", a keyword first when given.
QString timed_list(const char* keyword, const std::vector<double>& times, const std::vector<double>& values)
{
    QString text = QStringLiteral("spline");
    if (keyword)
        text += QStringLiteral(" %1").arg(QString::fromLatin1(keyword));
    // Seventeen significant digits bring a double back exactly, so the spline and Python work from
    // the same inputs.
    for (size_t i = 0; i < times.size(); ++i)
        text += QStringLiteral(" time %1 (%2)").arg(times[i], 0, 'g', 17).arg(values[i], 0, 'g', 17);
    return text;
}

// The slope on one side of t from values on that side only (second-order difference).
double one_sided_slope(const SPLINE& spline, double t, double h)
{
    // Both numerator and denominator carry a flipped sign, so a negative h needs no special case:
    // it reads t, t - |h| and t - 2|h| and gives the slope on the left.
    return (3.0 * spline.EvaluateNumber(t) - 4.0 * spline.EvaluateNumber(t + h) + spline.EvaluateNumber(t + 2.0 * h)) /
           (-2.0 * h);
}
} // namespace

// All cases go to Python in one run; each family is then built through the spline command and
// compared with its table.
TEST_F(SplineTest, SplinesAgreeWithNumPyAndSciPy)
{
    const std::vector<std::vector<double>> beziers = {
        {0.0, 1.0, 2.0, 3.0}, {-5.0, 40.0, -30.0, 12.5}, {100.0, 100.0, -100.0, -100.0}, {0.125, 7.75, -3.5, 0.0}};
    std::vector<double> us;
    // Multiples of 5 land exactly on i / 32 and the rest sit 0.001 lower: i = 5 gives 0.15625, i =
    // 1 gives 0.03025. Since 0 is such a multiple, no parameter falls below the start of the
    // curve; the highest is 0.999, for i = 32.
    for (int i = 0; i <= 32; ++i)
        us.push_back(i / 32.0 - (i % 5 == 0 ? 0.0 : 1e-3));
    const FIT_CASE fits[] = {
        {"unit steps", {0, 1, 2, 3, 4, 5}, {0.0, 8.0, 3.0, 5.0, -2.0, 1.0}},
        {"uneven steps", {0, 0.5, 2.5, 3.0, 4.5}, {10.0, 14.0, 3.0, 6.0, 9.0}},
        {"three keys", {2, 3, 5}, {-1.0, 4.0, 0.0}},
        {"a long run", {0, 1, 2, 3.5, 4, 5, 7, 8, 9}, {0.0, 3.0, -2.0, 5.0, 5.5, 1.0, -4.0, 0.0, 2.0}},
    };
    const TCB_CASE tcbs[] = {
        {"uneven, plain", {0, 1, 4, 5, 7}, {0.0, 10.0, 4.0, 12.0, 3.0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"uneven, tension and bias", {0, 2, 2.5, 6}, {5.0, -3.0, 8.0, 1.0}, {0, 0.4, -0.3, 0}, {0, -0.5, 0.7, 0}},
    };

    QJsonObject cases;
    QJsonArray bezier_cases;
    for (const auto& p : beziers)
        bezier_cases.append(QJsonObject{{"p", json_numbers(p)}, {"u", json_numbers(us)}});
    cases["bezier"] = bezier_cases;
    QJsonArray fit_cases;
    for (const FIT_CASE& c : fits)
        fit_cases.append(QJsonObject{{"times", json_numbers(c.times)}, {"points", json_numbers(c.points)}});
    cases["fit"] = fit_cases;
    QJsonArray tcb_cases;
    for (const TCB_CASE& c : tcbs)
        tcb_cases.append(QJsonObject{{"times", json_numbers(c.times)},
                                     {"values", json_numbers(c.values)},
                                     {"tension", json_numbers(c.tension)},
                                     {"bias", json_numbers(c.bias)}});
    cases["tcb"] = tcb_cases;
    // An empty object means there are no tables to compare with, so the test stops here.
    const QJsonObject tables = python_reference_tables(reference_script, cases);
    ASSERT_FALSE(tables.isEmpty());

    // Bezier groups: the key before the group, two controls and the end, over one unit.
    for (size_t c = 0; c < beziers.size(); ++c) {
        SCOPED_TRACE(c);
        const auto& p = beziers[c];
        // No times are given, so the group covers one unit and us[i] serves directly as the time.
        // QString::arg writes six significant digits by default, which is exact for these inputs;
        // a case with longer numbers would need the explicit precision used in timed_list.
        KPTR<SPLINE> spline(
            RunAs<SPLINE>(QStringLiteral("spline (%1) bezier (%2) (%3) (%4)").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3])));
        ASSERT_TRUE(spline);
        const std::vector<double> expected = doubles(tables["bezier"].toArray()[int(c)]);
        ASSERT_EQ(expected.size(), us.size());
        for (size_t i = 0; i < us.size(); ++i)
            EXPECT_NEAR(spline->EvaluateNumber(us[i]), expected[i], 1e-12) << us[i];
    }

    // The smooth fit: controls and values within the relaxation's tolerance.
    for (size_t c = 0; c < std::size(fits); ++c) {
        SCOPED_TRACE(fits[c].name);
        // Without a keyword the keys get the smooth fit, which the Fitted checks below confirm.
        KPTR<SPLINE> spline(RunAs<SPLINE>(timed_list(nullptr, fits[c].times, fits[c].points)));
        ASSERT_TRUE(spline);
        const QJsonObject table = tables["fit"].toArray()[int(c)].toObject();
        const std::vector<double> controls = doubles(table["controls"]);
        // Two controls per segment: six points make five segments and ten controls.
        ASSERT_EQ(controls.size(), 2 * (fits[c].points.size() - 1));
        for (size_t k = 0; k + 1 < fits[c].points.size(); ++k) {
            // Fitted is asked with the index of the segment's end point, Control with that of its
            // start.
            EXPECT_TRUE(spline->Fitted(int32_t(k + 1))) << k;
            // For "three keys" the slopes come out as 22/3, 8/3 and -20/3. The first segment is
            // one unit long, so its controls are -1 + 22/9 = 1.444 and 4 - 8/9 = 3.111.
            EXPECT_NEAR(spline->Control(int32_t(k), 0), controls[2 * k], 1e-3) << k;
            EXPECT_NEAR(spline->Control(int32_t(k), 1), controls[2 * k + 1], 1e-3) << k;
        }
        const std::vector<double> samples = doubles(table["samples"]);
        const std::vector<double> values = doubles(table["values"]);
        // The 41 samples include the first and last times, so the ends of the spline are evaluated
        // too.
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR(spline->EvaluateNumber(samples[i]), values[i], 1e-3) << samples[i];
    }

    // TCB keys between segments of unequal length: one speed on both sides of each, the
    // Kochanek-Bartels speed.
    for (size_t c = 0; c < std::size(tcbs); ++c) {
        const TCB_CASE& tcb = tcbs[c];
        SCOPED_TRACE(tcb.name);
        QString text = QStringLiteral("spline tcb");
        for (size_t i = 0; i < tcb.times.size(); ++i)
            text += QStringLiteral(" time %1 tension %2 bias %3 (%4)")
                        .arg(tcb.times[i])
                        .arg(tcb.tension[i])
                        .arg(tcb.bias[i])
                        .arg(tcb.values[i]);
        KPTR<SPLINE> spline(RunAs<SPLINE>(text));
        ASSERT_TRUE(spline);
        const std::vector<double> speeds = doubles(tables["tcb"].toArray()[int(c)]);
        // Only inner keys have a segment on both sides, so speeds[k - 1] belongs to key k.
        ASSERT_EQ(speeds.size(), tcb.times.size() - 2);
        for (size_t k = 1; k + 1 < tcb.times.size(); ++k) {
            const double t = tcb.times[k];
            // The two slopes reach 2e-5 to either side of the key, far less than the shortest
            // segment of 0.5, so neither reads values beyond the neighbouring key.
            const double before = one_sided_slope(*spline, t, -1e-5);
            const double after = one_sided_slope(*spline, t, 1e-5);
            // Relative for speeds above 1 and absolute below. At key 1 of "uneven, tension and
            // bias" the tangent is 0.3 * (0.5 * -8 + 1.5 * 11) = 3.75, the speed 3.75 * 2 / 2.5 =
            // 3 and the tolerance 3e-5.
            const double tolerance = 1e-5 * std::max(1.0, std::fabs(speeds[k - 1]));
            EXPECT_NEAR(before, speeds[k - 1], tolerance) << k;
            EXPECT_NEAR(after, speeds[k - 1], tolerance) << k;
        }
    }
}
