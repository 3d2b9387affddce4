// Picture files read and written by the program's own TIFF and PICT code against
// ImageMagick's Magick++ doing the same with the same bytes, in memory: a 1920 x 1080
// RGBA frame (a title over a gradient, with flat areas and a key that varies) as a plain
// TIFF, a PackBits TIFF (written by Magick++) and a PICT. Reading is the file's bytes to
// 8-bit blue, green, red, alpha pixels on both sides (Magick++ decodes into its own
// pixels and exports them); writing is such pixels to a file's bytes. Each pair runs by
// turns in one benchmark; the ratios are printed in a table at the end.
//
// One row reads files through the picture import with the imaging library on, both sides
// the same road: a 1920 x 1080 photograph-like frame (soft gradients and blurred shapes, a
// little grain) as a JPEG in inks (CMYK, as ImageMagick writes it, quality 95) against the
// same picture as a JPEG in colour (quality 95, 4:4:4 as ImageMagick chooses for it), each
// file opened, measured and decoded into a frame buffer. The inks are made colour in the
// pass that hands the pixels over; the two pictures are compared first (JPEG's losses
// differ between the two codings).
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "fileio/file_dib.h"
#include "fileio/pict.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "fileio/tiff.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFile>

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

// A rendered title's frame: a soft gradient below, flat boxes of one colour, a key that
// is opaque on the boxes, partial on the gradient and clear at the edges.
KPTR<FBUF> title_frame()
{
    KPTR<FBUF> frame(new FBUF(frame_width, frame_height));
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const bool box = (y / 120) % 2 == 1 && (x / 240) % 3 != 0;
            uint32_t a = box ? 255 : uint32_t((x + y) / 12) & 255;
            if (y < 60 || y >= frame_height - 60)
                a = 0;
            const uint32_t r = box ? 200 : uint32_t(x * 255 / frame_width);
            const uint32_t g = box ? 40 : uint32_t(y * 255 / frame_height);
            const uint32_t b = box ? 90 : uint32_t((x ^ y) & 255);
            frame->SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    return frame;
}

QByteArray bytes_of(MEMORY_FILE& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

// The frame's pixels as Magick++ takes them, row 0 first.
std::vector<uint32_t> pixels_of(const FBUF& frame)
{
    std::vector<uint32_t> pixels(size_t(frame.Width()) * size_t(frame.Height()));
    for (int y = 0; y < frame.Height(); ++y)
        std::memcpy(&pixels[size_t(y) * size_t(frame.Width())], frame.Row(y), size_t(frame.Width()) * 4);
    return pixels;
}

Magick::Image magick_image(const std::vector<uint32_t>& pixels)
{
    Magick::Image image;
    image.read(frame_width, frame_height, "BGRA", Magick::CharPixel, pixels.data());
    image.depth(8);
    return image;
}

Magick::Blob magick_file(const std::vector<uint32_t>& pixels, const char* coder, Magick::CompressionType compression)
{
    Magick::Image image = magick_image(pixels);
    image.compressType(compression);
    image.orientation(Magick::TopLeftOrientation);
    Magick::Blob blob;
    image.magick(coder);
    image.write(&blob);
    return blob;
}

// Magick++ reading a file's bytes into 8-bit pixels.
void magick_read(const Magick::Blob& blob, const char* coder, std::vector<uint32_t>& out)
{
    Magick::Image image;
    image.quiet(true);   // libtiff's notes on tags it does not expect are no failure
    image.magick(coder);
    image.read(blob);
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.data());
    benchmark::DoNotOptimize(out.data());
}

struct FILES {
    KPTR<FBUF> frame = title_frame();
    std::vector<uint32_t> pixels = pixels_of(*frame);
    QByteArray tiff_plain, pict;
    Magick::Blob tiff_packbits;
    FILES()
    {
        Magick::InitializeMagick(nullptr);
        MEMORY_FILE t;
        write_tiff(t, *frame, 32);
        tiff_plain = bytes_of(t);
        MEMORY_FILE p;
        pict_write_image(p, *frame, 32);
        pict = bytes_of(p);
        tiff_packbits = magick_file(pixels, "TIFF", Magick::RLECompression);
    }
};

FILES& files()
{
    static FILES f;
    return f;
}

void count_pixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(frame_width) * frame_height);
}

// ---- reading -------------------------------------------------------------------------

void read_tiff_from(benchmark::State& state, const QByteArray& bytes, const Magick::Blob& blob)
{
    KPTR<FBUF> frame(new FBUF(frame_width, frame_height));
    std::vector<uint32_t> peer(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            MEMORY_FILE file;
            file.Attach(bytes.constData(), bytes.size());
            QString error;
            if (!read_tiff(file, *frame, error))
                state.SkipWithError("our TIFF reader refused the file");
            benchmark::DoNotOptimize(frame->Row(0));
        });
        timer.Peer([&] { magick_read(blob, "TIFF", peer); });
    }
    timer.Report(state);
    count_pixels(state);
}

void BM_ReadTiffPlain(benchmark::State& state)
{
    const FILES& f = files();
    read_tiff_from(state, f.tiff_plain, Magick::Blob(f.tiff_plain.constData(), size_t(f.tiff_plain.size())));
}
BENCHMARK(BM_ReadTiffPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTiffPackBits(benchmark::State& state)
{
    const FILES& f = files();
    const QByteArray bytes(static_cast<const char*>(f.tiff_packbits.data()), qsizetype(f.tiff_packbits.length()));
    read_tiff_from(state, bytes, f.tiff_packbits);
}
BENCHMARK(BM_ReadTiffPackBits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPict(benchmark::State& state)
{
    const FILES& f = files();
    const Magick::Blob blob(f.pict.constData(), size_t(f.pict.size()));
    KPTR<FBUF> frame(new FBUF(frame_width, frame_height));
    std::vector<uint32_t> peer(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            MEMORY_FILE file;
            file.Attach(f.pict.constData(), f.pict.size());
            if (!pict_read_image(file, *frame))
                state.SkipWithError("our PICT reader refused the file");
            benchmark::DoNotOptimize(frame->Row(0));
        });
        timer.Peer([&] { magick_read(blob, "PICT", peer); });
    }
    timer.Report(state);
    count_pixels(state);
}
BENCHMARK(BM_ReadPict)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a JPEG in inks through the import, the library on -------------------------------

// The photograph: opaque B, G, R, A words, top row first.
std::vector<uint32_t> photograph()
{
    std::vector<uint32_t> pixels(size_t(frame_width) * frame_height);
    struct BLOB {
        double x, y, radius, r, g, b;
    };
    const BLOB blobs[] = {{500, 400, 260, 210, 150, 120}, {1300, 620, 340, 110, 160, 190},
                          {900, 850, 200, 180, 190, 110}, {1650, 250, 180, 240, 240, 235}};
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
            const double grain = 6.0 * std::sin(x * 0.21) * std::cos(y * 0.17);
            auto byte = [&](double v) { return uint32_t(std::lround(std::clamp(v + grain, 0.0, 255.0))); };
            pixels[size_t(y) * frame_width + size_t(x)] = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
    return pixels;
}

// The two files, written once into a folder of the run's own.
struct JPEG_FILES {
    BENCH_FOLDERS folders;
    QString inks, colour;
    JPEG_FILES()
    {
        files();   // the library started
        Magick::Image image = magick_image(photograph());
        image.matte(false);
        image.quality(95);
        image.magick("JPEG");
        Magick::Image cmyk = image;
        cmyk.colorSpace(Magick::CMYKColorspace);
        inks = folders.Path() + "/inks.jpg";
        colour = folders.Path() + "/colour.jpg";
        for (auto [picture, path] : {std::pair{&cmyk, inks}, std::pair{&image, colour}}) {
            Magick::Blob blob;
            picture->write(&blob);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(static_cast<const char*>(blob.data()), qint64(blob.length())) != qint64(blob.length()))
                std::abort();
        }
        set_imaging_kit_switch(true);
        install_picture_library_hooks();
    }
};

JPEG_FILES& jpeg_files()
{
    static JPEG_FILES f;
    return f;
}

// The import's road from the file's name to the frame buffer.
KPTR<FBUF> import_picture(const QString& path)
{
    PICTURE_IMPORT record(true, path);
    KPTR<FBUF> picture(record.ReadImage());
    return picture;
}

void BM_ReadCmykJpegThroughTheLibrary(benchmark::State& state)
{
    const JPEG_FILES& f = jpeg_files();
    if (!kit_available()) {
        state.SkipWithError("the imaging library cannot be had");
        return;
    }
    {
        KPTR<FBUF> inks = import_picture(f.inks), colour = import_picture(f.colour);
        if (!inks || !colour || inks->Width() != frame_width || colour->Height() != frame_height) {
            state.SkipWithError("a JPEG was not read");
            return;
        }
        // JPEG loses differently in inks and in colour: a mean of two levels, and at most
        // 2% of the pixels off by more than 12 (white read as black, the old fault, is 255).
        const PICTURE_TOLERANCE tolerance{2.0, 12, 0.02};
        // A frame buffer's rows lie bottom row first.
        const PICTURE_DIFFERENCE difference =
            compare_pictures(inks->Row(frame_height - 1), frame_width, colour->Row(frame_height - 1), frame_width,
                             frame_width, frame_height, tolerance.levels);
        if (!difference.Within(tolerance)) {
            state.SkipWithError(("the two pictures differ: " + difference.Describe(tolerance)).c_str());
            return;
        }
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { benchmark::DoNotOptimize(import_picture(f.inks).get()); });
        timer.Peer([&] { benchmark::DoNotOptimize(import_picture(f.colour).get()); });
        KOBJ::FreeTempList();
    }
    timer.Report(state);
    count_pixels(state);
}
// Enough rounds for the fastest of each side to be found on a busy machine.
BENCHMARK(BM_ReadCmykJpegThroughTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- writing -------------------------------------------------------------------------

// Our writer into memory against ImageMagick writing the same pixels as the same type.
template <class WRITER>
void write_beside_magick(benchmark::State& state, WRITER write, const char* magick_type,
                         Magick::CompressionType compression)
{
    const FILES& f = files();
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            MEMORY_FILE file(int64_t(16) << 20);
            write(file, *f.frame, 32);
            benchmark::DoNotOptimize(file.Data());
        });
        timer.Peer([&] { benchmark::DoNotOptimize(magick_file(f.pixels, magick_type, compression).data()); });
    }
    timer.Report(state);
    count_pixels(state);
}

void BM_WriteTiff(benchmark::State& state)
{
    write_beside_magick(state, write_tiff, "TIFF", Magick::NoCompression);
}
BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePict(benchmark::State& state)
{
    write_beside_magick(state, pict_write_image, "PICT", Magick::RLECompression);
}
BENCHMARK(BM_WritePict)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_ReadTiffPlain/real_time", "read 1080p RGBA TIFF, plain, vs Magick++", 1.5},
                                    {"BM_ReadTiffPackBits/real_time", "read 1080p RGBA TIFF, PackBits, vs Magick++", 1.5},
                                    {"BM_ReadPict/real_time", "read 1080p RGBA PICT vs Magick++", 1.5},
                                    {"BM_ReadCmykJpegThroughTheLibrary/min_time:3.000/real_time",
                                     "CMYK JPEG through the library / the same picture in RGB", 1.2},
                                    {"BM_WriteTiff/real_time", "write 1080p RGBA TIFF vs Magick++", 0},
                                    {"BM_WritePict/real_time", "write 1080p RGBA PICT vs Magick++", 0},
                                });
}
