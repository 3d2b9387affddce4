// Damaged pictures of every format the program reads itself: files its writers made (and
// hand-made ones), cut short at many lengths and with bits flipped at many places, each
// imported whole. Every one ends in a picture or a refusal; under the sanitizers nothing
// reads or writes outside its buffers.
#include "fileio/fw_still.h"
#include "fileio/genie.h"
#include "fileio/pict.h"
#include "fileio/picture_import.h"
#include "fileio/tiff.h"
#include "fileio_test_support.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{
QByteArray written(const std::function<void(BYTE_FILE&)>& write)
{
    MEMORY_FILE memory;
    write(memory);
    return QByteArray(reinterpret_cast<const char*>(memory.Data()), memory.Length());
}

// Imports the bytes as a file of the extension; true when a picture came out.
bool import_bytes(const QString& folder, const QString& extension, const QByteArray& bytes)
{
    const QString path = folder + "/damaged" + extension;
    ftest::write_bytes(path, bytes);
    PICTURE_IMPORT record(false, path);
    if (record.Type() == PIC_NONE)
        return false;
    KPTR<FBUF> picture(record.ReadImage());
    return bool(picture);
}
} // namespace

TEST(PictureDamage, CutAndFlippedFilesEndInAPictureOrARefusal)
{
    ftest::IMAGING_SCOPE library(false);
    const QString folder = ftest::fresh_folder("damage");
    KPTR<FBUF> small(ftest::make_picture(13, 7, 2));
    KPTR<FBUF> frame(new FBUF(720, 486));
    frame->Fill(0x80402010);
    for (int x = 0; x < 720; ++x)
        frame->SetPixel(x, 2, uint32_t(x) << 24 | uint32_t(x * 5));
    struct CASE {
        const char* extension;
        QByteArray file;
    };
    const CASE cases[] = {
        {".tif", written([&](BYTE_FILE& f) { write_tiff(f, *small, 32); })},
        {".tif", ftest::read_bytes(QDir::currentPath() + "/missing")},   // nothing at all
        {".pct", written([&](BYTE_FILE& f) { pict_write_image(f, *small, 32); })},
        {".pct", written([&](BYTE_FILE& f) { pict_write_image(f, *small, 24); })},
        {".fw", written([&](BYTE_FILE& f) {
             QString error;
             write_fw_still(f, *frame, error);
         })},
        {".g", written([&](BYTE_FILE& f) { genie_write_image(f, *frame, 32); }).left(20 + 328 + 2880 * 3)},
    };
    int pictures = 0, refusals = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.extension);
        const qsizetype size = c.file.size();
        // Cut short at lengths spread over the whole file.
        for (qsizetype length = 0; length < size; length += std::max<qsizetype>(1, size / 40))
            (import_bytes(folder, c.extension, c.file.left(length)) ? pictures : refusals)++;
        // One bit flipped at places spread over the file, the headers most densely.
        for (qsizetype at = 0; at < size; at += at < 600 ? 3 : std::max<qsizetype>(1, size / 60)) {
            QByteArray flipped = c.file;
            flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
            (import_bytes(folder, c.extension, flipped) ? pictures : refusals)++;
        }
    }
    // Both ends are reached: the damage is found, and damage in the pixels still reads.
    EXPECT_GT(pictures, 0);
    EXPECT_GT(refusals, 0);
}
