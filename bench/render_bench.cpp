// The hottest loops of glyph building, each measured in the same run as a peer doing the
// same work, with the ratios printed in a table at the end:
// - the face coverage of a broadcast lower third ("BREAKING NEWS: CITY COUNCIL" at 64 px and
//   "Live from the town hall, 6:30 PM" at 40 px in Liberation Sans Bold: 50 glyphs), from
//   outline to 16-bit grid, against FreeType's gray rasterizer (FT_Outline_Get_Bitmap) on
//   the same outlines;
// - the same face plus a 4 px round outer edge, against FT_Stroker's outside border and a
//   second FT_Outline_Get_Bitmap;
// - a blur of 6 pixels on the face grids, against a three-pass box blur written plainly here;
// - outline to grid of one large letter against FreeType, and its stages alone for profiling.
// Each side allocates its own zeroed output per glyph, as a glyph build does. Before the face
// coverage is timed, every glyph's grid is compared with FreeType's bitmap of the same outline
// (picture_match.h): the benchmark fails when the two pictures differ beyond the tolerance.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "render/coverage_filter.h"
#include "geometry/polydata.h"
#include "render/span_shapes.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr COVERAGE_SETTINGS face_filter{1, 3, 60};
constexpr double edge_pixels = 4.0;
constexpr double blur_pixels = 6.0;

void start_qt()
{
    static int argc = 1;
    static char name[] = "render_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// One glyph: its outline at its size in pixels (y down, as shells are built) and the same
// points y up for FreeType.
struct GLYPH {
    std::vector<float> xy;
    std::vector<float> xy_up;
    const std::vector<uint8_t>* types = nullptr;
    const POLYDATA* outline = nullptr;
};

std::vector<GLYPH> glyphs_of(TYPEFACE* face, const char16_t* text, double pixels)
{
    std::vector<GLYPH> out;
    const double scale = pixels / 2048.0;
    for (const char16_t* c = text; *c; ++c) {
        TFCHAR* ch = face->GetChar(*c);
        const POLYDATA* p = ch ? ch->GetOutline() : nullptr;
        if (!p || p->Count() == 0)
            continue;   // spaces
        GLYPH g;
        g.types = &p->Types();
        g.outline = p;
        for (int32_t i = 0; i < p->Count(); ++i) {
            g.xy.push_back(float(p->PointAt(i).x * scale));
            g.xy.push_back(float(-p->PointAt(i).y * scale));
            g.xy_up.push_back(float(p->PointAt(i).x * scale));
            g.xy_up.push_back(float(p->PointAt(i).y * scale));
        }
        out.push_back(std::move(g));
    }
    return out;
}

const std::vector<GLYPH>& lower_third()
{
    static const std::vector<GLYPH> glyphs = [] {
        start_qt();
        std::vector<GLYPH> all;
        TYPEFACE* face = find_typeface(QStringLiteral("Liberation Sans"), true);
        if (!face)
            return all;
        all = glyphs_of(face, u"BREAKING NEWS: CITY COUNCIL", 64.0);
        std::vector<GLYPH> second = glyphs_of(face, u"Live from the town hall, 6:30 PM", 40.0);
        for (GLYPH& g : second)
            all.push_back(std::move(g));
        return all;
    }();
    return glyphs;
}

bool have_lower_third(benchmark::State& state)
{
    if (lower_third().size() == 50)
        return true;
    state.SkipWithError("Liberation Sans Bold is not installed");
    return false;
}

// The grid of a shell as a glyph build lays it out for a blur of b pixels: a margin of
// trunc(8 b) units, the reference point rounded up to whole pixels, and the translation the
// filter receives.
struct GRID_PLACE {
    int32_t width = 0, height = 0, tx = 0, ty = 0;
};

GRID_PLACE place_grid(const XSHELL& s, double blur)
{
    const int32_t m = int32_t(8.0 * blur);
    auto axis = [m](int32_t origin, int32_t* move) {
        const int32_t point = origin + (m + 12) / 2;
        const int32_t rounded = (point + 3) / 4 * 4;
        *move = m / 2 + (rounded - point);
    };
    GRID_PLACE g;
    axis(s.origin_x, &g.tx);
    axis(s.origin_y, &g.ty);
    g.width = (s.right + m + 15) / 4;
    g.height = (s.bottom + m + 15) / 4;
    return g;
}

__attribute__((noinline)) KPTR<XSHELL> face_shell(const GLYPH& g)
{
    double origin[2] = {0, 0};
    KPTR<XSHELL> s = make_xshell(g.xy, *g.types, origin, 4.0, nullptr);
    nonzero_fill_xshell(s.get());
    return s;
}

__attribute__((noinline)) std::vector<uint16_t> coverage_of(const XSHELL& s, double blur)
{
    const GRID_PLACE p = place_grid(s, blur);
    return shell_coverage(face_filter, s, p.width, p.height, p.tx, p.ty);
}

// ---- FreeType's side: the same points in 26.6 with cubic control tags ----

struct FT_SHAPE {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline{};
    unsigned width = 0, rows = 0;
};

FT_SHAPE freetype_shape(const std::vector<float>& xy, const std::vector<uint8_t>& types, double margin)
{
    FT_SHAPE shape;
    FT_Pos minx = 0, miny = 0, maxx = 0, maxy = 0;
    int run = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const uint8_t t = types[i] & ~POLYDATA::pt_closefigure;
        if (t == POLYDATA::pt_moveto && !shape.points.empty())
            shape.contours.push_back(short(shape.points.size() - 1));
        run = t == POLYDATA::pt_bezierto ? run + 1 : 0;
        const FT_Vector v{FT_Pos(std::lround(xy[2 * i] * 64)), FT_Pos(std::lround(xy[2 * i + 1] * 64))};
        if (shape.points.empty()) {
            minx = maxx = v.x;
            miny = maxy = v.y;
        }
        minx = std::min(minx, v.x);
        maxx = std::max(maxx, v.x);
        miny = std::min(miny, v.y);
        maxy = std::max(maxy, v.y);
        shape.points.push_back(v);
        shape.tags.push_back(char(run > 0 && run % 3 != 0 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON));
    }
    shape.contours.push_back(short(shape.points.size() - 1));
    const FT_Pos pad = FT_Pos(std::ceil(margin) * 64) + 128;
    for (auto& v : shape.points) {
        v.x += -(minx & ~63) + pad;
        v.y += -(miny & ~63) + pad;
    }
    shape.outline.n_points = short(shape.points.size());
    shape.outline.n_contours = short(shape.contours.size());
    shape.outline.points = shape.points.data();
    shape.outline.tags = shape.tags.data();
    shape.outline.contours = shape.contours.data();
    shape.width = unsigned((maxx - minx) / 64 + 2 * pad / 64 + 2);
    shape.rows = unsigned((maxy - miny) / 64 + 2 * pad / 64 + 2);
    return shape;
}

std::vector<FT_SHAPE> freetype_lower_third(double margin)
{
    std::vector<FT_SHAPE> shapes;
    for (const GLYPH& g : lower_third())
        shapes.push_back(freetype_shape(g.xy_up, *g.types, margin));
    for (FT_SHAPE& s : shapes) {   // the vectors have stopped moving
        s.outline.points = s.points.data();
        s.outline.tags = s.tags.data();
        s.outline.contours = s.contours.data();
    }
    return shapes;
}

// A gray bitmap of the outline into a new zeroed buffer; returns its ink in pixels.
double freetype_bitmap(FT_Library lib, FT_Outline* outline, unsigned width, unsigned rows)
{
    std::vector<unsigned char> buffer(size_t(width) * rows);
    FT_Bitmap bitmap{};
    bitmap.width = width;
    bitmap.rows = rows;
    bitmap.pitch = int(width);
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    bitmap.buffer = buffer.data();
    FT_Outline_Get_Bitmap(lib, outline, &bitmap);
    benchmark::DoNotOptimize(buffer.data());
    return buffer[buffer.size() / 2];
}

struct FT_RUN {
    FT_Library lib = nullptr;
    FT_RUN() { FT_Init_FreeType(&lib); }
    ~FT_RUN() { FT_Done_FreeType(lib); }
};

// ---- both sides draw the same glyphs ----

// Our filter is a gaussian of 15 taps, FreeType's a box of one pixel: on the antialiased rim
// they differ by some levels (the same ink to within 2 percent, a mean near 5 levels over the
// glyphs' boxes, 2.5 percent of the pixels off by more than 48). Every glyph moved by one
// pixel gives a mean near 15 levels and 12 percent of the pixels off; a contour filled by the
// wrong rule or drawn at another size more still.
constexpr PICTURE_TOLERANCE coverage_tolerance{7.0, 48, 0.05};

// A glyph's coverage in 8-bit levels, rows top down.
struct GRAY {
    std::vector<uint8_t> levels;
    int width = 0, height = 0;
    int At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : levels[size_t(y) * size_t(width) + size_t(x)];
    }
    // The ink's centre, in pixels.
    void Centre(double* x, double* y) const
    {
        double sum = 0, sx = 0, sy = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const double v = At(c, r);
                sum += v;
                sx += v * c;
                sy += v * r;
            }
        *x = sum > 0 ? sx / sum : 0.0;
        *y = sum > 0 ? sy / sum : 0.0;
    }
};

GRAY our_gray(const GLYPH& g)
{
    KPTR<XSHELL> s = face_shell(g);
    const GRID_PLACE p = place_grid(*s, 0.0);
    const std::vector<uint16_t> grid = coverage_of(*s, 0.0);
    const int64_t full = std::max<int32_t>(filter_full_coverage(), 1);
    GRAY out{std::vector<uint8_t>(grid.size()), p.width, p.height};
    for (size_t i = 0; i < grid.size(); ++i)
        out.levels[i] = uint8_t(std::min<int64_t>(255, (int64_t(grid[i]) * 255 + full / 2) / full));
    return out;
}

// FreeType's bitmap of the glyph's outline moved right and up by quarter pixels.
GRAY freetype_gray(FT_Library lib, const GLYPH& g, int quarters_x, int quarters_y)
{
    FT_SHAPE shape = freetype_shape(g.xy_up, *g.types, 0.0);
    for (FT_Vector& v : shape.points) {
        v.x += quarters_x * 16;
        v.y += quarters_y * 16;
    }
    shape.outline.points = shape.points.data();
    shape.outline.tags = shape.tags.data();
    shape.outline.contours = shape.contours.data();
    GRAY out{std::vector<uint8_t>(size_t(shape.width + 1) * (shape.rows + 1)), int(shape.width + 1),
             int(shape.rows + 1)};
    FT_Bitmap bitmap{};
    bitmap.width = unsigned(out.width);
    bitmap.rows = unsigned(out.height);
    bitmap.pitch = out.width;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    bitmap.buffer = out.levels.data();
    FT_Outline_Get_Bitmap(lib, &shape.outline, &bitmap);
    return out;
}

// Sum of |ours - theirs| with theirs read dx, dy pixels on, over the union of the two.
int64_t gray_distance(const GRAY& ours, const GRAY& theirs, int dx, int dy)
{
    int64_t sum = 0;
    for (int y = std::min(0, -dy); y < std::max(ours.height, theirs.height - dy); ++y)
        for (int x = std::min(0, -dx); x < std::max(ours.width, theirs.width - dx); ++x)
            sum += std::abs(ours.At(x, y) - theirs.At(x + dx, y + dy));
    return sum;
}

// The two pictures of one glyph on one tile (the union of both boxes) as BGRA words.
void gray_tiles(const GRAY& ours, const GRAY& theirs, int dx, int dy, std::vector<uint32_t>* a,
                std::vector<uint32_t>* b, int* width, int* height)
{
    const int x0 = std::min(0, -dx), y0 = std::min(0, -dy);
    *width = std::max(ours.width, theirs.width - dx) - x0;
    *height = std::max(ours.height, theirs.height - dy) - y0;
    a->assign(size_t(*width) * size_t(*height), 0);
    b->assign(a->size(), 0);
    auto word = [](int v) { return uint32_t(v) * 0x01010101u; };
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x) {
            (*a)[size_t(y) * size_t(*width) + size_t(x)] = word(ours.At(x + x0, y + y0));
            (*b)[size_t(y) * size_t(*width) + size_t(x)] = word(theirs.At(x + x0 + dx, y + y0 + dy));
        }
}

// Every glyph of the lower third, ours against FreeType's. The grids are placed as a glyph
// build places them, the bitmaps as freetype_shape does, so each glyph is lined up by whole
// pixels (from the centres of its ink) and all of them by one shift in quarter pixels, the
// shift that leaves the least difference over the set.
PICTURE_DIFFERENCE lower_third_coverage_difference()
{
    FT_RUN ft;
    std::vector<GRAY> ours;
    for (const GLYPH& g : lower_third())
        ours.push_back(our_gray(g));
    struct CHOICE {
        int qx = 0, qy = 0;
        std::vector<GRAY> theirs;
        std::vector<std::pair<int, int>> moves;
        int64_t distance = -1;
    } best;
    for (int qx = 0; qx < 4; ++qx)
        for (int qy = 0; qy < 4; ++qy) {
            CHOICE choice{qx, qy, {}, {}, 0};
            for (size_t i = 0; i < ours.size(); ++i) {
                GRAY theirs = freetype_gray(ft.lib, lower_third()[i], qx, qy);
                double ox, oy, tx, ty;
                ours[i].Centre(&ox, &oy);
                theirs.Centre(&tx, &ty);
                const int cx = int(std::lround(tx - ox)), cy = int(std::lround(ty - oy));
                int64_t least = -1;
                std::pair<int, int> move{cx, cy};
                for (int dy = cy - 1; dy <= cy + 1; ++dy)
                    for (int dx = cx - 1; dx <= cx + 1; ++dx)
                        if (const int64_t d = gray_distance(ours[i], theirs, dx, dy); least < 0 || d < least) {
                            least = d;
                            move = {dx, dy};
                        }
                choice.distance += least;
                choice.moves.push_back(move);
                choice.theirs.push_back(std::move(theirs));
            }
            if (best.distance < 0 || choice.distance < best.distance)
                best = std::move(choice);
        }
    PICTURE_DIFFERENCE total;
    double pixels = 0;
    std::vector<uint32_t> a, b;
    for (size_t i = 0; i < ours.size(); ++i) {
        int width = 0, height = 0;
        gray_tiles(ours[i], best.theirs[i], best.moves[i].first, best.moves[i].second, &a, &b, &width, &height);
        const PICTURE_DIFFERENCE d =
            compare_pictures(a.data(), width, b.data(), width, width, height, coverage_tolerance.levels);
        const double n = double(width) * height;
        total.mean_levels += d.mean_levels * n;
        total.share += d.share * n;
        total.most = std::max(total.most, d.most);
        pixels += n;
    }
    if (pixels > 0) {
        total.mean_levels /= pixels;
        total.share /= pixels;
    }
    return total;
}

const PICTURE_DIFFERENCE& coverage_difference()
{
    static const PICTURE_DIFFERENCE difference = [] {
        const PICTURE_DIFFERENCE d = lower_third_coverage_difference();
        std::printf("lower third coverage against FreeType: %s\n", d.Describe(coverage_tolerance).c_str());
        return d;
    }();
    return difference;
}

bool same_coverage(benchmark::State& state)
{
    if (coverage_difference().Within(coverage_tolerance))
        return true;
    const std::string why = "the grids differ from FreeType's bitmaps: " + coverage_difference().Describe(coverage_tolerance);
    state.SkipWithError(why.c_str());
    return false;
}

// ---- the lower third, ours and the peer's by turns ----

void our_faces()
{
    for (const GLYPH& g : lower_third()) {
        KPTR<XSHELL> s = face_shell(g);
        std::vector<uint16_t> grid = coverage_of(*s, 0.0);
        benchmark::DoNotOptimize(grid.data());
    }
}

void BM_FaceVsFreeType(benchmark::State& state)
{
    if (!have_lower_third(state) || !same_coverage(state))
        return;
    FT_RUN ft;
    std::vector<FT_SHAPE> shapes = freetype_lower_third(0.0);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours(our_faces);
        timer.Peer([&] {
            for (FT_SHAPE& s : shapes)
                freetype_bitmap(ft.lib, &s.outline, s.width, s.rows);
        });
    }
    timer.Report(state);
}
BENCHMARK(BM_FaceVsFreeType)->Unit(benchmark::kMicrosecond);

void BM_FaceEdgeVsFreeType(benchmark::State& state)
{
    if (!have_lower_third(state))
        return;
    FT_RUN ft;
    std::vector<FT_SHAPE> shapes = freetype_lower_third(edge_pixels);
    FT_Stroker stroker = nullptr;
    FT_Stroker_New(ft.lib, &stroker);
    FT_Stroker_Set(stroker, FT_Fixed(edge_pixels * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    const int32_t r = int32_t(edge_pixels * 4);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            for (const GLYPH& g : lower_third()) {
                KPTR<XSHELL> s = face_shell(g);
                std::vector<uint16_t> face = coverage_of(*s, 0.0);
                KPTR<XSHELL> e = outer_edge_xshell(s.get(), r, r, true, 1.0);
                std::vector<uint16_t> edge = coverage_of(*e, 0.0);
                benchmark::DoNotOptimize(face.data());
                benchmark::DoNotOptimize(edge.data());
            }
        });
        timer.Peer([&] {
            for (FT_SHAPE& s : shapes) {
                freetype_bitmap(ft.lib, &s.outline, s.width, s.rows);
                const FT_StrokerBorder outside = FT_Outline_GetOutsideBorder(&s.outline);
                FT_Stroker_ParseOutline(stroker, &s.outline, false);
                FT_UInt points = 0, contours = 0;
                FT_Stroker_GetBorderCounts(stroker, outside, &points, &contours);
                FT_Outline border{};
                FT_Outline_New(ft.lib, points, FT_Int(contours), &border);
                border.n_points = 0;
                border.n_contours = 0;
                FT_Stroker_ExportBorder(stroker, outside, &border);
                freetype_bitmap(ft.lib, &border, s.width, s.rows);
                FT_Outline_Done(ft.lib, &border);
            }
        });
    }
    timer.Report(state);
    FT_Stroker_Done(stroker);
}
BENCHMARK(BM_FaceEdgeVsFreeType)->Unit(benchmark::kMicrosecond);

// The face grids with room for the blur, filled once.
struct BLUR_PLANES {
    std::vector<std::vector<uint16_t>> grids;
    std::vector<GRID_PLACE> places;
    BLUR_PLANES()
    {
        for (const GLYPH& g : lower_third()) {
            KPTR<XSHELL> s = face_shell(g);
            places.push_back(place_grid(*s, blur_pixels));
            grids.push_back(coverage_of(*s, blur_pixels));
        }
    }
};

// The peer: three box passes of width 5 along each line (the variance of our tent of
// width 2 x 6 - 1), each a running sum over the line extended by its end samples.
void box_pass(uint16_t* line, int32_t length, int32_t stride, int32_t radius, std::vector<uint16_t>& copy)
{
    copy.resize(size_t(length));
    for (int32_t i = 0; i < length; ++i)
        copy[size_t(i)] = line[int64_t(i) * stride];
    const int32_t width = 2 * radius + 1;
    auto at = [&](int32_t i) { return int32_t(copy[size_t(std::clamp(i, 0, length - 1))]); };
    int32_t sum = 0;
    for (int32_t i = -radius; i <= radius; ++i)
        sum += at(i);
    for (int32_t i = 0; i < length; ++i) {
        line[int64_t(i) * stride] = uint16_t(sum / width);
        sum += at(i + radius + 1) - at(i - radius);
    }
}

void three_box_blur(uint16_t* grid, int32_t width, int32_t height, std::vector<uint16_t>& copy)
{
    constexpr int32_t radius = 2;
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t r = 0; r < height; ++r)
            box_pass(grid + int64_t(r) * width, width, 1, radius, copy);
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t c = 0; c < width; ++c)
            box_pass(grid + c, height, width, radius, copy);
}

void BM_BlurVsThreeBox(benchmark::State& state)
{
    if (!have_lower_third(state))
        return;
    const BLUR_PLANES planes;
    std::vector<uint16_t> work, copy;
    PAIR_TIMER timer(PAIR_TIMER::rounds_by_end);
    for (auto _ : state) {
        for (size_t i = 0; i < planes.grids.size(); ++i) {
            const GRID_PLACE& p = planes.places[i];
            work = planes.grids[i];
            timer.Ours([&] { blur_grid(work.data(), p.width, p.height, blur_pixels, 1.0); });
            benchmark::DoNotOptimize(work.data());
            work = planes.grids[i];
            timer.Peer([&] { three_box_blur(work.data(), p.width, p.height, copy); });
            benchmark::DoNotOptimize(work.data());
        }
        timer.EndRound();
    }
    timer.Report(state);
}
BENCHMARK(BM_BlurVsThreeBox)->Unit(benchmark::kMicrosecond);

// ---- the lower third's stages alone, for profiling ----

void BM_LowerThirdShells(benchmark::State& state)
{
    if (!have_lower_third(state))
        return;
    for (auto _ : state)
        for (const GLYPH& g : lower_third()) {
            KPTR<XSHELL> s = face_shell(g);
            benchmark::DoNotOptimize(s.get());
        }
}
BENCHMARK(BM_LowerThirdShells)->Unit(benchmark::kMicrosecond);

void BM_LowerThirdCoverage(benchmark::State& state)
{
    if (!have_lower_third(state))
        return;
    std::vector<KPTR<XSHELL>> shells;
    for (const GLYPH& g : lower_third())
        shells.push_back(face_shell(g));
    for (auto _ : state)
        for (const KPTR<XSHELL>& s : shells) {
            std::vector<uint16_t> grid = coverage_of(*s, 0.0);
            benchmark::DoNotOptimize(grid.data());
        }
}
BENCHMARK(BM_LowerThirdCoverage)->Unit(benchmark::kMicrosecond);

void BM_LowerThirdEdges(benchmark::State& state)
{
    if (!have_lower_third(state))
        return;
    std::vector<KPTR<XSHELL>> shells;
    for (const GLYPH& g : lower_third())
        shells.push_back(face_shell(g));
    const int32_t r = int32_t(edge_pixels * 4);
    for (auto _ : state)
        for (const KPTR<XSHELL>& s : shells) {
            KPTR<XSHELL> e = outer_edge_xshell(s.get(), r, r, true, 1.0);
            benchmark::DoNotOptimize(e.get());
        }
}
BENCHMARK(BM_LowerThirdEdges)->Unit(benchmark::kMicrosecond);

// ---- one large letter, stage by stage ----

const GLYPH* large_letter()
{
    static const std::unique_ptr<GLYPH> glyph = []() -> std::unique_ptr<GLYPH> {
        start_qt();
        TYPEFACE* face = find_typeface(QStringLiteral("DejaVu Sans"));
        if (!face)
            return nullptr;
        std::vector<GLYPH> g = glyphs_of(face, u"&", 100.0);
        return g.empty() ? nullptr : std::make_unique<GLYPH>(std::move(g[0]));
    }();
    return glyph.get();
}

bool have_large_letter(benchmark::State& state)
{
    if (large_letter())
        return true;
    state.SkipWithError("DejaVu Sans is not installed");
    return false;
}

void BM_LetterScanConvert(benchmark::State& state)
{
    if (!have_large_letter(state))
        return;
    for (auto _ : state) {
        KPTR<XSHELL> s = face_shell(*large_letter());
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_LetterScanConvert)->Unit(benchmark::kMicrosecond);

void BM_LetterCoverage(benchmark::State& state)
{
    if (!have_large_letter(state))
        return;
    KPTR<XSHELL> s = face_shell(*large_letter());
    for (auto _ : state) {
        std::vector<uint16_t> grid = coverage_of(*s, 0.0);
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_LetterCoverage)->Unit(benchmark::kMicrosecond);

void BM_LetterVsFreeType(benchmark::State& state)
{
    if (!have_large_letter(state))
        return;
    FT_RUN ft;
    FT_SHAPE shape = freetype_shape(large_letter()->xy_up, *large_letter()->types, 0.0);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            KPTR<XSHELL> s = face_shell(*large_letter());
            std::vector<uint16_t> grid = coverage_of(*s, 0.0);
            benchmark::DoNotOptimize(grid.data());
        });
        timer.Peer([&] { freetype_bitmap(ft.lib, &shape.outline, shape.width, shape.rows); });
    }
    timer.Report(state);
}
BENCHMARK(BM_LetterVsFreeType)->Unit(benchmark::kMicrosecond);

void BM_LetterRoundEdge8(benchmark::State& state)
{
    if (!have_large_letter(state))
        return;
    KPTR<XSHELL> s = face_shell(*large_letter());
    for (auto _ : state) {
        KPTR<XSHELL> e = outer_edge_xshell(s.get(), 32, 32, true, 1.0);
        benchmark::DoNotOptimize(e.get());
    }
}
BENCHMARK(BM_LetterRoundEdge8)->Unit(benchmark::kMicrosecond);

void BM_LetterBlur20(benchmark::State& state)
{
    if (!have_large_letter(state))
        return;
    KPTR<XSHELL> s = face_shell(*large_letter());
    const GRID_PLACE p = place_grid(*s, 20.0);
    const std::vector<uint16_t> source = coverage_of(*s, 20.0);
    std::vector<uint16_t> grid;
    for (auto _ : state) {
        grid = source;
        blur_grid(grid.data(), p.width, p.height, 20.0, 1.0);
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_LetterBlur20)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_FaceVsFreeType", "lower third face coverage / FT_Outline_Get_Bitmap", 2.0},
        {"BM_FaceEdgeVsFreeType", "face + 4 px round edge / FT_Stroker + 2 Get_Bitmap", 1.5},
        {"BM_BlurVsThreeBox", "blur of 6 on the face grids / plain three-pass box", 1.0},
        {"BM_LetterVsFreeType", "'&' at 100 px, outline to grid / FT_Outline_Get_Bitmap", 0},
    });
}
