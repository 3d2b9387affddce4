// GENIE pictures: the header's kinds, sizes and gap, a written picture read back through
// the import, and the sizes the writer refuses.
#include "fileio/genie.h"

#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using ftest::fresh_folder;

QByteArray le32(uint32_t v)
{
    // Shifts pick the bytes by value, so the order is the same on every host: 720, or 0x2D0,
    // becomes D0 02 00 00.
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(bytes, 4);
}

// Five words make 20 bytes, and the gap counts the bytes between them and the first row. The
// default magic is the one the reader accepts.
QByteArray header(uint32_t kind, uint32_t width, uint32_t height, uint32_t gap, uint32_t magic = 0x5A49F3D0)
{
    return le32(magic) + le32(kind) + le32(width) + le32(height) + le32(gap);
}

// Rows of 4:2:2 samples: luma rising along the row, chroma pairs, a key per pixel.
QByteArray sample_rows(int height)
{
    QByteArray rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 720; ++x) {
            // Luma stays within 16 to 235 and starts again after 220 steps. Even columns carry
            // chroma from 128 down to 70, odd ones from 128 up to 177, so swapped chroma samples
            // or rows show up as differing pixels.
            const char pixel[4] = {0, char(16 + (x + y) % 220), char(128 + (x % 2 ? y % 50 : -(x % 60))),
                                   char((x * 7 + y) & 255)};
            rows.append(pixel, 4);
        }
    return rows;
}

// The expected picture comes straight from the row converter, with no header or file involved. The
// rows must hold height times 2,880 bytes, 720 pixels of 4 bytes each.
KPTR<FBUF> converted(const QByteArray& rows, int height)
{
    KPTR<FBUF> frame(new FBUF(720, height));
    for (int y = 0; y < height; ++y)
        yuv422_to_rgba_row(reinterpret_cast<const uint8_t*>(rows.constData()) + qsizetype(y) * 2880,
                           reinterpret_cast<uint8_t*>(frame->Row(y)), 720);
    return frame;
}

int read_into(const QByteArray& bytes, FBUF& frame)
{
    // A new memory file for each call starts the read at the header, wherever an earlier header
    // check left its own file.
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    return genie_read_image(memory, frame);
}
} // namespace

TEST(Genie, HeadersKindsAndGaps)
{
    const QByteArray rows = sample_rows(486);
    struct CASE {
        const char* name;
        QByteArray file;
        bool valid;
        int height;
    };
    // The first case fills its gap with 0x55, so a reader that took gap bytes for samples would
    // give a different picture. The short header ends after the width, at 12 of its 20 bytes.
    const CASE cases[] = {
        {"kind 10 loads", header(10, 720, 486, 8) + QByteArray(8, '\x55') + rows, true, 486},
        {"gap 0: rows right behind the header", header(0, 720, 486, 0) + rows, true, 486},
        {"kind 11 is refused", header(11, 720, 486, 0) + rows, false, 0},
        {"width other than 720", header(0, 640, 486, 0) + rows, false, 0},
        {"height other than 486 or 576", header(0, 720, 480, 0) + rows, false, 0},
        {"wrong magic", header(0, 720, 486, 0, 0x5A49F3D1) + rows, false, 0},
        {"short header", header(0, 720, 486, 0).left(12), false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MEMORY_FILE memory;
        memory.Attach(c.file.constData(), c.file.size());
        GENIE_HEADER h;
        QString error;
        EXPECT_EQ(genie_read_header(memory, h, error), c.valid ? 1 : 0);
        if (!c.valid) {
            EXPECT_EQ(error, QString("File is not a valid 'GENIE' file"));
            // A refused case has height 0 and no picture to compare.
            continue;
        }
        KPTR<FBUF> frame(new FBUF(720, c.height));
        ASSERT_EQ(read_into(c.file, *frame), 1);
        EXPECT_EQ(ftest::differing_pixels(*frame, *converted(rows, c.height)), 0);
    }
    // Rows that end before the picture does, a gap beyond the file, a frame of another size.
    KPTR<FBUF> frame(new FBUF(720, 486));
    // One missing byte leaves only the last row incomplete, yet the whole read must fail.
    EXPECT_EQ(read_into(header(0, 720, 486, 0) + rows.left(rows.size() - 1), *frame), 0);
    // Added to the 20 header bytes in 32 bits, this gap would wrap to 4, a position inside the
    // file.
    EXPECT_EQ(read_into(header(0, 720, 486, 0xFFFFFFF0) + rows, *frame), 0);
    KPTR<FBUF> pal(new FBUF(720, 576));
    EXPECT_EQ(read_into(header(0, 720, 486, 0) + rows, *pal), 0);
}

TEST(Genie, WrittenPicturesReadBackThroughTheImport)
{
    const QString folder = fresh_folder("genie");
    for (int height : {486, 576}) {
        SCOPED_TRACE(height);
        KPTR<FBUF> picture(ftest::make_picture(720, height, 3));
        const QString path = folder + QStringLiteral("/p%1.g").arg(height);
        {
            // The inner scope ends the disk file's life before the path is read back.
            DISK_FILE disk;
            disk.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
            ASSERT_EQ(genie_write_image(disk, *picture, 32), 1);
        }
        const QByteArray bytes = ftest::read_bytes(path);
        ASSERT_EQ(bytes.size(), 20 + 328 + 720 * 4 * height);
        EXPECT_EQ(bytes.left(20), header(0, 720, uint32_t(height), 328));
        EXPECT_EQ(bytes.mid(20, 328), QByteArray(328, '\0'));

        // The file holds the picture's 4:2:2 rows; the import gives them back as colour.
        QByteArray rows(720 * 4 * height, '\0');
        for (int y = 0; y < height; ++y)
            rgba_to_yuv422_row(reinterpret_cast<const uint8_t*>(picture->Row(y)),
                               reinterpret_cast<uint8_t*>(rows.data()) + qsizetype(y) * 2880, 720);
        // EXPECT_TRUE keeps a mismatch from printing over a megabyte of bytes. 348 is the header
        // plus the gap.
        EXPECT_TRUE(bytes.mid(348) == rows);
        PICTURE_IMPORT record(true, path);
        ASSERT_EQ(record.Type(), PIC_GENIE) << record.ErrorText().toStdString();
        EXPECT_TRUE(record.HasAlpha());
        EXPECT_TRUE(record.SourceRaster().Matches(VIDEO_RASTER(720, height, aspect_4x3)));
        KPTR<FBUF> read(record.ReadImage());
        ASSERT_TRUE(read);
        // The comparison starts from the 4:2:2 rows, as pairs of pixels share chroma and the
        // original colours cannot all come back.
        KPTR<FBUF> expected = converted(rows, height);
        // The converter leaves colour straight, while the import returns it multiplied by its
        // alpha.
        expected->Premultiply();
        EXPECT_EQ(ftest::differing_pixels(*read, *expected), 0);
    }
    // Other sizes and depths are refused with nothing written.
    for (const auto& [width, height, bits] : {std::tuple{720, 480, 32}, std::tuple{720, 486, 16}, std::tuple{704, 576, 24}}) {
        MEMORY_FILE memory;
        KPTR<FBUF> frame(new FBUF(width, height));
        frame->Fill(0);
        // 720 x 486 is written at 32 bits above, so in the second case the depth alone causes the
        // refusal.
        EXPECT_EQ(genie_write_image(memory, *frame, bits), 0);
        EXPECT_EQ(memory.Length(), 0);
    }
}
