// BMP files of frame buffers: the headers written at each depth, the fixed palettes, files
// written by us read by ImageMagick as our pixels, and files written by ImageMagick and
// netpbm (the old core header among them) read as ImageMagick decodes them.
#include "shell/bmp_files.h"

#include "platform/byte_file.h"
#include "pixels/dib.h"
#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Reads a little-endian 32-bit word byte by byte, so neither the alignment of the offset nor the
// host's byte order matters: 36 04 00 00 gives 1078. There is no range check; the caller must have
// four bytes from the offset on.
uint32_t u32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Runs a tool to its end, for at most 60 seconds, and returns its standard output. A crash is
// reported as exit code -1, so it cannot pass for a success with code 0.
QByteArray run_tool(const QString& program, const QStringList& arguments, int* exit_code,
                    QByteArray* error_output = nullptr)
{
    QProcess process;
    // This has to come before start(), because the child takes its environment when it is
    // launched. The tests compare the tools' printed text, which must not vary with the user's
    // locale.
    pin_tool_locale(process);
    process.start(program, arguments);
    process.waitForFinished(60000);
    *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (error_output)
        *error_output = process.readAllStandardError();
    return process.readAllStandardOutput();
}

// A 37 x 23 frame (odd width: padded rows) with every channel varying, opaque.
KPTR<FBUF> test_frame()
{
    // Blue is the lowest byte of a pixel word, then green, red and alpha. Pixel (1, 0) gets blue
    // 7, green 1 and red 17, which is 0xFF110107. The three formulas differ, so swapped channels
    // or shifted rows show up as wrong pixels.
    KPTR<FBUF> frame = new FBUF(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            frame->SetPixel(x, y,
                            uint32_t((x * 7 + y * 3) % 256) | (uint32_t((x * x + y * 11) % 256) << 8) |
                                (uint32_t((x * y * 5 + 17) % 256) << 16) | 0xFF000000u);
    return frame;
}

// The colour a pixel becomes in a file of the depth (blue, green, red).
uint32_t quantised(uint32_t word, int bits)
{
    const int r = int((word >> 16) & 0xFF), g = int((word >> 8) & 0xFF), b = int(word & 0xFF);
    if (bits <= 8) {
        // The palette and the index come from the same functions the writer's module offers. At
        // these depths the expected value therefore checks that the file carries the chosen entry
        // through, not that the choice of entry is the best one.
        const RGB_QUAD* table = nullptr;
        bmp_palette(bits, &table);
        const RGB_QUAD q = table[bmp_palette_index(bits, r, g, b)];
        return q.blue | (q.green << 8) | (q.red << 16);
    }
    if (bits == 16) {
        // 5-6-5 widened by repeating the top bits, as readers do.
        const int r5 = r >> 3, g6 = g >> 2, b5 = b >> 3;
        // Repeating the top bits lets full intensity stay full: 31 becomes 248 | 7 = 255. A value
        // in between moves a little: blue 200 is cut to 25, which widens to 200 | 6 = 206.
        return uint32_t((b5 << 3) | (b5 >> 2)) | (uint32_t((g6 << 2) | (g6 >> 4)) << 8) |
               (uint32_t((r5 << 3) | (r5 >> 2)) << 16);
    }
    // At 24 and 32 bits the colour is kept whole. Alpha is dropped because the callers compare the
    // low 24 bits.
    return word & 0xFFFFFF;
}

TEST(BmpFiles, HeadersAtEachDepth)
{
    struct CASE {
        int bits;
        int table;
        int row;
    };
    // Rows are padded to a multiple of four bytes. A row of 37 pixels takes 5 bytes at 1 bit and
    // is stored as 8; at 4 bits 19 become 20, at 24 bits 111 become 112. Tables have four bytes an
    // entry, so 16 colours take 64; at 16 bits the 12 bytes are three channel masks.
    const CASE cases[] = {{1, 8, 8}, {4, 64, 20}, {8, 1024, 40}, {16, 12, 76}, {24, 0, 112}, {32, 0, 148}};
    KPTR<FBUF> frame = test_frame();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.bits);
        const QByteArray file = fbuf_to_bmp_bytes(*frame, c.bits);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(file.left(2), "BM");
        // The 54 is the 14-byte file header plus the 40-byte info header. At 8 bits the pixels
        // begin at 54 + 1024 = 1078.
        EXPECT_EQ(u32(file, 10), uint32_t(54 + c.table));            // bfOffBits
        // The size stored in the header must agree with the real length checked below: at 8 bits
        // 1078 + 40 * 23 = 1998 bytes.
        EXPECT_EQ(u32(file, 2), uint32_t(54 + c.table + c.row * 23));   // bfSize
        EXPECT_EQ(u32(file, 14 + 20), uint32_t(c.row * 23));            // biSizeImage
        // This is the compression field. The value 3 is BI_BITFIELDS, which tells a reader that
        // the three masks follow the header; the other depths use 0, plain BI_RGB.
        EXPECT_EQ(u32(file, 14 + 16), c.bits == 16 ? 3u : 0u);
        EXPECT_EQ(file.size(), 54 + c.table + c.row * 23);
    }
    // A colour count of 0 stands for the full table of the depth, 256 entries of four bytes here.
    // A count of 3, as tried below, shortens it to 12 bytes.
    EXPECT_EQ(dib_color_table_size(8, BI_RGB, 0), 1024);
    EXPECT_EQ(dib_color_table_size(32, BI_BITFIELDS, 0), 12);
    EXPECT_EQ(dib_color_table_size(24, BI_RGB, 0), 0);
    EXPECT_EQ(dib_color_table_size(8, BI_RGB, 3), 12);
    // A depth the format does not have yields an empty array, and so does a frame without pixels.
    EXPECT_TRUE(fbuf_to_bmp_bytes(*frame, 7).isEmpty());
    FBUF empty;
    EXPECT_TRUE(fbuf_to_bmp_bytes(empty, 24).isEmpty());
    // 3 pixels wide at 24 bits: rows of 12 bytes.
    KPTR<FBUF> narrow = new FBUF(3, 2);
    // Three pixels take 9 bytes and are padded to 12, so two rows make 24.
    EXPECT_EQ(u32(fbuf_to_bmp_bytes(*narrow, 24), 14 + 20), 24u);
}

TEST(BmpFiles, WrittenFilesReadBackAndImageMagickSeesOurPixels)
{
    QTemporaryDir dir;
    KPTR<FBUF> frame = test_frame();
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const QString path = dir.filePath(QStringLiteral("frame%1.bmp").arg(bits));
        QString error;
        ASSERT_TRUE(write_fbuf_as_bmp(path, *frame, bits, &error)) << error.toStdString();

        // Our reader gives the quantised pixels back.
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        KPTR<FBUF> read = new FBUF;
        ASSERT_TRUE(read_bmp_into_fbuf(file, *read, &error)) << error.toStdString();
        // The size is settled before the pixel loop, which would otherwise ask for pixels the
        // frame does not have.
        ASSERT_EQ(read->Width(), 37);
        ASSERT_EQ(read->Height(), 23);
        // Filled from the expected pixels, not from those read back, so that ImageMagick's verdict
        // does not depend on our reader. The bytes go in as red, green, blue from the top row
        // down, the order a PPM file needs.
        QByteArray reference;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint32_t want = quantised(frame->GetPixel(x, y), bits);
                ASSERT_EQ(read->GetPixel(x, y) & 0xFFFFFF, want) << x << ", " << y;
                reference.append(char(want >> 16)).append(char(want >> 8)).append(char(want));
            }

        // ImageMagick reads the same pixels: no pixel differs (AE 0).
        const QString ppm = dir.filePath(QStringLiteral("ref%1.ppm").arg(bits));
        QFile out(ppm);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // A binary PPM has a text header with width, height and highest value; the pixel bytes
        // follow straight after the last line break.
        out.write("P6\n37 23\n255\n");
        out.write(reference);
        // Closing flushes the file before another process opens it.
        out.close();
        int code = 0;
        const QByteArray identity = run_tool("/usr/bin/identify", {"-format", "%w %h %m", path}, &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(identity.trimmed(), QByteArray("37 23 BMP3"));   // the Windows 3 form
        QByteArray errors;
        // compare prints its metric on standard error, which is why that stream is collected. The
        // "null:" output throws the difference picture away.
        run_tool("/usr/bin/compare", {"-metric", "AE", path, ppm, "null:"}, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_EQ(errors.trimmed(), QByteArray("0"));
    }
}

TEST(BmpFiles, ForeignFilesReadAsImageMagickDecodesThem)
{
    QTemporaryDir dir;
    KPTR<FBUF> frame = test_frame();
    // The source picture as a PPM every tool reads.
    const QString ppm = dir.filePath("in.ppm");
    {
        // The block ends the file's life, so its bytes are flushed to disk before the tools below
        // read it.
        QFile out(ppm);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("P6\n37 23\n255\n");
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint32_t w = frame->GetPixel(x, y);
                out.putChar(char(w >> 16)), out.putChar(char(w >> 8)), out.putChar(char(w));
            }
    }
    struct CASE {
        const char* name;
        QString tool;
        QStringList arguments;   // the output file follows, or stdout for netpbm
        // The size in bytes of the header behind the 14-byte file header: 12 for the core form, 40
        // for the info form.
        int header;
        int bits;
    };
    const CASE cases[] = {
        {"core header, 24 bits", "/usr/bin/convert", {ppm, "-type", "truecolor", "BMP2:"}, 12, 24},
        {"core header, 8 bits", "/usr/bin/convert", {ppm, "-colors", "200", "-type", "palette", "BMP2:"}, 12, 8},
        {"core header, 4 bits", "/usr/bin/convert", {ppm, "-colors", "16", "-type", "palette", "BMP2:"}, 12, 4},
        {"core header, 1 bit", "/usr/bin/convert", {ppm, "-monochrome", "BMP2:"}, 12, 1},
        {"info header, 24 bits", "/usr/bin/convert", {ppm, "-type", "truecolor", "BMP3:"}, 40, 24},
        {"netpbm, core header", "/usr/bin/ppmtobmp", {"-os2", ppm}, 12, 24},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("foreign%1.bmp").arg(n++));
        int code = 0;
        QByteArray errors;
        QStringList arguments = c.arguments;
        if (c.tool.endsWith("convert")) {
            // The last argument is a format prefix, which convert wants joined to the file name:
            // "BMP2:" and the path become one argument. The list was copied first, so the table of
            // cases stays as it is.
            const QString prefix = arguments.takeLast();
            arguments << prefix + file;
            run_tool(c.tool, arguments, &code, &errors);
        } else {
            QProcess process;
            // ppmtobmp writes the picture to its standard output, so the output is sent straight
            // to the file. This must be set before start().
            process.setStandardOutputFile(file);
            pin_tool_locale(process);
            process.start(c.tool, arguments);
            process.waitForFinished(60000);
            code = process.exitCode();
            errors = process.readAllStandardError();
        }
        ASSERT_EQ(code, 0) << errors.toStdString();
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        const QByteArray head = bytes.read(30);
        // Confirms that the tool wrote the kind of header the case is meant to cover; otherwise
        // the case could pass while testing another form.
        EXPECT_EQ(u32(head, 14), uint32_t(c.header));
        // The reference is ImageMagick's decoding of this very file, not the source picture,
        // because reducing to 200, 16 or 2 colours has already changed the pixels.
        const QByteArray expected = run_tool("/usr/bin/convert", {file, "-depth", "8", "bgra:-"}, &code);
        ASSERT_EQ(code, 0);
        // Four bytes a pixel, 3404 in all. The loop below indexes this buffer through a bare
        // pointer, so its length must be right first.
        ASSERT_EQ(expected.size(), 37 * 23 * 4);

        DISK_FILE in;
        in.Open(file, DISK_FILE::ReadOnly);
        QString error;
        std::unique_ptr<Dib> dib = read_bmp_file(in, &error);
        ASSERT_NE(dib, nullptr) << error.toStdString();
        EXPECT_EQ(dib->BitCount(), c.bits);
        KPTR<FBUF> read = new FBUF;
        ASSERT_TRUE(dib_to_fbuf(*dib, *read));
        // Both loops stop after five wrong pixels, so a badly read file gives a few useful
        // messages instead of 851.
        int wrong = 0;
        for (int y = 0; y < 23 && wrong < 5; ++y)
            for (int x = 0; x < 37 && wrong < 5; ++x) {
                // The raw output has no row padding, so pixel (1, 1) lies at (37 + 1) * 4 = 152,
                // as blue, green, red and alpha.
                const auto* e = reinterpret_cast<const uint8_t*>(expected.constData()) + (y * 37 + x) * 4;
                const uint32_t want = e[0] | (e[1] << 8) | (e[2] << 16);
                if ((read->GetPixel(x, y) & 0xFFFFFF) != want) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << read->GetPixel(x, y)
                                  << " != " << want;
                }
            }
    }
}

TEST(BmpFiles, DamagedCoreHeaderFilesAreRefused)
{
    // A valid 2 x 2, 8-bit core-header file: 14 + 12 + 256 * 3 + 2 rows of 4 bytes.
    QByteArray good(14 + 12 + 768 + 8, '\0');
    // The pointer stays valid to the end of the test as long as the array itself is not changed:
    // each damaged copy gets its own bytes at its first write.
    auto* p = reinterpret_cast<uint8_t*>(good.data());
    p[0] = 'B', p[1] = 'M';
    // The pixel offset is 794, or 0x031A, stored low byte first as 0x1A and 0x03.
    p[10] = uint8_t((14 + 12 + 768) & 0xFF), p[11] = uint8_t((14 + 12 + 768) >> 8);
    // The core header at byte 14: its own size 12, then width 2, height 2, one plane and 8 bits,
    // each of these four a 16-bit value with its high byte left at zero.
    p[14] = 12, p[18] = 2, p[20] = 2, p[22] = 1, p[24] = 8;
    // The table begins at byte 26 and has three bytes an entry in the order blue, green, red, so
    // the red of entry 5 is byte 26 + 15 + 2 = 43.
    p[26 + 3 * 5 + 2] = 200;   // entry 5: red 200
    p[26 + 768] = 5;           // the bottom-left pixel
    Dib dib;
    // The undamaged file must load first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(dib.LoadBmpBytes(p, good.size())) << dib.ErrorText().toStdString();
    EXPECT_EQ(dib.Header()->biSize, 40u);
    EXPECT_EQ(dib.ColorTable()[5], (RGB_QUAD{0, 0, 200, 0}));   // widened to four bytes
    KPTR<FBUF> frame = new FBUF;
    ASSERT_TRUE(dib_to_fbuf(dib, *frame));
    // Rows are stored from the bottom up, so the first stored pixel is at (0, 1) in a picture two
    // rows high. Entry 5 has red 200, which is 0xC8.
    EXPECT_EQ(frame->GetPixel(0, 1) & 0xFFFFFF, 0xC80000u);

    struct CASE {
        const char* name;
        int at;
        int value;
    };
    const CASE cases[] = {
        {"width 0", 18, 0},         {"height 0", 20, 0},           {"two planes", 22, 2},
        {"16 bits", 24, 16},        {"32 bits", 24, 32},           {"huge width", 19, 0xFF},
        {"table behind the pixels", 10, 20},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bad = good;
        bad[c.at] = char(c.value);
        // With the high bytes of both set, width and height become 0xFF02, or 65282. That asks for
        // over four thousand million pixel bytes, more than a signed 32-bit size can hold, from a
        // file of 802 bytes.
        if (c.at == 19)
            bad[21] = char(0xFF);
        if (c.at == 10)
            bad[11] = 0;   // the pixels begin inside the header: no room for a table
        Dib damaged;
        EXPECT_FALSE(damaged.LoadBmpBytes(reinterpret_cast<const uint8_t*>(bad.constData()), bad.size()));
        // A refused load must leave an empty object and a message, not a half-filled picture.
        EXPECT_TRUE(damaged.IsEmpty());
        EXPECT_FALSE(damaged.ErrorText().isEmpty());
    }
    // Cut anywhere, the file is refused, never read past its end.
    for (int cut = 0; cut < good.size(); cut += 7) {
        Dib part;
        EXPECT_FALSE(part.LoadBmpBytes(p, cut)) << cut;
    }
}
} // namespace
