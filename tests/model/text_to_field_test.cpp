// Text to field: the selected text moves into new fields with every letter where it was
// on screen (its world box within 1e-9), the text left behind keeps its place, emptied
// rows and fields go, a run after an alignment code takes its justification, and the whole
// is one undo step.
#include "edit_fixture.h"

#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "geometry/tform.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"

#include <vector>

namespace
{
struct PLACED {
    char16_t code;
    DRECT box;
};

class TextToFieldTest : public EditTest {
protected:
    enum WHICH { every, selected, unselected };
    // The visible letters of the fields, in tree order, with their world boxes.
    std::vector<PLACED> Placed(const std::vector<FIELD*>& fields, WHICH which)
    {
        Document()->UpdateLayoutIfNeeded();
        std::vector<PLACED> placed;
        for (FIELD* field : fields)
            for (LETTER* at : Letters(field)) {
                if (at->IsControlLike() || (which == selected && !at->IsSelected()) ||
                    (which == unselected && at->IsSelected()))
                    continue;
                DRECT box;
                at->GetFreshWorldBounds(box);
                placed.push_back({at->Code(), box});
            }
        return placed;
    }
    std::vector<FIELD*> Fields()
    {
        std::vector<FIELD*> fields;
        for (FIELD* field = Document()->GetField(1); field; field = field->GetNextField(false))
            fields.push_back(field);
        return fields;
    }
    // The fields made by the operation: the selected ones.
    std::vector<FIELD*> NewFields()
    {
        std::vector<FIELD*> fields;
        for (FIELD* field : Fields())
            if (field->IsSelected())
                fields.push_back(field);
        return fields;
    }
    static void ExpectSamePlaces(const std::vector<PLACED>& before, const std::vector<PLACED>& after, const char* name)
    {
        ASSERT_EQ(before.size(), after.size()) << name;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i].code, after[i].code) << name << " " << i;
            EXPECT_NEAR(before[i].box.left, after[i].box.left, 1e-9) << name << " " << i;
            EXPECT_NEAR(before[i].box.right, after[i].box.right, 1e-9) << name << " " << i;
            EXPECT_NEAR(before[i].box.top, after[i].box.top, 1e-9) << name << " " << i;
            EXPECT_NEAR(before[i].box.bottom, after[i].box.bottom, 1e-9) << name << " " << i;
        }
    }
};

TEST_F(TextToFieldTest, EveryMovedLetterStaysWhereItWasAndSoDoesTheRest)
{
    struct CASE {
        const char* name;
        const char* text;
        int first, last;   // the selected letters
        int multiple;
        const char* left;   // the old field's codes afterwards; empty: it went
        int fields;         // new fields made
    };
    const CASE cases[] = {
        {"a word in a row", "one two three", 4, 6, 0, "one | three/", 1},
        {"the whole text", "one two", 0, 7, 0, "", 1},
        {"two rows of three", "ab\ncd\nef", 0, 5, 0, "ef/", 1},
        {"two rows, a field each", "ab\ncd\nef", 0, 5, 1, "ef/", 2},
        {"a run across rows", "abc\ndef", 1, 5, 0, "a/|f/", 1},
        {"runs across rows, a field each", "abc\ndef", 1, 5, 1, "a/|f/", 2},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QString::fromLatin1(c.text));
        KPTR<FIELD> hold(field);   // the field may leave the graphic
        // A field placed and turned: its letters' world boxes are not its own units.
        field->Rotate(0.0, 0.0, 15.0, 1);
        field->Translate(-40.0, 10.0, 0.0, 1);
        KGEN_DOC* document = Document();
        document->SelectLetters(At(field, c.first), At(field, c.last));
        const std::vector<PLACED> moved = Placed({field}, selected);
        const std::vector<PLACED> staying = Placed({field}, unselected);
        Run(QStringLiteral("text_to_field multiple=%1").arg(c.multiple));
        const std::vector<FIELD*> made = NewFields();
        EXPECT_EQ(int(made.size()), c.fields) << c.name;
        ExpectSamePlaces(moved, Placed(made, every), c.name);
        const bool kept = document->ContainsNode(field);
        EXPECT_EQ(kept, *c.left != 0) << c.name;
        if (kept) {
            EXPECT_EQ(Codes(field), QString::fromLatin1(c.left)) << c.name;
            ExpectSamePlaces(staying, Placed({field}, every), c.name);
        }
        EXPECT_EQ(document->GetCurrentNode(), made.empty() ? nullptr : made.back()) << c.name;
    }
}

TEST_F(TextToFieldTest, RowsAndWordWrapOfTheNewFields)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd\nef"));
    Document()->SelectLetters(At(field, 0), At(field, 5));
    Run(QStringLiteral("text_to_field"));
    std::vector<FIELD*> made = NewFields();
    ASSERT_EQ(made.size(), 1u);
    // The row ends between the rows came along: the rows stay rows, and the word wrap of
    // the preference holds.
    EXPECT_EQ(Codes(made[0]), QStringLiteral("ab/cd/"));
    EXPECT_TRUE(made[0]->GetWordWrap());

    FIELD* again = OnlyField(QStringLiteral("ab\ncd\nef"));
    Document()->SelectLetters(At(again, 0), At(again, 5));
    Run(QStringLiteral("text_to_field -multiple"));
    made = NewFields();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(Codes(made[0]), QStringLiteral("ab/"));
    EXPECT_EQ(Codes(made[1]), QStringLiteral("cd/"));
    EXPECT_FALSE(made[0]->GetWordWrap());
    EXPECT_FALSE(made[1]->GetWordWrap());
    EXPECT_EQ(Document()->GetCurrentNode(), made[1]);
}

TEST_F(TextToFieldTest, ARunTakesTheJustificationOfTheAlignmentBeforeIt)
{
    struct CASE {
        char16_t code;
        const char* stops;   // "" for none
        int justification;
    };
    const CASE cases[] = {
        {tc_center, "", just_center}, {tc_right, "", just_right}, {tc_left, "", just_left},
        {tc_decimal, "", just_off},   {tc_tab, "center 50", just_center},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QStringLiteral("ab"));
        if (*c.stops)
            Run(QStringLiteral("@tablist = tablist ") + QString::fromLatin1(c.stops));
        KPTR<LETTER> align(new LETTER(c.code, At(field, 0)->GetFont(), nullptr, 0.0, 0.0, 1, 0.0));
        align->AttachAt(At(field, 1), true);
        Document()->SelectLetters(At(field, 2), At(field, 2));
        Run(QStringLiteral("text_to_field -multiple"));
        const std::vector<FIELD*> made = NewFields();
        ASSERT_EQ(made.size(), 1u) << int(c.code);
        EXPECT_EQ(made[0]->GetHorizontal(), c.justification) << int(c.code);
    }
}

TEST_F(TextToFieldTest, WithoutSelectedLettersNothingHappens)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("ab"));
    field->SetSelect(true);
    const int layers = Document()->GetLayerCount();
    Run(QStringLiteral("text_to_field"));
    EXPECT_EQ(Document()->GetLayerCount(), layers);
    EXPECT_EQ(Codes(field), QStringLiteral("ab/"));
}

TEST_F(TextToFieldTest, SelectedRowEndsAloneMakeNoFieldButTheirRowsGo)
{
    FIELD* field = OnlyField(QStringLiteral("ab\n\ncd"));
    field->LayoutIfNeeded();
    DRECT before;
    At(field, 4)->GetFreshWorldBounds(before);
    Document()->SelectLetters(At(field, 3), At(field, 3));
    Run(QStringLiteral("text_to_field"));
    EXPECT_TRUE(NewFields().empty());
    EXPECT_EQ(Codes(field), QStringLiteral("ab/cd/"));
    // The emptied row's advance went to the spacing of the next row end: "cd" stays put.
    DRECT after;
    At(field, 3)->GetFreshWorldBounds(after);
    EXPECT_NEAR(after.top, before.top, 1e-9);
}

TEST_F(TextToFieldTest, UndoPutsTheTextBackInItsField)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("one two"));
    KPTR<FIELD> hold(field);
    Document()->SelectLetters(At(field, 0), At(field, 7));
    Run(QStringLiteral("text_to_field"));
    EXPECT_FALSE(Document()->ContainsNode(field));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("text to field"));
    undoer->Undo();
    ASSERT_EQ(Document()->GetLayerCount(), 1);
    EXPECT_EQ(Codes(Document()->GetField(1)), QStringLiteral("one two/"));
}

// A right-to-left run taken out of a left-to-right row: the comma after it took its class
// from the run. The indent now before the comma keeps the run's class through every later
// layout, so the comma stays a right-to-left letter (its caret and hit side), also after
// undo and redo.
TEST_F(TextToFieldTest, TheIndentKeepsTheDirectionOfTheTextTakenOut)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("A \u05d0\u05d1, D"));
    KPTR<FIELD> hold(field);
    KGEN_DOC* document = Document();
    document->UpdateLayoutIfNeeded();
    ASSERT_EQ(At(field, 3)->Direction(), 2);
    ASSERT_EQ(At(field, 4)->Direction(), 2);   // the comma, neutral, follows the run
    document->SelectLetters(At(field, 2), At(field, 3));
    Run(QStringLiteral("text_to_field"));
    ASSERT_EQ(Codes(field), QStringLiteral("A |, D/"));

    // Every letter of the old field worked out afresh, as later edits of the row do.
    const auto relaid = [&](const char* when) {
        SCOPED_TRACE(when);
        for (LETTER* at : Letters(field))
            at->Touch();
        field->SetNeedsLayout();
        document->UpdateLayoutIfNeeded();
        LETTER* indent = At(field, 2);
        EXPECT_EQ(indent->Code(), tc_left);
        EXPECT_EQ(indent->Direction(), 2);
        EXPECT_EQ(At(field, 3)->Direction(), 2);
        EXPECT_EQ(At(field, 1)->Direction(), 1);   // the space before keeps its own
    };
    relaid("after text to field");
    undoer->Undo();
    EXPECT_EQ(Codes(field), QStringLiteral("A \u05d0\u05d1, D/"));
    undoer->Redo();
    ASSERT_EQ(Codes(field), QStringLiteral("A |, D/"));
    relaid("after undo and redo");
}
} // namespace
