// A 1920 x 1080 JPEG file (a photograph-like frame: soft gradients and blurred shapes in
// moderate colours, quality 90, 4:2:0, written by Magick++) read by the program's own JPEG
// path with the imaging library off (the header step, libjpeg's luma and chroma packed
// into 4:2:2 samples and made colour, the import's opaque alpha) against ImageMagick's
// Magick++ reading the same bytes into 8-bit blue, green, red, alpha pixels. libjpeg's
// plain R, G, B decode of the same bytes is reported beside it for scale. Before timing,
// each side's picture is compared with Magick++'s.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "platform/jpeg_decoder.h"
#include "pixels/fbuf.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

// The photograph: straight B, G, R, A words, top row first.
std::vector<uint32_t> photograph()
{
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    struct BLOB {
        double x, y, radius, r, g, b;
    };
    const BLOB blobs[] = {{500, 400, 260, 210, 150, 120}, {1300, 620, 340, 110, 160, 190},
                          {900, 850, 200, 180, 190, 110}, {1650, 250, 180, 200, 170, 200}};
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            double r = 70 + 90.0 * x / frame_width, g = 90 + 80.0 * y / frame_height, b = 140 - 50.0 * x / frame_width;
            for (const BLOB& blob : blobs) {
                const double d = std::hypot(x - blob.x, y - blob.y) / blob.radius;
                const double w = std::exp(-d * d * 2.0);
                r += (blob.r - r) * w;
                g += (blob.g - g) * w;
                b += (blob.b - b) * w;
            }
            // A little texture, as a photograph has.
            const double grain = 6.0 * std::sin(x * 0.21) * std::cos(y * 0.17);
            auto byte = [&](double v) { return uint32_t(std::lround(std::clamp(v + grain, 0.0, 255.0))); };
            pixels[size_t(y) * frame_width + size_t(x)] = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
    return pixels;
}

struct FILES {
    Magick::Blob jpeg;
    QByteArray bytes;
    FILES()
    {
        Magick::InitializeMagick(nullptr);
        const std::vector<uint32_t> pixels = photograph();
        Magick::Image image;
        image.read(frame_width, frame_height, "BGRA", Magick::CharPixel, pixels.data());
        image.depth(8);
        image.matte(false);
        image.quality(90);
        image.defineValue("jpeg", "sampling-factor", "2x2");
        image.magick("JPEG");
        image.write(&jpeg);
        bytes = QByteArray(static_cast<const char*>(jpeg.data()), qsizetype(jpeg.length()));
    }
};

FILES& files()
{
    static FILES f;
    return f;
}

// Ours: the import's header and pixel steps on the file's bytes, then its opaque alpha.
FBUF* read_ours(const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    PICTURE_IMPORT record;
    jpeg_read_header(record, file);
    auto* frame = new FBUF(record.Width(), record.Height());
    frame->Fill(0);
    file.Seek(0);
    jpeg_read_image(file, *frame);
    frame->SetAlpha(255);
    return frame;
}

void read_magick(const Magick::Blob& blob, std::vector<uint32_t>& out)
{
    Magick::Image image;
    image.read(blob);
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.data());
    benchmark::DoNotOptimize(out.data());
}

// libjpeg alone: R, G, B rows into B, G, R, A words.
void read_libjpeg_rgb(const QByteArray& bytes, std::vector<uint32_t>& out)
{
    size_t at = 0;
    jpeg_decode(
        [&](uint8_t* buffer, size_t size) {
            const size_t n = std::min(size, size_t(bytes.size()) - at);
            std::memcpy(buffer, bytes.constData() + at, n);
            at += n;
            return n;
        },
        JPEG_SAMPLES::rgb, [](const JPEG_INFO&) {},
        [&](int row, const uint8_t* rgb, int width) {
            uint32_t* words = out.data() + size_t(row) * size_t(width);
            for (int x = 0; x < width; ++x, rgb += 3)
                words[x] = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        });
    benchmark::DoNotOptimize(out.data());
}

// Packing keeps half of luma's steps and takes chroma by pairs: a level or two apart on
// average, a few pixels more where chroma changes fast.
constexpr PICTURE_TOLERANCE ours_against_magick{2.0, 6, 0.01};
constexpr PICTURE_TOLERANCE libjpeg_against_magick{0.1, 1, 0.0};

bool same_picture(benchmark::State& state, const uint32_t* pixels, int stride, const std::vector<uint32_t>& magick,
                  const PICTURE_TOLERANCE& tolerance)
{
    const PICTURE_DIFFERENCE difference = compare_pictures(pixels, stride, magick.data(), frame_width, frame_width,
                                                           frame_height, tolerance.levels);
    if (difference.Within(tolerance))
        return true;
    state.SkipWithError(("the pictures differ: " + difference.Describe(tolerance)).c_str());
    return false;
}

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(frame_width) * frame_height);
}

void BM_ReadJpegOurs(benchmark::State& state)
{
    const FILES& f = files();
    std::vector<uint32_t> magick(size_t(frame_width) * frame_height);
    read_magick(f.jpeg, magick);
    {
        KPTR<FBUF> ours(read_ours(f.bytes));
        if (ours->Width() != frame_width || ours->Height() != frame_height ||
            !same_picture(state, ours->Row(0), int(ours->Row(1) - ours->Row(0)), magick, ours_against_magick))
            return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            KPTR<FBUF> frame(read_ours(f.bytes));
            benchmark::DoNotOptimize(frame->Row(0));
        });
        timer.Peer([&] { read_magick(f.jpeg, magick); });
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_ReadJpegOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadJpegLibjpegRgb(benchmark::State& state)
{
    const FILES& f = files();
    std::vector<uint32_t> magick(size_t(frame_width) * frame_height), plain(magick.size());
    read_magick(f.jpeg, magick);
    read_libjpeg_rgb(f.bytes, plain);
    if (!same_picture(state, plain.data(), frame_width, magick, libjpeg_against_magick))
        return;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { read_libjpeg_rgb(f.bytes, plain); });
        timer.Peer([&] { read_magick(f.jpeg, magick); });
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_ReadJpegLibjpegRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_ReadJpegOurs/real_time", "read 1080p JPEG, own path, vs Magick++", 1.5},
                                    {"BM_ReadJpegLibjpegRgb/real_time", "read 1080p JPEG, libjpeg RGB alone, vs Magick++",
                                     0},
                                });
}
