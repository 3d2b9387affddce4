// Shapes: their outlines in the unit-height space, the ellipse's hit test, the local
// matrix that fits that space to the box, the commands with and without a graphic, the
// layer limit, and the command text that makes a shape again.
#include "model/shape.h"

#include "core/int_rect.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model_fixture.h"
#include "geometry/tform.h"
#include "geometry/polydata.h"
#include "support/language_support.h"

namespace
{
class ShapeTest : public ModelTest {};

TEST_F(ShapeTest, OutlinesSpanTheUnitHeightSpaceScaledBy2048)
{
    struct CASE {
        const char* command;
        int points;
    };
    const CASE cases[] = {{"rectangle", 5}, {"ellipse", 13}};
    for (const CASE& c : cases) {
        // A box 4 wide and 2 high: aspect 2.
        KPTR<SHAPE> shape(RunAs<SHAPE>(
            QStringLiteral("%1 box=(fbox 1 -1 -2 2) look=(look (face @red)) attach=0").arg(c.command)));
        ASSERT_TRUE(shape);
        const auto* outline = dynamic_cast<const POLYDATA*>(shape->BuildOutline());
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(outline->Count(), c.points) << c.command;
        const INT_RECT bounds = outline->GetBounds(true);
        EXPECT_EQ(bounds, INT_RECT(0, 2048, 4096, 0)) << c.command;
        EXPECT_DOUBLE_EQ(shape->GetGlyphWidth(), 2.0);
        EXPECT_DOUBLE_EQ(shape->GetUnitFactor(), 1.4);
        KOBJ::FreeTempList();
    }
}

TEST_F(ShapeTest, TheLocalMatrixFitsTheUnitSpaceToTheBox)
{
    KPTR<SHAPE> shape(RunAs<SHAPE>(QStringLiteral("rectangle box=(fbox 30 10 -5 15) look=(look (face @red)) attach=0")));
    shape->Translate(100, 0, 0, 0);
    const DMATRIX& local = shape->GetLocalMatrix();
    // (0, 0) is the box's bottom-left corner, (a, 1) its top-right one, then the transform.
    const DPOINT bottom_left = DPOINT(0, 0).Transformed(local);
    const DPOINT top_right = DPOINT(1, 1).Transformed(local);
    EXPECT_DOUBLE_EQ(bottom_left.x, 95.0);
    EXPECT_DOUBLE_EQ(bottom_left.y, 10.0);
    EXPECT_DOUBLE_EQ(top_right.x, 115.0);
    EXPECT_DOUBLE_EQ(top_right.y, 30.0);
    // A new box moves the matrix along, though the transform did not change.
    shape->SetBoxRect(DRECT(0, 40, 10, 0));
    EXPECT_DOUBLE_EQ(DPOINT(0, 1).Transformed(shape->GetLocalMatrix()).y, 40.0);
}

TEST_F(ShapeTest, EllipsesAreHitInsideTheirOutlineOnly)
{
    // Centre (0, 0), 4 wide and 2 high.
    KPTR<ELLIPSE> ellipse(RunAs<ELLIPSE>(QStringLiteral("ellipse box=(fbox 1 -1 -2 2) look=(look (face @red)) attach=0")));
    KPTR<ELLIPSE> tall(RunAs<ELLIPSE>(QStringLiteral("ellipse box=(fbox 2 -2 -1 1) look=(look (face @red)) attach=0")));
    KPTR<ELLIPSE> round(RunAs<ELLIPSE>(QStringLiteral("ellipse box=(fbox 1 -1 -1 1) look=(look (face @red)) attach=0")));
    struct CASE {
        ELLIPSE* shape;
        DPOINT point;
        bool hit;
    };
    const CASE cases[] = {
        {ellipse.get(), {0, 0}, true},   {ellipse.get(), {1.9, 0}, true},  {ellipse.get(), {2.1, 0}, false},
        {ellipse.get(), {0, 0.9}, true}, {ellipse.get(), {1.9, 0.9}, false}, {tall.get(), {0, 1.9}, true},
        {tall.get(), {0.9, 0}, true},    {tall.get(), {1.1, 0}, false},    {round.get(), {0.7, 0.7}, true},
        {round.get(), {0.75, 0.75}, false},
    };
    for (const CASE& c : cases) {
        double distance = -1;
        EXPECT_EQ(c.shape->HitDistance(c.point, &distance), c.hit) << c.point.x << ", " << c.point.y;
        EXPECT_DOUBLE_EQ(distance, c.point.Distance(DPOINT(0, 0)));
    }
}

TEST_F(ShapeTest, ShapesJoinTheGraphicOnlyWhenAttachedToAnOpenOne)
{
    // Without a graphic open, none is made and the shape stays free.
    KPTR<RECTANGLE> free(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    EXPECT_EQ(free->GetParent(), nullptr);
    EXPECT_EQ(get_kgen_doc_if_open(), nullptr);

    KGEN_DOC* document = Document();
    document->SetRoot(nullptr);   // an empty tree instead of the new graphic's first field
    KPTR<RECTANGLE> detached(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red)) attach=0")));
    EXPECT_EQ(detached->GetParent(), nullptr);
    EXPECT_EQ(document->GetLayerCount(), 0);

    // Attached: the origin goes to the box's centre and the shape becomes the last layer;
    // with add it becomes layer 1 and is selected.
    KPTR<RECTANGLE> first(RunAs<RECTANGLE>(QStringLiteral("rectangle box=(fbox 30 10 -5 15) look=(look (face @red))")));
    EXPECT_EQ(first->GetTform(true)->Values().ox, 5.0);
    EXPECT_EQ(first->GetTform(true)->Values().oy, 20.0);
    KPTR<ELLIPSE> front(RunAs<ELLIPSE>(QStringLiteral("ellipse look=(look (face @red)) add=1")));
    EXPECT_EQ(document->GetLayer(1), front.get());
    EXPECT_EQ(document->GetLayer(2), first.get());
    EXPECT_TRUE(front->IsSelected());
    EXPECT_EQ(document->GetCurrentNode(), front.get());
}

TEST_F(ShapeTest, RestrictedGraphicsTakeFiveLayers)
{
    struct CASE {
        int restrict_mode;
        const char* error;
    };
    const CASE cases[] = {
        {PREFERENCE::restrict_quiltmere, "Too many layers!"},
        {PREFERENCE::restrict_unlimited_layers_quiltmere, nullptr},
        {PREFERENCE::restrict_native, nullptr},
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        GetPreferences()->restrict_mode = c.restrict_mode;
        for (int i = 0; i < 5; ++i)
            Run(QStringLiteral("rectangle look=(look (face @red))"));
        const QString error = ErrorOf(QStringLiteral("ellipse look=(look (face @red))"));
        if (c.error)
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
        else
            EXPECT_EQ(error, QStringLiteral("no error"));
        EXPECT_EQ(document->GetLayerCount(), c.error ? 5 : 6) << c.restrict_mode;
        // A shape that is not attached is never counted against the limit.
        EXPECT_EQ(ErrorOf(QStringLiteral("ellipse look=(look (face @red)) attach=0")), QStringLiteral("no error"));
    }
}

TEST_F(ShapeTest, CommandTextMakesTheShapeAgain)
{
    Document();
    const QString texts[] = {
        QStringLiteral("rectangle box=(fbox 30 10 -5 15) look=(look (face (rgb 50 0 0)) (edge size=2.)) same_priority=1 "
                       "lock=1 keyhole=1 layer_name=\"Sky\" associated=\"C;x\" string=\"abc\" string_usage=clock "
                       "frequency=2.5 automation_id=4 macro_for_autoupdate_result=\"upper $1\""),
        QStringLiteral("ellipse box=(fbox 5 -5 -5 5) look=(look (face (rgb 0 0 50))) show=0 layer_name=\"Ball\""),
    };
    for (const QString& text : texts) {
        KPTR<SHAPE> shape(RunAs<SHAPE>(text));
        ASSERT_TRUE(shape) << text.toStdString();
        const QString again = ktest::creating_text(shape.get());
        KPTR<SHAPE> copy(RunAs<SHAPE>(again + QStringLiteral(" attach=0")));
        ASSERT_TRUE(copy) << again.toStdString();
        EXPECT_TRUE(copy->IsEquivalent(shape.get())) << again.toStdString();
        EXPECT_FALSE(copy->IsEquivalent(Document()->GetRoot()));
    }
    // A rectangle is never equivalent to an ellipse with the same values.
    KPTR<SHAPE> a(RunAs<SHAPE>(QStringLiteral("rectangle look=(look (face @red)) attach=0")));
    KPTR<SHAPE> b(RunAs<SHAPE>(QStringLiteral("ellipse look=(look (face @red)) attach=0")));
    EXPECT_FALSE(a->IsEquivalent(b.get()));
}
} // namespace
