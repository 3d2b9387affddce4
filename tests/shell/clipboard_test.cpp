// The clipboard: the envelope refuses blocks that do not hold what they claim; the format
// table and its names; a copy swaps in a whole new content or leaves the old one; paste
// reads through the bounded archive with its class check (against an object of the
// renderer's: tests/render); the Edit items name the format.
#include "clipboard_fixture.h"
#include "shell/clipboard.h"

#include "core/fstring.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "shell/clipboard_envelope.h"
#include "shell/main_frame.h"
#include "support/color_test_doc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>
#include <gtest/gtest.h>
#include <set>

namespace
{
// The tests go from the block format up to whole copies and pastes. A copy has the document write
// its object, packs the image behind a four-byte length and puts it on Qt's clipboard under the
// format's name. A paste looks for a format the target takes, unpacks the block and reads the
// object back. Qt's clipboard and the hooks are shared by the whole process, so the fixture resets
// them around each test.
TEST(ClipboardEnvelope, RefusesBlocksThatDoNotHoldTheirLength)
{
    struct CASE {
        const char* name;
        QByteArray block;
        bool accepted;
        QByteArray image;
    };
    // A block is accepted when its length is at most its size less 4: with "abc" behind it, 2 and
    // 3 pass and 4 does not. The huge length guards the sum: 0xFFFFFFFF + 4 in 32 bits wraps to 3,
    // which would look small enough.
    const CASE cases[] = {
        {"empty block", QByteArray(), false, {}},
        {"three bytes", QByteArray("\x01\x00\x00", 3), false, {}},
        {"length only, zero", envelope(0, {}), true, QByteArray()},
        {"exact", envelope(3, "abc"), true, "abc"},
        {"trailing bytes ignored", envelope(2, "abc"), true, "ab"},
        {"one byte short", envelope(4, "abc"), false, {}},
        {"huge length", envelope(0xFFFFFFFFu, "abc"), false, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MEMFILE image;
        // Filled beforehand, so that an image replaced by an empty one can be told from an image
        // left alone.
        image.Attach("old", 3);
        QString why;
        EXPECT_EQ(unpack_clipboard_envelope(c.block, image, &why), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length())), c.image);
            // A reader can start at once, without seeking first.
            EXPECT_EQ(image.Position(), 0);
        } else {
            // A refused block leaves the file as it was and says why.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length())), "old");
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(ClipboardEnvelope, PacksTheLengthLittleEndianBeforeTheImage)
{
    const uint8_t image[] = {1, 2, 3, 4, 5};
    const QByteArray block = pack_clipboard_envelope(image, 5);
    EXPECT_EQ(block, QByteArray("\x05\x00\x00\x00\x01\x02\x03\x04\x05", 9));
    // No image still gives a valid envelope, one of length 0, which unpacking accepts. A negative
    // length gives an empty block, which unpacking refuses.
    EXPECT_EQ(pack_clipboard_envelope(nullptr, 0), QByteArray(4, '\0'));
    EXPECT_TRUE(pack_clipboard_envelope(image, -1).isEmpty());
}

TEST(ClipboardFormats, TheTableKeepsItsOrderWordsAndNames)
{
    struct ROW {
        int id;
        const char* mime;
        const char* word;
    };
    // The order is part of what is checked: plain text has id 1 but stands last, after all of the
    // program's own formats.
    const ROW rows[] = {
        {2, "application/x-vellastro-kavo-graphic", nullptr},
        {3, "application/x-vellastro-kavo-style", "Style"},
        {4, "application/x-vellastro-kavo-font", "Font"},
        {5, "application/x-vellastro-kavo-look", "Look"},
        {6, "application/x-vellastro-kavo-tablist", "Tabs"},
        {7, "application/x-vellastro-kavo-detail", "Detail"},
        {8, "application/x-vellastro-kavo-events", "Events"},
        {9, "application/x-vellastro-kavo-sprites", "Sprite"},
        {10, "application/x-vellastro-kavo-color", "Color"},
        {11, "application/x-vellastro-kavo-shader", "Shader"},
        {1, "text/plain", nullptr},
    };
    const CLIPBOARD_FORMAT_ROW* table = clipboard_format_table();
    // Declared outside the loop because it is checked again afterwards. The ASSERT inside stops at
    // a row too many, and the final comparison finds a row too few.
    size_t i = 0;
    for (; table[i].id; ++i) {
        ASSERT_LT(i, std::size(rows));
        EXPECT_EQ(table[i].id, rows[i].id);
        EXPECT_EQ(clipboard_format_number(rows[i].id), QString::fromLatin1(rows[i].mime));
        const char16_t* word = clipboard_format_row(rows[i].id).word;
        // A row without a word has a null pointer on both sides, and both turn into an empty
        // string.
        EXPECT_EQ(word ? QString::fromUtf16(word) : QString(), QString::fromLatin1(rows[i].word));
    }
    EXPECT_EQ(i, std::size(rows));
    // The known ids run from 1 to 11. An unknown one gives a row with id 0 and no name, not a null
    // pointer, so callers can read the result without a check.
    for (int unknown : {0, 12, -1, 1000}) {
        EXPECT_EQ(clipboard_format_row(unknown).id, 0);
        EXPECT_EQ(clipboard_format_row(unknown).name, nullptr);
        EXPECT_TRUE(clipboard_format_number(unknown).isEmpty());
    }
}


TEST_F(ClipboardTest, ACopiedColourPastesIntoAnotherDocumentWithItsTextBeside)
{
    ASSERT_TRUE(clipboard.CopyFrom(&source, clip_format_color, false));
    // CopyFrom opens the clipboard itself and must have closed it again by the time it returns.
    EXPECT_EQ(clipboard.OpenCount(), 0);
    EXPECT_FALSE(clipboard.IsOpen());
    const QMimeData* data = Data();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(clipboard_format_number(clip_format_color)));
    FSTRING text(COLOR_TEST_DOC::TextOf(*source.color));
    // The plain text beside the object is the same command text, wrapped at 72, so that programs
    // without the colour format get something too.
    EXPECT_EQ(data->text(), text.WrapCommandText(72));
    ASSERT_TRUE(clipboard.PasteInto(&target, QString()));
    ASSERT_TRUE(target.color);
    EXPECT_TRUE(target.color->IsEquivalent(source.color.get()));
    EXPECT_EQ(target.pasted, 1);
    // A copy keeps the source's colour; a cut takes it.
    EXPECT_TRUE(source.color);
    // The last argument turns the copy into a cut, which takes the colour out of the source once
    // the copy has worked.
    ASSERT_TRUE(clipboard.CopyFrom(&source, clip_format_color, true));
    EXPECT_FALSE(source.color);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

// Every copy and paste is a pass of its own over the document's archives: what it shared or
// held is let go when it ends, so that a long session of copies and pastes keeps nothing of
// the ones before (the lists once grew by each colour copied and pasted). Equal copies give
// equal blocks whatever came before them.
TEST_F(ClipboardTest, CopiesAndPastesKeepNothingOfTheOnesBefore)
{
    QByteArray first_block;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0, 3, 6 and so on use the same colour, with a first component of 100. The others
        // use 4 times the round, at most 92, so they never match it by chance.
        source.color = new KCOLOR(color_model_rgb, round % 3 == 0 ? 100.0 : 4.0 * round, 50.0, 0.0, 100.0);
        ASSERT_TRUE(clipboard.CopyFrom(&source, clip_format_color, false));
        // Checked right after the copy, before the paste. An object left in these lists could be
        // written as a reference in the next copy, and equal colours would then give different
        // blocks.
        EXPECT_EQ(source.SharedObjects().GetCount(), 0);
        EXPECT_EQ(source.ReferencedObjects().GetCount(), 0);
        const QMimeData* data = Data();
        ASSERT_NE(data, nullptr);
        const QByteArray block = data->data(clipboard_format_number(clip_format_color));
        if (round == 0)
            first_block = block;
        else if (round % 3 == 0)
            EXPECT_EQ(block, first_block);
        ASSERT_TRUE(clipboard.PasteInto(&target, QString()));
        ASSERT_TRUE(target.color);
        EXPECT_TRUE(target.color->IsEquivalent(source.color.get()));
        EXPECT_EQ(target.SharedObjects().GetCount(), 0);
        EXPECT_EQ(target.ReferencedObjects().GetCount(), 0);
    }
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

TEST_F(ClipboardTest, ACopyThatFailsLeavesTheClipboardAsItWas)
{
    // Stands for another program's content. It must survive each of the refusals below.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    struct CASE {
        const char* name;
        int format;
        bool refuse;
        bool locked;
    };
    const CASE cases[] = {
        {"the document refuses after writing", clip_format_color, true, false},
        {"a format the document does not give", clip_format_style, false, false},
        {"text is no format to copy", clip_format_text, false, false},
        {"a format outside the table", 42, false, false},
        {"editing is locked", clip_format_color, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal and the lock are both set anew in each round, so no case inherits them from
        // the one before.
        source.refuse_copy = c.refuse;
        clipboard_hooks().edit_locked = [&c] { return c.locked; };
        EXPECT_FALSE(clipboard.CopyFrom(&source, c.format, false));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        EXPECT_FALSE(Data()->hasFormat(clipboard_format_number(clip_format_color)));
        // A failed copy must close the clipboard as well, or the next one would start with a count
        // above zero.
        EXPECT_EQ(clipboard.OpenCount(), 0);
    }
}

TEST_F(ClipboardTest, TextPastesWhenNoProgramFormatIsThere)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("rgb 1 2 3"));
    ASSERT_TRUE(clipboard.Open());
    // Text alone does not count as program data, although it is a format that can be asked for.
    EXPECT_FALSE(clipboard.HoldsProgramData());
    EXPECT_TRUE(clipboard.HasFormat(clip_format_text));
    // Closed before the paste, which opens the clipboard on its own.
    clipboard.Close();
    EXPECT_TRUE(clipboard.PasteInto(&target, QString()));
    EXPECT_EQ(target.pasted_text, QStringLiteral("rgb 1 2 3"));
    // Nothing on the clipboard: nothing to paste.
    QGuiApplication::clipboard()->clear();
    // 0 stands for no format at all, and the paste then reports failure without touching the
    // target.
    EXPECT_EQ(target.GetPasteFormat(false), 0);
    EXPECT_FALSE(clipboard.PasteInto(&target, QString()));
}

TEST_F(ClipboardTest, OpenAndCloseNestAndReadsNeedAnOpenClipboard)
{
    ASSERT_TRUE(clipboard.CopyFrom(&source, clip_format_color, false));
    EXPECT_EQ(clipboard.GetData(clip_format_color), nullptr);   // not open
    ASSERT_TRUE(clipboard.Open());
    // The second Open only raises the count. It takes as many calls of Close before the clipboard
    // is really closed.
    ASSERT_TRUE(clipboard.Open());
    EXPECT_EQ(clipboard.OpenCount(), 2);
    const QByteArray* block = clipboard.GetData(clip_format_color);
    ASSERT_NE(block, nullptr);
    // More than 4 bytes means that an image follows the envelope's length.
    EXPECT_GT(block->size(), 4);
    EXPECT_TRUE(clipboard.HoldsProgramData());
    EXPECT_EQ(clipboard.GetData(clip_format_style), nullptr);
    clipboard.Close();
    EXPECT_TRUE(clipboard.IsOpen());
    // An unsent write block goes with the last Close, and nothing new is swapped in.
    ASSERT_NE(clipboard.AllocBlock(16), nullptr);
    // Empty is called but nothing is sent, so it must not reach the content that is already on the
    // clipboard. The colour copied at the start is still there after the last Close.
    clipboard.Empty();
    clipboard.Close();
    EXPECT_FALSE(clipboard.IsOpen());
    EXPECT_TRUE(Data()->hasFormat(clipboard_format_number(clip_format_color)));
    EXPECT_EQ(clipboard.AllocBlock(-1), nullptr);
}

TEST_F(ClipboardTest, EditItemsNameTheFormatAndFollowTheLock)
{
    struct CASE {
        const char* name;
        bool has_color;
        bool on_clipboard;
        bool locked;
        const char* copy_text;
        bool copy_enabled;
        const char* paste_text;
        bool paste_enabled;
    };
    const CASE cases[] = {
        {"a colour to copy and paste", true, true, false, "&Copy Color\tCtrl+C", true, "&Paste Color\tCtrl+V", true},
        {"nothing to copy or paste", false, false, false, "&Copy\tCtrl+C", false, "&Paste\tCtrl+V", false},
        {"locked by a host editor", true, true, true, "&Copy Color\tCtrl+C", false, "&Paste Color\tCtrl+V", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        if (c.on_clipboard)
            ASSERT_TRUE(clipboard.CopyFrom(&source, clip_format_color, false));
        // The copy item depends on the target's own colour and the paste item on the clipboard, so
        // the two are set up separately.
        target.color = c.has_color ? new KCOLOR(color_model_rgb, 1.0, 2.0, 3.0, 100.0) : nullptr;
        // Installed only after the copy above, which a lock would refuse. For the same reason the
        // hooks are reset at the end of each round.
        clipboard_hooks().edit_locked = [&c] { return c.locked; };
        COMMAND_UI copy;
        target.OnUpdateEditCopy(copy);
        EXPECT_EQ(copy.text, QString::fromUtf8(c.copy_text));
        EXPECT_EQ(copy.enabled, c.copy_enabled);
        COMMAND_UI cut;
        target.OnUpdateEditCut(cut);
        // The cut text follows from the copy text: "&Copy Color" with Ctrl+C becomes "Cu&t Color"
        // with Ctrl+X.
        EXPECT_EQ(cut.text, QString::fromUtf8(c.copy_text).replace("&Copy", "Cu&t").replace("Ctrl+C", "Ctrl+X"));
        COMMAND_UI paste;
        target.OnUpdateEditPaste(paste);
        // A lock disables the item but leaves the format's name in it. The name goes only when
        // there is nothing to paste.
        EXPECT_EQ(paste.text, QString::fromUtf8(c.paste_text));
        EXPECT_EQ(paste.enabled, c.paste_enabled);
        clipboard_hooks() = CLIPBOARD_HOOKS();
    }
    // The base document takes part in nothing.
    DIVUD_DOC plain;
    EXPECT_EQ(plain.GetCopyFormat(), 0);
    EXPECT_EQ(plain.CanCopy(), 0);
    EXPECT_EQ(plain.GetPasteFormat(false), 0);
}
} // namespace
