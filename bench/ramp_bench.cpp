// A full-screen ramp: the four-corner blend of a 1920 x 1080 frame against cairo's mesh
// gradient of the same corners on an image surface of the same size (one thread), the same
// ramp crossed by a highlight band against the blend alone, and the blend against a memcpy
// of the frame for scale. The band is the ramp glyph's widest case: a thickness of 30
// percent of the height at 106 degrees, as the style presets use it. Each pair runs by turns
// in one benchmark; the ratios are printed in a table at the end.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "pixels/fbuf.h"
#include "pixels/ramp_rasterizer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstring>

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;

// Corners as the ramp glyph hands them on: bottom-left, bottom-right, top-right, top-left.
const RGBA corners[4] = {RGBA(150, 30, 20, 255), RGBA(20, 220, 240, 255), RGBA(200, 180, 10, 255),
                         RGBA(10, 40, 230, 255)};

QUAD frame_quad()
{
    QUAD q;
    q.SetFromRect(INT_RECT(0, 0, width, height));
    return q;
}

void fill(FBUF& frame)
{
    RAMP_RASTERIZER(&frame, frame_quad(), corners[0], corners[1], corners[2], corners[3], true);
}

void band(FBUF& frame)
{
    HILIGHT_BAND(&frame, 0.75, frame_quad(), width / 2.0, height / 2.0, 106.0, height * 0.30, RGBA(214, 214, 214, 214),
                 true);
}

// cairo's Coons patch over the frame with the same corner colours.
struct CAIRO_RAMP {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    CAIRO_RAMP()
    {
        const auto corner = [&](int n, const RGBA& c) {
            cairo_mesh_pattern_set_corner_color_rgb(mesh, n, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
        };
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, 0, 0);
        cairo_mesh_pattern_line_to(mesh, width, 0);
        cairo_mesh_pattern_line_to(mesh, width, height);
        cairo_mesh_pattern_line_to(mesh, 0, height);
        corner(0, corners[3]);
        corner(1, corners[2]);
        corner(2, corners[1]);
        corner(3, corners[0]);
        cairo_mesh_pattern_end_patch(mesh);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    }
    ~CAIRO_RAMP()
    {
        cairo_pattern_destroy(mesh);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Paint()
    {
        cairo_set_source(cr, mesh);
        cairo_paint(cr);
        cairo_surface_flush(surface);
    }
};

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
} // namespace

static void BM_RampVsCairoMesh(benchmark::State& state)
{
    KPTR<FBUF> frame(new FBUF(width, height));
    CAIRO_RAMP peer;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { fill(*frame); });
        timer.Peer([&] { peer.Paint(); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_RampVsCairoMesh)->Unit(benchmark::kMillisecond);

static void BM_RampWithBandVsRamp(benchmark::State& state)
{
    KPTR<FBUF> frame(new FBUF(width, height));
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            fill(*frame);
            band(*frame);
        });
        timer.Peer([&] { fill(*frame); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_RampWithBandVsRamp)->Unit(benchmark::kMillisecond);

static void BM_RampVsMemcpy(benchmark::State& state)
{
    KPTR<FBUF> frame(new FBUF(width, height));
    KPTR<FBUF> source(new FBUF(width, height));
    fill(*source);
    PAIR_TIMER timer;
    const size_t bytes = size_t(width) * height * 4;
    for (auto _ : state) {
        timer.Ours([&] { fill(*frame); });
        timer.Peer([&] { std::memcpy(frame->Row(height - 1), source->Row(height - 1), bytes); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_RampVsMemcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_RampVsCairoMesh", "1080p ramp / cairo mesh gradient, one thread", 1.0},
        {"BM_RampWithBandVsRamp", "1080p ramp with highlight band / ramp alone", 2.0},
        {"BM_RampVsMemcpy", "1080p ramp / memcpy of the frame", 0},
    });
}
