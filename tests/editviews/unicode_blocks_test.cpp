// The block table the character map and the custom typeface window list: its rows, its end
// marker, and which codes of a block may be offered.
#include "editviews/textinput/unicode_blocks.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace
{
struct ROW {
    std::size_t index;
    const char* name;
    char16_t first;
    char16_t last;
};

// Rows taken at the edges of the table and where blocks are out of code order.
const ROW rows[] = {
    {0, "Latin-1", 0x0020, 0x00FF},
    {5, "Combining Diacritical Marks", 0x0300, 0x036F},
    {11, "Basic Arabic", 0x0600, 0x0652},
    {12, "Arabic Extended", 0x0653, 0x06FF},
    {25, "Basic Georgian", 0x10D0, 0x10FF},
    {26, "Georgian Extended", 0x10A0, 0x10CF},
    {53, "Enclosed CJK Letters & Months", 0x3200, 0x32FF},
    {55, "CJK Unified Ideographs", 0x4E00, 0x9FFF},
    {57, "Surrogates", 0xD800, 0xDFFF},
    {65, "Arabic Presentation Forms-B", 0xFE70, 0xFEFE},
    {67, "Specials", 0xFFF0, 0xFFFD},
    {68, "ZEEND", 0x0000, 0x0000},
};

TEST(UnicodeBlocks, RowsAsListed)
{
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const UNICODE_BLOCK& block = unicode_block_table[row.index];
        EXPECT_STREQ(block.name, row.name);
        EXPECT_EQ(block.first, row.first);
        EXPECT_EQ(block.last, row.last);
    }
}

TEST(UnicodeBlocks, OnlyTheLastEntryEndsTheWalk)
{
    QSet<QString> names;
    std::size_t walked = 0;
    for (const UNICODE_BLOCK* block = unicode_block_table; QString::fromLatin1(block->name) != "ZEEND"; ++block) {
        SCOPED_TRACE(block->name);
        EXPECT_LE(block->first, block->last);
        EXPECT_GE(block->first, 0x20) << "no control codes offered";
        names.insert(QString::fromLatin1(block->name));
        ++walked;
    }
    EXPECT_EQ(walked, 68u);
    EXPECT_EQ(names.size(), 68) << "every block name once";
    EXPECT_EQ(walked + 1, unicode_block_table_size);
}

struct OFFERED {
    const char* block;
    int offered;        // codes of the block that may be offered
    int offered_in_260; // of the first 260, which is what the map shows
};

int block_index(const char* name)
{
    for (std::size_t i = 0; i + 1 < unicode_block_table_size; ++i)
        if (QString::fromLatin1(unicode_block_table[i].name) == QString::fromLatin1(name))
            return int(i);
    return -1;
}

TEST(UnicodeBlocks, CodesOfferedPerBlock)
{
    const OFFERED cases[] = {
        {"Specials", 14, 14},
        {"Surrogates", 0, 0},
        // 0xFDD0-0xFDEF are noncharacters: 32 of the 688 codes are not offered.
        {"Arabic Presentation Forms-A", 688 - 32, 260},
        {"Halfwidth and Fullwidth Forms", 240, 240},
        // 0x7F-0x9F are controls, without glyphs.
        {"Latin-1", 224 - 33, 224 - 33},
    };
    for (const OFFERED& c : cases) {
        SCOPED_TRACE(c.block);
        const int index = block_index(c.block);
        ASSERT_GE(index, 0);
        const UNICODE_BLOCK& block = unicode_block_table[index];
        int offered = 0;
        int shown = 0;
        for (char32_t code = block.first; code <= block.last; ++code) {
            if (!unicode_code_offered(code))
                continue;
            ++offered;
            if (code - block.first < 260)
                ++shown;
        }
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(shown, c.offered_in_260);
    }
}

TEST(UnicodeBlocks, ControlsNoncharactersAndSurrogatesAreNeverOffered)
{
    const char32_t refused[] = {0x00, 0x1F, 0x7F, 0x80, 0x9F, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF};
    for (char32_t code : refused)
        EXPECT_FALSE(unicode_code_offered(code)) << std::hex << unsigned(code);
    const char32_t offered[] = {0x20, 0x7E, 0xA0, 0xE9, 0xD7FF, 0xE000, 0xFDCF, 0xFDF0, 0xFFFD, 0x4F03};
    for (char32_t code : offered)
        EXPECT_TRUE(unicode_code_offered(code)) << std::hex << unsigned(code);
}
} // namespace
