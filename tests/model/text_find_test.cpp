// Find and replace: matches from the cursor forwards and backwards, round the graphic and
// inside one field, with case and whole-word rules; a found match is the selection with
// the cursor after it, and a second find goes on after it; replacing one or all, with an
// empty text deleting; the refusals.
#include "edit_fixture.h"

#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/text_commands.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"

namespace
{
class TextFindTest : public EditTest {
protected:
    QString Find(const QString& arguments) { return ErrorOf(QStringLiteral("text_find ") + arguments); }
};

TEST_F(TextFindTest, MatchesFollowTheCaseAndWordRules)
{
    struct CASE {
        const char* name;
        const char* arguments;
        int cursor;
        const char* selection;
    };
    const CASE cases[] = {
        {"the next match after the cursor", "\"th\"", 1, "the o[th]er thing/"},
        {"round the end", "\"th\"", 12, "[th]e other thing/"},
        {"case ignored", "\"THE\"", 0, "[the] other thing/"},
        {"case matched", "\"Th\" -match_case", 0, "the other thing/"},
        {"whole words only", "\"th\" -whole_word", 0, "the other thing/"},
        {"not inside another word", "\"the\" -whole_word", 4, "[the] other thing/"},
        {"backwards from the cursor", "\"th\" -reverse", 10, "the o[th]er thing/"},
        {"a broken match starts again", "\"oth\"", 0, "the [oth]er thing/"},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QStringLiteral("the other thing"));
        PutCursor(field, c.cursor);
        Find(QString::fromLatin1(c.arguments) + QStringLiteral(" -quiet"));
        EXPECT_EQ(Selection(field), QString::fromLatin1(c.selection)) << c.name;
    }
}

TEST_F(TextFindTest, AFoundMatchIsSelectedAndTheNextFindGoesOnAfterIt)
{
    FIELD* field = OnlyField(QStringLiteral("ab ab ab"));
    EXPECT_EQ(Find(QStringLiteral("ab")), QStringLiteral("no error"));
    EXPECT_EQ(Selection(field), QStringLiteral("[ab] ab ab/"));
    EXPECT_EQ(CursorIndex(field), 2);
    Find(QStringLiteral("ab"));
    EXPECT_EQ(Selection(field), QStringLiteral("ab [ab] ab/"));
    Find(QStringLiteral("ab"));
    Find(QStringLiteral("ab"));
    EXPECT_EQ(Selection(field), QStringLiteral("[ab] ab ab/"));
    // Backwards from a match, the match before it.
    Find(QStringLiteral("ab -reverse"));
    EXPECT_EQ(Selection(field), QStringLiteral("ab ab [ab]/"));
    EXPECT_EQ(CursorIndex(field), 6);
}

TEST_F(TextFindTest, AMatchNeverSpansTwoFieldsAndNothingFoundIsReported)
{
    FIELD* first = OnlyField(QStringLiteral("xxab"));
    FIELD* second = AddField(QStringLiteral("cdxx"), DRECT(0, -110, 200, -200));
    EXPECT_TRUE(Find(QStringLiteral("\"b\ncd\"")).contains(QStringLiteral("The string \"b\ncd\" was not found.")));
    EXPECT_EQ(Selection(first), QStringLiteral("xxab/"));
    EXPECT_EQ(Find(QStringLiteral("cd")), QStringLiteral("no error"));
    EXPECT_EQ(Selection(second), QStringLiteral("[cd]xx/"));
    // Quiet: nothing found, nothing said.
    EXPECT_EQ(Find(QStringLiteral("zz -quiet")), QStringLiteral("no error"));
}

TEST_F(TextFindTest, ReplacingOneOrAll)
{
    FIELD* field = OnlyField(QStringLiteral("a cat, a Cat"));
    Find(QStringLiteral("cat replace=dog"));
    // The first find selects; the next replaces and selects the one after.
    EXPECT_EQ(Selection(field), QStringLiteral("a [cat], a Cat/"));
    Find(QStringLiteral("cat replace=dog"));
    EXPECT_EQ(Selection(field), QStringLiteral("a dog, a [Cat]/"));
    // Replacing all from a selected match replaces every one, and the new text only once.
    FIELD* grow = OnlyField(QStringLiteral("a b a"));
    Find(QStringLiteral("a"));
    Find(QStringLiteral("a replace=aa -all"));
    EXPECT_EQ(Codes(grow), QStringLiteral("aa b aa/"));

    FIELD* all = OnlyField(QStringLiteral("a cat, a Cat"));
    Find(QStringLiteral("cat replace=dog -all"));
    EXPECT_EQ(Codes(all), QStringLiteral("a dog, a dog/"));
    // The new letters take the style of the text they replace.
    EXPECT_TRUE(At(all, 2)->GetFont()->IsEquivalent(At(all, 1)->GetFont()));

    // Backwards, case ignored.
    FIELD* back = OnlyField(QStringLiteral("One one ONE"));
    PutCursor(back, 11);
    Find(QStringLiteral("one replace=two -reverse -all"));
    EXPECT_EQ(Codes(back), QStringLiteral("two two two/"));

    // An empty replacement deletes every match.
    FIELD* gone = OnlyField(QStringLiteral("xaxbx"));
    Find(QStringLiteral("x replace=\"\" -all"));
    EXPECT_EQ(Codes(gone), QStringLiteral("ab/"));
}

TEST_F(TextFindTest, ReplaceSelectionRefusesWhatIsNoTextOfOneField)
{
    FIELD* first = OnlyField(QStringLiteral("ab"));
    FIELD* second = AddField(QStringLiteral("cd"), DRECT(0, -110, 200, -200));
    KGEN_DOC* document = Document();
    document->SelectLetters(At(first, 1), At(first, 2));
    document->SelectLetters(At(second, 0), At(second, 0));
    shown.clear();
    EXPECT_EQ(Run(QStringLiteral("text_replace zz")), nullptr);
    EXPECT_TRUE(shown.contains(QStringLiteral("Can't replace text in multiple fields"))) << shown.join(u'|').toStdString();
    EXPECT_EQ(Codes(first), QStringLiteral("ab/"));
    EXPECT_EQ(Codes(second), QStringLiteral("cd/"));

    document->SelectAll(false);
    shown.clear();
    Run(QStringLiteral("text_replace zz"));
    EXPECT_TRUE(shown.contains(QStringLiteral("No selected text to replace")));
    first->SetSelect(true);
    shown.clear();
    Run(QStringLiteral("text_replace zz"));
    EXPECT_TRUE(shown.contains(QStringLiteral("No selected text to replace")));

    document->SelectAll(false);
    document->SelectLetters(At(first, 0), At(first, 0));
    LETTER* made = RunAs<LETTER>(QStringLiteral("text_replace xyz"));
    EXPECT_EQ(made, At(first, 0));
    EXPECT_EQ(Codes(first), QStringLiteral("xyzb/"));
}

// The search moves the selection and the cursor before it replaces anything; undo gives
// back the ones the step began with (they are saved with the graphic).
TEST_F(TextFindTest, AReplaceAllIsOneUndoStepThatGivesBackTheSelectionAndCursor)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("xy ab ab"));
    PutCursor(field, 2);
    Document()->SelectLetters(At(field, 0), At(field, 1));
    ASSERT_EQ(Selection(field), QStringLiteral("[xy] ab ab/"));
    Find(QStringLiteral("ab replace=c -all"));
    EXPECT_EQ(Codes(field), QStringLiteral("xy c c/"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("find/replace"));
    undoer->Undo();
    EXPECT_EQ(Codes(field), QStringLiteral("xy ab ab/"));
    EXPECT_EQ(Selection(field), QStringLiteral("[xy] ab ab/"));
    EXPECT_EQ(CursorIndex(field), 2);
}

// The replacing step lays its letters out: they have their advances at once, and a row
// they make too long breaks inside the step, so that undo takes the break back with them.
TEST_F(TextFindTest, ReplacedLettersAreLaidOutAndUndoTakesBackTheRowTheyBroke)
{
    UNDO_SCOPE undoer;
    // Eight cells to a row.
    FIELD* field = OnlyField(QStringLiteral("ab cd"), DRECT(0, 100, 8 * cell, -100));
    field->LayoutIfNeeded();
    ASSERT_FALSE(At(field, 2)->IsRowBreak());
    Document()->SelectLetters(At(field, 0), At(field, 1));
    Run(QStringLiteral("text_replace abcdef"));
    ASSERT_EQ(Codes(field), QStringLiteral("abcdef cd/"));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(At(field, k)->AdvanceX(), cell) << "new letter " << k;
    EXPECT_TRUE(At(field, 6)->IsRowBreak());

    undoer->Undo();
    ASSERT_EQ(Codes(field), QStringLiteral("ab cd/"));
    EXPECT_FALSE(At(field, 2)->IsRowBreak());
}
} // namespace
