// An Aston picture (720 x 576, rows of literals, runs and both kinds of delta code, in
// one block) decoded into a frame, against ImageMagick's Magick++ reading the same
// picture as a run-length Targa from memory into 8-bit blue, green, red, alpha pixels
// (goal: at most 1.5x). Both pictures are compared first, pixel for pixel.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "fileio/aston_picture.h"
#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace
{
constexpr int picture_width = ASTON_PICTURE::picture_width;
constexpr int picture_height = ASTON_PICTURE::picture_height;

void put16(QByteArray& out, uint16_t word)
{
    out.append(char(word >> 8));
    out.append(char(word & 0xFF));
}

// One row: segments of a literal, a run of 23, 24 codes of the 4-5-4 delta and 24 of the
// 3-4-3-3 delta, the colours moving with the row and the segment.
QByteArray coded_row(int y)
{
    QByteArray row;
    int x = 0;
    for (int segment = 0; x < picture_width; ++segment) {
        const int r = (y * 3 + segment * 17) & 0xFF, g = (y + segment * 29) & 0xFF, b = (y * 7) & 0xFF;
        const int a = (200 + segment * 2) & 0xFE;
        put16(row, uint16_t(r << 8 | a));
        put16(row, uint16_t(g << 8 | b));
        x += 1;
        const int run = std::min(23, picture_width - x);
        if (run > 0) {
            put16(row, uint16_t(run << 3 | 3));
            x += run;
        }
        for (int i = 0; i < 24 && x < picture_width; ++i, ++x) {
            const int d = i % 2 ? -3 : 2;   // red, green and blue step by d
            put16(row, uint16_t((d & 0x1F) << 11 | (d & 0xF) << 7 | (d & 0xF) << 3 | 5));
        }
        for (int i = 0; i < 24 && x < picture_width; ++i, ++x) {
            const int d = i % 2 ? -1 : 1;
            put16(row, uint16_t((d & 0xF) << 12 | (d & 7) << 9 | (d & 7) << 6 | (d & 7) << 3 | 7));
        }
    }
    put16(row, ASTON_PICTURE::end_of_row);
    return row;
}

// The file: its block table of one entry at 258 and the rows, bottom row first.
QByteArray picture_file()
{
    QByteArray rows;
    for (int y = picture_height - 1; y >= 0; --y)
        rows += coded_row(y);
    QByteArray file(258, '\0');
    put16(file, 0);
    put16(file, 266);
    put16(file, uint16_t(rows.size() >> 16));
    put16(file, uint16_t(rows.size() & 0xFFFF));
    return file + rows;
}

struct FILES {
    QByteArray aston = picture_file();
    Magick::Blob targa;
    std::vector<uint32_t> reference;
    FILES()
    {
        Magick::InitializeMagick(nullptr);
        MEMORY_FILE in;
        in.Attach(aston.constData(), aston.size());
        ASTON_PICTURE picture;
        picture.ReadPicture(in);
        MEMORY_FILE out;
        write_targa(out, *picture.Picture(), 32, true, 0, 0);
        targa = Magick::Blob(out.Data(), size_t(out.Length()));
        reference.resize(size_t(picture_width) * picture_height);
        for (int y = 0; y < picture_height; ++y)
            std::memcpy(&reference[size_t(y) * picture_width], picture.Picture()->Row(y), size_t(picture_width) * 4);
    }
};

FILES& files()
{
    static FILES f;
    return f;
}

void magick_read(const Magick::Blob& blob, std::vector<uint32_t>& out)
{
    Magick::Image image;
    image.magick("TGA");
    image.read(blob);
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.data());
    benchmark::DoNotOptimize(out.data());
}

void BM_DecodeAstonPicture(benchmark::State& state)
{
    FILES& f = files();
    std::vector<uint32_t> peer(size_t(picture_width) * picture_height);
    ASTON_PICTURE picture;
    {
        // The two read the same picture before anything is timed.
        MEMORY_FILE file;
        file.Attach(f.aston.constData(), f.aston.size());
        picture.ReadPicture(file);
        magick_read(f.targa, peer);
        const PICTURE_DIFFERENCE ours_vs_peer =
            compare_pictures(f.reference.data(), picture_width, peer.data(), picture_width, picture_width,
                             picture_height, 0);
        if (ours_vs_peer.most != 0) {
            state.SkipWithError("the decoded picture differs from Magick++'s reading of its Targa");
            return;
        }
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            MEMORY_FILE file;
            file.Attach(f.aston.constData(), f.aston.size());
            if (!picture.ReadPicture(file))
                state.SkipWithError("the picture was refused");
            benchmark::DoNotOptimize(picture.Picture()->Row(0));
        });
        timer.Peer([&] { magick_read(f.targa, peer); });
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * int64_t(picture_width) * picture_height);
}
BENCHMARK(BM_DecodeAstonPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv, {{"BM_DecodeAstonPicture/real_time", "decode a 720x576 Aston picture vs Magick++ RLE Targa", 1.5}});
}
