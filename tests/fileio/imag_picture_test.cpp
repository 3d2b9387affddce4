// videoDesigner "IMAG" pictures (.tv) made by a small writer here: the colour of sample
// groups at the black level and around it, coded rows with literal, run and empty
// packets, where row numbers place rows, packets that run past a row, damaged and short
// files, the JPEG form (and the JPEG pictures it refuses), and the mode of each picture.
#include "fileio/imag_picture.h"

#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

namespace
{
using ftest::fresh_folder;
using ftest::run_tool;

QByteArray le16(int v)
{
    const char bytes[2] = {char(v), char(v >> 8)};
    return QByteArray(bytes, 2);
}

QByteArray le32(uint32_t v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(bytes, 4);
}

struct GROUP {
    uint8_t s[4];
};

QByteArray bytes_of(const GROUP& g)
{
    return QByteArray(reinterpret_cast<const char*>(g.s), 4);
}

// Packets: -n literal groups, or one group for 2 x count pixels.
QByteArray literal(std::initializer_list<GROUP> groups)
{
    QByteArray out = le16(-int(groups.size()));
    for (const GROUP& g : groups)
        out += bytes_of(g);
    return out;
}

QByteArray run(int count, const GROUP& g)
{
    return le16(count) + bytes_of(g);
}

QByteArray row(int32_t number, const QByteArray& packets)
{
    return le16(1) + le32(uint32_t(number)) + packets;
}

QByteArray flat_row(int32_t number, const GROUP& g)
{
    return row(number, run(380, g));
}

// A grey group whose level names a row: 80 + k % 100.
GROUP grey(int k)
{
    const uint8_t level = uint8_t(80 + k % 100);
    return GROUP{{level, level, level, level}};
}

// The file: the header, then the samples at their block.
struct TV_FILE {
    uint8_t flags = 0;
    uint32_t must_be_set = 1;
    uint32_t jpeg_offset = 0;
    int64_t declared_size = -1;   // -1: the real size
    uint32_t magic = IMAG_HEADER::magic_value;
    QByteArray body;

    QByteArray Bytes() const
    {
        const int64_t start = flags & IMAG_HEADER::flag_jpeg ? 256 * (1 + (int64_t(jpeg_offset) + 255) / 256)
                                                             : IMAG_HEADER::coded_rows_start;
        QByteArray out(int(start), '\0');
        const int64_t total = start + body.size();
        out.replace(0, 4, le32(magic));
        out.replace(4, 4, le32(uint32_t(declared_size < 0 ? total : declared_size)));
        out[74] = char(flags);
        out.replace(76, 4, le32(must_be_set));
        out.replace(80, 4, le32(jpeg_offset));
        return out + body;
    }
};

int read_tv(const QByteArray& bytes, FBUF& frame, int mode, QString* error = nullptr)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    return read_imag_picture(file, frame, mode, error);
}

KPTR<FBUF> fresh_frame(uint32_t fill = 0)
{
    KPTR<FBUF> frame(new FBUF(IMAG_HEADER::width, IMAG_HEADER::height));
    frame->Fill(fill);
    return frame;
}

uint32_t colour_of(const GROUP& g, int mode)
{
    IMAG_COLOUR colour(mode);
    return colour(g.s);
}

// 486 flat rows, row k of grey(k).
QByteArray flat_rows()
{
    QByteArray body;
    for (int k = 0; k < IMAG_HEADER::height; ++k)
        body += flat_row(k, grey(k));
    return body;
}

bool row_is(const FBUF& frame, int y, uint32_t pixel)
{
    for (int x = 0; x < frame.Width(); ++x)
        if (frame.GetPixel(x, y) != pixel)
            return false;
    return true;
}
} // namespace

TEST(ImagPicture, GroupColours)
{
    struct CASE {
        GROUP group;
        uint32_t mode0, mode1;
    };
    // Worked out apart from the program from the conversion's rules.
    const CASE cases[] = {
        {{{69, 69, 69, 69}}, 0x00000000, 0x00000000},         // below black: clear whatever the mode
        {{{70, 70, 70, 70}}, 0x00000000, 0xFF000000},         // black level: opaque black with a mode
        {{{200, 200, 200, 200}}, 0x00FFFFFF, 0xFFFFFFFF},     // white
        {{{255, 255, 255, 255}}, 0x00FFFFFF, 0xFFFFFFFF},
        {{{150, 100, 120, 140}}, 0x004E71CA, 0xFF4E71CA},
        {{{100, 103, 90, 91}}, 0x00362F30, 0xFF362F30},       // halvings round down
        {{{250, 50, 60, 200}}, 0x00615CFF, 0xFF615CFF},       // chroma limited to 65
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.group.s[0]) << "," << int(c.group.s[1]) << ","
                                        << int(c.group.s[2]) << "," << int(c.group.s[3]));
        EXPECT_EQ(colour_of(c.group, 0), c.mode0);
        EXPECT_EQ(colour_of(c.group, 1), c.mode1);
    }
    // The remembered colour is that of the same group only.
    IMAG_COLOUR colour(1);
    EXPECT_EQ(colour(cases[4].group.s), cases[4].mode1);
    EXPECT_EQ(colour(cases[4].group.s), cases[4].mode1);
    EXPECT_EQ(colour(cases[5].group.s), cases[5].mode1);
}

TEST(ImagPicture, CodedRowsWithLiteralRunAndEmptyPackets)
{
    const GROUP a{{150, 100, 120, 140}}, b{{100, 103, 90, 91}}, c{{200, 200, 200, 200}};
    const GROUP unused{{250, 50, 60, 200}};
    TV_FILE tv;
    for (int k = 0; k < IMAG_HEADER::height; ++k)
        // 6 pixels of three groups, an empty packet, then 754 pixels of one group.
        tv.body += row(k, literal({a, b, c}) + run(0, unused) + run(377, grey(k)));
    const QByteArray bytes = tv.Bytes();
    KPTR<FBUF> frame = fresh_frame();
    QString error;
    ASSERT_EQ(read_tv(bytes, *frame, 1, &error), 1) << error.toStdString();
    for (int y : {0, 1, 250, 485}) {
        SCOPED_TRACE(y);
        const uint32_t expected[] = {colour_of(a, 1), colour_of(a, 1), colour_of(b, 1),
                                     colour_of(b, 1), colour_of(c, 1), colour_of(c, 1)};
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(frame->GetPixel(x, y), expected[x]) << x;
        for (int x = 6; x < 760; ++x)
            ASSERT_EQ(frame->GetPixel(x, y), colour_of(grey(y), 1)) << x;
    }

    // Through the import: type 11, 760 x 486, no key of its own, made opaque.
    const QString path = fresh_folder("imag_rows") + "/rows.tv";
    ftest::write_bytes(path, bytes);
    PICTURE_IMPORT record(true, path);
    ASSERT_EQ(record.Type(), PIC_IMAG) << record.ErrorText().toStdString();
    EXPECT_EQ(record.Width(), 760);
    EXPECT_EQ(record.Height(), 486);
    EXPECT_FALSE(record.HasAlpha());
    KPTR<FBUF> picture(record.ReadImage());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetPixel(0, 10), colour_of(a, 1));
    EXPECT_EQ(picture->GetPixel(759, 10), colour_of(grey(10), 1));
}

TEST(ImagPicture, RowNumbersPlaceRows)
{
    struct PLACE {
        int k;           // the row's place in the file
        int32_t number;  // what it says
    };
    // Up to 578 a row names its place, above it the rows follow in sequence; places
    // outside the frame are dropped.
    const PLACE odd[] = {{5, 578}, {6, 579}, {7, 0x7FFFFFFF}, {8, -3}, {9, 2}, {11, 486}};
    TV_FILE tv;
    for (int k = 0; k < IMAG_HEADER::height; ++k) {
        int32_t number = k;
        for (const PLACE& p : odd)
            if (p.k == k)
                number = p.number;
        tv.body += flat_row(number, grey(k));
    }
    KPTR<FBUF> frame = fresh_frame();
    QString error;
    ASSERT_EQ(read_tv(tv.Bytes(), *frame, 1, &error), 1) << error.toStdString();
    struct EXPECTED {
        int y;
        int grey_of;   // -1: not written
    };
    for (const EXPECTED& e : {EXPECTED{2, 9}, EXPECTED{4, 4}, EXPECTED{5, -1}, EXPECTED{6, 6}, EXPECTED{7, 7},
                              EXPECTED{8, -1}, EXPECTED{9, -1}, EXPECTED{10, 10}, EXPECTED{11, -1}, EXPECTED{485, 485}}) {
        SCOPED_TRACE(e.y);
        EXPECT_TRUE(row_is(*frame, e.y, e.grey_of < 0 ? 0u : colour_of(grey(e.grey_of), 1)));
    }
}

TEST(ImagPicture, PacketsPastTheRowEndAreCut)
{
    const GROUP a{{150, 100, 120, 140}}, b{{100, 103, 90, 91}};
    QByteArray long_literal = le16(-400);
    for (int i = 0; i < 400; ++i)
        long_literal += bytes_of(i < 380 ? b : a);
    TV_FILE tv;
    tv.body += row(0, run(1000, a));                        // 2,000 pixels of one group
    tv.body += row(1, long_literal);                        // 800 pixels of groups
    tv.body += row(2, literal({b, b, b}) + run(32767, a));  // the largest run
    for (int k = 3; k < IMAG_HEADER::height - 1; ++k)
        tv.body += flat_row(k, grey(k));
    tv.body += row(485, run(32767, b));                     // the last row too
    KPTR<FBUF> frame = fresh_frame();
    QString error;
    ASSERT_EQ(read_tv(tv.Bytes(), *frame, 1, &error), 1) << error.toStdString();
    EXPECT_TRUE(row_is(*frame, 0, colour_of(a, 1)));
    EXPECT_TRUE(row_is(*frame, 1, colour_of(b, 1)));
    EXPECT_EQ(frame->GetPixel(5, 2), colour_of(b, 1));
    EXPECT_EQ(frame->GetPixel(6, 2), colour_of(a, 1));
    EXPECT_EQ(frame->GetPixel(759, 2), colour_of(a, 1));
    // The rows after a long packet start where it ended.
    EXPECT_TRUE(row_is(*frame, 3, colour_of(grey(3), 1)));
    EXPECT_TRUE(row_is(*frame, 485, colour_of(b, 1)));
}

TEST(ImagPicture, DamagedAndShortFilesFail)
{
    const QByteArray rows = flat_rows();
    auto with = [&](const std::function<void(TV_FILE&)>& change) {
        TV_FILE tv;
        tv.body = rows;
        change(tv);
        return tv.Bytes();
    };
    QByteArray bad_marker_rows;
    for (int k = 0; k < IMAG_HEADER::height; ++k)
        bad_marker_rows += k == 3 ? QByteArray(le16(2) + flat_row(k, grey(k)).mid(2)) : flat_row(k, grey(k));
    QByteArray empty_packets = row(0, QByteArray());
    for (int i = 0; i < 10000; ++i)
        empty_packets += run(0, grey(1));

    // The JPEG form with its picture said to start 2 GB on.
    QByteArray jpeg_beyond = with([](TV_FILE&) {});
    jpeg_beyond[74] = char(IMAG_HEADER::flag_jpeg);
    jpeg_beyond.replace(80, 4, le32(0x7FFFFFFF));

    struct CASE {
        const char* name;
        QByteArray bytes;
        int result;
        const char* error;
    };
    const CASE cases[] = {
        {"sound", with([](TV_FILE&) {}), 1, ""},
        {"size in the header far too large", with([](TV_FILE& tv) { tv.declared_size = 0xFFFFFFF0; }), 1, ""},
        {"size in the header far too small", with([](TV_FILE& tv) { tv.declared_size = 200; }), 1, ""},
        {"another magic", with([](TV_FILE& tv) { tv.magic = 0x67616D69; }), 0, "is not a videoDesigner"},
        {"no samples", with([](TV_FILE& tv) { tv.must_be_set = 0; }), 0, "holds no picture"},
        {"marked unreadable", with([](TV_FILE& tv) { tv.flags = 0x10; }), 0, "unreadable"},
        {"header alone", with([](TV_FILE&) {}).left(IMAG_HEADER::size), 0, "too short"},
        {"one byte short of a row's worth", with([](TV_FILE&) {}).left(IMAG_HEADER::smallest_file - 1), 0,
         "too short"},
        {"no rows", with([](TV_FILE&) {}).left(IMAG_HEADER::coded_rows_start), 0, "no rows"},
        {"a marker that is not 1", with([&](TV_FILE& tv) { tv.body = bad_marker_rows; }), 0, "Row 3"},
        {"ends inside a row", with([](TV_FILE& tv) { tv.body.chop(3); }), 0, "ends before its last row"},
        {"empty packets to the end", with([&](TV_FILE& tv) { tv.body = empty_packets; }), 0,
         "ends before its last row"},
        {"JPEG beyond the file", jpeg_beyond, 0, "missing"},
        {"header cut", QByteArray("gami", 4), 0, "is not a videoDesigner"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame = fresh_frame();
        QString error;
        EXPECT_EQ(read_tv(c.bytes, *frame, 1, &error), c.result);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
    // The rows before a damaged one stay.
    KPTR<FBUF> frame = fresh_frame();
    EXPECT_EQ(read_tv(with([&](TV_FILE& tv) { tv.body = bad_marker_rows; }), *frame, 1), 0);
    EXPECT_TRUE(row_is(*frame, 2, colour_of(grey(2), 1)));
    EXPECT_TRUE(row_is(*frame, 3, 0));

    // Through the import: another magic is refused by the header step, a damaged row by
    // the pixel step, each with its reason.
    const QString folder = fresh_folder("imag_damaged");
    ftest::write_bytes(folder + "/magic.tv", cases[3].bytes);
    PICTURE_IMPORT wrong(true, folder + "/magic.tv");
    EXPECT_EQ(wrong.Type(), PIC_NONE);
    EXPECT_EQ(wrong.ErrorText(), QStringLiteral("File is not a videoDesigner 'IMAG' file"));
    ftest::write_bytes(folder + "/marker.tv", cases[9].bytes);
    PICTURE_IMPORT damaged(true, folder + "/marker.tv");
    ASSERT_EQ(damaged.Type(), PIC_IMAG);
    EXPECT_FALSE(damaged.ReadImage());
    EXPECT_TRUE(damaged.ErrorText().contains("Row 3"));
}

TEST(ImagPicture, JpegForm)
{
    const QString cjpeg = "/usr/bin/cjpeg", djpeg = "/usr/bin/djpeg";
    if (!ftest::missing_tool({cjpeg, djpeg}).isEmpty())
        GTEST_SKIP() << "cjpeg and djpeg are missing (scripts/setup.sh installs them)";
    const QString folder = fresh_folder("imag_jpeg");
    auto jpeg_of = [&](int width, int height, int r, int g, int b) {
        QByteArray ppm = "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
        const char pixel[3] = {char(r), char(g), char(b)};
        for (int i = 0; i < width * height; ++i)
            ppm.append(pixel, 3);
        ftest::write_bytes(folder + "/in.ppm", ppm);
        int code = -1;
        run_tool(cjpeg, {"-quality", "100", "-outfile", folder + "/in.jpg", folder + "/in.ppm"}, &code);
        EXPECT_EQ(code, 0);
        return ftest::read_bytes(folder + "/in.jpg");
    };
    auto tv_of = [](const QByteArray& jpeg, uint32_t offset) {
        TV_FILE tv;
        tv.flags = IMAG_HEADER::flag_jpeg;
        tv.jpeg_offset = offset;
        tv.body = jpeg;
        return tv.Bytes();
    };

    // 760 samples a row: one pixel each; djpeg's colour within 3 levels.
    const QByteArray pastel = jpeg_of(760, 486, 255, 230, 180);
    ftest::write_bytes(folder + "/pastel.jpg", pastel);
    int code = -1;
    const QByteArray reference = run_tool(djpeg, {"-ppm", folder + "/pastel.jpg"}, &code).right(3);
    ASSERT_EQ(reference.size(), 3);
    for (uint32_t offset : {0u, 1000u, 29792u}) {
        SCOPED_TRACE(offset);
        KPTR<FBUF> frame = fresh_frame();
        QString error;
        ASSERT_EQ(read_tv(tv_of(pastel, offset), *frame, 1, &error), 1) << error.toStdString();
        for (int y : {0, 485})
            for (int x : {0, 1, 758, 759}) {
                const uint32_t p = frame->GetPixel(x, y);
                EXPECT_EQ(p >> 24, 255u);
                EXPECT_LE(std::abs(int((p >> 16) & 255) - uint8_t(reference[0])), 3);
                EXPECT_LE(std::abs(int((p >> 8) & 255) - uint8_t(reference[1])), 3);
                EXPECT_LE(std::abs(int(p & 255) - uint8_t(reference[2])), 3);
            }
    }

    // The packed rows hold 1,520 samples and 486 rows at most; a larger picture, or one
    // that ends early, leaves the frame untouched.
    struct CASE {
        int width, height;
        bool fits;
    };
    for (const CASE& c : {CASE{1520, 486, true}, CASE{1521, 2, false}, CASE{8, 487, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        KPTR<FBUF> frame = fresh_frame(0x12345678);
        QString error;
        EXPECT_EQ(read_tv(tv_of(jpeg_of(c.width, c.height, 128, 128, 128), 0), *frame, 0, &error), c.fits ? 1 : 0);
        EXPECT_EQ(frame->GetPixel(0, 0) == 0x12345678, !c.fits);
        if (!c.fits)
            EXPECT_TRUE(error.contains("at most")) << error.toStdString();
    }
    KPTR<FBUF> frame = fresh_frame(0x12345678);
    QString error;
    EXPECT_EQ(read_tv(tv_of(pastel.left(pastel.size() / 2), 0), *frame, 1, &error), 0);
    EXPECT_TRUE(error.contains("Premature end")) << error.toStdString();
    EXPECT_TRUE(row_is(*frame, 0, 0x12345678));
}

TEST(ImagPicture, EachPictureGetsTheAlphaOfItsMode)
{
    TV_FILE tv;
    tv.body = flat_rows();
    const QByteArray bytes = tv.Bytes();
    // The same groups one picture after another: the mode of each decides its alpha.
    for (int mode : {1, 0, 1, 0}) {
        SCOPED_TRACE(mode);
        KPTR<FBUF> frame = fresh_frame();
        ASSERT_EQ(read_tv(bytes, *frame, mode), 1);
        EXPECT_EQ(frame->GetPixel(100, 100) >> 24, mode ? 255u : 0u);
        EXPECT_EQ(frame->GetPixel(100, 100) & 0xFFFFFF, colour_of(grey(100), 1) & 0xFFFFFF);
    }
}
