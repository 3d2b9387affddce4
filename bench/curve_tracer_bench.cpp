// The bitmap tracer of custom typeface characters against potrace's library tracing the same
// bitmap, with the ratio in a table at the end: a 512 x 512 "g" of DejaVu Sans drawn by
// FreeType, thresholded at half coverage, traced into lines and cubics by both sides by turns.
// Before anything is timed both outlines are filled back (QPainter, antialiased) and their
// areas held to the bitmap's: potrace's runs along the pixels' edges, ours through the
// centres of the edge pixels, so ours is held to the area those centres enclose: the bitmap's
// less half a pixel along the length of its edges (the length of potrace's outline). Either
// beyond 1 % fails the benchmark.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "render/curve_tracer.h"
#include "pixels/fbuf.h"
#include "geometry/polydata.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <potracelib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int side = 512;
constexpr const char* font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void start_qt()
{
    static int argc = 1;
    static char name[] = "curve_tracer_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// The letter as inked pixels (row 0 at the top); empty when the font is missing.
std::vector<uint8_t> letter_bitmap()
{
    std::vector<uint8_t> ink;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return ink;
    if (FT_New_Face(library, font_file, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, 400) == 0 &&
        FT_Load_Char(face, 'g', FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        ink.assign(size_t(side) * side, 0);
        const int left = (side - int(bitmap.width)) / 2, top = (side - int(bitmap.rows)) / 2;
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x)
                if (bitmap.buffer[y * bitmap.pitch + x] >= 128)
                    ink[size_t(top + y) * side + size_t(left + x)] = 1;
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ink;
}

double coverage(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

double fill_area(const QPainterPath& path, const QTransform& transform)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.fillPath(path, Qt::black);
    painter.end();
    return coverage(image);
}

struct SIDES {
    std::vector<uint8_t> ink;
    KPTR<FBUF> buffer;
    potrace_bitmap_t bitmap{};
    std::vector<potrace_word> words;
    potrace_param_t* param = nullptr;

    SIDES() : ink(letter_bitmap())
    {
        if (ink.empty())
            return;
        buffer = new FBUF(side, side);
        constexpr int word_bits = 8 * sizeof(potrace_word);
        const int dy = (side + word_bits - 1) / word_bits;
        words.assign(size_t(dy) * side, 0);
        bitmap.w = side;
        bitmap.h = side;
        bitmap.dy = dy;
        bitmap.map = words.data();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const bool inked = ink[size_t(y) * side + x] != 0;
                buffer->SetPixel(x, y, inked ? 0xFF000000u : 0u);
                // potrace's line y is our row y: its outline is then in our pixel
                // coordinates, y down.
                if (inked)
                    words[size_t(y) * dy + x / word_bits] |= potrace_word(1) << (word_bits - 1 - x % word_bits);
            }
        param = potrace_param_default();
    }
    ~SIDES()
    {
        if (param)
            potrace_param_free(param);
    }

    KPTR<POLYDATA> Ours() const
    {
        CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
        tracer.SetWorld(side, side);
        return tracer.Trace(*buffer, side, side, nullptr, 20);
    }
    potrace_state_t* Peer() const { return potrace_trace(param, &bitmap); }
};

QPainterPath peer_path(const potrace_state_t* state)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const potrace_path_t* p = state->plist; p; p = p->next) {
        const potrace_curve_t& curve = p->curve;
        const potrace_dpoint_t start = curve.c[curve.n - 1][2];
        path.moveTo(start.x, start.y);
        for (int i = 0; i < curve.n; ++i) {
            const potrace_dpoint_t* c = curve.c[i];
            if (curve.tag[i] == POTRACE_CORNER) {
                path.lineTo(c[1].x, c[1].y);
                path.lineTo(c[2].x, c[2].y);
            } else {
                path.cubicTo(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);
            }
        }
        path.closeSubpath();
    }
    return path;
}

void BM_TraceVsPotrace(benchmark::State& state)
{
    start_qt();
    const SIDES sides;
    if (sides.ink.empty()) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    double inked = 0;
    for (uint8_t v : sides.ink)
        inked += v;

    KPTR<POLYDATA> ours = sides.Ours();
    potrace_state_t* peer = sides.Peer();
    if (!ours || !peer || peer->status != POTRACE_STATUS_OK) {
        state.SkipWithError("a side traced nothing");
        if (peer)
            potrace_state_free(peer);
        return;
    }
    // Outline units (2048 a sixth of the world, y up, centred) back to pixels, y down.
    const double pixels = (side / 6.0) / 2048.0;
    QPainterPath our_path;
    our_path.setFillRule(Qt::OddEvenFill);
    ours->Draw(our_path);
    const double our_area = fill_area(our_path, QTransform(pixels, 0, 0, -pixels, side / 2.0, side / 2.0));
    const QPainterPath peer_outline = peer_path(peer);
    const double peer_area = fill_area(peer_outline, QTransform());
    potrace_state_free(peer);
    const double centred = inked - 0.5 * peer_outline.length();
    const double our_error = std::fabs(our_area - centred) / centred;
    const double peer_error = std::fabs(peer_area - inked) / inked;
    static bool told = false;
    if (!told)
        std::printf("bitmap %.0f px (edge-centre outline %.0f): ours filled %.0f (%.2f %%), potrace %.0f (%.2f %%)\n", inked,
                centred, our_area, 100 * our_error, peer_area, 100 * peer_error);
    told = true;
    if (our_error > 0.01 || peer_error > 0.01) {
        state.SkipWithError("an outline filled back differs from the bitmap by more than 1 %");
        return;
    }

    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            KPTR<POLYDATA> outline = sides.Ours();
            benchmark::DoNotOptimize(outline.get());
        });
        timer.Peer([&] {
            potrace_state_t* traced = sides.Peer();
            benchmark::DoNotOptimize(traced);
            potrace_state_free(traced);
        });
    }
    timer.Report(state);
}
BENCHMARK(BM_TraceVsPotrace)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_TraceVsPotrace", "512 x 512 'g' traced / potrace's library", 3.0},
    });
}
