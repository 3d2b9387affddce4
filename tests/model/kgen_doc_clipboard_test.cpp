// The title document's clipboard: the formats a graphic gives and takes, copied letters
// and their plain text (LF line ends, never broken into display lines), the round trip of
// a graphic through the program's clipboard, pasted plain text, a paste at a place clicked
// in the free space after a row, and damaged graphics on the clipboard refused with the
// graphic as it was.
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "shell/clipboard.h"
#include "shell/clipboard_envelope.h"
#include "support/test_env.h"
#include "text_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <functional>

namespace
{
// Drives copy and paste of a title document at two levels: CopyFormat and PasteFormat on a memory
// image, and the CLIPBOARD object together with the application's clipboard.
// GraphicWithSelectedText makes the selection, Copied turns it into bytes, and Pasted feeds bytes
// back to a document. The helpers share the document that Document() returns, so a test takes the
// bytes and the expected text before it empties that graphic for the paste. Results are judged by
// field text where a round trip is enough, and by letter codes where control letters matter.
class KgenDocClipboardTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Registered only after the base fixture is up, and withdrawn in TearDown before the base
        // goes down, so the registered pointer never outlives m_clipboard.
        set_clipboard(&m_clipboard);
    }
    void TearDown() override
    {
        set_clipboard(nullptr);
        TextTest::TearDown();
    }

    // The current graphic emptied, its field holding the text; all its letters but the
    // closing one selected.
    KGEN_DOC* GraphicWithSelectedText(const QString& text)
    {
        // The root is dropped first so that field 1 can only be the one SetFieldText makes.
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        document->SetFieldText(text);
        FIELD* field = document->GetField(1);
        const std::vector<LETTER*> letters = Letters(field);
        EXPECT_GE(letters.size(), size_t(2));
        // The last letter is the closing newline, so the selection ends one before it: "ab" gives
        // a, b, newline, and index 3 - 2 = 1 is b. The text must therefore have at least one
        // character.
        document->SelectLetters(letters.front(), letters[letters.size() - 2]);
        return document;
    }
    // A memory image as the clipboard makes one.
    static void Prepare(MEMFILE& image)
    {
        // Writing and reading images get the same settings, so that both archives work under the
        // same flags.
        image.Reset(1);
        image.SetGlyphRecordFlag(0);
        image.SetFileArchiveFlag(0);
    }
    // The image a copy of the format writes, and its text.
    static QByteArray Copied(KGEN_DOC* document, int format, QString* text)
    {
        MEMFILE image(32768);
        Prepare(image);
        {
            // The archive is closed by its own scope before the image's bytes are taken, so it has
            // finished with the image by then.
            ARCHIVE archive(&image, ARCHIVE::store, document);
            EXPECT_TRUE(document->CopyFormat(format, false, archive, *text));
        }
        // The bytes are copied out because the image is destroyed on return.
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }
    // A paste of the bytes as the clipboard runs it: whatever the read raises is caught.
    static bool Pasted(KGEN_DOC* document, int format, const QByteArray& bytes)
    {
        MEMFILE image(32768);
        Prepare(image);
        image.Write(bytes.constData(), bytes.size());
        // Writing leaves the position at the end; the load has to start at the first byte.
        image.Seek(0);
        try {
            ARCHIVE archive(&image, ARCHIVE::load, document);
            return document->PasteFormat(format, archive);
        } catch (const std::exception&) {
            // A read that throws and a paste that answers false look the same to the caller, which
            // only learns that nothing was accepted.
            return false;
        }
    }
    static QString FieldText(KGEN_DOC* document)
    {
        FIELD* field = document->GetField(1);
        return field ? field->GetText() : QString();
    }

    CLIPBOARD m_clipboard;
};

TEST_F(KgenDocClipboardTest, TheGraphicGivesItsSelectionAndTakesTextGraphicsStylesAndTabs)
{
    KGEN_DOC* document = Document();
    document->SetRoot(nullptr);
    // Nothing may be selected here, as the copy column holds the answers for a graphic without a
    // selection.
    document->SelectAll(false);
    struct CASE {
        int format;
        bool copy_without_selection;
        bool paste;
    };
    // Style, font, look and tab list can be copied with no letter selected, while text and graphic
    // cannot. Detail and colour are neither given in this state nor taken.
    const CASE cases[] = {
        {clip_format_text, false, true},     {clip_format_graphic, false, true}, {clip_format_style, true, true},
        {clip_format_font, true, true},      {clip_format_look, true, true},     {clip_format_tablist, true, true},
        {clip_format_detail, false, false},  {clip_format_color, false, false},  {12, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(document->CanCopyFormat(c.format), c.copy_without_selection);
        EXPECT_EQ(document->CanPasteFormat(c.format), c.paste);
    }
    // Although styles could be copied at this point, the preferred format stays none until letters
    // are selected, and then it is the graphic.
    EXPECT_EQ(document->GetCopyFormat(), clip_format_none);
    GraphicWithSelectedText(QStringLiteral("ab"));
    EXPECT_TRUE(document->CanCopyFormat(clip_format_graphic));
    EXPECT_EQ(document->GetCopyFormat(), clip_format_graphic);
}

TEST_F(KgenDocClipboardTest, CopiedLettersGoAsTextWithLfLineEndsAndComeBackInOrder)
{
    KGEN_DOC* document = GraphicWithSelectedText(QStringLiteral("ab\nc\td"));
    // Kept as GetText gives it instead of comparing with the literal later, because the field's
    // text also stands for its closing newline.
    const QString source_text = FieldText(document);
    QString text;
    const QByteArray image = Copied(document, clip_format_graphic, &text);
    // The selection leaves out the closing newline, so the text ends at d, and the inner line end
    // is a single LF.
    EXPECT_EQ(text, QStringLiteral("ab\nc\td"));

    document->SetRoot(nullptr);
    ASSERT_TRUE(Pasted(document, clip_format_graphic, image));
    EXPECT_EQ(FieldText(document), source_text);
}

TEST_F(KgenDocClipboardTest, ACutTakesTheSelectedLettersAway)
{
    KGEN_DOC* document = GraphicWithSelectedText(QStringLiteral("xy"));
    MEMFILE image(32768);
    Prepare(image);
    QString text;
    {
        ARCHIVE archive(&image, ARCHIVE::store, document);
        ASSERT_TRUE(document->CopyFormat(clip_format_graphic, true, archive, text));
    }
    EXPECT_EQ(text, QStringLiteral("xy"));
    // Of x, y and the closing newline only the newline is left: a cut empties the field but does
    // not remove it.
    EXPECT_EQ(Letters(document->GetField(1)).size(), size_t(1));
}

TEST_F(KgenDocClipboardTest, DamagedGraphicsOnTheClipboardAreRefusedChangingNothing)
{
    KGEN_DOC* document = GraphicWithSelectedText(QStringLiteral("copy me"));
    QString text;
    const QByteArray good = Copied(document, clip_format_graphic, &text);
    // Writes a well-formed object list, so that the cases built with it can only be refused for
    // what the list holds, not for how it reads.
    const auto list_of = [document](const std::function<void(KOBJ_LIST&)>& fill) {
        KOBJ_LIST list;
        fill(list);
        MEMFILE image(32768);
        Prepare(image);
        {
            ARCHIVE archive(&image, ARCHIVE::store, document);
            list.Serialize(archive);
        }
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    };
    struct CASE {
        const char* name;
        QByteArray bytes;
    };
    // The first three cases fail as bytes: half of a good copy, no bytes at all, and 64 equal
    // bytes. The last two are readable lists whose objects a graphic does not take as pasted
    // content.
    const CASE cases[] = {
        {"cut short", good.left(good.size() / 2)},
        {"nothing", QByteArray()},
        {"noise", QByteArray(64, '\x7f')},
        {"a root", list_of([](KOBJ_LIST& list) { list.AddTail(KPTR<ROOT>(new ROOT(nullptr)).get()); })},
        {"a colour", list_of([](KOBJ_LIST& list) { list.AddTail(KPTR<KCOLOR>(new KCOLOR(RGBA::DarkGrey)).get()); })},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The letters of "keep" are selected when the paste starts, so a paste that removed the
        // selection before it had checked the bytes would show up as lost text. The word differs
        // from "copy me", so a partial paste would show too.
        document = GraphicWithSelectedText(QStringLiteral("keep"));
        const QString before = FieldText(document);
        const int layers = document->GetLayerCount();
        EXPECT_FALSE(Pasted(document, clip_format_graphic, c.bytes));
        EXPECT_EQ(FieldText(document), before);
        // An object wrongly attached beside the field would leave the field's text alone; the
        // layer count catches it.
        EXPECT_EQ(document->GetLayerCount(), layers);
    }
}

TEST_F(KgenDocClipboardTest, PastedTextLeavesOutCarriageReturns)
{
    KGEN_DOC* document = Document();
    // With no root left, PasteText has to make the field it writes into.
    document->SetRoot(nullptr);
    ASSERT_TRUE(document->PasteText(QStringLiteral("ab\r\nc")));
    std::vector<char16_t> codes;
    for (LETTER* letter : Letters(document->GetField(1)))
        codes.push_back(letter->Code());
    // The four letters, then the field's closing newline.
    EXPECT_EQ(codes, (std::vector<char16_t>{u'a', u'b', 10, u'c', 10}));
}

// With the cursor clicked into the free space after a row, what is pasted (plain text from
// another program, or letters copied here) comes in behind a left indent that holds the
// clicked place, as typed letters do; without the offset, at the end of the row.
TEST_F(KgenDocClipboardTest, APasteIntoTheFreeSpaceAfterARowGoesInBehindAnIndent)
{
    KGEN_DOC* source = GraphicWithSelectedText(QStringLiteral("xy"));
    QString text;
    // Copied once, before the loop: the bytes do not depend on the document, which every case
    // empties again.
    const QByteArray copied = Copied(source, clip_format_graphic, &text);
    struct CASE {
        const char* name;
        bool as_text;
        double offset;
        std::vector<char16_t> codes;
    };
    // Code 11 is the indent. At offset 40 the row becomes a, b, 11, x, y, 10; at offset 0 the same
    // paste gives a, b, x, y, 10. Both ways of pasting must agree.
    const CASE cases[] = {
        {"text at a clicked place", true, 40.0, {u'a', u'b', 11, u'x', u'y', 10}},
        {"letters at a clicked place", false, 40.0, {u'a', u'b', 11, u'x', u'y', 10}},
        {"text at the row's end", true, 0.0, {u'a', u'b', u'x', u'y', 10}},
        {"letters at the row's end", false, 0.0, {u'a', u'b', u'x', u'y', 10}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        document->SetFieldText(QStringLiteral("ab"));
        // With no letters selected the paste can only insert, not replace "ab".
        document->SelectAll(false);
        FIELD* field = document->GetField(1);
        ASSERT_NE(field, nullptr);
        field->SetJustification(2, 10);
        field->LayoutIfNeeded();
        // The last letter is the closing newline, so making it current puts the cursor behind b.
        LETTER* row_end = Letters(field).back();
        ASSERT_EQ(row_end->Code(), 10);
        row_end->MakeCurrent(false);
        field->SetCursorOffset(c.offset, 0.0);
        // Without an offset that really holds, the first two cases would be the same as the last
        // two.
        ASSERT_EQ(field->GetCursorOffsetAlong(), c.offset);
        if (c.as_text)
            ASSERT_TRUE(document->PasteText(QStringLiteral("xy")));
        else
            ASSERT_TRUE(Pasted(document, clip_format_graphic, copied));
        std::vector<char16_t> codes;
        // Read through the field pointer taken before the paste, so the letters must have gone
        // into that same field.
        for (LETTER* letter : Letters(field))
            codes.push_back(letter->Code());
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(KgenDocClipboardTest, AGraphicGoesThroughTheProgramsClipboardWithItsTextUnbroken)
{
    // The cast gives null both for a console application and for no application at all; the
    // clipboard is reached through QGuiApplication only.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "no clipboard without a GUI application";
    // Longer than a display line of command text: letters are not broken into lines.
    const QString words =
        QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running far beyond the hill");
    KGEN_DOC* document = GraphicWithSelectedText(words);
    const QString source_text = FieldText(document);
    ASSERT_TRUE(m_clipboard.CopyFrom(document, clip_format_graphic, false));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), words);

    document->SetRoot(nullptr);
    ASSERT_TRUE(m_clipboard.PasteInto(document, QString()));
    EXPECT_EQ(FieldText(document), source_text);

    // Another program's bytes under the graphic's name: refused, the graphic kept.
    auto* foreign = new QMimeData;
    // The length is given because the bytes contain zeros, at which a plain C string would end: 4
    // bytes and the 7 letters of "garbage" make 11.
    foreign->setData(clipboard_format_number(clip_format_graphic), QByteArray("\x10\x00\x00\x00garbage", 11));
    QGuiApplication::clipboard()->setMimeData(foreign);
    EXPECT_FALSE(m_clipboard.PasteInto(document, QString()));
    EXPECT_EQ(FieldText(document), source_text);
}
} // namespace

namespace
{
TEST_F(KgenDocClipboardTest, TheSeedsOfThePasteFuzzTargetPasteAsTheyWereCopied)
{
    struct CASE {
        const char* file;
        int format;
        bool pasted;
    };
    // The third column is whether the paste is accepted; two of the seeds are meant to be refused.
    const CASE cases[] = {
        {"letters.clip", clip_format_graphic, true},
        {"field_tabs.clip", clip_format_tablist, true},
        {"still_name.clip", 12, false},
        {"list.clip", clip_format_graphic, false},   // colours are no nodes
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(source_path(QStringLiteral("fuzz/corpus/kgen_paste/") + QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray seed = file.readAll();
        // Must come before the first byte is read as the format choice.
        ASSERT_FALSE(seed.isEmpty());
        // The first byte chooses the format: 0xFF stands for 12, and other values count on from
        // clip_format_graphic modulo 10, so 0 and 10 both mean the graphic itself.
        const int format = uint8_t(seed[0]) == 0xFF ? 12 : clip_format_graphic + uint8_t(seed[0]) % 10;
        EXPECT_EQ(format, c.format);
        MEMFILE image(32768);
        Prepare(image);
        // Only the bytes after the format byte are the envelope; what it unpacks to is what Pasted
        // expects.
        ASSERT_TRUE(unpack_clipboard_envelope(seed.mid(1), image));
        const QByteArray payload(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        document->GetCursorLetter();
        EXPECT_EQ(Pasted(document, format, payload), c.pasted);
        // Only the accepted graphic seed has letters to compare; for the tab list the accepted
        // paste is the whole check.
        if (c.format == clip_format_graphic && c.pasted) {
            std::vector<char16_t> codes;
            for (LETTER* letter : Letters(document->GetField(1)))
                codes.push_back(letter->Code());
            EXPECT_EQ(codes, (std::vector<char16_t>{u'A', u'b', 9, u'c', 10, u'd', 10}));
        }
    }
}
} // namespace
