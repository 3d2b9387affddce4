// The commands that edit a graphic's text at once: leading, row exchange and shift,
// kerning, case, bold and the font change of the selection, the detail and background
// shaders, word wrap and grabbing. (What they change of the current style, which the style
// windows keep: tests/editviews/graphic_edit_style_test.cpp.)
#include "klang/execute.h"
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "render/char_class.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/undo_scope.h"
#include "graphic_edit_fixture.h"
#include "video/hardware.h"

#include <cmath>

namespace
{
class GraphicEditTest : public GraphicEditFixture {
protected:
    // Spells a field's letters as one string. IsNewline is asked first, so a newline becomes '/'
    // whatever is_control_code says of it, and other control codes become '|'. The field closes
    // its last row with a newline of its own: "ab\ncd\nef" gives "ab/cd/ef/".
    static QString Codes(FIELD* field)
    {
        QString codes;
        for (LETTER* letter : Letters(field))
            codes += letter->IsNewline() ? u'/' : is_control_code(letter->Code()) ? u'|' : QChar(letter->Code());
        return codes;
    }

    // The layout is brought up to date first. Without that, a call after a command could still
    // give the rows from before it.
    static std::vector<double> Baselines(FIELD* field)
    {
        field->LayoutIfNeeded();
        std::vector<double> baselines;
        for (const LAID_ROW& row : Rows(field))
            baselines.push_back(row.baseline);
        return baselines;
    }

    // The world kerning a letter's font adds.
    static double KerningOf(LETTER* letter)
    {
        // The font keeps kerning as a percentage of its horizontal scale: with a scale of 10, a
        // kerning of 60 adds 6 world units.
        FONT* font = letter->GetFont();
        return font->kerning * font->GetScaleX() / 100.0;
    }
};

TEST_F(GraphicEditTest, LeadingSpreadsTheRowsOfTheRangeAroundThePivotRow)
{
    // The first case shares 12 over three gaps, so each row drops 4 more than the one above it. In
    // the second the cursor is in row "b", which stays, and the gaps of 3 open to both sides. With
    // select, letters 2 and 4 mark rows "b" and "c". Going up, "c" stays and only "b" rises by 5.
    // Going down, "b" stays, "c" drops by 5 and the unselected "d" drops with it.
    struct CASE {
        const char* what;
        const char* command;
        int cursor;                     // the cursor letter (the pivot without select)
        std::vector<int> selected;      // letters selected first
        std::vector<double> moved;      // how far each baseline moves (y up)
    };
    // Rows "a", "b", "c", "d": letters 0, 2, 4, 6 and their newlines 1, 3, 5, 7.
    const CASE cases[] = {
        {"total over three gaps", "leading 12 individual=0", 0, {}, {0, -4, -8, -12}},
        {"each gap, pivot second row", "leading 3", 2, {}, {3, 0, -3, -6}},
        {"direction plays no part without select", "leading 3 direction=down", 2, {}, {3, 0, -3, -6}},
        {"select up keeps the last selected row", "leading 5 select=1 direction=up", 0, {2, 4}, {0, 5, 0, 0}},
        {"select down keeps the first selected row", "leading 5 select=1 direction=down", 0, {2, 4}, {0, 0, -5, -5}},
        {"select without a selection does nothing", "leading 5 select=1", 0, {}, {0, 0, 0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the field of the case before, so that each command meets one field only.
        Document()->GetRoot()->DetachChildren();
        FIELD* field = Field(QStringLiteral("a\nb\nc\nd"), c.cursor);
        Select(field, c.selected);
        const std::vector<double> before = Baselines(field);
        ASSERT_EQ(before.size(), 4u);
        Run(QString::fromLatin1(c.command));
        const std::vector<double> after = Baselines(field);
        ASSERT_EQ(after.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(after[i] - before[i], c.moved[i], 1e-9) << "row " << i;
        // Clears the selection, which the next case must not inherit: its commands depend on what
        // is selected.
        Document()->SelectAll(false);
    }
}

TEST_F(GraphicEditTest, LeadingOfOneRowChangesNothingButStillTellsTheViews)
{
    FIELD* field = Field(QStringLiteral("abc"));
    const std::vector<double> before = Baselines(field);
    // Made after the field, so that the hints of setting it up are not recorded.
    HINT_LISTENER listener({HINT_LAYER_TEXT_CHANGED});
    Run(QStringLiteral("leading 10"));
    // Compared exactly, without a tolerance: with no gap to widen, the baseline must not be
    // touched at all.
    EXPECT_EQ(Baselines(field), before);
    // The listener gives the hint's number and its value, here the layer number of the field. The
    // list has one entry, so the views are told exactly once.
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9279:%1").arg(Document()->GetLayerNumber(field))});
}

TEST_F(GraphicEditTest, RowExchangeSwapsTheContentsOfTwoRowsAndTheCursorStaysWithItsText)
{
    // Letters 0 to 2 are "ab" and its newline, 3 to 5 "cd", 6 to 8 "ef". Without a direction the
    // row changes places with the one below: from letter 0, "ab" goes under "cd" and the cursor is
    // still at 'a', now in row 1. From letter 2, a newline, the cursor ends on a newline in row 1
    // too.
    struct CASE {
        const char* command;
        int cursor;
        const char* codes;
        char16_t cursor_code;   // the code of the cursor letter afterwards ('/' a newline)
        int cursor_row;         // the row it is in afterwards
    };
    // "ab/cd/ef/": rows "ab", "cd", "ef".
    const CASE cases[] = {
        {"row_exchange", 0, "cd/ab/ef/", u'a', 1},
        {"row_exchange up", 3, "cd/ab/ef/", u'c', 0},
        {"row_exchange up", 0, "ab/cd/ef/", u'a', 0},     // the first row has none above
        {"row_exchange down", 6, "ab/cd/ef/", u'e', 2},   // the last row has none below
        {"row_exchange down", 2, "cd/ab/ef/", u'/', 1},   // on a row end: the other row's end
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.cursor));
        Document()->GetRoot()->DetachChildren();
        FIELD* field = Field(QStringLiteral("ab\ncd\nef"), c.cursor);
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(Codes(field), QString::fromLatin1(c.codes));
        LETTER* cursor = Document()->GetCursorLetter();
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->IsNewline() ? u'/' : cursor->Code(), c.cursor_code);
        // The exchange may leave the layout out of date, and the row number is only asked for once
        // it has been renewed.
        field->LayoutIfNeeded();
        EXPECT_EQ(cursor->Row(), c.cursor_row) << RowTexts(field).toStdString();
    }
}

TEST_F(GraphicEditTest, ShiftRowMovesTheCursorRowAndTheRowsAfterItUp)
{
    // Letter 2 is the "b" of the second row, so the first row must stay while the second and third
    // rise by the full 7 each.
    FIELD* field = Field(QStringLiteral("a\nb\nc"), 2);
    const std::vector<double> before = Baselines(field);
    Run(QStringLiteral("shift_row 7"));
    const std::vector<double> after = Baselines(field);
    EXPECT_NEAR(after[0] - before[0], 0.0, 1e-9);
    EXPECT_NEAR(after[1] - before[1], 7.0, 1e-9);
    EXPECT_NEAR(after[2] - before[2], 7.0, 1e-9);
    // The shift also leaves the field's vertical setting at just_off.
    EXPECT_EQ(field->GetVertical(), just_off);
}

TEST_F(GraphicEditTest, KerningSharesTheAmountBetweenTheSelectedLettersOfARow)
{
    struct CASE {
        const char* what;
        std::vector<int> selected;
        std::vector<double> kerning;   // letters 0 .. 5 of "ab\tcde"
    };
    // The amount of 6 is divided by the number of selected letters less one, and the last of them
    // gets none. Letters 0, 1, 3 and 4 make four, so three of them take 2 each. In the last case
    // the tab at 2 does not count: "b" and "c" remain, and "b" takes all 6. A single letter has no
    // other to share with and takes the whole.
    const CASE cases[] = {
        {"one letter takes the whole amount", {1}, {0, 6, 0, 0, 0, 0}},
        {"the last of four takes nothing", {0, 1, 3, 4}, {2, 2, 0, 2, 0, 0}},
        {"the tab is neither counted nor kerned", {1, 2, 3}, {0, 6, 0, 0, 0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Document()->GetRoot()->DetachChildren();
        FIELD* field = Field(QStringLiteral("ab\tcde"));
        Select(field, c.selected);
        Run(QStringLiteral("kern 6"));
        const std::vector<LETTER*> letters = Letters(field);
        for (size_t i = 0; i < c.kerning.size(); ++i)
            EXPECT_NEAR(KerningOf(letters[i]), c.kerning[i], 1e-9) << "letter " << i;
        // The letters selected here would otherwise still be selected when the next case runs.
        Document()->SelectAll(false);
    }
}

TEST_F(GraphicEditTest, KerningLeftMovesTheKernedLettersBack)
{
    FIELD* field = Field(QStringLiteral("abc"));
    Select(field, {1});
    Run(QStringLiteral("kern 5 direction=left"));
    LETTER* b = Letters(field)[1];
    // The direction does not change the sign of the font's kerning, which is 5 as for a kern to
    // the right. What differs is the letter's own offset, moved back by the same 5, while the
    // letter before it stays.
    EXPECT_NEAR(KerningOf(b), 5.0, 1e-9);
    EXPECT_NEAR(b->Tx(), -5.0, 1e-9);
    EXPECT_NEAR(Letters(field)[0]->Tx(), 0.0, 1e-9);
}

TEST_F(GraphicEditTest, KerningWithoutAFieldChangesAndTellsNothing)
{
    Document()->GetRoot()->DetachChildren();
    HINT_LISTENER listener({HINT_LAYER_TEXT_CHANGED});
    Run(QStringLiteral("kern 5"));
    // Asked after the command, so it also shows that kern did not make a field for itself.
    EXPECT_EQ(Document()->GetCurrentField(KGEN_DOC::field_look), nullptr);
    EXPECT_TRUE(listener.Take().isEmpty());
}

TEST_F(GraphicEditTest, CaseChangesTheSelectionElseTheCurrentFieldOnly)
{
    FIELD* first = Field(QStringLiteral("one two"));
    FIELD* second = Field(QStringLiteral("three"));
    // Making the second field put the cursor into it. It goes back to the first, so the command
    // has to follow the cursor and not the field made last.
    Letters(first)[0]->MakeCurrent(false);
    Run(QStringLiteral("case upper"));
    // The space at the end is not in the text given to the field: GetText adds one after the last
    // word.
    EXPECT_EQ(first->GetText(), QStringLiteral("ONE TWO "));
    EXPECT_EQ(second->GetText(), QStringLiteral("three "));
    EXPECT_FALSE(Document()->GetSelectedCount());

    // The cursor is still in the first field while the selection lies in the second, so this shows
    // that a selection wins over the current field. Letters 1 and 2 are "h" and "r". Whatever
    // capitalize leaves of them, upper makes both capitals, and the rest of the word keeps its
    // case.
    Select(second, {1, 2});
    Run(QStringLiteral("case capitalize"));
    Run(QStringLiteral("case upper"));
    EXPECT_EQ(second->GetText(), QStringLiteral("tHRee "));
    EXPECT_EQ(first->GetText(), QStringLiteral("ONE TWO "));
}

TEST_F(GraphicEditTest, FontChangeChangesOnlyWhatDiffersOfTheSelectedText)
{
    FIELD* field = Field(QStringLiteral("abc"));
    std::vector<LETTER*> letters = Letters(field);
    HINT_LISTENER listener({HINT_LAYER_TEXT_CHANGED});
    // Without a selection nothing changes.
    Run(QStringLiteral("font_change Arial 20"));
    EXPECT_EQ(letters[0]->GetFont()->size, 10.0);
    EXPECT_TRUE(listener.Take().isEmpty());

    Select(field, {0, 1});
    // An empty name and a size of 0 mean no change. The font's serial shows that the letter's font
    // was left alone, which equal values would not prove.
    const uint32_t stamp = letters[0]->GetFont()->Serial();
    Run(QStringLiteral("font_change \"\" 0"));
    EXPECT_EQ(letters[0]->GetFont()->Serial(), stamp);
    // A name that differs only in case is another name.
    Run(QStringLiteral("font_change \"cells (kavo)\" 20"));
    EXPECT_EQ(letters[0]->GetFont()->typeface_name, QStringLiteral("cells (kavo)"));
    EXPECT_EQ(letters[1]->GetFont()->size, 20.0);
    EXPECT_EQ(letters[2]->GetFont()->size, 10.0);
    // Counts what came since the last Take, so over both font_change commands run with the
    // selection.
    EXPECT_EQ(listener.Take().size(), 2);
}

// A layer clicked with the arrow tool is selected by itself ("layer_select" deselects its
// children): the selection holds the field and none of its letters, so a change of font
// takes the field's own font, and its letters keep theirs.
TEST_F(GraphicEditTest, FontChangeOfASelectedLayerTakesTheFieldsFontAndLeavesItsLetters)
{
    FIELD* field = Field(QStringLiteral("ab"));
    Run(QStringLiteral("layer_select layer %1").arg(field->GetDocument()->GetLayerNumber(field)));
    // Checked first, since without the layer selected the command would have nothing to change and
    // the size below would fail for another reason.
    ASSERT_TRUE(field->IsSelected());
    Run(QStringLiteral("font_change \"\" 20"));
    EXPECT_EQ(field->GetFont()->size, 20.0);
    for (LETTER* letter : Letters(field))
        EXPECT_EQ(letter->GetFont()->size, 10.0);
}

TEST_F(GraphicEditTest, BackgroundWordWrapAndGrabOptionsGoToTheirOwners)
{
    FIELD* field = Field(QStringLiteral("ab"));
    KGEN_DOC* document = Document();
    Run(QStringLiteral("background_shader (rgb 0 0 100)"));
    EXPECT_FALSE(document->IsBackgroundHidden());
    ASSERT_NE(document->GetBackgroundShader(), nullptr);
    // Hiding takes no shader. The call before it shows that setting one leaves the background
    // visible.
    Run(QStringLiteral("background_shader -hide"));
    EXPECT_TRUE(document->IsBackgroundHidden());

    Run(QStringLiteral("wordwrap off"));
    EXPECT_FALSE(field->GetWordWrap());
    Run(QStringLiteral("wordwrap"));
    EXPECT_TRUE(field->GetWordWrap());

    HARDWARE* hardware = get_hardware();
    ASSERT_NE(hardware, nullptr);
    // The hardware object outlives this test, so both values are kept here and put back at the
    // end. Other tests would otherwise run with the options set below.
    const int32_t alpha = hardware->in_alpha;
    const int32_t shaped = hardware->in_shaped;
    HINT_LISTENER listener({9312}, channel_notifier());
    Run(QStringLiteral("grab_alpha_options -in_alpha -in_shaped"));
    EXPECT_EQ(hardware->in_alpha, 1);
    EXPECT_EQ(hardware->in_shaped, 1);
    // The hint's value holds both options: in_alpha in the low 16 bits and in_shaped above them,
    // so both set give 65536 + 1 = 65537. With in_alpha alone it is 1.
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9312:65537")});
    // An option left out is switched off, not kept: each call sets both values.
    Run(QStringLiteral("grab_alpha_options -in_alpha"));
    EXPECT_EQ(hardware->in_shaped, 0);
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9312:1")});
    hardware->in_alpha = alpha;
    hardware->in_shaped = shaped;

    // Nothing here reads input video: grab makes sure of a title and raises nothing, so a
    // macro goes on (the program's log says what it did not do).
    EXPECT_EQ(ErrorOf(QStringLiteral("grab -two_frames")), QStringLiteral("no error"));
    EXPECT_NE(get_kgen_doc(), nullptr);
}

TEST_F(GraphicEditTest, EachEditIsOneUndoStepTitledByItsTable)
{
    UNDO_SCOPE undoer;
    FIELD* field = Field(QStringLiteral("a\nb"));
    // Taken before the command and compared exactly after the undo, so the rows must return to the
    // very same baselines.
    const std::vector<double> before = Baselines(field);
    Run(QStringLiteral("leading 6"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("leading adjustment"));
    undoer->Undo();
    EXPECT_EQ(Baselines(field), before);

    Select(field, {0});
    Run(QStringLiteral("kern 4"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("kerning"));
    // One Undo must take back the whole kern. The letters are then fetched from the field again
    // instead of being kept from before the undo.
    undoer->Undo();
    EXPECT_NEAR(KerningOf(Letters(field)[0]), 0.0, 1e-9);
}
} // namespace
