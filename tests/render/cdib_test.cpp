/*
 * Checks the packed bitmap block that a CDIB holds: its build from a header, the addressing of its
 * rows, and its way through an archive and back. A CDIB_LOCK is made on a CDIB, and its Create
 * must succeed before Stride or Row can be used; without a block they throw. Serialize stores or
 * loads depending on the mode of the archive it is given.
 */
#include "render/cdib.h"

#include "core/errors.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/dib.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(Cdib, CreateMakesAPackedBlockShapedLikeTheHeader)
{
    struct CASE {
        const char* name;
        int width, height, bits;
        int64_t stride;
        int colours;
    };
    // Rows are padded to a multiple of 4 bytes: 9 pixels of 1 bit need 2 bytes and take 4, and 5
    // pixels of 24 bits need 15 and take 16.
    const CASE cases[] = {
        {"1 bit, black and white", 9, 3, 1, 4, 2},
        {"4 bits, table copied", 5, 2, 4, 4, 16},
        {"8 bits, table copied", 5, 2, 8, 8, 256},
        {"24 bits, no table", 5, 2, 24, 16, 0},
    };
    for (const CASE& c : cases) {
        // A source header with a recognisable colour table behind it.
        std::vector<uint8_t> source(40 + 1024, 0);
        BITMAP_INFO_HEADER h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = uint16_t(c.bits);
        h.biCompression = BI_RLE8;   // the block is always uncompressed
        std::memcpy(source.data(), &h, 40);
        for (int i = 0; i < 1024; ++i)
            source[size_t(40 + i)] = uint8_t(i * 3 + 1);

        CDIB dib;
        CDIB_LOCK lock(dib);
        ASSERT_TRUE(lock.Create(reinterpret_cast<const BITMAP_INFO_HEADER*>(source.data()))) << c.name;
        // Room for the colour table is counted twice: the 8-bit case gives 16 + 2 * 1024 + 40 =
        // 2104 bytes.
        EXPECT_EQ(dib.Size(), c.stride * c.height + 2 * (c.colours * 4) + 40) << c.name;
        EXPECT_EQ(lock.Stride(), c.stride) << c.name;
        EXPECT_EQ(lock.Header()->biSizeImage, uint32_t(c.stride * c.height)) << c.name;
        EXPECT_EQ(lock.Header()->biCompression, uint32_t(BI_RGB)) << c.name;
        const auto* table = reinterpret_cast<const RGB_QUAD*>(dib.Data() + 40);
        if (c.colours == 2) {
            EXPECT_EQ(table[0], (RGB_QUAD{0, 0, 0, 0})) << c.name;
            EXPECT_EQ(table[1], (RGB_QUAD{255, 255, 255, 0})) << c.name;
        } else if (c.colours) {
            EXPECT_EQ(std::memcmp(table, source.data() + 40, size_t(c.colours) * 4), 0) << c.name;
        }
        // Rows counted from the top: row 0 is the last in memory.
        EXPECT_EQ(lock.Row(0), lock.Bits() + c.stride * (c.height - 1)) << c.name;
        EXPECT_EQ(lock.Row(c.height - 1), lock.Bits()) << c.name;
        EXPECT_THROW(lock.Row(c.height), DIVUD_EXCEPTION) << c.name;
    }

    BITMAP_INFO_HEADER bad;
    bad.biWidth = -1;
    bad.biHeight = 2;
    bad.biBitCount = 8;
    CDIB dib;
    CDIB_LOCK lock(dib);
    EXPECT_FALSE(lock.Create(&bad));
    EXPECT_FALSE(lock.Create(nullptr));
    // The refused Create calls leave the CDIB without a block, so there is no stride or row to
    // give.
    EXPECT_THROW(lock.Stride(), DIVUD_EXCEPTION);
    EXPECT_THROW(lock.Row(0), DIVUD_EXCEPTION);
}

TEST(Cdib, ArchiveFormIsALengthAndTheBlock)
{
    CDIB dib;
    ASSERT_TRUE(dib.Allocate(6));
    std::memcpy(dib.Data(), "abcdef", 6);
    MEMORY_FILE memory;
    {
        ARCHIVE store(&memory, ARCHIVE::store);
        dib.Serialize(store);
        CDIB empty;
        empty.Serialize(store);
    }
    // The first CDIB takes a 4-byte length and its 6 bytes; the empty one takes a length alone.
    ASSERT_EQ(memory.Length(), 4 + 6 + 4);
    memory.Seek(0);
    {
        ARCHIVE reader(&memory, ARCHIVE::load);
        CDIB loaded;
        loaded.Serialize(reader);
        ASSERT_EQ(loaded.Size(), 6);
        EXPECT_EQ(std::memcmp(loaded.Data(), "abcdef", 6), 0);
        // Loading the empty record into a CDIB that already holds six bytes must drop the old
        // block.
        loaded.Serialize(reader);
        EXPECT_FALSE(loaded.HasBlock());
    }

    // A length beyond the data is refused before anything is allocated.
    const uint8_t lying[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    MEMORY_FILE short_file;
    short_file.Attach(lying, sizeof lying);
    ARCHIVE reader(&short_file, ARCHIVE::load);
    CDIB loaded;
    EXPECT_THROW(loaded.Serialize(reader), ARCHIVE_ERROR);
    EXPECT_FALSE(loaded.HasBlock());
}
