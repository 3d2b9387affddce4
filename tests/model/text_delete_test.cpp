// Text deletion: the letter at the cursor, the one before it and what a selection code
// names; the free space after a row (a row end deleted there becomes an indent at the
// cursor, an indent narrows a space at a time); the closing newline stays; undo.
#include "edit_fixture.h"

#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/letter.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"

#include <QRegularExpression>

namespace
{
class TextDeleteTest : public EditTest {};

TEST_F(TextDeleteTest, DeletesWhatTheCodeNames)
{
    struct CASE {
        const char* what;
        int cursor;
        const char* codes;
    };
    // "ab cd\tef" / "gh": letters 0-8 and 9-11.
    const CASE cases[] = {
        {"letter", 1, "a cd>ef/gh/"},
        {"previous", 1, "b cd>ef/gh/"},
        {"previous", 0, "ab cd>ef/gh/"},
        {"word", 4, "ab >ef/gh/"},
        {"rowend", 1, "a/gh/"},
        {"row", 1, "gh/"},
        {"tabend", 3, "ab >ef/gh/"},
        {"field", 2, ""},
        {"selected", 2, "ab cd>ef/gh/"},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QStringLiteral("ab cd\tef\ngh"));
        PutCursor(field, c.cursor);
        Run(QStringLiteral("text_delete ") + QString::fromLatin1(c.what));
        // An emptied field gets its closing newline back from the cursor.
        EXPECT_EQ(Codes(field).remove(QRegularExpression(QStringLiteral("^/$"))), QString::fromLatin1(c.codes))
            << c.what;
        EXPECT_FALSE(Document()->HasSelection()) << c.what;
    }
}

TEST_F(TextDeleteTest, TheClosingNewlineStays)
{
    FIELD* field = OnlyField(QString());
    ASSERT_EQ(Codes(field), QStringLiteral("/"));
    Run(QStringLiteral("text_delete"));
    EXPECT_EQ(Codes(field), QStringLiteral("/"));
    FIELD* two = OnlyField(QStringLiteral("a"));
    PutCursor(two, 1);
    Run(QStringLiteral("text_delete"));
    EXPECT_EQ(Codes(two), QStringLiteral("a/"));
}

TEST_F(TextDeleteTest, DeletingInTheFreeSpaceJoinsTheNextRowThereAndTheIndentNarrows)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"), DRECT(0, 100, 200, -100), just_left);
    PutCursor(field, 2);
    field->SetCursorOffset(30.0, 0.0);   // the cursor stands at x 40
    Run(QStringLiteral("text_delete"));
    EXPECT_EQ(Codes(field), QStringLiteral("ab|cd/"));
    LETTER* indent = At(field, 2);
    EXPECT_EQ(indent->Code(), tc_left);
    EXPECT_DOUBLE_EQ(indent->Tx(), 40.0);
    field->LayoutIfNeeded();
    EXPECT_DOUBLE_EQ(At(field, 3)->PenX(), 40.0);
    EXPECT_EQ(Document()->GetCurrentNode(), indent);
    // Each delete at the indent takes a space off it, the last one the indent itself.
    for (int k = 1; k <= 5; ++k) {
        Run(QStringLiteral("text_delete"));
        ASSERT_EQ(Codes(field), QStringLiteral("ab|cd/")) << k;
        EXPECT_DOUBLE_EQ(indent->Tx(), 40.0 - k * cell) << k;
    }
    Run(QStringLiteral("text_delete"));
    EXPECT_EQ(Codes(field), QStringLiteral("abcd/"));
}

TEST_F(TextDeleteTest, BackspaceInTheFreeSpaceStepsBackFirst)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"), DRECT(0, 100, 200, -100), just_left);
    PutCursor(field, 2);
    field->SetCursorOffset(2 * cell, 0.0);
    Run(QStringLiteral("text_delete previous"));
    EXPECT_EQ(Codes(field), QStringLiteral("ab/cd/"));
    EXPECT_DOUBLE_EQ(field->ClickOffset().x, cell);
    Run(QStringLiteral("text_delete previous"));
    Run(QStringLiteral("text_delete previous"));
    EXPECT_EQ(Codes(field), QStringLiteral("a/cd/"));
}

// Deleted letters come back from undo holding the font and look objects their neighbours
// and their field hold, as before: the graphic's memory image (every object written once,
// shared ones referred to after) is the one before the deletion.
TEST_F(TextDeleteTest, UndoneDeletionsShareTheirFontAndLookAgain)
{
    UNDO_SCOPE undoer;
    struct CASE {
        const char* what;
        int cursor;
    };
    const CASE cases[] = {{"letter", 1}, {"previous", 2}, {"word", 5}, {"row", 1}, {"rowend", 3}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FIELD* field = OnlyField(QStringLiteral("abc def\ngh"));
        PutCursor(field, c.cursor);
        ASSERT_EQ(At(field, 1)->GetFont(), At(field, 2)->GetFont());
        const QByteArray before = memory_bytes(Document()->GetRoot());
        const QString codes = Codes(field);
        Run(QStringLiteral("text_delete ") + QString::fromLatin1(c.what));
        ASSERT_NE(Codes(field), codes);
        undoer->Undo();
        EXPECT_EQ(Codes(field), codes);
        EXPECT_EQ(At(field, 1)->GetFont(), At(field, 2)->GetFont());
        EXPECT_EQ(At(field, 1)->GetLook(), At(field, 2)->GetLook());
        EXPECT_EQ(memory_bytes(Document()->GetRoot()), before);
    }
}

TEST_F(TextDeleteTest, UndoBringsTheTextAndTheCursorBack)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("abc def"));
    PutCursor(field, 5);
    Run(QStringLiteral("text_delete word"));
    EXPECT_EQ(Codes(field), QStringLiteral("abc /"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("typing"));
    undoer->Undo();
    EXPECT_EQ(Codes(field), QStringLiteral("abc def/"));
    EXPECT_EQ(CursorIndex(field), 5);
    EXPECT_FALSE(Document()->HasSelection());
}
} // namespace
