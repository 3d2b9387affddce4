// Hit testing: letters beat the frames and shapes that hold them, overlapping shapes go by
// their centres, locked layers are never hit, the I-beam takes the letter after a click on
// a letter's trailing half, a near answer takes the letter after it, the walk keeps to its
// start and stop, a point in a row's free space finds a letter of that row, and the field's
// frame band gives way to its rows inside the box.
#include "edit_fixture.h"

#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/char_class.h"
#include "render/font.h"

namespace
{
class HitTestTest : public EditTest {
protected:
    RECTANGLE* AddRectangle(const DRECT& box)
    {
        KPTR<FBOX> fbox(new FBOX(box));
        KPTR<LOOK> look(new LOOK);
        KPTR<RECTANGLE> shape(new RECTANGLE(fbox.get(), look.get(), nullptr, 0, 1, 0, 0, nullptr, nullptr, QString(),
                                            usage_none, 0.0, 0, QString()));
        Document()->GetRoot()->AttachUndoable(shape.get(), 'e');
        return shape.get();
    }
    DNODE* Hit(double x, double y, bool strict = true) { return Document()->HitTest(DPOINT(x, y), nullptr, nullptr, strict, false); }
    void SetIbeam(bool on) { Run(QStringLiteral("edit @preference ibeam=%1").arg(on ? 1 : 0)); }
};

// "abc" in the box (0, 100, 200, -100): each letter 5 wide from x 0, its baseline at 93 and
// its cap at 100.
TEST_F(HitTestTest, LettersBeatTheFieldFrameAndShapesGoByTheirCentres)
{
    SetIbeam(false);
    FIELD* field = OnlyField(QStringLiteral("abc"));
    RECTANGLE* first = AddRectangle(DRECT(-300, -120, -200, -220));
    RECTANGLE* second = AddRectangle(DRECT(-260, -140, -150, -230));
    RECTANGLE* twin = AddRectangle(DRECT(-300, -120, -200, -220));
    // In the field's frame band and in a letter: the letter.
    EXPECT_TRUE(field->HitDistance(DPOINT(6, 96), nullptr));
    EXPECT_EQ(Hit(6, 96), At(field, 1));
    // On the frame alone: the field.
    EXPECT_EQ(Hit(100, -100), field);
    // Two shapes: the nearer centre; two equally near: the earlier one.
    EXPECT_EQ(Hit(-250, -150), first);
    EXPECT_EQ(Hit(-160, -200), second);
    (void)twin;
    // Nothing there: strict gives nothing, else the node of the nearest centre (never a
    // field missed on its frame).
    EXPECT_EQ(Hit(300, 200), nullptr);
    DNODE* nearest = Hit(300, 200, false);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(dynamic_cast<FIELD*>(nearest), nullptr);
    EXPECT_EQ(Document()->HitTestLetter(DPOINT(-250, -150), nullptr, nullptr, true), nullptr);
    LETTER* letter = Document()->HitTestLetter(DPOINT(-250, -150), nullptr, nullptr, false);
    EXPECT_NE(letter, nullptr);
}

TEST_F(HitTestTest, LockedLayersAreNeverHit)
{
    SetIbeam(false);
    FIELD* field = OnlyField(QStringLiteral("abc"));
    RECTANGLE* under = AddRectangle(DRECT(-300, -120, -200, -220));
    RECTANGLE* over = AddRectangle(DRECT(-300, -120, -200, -220));
    under->SetLocked(true);
    EXPECT_EQ(Hit(-250, -150), over);
    over->SetLocked(true);
    EXPECT_EQ(Hit(-250, -150), nullptr);
    EXPECT_NE(Hit(-250, -150, false), under);
    field->SetLocked(true);
    EXPECT_EQ(Hit(6, 96), nullptr);
    EXPECT_EQ(Document()->HitTestLetter(DPOINT(6, 96), nullptr, nullptr, false), nullptr);
}

TEST_F(HitTestTest, TheIbeamTakesTheLetterAfterTheTrailingHalf)
{
    FIELD* field = OnlyField(QStringLiteral("abc"));
    SetIbeam(true);
    EXPECT_EQ(Hit(6, 96), At(field, 1));
    EXPECT_EQ(Hit(9, 96), At(field, 2));
    SetIbeam(false);
    EXPECT_EQ(Hit(9, 96), At(field, 1));

    // Right to left the trailing half is the left one.
    SetIbeam(true);
    FIELD* hebrew = OnlyField(QStringLiteral("\u05d0\u05d1"));
    LETTER* alef = At(hebrew, 0);
    DRECT box;
    alef->GetFreshWorldBounds(box);
    const double y = (box.top + box.bottom) * 0.5;
    EXPECT_EQ(Hit(box.left + 1, y), At(hebrew, 1));
    EXPECT_EQ(Hit(box.right - 1, y), alef);

    // The last letter of a field has no letter after it.
    FIELD* cut = OnlyField(QStringLiteral("ab"));
    cut->GetLastLetter(false)->KNODE::Detach();
    cut->SetNeedsLayout();
    EXPECT_EQ(Hit(9, 96), At(cut, 1));
}

TEST_F(HitTestTest, ANearAnswerTakesTheLetterAfterIt)
{
    SetIbeam(false);
    FIELD* field = OnlyField(QStringLiteral("ab\ncd"));
    // Row 2 (away from the field's frame): "d" stands 20 further right, so the gap after
    // "c" is near "c"; the free space after the row is near its row end.
    At(field, 4)->SetOffsets(20.0, 0.0);
    field->SetNeedsLayout();
    const double y = 83 + 3.5;
    EXPECT_EQ(Hit(7, y), At(field, 4));
    EXPECT_EQ(Hit(16, y), At(field, 5));
}

// A short row above a long one: a point in the free space right of a row, inside no letter
// and near none, finds the nearest letter of the row whose band holds it (the row's end),
// never a letter of the row below, although that one's centre is nearer; and the text
// cursor put there types on that row.
TEST_F(HitTestTest, APointInARowsFreeSpaceFindsALetterOfThatRow)
{
    SetIbeam(false);
    // Rows of 2, 20 and 2 letters: baselines 93, 83 and 73, the long row from x 0 to 100.
    FIELD* field = OnlyField(QStringLiteral("ab\nabcdefghijklmnopqrst\nxy"));
    const int row_ends[] = {2, 23, 26};
    const struct {
        double x, y;
        int row;
    } points[] = {
        {80, 96.5, 0},    // right of the short row, over the long row's letters
        {80, 99.5, 0},    // near the top of its band
        {95, 92, 0},      // just under its baseline
        {30, 94, 0},      // a little right of its end
        {150, 86.5, 1},   // right of the long row
        {150, 76.5, 2},   // right of the last row
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << "point " << p.x << ", " << p.y);
        EXPECT_EQ(Document()->HitTestLetter(DPOINT(p.x, p.y), nullptr, nullptr, false), At(field, row_ends[p.row]));
        // A strict search still finds no letter there.
        EXPECT_EQ(Document()->HitTestLetter(DPOINT(p.x, p.y), nullptr, nullptr, true), nullptr);
    }

    // The cursor put by the point types on the short row, in its free space.
    Run(QStringLiteral("text_cursor nearest 80 96.5"));
    Run(QStringLiteral("type \"Z\""));
    EXPECT_EQ(Codes(field).toStdString(), "ab|Z/abcdefghijklmnopqrst/xy/");
}

// The field's frame band: inside the box it gives way to the row whose band holds the point
// (nothing is hit there, and the press places the cursor); outside the box, and inside it
// where no row is, the band still takes the field.
TEST_F(HitTestTest, TheFrameBandInsideTheBoxGivesWayToTheRows)
{
    SetIbeam(false);
    // Rows of 2 and 20 letters: baselines 93 and 83, the first row's cap against the box's
    // top at 100; the box (0, 100, 200, -100).
    FIELD* field = OnlyField(QStringLiteral("ab\nabcdefghijklmnopqrst"));
    const double t = 0.02 * world_height();
    ASSERT_GT(t, 4.0);
    const struct {
        const char* where;
        double x, y;
        bool frame;   // the frame takes it (else nothing is hit)
    } points[] = {
        {"right of the first row, its upper part", 80, 99.5, false},
        {"right of the first row, near its baseline", 150, 94, false},
        {"the right edge's inner half, on the first row", 199.5, 96.5, false},
        {"the right edge's inner half, on the second row", 199.5, 86.5, false},
        {"above the box, the band's outer half", 80, 100 + t * 0.5, true},
        {"right of the box, the band's outer half", 200 + t * 0.5, 96.5, true},
        {"the bottom edge's inner half, under every row", 100, -100 + t * 0.5, true},
        {"the right edge's inner half, under every row", 199.5, 0, true},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.where);
        ASSERT_TRUE(field->HitDistance(DPOINT(p.x, p.y), nullptr));
        EXPECT_EQ(Hit(p.x, p.y), p.frame ? static_cast<DNODE*>(field) : nullptr);
    }
    // Where it gives way, the cursor put by the point types on that row.
    Run(QStringLiteral("text_cursor nearest 80 99.5"));
    Run(QStringLiteral("type \"Z\""));
    EXPECT_EQ(Codes(field).toStdString(), "ab|Z/abcdefghijklmnopqrst/");
}

TEST_F(HitTestTest, TheWalkKeepsToItsStartAndStop)
{
    SetIbeam(false);
    FIELD* field = OnlyField(QStringLiteral("abc"));
    RECTANGLE* first = AddRectangle(DRECT(-300, -120, -200, -220));
    RECTANGLE* second = AddRectangle(DRECT(-260, -140, -150, -230));
    KGEN_DOC* document = Document();
    // Start and stop equal: only that node is asked.
    EXPECT_EQ(document->HitTest(DPOINT(-250, -150), second, second, true, false), second);
    EXPECT_EQ(document->HitTest(DPOINT(6, 96), second, second, true, false), nullptr);
    // The walk runs on past the start's subtree to the end of the tree.
    EXPECT_EQ(document->HitTest(DPOINT(-250, -150), At(field, 0), nullptr, true, false), first);
    // A stop before the shapes ends it there.
    EXPECT_EQ(document->HitTest(DPOINT(-250, -150), At(field, 0), field->GetLastLetter(false), true, false), nullptr);
}
} // namespace
