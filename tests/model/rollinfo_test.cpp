// The roll information a title carries: the graphic type in its flag bits, its archive
// form with the blank-row count only in native ".kvo" files, and its reset.
#include "core/memfile.h"
#include "model/rollinfo.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"

#include <gtest/gtest.h>

namespace
{
// Checks how a ROLLINFO keeps the graphic type in its flag bits, and how its archive form changes
// with the file it goes into. The helper serializes a record into a memory image and returns the
// bytes, which the tests measure, load into a fresh record or cut short. The document's path and
// the image's file flag are varied together, because both bear on whether the blank-row count is
// written.
QByteArray stored(ROLLINFO& record, KGEN_DOC& document, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    {
        // The archive has a block of its own, so its destructor has run before the image's bytes
        // are taken.
        ARCHIVE archive(&image, ARCHIVE::store, &document);
        record.Serialize(archive);
    }
    // QByteArray copies the bytes here, so the result outlives the local image.
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

TEST(RollInfo, TheFlagsCarryTheGraphicType)
{
    struct CASE {
        int32_t type;
        uint8_t bits;
    };
    const CASE cases[] = {
        {graphic_reveal, 0x20}, {graphic_roll, 0xC0}, {graphic_crawl, 0x80}, {graphic_cut, 0x40}};
    for (const CASE& c : cases) {
        KGEN_DOC document;
        document.SetGraphicType(c.type);
        ROLLINFO& record = *document.GetRollInfo();
        // An unrelated flag is set first, to show that storing the type keeps it: a crawl must
        // give 0x80 with flag_measured still in place.
        record.flags = ROLLINFO::flag_measured;
        record.StoreGraphicType();
        EXPECT_EQ(record.flags, uint8_t(c.bits | ROLLINFO::flag_measured)) << c.type;
        EXPECT_EQ(record.GetGraphicType(), c.type) << c.type;
        // With every bit clear the document answers; without a document, a cut.
        record.Invalidate();
        EXPECT_EQ(record.flags, 0);
        EXPECT_EQ(record.GetGraphicType(), c.type);
        EXPECT_EQ(ROLLINFO().GetGraphicType(), graphic_cut);
    }
    // Bits no type has read as a cut; a type the bits cannot carry leaves them.
    ROLLINFO loose;
    loose.flags = 0x12;
    EXPECT_EQ(loose.GetGraphicType(), graphic_cut);
    KGEN_DOC document;
    // Type 3 has no bits in the table above, so the crawl bit 0x80 and the low bit 0x01 must both
    // survive the store.
    document.SetGraphicType(3);
    ROLLINFO& record = *document.GetRollInfo();
    record.flags = 0x81;
    record.StoreGraphicType();
    EXPECT_EQ(record.flags, 0x81);
}

TEST(RollInfo, TheBlankRowCountIsWrittenOnlyIntoNativeFilesThatKnowIt)
{
    struct CASE {
        const char* name;
        const char* path;
        bool file;
        int32_t blank_rows;
        qsizetype size;
    };
    // The sizes differ by one four-byte value: 35 bytes with the count, 31 without. A count of -1
    // means unknown and is left out even from a native file.
    const CASE cases[] = {
        {"a native file", "/titles/roll.kvo", true, 3, 2 + 1 + 8 * 4},
        {"a native file without the count", "/titles/roll.kvo", true, -1, 2 + 1 + 7 * 4},
        {"the exchange form", "/titles/roll.qvx", true, 3, 2 + 1 + 7 * 4},
        {"a memory image", "/titles/roll.kvo", false, 3, 2 + 1 + 7 * 4},
    };
    for (const CASE& c : cases) {
        KGEN_DOC document;
        document.SetPathText(QString::fromUtf8(c.path));
        document.SetGraphicType(graphic_roll);
        ROLLINFO record(&document);
        record.roll_height = 1200;
        record.recorded_height = 1100;
        record.row_count = 14;
        record.blank_row_count = c.blank_rows;
        record.first_row_line = 40;
        record.last_row_line = 1160;
        record.reserved = 0;
        record.height_copy = 1200;
        const QByteArray bytes = stored(record, document, c.file);
        ASSERT_EQ(bytes.size(), c.size) << c.name;

        ROLLINFO read(&document);
        MEMFILE image;
        // The reader gets the same file flag and document as the writer, so both decide about the
        // optional count under the same conditions.
        image.SetFileArchiveFlag(c.file ? 1 : 0);
        image.Attach(bytes.constData(), bytes.size());
        ARCHIVE archive(&image, ARCHIVE::load, &document);
        read.Serialize(archive);
        EXPECT_EQ(read.GetGraphicType(), graphic_roll) << c.name;
        EXPECT_EQ(read.roll_height, 1200) << c.name;
        EXPECT_EQ(read.recorded_height, 1100) << c.name;
        EXPECT_EQ(read.row_count, 14) << c.name;
        EXPECT_EQ(read.first_row_line, 40) << c.name;
        EXPECT_EQ(read.last_row_line, 1160) << c.name;
        EXPECT_EQ(read.height_copy, 1200) << c.name;
        // Only the 35-byte form brings the count back as 3. The exchange form and the memory image
        // held 3 as well, but did not store it, so they read as -1.
        EXPECT_EQ(read.blank_row_count, c.size > 2 + 1 + 7 * 4 ? c.blank_rows : -1) << c.name;
    }
}

TEST(RollInfo, AShortRecordIsRefused)
{
    KGEN_DOC document;
    ROLLINFO record(&document);
    const QByteArray bytes = stored(record, document, false);
    // Each proper prefix, from no bytes up to one byte short, must throw. The full length is left
    // out because it is a complete record.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        MEMFILE image;
        image.Attach(bytes.constData(), cut);
        ARCHIVE archive(&image, ARCHIVE::load, &document);
        ROLLINFO read(&document);
        EXPECT_THROW(read.Serialize(archive), ARCHIVE_ERROR) << cut;
    }
}
} // namespace
