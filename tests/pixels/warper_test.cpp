/*
 * Checks the picture warper by building small synthetic pictures, warping them through
 * IMAGE_WARPER with a given matrix and quality, and comparing the resulting pixels. The expected
 * pixels come from the source itself, from ImageMagick run on the same picture, from a plain
 * rewrite of the halving sums, or from a second path through the warper. With true as its fourth
 * argument the constructor does the whole warp at once; with false the test drives it by Step and
 * Run and can look at the stage in between. The warper's and the buffers' hooks are shared by the
 * whole process, so a test that sets them puts them back before it ends.
 */
#include "core/geometry.h"
#include "core/int_rect.h"
#include "pixels/fbuf.h"
#include "pixels/warper.h"
#include "support/tool_locale.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// ImageMagick itself, never a wrapper that may stand in front of it on the path.
const char* const imagemagick = "/usr/bin/convert";

// Packs the channels as 0xAARRGGBB, so opaque(10, 20, 30) is 0xFF0A141E. The channels must lie in
// 0 to 255, since a larger or negative value would run into its neighbours.
uint32_t opaque(int r, int g, int b)
{
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The channels step by different amounts per column and row, so a shifted, mirrored or turned copy
// does not pass for the original: pixel (1, 0) is 37, 5, 1 and pixel (0, 1) is 11, 53, 1.
KPTR<FBUF> make_pattern(int width, int height)
{
    KPTR<FBUF> buffer = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->SetPixel(x, y, opaque((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x ^ y) & 255));
    return buffer;
}

KPTR<FBUF> make_zone_plate(int size, double divisor = 2.0)
{
    KPTR<FBUF> buffer = new FBUF(size, size);
    const double k = M_PI / (divisor * size);   // local frequency r / (2 size) cycles per pixel
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half pixel puts the centre between the two middle pixels, at -0.5 and +0.5, so
            // the plate is symmetric.
            const double dx = x - size / 2.0 + 0.5, dy = y - size / 2.0 + 0.5;
            // An amplitude of 127 around 127.5 keeps the rounded value between 1 and 255, as
            // opaque needs.
            const int v = int(std::lround(127.5 + 127.0 * std::cos(k * (dx * dx + dy * dy))));
            buffer->SetPixel(x, y, opaque(v, v, v));
        }
    return buffer;
}

// Writes the colours as a binary PPM. The format has no alpha, so pictures sent this way should be
// opaque, or the comparison afterwards will differ. A short write counts as failure.
bool write_ppm(const QString& path, const FBUF& buffer)
{
    QByteArray bytes = QByteArray("P6\n") + QByteArray::number(buffer.Width()) + " " +
                       QByteArray::number(buffer.Height()) + "\n255\n";
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            const uint32_t p = buffer.GetPixel(x, y);
            bytes.append(char(p >> 16)).append(char(p >> 8)).append(char(p));
        }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads the binary PPM that ImageMagick writes (maxval 255, single spaces or newlines).
KPTR<FBUF> read_ppm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> fields;
    int at = 0;
    // Collects the four header fields: the magic word, width, height and the largest value. The
    // size checks keep a truncated file from being read past its end.
    while (fields.size() < 4 && at < bytes.size()) {
        while (at < bytes.size() && std::isspace(uchar(bytes[at])))
            ++at;
        const int start = at;
        while (at < bytes.size() && !std::isspace(uchar(bytes[at])))
            ++at;
        fields.append(bytes.mid(start, at - start));
    }
    // Exactly one separator follows the header. Skipping further white space would swallow pixel
    // bytes that happen to be 10 or 32.
    ++at;
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
        return {};
    const int width = fields[1].toInt(), height = fields[2].toInt();
    // The product is formed in qsizetype so that a large header cannot overflow int and slip past
    // the length check.
    if (width <= 0 || height <= 0 || bytes.size() - at < qsizetype(width) * height * 3)
        return {};
    KPTR<FBUF> buffer = new FBUF(width, height);
    // Read as unsigned bytes: a plain char of 128 or more could be negative and would smear over
    // the other channels in opaque.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3)
            buffer->SetPixel(x, y, opaque(p[0], p[1], p[2]));
    return buffer;
}

// The picture through ImageMagick with the given arguments; null (with the reason) when
// ImageMagick is not there or fails.
KPTR<FBUF> through_imagemagick(const FBUF& source, const QStringList& arguments, QString* why)
{
    if (!QFileInfo(imagemagick).isExecutable()) {
        *why = QStringLiteral("%1 is not installed").arg(imagemagick);
        return {};
    }
    // The directory and both files go when this object is destroyed, so the result has to be read
    // into memory before the function returns.
    QTemporaryDir dir;
    const QString in = dir.filePath("in.ppm"), out = dir.filePath("out.ppm");
    if (!write_ppm(in, source)) {
        *why = "cannot write " + in;
        return {};
    }
    QProcess process;
    // The process takes its environment when it starts, so this must come before start.
    pin_tool_locale(process);
    process.start(imagemagick, QStringList{in} + arguments + QStringList{out});
    // A tool that hangs is given up after 30 seconds, and a non-zero exit code also counts as
    // failure.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *why = "convert failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    KPTR<FBUF> result = read_ppm(out);
    if (!result)
        *why = "cannot read " + out;
    return result;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out. A mean
// squared error of 100 gives about 28.1. The second picture must be at least as large as the
// first, and the margin less than half of either side.
double psnr(const FBUF& a, const FBUF& b, int margin = 0)
{
    double sum = 0;
    for (int y = margin; y < a.Height() - margin; ++y)
        for (int x = margin; x < a.Width() - margin; ++x)
            for (int shift : {0, 8, 16}) {
                // Both channels become double before the subtraction, because the unsigned
                // difference of a darker and a brighter pixel would wrap.
                const double d = double((a.GetPixel(x, y) >> shift) & 255) - double((b.GetPixel(x, y) >> shift) & 255);
                sum += d * d;
            }
    const double mse = sum / (3.0 * (a.Width() - 2 * margin) * (a.Height() - 2 * margin));
    // Identical pictures would divide by zero, so they get a value above any threshold used here.
    return mse == 0 ? 999.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

DMATRIX scale_matrix(double sx, double sy)
{
    DMATRIX m;
    m.SetScale(sx, sy, 1.0);
    return m;
}

// Source (u, v) to destination (H - v, u): a quarter turn clockwise on screen (y down).
DMATRIX quarter_turn(int source_height)
{
    DMATRIX m;
    // The entries mean x' = m[0] * u + m[4] * v + m[12] and y' = m[1] * u + m[5] * v. With a
    // height of 17 the centre of the top left pixel (0.5, 0.5) goes to (16.5, 0.5), the top right
    // pixel of the turned picture.
    m.m[0] = 0;
    m.m[1] = 1;
    m.m[4] = -1;
    m.m[5] = 0;
    m.m[12] = source_height;
    return m;
}

bool same_pixels(const FBUF& a, const FBUF& b)
{
    // Sizes are compared first, since the loops read both pictures by the first one's size. Alpha
    // takes part in the comparison.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}
} // namespace

TEST(ImageWarper, IdentityCopiesExactlyAtEveryQuality)
{
    KPTR<FBUF> source = make_pattern(37, 23);
    for (int quality = 0; quality <= 5; ++quality) {
        KPTR<FBUF> destination = new FBUF(37, 23);
        // A fill that is not part of the expected picture makes a pixel the warper never wrote
        // stand out.
        destination->Fill(0x12345678);
        IMAGE_WARPER warper(source.get(), destination.get(), DMATRIX(), false, quality);
        int steps = 0;
        while (warper.Step())
            ++steps;
        EXPECT_GT(steps, 1) << "one line per step, quality " << quality;
        EXPECT_TRUE(same_pixels(*source, *destination)) << "quality " << quality;
    }
}

TEST(ImageWarper, MethodsAndStagesFollowTheQualityAndTheTransform)
{
    KPTR<FBUF> source = make_pattern(8, 8);
    KPTR<FBUF> destination = new FBUF(8, 8);
    struct CASE {
        const char* name;
        int quality;
        DMATRIX matrix;
        int method;
        int first_stage;
        bool transposed;
    };
    // The first step only sets up, so the stage seen after it is the path chosen. Nearest
    // neighbour has a faster path when the axes stay upright, bilinear uses the general stage even
    // for the identity, and the filtered method starts with rows, transposed ones for a quarter
    // turn.
    const CASE cases[] = {
        {"nearest upright", 0, scale_matrix(0.5, 0.5), IMAGE_WARPER::method_nearest, IMAGE_WARPER::stage_axis_nearest, false},
        {"nearest turned", 1, quarter_turn(8), IMAGE_WARPER::method_nearest, IMAGE_WARPER::stage_general, true},
        {"bilinear", 3, DMATRIX(), IMAGE_WARPER::method_bilinear, IMAGE_WARPER::stage_general, false},
        {"filtered upright", 4, DMATRIX(), IMAGE_WARPER::method_filtered, IMAGE_WARPER::stage_rows, false},
        {"filtered turned", 4, quarter_turn(8), IMAGE_WARPER::method_filtered, IMAGE_WARPER::stage_transposed_rows, true},
    };
    for (const CASE& c : cases) {
        IMAGE_WARPER warper(source.get(), destination.get(), c.matrix, false, c.quality);
        EXPECT_EQ(warper.Stage(), IMAGE_WARPER::stage_setup) << c.name;
        EXPECT_EQ(warper.Step(), 1);
        EXPECT_EQ(warper.Method(), c.method) << c.name;
        EXPECT_EQ(warper.Stage(), c.first_stage) << c.name;
        EXPECT_EQ(warper.Transposed(), c.transposed) << c.name;
        warper.Run();
        EXPECT_EQ(warper.Stage(), IMAGE_WARPER::stage_idle);
        // A finished warper may be stepped again; it answers 0 and stays idle.
        EXPECT_EQ(warper.Step(), 0);
    }
}

TEST(ImageWarper, QuarterTurnEqualsImageMagickRotate)
{
    KPTR<FBUF> source = make_pattern(29, 17);
    QString why;
    KPTR<FBUF> expected = through_imagemagick(*source, {"-rotate", "90"}, &why);
    // Without ImageMagick the test fails with the reason instead of passing unchecked.
    if (!expected)
        FAIL() << why.toStdString();
    // A quarter turn puts pixel centres onto pixel centres, so even the blending qualities have
    // nothing to mix and must agree to the bit.
    for (int quality : {0, 2, 4, 5}) {
        KPTR<FBUF> destination = new FBUF(17, 29);
        IMAGE_WARPER(source.get(), destination.get(), quarter_turn(17), true, quality);
        EXPECT_TRUE(same_pixels(*expected, *destination)) << "quality " << quality;
    }
}

// A quarter-size picture at the highest quality reads level 2 of the line pyramid. Held
// against ImageMagick's box average on zone plates, measured with this code: on a plate
// whose rings reach 0.35 cycles per pixel (most of it above the new Nyquist limit) the
// whole picture stays at 17.5 dB or more, well above nearest neighbour (11.5 dB), because
// the rings that alias in both are smoothed here; on a plate below the new limit
// (0.09 cycles per pixel) the picture without its outer pixels stays at 26 dB or more.
// The outer pixels differ by design: the last level-2 sample sits 1.5 pixels inside the
// picture's edge and the warper blends towards transparent beyond it, where a box
// average stays inside.
TEST(ImageWarper, QuarterScaleStaysCloseToImageMagickBoxResize)
{
    struct CASE {
        const char* name;
        double ring_divisor;
        int margin;
        double min_psnr;
        double min_gain_over_nearest;
    };
    const CASE cases[] = {
        {"rings past the new limit, whole picture", 2.0, 0, 17.5, 5.0},
        {"rings below the new limit, inside", 8.0, 1, 26.0, 1.0},
    };
    for (const CASE& c : cases) {
        KPTR<FBUF> source = make_zone_plate(256, c.ring_divisor);
        QString why;
        // A box filter at 25% averages blocks of 4 x 4 source pixels, which turns 256 into 64.
        KPTR<FBUF> expected = through_imagemagick(*source, {"-filter", "box", "-resize", "25%"}, &why);
        if (!expected)
            FAIL() << why.toStdString();
        ASSERT_EQ(expected->Width(), 64);
        KPTR<FBUF> filtered = new FBUF(64, 64);
        IMAGE_WARPER warper(source.get(), filtered.get(), scale_matrix(0.25, 0.25), false, 5);
        warper.Run();
        // A quarter size is two halvings, hence level 2 of the pyramid.
        EXPECT_EQ(warper.DeepestLevel(), 2) << c.name;
        KPTR<FBUF> nearest = new FBUF(64, 64);
        IMAGE_WARPER(source.get(), nearest.get(), scale_matrix(0.25, 0.25), true, 0);
        const double filtered_psnr = psnr(*expected, *filtered, c.margin);
        EXPECT_GE(filtered_psnr, c.min_psnr) << c.name;
        // The gain over nearest neighbour guards against a filter that meets the fixed limit
        // without smoothing anything.
        EXPECT_GE(filtered_psnr, psnr(*expected, *nearest, c.margin) + c.min_gain_over_nearest) << c.name;
    }
}

TEST(ImageWarper, QuarterScaleAtQualityZeroPicksEveryFourthPixel)
{
    KPTR<FBUF> source = make_pattern(16, 16);
    KPTR<FBUF> destination = new FBUF(4, 4);
    IMAGE_WARPER(source.get(), destination.get(), scale_matrix(0.25, 0.25), true, 0);
    // The centre of destination pixel x lies at (x + 0.5) / 0.25 = 4x + 2 in the source, which is
    // where the 2 comes from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(destination->GetPixel(x, y), source->GetPixel(4 * x + 2, 4 * y + 2));
}

TEST(ImageWarper, UncoveredPixelsAreClearOrShowTheBackground)
{
    KPTR<FBUF> source = make_pattern(4, 4);
    const uint32_t background = opaque(10, 20, 30);
    for (int quality : {0, 2, 4}) {
        // The cast gives both list entries the same pointer type; the null pointer asks for clear
        // pixels, the other for the background colour.
        for (const uint32_t* colour : {static_cast<const uint32_t*>(nullptr), &background}) {
            KPTR<FBUF> destination = new FBUF(8, 8);
            destination->Fill(0x55555555);
            IMAGE_WARPER(source.get(), destination.get(), DMATRIX(), true, quality, nullptr, colour);
            EXPECT_EQ(destination->GetPixel(1, 1), source->GetPixel(1, 1)) << quality;
            // Pixel (6, 6) lies beyond the 4 x 4 source, so it must lose the earlier fill: 0
            // without a background, the background colour with one.
            EXPECT_EQ(destination->GetPixel(6, 6), colour ? background : 0u) << quality;
        }
    }
}

TEST(ImageWarper, ClippedWarpLeavesTheRestUntouched)
{
    KPTR<FBUF> source = make_pattern(16, 16);
    const INT_RECT clip(4, 3, 12, 9);
    for (int quality : {0, 3, 5}) {
        KPTR<FBUF> destination = new FBUF(16, 16);
        destination->Fill(0x01020304);
        IMAGE_WARPER(source.get(), destination.get(), DMATRIX(), true, quality, &clip);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The clip is half open: right and bottom are outside, so 8 x 6 pixels are
                // written.
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                EXPECT_EQ(destination->GetPixel(x, y), inside ? source->GetPixel(x, y) : 0x01020304u)
                    << quality << " at " << x << "," << y;
            }
    }
}

TEST(ImageWarper, HalveAndLineReduction)
{
    const int16_t five[5] = {10, 20, 30, 40, 50};
    int16_t three[3] = {};
    IMAGE_WARPER::Halve(five, 5, three);
    EXPECT_EQ(three[0], 15);
    EXPECT_EQ(three[1], (20 + 60 + 40 + 2) >> 2);
    EXPECT_EQ(three[2], 45);   // (s3 + s4 + 1) >> 1
    // A flat line stays flat through the middle taps (weights sum to 32).
    std::vector<int16_t> flat(20, 100), half(10);
    IMAGE_WARPER::Halve(flat.data(), 20, half.data());
    for (int16_t v : half)
        EXPECT_EQ(v, 100);
    // Unit steps never build the pyramid; a two-sample line is not reduced further.
    const int16_t two[2] = {7, 9};
    // Positions are 16.16 fixed point with 0x10000 for one sample. Two outputs need three
    // positions, since each output spans the gap between two neighbours.
    const int32_t positions[3] = {0, 0x10000, 0x20000};
    int16_t out[2] = {};
    EXPECT_EQ(IMAGE_WARPER::ResampleLine(two, 2, positions, 2, out), 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 9);
}

// The halving as first written, one output at a time: the vector steps must give the same
// samples to the bit, wherever a line ends and whatever its samples (the pyramid's deeper
// levels overshoot the bytes they started from; samples far out wrap as the conversion does).
std::vector<int16_t> halved_one_at_a_time(const std::vector<int16_t>& s)
{
    // The line needs at least two samples, because the first output reads s[0] and s[1]. An odd
    // length rounds the number of outputs up.
    const int n = int(s.size());
    const int count = (n + 1) / 2;
    std::vector<int16_t> o(size_t(count), 0);
    o[0] = int16_t((s[0] + s[1] + 1) >> 1);
    if (count >= 3) {
        o[1] = int16_t((s[1] + 2 * s[2] + s[3] + 2) >> 2);
        // The full kernel reaches four samples to either side, so it runs only where these exist,
        // from nine samples on. Its division truncates toward zero, where a shift would round
        // down: -1 / 32 is 0, but -1 >> 5 is -1.
        for (int j = 2; j <= count - 3; ++j)
            o[size_t(j)] = int16_t((12 * s[2 * j] + 10 * (s[2 * j - 1] + s[2 * j + 1]) +
                                    4 * (s[2 * j - 2] + s[2 * j + 2]) - 4 * (s[2 * j - 4] + s[2 * j + 4])) /
                                   32);
        o[size_t(count - 2)] = int16_t((s[2 * count - 5] + 2 * s[2 * count - 4] + s[2 * count - 3] + 2) >> 2);
    }
    if (count >= 2)
        o[size_t(count - 1)] = int16_t((s[2 * count - 3] + s[2 * count - 2] + 1) >> 1);
    return o;
}

TEST(ImageWarper, HalvingGivesTheSamplesOfTheOneAtATimeSums)
{
    struct RANGE {
        const char* name;
        int low, high;
    };
    // The weights add up to 48 in magnitude against a divisor of 32, so a result can reach 1.5
    // times the input. The last range therefore passes the 16-bit limits and tests the wrapping.
    const RANGE ranges[] = {{"bytes", 0, 255}, {"a deep level's overshoot", -2000, 6000}, {"every sample", -32768, 32767}};
    uint32_t state = 12345;
    // A fixed seed repeats the same lines in every run. The callers drop the low 8 bits, which
    // have short periods in such a generator, and the remaining 24 bits stay positive as an int.
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (const RANGE& range : ranges) {
        // Lengths from 2 to 80 cover odd and even lines, those too short for the middle kernel,
        // and many different remainders after whole vector steps.
        for (int n = 2; n <= 80; ++n) {
            // Alternating extremes as well as noise: the sums' largest magnitudes.
            for (int form = 0; form < 2; ++form) {
                std::vector<int16_t> line(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    line[size_t(i)] = int16_t(form == 0 ? range.low + int(next() >> 8) % (range.high - range.low + 1)
                                                        : (i % 2 == 0 ? range.high : range.low));
                // Room past the outputs: nothing beyond them may be written.
                std::vector<int16_t> out(size_t((n + 1) / 2) + 8, int16_t(0x5A5A));
                IMAGE_WARPER::Halve(line.data(), n, out.data());
                const std::vector<int16_t> expected = halved_one_at_a_time(line);
                for (size_t j = 0; j < expected.size(); ++j)
                    ASSERT_EQ(out[j], expected[j]) << range.name << ", n " << n << ", form " << form << ", j " << j;
                for (size_t j = expected.size(); j < out.size(); ++j)
                    ASSERT_EQ(out[j], int16_t(0x5A5A)) << range.name << ", n " << n << ": written past the end";
            }
        }
    }
}

TEST(ImageWarper, StretchAndConvertGoThroughTheHook)
{
    const FBUF_HOOKS saved = fbuf_hooks();
    install_image_warper();
    KPTR<FBUF> source = make_pattern(8, 8);
    KPTR<FBUF> destination = new FBUF(16, 16);
    const bool stretched = destination->StretchFrom(*source, 0, 0);
    const uint32_t pixel = destination->GetPixel(5, 7);
    // The hooks go back before anything is asserted, because a failed ASSERT leaves the function
    // at once and would leave the warper installed for later tests.
    set_fbuf_hooks(saved);
    ASSERT_TRUE(stretched);
    // At twice the size the centre (5.5, 7.5) maps back to (2.75, 3.75), which lies in source
    // pixel (2, 3).
    EXPECT_EQ(pixel, source->GetPixel(2, 3));
}

TEST(ImageWarper, DegenerateTransformLeavesTheClipClear)
{
    KPTR<FBUF> source = make_pattern(4, 4);
    KPTR<FBUF> destination = new FBUF(4, 4);
    destination->Fill(0xFFFFFFFF);
    for (int quality : {0, 2, 4}) {
        // A zero x scale flattens the picture to a line, so no destination pixel can be traced
        // back to one source position.
        IMAGE_WARPER(source.get(), destination.get(), scale_matrix(0.0, 1.0), true, quality);
        EXPECT_EQ(destination->GetPixel(2, 2), 0u);
    }
}

// The axis-aligned fast path against the general nearest-neighbour path (a skew too
// small to move any pixel sends the warper there) on transforms exact in 16.16.
TEST(ImageWarper, AxisAlignedPathMatchesTheGeneralPath)
{
    KPTR<FBUF> source = make_pattern(16, 12);
    struct CASE {
        const char* name;
        double sx, sy, tx, ty;
    };
    // The mirrored rows need their shift to come back into view: with scale -1 and shift 16, x
    // runs from 16 down to 0. The source is 16 x 12 and the target 20 x 20, so some rows leave
    // part of the target uncovered and others run over its edge.
    const CASE cases[] = {
        {"identity", 1, 1, 0, 0},       {"double", 2, 2, 0, 0},          {"half", 0.5, 0.5, 0, 0},
        {"shifted", 1, 1, 3, -2},       {"mirrored x", -1, 1, 16, 0},    {"mirrored y", 1, -2, 0, 24},
        {"partly outside", 2, 1, -5, 4},
    };
    for (const CASE& c : cases) {
        DMATRIX fast = scale_matrix(c.sx, c.sy);
        fast.m[12] = c.tx;
        fast.m[13] = c.ty;
        DMATRIX general = fast;
        // Not zero, so the matrix no longer counts as axis-aligned, but so small that adding its
        // product to a coordinate changes nothing.
        general.m[4] = 1e-300;
        KPTR<FBUF> a = new FBUF(20, 20), b = new FBUF(20, 20);
        IMAGE_WARPER fast_warper(source.get(), a.get(), fast, false, 0);
        fast_warper.Step();
        EXPECT_EQ(fast_warper.Stage(), IMAGE_WARPER::stage_axis_nearest) << c.name;
        fast_warper.Run();
        IMAGE_WARPER general_warper(source.get(), b.get(), general, false, 0);
        general_warper.Step();
        EXPECT_EQ(general_warper.Stage(), IMAGE_WARPER::stage_general) << c.name;
        general_warper.Run();
        EXPECT_TRUE(same_pixels(*a, *b)) << c.name;
    }
}

// Perspective, extreme and degenerate transforms at every quality finish without
// touching memory outside the buffers (the sanitizer build checks) and keep colours
// within alpha.
TEST(ImageWarper, WildTransformsFinishSafely)
{
    KPTR<FBUF> source = make_pattern(9, 7);
    std::vector<DMATRIX> transforms;
    DMATRIX perspective;
    // These entries put x and y into the divisor, here 1 + 0.01x - 0.02y.
    perspective.m[3] = 0.01;
    perspective.m[7] = -0.02;
    transforms.push_back(perspective);
    DMATRIX turned;
    turned.SetRotationZ(33);
    turned.m[12] = 6;
    transforms.push_back(turned);
    transforms.push_back(scale_matrix(1e-6, 1e6));
    transforms.push_back(scale_matrix(300, 0.001));
    DMATRIX huge;
    // Shifts this large do not fit 32-bit integers, let alone 16.16 positions.
    huge.m[12] = 1e12;
    huge.m[13] = -1e12;
    transforms.push_back(huge);
    DMATRIX not_a_number;
    not_a_number.m[0] = std::nan("");
    transforms.push_back(not_a_number);
    DMATRIX vanishing;
    // The divisor is now x itself, so it is zero along the source's left edge.
    vanishing.m[15] = 0;
    vanishing.m[3] = 1;
    transforms.push_back(vanishing);
    for (size_t t = 0; t < transforms.size(); ++t) {
        // -3 and 9 lie outside the qualities 0 to 5 and must be coped with as well.
        for (int quality : {-3, 0, 1, 2, 3, 4, 5, 9}) {
            KPTR<FBUF> destination = new FBUF(13, 11);
            IMAGE_WARPER(source.get(), destination.get(), transforms[t], true, quality);
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 13; ++x) {
                    const uint32_t p = destination->GetPixel(x, y);
                    if (quality >= 4) {
                        // From quality 4 on, red may not exceed alpha, as colours multiplied by
                        // their alpha require.
                        ASSERT_LE((p >> 16) & 255, p >> 24) << t << " quality " << quality;
                    }
                }
        }
    }
}

TEST(ImageWarper, RunShowsTheWaitCursorOnceForLongWork)
{
    int begun = 0, ended = 0;
    IMAGE_WARPER_HOOKS hooks;
    hooks.begin_wait_cursor = [&] { ++begun; };
    hooks.end_wait_cursor = [&] { ++ended; };
    set_image_warper_hooks(hooks);
    KPTR<FBUF> source = make_pattern(8, 8);
    for (int quality : {0, 4}) {
        KPTR<FBUF> destination = new FBUF(8, 8);
        IMAGE_WARPER(source.get(), destination.get(), quarter_turn(8), true, quality);
    }
    // The hooks hold references to the two local counters, so they must be cleared before the
    // function returns.
    set_image_warper_hooks(IMAGE_WARPER_HOOKS());
    // Two warps, one begin each: the filtered warp runs through several stages but still shows the
    // cursor once.
    EXPECT_EQ(begun, 2);
    EXPECT_EQ(ended, 2);
}

// A warp by a matrix without a flip keeps the picture's top at the top, at every quality and
// for a reduction by a factor that is no power of two, moved by a fraction of a pixel.
TEST(ImageWarperOrientation, AScaleKeepsTheTopRowAtTheTop)
{
    struct CASE {
        int source_w, source_h;
        double scale, dx, dy;
    };
    for (const CASE& c : {CASE{40, 40, 0.5, 0.0, 0.0}, CASE{387, 286, 0.526383, 0.3, 0.08}}) {
        for (int quality : {0, 4, IMAGE_WARPER::max_quality}) {
            SCOPED_TRACE(testing::Message() << c.source_w << " x" << c.scale << " quality " << quality);
            KPTR<FBUF> source = new FBUF(c.source_w, c.source_h);
            source->Fill(0);
            const INT_RECT top_band(0, 0, c.source_w, c.source_h / 4);
            source->Fill(0xFFFFFFFFu, &top_band);
            // Rounding up leaves room for the last partial pixel: 387 * 0.526383 is about 203.7
            // and gives 204, 286 * 0.526383 is about 150.5 and gives 151.
            const int w = int(std::ceil(c.source_w * c.scale)), h = int(std::ceil(c.source_h * c.scale));
            KPTR<FBUF> target = new FBUF(w, h);
            target->Fill(0);
            DMATRIX m;
            m.SetScale(c.scale, c.scale, 1.0);
            m.m[12] = c.dx;
            m.m[13] = c.dy;
            IMAGE_WARPER::WarpNow(*source, *target, m, quality, 0);
            // In the larger case row 9 of 151 maps back to about source row 18, well inside the
            // white band of 71 rows, and row 141 maps to about 268, far below it. A flipped warp
            // would swap the two results. The limit of 200 leaves the filter some softness, while
            // the bottom must be fully clear.
            EXPECT_GT(target->GetPixel(w / 2, h / 16) >> 24, 200u);
            EXPECT_EQ(target->GetPixel(w / 2, h - 1 - h / 16) >> 24, 0u);
        }
    }
}
