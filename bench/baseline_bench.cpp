// Text on curved baselines and paths, with the ratios in a table at the end:
// - a field of 300 letters in Liberation Sans at 20 units set on an arc baseline (half a
//   circle of radius 1,200 in two Bezier segments), laid out from new letters with every
//   letter's matrix built (where the bending happens), against the same field on a
//   straight baseline as long as the arc;
// - `path` of a 1,000-point curve (a spiral of line points with every fifth one a Bezier
//   group), shown for scale against building the spline of its points alone, the step the
//   frames are made from.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "geometry/curve.h"
#include "klang/path.h"
#include "klang/spline.h"
#include "render/font.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr int letter_count = 300;
constexpr double font_size = 20.0;
constexpr double radius = 1200.0;
const char* const font_file = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

void start_qt()
{
    static int argc = 1;
    static char name[] = "baseline_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        // Paths build their splines of points and transforms through the language's
        // commands, as in the program.
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
    }
}

bool have_font(benchmark::State& state)
{
    if (QFile::exists(QString::fromLatin1(font_file)))
        return true;
    state.SkipWithError("Liberation Sans is not installed");
    return false;
}

QString sample_text()
{
    static const char* const words[] = {"the", "news", "at", "six", "tonight", "weather", "across", "region",
                                        "with", "heavy", "rain", "expected", "over", "hills", "WAVY", "today"};
    QString text;
    uint32_t seed = 12345;
    while (text.size() < letter_count) {
        seed = seed * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += QChar(u' ');
        text += QString::fromLatin1(words[(seed >> 16) % std::size(words)]);
    }
    text.truncate(letter_count);
    return text;
}

KPTR<FIELD> make_field(double width)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("Liberation Sans");
    values.size = font_size;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<FBOX> box(new FBOX(DRECT(-0.5 * width, 500.0, 0.5 * width, -500.0)));
    KPTR<LOOK> look(new LOOK);
    return KPTR<FIELD>(new FIELD(box.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(),
                                 usage_none, 0.0, 0, QString()));
}

// Half a circle over the top, left to right, as two quarter-circle Bezier segments.
KPTR<CURVE> arc()
{
    const double k = 4.0 / 3.0 * (std::numbers::sqrt2 - 1.0) * radius;
    KPTR<CURVE> curve(new CURVE);
    const DPOINT3 points[] = {{-radius, 0, 0}, {-radius, k, 0}, {-k, radius, 0}, {0, radius, 0},
                              {k, radius, 0},  {radius, k, 0},  {radius, 0, 0}};
    const uint8_t types[] = {curve_moveto, curve_control, curve_control, curve_bezier,
                             curve_control, curve_control, curve_bezier};
    for (int i = 0; i < 7; ++i)
        curve->InsertOne(points[i], types[i], i, i == 3 ? curve_smooth : curve_corner);
    return curve;
}

// Lays the field out from new letters and builds every letter's matrix.
double lay_out(FIELD& field, const QString& text)
{
    field.SetText(text, false, false, false);
    field.LayoutIfNeeded();
    double sum = 0.0;
    for (LETTER* letter = field.GetFirstLetter(false); letter; letter = letter->GetNextLetter())
        sum += letter->GetLocalMatrix().m[12];
    return sum;
}

void BM_ArcVsStraightBaseline(benchmark::State& state)
{
    start_qt();
    if (!have_font(state))
        return;
    const QString text = sample_text();
    const double length = std::numbers::pi * radius;
    KPTR<FIELD> curved = make_field(length);
    KPTR<FIELD> straight = make_field(length);
    KPTR<CURVE> baseline = arc();
    if (!curved->SetBaseline(baseline.get())) {
        state.SkipWithError("the arc was refused as a baseline");
        return;
    }
    PAIR_TIMER timer;
    double a = 0.0, b = 0.0;
    for (auto _ : state) {
        timer.Ours([&] { a = lay_out(*curved, text); });
        timer.Peer([&] { b = lay_out(*straight, text); });
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    timer.Report(state);
}
BENCHMARK(BM_ArcVsStraightBaseline)->Unit(benchmark::kMicrosecond);

// 1,000 points round a spiral: line points, every fifth a Bezier end with its controls.
KPTR<CURVE> spiral()
{
    KPTR<CURVE> curve(new CURVE);
    int index = 0;
    auto at = [](int k) {
        const double t = 0.05 * k;
        return DPOINT3((100.0 + 10.0 * t) * std::cos(t), (100.0 + 10.0 * t) * std::sin(t), 0.0);
    };
    curve->InsertOne(at(0), curve_moveto, index++, curve_corner);
    int k = 1;
    while (index < 1000) {
        if (k % 5 == 0 && index + 3 <= 1000) {
            curve->InsertOne(at(3 * k - 2), curve_control, index++, curve_corner);
            curve->InsertOne(at(3 * k - 1), curve_control, index++, curve_corner);
            curve->InsertOne(at(3 * k), curve_bezier, index++, curve_corner);
        } else {
            curve->InsertOne(at(3 * k), curve_lineto, index++, curve_corner);
        }
        ++k;
    }
    return curve;
}

void BM_PathOfAThousandPoints(benchmark::State& state)
{
    start_qt();
    KPTR<CURVE> curve = spiral();
    PAIR_TIMER timer;
    int32_t keys = 0, points = 0;
    for (auto _ : state) {
        timer.Ours([&] {
            KPTR<SPLINE> spline(make_path_spline(*curve, PATH_OPTIONS(), 0.0));
            keys = spline->KeyCount();
        });
        timer.Peer([&] {
            KPTR<SPLINE> spline(curve_to_pt_spline(*curve));
            points = spline->KeyCount();
        });
    }
    state.counters["keys"] = keys;
    state.counters["point_keys"] = points;
    timer.Report(state);
}
BENCHMARK(BM_PathOfAThousandPoints)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_ArcVsStraightBaseline", "300 letters on an arc / on a straight baseline", 2.0},
        {"BM_PathOfAThousandPoints", "path of a 1,000-point curve / its point spline", 0.0},
    });
}
