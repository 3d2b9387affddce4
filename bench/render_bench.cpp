// The hottest loops of glyph building: scan conversion of a letter outline into a shell,
// the 15-tap coverage filter, a round edge grown from a shell and the two-pass blur of a
// shadow. The coverage of a letter is measured in the same run as FreeType's own gray
// rasterizer (FT_Outline_Get_Bitmap on the same outline at the same size), each with the
// total area it finds as a counter, in pixels.
#include "render/coverage_filter.h"
#include "render/polydata.h"
#include "render/shells.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <memory>

namespace
{
constexpr char16_t bench_letter = u'&';

const POLYDATA* letter_outline()
{
    static const POLYDATA* outline = [] {
        static int argc = 1;
        static char name[] = "render_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        TYPEFACE* face = find_typeface(QStringLiteral("DejaVu Sans"));
        TFCHAR* ch = face ? face->GetChar(bench_letter) : nullptr;
        return ch ? static_cast<const POLYDATA*>(ch->GetOutline()) : nullptr;
    }();
    return outline;
}

// The letter's points at pixels (1/2048 em units scaled to the size).
std::vector<float> letter_points(double pixels)
{
    std::vector<float> xy;
    const POLYDATA* p = letter_outline();
    const double scale = pixels / 2048.0;
    for (int32_t i = 0; p && i < p->Count(); ++i) {
        xy.push_back(float(p->PointAt(i).x * scale));
        xy.push_back(float(p->PointAt(i).y * scale));
    }
    return xy;
}

XSHELL* letter_shell(double pixels)
{
    double origin[2] = {0, 0};
    XSHELL* s = make_xshell(letter_points(pixels), letter_outline()->Types(), origin, 4.0, nullptr);
    nonzero_fill_xshell(s);
    return s;
}

double coverage_area(const std::vector<uint16_t>& grid)
{
    double sum = 0;
    for (uint16_t v : grid)
        sum += v;
    return sum / filter_full_coverage();
}

// The same outline as a FreeType outline in 26.6 with cubic controls.
struct FT_SHAPE {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline{};
    unsigned width = 0, rows = 0;
};

std::unique_ptr<FT_SHAPE> freetype_shape(double pixels)
{
    auto shape = std::make_unique<FT_SHAPE>();
    const POLYDATA& p = *letter_outline();
    const double scale = pixels / 2048.0;
    FT_Pos minx = 0, miny = 0, maxx = 0, maxy = 0;
    int run = 0;
    for (int32_t i = 0; i < p.Count(); ++i) {
        const uint8_t t = p.TypeAt(i) & ~POLYDATA::pt_closefigure;
        if (t == POLYDATA::pt_moveto && !shape->points.empty())
            shape->contours.push_back(short(shape->points.size() - 1));
        run = t == POLYDATA::pt_bezierto ? run + 1 : 0;
        const FT_Vector v{FT_Pos(std::lround(p.PointAt(i).x * scale * 64)),
                          FT_Pos(std::lround(p.PointAt(i).y * scale * 64))};
        if (shape->points.empty()) {
            minx = maxx = v.x;
            miny = maxy = v.y;
        }
        minx = std::min(minx, v.x);
        maxx = std::max(maxx, v.x);
        miny = std::min(miny, v.y);
        maxy = std::max(maxy, v.y);
        shape->points.push_back(v);
        shape->tags.push_back(char(run > 0 && run % 3 != 0 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON));
    }
    shape->contours.push_back(short(shape->points.size() - 1));
    for (auto& v : shape->points) {
        v.x += -(minx & ~63) + 128;
        v.y += -(miny & ~63) + 128;
    }
    shape->outline.n_points = short(shape->points.size());
    shape->outline.n_contours = short(shape->contours.size());
    shape->outline.points = shape->points.data();
    shape->outline.tags = shape->tags.data();
    shape->outline.contours = shape->contours.data();
    shape->width = unsigned((maxx - minx) / 64 + 6);
    shape->rows = unsigned((maxy - miny) / 64 + 6);
    return shape;
}

void BM_ScanConvert(benchmark::State& state)
{
    if (!letter_outline()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const std::vector<float> xy = letter_points(double(state.range(0)));
    for (auto _ : state) {
        double origin[2] = {0, 0};
        KPTR<XSHELL> s = make_xshell(xy, letter_outline()->Types(), origin, 4.0, nullptr);
        nonzero_fill_xshell(s.get());
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_ScanConvert)->Arg(100)->Arg(400);

void BM_Coverage(benchmark::State& state)
{
    if (!letter_outline()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    KPTR<XSHELL> s = letter_shell(double(state.range(0)));
    const int32_t w = s->right / 4 + 4, h = s->RowCount() / 4 + 4;
    std::vector<uint16_t> grid;
    for (auto _ : state) {
        grid = shell_coverage({1, 3, 60}, *s, w, h, 0, 0);
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["area"] = coverage_area(grid);
}
BENCHMARK(BM_Coverage)->Arg(100)->Arg(400);

void BM_FreeTypeCoverage(benchmark::State& state)
{
    if (!letter_outline()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        state.SkipWithError("FreeType did not start");
        return;
    }
    std::unique_ptr<FT_SHAPE> shape = freetype_shape(double(state.range(0)));
    std::vector<unsigned char> buffer(size_t(shape->width) * shape->rows);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0);
        FT_Bitmap bitmap{};
        bitmap.width = shape->width;
        bitmap.rows = shape->rows;
        bitmap.pitch = int(shape->width);
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
        bitmap.buffer = buffer.data();
        FT_Outline_Get_Bitmap(lib, &shape->outline, &bitmap);
        benchmark::DoNotOptimize(buffer.data());
    }
    double sum = 0;
    for (unsigned char c : buffer)
        sum += c;
    state.counters["area"] = sum / 255.0;
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeCoverage)->Arg(100)->Arg(400);

void BM_RoundEdge8(benchmark::State& state)
{
    if (!letter_outline()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    KPTR<XSHELL> s = letter_shell(100.0);
    for (auto _ : state) {
        KPTR<XSHELL> e = outer_edge_xshell(s.get(), 8, 8, true, 1.0);
        benchmark::DoNotOptimize(e.get());
    }
}
BENCHMARK(BM_RoundEdge8);

void BM_ShadowBlur20(benchmark::State& state)
{
    if (!letter_outline()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    KPTR<XSHELL> s = letter_shell(100.0);
    // The grid's margin holds the blur's reach.
    const int32_t w = s->right / 4 + 44, h = s->RowCount() / 4 + 44;
    const std::vector<uint16_t> source = shell_coverage({1, 3, 60}, *s, w, h, 80, 80);
    std::vector<uint16_t> grid;
    for (auto _ : state) {
        grid = source;
        blur_grid(grid.data(), w, h, 20.0, 1.0);
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_ShadowBlur20);

} // namespace
