// Letters: class flags and status texts by code, the archive form, insertion and removal
// with their offset fix-ups, overwriting, typing at a clicked position, case changes,
// sizing and kerning, hard rows and spacers, and the walks over words, rows and
// underline spans.
#include "model/letter.h"

#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "platform/archive.h"
#include "render/char_class.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/divud_doc.h"
#include "text_fixture.h"

#include <QtEndian>

namespace
{
// Builds small fields in a font of known advance, applies one letter operation and reads back
// codes, offsets and pen positions. The letters of a field form one sequence that ends in a
// closing newline, so an index into it counts control codes and that newline too. The editing
// tests work on fields attached through the fixture, while the walks and the underline spans use
// fields that the test holds itself. Pen positions come from layout, so a test that has changed
// letters lays the field out again before it reads one.
class LetterTest : public AttachedTextTest {
protected:
    KPTR<FONT> Cells() { return MakeFont(CELL_TYPEFACE::Name(), 10.0); }
    // The codes of the field as text, control codes as '|' and newlines as '/'.
    static QString Codes(FIELD* field)
    {
        // Newline is tested first because it carries the control flag too and would otherwise come
        // out as a bar.
        QString text;
        for (LETTER* at : Letters(field))
            text += at->Code() == tc_newline ? QChar(u'/') : is_control_code(at->Code()) ? QChar(u'|') : QChar(at->Code());
        return text;
    }
    // The letters are listed afresh on each call, so after an insertion the same index can name
    // another letter. An index past the end throws instead of reading beyond the list.
    static LETTER* At(FIELD* field, int index) { return Letters(field).at(size_t(index)); }
};

TEST_F(LetterTest, ClassFlagsAndStatusTextsFollowTheCode)
{
    struct CASE {
        char16_t code;
        double control;
        uint32_t flags;
        bool control_like;
        const char* text;
    };
    const CASE cases[] = {
        {u'a', 0.0, 0, false, "a"},
        {u' ', 0.0, letter_blank, false, "Space"},
        {tc_center, 0.0, letter_blank | letter_align | letter_control, true, "Ctr Indent"},
        {tc_right, 0.0, letter_blank | letter_align | letter_control, true, "Right Indent"},
        {tc_decimal, 0.0, letter_blank | letter_align | letter_control, true, "Dec. Align"},
        {tc_centerrow, 0.0, letter_blank | letter_align | letter_control, true, "Center Row"},
        {tc_spacer, 0.0, letter_blank | letter_spacer | letter_control, true, "Spacer"},
        {tc_tab, 0.0, letter_blank | letter_align | letter_control, true, "Tab"},
        {tc_newline, 0.0, letter_blank | letter_newline | letter_control, true, "Newline"},
        {tc_left, 0.0, letter_blank | letter_align | letter_control, true, "Left Indent"},
        {tc_speed, -1.0, letter_blank | letter_control, true, "Pause Immed."},
        {tc_speed, 0.0, letter_blank | letter_control, true, "Pause"},
        {tc_speed, 2.5, letter_blank | letter_control, true, "2.5 pg/sec"},
        {7, 0.0, letter_blank | letter_control, true, "code=7"},
        {16, 0.0, letter_blank | letter_control, true, "code=16"},
        {0x7F, 0.0, 0, false, "code=127"},
    };
    KPTR<FONT> font = Cells();
    for (const CASE& c : cases) {
        SCOPED_TRACE(int(c.code));
        KPTR<LETTER> letter(new LETTER(c.code, font.get(), nullptr, 0.0, 0.0, 1, c.control));
        EXPECT_EQ(letter->ClassFlags() & 0xFF, c.flags);
        EXPECT_EQ(letter->IsControlLike(), c.control_like);
        EXPECT_EQ(letter->Description(), QString::fromUtf8(c.text));
    }
    // A space that word wrap broke after counts as a control code.
    KPTR<LETTER> space(new LETTER(u' ', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    space->SetRowBreak(true);
    EXPECT_TRUE(space->IsControlLike());
    // Offsets of at most 1e-6 are kept as 0; a new code stamps the letter, the first does not.
    KPTR<LETTER> tiny(new LETTER(u'x', font.get(), nullptr, 1e-7, -1e-6, 1, 0.0));
    EXPECT_EQ(tiny->Tx(), 0.0);
    EXPECT_EQ(tiny->Ty(), 0.0);
    const uint32_t serial = tiny->Serial();
    tiny->SetCode(u'y');
    EXPECT_GT(tiny->Serial(), serial);
}

// After the font come a 16-bit code, a 16-bit word of present bits and then the doubles whose bits
// are set. Tx has bit 1, Ty bit 2 and the control value bit 4, at 8 bytes each; the row break is
// bit 8 and takes no bytes of its own. With all four set that gives 1 + 2 + 4 + 8 = 15 and 24
// extra bytes.
TEST_F(LetterTest, ArchiveFormHoldsOnlyTheValuesThatAreNotZero)
{
    struct CASE {
        double tx, ty, control;
        bool row_break;
        int extra_bytes;
        uint16_t present;
    };
    const CASE cases[] = {
        {0.0, 0.0, 0.0, false, 0, 0}, {5.0, 0.0, 0.0, false, 8, 1},  {0.0, -2.0, 0.0, false, 8, 2},
        {0.0, 0.0, 1.5, false, 8, 4},  {0.0, 0.0, 0.0, true, 0, 8},  {1.0, 2.0, 3.0, true, 24, 15},
    };
    KPTR<FONT> font = Cells();
    KPTR<LETTER> plain(new LETTER(u'q', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    const qsizetype base = memory_bytes(plain.get()).size();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.extra_bytes + c.present);
        KPTR<LETTER> letter(new LETTER(u'q', font.get(), nullptr, c.tx, c.ty, 1, c.control));
        letter->SetRowBreak(c.row_break);
        for (const bool file : {false, true}) {
            const QByteArray bytes = file ? file_bytes(letter.get()) : memory_bytes(letter.get());
            if (!file) {
                EXPECT_EQ(bytes.size(), base + c.extra_bytes);
                // Code and the present bits follow the font.
                const char* tail = bytes.constData() + bytes.size() - c.extra_bytes - 4;
                // The tail starts 4 bytes ahead of the optional doubles, so its place can be found
                // from the end without knowing how long the font is.
                EXPECT_EQ(qFromLittleEndian<uint16_t>(tail), u'q');
                EXPECT_EQ(qFromLittleEndian<uint16_t>(tail + 2), c.present);
            }
            KPTR<LETTER> back(dynamic_cast<LETTER*>(file ? read_file_object(bytes) : read_memory_object(bytes)));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->Code(), u'q');
            EXPECT_EQ(back->Tx(), c.tx);
            EXPECT_EQ(back->Ty(), c.ty);
            EXPECT_EQ(back->ControlValue(), c.control);
            EXPECT_EQ(back->IsRowBreak(), c.row_break);
            EXPECT_EQ(back->GetFbox(false), nullptr);
            ASSERT_TRUE(back->GetFont());
            EXPECT_TRUE(back->GetFont()->IsEquivalent(font.get()));
        }
    }
    // A stored carriage return is a space with a row break.
    KPTR<LETTER> old(new LETTER(13, font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    KPTR<LETTER> read(dynamic_cast<LETTER*>(read_memory_object(memory_bytes(old.get()))));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Code(), u' ');
    EXPECT_TRUE(read->IsRowBreak());
    // Cut short anywhere, the letter is refused as damaged and nothing is made.
    const QByteArray whole = memory_bytes(plain.get());
    // Eleven lengths are tried. This letter has no optional doubles, so its last four bytes are
    // the code and the present bits: the first four cuts take from those, and the longer ones
    // reach into the data before them.
    for (qsizetype cut = whole.size() - 1; cut > whole.size() - 12; --cut)
        EXPECT_ANY_THROW(KPTR<KOBJ>(read_memory_object(whole.left(cut)))) << cut;
}

// The inserted newline takes the 5 of its row, and each letter after it has 5 subtracted: c to f
// go from 5 to 0, and the closing newline, which started at 0, goes to -5. Removing the newline
// adds the same 5 back, so the letters return to the offsets they had before.
TEST_F(LetterTest, ANewlineInsideARowTakesTheRowsOffsetAndGivesItBackWhenDeleted)
{
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("abcdef"));
    for (LETTER* at : Letters(field))
        if (!at->IsNewline())
            at->SetOffsets(5.0, 0.0);
    LETTER* c = At(field, 2);
    KPTR<LETTER> newline(new LETTER(tc_newline, font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    newline->AttachAt(c, true);
    EXPECT_EQ(Codes(field), QStringLiteral("ab/cdef/"));
    std::vector<double> tx;
    for (LETTER* at : Letters(field))
        tx.push_back(at->Tx());
    EXPECT_EQ(tx, (std::vector<double>{5, 5, 5, 0, 0, 0, 0, -5}));
    EXPECT_EQ(RowTexts(field), QStringLiteral("[ab/][cdef/]"));

    newline->Detach();
    tx.clear();
    for (LETTER* at : Letters(field))
        tx.push_back(at->Tx());
    EXPECT_EQ(tx, (std::vector<double>{5, 5, 5, 5, 5, 5, 0}));
}

// With false, AttachAt puts the new letter in place of a character: x replaces b and the count
// stays the same, so index 2 is still the tab. A control code is not replaced, and y goes in
// before it.
TEST_F(LetterTest, OverwritingReplacesCharactersButNotControlCodes)
{
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("ab\tc"));
    KPTR<LETTER> x(new LETTER(u'x', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    x->AttachAt(At(field, 1), false);
    EXPECT_EQ(Codes(field), QStringLiteral("ax|c/"));
    KPTR<LETTER> y(new LETTER(u'y', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    y->AttachAt(At(field, 2), false);
    EXPECT_EQ(Codes(field), QStringLiteral("axy|c/"));
    // A field target takes the letter at its end.
    KPTR<LETTER> z(new LETTER(u'z', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    z->AttachAt(field, true);
    EXPECT_EQ(Codes(field), QStringLiteral("axy|c/z"));
}

// A click beyond the text is held as an offset from the cursor letter. Attaching a letter there
// first inserts a tc_left indent that carries the distance from the left edge of the box. The box
// starts at -50 and "ab" takes 10, so an offset of 40 puts the click at x = 0 and the indent gets
// 0 - (-50) = 50.
TEST_F(LetterTest, TypingAtAClickedPositionInsertsAnIndentThere)
{
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(DRECT(-50, 100, 150, -100), font.get(), QStringLiteral("ab"));
    LETTER* end = At(field, 2);
    ASSERT_TRUE(end->AllowsFreeCursor());
    field->SetCursorLetter(end);
    field->SetCursorOffset(40.0, 0.0);
    const double click_x = field->CursorPoint().x;
    EXPECT_DOUBLE_EQ(click_x, -50.0 + 10.0 + 40.0);
    // The letter brings an offset of 3 so that the test can see it dropped; if it were kept, the
    // letter would stand 3 units right of the click.
    KPTR<LETTER> typed(new LETTER(u'q', font.get(), nullptr, 3.0, 0.0, 1, 0.0));
    typed->AttachAt(end, true);
    EXPECT_EQ(Codes(field), QStringLiteral("ab|q/"));
    LETTER* indent = At(field, 2);
    EXPECT_EQ(indent->Code(), tc_left);
    EXPECT_DOUBLE_EQ(indent->Tx(), click_x - (-50.0));
    EXPECT_EQ(typed->Tx(), 0.0);
    EXPECT_EQ(field->ClickOffset().x, 0.0);
    // The typed letter stands where the click was.
    field->LayoutIfNeeded();
    EXPECT_DOUBLE_EQ(typed->PenX(), click_x);
}

// The cases run in order on one field and build on each other. Mode 0 raises the first letter of a
// word and leaves the o after it small, mode 2 raises that same o, mode 1 lowers a capital, and
// mode 7 leaves its letter as it was.
TEST_F(LetterTest, CaseChangesSizingAndKerning)
{
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), QStringLiteral("word Word"));
    struct CASE {
        int index, mode;
        char16_t expected;
    };
    const CASE cases[] = {{0, 0, u'W'}, {1, 0, u'o'}, {1, 2, u'O'}, {5, 1, u'w'}, {6, 7, u'o'}};
    for (const CASE& c : cases) {
        LETTER* letter = At(field, c.index);
        letter->ChangeCase(c.mode);
        EXPECT_EQ(letter->Code(), c.expected) << c.index << " " << c.mode;
    }
    LETTER* letter = At(field, 2);
    letter->Resize(2.0, 1.0, 1.0, 1.0, 0);
    EXPECT_DOUBLE_EQ(letter->GetFont()->size, 20.0);
    EXPECT_DOUBLE_EQ(letter->GetFont()->width, 100.0);
    EXPECT_DOUBLE_EQ(font->size, 10.0);   // the shared font was not changed
    LETTER* kerned = At(field, 3);
    kerned->Kern(2.0);
    EXPECT_DOUBLE_EQ(kerned->GetFont()->kerning, 20.0);   // 2 world units of a 10-unit em
    field->LayoutIfNeeded();
    // Letter 3 is the d that ends the first word and letter 4 the space after it. The distance is
    // measured from d, so the r enlarged before it has no part in the result.
    EXPECT_DOUBLE_EQ(At(field, 4)->PenX() - kerned->PenX(), 5.0 + 2.0);
}

// The soft break falls on the space at index 9: two words with their spaces fill the width of 50
// exactly, and the third word no longer fits.
TEST_F(LetterTest, HardRowsAndSpacersKeepTheTextWhereItWas)
{
    KPTR<FONT> font = Cells();
    // Four words of four letters (20 units and a space of 5 each) wrap two to a row of 50.
    FIELD* field = AttachedField(DRECT(0, 100, 50, -100), font.get(), QStringLiteral("aaaa bbbb cccc dddd"));
    EXPECT_EQ(RowTexts(field), QStringLiteral("[aaaa bbbb ][cccc dddd/]"));
    ASSERT_TRUE(At(field, 9)->IsRowBreak());
    // Called on a letter inside the second row, this hardens the break ahead of that row. The
    // space at index 9 becomes a newline, so the number of letters does not change.
    At(field, 11)->MakeRowHard(false);
    EXPECT_EQ(Codes(field), QStringLiteral("aaaa bbbb/cccc dddd/"));
    EXPECT_EQ(RowTexts(field), QStringLiteral("[aaaa bbbb/][cccc dddd/]"));

    // A tab without stops spans a space; as a spacer it spans the same gap.
    FIELD* tabbed = AttachedField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("ab\tcd"));
    const double before = At(tabbed, 3)->PenX();
    At(tabbed, 2)->ConvertToSpacer();
    EXPECT_EQ(At(tabbed, 2)->Code(), tc_spacer);
    tabbed->LayoutIfNeeded();
    EXPECT_DOUBLE_EQ(At(tabbed, 3)->PenX(), before);
}

TEST_F(LetterTest, WalksOverWordsAndRows)
{
    KPTR<FONT> font = Cells();
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("ab  cd"));
    const std::vector<LETTER*> l = Letters(field.get());
    EXPECT_EQ(l[0]->GetWordEnd(), l[1]);
    EXPECT_EQ(l[3]->GetWordStart(), l[3]);   // its previous letter is blank
    EXPECT_EQ(l[2]->GetWordStart(), l[0]);   // the starting letter itself is not tested
    EXPECT_EQ(l[2]->SkipBlanksForward(), l[4]);
    EXPECT_EQ(l[5]->SkipBlanksBack(), l[5]);
    EXPECT_EQ(l[3]->SkipBlanksBack(), l[1]);
    EXPECT_EQ(l[4]->GetRowStart(), l[0]);
    EXPECT_EQ(l[0]->GetRowEnd(false), l[6]);

    // Without its closing newline the row end is the last letter, or a newline made now.
    l[6]->KNODE::Detach();
    EXPECT_EQ(l[0]->GetRowEnd(false), l[5]);
    LETTER* made = l[0]->GetRowEnd(true);
    ASSERT_NE(made, l[5]);
    EXPECT_TRUE(made->IsNewline());
    EXPECT_EQ(field->GetLastLetter(false), made);

    // A soft row end ends the row, not the hard row.
    KPTR<FIELD> wrapped = MakeField(DRECT(0, 100, 30, -100), font.get(), QStringLiteral("abc def"));
    wrapped->LayoutIfNeeded();
    const std::vector<LETTER*> w = Letters(wrapped.get());
    ASSERT_TRUE(w[3]->IsRowBreak());
    EXPECT_EQ(w[0]->GetRowEnd(false), w[3]);
    EXPECT_EQ(w[0]->GetHardRowEnd(false), w[7]);
    EXPECT_EQ(w[5]->GetRowStart(), w[4]);
    EXPECT_EQ(w[5]->GetPrevRowStart(), w[0]);
    EXPECT_EQ(w[1]->GetNextRowStart(), w[4]);
}

// The span is followed back from d and forward from a. With spaces=1 it crosses the space in "ab
// cd" and reaches 0 and 4; with spaces=0 it stops at c and b. A tab ends it even with spaces=1,
// and so does a change of look, although both looks define the same underline.
TEST_F(LetterTest, UnderlineSpansFollowTheSpacesOptionAndTheLook)
{
    KPTR<FONT> font = Cells();
    struct CASE {
        const char* look;     // the look of the letters
        const char* other;    // the look of "cd" (null: the same)
        const char* text;
        int start_of_d, end_of_a;   // indexes of the span ends
    };
    const CASE cases[] = {
        {"look (face @white) (underline @blue spaces=0)", nullptr, "ab cd", 3, 1},
        {"look (face @white) (underline @blue spaces=1)", nullptr, "ab cd", 0, 4},
        {"look (face @white) (underline @blue spaces=1)", nullptr, "ab\tcd", 3, 1},
        {"look (face @white) (underline @blue spaces=1)", "look (face @red) (underline @blue spaces=1)", "abcd",
         2, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.look);
        KPTR<LOOK> look(RunAs<LOOK>(QString::fromLatin1(c.look)));
        ASSERT_TRUE(look);
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString::fromLatin1(c.text));
        const std::vector<LETTER*> l = Letters(field.get());
        for (LETTER* at : l)
            at->DNODE::SetLook(look.get());
        if (c.other) {
            KPTR<LOOK> other(RunAs<LOOK>(QString::fromLatin1(c.other)));
            l[2]->DNODE::SetLook(other.get());
            l[3]->DNODE::SetLook(other.get());
        }
        const DETAIL* underline = look->FindDetail(kclass_code("ulin"));
        ASSERT_TRUE(underline);
        // The closing newline is the last letter, so d is the one before it: index 4 of the 6
        // letters in "ab cd", index 3 of the 5 in "abcd".
        const int d = int(l.size()) - 2;
        EXPECT_EQ(l[size_t(d)]->GetUnderlineSpanStart(underline), l[size_t(c.start_of_d)]);
        EXPECT_EQ(l[0]->GetUnderlineSpanEnd(underline), l[size_t(c.end_of_a)]);
    }
}
} // namespace
