// The motion engine's undo items taken through whole undo steps on the real documents:
// the current motion object comes back as a copy, the current motion's index and the
// curve's selected point come back, nothing is recorded without a step or without the
// document, and the kinds' archive form is one value without a schema word.
#include "motion_doc_fixture.h"

#include "core/memfile.h"
#include "geometry/curve.h"
#include "model/kgen_doc.h"
#include "motion/curve_doc.h"
#include "motion/motion_undo_items.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "shell/undoer.h"
#include "support/checkpoint_item_bytes.h"
#include "support/language_support.h"
#include "support/undo_scope.h"


namespace
{
class CheckpointItemsTest : public UndoStepsTest<MotionDocTest> {
protected:
    // The curve document over a baseline of five points on the current field.
    CURVE_DOC* CurveDocument()
    {
        EXPECT_TRUE(get_kgen_doc());
        Run(QStringLiteral("field box=(fbox 200 -200 -300 300)"));
        Run(QStringLiteral("baseline (curve (point 0 0) (point 10 0) (point 20 0) (point 30 0) (point 40 0))"));
        CURVE_DOC* curve_doc = get_curve_doc(create_hidden);
        EXPECT_TRUE(curve_doc);
        if (curve_doc)
            curve_doc->LoadFromField(false);
        return curve_doc;
    }
};

TEST(CheckpointItemsWithoutDocuments, NothingIsRecordedOutsideAStepOrWithoutTheState)
{
    const ktest::LANGUAGE_SCOPE language(true);
    ASSERT_FALSE(get_motion_doc(create_never));
    ASSERT_FALSE(get_curve_doc(create_never));
    UNDO_SCOPE undoer;
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    record_motion_edit_checkpoint();
    record_motion_index_checkpoint();
    record_curve_index_checkpoint();
    undoer->CommitCheckpoint();
    EXPECT_FALSE(undoer->CanUndo());
    ktest::reset_language_state();
}

TEST_F(CheckpointItemsTest, NothingIsRecordedOutsideAStep)
{
    Make({Graphic(), Graphic()});
    ASSERT_TRUE(CurveDocument());
    // The commands that made the curve document are steps of their own: a new history.
    undoer.reset();
    undoer.emplace();
    record_motion_edit_checkpoint();
    record_motion_index_checkpoint();
    record_curve_index_checkpoint();
    EXPECT_FALSE((*undoer)->CanUndo());
}

TEST_F(CheckpointItemsTest, ObjectsInImagesComeBackAsCopies)
{
    Make({Graphic(), Word(3)});
    MOTION_OBJ* before = document->GetCurrentObject();
    ASSERT_TRUE(before);
    Step([&] {
        record_motion_edit_checkpoint();
        KPTR<MOTION_OBJ> replacement(Graphic(1));
        document->ReplaceCurrentObject(replacement.get());
    });
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_graphic);
    document->SetChangeLevel(0);
    Undo();
    EXPECT_EQ(document->GetCurrentKind(), MOTION_OBJ::kind_word);
    EXPECT_EQ(document->GetObjectCount(), 2);
    EXPECT_EQ(document->GetChangeLevel(), 3);
}

TEST_F(CheckpointItemsTest, IndexesAndPresetsComeBack)
{
    Make({Graphic(), Graphic(), Graphic()});
    document->SetCurrentObject(1, false);
    CURVE_DOC* curve_doc = CurveDocument();
    ASSERT_TRUE(curve_doc);
    curve_doc->SetSelected(3);
    Step([&] {
        record_motion_index_checkpoint();
        record_curve_index_checkpoint();
        document->SetCurrentObject(2, false);
        curve_doc->SetSelected(4);
    });
    Undo();
    EXPECT_EQ(document->GetCurrentObjectIndex(), 1);
    EXPECT_EQ(curve_doc->GetSelected(), 3);

    // A point the curve no longer has is not selected again.
    curve_doc->SetSelected(4);
    Step([&] {
        record_curve_index_checkpoint();
        curve_doc->SetSelected(0);
        CURVE* curve = curve_doc->GetCurve();
        while (curve->Count() > 2)
            curve->DeletePoint(curve->Count() - 1);
    });
    Undo();
    EXPECT_EQ(curve_doc->GetSelected(), 0);
}

TEST(CheckpointItemForms, OneValueWithoutASchemaWord)
{
    KPTR<MOTION_INDEX_CHECKPOINT_ITEM> index(new MOTION_INDEX_CHECKPOINT_ITEM);
    index->value = -2;
    const QByteArray bytes = checkpoint_item_bytes(index.get());
    EXPECT_EQ(bytes, QByteArray("\xfe\xff\xff\xff", 4));
    KPTR<CURVE_INDEX_CHECKPOINT_ITEM> point(new CURVE_INDEX_CHECKPOINT_ITEM);
    read_checkpoint_item(point.get(), bytes);
    EXPECT_EQ(point->value, -2);
}
} // namespace
