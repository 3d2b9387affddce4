// The transform and layer commands: each edits what its selection code names (letters of
// the cursor, the selection, whole fields), pinned scaling keeps a corner of the selected
// letters unless the text flows anew, rotation adds or sets, show and lock work on the
// selected layers (lock without undo), and the views hear of the layers touched.
#include "edit_fixture.h"

#include "core/notification.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/node_commands.h"
#include "geometry/tform.h"
#include "core/rescalable.h"
#include "pixels/video_raster.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/undoer.h"

#include <vector>

namespace
{
class NodeCommandsTest : public EditTest {};

// Counts what the graphic channel says about layers.
class LAYER_HINTS : public NOTIFY_TARGET {
public:
    LAYER_HINTS()
    {
        for (const int hint : {HINT_LAYER_TEXT_CHANGED, HINT_LAYERS_CHANGED})
            graphic_notifier().Subscribe(uint16_t(hint), this);
    }
    // The notifier was given a bare pointer to this object, so it must drop it before the object
    // goes.
    ~LAYER_HINTS() override { graphic_notifier().Unsubscribe(this); }
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t) override
    {
        // Messages are kept in order of arrival, so back() is the latest. The second number is
        // wparam as an int, which for HINT_LAYERS_CHANGED is compared with the number of layers
        // touched.
        heard.push_back({message, int(wparam)});
        return 0;
    }
    std::vector<std::pair<int, int>> heard;
};

double font_size(LETTER* letter)
{
    return letter->GetFont()->size;
}

TEST_F(NodeCommandsTest, SelectionCodesNameTheLettersToChange)
{
    struct CASE {
        const char* what;
        int cursor;
        const char* scaled;   // x for each letter of "ab cd" + newline made twice as big
    };
    // Letters count from 0: a, b, space, c, d, newline. With the cursor at 4, "word" takes c and
    // d, giving "...xx."; with it at 3, "rowend" runs from c through the newline, giving "...xxx".
    const CASE cases[] = {
        {"cursor", 1, ".x...."},  {"word", 4, "...xx."}, {"rowend", 3, "...xxx"},
        {"field", 0, "xxxxxx"},   {"selected", 0, ".x...."},
    };
    for (const CASE& c : cases) {
        // The field is set up again for every row, because sizes doubled by an earlier row would
        // spoil the comparison with the base size.
        FIELD* field = OnlyField(QStringLiteral("ab cd"));
        PutCursor(field, c.cursor);
        // Letter 1 is selected in every row, not just the "selected" one. The "word" and "rowend"
        // patterns leave it unscaled, which shows that those codes go by the cursor and ignore the
        // selection.
        Document()->SelectLetters(At(field, 1), At(field, 1));
        Run(QStringLiteral("size s=2 what=") + QString::fromLatin1(c.what));
        QString scaled;
        for (LETTER* at : Letters(field))
            scaled += font_size(at) == 2 * size ? u'x' : u'.';
        EXPECT_EQ(scaled, QString::fromLatin1(c.scaled)) << c.what;
    }
}

TEST_F(NodeCommandsTest, PinnedScalingKeepsTheCornerOfTheSelectedLetters)
{
    FIELD* field = OnlyField(QStringLiteral("abcd"));
    KGEN_DOC* document = Document();
    document->SelectLetters(At(field, 1), At(field, 2));
    DRECT before;
    document->GetSelectionBox(before);
    Run(QStringLiteral("scale s=2 pin=ne"));
    DRECT after;
    document->GetSelectionBox(after);
    // The north-east corner is the right and top edges together. With both held and the width
    // doubled, all the growth goes to the left.
    EXPECT_NEAR(after.right, before.right, 1e-9);
    EXPECT_NEAR(after.top, before.top, 1e-9);
    EXPECT_NEAR(after.Width(), 2 * before.Width(), 1e-9);

    // When the bigger letters flow into another row, they are not moved back.
    FIELD* narrow = OnlyField(QStringLiteral("ab cd"), DRECT(0, 100, 27, -100));
    // The text must fit one row at first, or the second row found after scaling would prove
    // nothing about reflow.
    ASSERT_EQ(narrow->GetRowCount(), 1);
    document->SelectLetters(At(narrow, 4), At(narrow, 4));
    Run(QStringLiteral("scale s=2 pin=ne"));
    EXPECT_EQ(narrow->GetRowCount(), 2);
    // Zero offsets show that no pin correction was applied: the old corner means nothing once the
    // letter sits in another row.
    EXPECT_EQ(At(narrow, 4)->Tx(), 0.0);
    EXPECT_EQ(At(narrow, 4)->Ty(), 0.0);
}

TEST_F(NodeCommandsTest, RotateAddsOrSetsAndLockedLayersKeepTheirPlace)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    field->SetSelect(true);
    Run(QStringLiteral("rotate 10"));
    Run(QStringLiteral("rotate 10"));
    EXPECT_NEAR(field->GetTform(false)->Values().rz, 20.0, 1e-9);
    // Puts a turn about x on the field as well, so the absolute rotation has something to clear.
    // Adding would give rz 30 and leave rx at 5; setting gives 10 and 0.
    field->Rotate(5.0, 0.0, 20.0, 0);
    Run(QStringLiteral("rotate 10 -absolute"));
    const XFORM_PARAMS& values = field->GetTform(false)->Values();
    EXPECT_NEAR(values.rz, 10.0, 1e-9);
    EXPECT_EQ(values.rx, 0.0);

    // "position" and "scale" leave a locked current layer alone; "move" does not ask.
    field->SetLocked(true);
    Run(QStringLiteral("position x=10"));
    Run(QStringLiteral("scale s=3"));
    EXPECT_EQ(field->GetTform(false)->Values().tx, 0.0);
    EXPECT_EQ(field->GetTform(false)->Values().sx, 1.0);
    Run(QStringLiteral("move x=10"));
    EXPECT_EQ(field->GetTform(false)->Values().tx, 10.0);
}

TEST_F(NodeCommandsTest, ShowIsUndoneAndLockIsNotRecorded)
{
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("ab"));
    FIELD* other = AddField(QStringLiteral("cd"), DRECT(0, -110, 200, -200));
    // No layer is selected yet, so this locks nothing: the command does not fall back to the
    // current layer.
    Run(QStringLiteral("lock 1"));
    EXPECT_FALSE(field->IsLocked());
    field->SetSelect(true);
    other->SetSelect(true);
    Run(QStringLiteral("show 0"));
    EXPECT_EQ(field->GetShow(), 0);
    EXPECT_EQ(other->GetShow(), 0);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("layer change"));
    // One undo brings back both layers, so the command records them as a single step.
    undoer->Undo();
    EXPECT_EQ(field->GetShow(), 1);
    EXPECT_EQ(other->GetShow(), 1);

    field->SetSelect(true);
    Run(QStringLiteral("lock 1"));
    EXPECT_TRUE(field->IsLocked());
    // The undo above took "layer change" off the top of the undo list. Had locking been recorded
    // under that title, it would be back here.
    EXPECT_NE(undoer->UndoTitle(), QStringLiteral("layer change"));
}

TEST_F(NodeCommandsTest, TheViewsHearWhichLayersChanged)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    FIELD* other = AddField(QStringLiteral("cd"), DRECT(0, -110, 200, -200));
    LAYER_HINTS hints;
    Run(QStringLiteral("translate x=5 what=cursor"));
    // The text hint is posted rather than sent at once, so it has to be delivered before it can be
    // heard. The layer hint further down is checked without this call.
    deliver_posted_notifications();
    // back() on an empty vector is undefined, so the test must stop here if nothing was heard.
    ASSERT_FALSE(hints.heard.empty());
    EXPECT_EQ(hints.heard.back().first, HINT_LAYER_TEXT_CHANGED);
    field->SetSelect(true);
    other->SetSelect(true);
    Run(QStringLiteral("translate x=5"));
    EXPECT_EQ(hints.heard.back(), (std::pair<int, int>{HINT_LAYERS_CHANGED, 2}));
}

TEST_F(NodeCommandsTest, FrameBufferAmountsBecomeWorldUnits)
{
    VIDEO_RASTER raster;
    raster.Set(720, 486, 4.0 / 3.0);
    set_current_raster(raster, 0);
    FIELD* field = OnlyField(QStringLiteral("ab"));
    field->SetSelect(true);
    // The qualified call takes DNODE's own box even if a derived class overrides GetBox. The
    // result is held by value, so it still gives the old place after the move.
    const DRECT box = field->DNODE::GetBox();
    const DRECT world = current_world_box();
    // On the 720 x 486 raster, 72 is a tenth of the width and -48.6 a tenth of the height, hence
    // the factors 0.1 and -0.1 below. The sign of y is kept: a negative amount lowers the top
    // edge.
    Run(QStringLiteral("translate x=72 y=-48.6 -pixel"));
    EXPECT_NEAR(field->DNODE::GetBox().left - box.left, 0.1 * (world.right - world.left), 1e-9);
    EXPECT_NEAR(field->DNODE::GetBox().top - box.top, -0.1 * (world.top - world.bottom), 1e-9);
}
} // namespace
