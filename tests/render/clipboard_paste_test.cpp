// The clipboard's paste refusing damaged blocks and a block of another class (a font of the
// renderer's where a colour belongs), changing nothing and reporting why.
#include "../shell/clipboard_fixture.h"

#include "render/font.h"

#include <gtest/gtest.h>

namespace
{
TEST_F(ClipboardTest, PasteRefusesDamagedBlocksAndOtherClassesAndChangesNothing)
{
    KPTR<KCOLOR> kept(new KCOLOR(color_model_rgb, 0.0, 0.0, 100.0, 100.0));
    KPTR<FONT> font(new FONT);
    const QByteArray good = BlockOf(source.color.get(), KCOLOR::StaticSerialClass());
    struct CASE {
        const char* name;
        QByteArray block;
    };
    const CASE cases[] = {
        {"a short block", QByteArray("\x10\x00", 2)},
        {"a length beyond the block", envelope(1000, good.mid(4))},
        {"an image cut short", envelope(uint32_t(good.size() - 6), good.mid(4, good.size() - 6))},
        {"a font where a colour belongs", BlockOf(font.get(), FONT::StaticSerialClass())},
        {"garbage", envelope(8, QByteArray("\xFF\xFF\x01\x00\x04\x00zzzz", 10))},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        target.color = kept.get();
        reports.clear();
        PutColorBlock(c.block);
        EXPECT_FALSE(clipboard.PasteInto(&target, QString()));
        EXPECT_EQ(target.color.get(), kept.get());
        EXPECT_EQ(target.pasted, 0);
        // The report says what failed and why; it names no file (a paste has none: once
        // it read "File '': ...").
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Failed to paste from clipboard\n"))) << reports[0].toStdString();
        EXPECT_GT(reports[0].size(), QStringLiteral("Failed to paste from clipboard\n").size());
        EXPECT_FALSE(reports[0].contains(QStringLiteral("File '"))) << reports[0].toStdString();
        EXPECT_EQ(clipboard.OpenCount(), 0);
    }
    // The good block pastes.
    PutColorBlock(good);
    EXPECT_TRUE(clipboard.PasteInto(&target, QString()));
    EXPECT_TRUE(target.color->IsEquivalent(source.color.get()));
}
} // namespace
