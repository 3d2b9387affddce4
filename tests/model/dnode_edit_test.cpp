// The edit operations of display nodes on a layer of the current graphic: what each does
// to the box and the transform, where pinned corners stay, the size limits, and which
// operations leave the graphic unmodified.
#include "model/dnode.h"
#include "core/rescalable.h"

#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/shape.h"
#include "model_fixture.h"
#include "geometry/tform.h"
#include "shell/undoer.h"

#include <cmath>
#include <functional>

namespace
{
class DnodeEditTest : public ModelTest {
protected:
    // A layer of box left -5, top 30, right 15, bottom 10 (origin put at its centre by
    // the command, then back at 0), the graphic unmodified.
    RECTANGLE* Layer()
    {
        Document();
        // The command text gives top, bottom, left, right, while DRECT in these tests takes left,
        // top, right, bottom. The same box is DRECT(-5, 30, 15, 10).
        auto* shape = RunAs<RECTANGLE>(QStringLiteral("rectangle box=(fbox 30 10 -5 15) look=(look (face @red))"));
        shape->SetOrigin(0, 0, 0, 0);
        // This comes last because making the layer and setting its origin change the graphic; the
        // tests of IsModified need a clean start.
        Document()->SetModified(false);
        return shape;
    }
    static DPOINT Origin(DNODE* node)
    {
        const XFORM_PARAMS& v = node->GetTform(true)->Values();
        return {v.ox, v.oy};
    }
    static DPOINT Translation(DNODE* node)
    {
        const XFORM_PARAMS& v = node->GetTform(true)->Values();
        return {v.tx, v.ty};
    }
    // A corner of the box through the transform (0 sw, 1 se, 2 ne, 3 nw).
    static DPOINT Corner(DNODE* node, int pin)
    {
        // The quad's points are in the order of the DNODE::pin_ values, so a pin can be used
        // directly as the index.
        DQUAD quad;
        quad.FromDrectTransformed(node->GetBox(), node->GetTform(true)->Matrix());
        return quad.p[pin];
    }
    static void ExpectNear(const DPOINT& a, const DPOINT& b, const char* what)
    {
        EXPECT_NEAR(a.x, b.x, 1e-9) << what;
        EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    }
};

TEST_F(DnodeEditTest, NeutralRelativeChangesLeaveTheGraphicUnmodified)
{
    struct CASE {
        const char* name;
        std::function<void(DNODE*)> edit;
        bool modifies;
    };
    // For origin, translate and move the last argument is 1 for a relative change and 0 for an
    // absolute one. Relative changes that add 0 or multiply by 1 are skipped, but rotate and skew
    // mark the graphic even when relative by 0, and so does an absolute translate to 0.
    const CASE cases[] = {
        {"origin by 0", [](DNODE* n) { n->SetOrigin(0, 0, 0, 1); }, false},
        {"translate by 0", [](DNODE* n) { n->Translate(0, 0, 0, 1); }, false},
        {"move by 0", [](DNODE* n) { n->Move(0, 0, 0, 1); }, false},
        {"scale by 1", [](DNODE* n) { n->Scale(1, 1, 1, 1, 1); }, false},
        {"pinned scale by 1", [](DNODE* n) { n->ScalePinSW(1, 1, 1, 1, 1); }, false},
        {"pinned size by 1", [](DNODE* n) { n->ResizePinNE(1, 1, 1, 1, 1); }, false},
        {"rotate by 0", [](DNODE* n) { n->Rotate(0, 0, 0, 1); }, true},
        {"skew by 0", [](DNODE* n) { n->SetSkew(0, 0, 0, 0, 0, 0, 1); }, true},
        {"translate to 0", [](DNODE* n) { n->Translate(0, 0, 0, 0); }, true},
        {"move by 1", [](DNODE* n) { n->Move(1, 0, 0, 1); }, true},
    };
    for (const CASE& c : cases) {
        // Every case needs its own layer, since Layer also clears the modified flag that the case
        // before may have set.
        KPTR<RECTANGLE> layer(Layer());
        c.edit(layer.get());
        EXPECT_EQ(Document()->IsModified(), c.modifies) << c.name;
        // Detach takes the layer out of the graphic before the next case adds one; the KPTR holds
        // it until the end of the loop body.
        layer->Detach();
    }
}

TEST_F(DnodeEditTest, TransformOperationsAndPositionMoveWhatTheySay)
{
    {
        KPTR<RECTANGLE> layer(Layer());
        // Move shifts the translation and the origin together, so both must read (4, -2).
        layer->Move(4, -2, 0, 1);
        ExpectNear(Translation(layer.get()), {4, -2}, "move: translation");
        ExpectNear(Origin(layer.get()), {4, -2}, "move: origin goes along");
        layer->Detach();
    }
    {
        // Absolute position: (10, 20) becomes the top-left corner; the origin takes the offset.
        KPTR<RECTANGLE> layer(Layer());
        layer->Position(10, 20, 0, 0);
        // The left edge goes from -5 to 10 and the top from 30 to 20, an offset of (15, -10),
        // which the origin at 0 takes on as well. The size stays 20 by 20.
        EXPECT_EQ(layer->GetBox(), DRECT(10, 20, 30, 0));
        ExpectNear(Origin(layer.get()), {15, -10}, "position: origin");
        layer->Detach();
    }
    {
        // A factor that would make a scale negative leaves it at 0.
        KPTR<RECTANGLE> layer(Layer());
        // The first argument is a factor for all axes and the next three are for x, y and z, so
        // the -2 here belongs to x: sx is held at 0 and sy stays 1.
        layer->Scale(1, -2, 1, 1, 1);
        EXPECT_EQ(layer->GetTform(true)->Values().sx, 0.0);
        EXPECT_EQ(layer->GetTform(true)->Values().sy, 1.0);
        layer->Detach();
    }
}

TEST_F(DnodeEditTest, PinnedCornersStayWhereTheyWere)
{
    struct CASE {
        const char* name;
        int pin;
        std::function<void(DNODE*)> edit;
    };
    const CASE cases[] = {
        {"scale sw", DNODE::pin_sw, [](DNODE* n) { n->ScalePinSW(2, 1, 1, 1, 1); }},
        {"scale se", DNODE::pin_se, [](DNODE* n) { n->ScalePinSE(0.5, 1, 3, 1, 1); }},
        {"scale ne", DNODE::pin_ne, [](DNODE* n) { n->ScalePinNE(2, 1, 1, 1, 1); }},
        {"scale nw", DNODE::pin_nw, [](DNODE* n) { n->ScalePinNW(1, 2, 0.5, 1, 1); }},
        {"size sw", DNODE::pin_sw, [](DNODE* n) { n->ResizePinSW(2, 1, 1, 1, 1); }},
        {"size se", DNODE::pin_se, [](DNODE* n) { n->ResizePinSE(2, 1, 1, 1, 1); }},
        {"size nw", DNODE::pin_nw, [](DNODE* n) { n->ResizePinNW(1, 3, 2, 1, 1); }},
        {"skew sw", DNODE::pin_sw, [](DNODE* n) { n->Skew(20, 0, 0, 0, 0, 0, DNODE::pin_sw, 0); }},
    };
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> layer(Layer());
        // The translation is set beforehand so that a pin has to hold on a layer already moved,
        // not just on one at rest.
        layer->Translate(7, 3, 0, 0);
        // The corner is taken after the translation and before the edit, so the comparison covers
        // the edit alone.
        const DPOINT before = Corner(layer.get(), c.pin);
        c.edit(layer.get());
        ExpectNear(Corner(layer.get(), c.pin), before, c.name);
        layer->Detach();
    }
    // A free scale works about the origin: the origin's image stays.
    KPTR<RECTANGLE> layer(Layer());
    // (5, 20) is the centre of the box. With no translation on the new layer, scaling about the
    // origin maps that point to itself, whatever the factor.
    layer->SetOrigin(5, 20, 0, 0);
    layer->Scale(3, 1, 1, 1, 0);
    const DPOINT origin = DPOINT(5, 20).Transformed(layer->GetTform(true)->Matrix());
    ExpectNear(origin, {5, 20}, "scale about the origin");
}

TEST_F(DnodeEditTest, ResizeKeepsTheTopLeftAndClearsTheTranslation)
{
    KPTR<RECTANGLE> layer(Layer());
    layer->Translate(7, 3, 0, 0);
    layer->Resize(2, 1, 1, 1, 1);
    // The 20 by 20 box doubles to 40 by 40 from its top-left corner: right is -5 + 40 = 35 and
    // bottom is 30 - 40 = -10. The size goes into the box itself, not into the scale.
    EXPECT_EQ(layer->GetBox(), DRECT(-5, 30, 35, -10));
    ExpectNear(Translation(layer.get()), {0, 0}, "resize");
}

TEST_F(DnodeEditTest, WidthAndHeightAreHeldToTheWorldAndKeepTheirEdge)
{
    // The graphic first: a new one reads the preferences, which set the world they name.
    Document();
    const double h = world_height();
    struct CASE {
        bool width;
        double size;
        double expected;
    };
    // Sizes are held between 0.002 and 2 times the world height, and NaN ends at the lower limit.
    // The plain cases 40 and 10 pass unchanged only while the world height is between 20 and 5000.
    const CASE cases[] = {
        {true, 0.0, 0.002 * h},   {true, 3.0 * h, 2.0 * h},  {true, 40.0, 40.0},
        {false, -1.0, 0.002 * h}, {false, 2.0 * h, 2.0 * h}, {false, 10.0, 10.0},
        {true, std::nan(""), 0.002 * h},
    };
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> layer(Layer());
        // The origin starts at the centre with a z of 7, so that the checks below can see the
        // other coordinates being set to 0.
        layer->SetOrigin(5, 20, 7, 0);
        if (c.width) {
            layer->SetWidth(c.size);
            EXPECT_NEAR(layer->GetBox().Width(), c.expected, 1e-9) << c.size;
            EXPECT_EQ(layer->GetBox().left, -5.0);
            // The origin keeps its place across the box: 10 of 20 from the left edge.
            EXPECT_NEAR(Origin(layer.get()).x, -5.0 + c.expected * 0.5, 1e-9);
            // SetWidth keeps only the x of the origin: y goes from 20 to 0. With a width of 40, x
            // becomes -5 + 20 = 15.
            EXPECT_EQ(Origin(layer.get()).y, 0.0);
        } else {
            layer->SetHeight(c.size);
            EXPECT_NEAR(layer->GetBox().Height(), c.expected, 1e-9) << c.size;
            EXPECT_EQ(layer->GetBox().top, 30.0);
            // Heights grow downwards from the fixed top edge, so the origin is subtracted from 30:
            // a height of 10 puts it at 25.
            EXPECT_NEAR(Origin(layer.get()).y, 30.0 - c.expected * 0.5, 1e-9);
            EXPECT_EQ(Origin(layer.get()).x, 0.0);
        }
        EXPECT_EQ(layer->GetTform(true)->Values().oz, 0.0);
        layer->Detach();
    }
    // A box without width or height puts the origin on its edge: no division by zero.
    KPTR<RECTANGLE> flat(RunAs<RECTANGLE>(QStringLiteral("rectangle box=(fbox 30 30 -5 -5) look=(look (face @red))")));
    // Top equals bottom and left equals right here, so the origin has no proportion to keep. The
    // second call sets x back to 0, just as SetWidth does with y.
    flat->SetWidth(20);
    ExpectNear(Origin(flat.get()), {-5, 0}, "no width: the origin goes to the left edge");
    flat->SetHeight(10);
    ExpectNear(Origin(flat.get()), {0, 30}, "no height: the origin goes to the top edge");
}

TEST_F(DnodeEditTest, SkewWithAPinMovesBackOnlyWhileTheCorrectionIsSmall)
{
    struct CASE {
        double angle;
        bool corrected;
    };
    // The tangent of 20 degrees is about 0.36 and that of 89.999 degrees about 57296, so in the
    // second case the shift needed to bring the corner back is enormous and is left out.
    const CASE cases[] = {{20, true}, {89.999, false}};
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> layer(Layer());
        const DPOINT before = Corner(layer.get(), DNODE::pin_ne);
        layer->Skew(c.angle, 0, 0, 0, 0, 0, DNODE::pin_ne, 0);
        const DPOINT after = Corner(layer.get(), DNODE::pin_ne);
        // Comparing the result with the flag checks both directions: the corner must stay at 20
        // degrees and must have moved at 89.999.
        EXPECT_EQ(std::fabs(after.x - before.x) < 1e-6, c.corrected) << c.angle;
        layer->Detach();
    }
}

TEST_F(DnodeEditTest, NeutralChangesRecordNoUndoAndOthersOneStep)
{
    // The layer is made before the checkpoint opens, so its creation is not part of any step
    // counted here.
    KPTR<RECTANGLE> layer(Layer());
    UNDO_SCOPE undoer;
    undoer->BeginCheckpoint(false, false);
    layer->Translate(0, 0, 0, 1);
    undoer->CommitCheckpoint();
    // Committing a checkpoint in which nothing was recorded must not leave an empty step to undo.
    EXPECT_FALSE(undoer->CanUndo());

    undoer->BeginCheckpoint(false, false);
    layer->Rotate(0, 0, 15, 1);
    undoer->CommitCheckpoint();
    ASSERT_TRUE(undoer->CanUndo());
    // A single Undo has to bring rz from 15 back to 0; the ASSERT above keeps it from running with
    // nothing recorded.
    undoer->Undo();
    EXPECT_EQ(layer->GetTform(true)->Values().rz, 0.0);
}
} // namespace
