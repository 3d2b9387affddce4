// Tab lists: the "tablist" command and its command text, the strict order of stops,
// @tablist, "tab_set" and "tab_clear" at the cursor with their undo, and the cursor's tab
// columns (going to a column adds the tabs a row lacks).
#include "edit_fixture.h"

#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"
#include "support/language_support.h"

#include <vector>

namespace
{
// The stops are positions in per cent of the field's width, so the expected numbers in these tests
// depend on the box that OnlyField makes, 200 wide unless a test gives another.
class TabListTest : public EditTest {
protected:
    static std::vector<TAB_STOP> Stops(const TABLIST* list)
    {
        // A missing list reads as no stops, so a test can compare the result without checking the
        // pointer first.
        return list ? list->Stops() : std::vector<TAB_STOP>{};
    }
    // The field's stops set as command text, as the operator would.
    void SetStops(const char* text)
    {
        // The assignment goes to the current field, so the field has to be made before this is
        // called.
        Run(QStringLiteral("@tablist = tablist ") + QString::fromLatin1(text));
    }
};

TEST_F(TabListTest, TheTablistCommandReadsTypesAndPositions)
{
    // The decimal character is checked in each case, so a text without decimal_tab also shows the
    // default, a full stop.
    struct CASE {
        const char* name;
        const char* text;
        std::vector<TAB_STOP> stops;
        char16_t decimal;
    };
    const CASE cases[] = {
        {"a type holds for the positions after it", "tablist left 10 20 right 80",
         {{tc_left, 10}, {tc_left, 20}, {tc_right, 80}}, u'.'},
        {"left at first; prefixes name types", "tablist 5 c 30 d 60", {{tc_left, 5}, {tc_center, 30}, {tc_decimal, 60}},
         u'.'},
        {"a text that names no type is a number", "tablist \"12.5\" right \"40\"", {{tc_left, 12.5}, {tc_right, 40}},
         u'.'},
        {"the decimal character is the text's first", "tablist decimal 50 decimal_tab=\",;\"", {{tc_decimal, 50}},
         u','},
        {"no list, no stops", "tablist", {}, u'.'},
    };
    for (const CASE& c : cases) {
        TABLIST* list = RunAs<TABLIST>(QString::fromLatin1(c.text));
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(Stops(list), c.stops) << c.name;
        EXPECT_EQ(list->DecimalChar(), c.decimal) << c.name;
    }
}

TEST_F(TabListTest, StopsSortByPositionWithoutRounding)
{
    // Stops less than a percent apart keep their true order; equal ones their given order.
    TABLIST* list = RunAs<TABLIST>(QStringLiteral("tablist 51 50.7 right 50.2 49.9 center 50.2"));
    ASSERT_NE(list, nullptr);
    // The first two stops are left by default, and "right" also holds for the 49.9 after it.
    // Sorted by rounded values, 50.2 and 49.9 would both count as 50 and stay in the wrong order.
    // The two stops at 50.2 are truly equal, so right stays before center, as given.
    EXPECT_EQ(Stops(list), (std::vector<TAB_STOP>{
                               {tc_right, 49.9}, {tc_right, 50.2}, {tc_center, 50.2}, {tc_left, 50.7}, {tc_left, 51}}));
}

TEST_F(TabListTest, TheCommandTextRebuildsTheList)
{
    TABLIST* list = RunAs<TABLIST>(QStringLiteral("tablist left 10 20 right 80 decimal_tab=\",\""));
    ASSERT_NE(list, nullptr);
    // Holds the first list while more commands run, since it is compared with the rebuilt one at
    // the end.
    KPTR<TABLIST> hold(list);
    const ktest::TEXT_RESULT result =
        ktest::run_text(QStringLiteral("obj2str (tablist left 10 20 right 80 decimal_tab=\",\")"));
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const QString written = k_text(result.value);
    // The type is written where it changes only.
    EXPECT_EQ(written.count(QStringLiteral("left")), 0) << written.toStdString();
    // Left is the type a list starts with, so 10 and 20 need no word; "right" is written once,
    // before 80.
    EXPECT_EQ(written.count(QStringLiteral("right")), 1) << written.toStdString();
    TABLIST* again = RunAs<TABLIST>(written);
    ASSERT_NE(again, nullptr) << written.toStdString();
    EXPECT_TRUE(again->IsEquivalent(list));
}

TEST_F(TabListTest, AtTablistIsTheCurrentFieldsList)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    // The pointers are compared, so @tablist must give the field's own list and not an equal copy.
    // The same is asked again after an assignment.
    EXPECT_EQ(Run(QStringLiteral("@tablist")), field->GetTabList());
    SetStops("right 30");
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_right, 30}}));
    EXPECT_EQ(Run(QStringLiteral("@tablist")), field->GetTabList());
    EXPECT_TRUE(ErrorOf(QStringLiteral("@tablist = 5")).contains(QStringLiteral("Invalid assignment")));
    // The refused assignment must leave the earlier stop in place and not clear the list first.
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_right, 30}}));
}

// With cells 5 wide in a box of 200, "def" runs from 20 to 35, which is 10 to 17.5 per cent. That
// gives 10 for left, 17.5 for right and the middle, 13.75, for center. In "abc d.f" the full stop
// is the sixth cell and starts at 25, or 12.5 per cent.
TEST_F(TabListTest, TabSetPutsAStopWhereTheCursorTextAligns)
{
    struct CASE {
        const char* type;
        const char* text;
        int cursor;
        TAB_STOP stop;
    };
    // Box 0 to 200: one cell is 2.5 per cent; "d" of "abc def" starts at 20.
    const CASE cases[] = {
        {"left", "abc def", 4, {tc_left, 10}},
        {"center", "abc def", 4, {tc_center, 13.75}},
        {"right", "abc def", 4, {tc_right, 17.5}},
        {"decimal", "abc d.f", 4, {tc_decimal, 12.5}},
        // No decimal character up to the next control code: the right edge of the text.
        {"decimal", "abc def", 4, {tc_decimal, 17.5}},
    };
    for (const CASE& c : cases) {
        // A new field for each case, so the one stop found was set by this command.
        FIELD* field = OnlyField(QString::fromLatin1(c.text));
        PutCursor(field, c.cursor);
        Run(QStringLiteral("tab_set ") + QString::fromLatin1(c.type));
        EXPECT_EQ(Stops(field->GetTabList()), std::vector<TAB_STOP>{c.stop}) << c.type << " in " << c.text;
    }
    // A second stop goes in its place in the order.
    FIELD* field = OnlyField(QStringLiteral("abc def"));
    PutCursor(field, 4);
    Run(QStringLiteral("tab_set"));
    PutCursor(field, 1);
    // No type is named, so the stop is left. Cursor 1 lies at 2.5 per cent, and although set
    // second, the stop comes before the one at 10.
    Run(QStringLiteral("tab_set"));
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 2.5}, {tc_left, 10}}));
}

TEST_F(TabListTest, TabClearRemovesTheStopTheCursorFollowsAndUndoBringsItBack)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("ab\tcd\tef"));
    // The 70 takes over the type right from the stop before it, which is why it is expected as a
    // right stop.
    SetStops("left 20 right 50 70");
    PutCursor(field, 6);   // after the second tab
    Run(QStringLiteral("tab_clear"));
    // Index 6 is the "e", behind the tabs at 2 and 5. It follows the second tab, so the second
    // stop, 50, is the one removed.
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 20}, {tc_right, 70}}));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("tab clear"));
    undoer->Undo();
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 20}, {tc_right, 50}, {tc_right, 70}}));

    // Index 1 comes before the first tab, so there is no stop to clear and the command reports it.
    // With -all the cursor's place does not matter.
    PutCursor(field, 1);
    EXPECT_TRUE(ErrorOf(QStringLiteral("tab_clear")).contains(QStringLiteral("Must be on a tab stop to clear it")));
    Run(QStringLiteral("tab_clear -all"));
    EXPECT_EQ(field->GetTabCount(), 0);
    undoer->Undo();
    // Clearing all the stops is one undo step: a single Undo brings back the three.
    EXPECT_EQ(field->GetTabCount(), 3);
}

TEST_F(TabListTest, TabSetIsOneUndoStepAndRefusesAnEmptyBox)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("abc def"));
    PutCursor(field, 4);
    Run(QStringLiteral("tab_set center"));
    EXPECT_EQ(field->GetTabCount(), 1);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("tab"));
    undoer->Undo();
    EXPECT_EQ(field->GetTabCount(), 0);
    // After the undo @tablist must still lead to the field's own list, now empty.
    EXPECT_EQ(Run(QStringLiteral("@tablist")), field->GetTabList());

    // Left and right are both 10, so the box has no width and a position in per cent of it can't
    // be worked out.
    FIELD* thin = OnlyField(QStringLiteral("a"), DRECT(10, 100, 10, -100));
    EXPECT_TRUE(ErrorOf(QStringLiteral("tab_set")).contains(QStringLiteral("Field box too small for tabs")));
    EXPECT_EQ(thin->GetTabCount(), 0);
}

TEST_F(TabListTest, DraggingAStopMovesItAsOneUndoStep)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("a\tb\tc"));
    SetStops("left 20 right 40");
    PutCursor(field, 3);   // the second tab
    move_tab_stop(10.0, false);   // 10 of the row's 200: 5 per cent
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 20}, {tc_right, 45}}));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("tab"));
    undoer->Undo();
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 20}, {tc_right, 40}}));
    // Only a tab at the cursor has a stop to move.
    PutCursor(field, 0);
    move_tab_stop(10.0, false);
    EXPECT_EQ(Stops(field->GetTabList()), (std::vector<TAB_STOP>{{tc_left, 20}, {tc_right, 40}}));
}

TEST_F(TabListTest, LettersKnowTheirTabColumns)
{
    FIELD* field = OnlyField(QStringLiteral("a\tb\tc\nd"));
    SetStops("left 20 center 50 right 80");
    // The tab columns come from the layout, so it has to be up to date before the letters are
    // asked.
    field->LayoutIfNeeded();
    LETTER* second_tab = At(field, 3);
    // A tab's number counts from 1 and includes the tab itself, while the index before it counts
    // only earlier tabs: 2 and 1 for the tab at index 3.
    EXPECT_EQ(second_tab->GetTabNumber(), 2);
    EXPECT_EQ(second_tab->GetTabIndexBefore(), 1);
    EXPECT_EQ(second_tab->GetAlignType(), tc_center);
    EXPECT_EQ(At(field, 4)->GetTabIndexBefore(), 2);
    EXPECT_EQ(At(field, 0)->GetTabCountInRow(), 2);
    // Index 6 is the "d" after the line break. Counts are kept row by row, so the two tabs of the
    // first row don't show here.
    EXPECT_EQ(At(field, 6)->GetTabCountInRow(), 0);
    EXPECT_EQ(At(field, 0)->GetAlignType(), 0);
    EXPECT_EQ(At(field, 2)->FindTabTarget(), At(field, 3));
    // The search goes to the next tab, or to the end of the row when none is left: the line break
    // at index 5 finds itself.
    EXPECT_EQ(At(field, 5)->FindTabTarget(), At(field, 5));
}

TEST_F(TabListTest, GoingToAColumnSelectsItsTextOrAddsTheTabsTheRowLacks)
{
    FIELD* field = OnlyField(QStringLiteral("a\tbb\tc"));
    SetStops("20 40 60 80");
    KGEN_DOC* document = Document();
    // Columns count from 0, so column 1 is the text after the first tab. In these strings ">"
    // stands for a tab and the brackets enclose the selection.
    document->GotoTabColumn(1);
    EXPECT_EQ(CursorIndex(field), 2);
    EXPECT_EQ(Selection(field), QStringLiteral("a>[bb]>c/"));

    document->SelectAll(false);
    document->GotoTabColumn(4);
    // Column 4 needs four tabs before it and the row has two, so two are added after the "c". The
    // cursor ends behind them, at index 8.
    EXPECT_EQ(Codes(field), QStringLiteral("a>bb>c>>/"));
    EXPECT_EQ(CursorIndex(field), 8);

    // The cursor's walks from column to column.
    PutCursor(field, 0);
    Run(QStringLiteral("text_cursor nexttab"));
    EXPECT_EQ(CursorIndex(field), 2);
    Run(QStringLiteral("text_cursor nexttab"));
    EXPECT_EQ(CursorIndex(field), 5);
    Run(QStringLiteral("text_cursor prevtab"));
    EXPECT_EQ(CursorIndex(field), 2);
}

TEST_F(TabListTest, WithoutStopsTheTabKeyGoesFromFieldToField)
{
    FIELD* first = OnlyField(QStringLiteral("one"));
    // The box starts below the first one's, so the second field comes next in the walk.
    FIELD* second = AddField(QStringLiteral("two"), DRECT(0, -110, 200, -200));
    KGEN_DOC* document = Document();
    Run(QStringLiteral("text_cursor nexttab"));
    EXPECT_EQ(document->GetCurrentNode(), second->GetFirstLetter(false));
    // From the last field the walk goes round to the first again.
    Run(QStringLiteral("text_cursor nexttab"));
    EXPECT_EQ(document->GetCurrentNode(), first->GetFirstLetter(false));
    // In typeover the whole field is taken, ready to be typed over.
    document->SetInsertModeValue(0);
    document->GotoTabColumn(0);
    document->CursorNextTabColumn();
    // The cursor stands on the field's last letter, its end code, and the selection takes that in
    // along with the text.
    EXPECT_EQ(document->GetCurrentNode(), second->GetLastLetter(false));
    EXPECT_EQ(Selection(second), QStringLiteral("[two/]"));
}
} // namespace
