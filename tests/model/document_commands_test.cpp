// The document-level commands and queries of the title document: centred rows, tabs to
// spacers, layer order by position, full-screen rectangles, the layer edit, the typing
// mode and the associations, the counts and bounds, and the title document's system
// variables.
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "text_fixture.h"
#include "pixels/video_raster.h"
#include "core/rescalable.h"

namespace
{
class DocumentCommandsTest : public AttachedTextTest {
protected:
    // The box runs from 0 to right across and from 100 down to -100, so right is also the row
    // width that wrapping has to fit.
    FIELD* Field(const QString& text, double right = 400.0)
    {
        KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
        return AttachedField(DRECT(0, 100, right, -100), font.get(), text);
    }

    // Gives one character per letter, with a sign for each code a test looks for. The three named
    // codes are tested before the general control test so that they keep their own signs; other
    // control codes become '|'. The field's closing newline is included, which is why "a\tb" ends
    // in '/'.
    static QString Codes(FIELD* field)
    {
        QString codes;
        for (LETTER* letter : Letters(field)) {
            const char16_t code = letter->Code();
            codes += code == tc_newline ? u'/' : code == tc_centerrow ? u'^' : code == tc_spacer ? u'_'
                     : is_control_code(code) ? u'|' : QChar(code);
        }
        return codes;
    }

    // A shown, unlocked rectangle of the box as the graphic's last layer.
    RECTANGLE* Rectangle(double top, double left, const char* name)
    {
        // The fbox numbers go top, bottom, left, right, and y grows upwards, so the bottom is top
        // - 20. Rectangle(100, 200, "A") gives "fbox 100 80 200 220", a square of 20 units.
        return RunAs<RECTANGLE>(QStringLiteral("rectangle (fbox %1 %2 %3 %4) layer_name=\"%5\"")
                                    .arg(top)
                                    .arg(top - 20)
                                    .arg(left)
                                    .arg(left + 20)
                                    .arg(QString::fromLatin1(name)));
    }

    // Walks the layers from the first one on and joins their names in that order. Unnamed layers
    // are left out, so a test has to name the ones it wants to follow.
    QString LayerNames()
    {
        QStringList names;
        for (LAYER* layer = Document()->GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
            QString name;
            layer->GetLayerName(name);
            if (!name.isEmpty())
                names << name;
        }
        return names.join(QLatin1Char(' '));
    }
};

TEST_F(DocumentCommandsTest, CenterRowTakesTheAlignmentCodesOutAndPutsOneCentreCodeIn)
{
    // The literal is split after each hex escape because the c and d that follow are hex digits
    // themselves and would be read as part of the code.
    FIELD* field = Field(QStringLiteral("a\tb\x03" "c\x05" "d\ne"));
    // Every letter gets an offset, in both rows, so that the checks below can tell a reset limited
    // to the current row from one that reaches the whole field.
    for (LETTER* letter : Letters(field))
        if (!letter->IsNewline())
            letter->SetOffsets(4.0, 0.0);
    // The command works on the row of the current letter, here the first one.
    Letters(field)[0]->MakeCurrent(false);
    Run(QStringLiteral("center_row off"));
    EXPECT_EQ(Codes(field), QStringLiteral("abcd/e/"));
    // With the three codes gone, letters 0 to 3 are a, b, c and d, and letter 4 is the newline.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Letters(field)[size_t(i)]->Tx(), 0.0) << i;
    // Letter 5 is the e of the second row, whose offset must survive.
    EXPECT_EQ(Letters(field)[5]->Tx(), 4.0);
    EXPECT_FALSE(Document()->IsRowCentered());

    Run(QStringLiteral("center_row"));
    EXPECT_EQ(Codes(field), QStringLiteral("^abcd/e/"));
    EXPECT_TRUE(Document()->IsRowCentered());
    // Once more: the old centre code goes, one new one comes.
    Run(QStringLiteral("center_row on"));
    EXPECT_EQ(Codes(field), QStringLiteral("^abcd/e/"));
}

TEST_F(DocumentCommandsTest, CenterRowOnASoftlyWrappedRowMakesItsEndsHard)
{
    // Six cells of 5 units fit on a row of 30: "aaaa bbbb cccc" wraps after each word.
    FIELD* field = Field(QStringLiteral("aaaa bbbb cccc"), 30.0);
    field->SetWordWrap(true);
    field->LayoutIfNeeded();
    ASSERT_EQ(RowTexts(field), QStringLiteral("[aaaa ][bbbb ][cccc/]"));
    // Letters 0 to 4 are "aaaa " and the next row starts at 5, so letter 6 is the second b, inside
    // the middle row.
    Letters(field)[6]->MakeCurrent(false);
    Run(QStringLiteral("center_row"));
    field->LayoutIfNeeded();
    // The soft break before the row turns its space into a newline, while the row itself keeps its
    // space and gains a newline after it. RowTexts shows the centre code as '|', where Codes shows
    // '^'.
    EXPECT_EQ(RowTexts(field), QStringLiteral("[aaaa/][|bbbb /][cccc/]"));
}

TEST_F(DocumentCommandsTest, TabsToSpacersKeepsEveryTabsWidth)
{
    FIELD* field = Field(QStringLiteral("a\tb"));
    field->LayoutIfNeeded();
    // Taken after a layout and before the command. One tab becomes one spacer, so b is still
    // letter 2 afterwards and the two positions can be compared directly.
    const double b = Letters(field)[2]->PenX();
    Run(QStringLiteral("tabs_to_spacers"));
    EXPECT_EQ(Codes(field), QStringLiteral("a_b/"));
    field->LayoutIfNeeded();
    EXPECT_NEAR(Letters(field)[2]->PenX(), b, 1e-9);
}

TEST_F(DocumentCommandsTest, ReorderLayersReadsInBandsOfFiveUnits)
{
    struct CASE {
        const char* direction;
        const char* order;
    };
    // Horizontally, A and B share a band (100 and 103) and go by left edge, B at 0 before A at
    // 200, with C in the band below. Vertically, B and C share the left edge 0 and go by top, 103
    // before 50, and A comes last.
    const CASE cases[] = {
        // Tops 100, 103 and 50; lefts 200, 0 and 0.
        {"horizontally", "B A C"},
        {"vertically", "B C A"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.direction);
        // Clears the layers so that each case starts from the creation order A, B, C and not from
        // the result of the case before.
        Document()->GetRoot()->DetachChildren();
        Rectangle(100, 200, "A");
        Rectangle(103, 0, "B");
        Rectangle(50, 0, "C");
        // Made after the rectangles, so the single notice expected below comes from the command
        // and not from adding layers.
        HINT_LISTENER listener({HINT_LAYER_LIST_CHANGED});
        Run(QStringLiteral("reorder_layers %1").arg(QString::fromLatin1(c.direction)));
        EXPECT_EQ(LayerNames(), QString::fromLatin1(c.order));
        EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9289:0")});
    }
    // A chain of tops 4 apart: a band is measured from its top layer, so the order is
    // settled (the pairwise rule would chase its tail).
    Document()->GetRoot()->DetachChildren();
    Rectangle(100, 0, "X");
    Rectangle(104, 20, "Y");
    Rectangle(108, 10, "Z");
    Run(QStringLiteral("reorder_layers horizontally"));
    // The first band starts at Z's top, 108. Y at 104 falls within it and X at 100 does not, so Z
    // (left 10) precedes Y (left 20) and X follows, although its left edge is 0.
    EXPECT_EQ(LayerNames(), QStringLiteral("Z Y X"));
    Run(QStringLiteral("reorder_layers horizontally"));
    EXPECT_EQ(LayerNames(), QStringLiteral("Z Y X"));
}

TEST_F(DocumentCommandsTest, FullScreenReplacesASelectedRectangleOfAnUnlockedLayer)
{
    KGEN_DOC* document = Document();
    KPTR<RECTANGLE> locked(Rectangle(10, 10, "L"));
    locked->SetLocked(true);
    // Selected after it became current: a layer that becomes current clears the selection.
    document->SetCurrentNode(locked.get());
    locked->SetSelect(true);
    Run(QStringLiteral("full_screen"));
    EXPECT_TRUE(document->ContainsNode(locked.get()));
    // Cleared so that this rectangle plays no part in the cases that follow.
    locked->SetSelect(false);

    // A field selected first: nothing.
    FIELD* field = Field(QStringLiteral("x"));
    // The smart pointer keeps the rectangle alive once the command has taken it out of the
    // document; its look is still read afterwards.
    KPTR<RECTANGLE> plain(Rectangle(30, -40, "P"));
    document->SetCurrentNode(plain.get());
    field->SetSelect(true);
    plain->SetSelect(true);
    Run(QStringLiteral("full_screen"));
    EXPECT_TRUE(document->ContainsNode(plain.get()));
    field->SetSelect(false);

    // Read while the rectangle is still in the document, because the replacement is expected at
    // this same layer number.
    const int number = document->GetLayerNumber(plain.get());
    Run(QStringLiteral("full_screen"));
    EXPECT_FALSE(document->ContainsNode(plain.get()));
    auto* full = dynamic_cast<RECTANGLE*>(document->GetLayer(number));
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->IsSelected());
    // The new rectangle keeps the old one's look and takes only its box from the world box, edge
    // for edge.
    EXPECT_EQ(full->GetLook(), plain->GetLook());
    const DRECT& box = full->GetBox();
    const DRECT world = current_world_box();
    EXPECT_EQ(box.left, world.left);
    EXPECT_EQ(box.top, world.top);
    EXPECT_EQ(box.right, world.right);
    EXPECT_EQ(box.bottom, world.bottom);
}

TEST_F(DocumentCommandsTest, InsertAndAssociationsGoToTheDocument)
{
    // Run before Document() is first called: with no document open the command must not open one
    // as a side effect.
    Run(QStringLiteral("insert off"));
    EXPECT_EQ(get_kgen_doc_if_open(), nullptr);
    KGEN_DOC* document = Document();
    Run(QStringLiteral("insert off"));
    EXPECT_EQ(document->GetInsertMode(), 0u);
    Run(QStringLiteral("insert"));
    EXPECT_EQ(document->GetInsertMode(), 1u);

    Run(QStringLiteral("associate_clip \"intro\""));
    Run(QStringLiteral("associate_ext_clip \"M-17\""));
    // One command sets three things: the effect's name, the override switch and the rate.
    Run(QStringLiteral("associate_effect \"wipe\" -override_rate rate=3"));
    EXPECT_EQ(document->GetAssociatedClip(), QStringLiteral("intro"));
    EXPECT_EQ(document->GetAssociatedExtClip(), QStringLiteral("M-17"));
    EXPECT_EQ(document->GetAssociatedEffect(), QStringLiteral("wipe"));
    EXPECT_TRUE(document->GetRateOverride());
    EXPECT_EQ(document->GetEffectRate(), 3.0);
}

TEST_F(DocumentCommandsTest, CountsBoundsAndTheCursorAreThoseOfAllFields)
{
    KGEN_DOC* document = Document();
    // Empties the document, so that the counts start from zero and the totals below belong to the
    // two fields alone.
    document->GetRoot()->DetachChildren();
    EXPECT_EQ(document->CountLetters(true), 0);
    FIELD* first = Field(QStringLiteral("one two\nthree"));
    FIELD* second = Field(QStringLiteral("four"));
    EXPECT_EQ(document->CountWords(), first->CountWords() + second->CountWords());
    EXPECT_EQ(document->CountRows(), first->GetRowCount() + second->GetRowCount());
    EXPECT_EQ(document->CountLetters(false), first->CountLetters(false) + second->CountLetters(false));
    // Reaches further left and higher than the fields, whose boxes start at 0 and 100, so both the
    // left and top bounds must come from this layer: the bounds cover more than text.
    Rectangle(200, -300, "R");
    const DRECT bounds = document->GetLayersBounds();
    EXPECT_EQ(bounds.left, -300.0);
    EXPECT_EQ(bounds.top, 200.0);

    Letters(second)[2]->MakeCurrent(false);
    second->LayoutIfNeeded();
    const DPOINT world = document->GetCursorWorldPoint();
    EXPECT_NEAR(world.x, Letters(second)[2]->PenX(), 1e-9);
    // A value that is not a double is replaced by -1.0, so a wrong type fails the comparison
    // instead of being read as a real.
    EXPECT_NEAR(ktest::run_text(QStringLiteral("@cursor_x")).value.type == KT::DOUBLE
                    ? k_real(ktest::run_text(QStringLiteral("@cursor_x")).value)
                    : -1.0,
                world.x, 1e-9);
    // The raster and the aspect are set before the world box is read, since the expected dots are
    // worked out from both.
    set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    set_world_aspect(aspect_4x3);
    const DRECT box = current_world_box();
    const DPOINT dots = document->GetCursorDotPoint();
    // The world box is scaled onto 720 by 486 dots. Its left edge gives x = 0 and its right edge
    // 720; y is measured down from the top, so the top edge gives 0 and the bottom 486.
    EXPECT_NEAR(dots.x, (world.x - box.left) * 720.0 / (box.right - box.left), 1e-9);
    EXPECT_NEAR(dots.y, (box.top - world.y) * 486.0 / (box.top - box.bottom), 1e-9);
}

TEST_F(DocumentCommandsTest, LayerEditEditsTheCurrentLayerAsOneUndoStep)
{
    UNDO_SCOPE undoer;
    Document();
    KPTR<RECTANGLE> rectangle(RunAs<RECTANGLE>(QStringLiteral("rectangle")));
    ASSERT_TRUE(rectangle);
    Document()->SetCurrentNode(rectangle.get());
    // Listening starts once the rectangle exists and is current, so only the edit's own notice is
    // taken. The part after the colon is the number of the edited layer.
    HINT_LISTENER listener({HINT_LAYER_TEXT_CHANGED});
    Run(QStringLiteral("layer_edit -lock layer_name=\"Box\""));
    EXPECT_TRUE(rectangle->IsLocked());
    QString name;
    rectangle->GetLayerName(name);
    EXPECT_EQ(name, QStringLiteral("Box"));
    EXPECT_EQ(listener.Take(),
              QStringList{QStringLiteral("9279:%1").arg(Document()->GetLayerNumber(rectangle.get()))});
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("layer change"));
    // The lock and the name were changed by one command under one undo title, so a single Undo has
    // to bring the lock back.
    undoer->Undo();
    EXPECT_FALSE(rectangle->IsLocked());
}

TEST_F(DocumentCommandsTest, TheDocumentVariablesReadAndRefuseAsTheyShould)
{
    using ktest::run_text;
    // No graphic: no word wrap to set; reading gives what a new field would take.
    EXPECT_NE(ErrorOf(QStringLiteral("@wordwrap = 0")), QStringLiteral("no error"));
    KGEN_DOC* document = Document();
    document->GetRoot()->DetachChildren();
    // The same refusal with a document open but empty: setting the wrap needs a field to act on,
    // not just a document.
    EXPECT_NE(ErrorOf(QStringLiteral("@wordwrap = 0")), QStringLiteral("no error"));
    FIELD* field = Field(QStringLiteral("x"));
    // Makes the field the one the variable applies to; the same assignment now succeeds and reads
    // back as 0.
    Letters(field)[0]->MakeCurrent(false);
    Run(QStringLiteral("@wordwrap = 0"));
    EXPECT_FALSE(field->GetWordWrap());
    EXPECT_EQ(k_int(run_text(QStringLiteral("@wordwrap")).value), 0);

    EXPECT_EQ(k_text(run_text(QStringLiteral("@programA_filename")).value),
              k_text(run_text(QStringLiteral("@program_filename")).value));
    EXPECT_EQ(k_text(run_text(QStringLiteral("@programB_filename")).value),
              k_text(run_text(QStringLiteral("@program_filename")).value));
    // The variable gives the path in lower case, so the document's own path is lowered before
    // comparing.
    EXPECT_EQ(k_text(run_text(QStringLiteral("@graphic_filename")).value), document->GetPathName().toLower());

    // Without a title view there is no updating flag to set, and 2 is never taken.
    EXPECT_NE(ErrorOf(QStringLiteral("@graphic_updating = 2")), QStringLiteral("no error"));
    EXPECT_NE(ErrorOf(QStringLiteral("@graphic_updating = 1")), QStringLiteral("no error"));
    // Reading still works where setting is refused, and gives 0.
    EXPECT_EQ(k_int(run_text(QStringLiteral("@graphic_updating")).value), 0);
}
} // namespace
