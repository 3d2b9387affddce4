// TIFF: our files as libtiff's tiffdump and Pillow read them; files of ImageMagick, tiffcp
// and raw2tiff (PackBits, separate planes, big-endian, grey of 1 to 8 bits in both
// polarities) imported as ImageMagick reads them; the texts of refused files; hand-made
// files that break the rules of strips, offsets and PackBits runs.
#include "fileio/tiff.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace
{
using ftest::fresh_folder;
using ftest::make_picture;
using ftest::read_bytes;
using ftest::run_tool;
using ftest::write_bytes;

void write_tiff_file(const QString& path, const FBUF& frame, int bits)
{
    DISK_FILE disk;
    disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
    // ASSERT_EQ returns from this helper only. The calling test runs on after a failed write and
    // meets the bad file in its own checks.
    ASSERT_EQ(write_tiff(disk, frame, bits), 1);
}

// The picture the import should give for a file ImageMagick reads as `rgba`.
KPTR<FBUF> imported_as(const QByteArray& rgba, int width, int height, bool has_alpha)
{
    KPTR<FBUF> expected(ftest::picture_from_rgba(rgba, width, height));
    // A file with alpha is expected premultiplied. Without alpha, whatever the fourth byte of
    // `rgba` holds is replaced by 255.
    if (has_alpha)
        expected->Premultiply();
    else
        expected->SetAlpha(255);
    return expected;
}

// A TIFF file made by hand: strips first, then the directory and its arrays.
class TIFF_BUILDER {
public:
    explicit TIFF_BUILDER(bool little = true) : m_little(little) {}

    // Returns the strip's offset in the finished file. The header takes 8 bytes and the strips
    // follow it directly, so the first strip stands at 8 and, if it is 6 bytes long, the next at
    // 14.
    uint32_t Strip(const QByteArray& bytes)
    {
        const uint32_t at = uint32_t(8 + m_strips.size());
        m_strips += bytes;
        return at;
    }
    // A second call for the same tag replaces the first, which lets a test spoil one entry of an
    // otherwise sound file.
    void Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) { m_entries[tag] = {type, std::move(values)}; }
    // The count is what the entry says, whatever the values are.
    void AddCount(uint16_t tag, uint16_t type, uint32_t count, uint32_t raw) { m_raw[tag] = {type, count, raw}; }

    QByteArray Bytes() const
    {
        // The directory's offset is not known yet, so the header gets 0 here and the real value
        // once the strips are in and padded.
        QByteArray out = QByteArray(m_little ? "II" : "MM") + U16(42) + U32(0) + m_strips;
        if (out.size() % 2)
            out.append('\0');
        const uint32_t directory = uint32_t(out.size());
        out.replace(4, 4, U32(directory));
        const int count = int(m_entries.size() + m_raw.size());
        // Arrays too long for their entry stand behind the directory, which takes 2 bytes for its
        // count, 12 for each entry and 4 for the link to the next directory. Nine entries put the
        // arrays 114 bytes after its start.
        uint32_t arrays = directory + 2 + 12 * uint32_t(count) + 4;
        QByteArray table = U16(uint16_t(count)), area;
        // TIFF wants the entries in ascending tag order. Keying the rows by tag merges the two
        // maps into that order, whatever the order of the Add calls.
        std::map<uint16_t, QByteArray> rows;
        for (const auto& [tag, entry] : m_entries) {
            // Type 3 is SHORT, two bytes a value; any other type is written as four bytes, so the
            // builder suits SHORT and LONG entries.
            const int size = entry.type == 3 ? 2 : 4;
            QByteArray data;
            for (uint32_t v : entry.values)
                data += size == 2 ? U16(uint16_t(v)) : U32(v);
            QByteArray field;
            // Values of up to four bytes stand in the entry itself, padded at the end in both byte
            // orders. Two SHORTs fit; the three SHORTs of an RGB BitsPerSample take 6 bytes and go
            // to the area behind the directory.
            if (data.size() <= 4) {
                field = data + QByteArray(4 - data.size(), '\0');
            } else {
                // The offset must be taken before the data is appended, as it points at the area's
                // present end.
                field = U32(arrays + uint32_t(area.size()));
                area += data;
            }
            rows[tag] = U16(tag) + U16(entry.type) + U32(uint32_t(entry.values.size())) + field;
        }
        for (const auto& [tag, raw] : m_raw)
            rows[tag] = U16(tag) + U16(raw.type) + U32(raw.count) + U32(raw.value);
        for (const auto& [tag, row] : rows)
            table += row;
        // The zero link says that no further directory follows.
        return out + table + U32(0) + area;
    }

private:
    QByteArray U16(uint16_t v) const
    {
        const char little[2] = {char(v), char(v >> 8)}, big[2] = {char(v >> 8), char(v)};
        // The length is given because either byte may be zero, which would end a C string early.
        return QByteArray(m_little ? little : big, 2);
    }
    QByteArray U32(uint32_t v) const
    {
        // The halves are swapped as well as the bytes in them: 0x01020304 becomes 04 03 02 01 in
        // little-endian order and 01 02 03 04 in big-endian.
        return m_little ? U16(uint16_t(v)) + U16(uint16_t(v >> 16)) : U16(uint16_t(v >> 16)) + U16(uint16_t(v));
    }
    struct ENTRY {
        uint16_t type;
        std::vector<uint32_t> values;
    };
    // The count here is free of any data held, so an entry can claim more values than the file
    // has.
    struct RAW {
        uint16_t type;
        uint32_t count, value;
    };
    bool m_little;
    QByteArray m_strips;
    std::map<uint16_t, ENTRY> m_entries;
    std::map<uint16_t, RAW> m_raw;
};

// An 8-bit RGB picture of one strip per `rows_per_strip` rows, each strip as given.
TIFF_BUILDER rgb_file(int width, int height, int rows_per_strip, const std::vector<QByteArray>& strips,
                      int compression = 1)
{
    // The builder is returned unfinished, so a test can still replace or add entries before it
    // calls Bytes.
    TIFF_BUILDER b;
    std::vector<uint32_t> offsets, counts;
    for (const QByteArray& strip : strips) {
        offsets.push_back(b.Strip(strip));
        counts.push_back(uint32_t(strip.size()));
    }
    b.Add(256, 3, {uint32_t(width)});
    b.Add(257, 3, {uint32_t(height)});
    b.Add(258, 3, {8, 8, 8});
    b.Add(259, 3, {uint32_t(compression)});
    b.Add(262, 3, {2});
    b.Add(273, 4, offsets);
    b.Add(277, 3, {3});
    b.Add(278, 3, {uint32_t(rows_per_strip)});
    b.Add(279, 4, counts);
    return b;
}

// Gives 1 for a picture read and 0 for a refused one, with the reason in `error`. The tests here
// make the frame in the file's own size beforehand.
int read_bytes_into(const QByteArray& bytes, FBUF& frame, QString& error)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return read_tiff(memory, frame, error);
}

QString header_error(const QByteArray& bytes)
{
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    TIFF_INFO info;
    QString error;
    // Success gives the word "read", so an empty result can only mean a file refused without a
    // text.
    return read_tiff_header(memory, info, error) ? QStringLiteral("read") : error;
}

// The entries tiffdump lists for the first directory, one line each.
QStringList dump_entries(const QString& path)
{
    int code = 0;
    const QString dump = QString::fromLatin1(run_tool(ftest::tiffdump_tool, {path}, &code));
    // Only lines shaped like `StripOffsets (273) LONG (4) 122<...` are kept, so the dump's
    // headings do not count as entries.
    QStringList entries;
    for (const QString& line : dump.split(u'\n'))
        if (QRegularExpression(R"(^\w+ \(\d+\) \w+ \(\d+\) \d+<)").match(line).hasMatch())
            entries << line;
    return entries;
}

QString entry(const QStringList& entries, const QString& name)
{
    // The " (" makes the whole name match, not just the start of a longer one. An absent entry
    // gives an empty string, which then fails the caller's contains or endsWith check.
    for (const QString& line : entries)
        if (line.startsWith(name + " ("))
            return line;
    return QString();
}
} // namespace

TEST(TiffPackBits, DecodesExactlyIntoItsBufferOrNotAtAll)
{
    struct CASE {
        const char* name;
        QByteArray packed;
        int out_size;
        int64_t consumed;
        QByteArray out;
    };
    // A header byte n from 0 to 127 copies the next n + 1 bytes, and a negative one repeats the
    // next byte 1 - n times. In the first case 02 copies 41 42 43, and FE, which is -2, repeats 44
    // three times: 6 bytes in, 6 out. In the second the output is full after three bytes, yet the
    // closing 80 is consumed too, giving 4. The third fails for the same reason: its last 00 is
    // still read and has no data byte.
    const CASE cases[] = {
        {"literal and run", QByteArray::fromHex("02414243FE44"), 6, 6, "ABCDDD"},
        {"-128 is nothing", QByteArray::fromHex("80004180"), 1, 4, "A"},
        {"header byte at the end", QByteArray::fromHex("004100"), 1, -1, ""},
        {"literal past the input", QByteArray::fromHex("034142"), 4, -1, ""},
        {"run past the output", QByteArray::fromHex("FD41"), 2, -1, ""},
        {"output left short", QByteArray::fromHex("0041"), 2, -1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out(c.out_size, '\0');
        const int64_t consumed = unpack_packbits(reinterpret_cast<const uint8_t*>(c.packed.constData()), c.packed.size(),
                                                 reinterpret_cast<uint8_t*>(out.data()), out.size());
        EXPECT_EQ(consumed, c.consumed);
        // After a failure the buffer's contents are left open, as the decoder may have filled part
        // of it.
        if (c.consumed >= 0) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(TiffWriter, DirectoryAsTiffdumpReadsIt)
{
    const QString missing = ftest::missing_tool({ftest::tiffdump_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("tiff_dump");
    KPTR<FBUF> frame(make_picture(720, 486, 3));
    write_tiff_file(folder + "/frame32.tif", *frame, 32);
    write_tiff_file(folder + "/frame24.tif", *frame, 24);

    const QStringList entries = dump_entries(folder + "/frame32.tif");
    EXPECT_EQ(entries.size(), 15) << entries.join('\n').toStdString();
    // At 4 rows a strip, 121 strips cover 484 of the 486 rows, so a 122nd is needed.
    EXPECT_TRUE(entry(entries, "StripOffsets").contains("LONG (4) 122<"));
    // The last strip holds 2 rows.
    const QString strips = QString::fromLatin1(run_tool("/usr/bin/tiffinfo", {"-s", folder + "/frame32.tif"}));
    // 2 rows of 720 pixels at 4 bytes each make 5760 bytes. The strip list ends with the last
    // strip, so the end of the output is enough to look at.
    EXPECT_TRUE(strips.trimmed().endsWith("5760]")) << strips.right(60).toStdString();
    EXPECT_TRUE(entry(entries, "RowsPerStrip").endsWith("1<4>"));
    EXPECT_TRUE(entry(entries, "BitsPerSample").endsWith("4<8 8 8 8>"));
    // With these resolutions the frame measures 720/2160 by 486/1944, that is 1/3 by 1/4 of a
    // unit: a 4 to 3 picture although its pixels are not square.
    EXPECT_TRUE(entry(entries, "XResolution").endsWith("1<2160>"));
    EXPECT_TRUE(entry(entries, "YResolution").endsWith("1<1944>"));
    EXPECT_TRUE(entry(entries, "Photometric").endsWith("1<2>"));
    const QStringList entries24 = dump_entries(folder + "/frame24.tif");
    EXPECT_EQ(entries24.size(), 15);
    EXPECT_TRUE(entry(entries24, "BitsPerSample").endsWith("3<8 8 8>"));
    EXPECT_TRUE(entry(entries24, "SamplesPerPixel").endsWith("1<3>"));

    // Three rows make one strip: the entries hold its offset and count themselves.
    KPTR<FBUF> small(make_picture(5, 3, 1));
    write_tiff_file(folder + "/small.tif", *small, 32);
    const QStringList small_entries = dump_entries(folder + "/small.tif");
    const QByteArray bytes = read_bytes(folder + "/small.tif");
    // 3 rows of 5 pixels at 4 bytes each.
    EXPECT_TRUE(entry(small_entries, "StripByteCounts").endsWith("1<60>"));
    // If the pattern did not match, the offset would be 0. That passes the alignment check but
    // fails the next one, since the file holds more than its 60 bytes of pixels.
    const int offset = QRegularExpression(R"(1<(\d+)>)").match(entry(small_entries, "StripOffsets")).captured(1).toInt();
    EXPECT_EQ(offset % 4, 0);
    // The writer puts the pixels last, so the strip must end exactly where the file does.
    EXPECT_EQ(offset + 60, bytes.size());
    KPTR<FBUF> back(new FBUF(5, 3));
    back->Fill(0);
    QString error;
    ASSERT_EQ(read_bytes_into(bytes, *back, error), 1) << error.toStdString();
    EXPECT_EQ(ftest::differing_pixels(*back, *small), 0);
}

TEST(TiffWriter, PillowAndImageMagickReadOurFiles)
{
    const QString missing = ftest::missing_tool({ftest::python_tool, ftest::convert_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("tiff_pillow");
    // A row of 37 pixels takes 111 bytes at 24 bits, which is no multiple of 4, so padding added
    // to the rows would shift the picture and show.
    KPTR<FBUF> picture(make_picture(37, 23, 5));
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const QString path = folder + QStringLiteral("/ours%1.tif").arg(bits);
        write_tiff_file(path, *picture, bits);
        // The 24-bit file cannot carry alpha, so both readers should report its pixels as opaque.
        // The change is made on a copy, as the 32-bit round needs the picture's own alpha.
        KPTR<FBUF> expected(new FBUF(*picture));
        if (bits == 24)
            expected->SetAlpha(255);
        int code = 0;
        QByteArray errors;
        const QByteArray pillow = run_tool(
            ftest::python_tool,
            {"-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                   "sys.stdout.buffer.write(im.convert('RGBA').tobytes())",
             path},
            &code, &errors);
        ASSERT_EQ(code, 0) << errors.toStdString();
        // Compared inside EXPECT_TRUE so that a failure does not print both buffers of 3404 bytes.
        EXPECT_TRUE(pillow == ftest::rgba_bytes(*expected));
        EXPECT_TRUE(ftest::magick_rgba(path) == ftest::rgba_bytes(*expected));
    }
}

TEST(TiffReader, FilesOfOtherWritersImportAsImageMagickReadsThem)
{
    const QString missing =
        ftest::missing_tool({ftest::convert_tool, ftest::tiffcp_tool, ftest::raw2tiff_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("tiff_fixtures");
    // The odd width leaves unused bits at the end of the narrow grey rows: 37 pixels take 19 bytes
    // at 4 bits, 10 at 2 bits and 5 at 1 bit. A reader that ran rows together without starting
    // each at a byte would fail.
    const int width = 37, height = 23;
    KPTR<FBUF> picture(make_picture(width, height, 8));
    // magick_write gives an error text, empty on success. This uncompressed file is the source for
    // the tiffcp cases below.
    ASSERT_EQ(ftest::magick_write(*picture, folder + "/plain.tif", {"-compress", "None"}), QString());
    QByteArray rgb;
    const QByteArray rgba = ftest::rgba_bytes(*picture);
    // Takes three bytes of every four, dropping alpha, because raw2tiff is told below that its
    // input has 3 bands.
    for (qsizetype i = 0; i < rgba.size(); i += 4)
        rgb += rgba.mid(i, 3);
    write_bytes(folder + "/in.rgb", rgb);
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);

    struct CASE {
        const char* name;
        const char* tool;   // "convert" from the raw picture, or a tool on plain.tif / in.rgb
        QStringList options;
        bool has_alpha;
    };
    const QStringList gray = {"-alpha", "off", "-colorspace", "gray", "-type", "Grayscale"};
    // The strip heights asked for with -r do not divide the 23 rows, so the last strip is short: 3
    // rows left at 5 a strip, 2 at 7 and 2 at 3.
    const CASE cases[] = {
        {"packbits.tif", "convert", {"-compress", "RLE"}, true},
        {"planes.tif", "convert", {"-interlace", "Plane", "-compress", "None"}, true},
        {"planes_packbits.tif", "convert", {"-interlace", "Plane", "-compress", "RLE"}, true},
        {"big.tif", "convert", {"-define", "tiff:endian=msb", "-compress", "None"}, true},
        {"big_packbits_rgb.tif", "convert", {"-alpha", "off", "-define", "tiff:endian=msb", "-compress", "RLE"}, false},
        {"grey8.tif", "convert", gray + QStringList{"-depth", "8", "-compress", "None"}, false},
        {"grey8_white.tif", "convert", gray + QStringList{"-depth", "8", "-define", "tiff:photometric=min-is-white"}, false},
        {"grey4.tif", "convert", gray + QStringList{"-depth", "4", "-compress", "None"}, false},
        {"grey4_white.tif", "convert", gray + QStringList{"-depth", "4", "-define", "tiff:photometric=min-is-white"}, false},
        {"grey2.tif", "convert", gray + QStringList{"-depth", "2", "-compress", "None"}, false},
        {"grey1.tif", "convert", {"-alpha", "off", "-threshold", "50%", "-type", "Bilevel", "-compress", "None"}, false},
        {"grey1_white.tif", "convert", {"-alpha", "off", "-threshold", "50%", "-type", "Bilevel", "-compress", "None",
                                        "-define", "tiff:photometric=min-is-white"}, false},
        {"grey1_big.tif", "convert", {"-alpha", "off", "-threshold", "50%", "-type", "Bilevel", "-compress", "RLE",
                                      "-define", "tiff:endian=msb"}, false},
        {"tiffcp_packbits.tif", "tiffcp", {"-c", "packbits", "-r", "5"}, true},
        {"tiffcp_separate.tif", "tiffcp", {"-p", "separate", "-c", "none"}, true},
        {"tiffcp_big_separate.tif", "tiffcp", {"-B", "-p", "separate", "-c", "packbits", "-r", "7"}, true},
        {"raw2tiff.tif", "raw2tiff", {"-c", "none", "-r", "3"}, false},
        {"raw2tiff_packbits.tif", "raw2tiff", {"-c", "packbits"}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        int code = 0;
        QByteArray errors;
        if (QString(c.tool) == "convert") {
            ASSERT_EQ(ftest::magick_write(*picture, path, c.options), QString());
        } else if (QString(c.tool) == "tiffcp") {
            run_tool(ftest::tiffcp_tool, c.options + QStringList{folder + "/plain.tif", path}, &code, &errors);
            ASSERT_EQ(code, 0) << errors.toStdString();
        } else {
            // The raw input has no header, so its size, band count and colour model must be passed
            // as options.
            run_tool(ftest::raw2tiff_tool,
                     QStringList{"-w", QString::number(width), "-l", QString::number(height), "-b", "3", "-p", "rgb"} +
                         c.options + QStringList{folder + "/in.rgb", path},
                     &code, &errors);
            ASSERT_EQ(code, 0) << errors.toStdString();
        }
        // ImageMagick reads the very file under test, so the expected pixels already include what
        // the tool did to them, such as the grey conversion or the threshold.
        const QByteArray rgba = ftest::magick_rgba(path);
        // Must hold before the bytes are taken as a picture of this width and height.
        ASSERT_EQ(rgba.size(), width * height * 4) << size.toStdString();
        PICTURE_IMPORT record(true, path);
        ASSERT_EQ(record.Type(), PIC_TIFF) << record.ErrorText().toStdString();
        EXPECT_EQ(record.HasAlpha(), c.has_alpha);
        KPTR<FBUF> read(record.ReadImage());
        ASSERT_TRUE(read) << record.ErrorText().toStdString();
        // The expected picture follows the table's alpha flag, not the record's, so a wrong
        // HasAlpha cannot hide itself here.
        EXPECT_EQ(ftest::differing_pixels(*read, *imported_as(rgba, width, height, c.has_alpha)), 0);
    }
}

TEST(TiffReader, RefusedFilesSayWhy)
{
    const QString missing = ftest::missing_tool({ftest::convert_tool});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " comes with scripts/setup.sh";
    const QString folder = fresh_folder("tiff_refused");
    KPTR<FBUF> picture(make_picture(16, 9, 2));
    struct CASE {
        const char* name;
        QStringList options;
        const char* error;
    };
    const CASE cases[] = {
        {"lzw.tif", {"-compress", "LZW"}, "Unsupported TIFF compression 5"},
        {"zip.tif", {"-compress", "Zip"}, "Unsupported TIFF compression 8"},
        {"palette.tif", {"-alpha", "off", "-type", "Palette", "-compress", "None"}, "Can not import colormapped files"},
        {"deep.tif", {"-alpha", "off", "-depth", "16", "-compress", "None"},
         "Can not import files with 16 bit(s) per sample and 3 sample(s)"},
        {"deep_grey.tif", {"-alpha", "off", "-colorspace", "gray", "-depth", "16", "-compress", "None"},
         "Can not import files with 16 bits per sample"},
        // Inks (CMYK, 5) are read now (picture_roads_test.cpp); Lab is not RGB either.
        {"lab.tif", {"-alpha", "off", "-colorspace", "Lab", "-compress", "None"},
         "Can not import files with photometric interpretation 8"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        // Without this check, a tool that failed to write would leave the import with no file to
        // refuse.
        ASSERT_EQ(ftest::magick_write(*picture, path, c.options), QString());
        PICTURE_IMPORT record(true, path);
        // The refusal shows as soon as the record is made, with no call of ReadImage.
        EXPECT_EQ(record.Type(), PIC_NONE);
        EXPECT_EQ(record.ErrorText(), QString(c.error));
    }
}

TEST(TiffReader, GreyPolarityFollowsThePhotometricTagElseTheByteOrder)
{
    // Builds an 8 by 2 picture of one bit per pixel. Bits per sample, compression and rows per
    // strip are left out, so the reader must use TIFF's defaults: 1 bit, uncompressed, one strip.
    // A negative `photometric` leaves that tag out as well.
    const auto bilevel = [](bool little, int photometric, uint8_t first) {
        TIFF_BUILDER b(little);
        // One byte a row: 0x80 sets only the leftmost pixel of the top row, and the second row is
        // all zero bits.
        const uint32_t strip = b.Strip(QByteArray(1, char(first)) + QByteArray(1, '\0'));
        b.Add(256, 3, {8});
        b.Add(257, 3, {2});
        if (photometric >= 0)
            b.Add(262, 3, {uint32_t(photometric)});
        b.Add(273, 4, {strip});
        b.Add(279, 4, {2});
        return b.Bytes();
    };
    struct CASE {
        const char* name;
        QByteArray file;
        uint32_t first, second;   // the first two pixels of the top row
    };
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
    const CASE cases[] = {
        {"little-endian: 0 is black", bilevel(true, -1, 0x80), white, black},
        {"big-endian: 0 is white", bilevel(false, -1, 0x80), black, white},
        {"big-endian, black is zero", bilevel(false, 1, 0x80), white, black},
        {"little-endian, white is zero", bilevel(true, 0, 0x80), black, white},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(8, 2));
        // Zero is neither of the expected colours, since both have alpha 255, so a pixel the
        // reader skipped fails the test.
        frame->Fill(0);
        QString error;
        ASSERT_EQ(read_bytes_into(c.file, *frame, error), 1) << error.toStdString();
        EXPECT_EQ(frame->GetPixel(0, 0), c.first);
        for (int x = 1; x < 8; ++x)
            EXPECT_EQ(frame->GetPixel(x, 0), c.second);
        EXPECT_EQ(frame->GetPixel(0, 1), c.second);
    }

    // Eight bits: 255 is white.
    TIFF_BUILDER grey;
    // This builder is little-endian and gets no photometric tag, so the byte order decides here
    // too: 0 is black.
    const uint32_t strip = grey.Strip(QByteArray::fromHex("FF00"));
    grey.Add(256, 3, {2});
    grey.Add(257, 3, {1});
    grey.Add(258, 3, {8});
    grey.Add(273, 4, {strip});
    grey.Add(279, 4, {2});
    KPTR<FBUF> frame(new FBUF(2, 1));
    frame->Fill(0);
    QString error;
    ASSERT_EQ(read_bytes_into(grey.Bytes(), *frame, error), 1);
    EXPECT_EQ(frame->GetPixel(0, 0), white);
    EXPECT_EQ(frame->GetPixel(1, 0), black);
}

TEST(TiffReader, StripsThatBreakTheRulesAreRefused)
{
    const QByteArray row = QByteArray::fromHex("0A0B0C0D0E0F");   // two RGB pixels
    struct CASE {
        const char* name;
        QByteArray file;
        int frame_width, frame_height;
        const char* error;   // empty: read
    };
    TIFF_BUILDER beyond = rgb_file(2, 1, 1, {row});
    // Takes the place of the true offset, 8, that rgb_file entered.
    beyond.Add(273, 4, {5000});
    TIFF_BUILDER long_count = rgb_file(2, 1, 1, {row});
    // The whole file is 134 bytes long, so 600 cannot be read from offset 8.
    long_count.Add(279, 4, {600});
    TIFF_BUILDER short_strip = rgb_file(2, 2, 2, {row});   // two rows wanted, one there
    // Four rows at one row a strip need four offsets; only two are given.
    TIFF_BUILDER few_offsets = rgb_file(2, 4, 1, {row, row});
    // 05 copies the six bytes of the row, and the second 05 then stands at the end with no data
    // behind it.
    TIFF_BUILDER packbits_end = rgb_file(2, 1, 1, {QByteArray::fromHex("050A0B0C0D0E0F05")}, 32773);
    // FB is -5 as a signed byte and repeats its data 1 + 5 = 6 times; F9 below is -7 and repeats 8
    // times, for a row of 6 bytes.
    TIFF_BUILDER packbits_long = rgb_file(2, 1, 1, {QByteArray::fromHex("FB0A")}, 32773);   // six bytes of 0A: fits
    TIFF_BUILDER packbits_over = rgb_file(2, 1, 1, {QByteArray::fromHex("F90A")}, 32773);   // eight bytes: does not
    TIFF_BUILDER two_strips = rgb_file(2, 2, 1, {row, row});
    // Two SHORT offsets and counts stand inside their entries.
    TIFF_BUILDER short_offsets = rgb_file(2, 2, 1, {row, row});
    // The first row starts behind the 8-byte header and is 6 bytes long, so the second starts at
    // 14.
    short_offsets.Add(273, 3, {8, 14});
    short_offsets.Add(279, 3, {6, 6});
    TIFF_BUILDER huge_count = rgb_file(2, 2, 1, {row, row});
    // This many LONG offsets would take 0x40000000 * 4 = 2^32 bytes, which is 0 in 32-bit
    // arithmetic, so a size check has to be made in a wider type.
    huge_count.AddCount(273, 4, 0x40000000, 8);
    TIFF_BUILDER predictor = rgb_file(2, 1, 1, {QByteArray::fromHex("0A0B0C030303")});
    // Predictor 2 stores each sample as the difference from the same sample one pixel to the left:
    // 0A 0B 0C plus 03 03 03 gives the second pixel 0D 0E 0F.
    predictor.Add(317, 3, {2});
    // With a single strip the missing length follows from the picture: 2 pixels of 3 samples make
    // 6 bytes. The compression, photometric and rows per strip tags are left out too.
    const QByteArray no_counts_file = [&] {
        TIFF_BUILDER b;
        const uint32_t at = b.Strip(row);
        b.Add(256, 3, {2});
        b.Add(257, 3, {1});
        b.Add(258, 3, {8, 8, 8});
        b.Add(273, 4, {at});
        b.Add(277, 3, {3});
        return b.Bytes();
    }();
    const CASE cases[] = {
        {"two strips", two_strips.Bytes(), 2, 2, ""},
        {"SHORT offsets inside their entry", short_offsets.Bytes(), 2, 2, ""},
        {"one strip without byte counts", no_counts_file, 2, 1, ""},
        {"predictor undone", predictor.Bytes(), 2, 1, ""},
        {"PackBits run that fills the row", packbits_long.Bytes(), 2, 1, ""},
        {"offset beyond the file", beyond.Bytes(), 2, 1, "FseekBuf: invalid offset: 5000"},
        {"count beyond the file", long_count.Bytes(), 2, 1, "BufferTiffImage: FreadBuf should return 600 but returns"},
        {"strip shorter than its rows", short_strip.Bytes(), 2, 2, "Error: Data in original file is corrupt"},
        {"fewer offsets than strips", few_offsets.Bytes(), 2, 4, "Error: Data in original file is corrupt"},
        {"PackBits header byte at the end", packbits_end.Bytes(), 2, 1, "Error: Data in original file is corrupt"},
        {"PackBits run past the row", packbits_over.Bytes(), 2, 1, "Error: Data in original file is corrupt"},
        {"offset table larger than the file", huge_count.Bytes(), 2, 2, "Error: Data in original file is corrupt"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> frame(new FBUF(c.frame_width, c.frame_height));
        frame->Fill(0xFF000000);
        QString error;
        const int read = read_bytes_into(c.file, *frame, error);
        if (QString(c.error).isEmpty()) {
            ASSERT_EQ(read, 1) << error.toStdString();
            // The case's name picks the expected colours, so a case that should be read may start
            // with "PackBits" only if its pixels are all 0A.
            const uint32_t expected = QString(c.name).startsWith("PackBits") ? 0xFF0A0A0A : 0xFF0A0B0C;
            EXPECT_EQ(frame->GetPixel(0, 0), expected);
            // The right pixel of the last row shows that the reader got to the end of the data,
            // and in the cases of two strips that it read the second one.
            EXPECT_EQ(frame->GetPixel(1, c.frame_height - 1),
                      QString(c.name).startsWith("PackBits") ? 0xFF0A0A0Au : 0xFF0D0E0Fu);
        } else {
            EXPECT_EQ(read, 0);
            // Only the start is compared, because some texts go on with more, such as the number
            // after "but returns".
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        }
    }
    // The lengths are passed because the data holds zero bytes, at which a C string would stop.
    EXPECT_EQ(header_error(QByteArray("II*\0", 4)), QString());   // too short: no TIFF, no text
    EXPECT_EQ(header_error(QByteArray("XX*\0\x08\0\0\0", 8)), QString());
}
