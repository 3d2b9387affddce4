// The text cursor: the moves of "text_cursor" by direction, through the free space after
// a row, across rows keeping the cursor's place, to points, rows and columns; appending
// rows where the box has room; and the undo of a move (the letter and the click offset).
#include "edit_fixture.h"

#include "klang/preference.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/text_commands.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"

namespace
{
class TextCursorTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        // Clicks take the letter they hit, whichever half.
        Run(QStringLiteral("edit @preference ibeam=0"));
    }
    void Move(const char* direction, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Run(QStringLiteral("text_cursor ") + QString::fromLatin1(direction));
    }
    double Offset(FIELD* field) { return field->ClickOffset().x; }
};

TEST_F(TextCursorTest, MovesByDirection)
{
    struct CASE {
        const char* direction;
        int from;
        int to;
    };
    // "ab cd" / "ef gh" / "ij", centred: letters 0-5, 6-11, 12-14. A row below the last one
    // fits in the box.
    const CASE cases[] = {
        {"home", 8, 0},       {"end", 2, 14},         {"left", 4, 3},       {"right", 4, 5},
        {"left", 6, 5},       {"wordbegin", 4, 3},    {"wordend", 3, 5},    {"rowbegin", 10, 6},
        {"rowend", 7, 11},    {"nextword", 0, 3},     {"nextword", 4, 6},   {"prevword", 4, 3},
        {"prevword", 3, 0},   {"nextrow", 1, 6},      {"nextrow", 13, 15},   {"prevrow", 7, 5},
        {"down", 4, 10},      {"up", 10, 4},          {"down", 10, 14},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QStringLiteral("ab cd\nef gh\nij"), DRECT(0, 100, 200, -100), just_center);
        PutCursor(field, c.from);
        Move(c.direction);
        EXPECT_EQ(CursorIndex(field), c.to) << c.direction << " from " << c.from;
        EXPECT_EQ(Offset(field), 0.0) << c.direction << " from " << c.from;
    }
}

TEST_F(TextCursorTest, RightStepsThroughTheFreeSpaceAfterARowAndLeftStepsBack)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"), DRECT(0, 100, 100, -100), just_left);
    PutCursor(field, 2);
    // The row end's span runs from 10 to the box's right at 100: one space at a time,
    // stopping a space before the end.
    Move("right");
    EXPECT_EQ(CursorIndex(field), 2);
    EXPECT_DOUBLE_EQ(Offset(field), cell);
    Move("right", 16);
    EXPECT_DOUBLE_EQ(Offset(field), 17 * cell);
    EXPECT_DOUBLE_EQ(field->CursorPoint().x, 10 + 17 * cell);
    Move("right");
    EXPECT_EQ(CursorIndex(field), 3);
    EXPECT_EQ(Offset(field), 0.0);
    // Left from the next row comes back to the far side of the box.
    Move("left");
    EXPECT_EQ(CursorIndex(field), 2);
    EXPECT_DOUBLE_EQ(Offset(field), 90);
    Move("left", 18);
    EXPECT_EQ(CursorIndex(field), 2);
    EXPECT_EQ(Offset(field), 0.0);
    Move("left");
    EXPECT_EQ(CursorIndex(field), 1);
}

TEST_F(TextCursorTest, RowMovesKeepTheCursorsPlaceAlongTheRow)
{
    FIELD* field = OnlyField(QStringLiteral("abcdef\nxy\nlmnopq"));
    PutCursor(field, 3);
    Move("down");
    // The short row's free space takes the cursor where it was.
    EXPECT_EQ(CursorIndex(field), 9);
    EXPECT_DOUBLE_EQ(field->CursorPoint().x, 3 * cell);
    Move("down");
    EXPECT_EQ(CursorIndex(field), 13);
    Move("up", 2);
    EXPECT_EQ(CursorIndex(field), 3);
}

TEST_F(TextCursorTest, UpOnTheFirstRowFillsTheBoxUnlessTheGraphicRolls)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    Move("up");
    const int rows = field->GetRowCount();
    EXPECT_GT(rows, 10);
    LETTER* last = field->GetLastLetter(false);
    EXPECT_EQ(Document()->GetCurrentNode(), last);
    field->LayoutIfNeeded();
    // The last row still lies in the box; another would not.
    EXPECT_GE(last->PenY(), -100.0);
    EXPECT_LT(last->PenY() - size, -100.0);

    FIELD* rolling = OnlyField(QStringLiteral("ab"));
    Document()->SetGraphicType(graphic_roll);
    Move("up");
    EXPECT_EQ(rolling->GetRowCount(), 1);
    EXPECT_EQ(CursorIndex(rolling), 0);
}

TEST_F(TextCursorTest, NearestAddsTheRowsUpToThePointThatFit)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    field->LayoutIfNeeded();
    const double first = At(field, 0)->PenY();
    // Three rows below the text, in the free space of that row.
    Run(QStringLiteral("text_cursor nearest x=40 y=%1").arg(first - 3 * size));
    EXPECT_EQ(field->GetRowCount(), 4);
    EXPECT_EQ(Document()->GetCurrentNode(), field->GetLastLetter(false));
    EXPECT_DOUBLE_EQ(field->CursorPoint().x, 40.0);
    // Far below the box: only the rows that fit.
    Run(QStringLiteral("text_cursor nearest x=0 y=-5000"));
    field->LayoutIfNeeded();
    EXPECT_GE(field->GetLastLetter(false)->PenY(), -100.0);
    EXPECT_LT(field->GetRowCount(), 30);
    // A click on a letter puts the cursor before it.
    Run(QStringLiteral("text_cursor nearest x=6 y=%1").arg(first + 2));
    EXPECT_EQ(CursorIndex(field), 1);
}

TEST_F(TextCursorTest, DiddleLeavesTheCursorWhereItWas)
{
    FIELD* field = OnlyField(QStringLiteral("abc"));
    PutCursor(field, 1);
    Run(QStringLiteral("diddle 3"));
    EXPECT_EQ(CursorIndex(field), 1);
}

TEST_F(TextCursorTest, UndoRestoresTheLetterAndTheClickOffset)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"), DRECT(0, 100, 200, -100), just_left);
    PutCursor(field, 2);
    Move("right", 3);
    EXPECT_DOUBLE_EQ(Offset(field), 3 * cell);
    Move("right");
    Move("down");
    EXPECT_EQ(CursorIndex(field), 5);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("typing"));
    undoer->Undo();
    EXPECT_EQ(CursorIndex(field), 2);
    EXPECT_DOUBLE_EQ(Offset(field), 4 * cell);
    EXPECT_DOUBLE_EQ(field->CursorPoint().x, 10 + 4 * cell);
    undoer->Undo();
    EXPECT_DOUBLE_EQ(Offset(field), 3 * cell);
}

TEST_F(TextCursorTest, InsertRowAndGotoRowColumn)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"));
    PutCursor(field, 4);
    Move("insert_row");
    EXPECT_EQ(Codes(field), QStringLiteral("ab//cd/"));
    EXPECT_EQ(CursorIndex(field), 3);

    FIELD* rows = OnlyField(QStringLiteral("ab"));
    Run(QStringLiteral("text_cursor goto_row_column x=0 y=3"));
    EXPECT_EQ(rows->GetRowCount(), 3);
    EXPECT_EQ(CursorIndex(rows), 4);
}

TEST_F(TextCursorTest, SetPositionStartsARowAtThePoint)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    Run(QStringLiteral("text_cursor set_position x=60 y=20"));
    field->LayoutIfNeeded();
    EXPECT_EQ(Codes(field), QStringLiteral("ab/|/"));
    LETTER* indent = At(field, 3);
    EXPECT_EQ(indent->Code(), tc_left);
    EXPECT_DOUBLE_EQ(indent->Tx(), 60.0);
    EXPECT_NEAR(field->GetLastLetter(false)->PenY(), 20.0, 1e-9);
}
} // namespace
