// JPEG import with the imaging library off: the packing tables, flat greys and pastels
// written by cjpeg (4:4:4, 4:2:0, grey, R, G, B) imported as djpeg reads them, files that
// end early, are corrupt or are no JPEG at all refused with the library's words (the import
// fails and says why; jpeg_read_image shows and throws), and decodes on two threads at
// once.
#include "fileio/jpeg_import.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using ftest::fresh_folder;
using ftest::run_tool;

constexpr const char* cjpeg_tool = "/usr/bin/cjpeg";
constexpr const char* djpeg_tool = "/usr/bin/djpeg";

struct RGB {
    int r, g, b;
};

// A binary PNM (P6, or P5 when grey) of width x height pixels of one colour, or with
// `noise` a picture that compresses badly (so a cut lands inside the coded data).
QByteArray pnm(int width, int height, RGB colour, bool grey, bool noise = false)
{
    QByteArray out = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(width) + ' ' +
                     QByteArray::number(height) + "\n255\n";
    uint32_t seed = 12345;
    for (int i = 0; i < width * height; ++i) {
        RGB c = colour;
        if (noise) {
            seed = seed * 1103515245 + 12345;
            c = {int(seed >> 8) & 255, int(seed >> 16) & 255, int(seed >> 24) & 255};
        }
        if (grey) {
            out.append(char(c.r));
        } else {
            out.append(char(c.r));
            out.append(char(c.g));
            out.append(char(c.b));
        }
    }
    return out;
}

// cjpeg's file of the PNM with its options; empty when it failed.
QByteArray cjpeg(const QString& folder, const QByteArray& input, const QStringList& options)
{
    const QString in = folder + "/in.pnm", out = folder + "/out.jpg";
    ftest::write_bytes(in, input);
    QFile::remove(out);
    int code = -1;
    run_tool(cjpeg_tool, options + QStringList{"-outfile", out, in}, &code);
    return code == 0 ? ftest::read_bytes(out) : QByteArray();
}

// djpeg's pixels of a JPEG file as R, G, B bytes (grey expanded).
QByteArray djpeg_rgb(const QString& path, int width, int height)
{
    int code = -1;
    const QByteArray pnm = run_tool(djpeg_tool, {"-pnm", path}, &code);
    if (code != 0 || pnm.size() < 2)
        return {};
    const bool grey = pnm.startsWith("P5");
    // Three numbers after the magic, then one white-space byte.
    int at = 2, numbers = 0;
    while (numbers < 3 && at < pnm.size()) {
        while (at < pnm.size() && QChar(pnm[at]).isSpace())
            ++at;
        while (at < pnm.size() && !QChar(pnm[at]).isSpace())
            ++at;
        ++numbers;
    }
    const QByteArray samples = pnm.mid(at + 1);
    if (samples.size() != width * height * (grey ? 1 : 3))
        return {};
    if (!grey)
        return samples;
    QByteArray rgb;
    for (char s : samples)
        rgb.append(QByteArray(3, s));
    return rgb;
}

// The largest difference of a channel between the imported picture and djpeg's pixels;
// -1 when an imported pixel is not opaque.
int largest_difference(const FBUF& picture, const QByteArray& rgb)
{
    int most = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const uint32_t p = picture.GetPixel(x, y);
            if (p >> 24 != 255)
                return -1;
            const auto* d = reinterpret_cast<const uint8_t*>(rgb.constData()) + (y * picture.Width() + x) * 3;
            most = std::max({most, std::abs(int((p >> 16) & 255) - d[0]), std::abs(int((p >> 8) & 255) - d[1]),
                             std::abs(int(p & 255) - d[2])});
        }
    return most;
}

int decode_422(const QByteArray& jpeg, FBUF& target, bool sum_difference)
{
    MEMORY_FILE file;
    file.Attach(jpeg.constData(), jpeg.size());
    return jpeg_decode_to_422(file, target, sum_difference);
}

bool tools_present()
{
    return ftest::missing_tool({cjpeg_tool, djpeg_tool}).isEmpty();
}
} // namespace

TEST(JpegImport, PackingTables)
{
    // Black and white luma; every level in between rises by half a step at most.
    EXPECT_EQ(jpeg_422::luma(0), 70);
    EXPECT_EQ(jpeg_422::luma(255), 199);
    for (int y = 1; y < 256; ++y)
        EXPECT_LE(jpeg_422::luma(y) - jpeg_422::luma(y - 1), 1) << y;
    // Neutral chroma packs 0 in both positions.
    EXPECT_EQ(jpeg_422::chroma(128, 128, false), 0);
    EXPECT_EQ(jpeg_422::chroma(128, 128, true), 0);
    // The table's bytes are the low bytes of arithmetic shifts: (37376 - 536 x 255) >> 10
    // is -97, (93824 - 381 x 255 - 348 x 255) >> 10 is -90.
    EXPECT_EQ(jpeg_422::chroma(0, 255, false), -97);
    EXPECT_EQ(jpeg_422::chroma(255, 255, true), -90);

    // Three pixels: the last of an odd row packs its c0.
    const uint8_t ycc[9] = {0, 128, 128, 255, 0, 255, 100, 255, 255};
    uint8_t packed[6];
    jpeg_422::pack_row(ycc, 3, packed);
    EXPECT_EQ(packed[0], 70);
    EXPECT_EQ(packed[1], 0);
    EXPECT_EQ(packed[2], 199);
    EXPECT_EQ(int8_t(packed[3]), jpeg_422::chroma(0, 255, true));
    EXPECT_EQ(int8_t(packed[5]), jpeg_422::chroma(255, 255, false));
    // Sums and differences modulo 256: a neutral pixel becomes (L, L).
    jpeg_sum_difference(packed, 3);
    EXPECT_EQ(packed[0], 70);
    EXPECT_EQ(packed[1], 70);
    EXPECT_EQ(packed[4], uint8_t(jpeg_422::luma(100) + jpeg_422::chroma(255, 255, false)));
    EXPECT_EQ(packed[5], uint8_t(jpeg_422::luma(100) - jpeg_422::chroma(255, 255, false)));
}

TEST(JpegImport, BlackAndWhiteDecodeToTheirLumaBytes)
{
    if (!tools_present())
        GTEST_SKIP() << "cjpeg and djpeg are missing (scripts/setup.sh installs them)";
    const QString folder = fresh_folder("jpeg_luma");
    struct CASE {
        int level, luma;
    };
    for (const CASE& c : {CASE{0, 70}, CASE{255, 199}}) {
        SCOPED_TRACE(c.level);
        const QByteArray jpeg = cjpeg(folder, pnm(6, 4, {c.level, c.level, c.level}, true), {"-quality", "100"});
        ASSERT_FALSE(jpeg.isEmpty());
        KPTR<FBUF> target(new FBUF(4, 4));   // packed rows take half a row of pixels
        target->Fill(0xA5A5A5A5);
        ASSERT_EQ(decode_422(jpeg, *target, false), 1);
        const auto* row = reinterpret_cast<const uint8_t*>(target->Row(3));
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(row[2 * x], c.luma);
            EXPECT_EQ(row[2 * x + 1], c.luma);
        }
        // The bytes past the packed row are not touched.
        EXPECT_EQ(row[12], 0xA5);
        // With the switch set the pairs stay luma and chroma.
        ASSERT_EQ(decode_422(jpeg, *target, true), 1);
        EXPECT_EQ(row[0], c.luma);
        EXPECT_EQ(row[1], 0);
    }
    // Packed rows that do not fit the target are refused with a message.
    ftest::REPORT_CAPTURE capture;
    const QByteArray wide = cjpeg(folder, pnm(9, 2, {9, 9, 9}, true), {});
    KPTR<FBUF> small(new FBUF(4, 4));
    EXPECT_THROW(decode_422(wide, *small, false), DIVUD_EXCEPTION);
    EXPECT_EQ(ftest::REPORT_CAPTURE::boxes.size(), 1);
}

TEST(JpegImport, FlatGreysAndPastelsImportAsDjpegReadsThem)
{
    if (!tools_present())
        GTEST_SKIP() << "cjpeg and djpeg are missing (scripts/setup.sh installs them)";
    ftest::IMAGING_SCOPE library_off(false);
    const QString folder = fresh_folder("jpeg_flat");
    struct FORM {
        const char* name;
        QStringList options;
        bool grey_input;
    };
    const FORM forms[] = {
        {"4:4:4", {"-quality", "100", "-sample", "1x1"}, false},
        {"4:2:0", {"-quality", "100", "-sample", "2x2"}, false},
        {"grey", {"-quality", "100", "-grayscale"}, false},
        {"grey file", {"-quality", "100"}, true},
        {"R, G, B", {"-quality", "100", "-rgb"}, false},
    };
    const RGB colours[] = {{0, 0, 0},       {30, 30, 30},    {128, 128, 128}, {200, 200, 200}, {255, 255, 255},
                           {255, 200, 200}, {200, 255, 200}, {200, 200, 255}, {255, 230, 180}, {180, 220, 255},
                           {230, 190, 250}, {250, 250, 180}};
    // An odd width: the last pixel has no partner in its group.
    constexpr int width = 37, height = 21;
    int n = 0;
    for (const FORM& form : forms)
        for (const RGB& colour : colours) {
            if (form.grey_input && (colour.r != colour.g || colour.g != colour.b))
                continue;
            SCOPED_TRACE(testing::Message() << form.name << " " << colour.r << "," << colour.g << "," << colour.b);
            const QByteArray jpeg = cjpeg(folder, pnm(width, height, colour, form.grey_input), form.options);
            ASSERT_FALSE(jpeg.isEmpty());
            const QString path = folder + QStringLiteral("/flat%1.jpg").arg(n++);
            ftest::write_bytes(path, jpeg);
            PICTURE_IMPORT record(true, path);
            ASSERT_EQ(record.Type(), PIC_JPEG) << record.ErrorText().toStdString();
            EXPECT_EQ(record.Width(), width);
            EXPECT_EQ(record.Height(), height);
            EXPECT_FALSE(record.HasAlpha());
            EXPECT_TRUE(record.SourceRaster().IsEmpty());
            KPTR<FBUF> picture(record.ReadImage());
            ASSERT_TRUE(picture);
            const QByteArray reference = djpeg_rgb(path, width, height);
            ASSERT_FALSE(reference.isEmpty());
            const int most = largest_difference(*picture, reference);
            EXPECT_GE(most, 0) << "a pixel is not opaque";
            EXPECT_LE(most, 3);
        }
}

TEST(JpegImport, ShortAndForeignFilesAreRefused)
{
    if (!tools_present())
        GTEST_SKIP() << "cjpeg and djpeg are missing (scripts/setup.sh installs them)";
    ftest::IMAGING_SCOPE library_off(false);
    const QString folder = fresh_folder("jpeg_short");
    const QByteArray whole = cjpeg(folder, pnm(64, 48, {}, false, true), {"-quality", "90"});
    ASSERT_GT(whole.size(), 2000);
    // Where the header ends: the start-of-scan marker's segment.
    const qsizetype scan = whole.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);

    struct CASE {
        const char* name;
        QByteArray bytes;
        bool header_read;       // the header step takes it (type 5)
        const char* message;    // the library's words, in the import's error or the box
    };
    const CASE cases[] = {
        {"cut inside the coded data", whole.left(whole.size() / 2), true, "Premature end"},
        {"coded data ended by a marker", whole.left(whole.size() / 2) + "\xFF\xD9", true, "Corrupt JPEG data"},
        {"cut inside the header", whole.left(scan / 2), false, "Premature end"},
        {"not a JPEG", QByteArray("GIF89a") + QByteArray(100, 'x'), false, "Not a JPEG file"},
        {"empty", QByteArray(), false, "Premature end"},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/short%1.jpg").arg(n++);
        ftest::write_bytes(path, c.bytes);
        ftest::REPORT_CAPTURE capture;
        PICTURE_IMPORT record(true, path);
        if (!c.header_read) {
            EXPECT_EQ(record.Type(), PIC_NONE);
            EXPECT_TRUE(record.ErrorText().contains(c.message)) << record.ErrorText().toStdString();
            EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(record.Type(), PIC_JPEG);
        ftest::REPORT_CAPTURE::boxes.clear();
        // The import fails without a picture and keeps the library's words for its caller,
        // which reports them with the file's name; nothing is shown or thrown here.
        KPTR<FBUF> picture(record.ReadImage());
        EXPECT_FALSE(picture);
        EXPECT_TRUE(record.ErrorText().contains(c.message)) << record.ErrorText().toStdString();
        EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes.isEmpty()) << ftest::REPORT_CAPTURE::boxes.join('|').toStdString();
        // jpeg_read_image, called alone, shows the message once and throws it.
        MEMORY_FILE file;
        file.Attach(c.bytes.constData(), c.bytes.size());
        KPTR<FBUF> frame(new FBUF(64, 48));
        try {
            jpeg_read_image(file, *frame);
            ADD_FAILURE() << "a picture was made";
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Code(), 0);
            EXPECT_TRUE(error.Text().contains(c.message)) << error.Text().toStdString();
        }
        ASSERT_EQ(ftest::REPORT_CAPTURE::boxes.size(), 1);
        EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes[0].contains(c.message));
    }
}

TEST(JpegImport, DecodesOnTwoThreadsKeepTheirOwnState)
{
    if (!tools_present())
        GTEST_SKIP() << "cjpeg and djpeg are missing (scripts/setup.sh installs them)";
    const QString folder = fresh_folder("jpeg_threads");
    const QByteArray dark = cjpeg(folder, pnm(40, 30, {30, 30, 30}, true), {"-quality", "100"});
    const QByteArray light = cjpeg(folder, pnm(60, 10, {200, 200, 200}, true), {"-quality", "100"});
    ASSERT_FALSE(dark.isEmpty());
    ASSERT_FALSE(light.isEmpty());
    const QByteArray broken = light.left(light.size() / 2);
    std::atomic<int> wrong{0};
    auto work = [&](const QByteArray& jpeg, int width, int height, uint8_t luma) {
        for (int i = 0; i < 40; ++i) {
            KPTR<FBUF> target(new FBUF(width, height));
            MEMORY_FILE file;
            file.Attach(jpeg.constData(), jpeg.size());
            QString error;
            if (!jpeg_decode_packed(file, *target, false, error))
                ++wrong;
            const auto* row = reinterpret_cast<const uint8_t*>(target->Row(height - 1));
            if (row[0] != luma || row[2 * width - 1] != luma)
                ++wrong;
            // A refused file in between leaves nothing behind for the next decode.
            MEMORY_FILE cut;
            cut.Attach(broken.constData(), broken.size());
            if (jpeg_decode_packed(cut, *target, false, error) || error.isEmpty())
                ++wrong;
        }
    };
    std::thread one(work, dark, 40, 30, jpeg_422::luma(30));
    std::thread two(work, light, 60, 10, jpeg_422::luma(200));
    one.join();
    two.join();
    EXPECT_EQ(wrong.load(), 0);
}
