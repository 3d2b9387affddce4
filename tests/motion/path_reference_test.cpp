// Paths against NumPy (python3-numpy from scripts/setup.sh), the tables made at test time
// by Python from the same inputs: the rounded corner's control angle against the closed
// form atan(4/3 tan(a/4)); the frames along a sampled circle against the circle's own
// tangent and the chords between its samples; letters set on a circular baseline against
// the circle they must sit on.
#include "python_reference.h"
#include "spline_fixture.h"

#include "klang/list_object.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "geometry/curve.h"
#include "klang/path.h"
#include "klang/sampled_path.h"
#include "klang/spline.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
const char* const reference_script = R"PY(
import json, sys
import numpy as np

cases = json.load(sys.stdin)
out = {}

a = np.radians(np.array(cases["angles"], dtype=float))
out["control"] = [float(v) for v in np.degrees(np.arctan(4.0 / 3.0 * np.tan(a / 4.0)))]

# The sampled circle: n points counter-clockwise from angle 0, closed.
c = cases["circle"]
r, n = c["radius"], c["samples"]
t = np.linspace(0.0, 2.0 * np.pi, n + 1)
pts = np.stack([r * np.cos(t), r * np.sin(t)], axis=1)
chord = np.linalg.norm(pts[1:] - pts[:-1], axis=1)
ends = np.concatenate([[0.0], np.cumsum(chord)])
frames = []
for d in c["distances"]:
    i = min(int(np.searchsorted(ends, d, side="right")) - 1, n - 1)
    u = (d - ends[i]) / chord[i]
    p = pts[i] + u * (pts[i + 1] - pts[i])
    # The circle's tangent at the point's own angle (counter-clockwise), and the chord's.
    ang = np.arctan2(p[1], p[0])
    frames.append({"x": float(p[0]), "y": float(p[1]),
                   "tangent": [float(-np.sin(ang)), float(np.cos(ang))],
                   "chord": [float(v) for v in (pts[i + 1] - pts[i]) / chord[i]],
                   "radius": float(np.hypot(p[0], p[1]))})
out["frames"] = frames
out["sagitta"] = float(r * (1.0 - np.cos(np.pi / n)))

# Letters: their distance from the circle's centre and the angle between their baseline
# direction and the radius there.
letters = []
for l in cases["letters"]:
    p = np.array([l["x"], l["y"]])
    d = np.array([l["dx"], l["dy"]])
    radial = p / np.linalg.norm(p)
    letters.append({"radius": float(np.linalg.norm(p)), "cosine": float(np.dot(radial, d / np.linalg.norm(d)))})
out["letters"] = letters

json.dump(out, sys.stdout)
)PY";

class PathReferenceTest : public SplineTest {};

constexpr double radius = 200.0;
constexpr int samples = 72;
} // namespace

TEST_F(PathReferenceTest, PathsAgainstNumPy)
{
    // ---- the inputs ----
    std::vector<double> angles;
    for (int k = 1; k <= 180; ++k)
        angles.push_back(k * 0.5);

    // A circle sampled every five degrees, counter-clockwise, as a closed polyline.
    KPTR<CURVE> circle(new CURVE);
    for (int k = 0; k <= samples; ++k) {
        const double t = 2.0 * std::numbers::pi * (k % samples) / samples;
        circle->InsertOne(DPOINT3(radius * std::cos(t), radius * std::sin(t), 0.0),
                          k == 0 ? curve_moveto : curve_lineto, k, curve_corner);
    }
    KPTR<SPLINE> spline(outline2spl_xform(circle.get(), 0.01, 1, 1));
    ASSERT_TRUE(spline);
    spl_euclid_xform(*spline);
    KPTR<LIST> table(spline->TimeTable());
    const SAMPLED_PATH path(*spline, table.get());
    const double total = k_real(*table->Item(table->UsedCount() - 2));
    std::vector<double> distances;
    std::vector<DMATRIX> frames;
    for (int k = 0; k < 500; ++k) {
        // Off the sample points: a corner's frame is either side's.
        const double d = total * (k + 0.37) / 500.0;
        distances.push_back(d);
        frames.push_back(path.FrameAtLength(d));
    }

    // Letters set along a circle (a Bezier circle, clockwise from its top).
    ASSERT_TRUE(get_kgen_doc());
    Run(QStringLiteral("field box=(fbox 300 -300 -300 300) font=(font \"Liberation Sans\" size=30.)"));
    Run(QStringLiteral("type \"LETTERS SIT ON THE CIRCLE\""));
    FIELD* field = get_kgen_doc()->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_TRUE(field);
    KPTR<CURVE> ring(CURVE::FromBox(-radius, radius, radius, -radius, 1));
    ASSERT_TRUE(field->SetBaseline(ring.get()));
    QJsonArray letters;
    int placed = 0;
    for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
        const DMATRIX& m = letter->GetLocalMatrix();
        if (!letter->IsOnBaseline() || letter->IsControlLike() || letter->Width() <= 0.0)
            continue;
        // The middle of the letter's foot: half its width along its baseline.
        DPOINT foot(0.5 * letter->Width(), 0.0);
        foot.Transform(m);
        letters.append(QJsonObject{{"x", foot.x}, {"y", foot.y}, {"dx", m.m[0]}, {"dy", m.m[1]}});
        ++placed;
    }
    ASSERT_GT(placed, 15);

    QJsonObject cases;
    cases["angles"] = json_numbers(angles);
    cases["circle"] = QJsonObject{{"radius", radius}, {"samples", samples}, {"distances", json_numbers(distances)}};
    cases["letters"] = letters;
    const QJsonObject reference = python_reference_tables(reference_script, cases);
    ASSERT_FALSE(reference.isEmpty());

    // ---- the control angle ----
    const QJsonArray control = reference["control"].toArray();
    ASSERT_EQ(control.size(), qsizetype(angles.size()));
    for (size_t k = 0; k < angles.size(); ++k)
        EXPECT_NEAR(corner_control_angle(angles[k]), control[qsizetype(k)].toDouble(), 1e-12) << angles[k];

    // ---- frames along the sampled circle ----
    // Each frame lies on the chord between two samples (within the sagitta of the circle)
    // and runs along it; the chord turns from the circle's tangent by at most half a step.
    const QJsonArray expected = reference["frames"].toArray();
    const double sagitta = reference["sagitta"].toDouble();
    const double half_step = std::numbers::pi / samples;
    ASSERT_EQ(expected.size(), qsizetype(frames.size()));
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(distances[k]);
        const QJsonObject e = expected[qsizetype(k)].toObject();
        const DMATRIX& f = frames[k];
        EXPECT_NEAR(f.m[12], e["x"].toDouble(), 1e-9);
        EXPECT_NEAR(f.m[13], e["y"].toDouble(), 1e-9);
        EXPECT_NEAR(e["radius"].toDouble(), radius, sagitta + 1e-9);
        const double dx = f.m[0], dy = f.m[1];
        const QJsonArray chord = e["chord"].toArray();
        EXPECT_NEAR(dx, chord[0].toDouble(), 1e-9);
        EXPECT_NEAR(dy, chord[1].toDouble(), 1e-9);
        const QJsonArray tangent = e["tangent"].toArray();
        const double cosine = dx * tangent[0].toDouble() + dy * tangent[1].toDouble();
        EXPECT_GE(cosine, std::cos(half_step) - 1e-9);
    }

    // ---- letters on the circle ----
    // The four-segment Bezier circle strays from the true one by under 0.03 %; the text
    // is laid along it at right angles to the radius.
    const QJsonArray sitting = reference["letters"].toArray();
    ASSERT_EQ(sitting.size(), placed);
    for (const QJsonValue& value : sitting) {
        const QJsonObject l = value.toObject();
        EXPECT_NEAR(l["radius"].toDouble(), radius, radius * 3e-4);
        EXPECT_NEAR(l["cosine"].toDouble(), 0.0, 0.01);
    }
}
