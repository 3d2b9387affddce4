// Selection: what "select" takes at the cursor, the range a moving cursor crosses, the
// style matches, what the selection yields (its text, its box) and its undo.
#include "edit_fixture.h"

#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "render/char_class.h"
#include "render/font.h"
#include "klang/kval.h"
#include "shell/undoer.h"
#include "support/language_support.h"

namespace
{
// Drives selection through text commands and direct document calls, then compares the result with
// a marked-up string. In those strings brackets enclose the selected letters, ">" stands for a tab
// and "/" for a row end, which is a letter that can be selected like the others. Positions given
// to the cursor and to At() count letters from 0 and include tabs and row ends. Most cases build a
// new field first, so a selection cannot leak from one case into the next.
class SelectionTest : public EditTest {};

// The current style as a style document would give it.
class STYLE_LINKS : public TITLE_TEXT_LINK, public TITLE_STYLE_LINK {
public:
    // Installs itself as both the text link and the style link and keeps the ones it replaces. The
    // current style is then this font and look for as long as the object lives.
    STYLE_LINKS(FONT* font, LOOK* look) : m_font(font), m_look(look)
    {
        m_text = set_title_text_link(this);
        m_style = set_title_style_link(this);
    }
    ~STYLE_LINKS() override
    {
        // The previous links go back in the reverse order of installing. Nested objects of this
        // type must therefore be destroyed last made, first gone, or a dead link could be put
        // back.
        set_title_style_link(m_style);
        set_title_text_link(m_text);
    }
    FONT* CurrentFont() override { return m_font.get(); }
    LOOK* CurrentLook() override { return m_look.get(); }

private:
    KPTR<FONT> m_font;
    KPTR<LOOK> m_look;
    TITLE_TEXT_LINK* m_text = nullptr;
    TITLE_STYLE_LINK* m_style = nullptr;
};

TEST_F(SelectionTest, SelectTakesWhatTheCodeNamesAtTheCursor)
{
    struct CASE {
        const char* what;
        int cursor;
        const char* selection;
    };
    // The letters are a0 b1 c2, a space at 3, d4 e5, the tab at 6, f7, the row end at 8, g9 h10
    // and the last row end at 11. From cursor 1, "rowend" takes 1 to 8 including the row end,
    // while "tabend" from 4 stops before the tab and takes only 4 and 5.
    const CASE cases[] = {
        {"letter", 1, "a[b]c de>f/gh/"},
        {"word", 4, "abc [de]>f/gh/"},
        {"row", 4, "[abc de>f/]gh/"},
        {"rowend", 1, "a[bc de>f/]gh/"},
        {"tabend", 4, "abc [de]>f/gh/"},
        {"field", 9, "[abc de>f/gh/]"},
        {"letters", 0, "[abc de>f/gh/]"},
        {"clear", 0, "abc de>f/gh/"},
        {"none", 0, "abc de>f/gh/"},
    };
    for (const CASE& c : cases) {
        FIELD* field = OnlyField(QStringLiteral("abc de\tf\ngh"));
        PutCursor(field, c.cursor);
        Run(QStringLiteral("select ") + QString::fromLatin1(c.what));
        EXPECT_EQ(Selection(field), QString::fromUtf8(c.selection)) << c.what;
    }
    // "all" and "layers" take the field itself too.
    FIELD* field = OnlyField(QStringLiteral("ab"));
    // This selects the field but none of its letters, so the marked-up text shows no brackets.
    Run(QStringLiteral("select layers"));
    EXPECT_TRUE(field->IsSelected());
    EXPECT_EQ(Selection(field), QStringLiteral("ab/"));
    Run(QStringLiteral("select all"));
    EXPECT_EQ(Selection(field), QStringLiteral("[ab/]"));
    // The four are the field itself, its two letters and its row end.
    EXPECT_EQ(Document()->GetSelectedCount(), 4);
}

TEST_F(SelectionTest, SelectingARowTwiceTogglesIt)
{
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"));
    // Letter 3 is "c", because the first row's end is letter 2, so the command works on the second
    // row.
    PutCursor(field, 3);
    Run(QStringLiteral("select row"));
    EXPECT_EQ(Selection(field), QStringLiteral("ab/[cd/]"));
    Run(QStringLiteral("select row"));
    EXPECT_EQ(Selection(field), QStringLiteral("ab/cd/"));
    // The second command leaves nothing behind, neither a letter nor the field.
    EXPECT_FALSE(Document()->HasSelection());
}

TEST_F(SelectionTest, TheCursorSelectsWhatItCrosses)
{
    struct CASE {
        const char* name;
        int from;
        double offset;   // the cursor's click offset at the start
        const char* moves;
        const char* selection;
    };
    // Moving right twice from 1 crosses letters 1 and 2, and moving left again releases letter 2.
    // Going down from 1 lands before "e" at 5, so letters 1 to 4 are taken, the row end among
    // them. In the last case the cursor starts beside the row end, and only that letter is
    // crossed.
    const CASE cases[] = {
        {"right twice", 1, 0, "right,right", "a[bc]/de/"},
        {"back again undoes", 1, 0, "right,right,left", "a[b]c/de/"},
        {"to the row's end", 0, 0, "rowend", "[abc]/de/"},
        {"down a row", 1, 0, "down", "a[bc/d]e/"},
        {"from the free space after a row to the next row takes the row end", 3, 20, "right", "abc[/]de/"},
    };
    for (const CASE& c : cases) {
        // Left-justified rows line up their columns, so a move down from "b" ends at the same
        // column, before "e".
        FIELD* field = OnlyField(QStringLiteral("abc\nde"), DRECT(0, 100, 200, -100), just_left);
        PutCursor(field, c.from);
        if (c.offset != 0.0)
            field->SetCursorOffset(c.offset, 0.0);
        // Each move runs as its own command, so the selection has to grow or shrink from what the
        // earlier moves left.
        for (const QString& move : QString::fromLatin1(c.moves).split(u','))
            Run(QStringLiteral("text_cursor ") + move + QStringLiteral(" -select"));
        EXPECT_EQ(Selection(field), QString::fromLatin1(c.selection)) << c.name;
    }
}

TEST_F(SelectionTest, StyleMatchesUseTheCurrentStyle)
{
    KPTR<FONT> big = MakeFont(CELL_TYPEFACE::Name(), 20.0);
    KPTR<LOOK> red(RunAs<LOOK>(QStringLiteral("look (face @red)")));
    FIELD* field = OnlyField(QStringLiteral("abcd"));
    KPTR<LOOK> plain(static_cast<LOOK*>(At(field, 0)->GetLook()->Clone()));
    // a: the field's style; b: big; c: red; d: big and red.
    At(field, 1)->SetFont(big.get());
    // The qualified name calls DNODE's version directly, without virtual dispatch.
    At(field, 2)->DNODE::SetLook(red.get());
    At(field, 3)->SetFont(big.get());
    At(field, 3)->DNODE::SetLook(red.get());
    // Equivalent objects match, not only the same ones.
    KPTR<FONT> big_again = MakeFont(CELL_TYPEFACE::Name(), 20.0);
    STYLE_LINKS style(big_again.get(), red.get());
    // If red equalled the field's look, the look test would match every letter and prove nothing.
    ASSERT_FALSE(red->IsEquivalent(plain.get()));
    const struct {
        const char* what;
        const char* selection;
    } cases[] = {{"font", "a[b]c[d]/"}, {"look", "ab[cd]/"}, {"style", "abc[d]/"}};
    // Font alone matches b and d, look alone c and d. Style needs both at once, which leaves only
    // d.
    for (const auto& c : cases) {
        // Clears the last case's selection, since all cases share this one field.
        Document()->SelectAll(false);
        Run(QStringLiteral("select ") + QString::fromLatin1(c.what));
        EXPECT_EQ(Selection(field), QString::fromLatin1(c.selection)) << c.what;
    }
}

TEST_F(SelectionTest, UndoPutsTheSelectionBack)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("abc de"));
    PutCursor(field, 4);
    Run(QStringLiteral("select word"));
    Run(QStringLiteral("select row"));
    EXPECT_EQ(Selection(field), QStringLiteral("[abc de/]"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("selecting"));
    // The two commands are separate undo steps, so one undo takes back the row and returns to the
    // word, not to an empty selection.
    undoer->Undo();
    EXPECT_EQ(Selection(field), QStringLiteral("abc [de]/"));
    EXPECT_EQ(Document()->GetSelectedCount(), 2);
}

TEST_F(SelectionTest, TheSelectedTextRunsAcrossFieldsInTreeOrder)
{
    FIELD* first = OnlyField(QStringLiteral("ab\tc"));
    FIELD* second = AddField(QStringLiteral("xy"), DRECT(0, -110, 200, -200));
    KGEN_DOC* document = Document();
    // Letters 1 to 4 are b, the tab, c and the row end. That row end supplies the newline between
    // the two fields' text.
    document->SelectLetters(At(first, 1), At(first, 4));
    document->SelectLetters(At(second, 0), At(second, 0));
    LETTER* from = nullptr;
    LETTER* to = nullptr;
    EXPECT_EQ(document->GetSelectedText(&from, &to, false), QStringLiteral("b\tc\nx"));
    EXPECT_EQ(from, At(first, 1));
    EXPECT_EQ(to, At(second, 0));
    // With true the text stops at the end of the first field that has a selection, and the end
    // letter moves back with it.
    EXPECT_EQ(document->GetSelectedText(&from, &to, true), QStringLiteral("b\tc\n"));
    EXPECT_EQ(to, At(first, 4));
    EXPECT_EQ(k_text(ktest::run_text(QStringLiteral("@selected")).value), QStringLiteral("b\tc\nx"));
}

TEST_F(SelectionTest, RestylingAWholeFieldRestylesTheField)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    FIELD* other = AddField(QStringLiteral("cd"), DRECT(0, -110, 200, -200));
    KPTR<FONT> big = MakeFont(CELL_TYPEFACE::Name(), 20.0);
    KGEN_DOC* document = Document();
    // Letters 0 to 2 are all of this field, row end included, so the field's own font changes too.
    // In the other field only the first letter is selected, so that letter changes and the field
    // keeps its font.
    document->SelectLetters(At(field, 0), At(field, 2));
    document->SelectLetters(At(other, 0), At(other, 0));
    document->ApplyStyleToSelection(big.get(), nullptr, 0);
    EXPECT_TRUE(At(field, 1)->GetFont()->IsEquivalent(big.get()));
    EXPECT_TRUE(field->GetFont()->IsEquivalent(big.get()));
    EXPECT_TRUE(At(other, 0)->GetFont()->IsEquivalent(big.get()));
    EXPECT_FALSE(other->GetFont()->IsEquivalent(big.get()));
}

TEST_F(SelectionTest, TheSelectionBoxOfAFieldsLetters)
{
    FIELD* field = OnlyField(QStringLiteral("abcd"));
    KGEN_DOC* document = Document();
    DRECT box;
    // The result is no sign of success: it is true here, before letters are selected, and false
    // below, where the box is filled from them.
    EXPECT_TRUE(document->GetSelectionBox(box));
    document->SelectLetters(At(field, 1), At(field, 2));
    EXPECT_FALSE(document->GetSelectionBox(box));
    // The selected letters are the second and third cells, so the box runs from one cell width to
    // three.
    EXPECT_NEAR(box.left, cell, 1e-9);
    EXPECT_NEAR(box.right, 3 * cell, 1e-9);
    // Selected letters do not count here: the answer changes only when the field itself is
    // selected.
    EXPECT_TRUE(document->IsFieldWithoutSelection());
    field->SetSelect(true);
    EXPECT_FALSE(document->IsFieldWithoutSelection());
}
} // namespace
