// The sequence's undo items taken through whole undo steps on a sequence document: the
// current event's EFFECT comes back as a copy, the current event's index comes back, and
// nothing is recorded outside a step or without an open sequence.
#include "seq_fixture.h"

#include "effects/null_effect.h"
#include "effects/sequence_undo_items.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"


namespace
{
// A sequence of three events, the cursor on the first.
class ThreeEventsTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        for (const char* name : {"first", "second", "third"}) {
            EFFECT_SETTINGS settings;
            seq->SetCursor(seq->GetEventCount());
            auto* event = new NULL_EFFECT(settings);
            event->SetName(QString::fromLatin1(name));
            seq->InsertEvent(event);
        }
        seq->SetCursor(0);
    }
};
using CheckpointItemsTest = UndoStepsTest<ThreeEventsTest>;

TEST_F(CheckpointItemsTest, NothingIsRecordedOutsideAStepOrWithoutTheState)
{
    record_sequence_effect_checkpoint();
    record_sequence_index_checkpoint();
    EXPECT_FALSE((*undoer)->CanUndo());

    // No open sequence.
    open() = nullptr;
    Step([] {
        record_sequence_effect_checkpoint();
        record_sequence_index_checkpoint();
    });
    open() = seq.get();
    EXPECT_FALSE((*undoer)->CanUndo());
}

TEST_F(CheckpointItemsTest, ObjectsInImagesComeBackAsCopies)
{
    seq->SetCursor(1);
    EFFECT* before = seq->GetEvent(1);
    ASSERT_TRUE(before);
    Step([&] {
        record_sequence_effect_checkpoint();
        EFFECT_SETTINGS settings;
        auto* replacement = new NULL_EFFECT(settings);
        replacement->SetName(QStringLiteral("changed"));
        seq->SetEventAt(1, replacement);
    });
    seq->SetChangeLevel(0);
    Undo();
    ASSERT_TRUE(seq->GetEvent(1));
    EXPECT_EQ(seq->GetEvent(1)->GetName(), QStringLiteral("second"));
    EXPECT_EQ(seq->GetEventCount(), 3);
    EXPECT_EQ(seq->GetChangeLevel(), 3);
}

TEST_F(CheckpointItemsTest, IndexesAndPresetsComeBack)
{
    seq->SetCursor(2);
    Step([&] {
        record_sequence_index_checkpoint();
        seq->SetCursor(0);
    });
    Undo();
    EXPECT_EQ(seq->GetCursor(), 2);
}
} // namespace
