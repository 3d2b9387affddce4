// The program's controls and BMP files against their peers, each pair by turns in one run:
// the colour plane of the hue (256 x 256 pixels of HSV colours computed in fixed point)
// against QColor::fromHsv for every pixel of the same plane; a 1080p BMP at 24 and 32 bits
// read from its bytes into 8-bit blue, green, red, alpha pixels against Magick++ doing the
// same with the same bytes; and a 1080p frame written as a 24-bit BMP beside QImage's own
// BMP writer (for scale). Before timing, each pair's pictures are compared.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "shell/bmp_files.h"
#include "shell/controls/palette_picker.h"

#include <Magick++.h>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int plane_side = 256;
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

// ---- the hue plane ----

// The plane of hue 200 degrees: value across, saturation up.
struct PLANE {
    PALETTE2D_BUTTON button;
    KPTR<KCOLOR> colour = new KCOLOR(color_model_hsv, 200, 60, 80, 100);
    PLANE()
    {
        button.SetFlags(OWNERDRAW_BUTTON::no_frame);
        button.resize(plane_side, plane_side);
    }
    FBUF* Build()
    {
        button.SetColor(colour.get(), PALETTE_PICKER::hue, PALETTE_PICKER::mode_hsv);
        return button.Image();
    }
};

// The same plane through Qt's conversion, one QColor per pixel.
void qt_plane(QImage& image)
{
    const int hue = 200;
    for (int row = 0; row < plane_side; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const int saturation = (plane_side - 1 - row) * 255 / plane_side;
        for (int column = 0; column < plane_side; ++column)
            line[column] = QColor::fromHsv(hue, saturation, column * 255 / plane_side).rgb();
    }
}

// The largest channel difference between the two planes.
int plane_difference(const FBUF& ours, const QImage& peer)
{
    int worst = 0;
    for (int y = 0; y < plane_side; ++y)
        for (int x = 0; x < plane_side; ++x) {
            const uint32_t a = ours.GetPixel(x, y), b = peer.pixel(x, y);
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        }
    return worst;
}

void BM_HsvPlaneVsQColorFromHsv(benchmark::State& state)
{
    PLANE plane;
    QImage peer(plane_side, plane_side, QImage::Format_RGB32);
    qt_plane(peer);
    // Rounding differs between the two conversions by a step or two; never more.
    if (const int worst = plane_difference(*plane.Build(), peer); worst > 6) {
        state.SkipWithError("the two planes differ");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { benchmark::DoNotOptimize(plane.Build()->Row(0)); });
        timer.Peer([&] {
            qt_plane(peer);
            benchmark::DoNotOptimize(peer.bits());
        });
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * plane_side * plane_side);
}
BENCHMARK(BM_HsvPlaneVsQColorFromHsv)->Unit(benchmark::kMicrosecond);

// ---- BMP files ----

KPTR<FBUF> title_frame()
{
    KPTR<FBUF> frame = new FBUF(frame_width, frame_height);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            frame->SetPixel(x, y, uint32_t((x * 3 + y) & 0xFF) | (uint32_t((x ^ y) & 0xFF) << 8) |
                                      (uint32_t((y * 5) & 0xFF) << 16) | 0xFF000000u);
    return frame;
}

struct FILES {
    KPTR<FBUF> frame = title_frame();
    QByteArray bmp24 = fbuf_to_bmp_bytes(*frame, 24);
    QByteArray bmp32 = fbuf_to_bmp_bytes(*frame, 32);
    FILES() { Magick::InitializeMagick(nullptr); }
};

FILES& files()
{
    static FILES f;
    return f;
}

void magick_read(const Magick::Blob& blob, std::vector<uint32_t>& out)
{
    Magick::Image image;
    image.magick("BMP");
    image.read(blob);
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.data());
    benchmark::DoNotOptimize(out.data());
}

bool ours_read(const QByteArray& bytes, FBUF& frame)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    return read_bmp_into_fbuf(file, frame);
}

void read_bmp(benchmark::State& state, const QByteArray& bytes)
{
    KPTR<FBUF> frame(new FBUF(frame_width, frame_height));
    std::vector<uint32_t> peer(size_t(frame_width) * frame_height);
    const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
    // The same picture on both sides (colours; the 32-bit file's fourth byte as alpha).
    if (!ours_read(bytes, *frame)) {
        state.SkipWithError("our reader refused the file");
        return;
    }
    magick_read(blob, peer);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            if ((frame->GetPixel(x, y) & 0xFFFFFF) != (peer[size_t(y) * frame_width + x] & 0xFFFFFF)) {
                state.SkipWithError("the pictures differ");
                return;
            }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            ours_read(bytes, *frame);
            benchmark::DoNotOptimize(frame->Row(0));
        });
        timer.Peer([&] { magick_read(blob, peer); });
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * int64_t(frame_width) * frame_height);
}

void BM_ReadBmp24VsMagick(benchmark::State& state)
{
    read_bmp(state, files().bmp24);
}
BENCHMARK(BM_ReadBmp24VsMagick)->Unit(benchmark::kMillisecond);

void BM_ReadBmp32VsMagick(benchmark::State& state)
{
    read_bmp(state, files().bmp32);
}
BENCHMARK(BM_ReadBmp32VsMagick)->Unit(benchmark::kMillisecond);

void BM_WriteBmp24VsQImage(benchmark::State& state)
{
    const FBUF& frame = *files().frame;
    QImage image(frame_width, frame_height, QImage::Format_RGB32);
    for (int y = 0; y < frame_height; ++y)
        std::memcpy(image.scanLine(y), frame.Row(y), size_t(frame_width) * 4);
    // Both files decode to the same picture.
    QByteArray theirs;
    {
        QBuffer buffer(&theirs);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
    }
    const QImage ours_decoded = QImage::fromData(fbuf_to_bmp_bytes(frame, 24), "BMP").convertToFormat(QImage::Format_RGB32);
    if (ours_decoded != QImage::fromData(theirs, "BMP").convertToFormat(QImage::Format_RGB32)) {
        state.SkipWithError("the files hold different pictures");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { benchmark::DoNotOptimize(fbuf_to_bmp_bytes(frame, 24).constData()); });
        timer.Peer([&] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
            benchmark::DoNotOptimize(bytes.constData());
        });
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * int64_t(frame_width) * frame_height);
}
BENCHMARK(BM_WriteBmp24VsQImage)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    // The pickers are widgets: an application first (offscreen without a display).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return run_with_ratio_table(argc, argv, {
        {"BM_HsvPlaneVsQColorFromHsv", "256 x 256 HSV plane / QColor::fromHsv per pixel", 0.5},
        {"BM_ReadBmp24VsMagick", "1080p 24-bit BMP read / Magick++", 1.5},
        {"BM_ReadBmp32VsMagick", "1080p 32-bit BMP read / Magick++", 1.5},
        {"BM_WriteBmp24VsQImage", "1080p 24-bit BMP written / QImage's BMP writer", 0},
    });
}
