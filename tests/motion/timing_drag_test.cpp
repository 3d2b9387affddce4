// The trackers of the timing view's drags: the start edge, the end edge and the whole bar,
// each step measured from where the drag began, kept inside 0..1 and in order, with the
// limit state and the overshoot the view reads.
#include "motion_doc_fixture.h"

#include "motion/motion_timing.h"
#include "motion/timing_drag.h"

namespace
{
// Returned as a unique_ptr because the trackers and make_timing_drag take the hit over; each
// tracker needs one of its own.
std::unique_ptr<TIMING_HIT> hit(uint32_t code, int32_t object)
{
    auto made = std::make_unique<TIMING_HIT>();
    made->code = code;
    made->object = object;
    return made;
}

MOTION_TIMING timing(double start, double end)
{
    MOTION_TIMING t;
    t.start = start;
    t.end = end;
    return t;
}
} // namespace

TEST(TimingDragTest, TheStartEdgeStopsAtZeroAndBeforeTheEnd)
{
    MOTION_TIMING t = timing(0.2, 0.6);
    TIMING_DRAG_START drag(0.0, hit(2, 0));
    drag.Begin(t);
    double overshoot = 0.0;
    // 0.2 - 0.5 gives -0.3, so the start stops at 0.0 and the overshoot is the signed part that
    // did not fit. The answer is 1 on the first limited step, 2 when the step before was limited
    // too, and 0 when free.
    EXPECT_EQ(drag.Drag(t, -0.5, &overshoot), 1u);
    EXPECT_EQ(t.start, 0.0);
    EXPECT_NEAR(overshoot, -0.3, 1e-12);
    EXPECT_EQ(drag.Drag(t, -0.6, &overshoot), 2u);
    // A marker value that no step here produces, so a write by the free step would show.
    overshoot = 99.0;
    EXPECT_EQ(drag.Drag(t, 0.1, &overshoot), 0u);
    EXPECT_NEAR(t.start, 0.3, 1e-12);
    EXPECT_EQ(overshoot, 99.0);   // written only when limited

    t = timing(0.2, 0.6);
    drag.Begin(t);
    // 0.2 + 0.5 gives 0.7, past the end at 0.6. The start stops 0.0001 short of it, at 0.5999,
    // leaving 0.7 - 0.5999 = 0.1001 over.
    EXPECT_EQ(drag.Drag(t, 0.5, &overshoot), 1u);
    EXPECT_NEAR(t.start, 0.5999, 1e-12);
    EXPECT_NEAR(overshoot, 0.1001, 1e-12);
    // Landing exactly on the limit is not limited.
    t = timing(0.25, 0.75);
    // Quarters are exact in binary, so 0.25 - 0.25 is exactly 0.0 and no rounding can tip the step
    // over the limit.
    drag.Begin(t);
    EXPECT_EQ(drag.Drag(t, -0.25, &overshoot), 0u);
    EXPECT_EQ(t.start, 0.0);
}

TEST(TimingDragTest, TheEndEdgeStopsAtOneAndAfterTheStart)
{
    MOTION_TIMING t = timing(0.3, 0.9);
    TIMING_DRAG_END drag(0.0, hit(3, 0));
    drag.Begin(t);
    double overshoot = 0.0;
    EXPECT_EQ(drag.Drag(t, 0.3, &overshoot), 1u);
    EXPECT_EQ(t.end, 1.0);
    EXPECT_NEAR(overshoot, 0.2, 1e-12);
    // 0.9 - 0.8 gives 0.1, below the lowest end allowed, 0.3 + 0.0001. The answer is 2 although
    // the step before stopped at the other limit: it counts limited steps in a row, whichever side
    // stops them.
    EXPECT_EQ(drag.Drag(t, -0.8, &overshoot), 2u);
    EXPECT_NEAR(t.end, 0.3001, 1e-12);
    EXPECT_NEAR(overshoot, -0.2001, 1e-12);
    EXPECT_EQ(drag.Drag(t, 0.1, &overshoot), 0u);
    EXPECT_EQ(drag.GetLimitState(), 0u);
}

TEST(TimingDragTest, TheBarKeepsItsLength)
{
    MOTION_TIMING t = timing(0.7, 0.9);
    TIMING_DRAG_MOVE drag(0.0, 0.0, hit(4, 0));
    drag.Begin(t);
    double overshoot = 0.0;
    // The end would reach 1.15, so the overshoot is 0.15 and the start is set back to 1.0 - 0.2 =
    // 0.8 to keep the length.
    EXPECT_EQ(drag.Drag(t, 0.25, &overshoot), 1u);
    EXPECT_NEAR(t.start, 0.8, 1e-12);
    EXPECT_EQ(t.end, 1.0);
    EXPECT_NEAR(overshoot, 0.15, 1e-12);
    EXPECT_EQ(drag.Drag(t, -0.8, &overshoot), 2u);
    EXPECT_EQ(t.start, 0.0);
    EXPECT_NEAR(t.end, 0.2, 1e-12);
    EXPECT_NEAR(overshoot, -0.1, 1e-12);
    EXPECT_EQ(drag.Drag(t, -0.1, &overshoot), 0u);
    EXPECT_NEAR(t.start, 0.6, 1e-12);
    EXPECT_NEAR(t.end, 0.8, 1e-12);
}

TEST_F(MotionDocTest, TheViewsHitMakesTheTrackerOfItsCode)
{
    Make({Graphic(), Graphic()});
    document->SetCurrentObject(0, false);
    // Leaves object 0 starting at 0.2, which the 0.3 expected after a drag of 0.1 rests on.
    document->MoveRange(0.0, 0.2, 0.6, 0.4, nullptr);
    std::unique_ptr<TIMING_DRAG> start = make_timing_drag(*document, hit(2, 0));
    ASSERT_TRUE(dynamic_cast<TIMING_DRAG_START*>(start.get()));
    EXPECT_EQ(start->GetObject(), 0);
    EXPECT_EQ(start->GetHit().code, 2u);
    MOTION_TIMING t = *document->GetTiming(0);
    double overshoot = 0.0;
    start->Drag(t, 0.1, &overshoot);   // from the document's start, Begin not yet called
    EXPECT_NEAR(t.start, 0.3, 1e-12);
    EXPECT_TRUE(dynamic_cast<TIMING_DRAG_END*>(make_timing_drag(*document, hit(3, 1)).get()));
    EXPECT_TRUE(dynamic_cast<TIMING_DRAG_MOVE*>(make_timing_drag(*document, hit(4, 1)).get()));
    // Only codes 2, 3 and 4 are tried with a tracker as the result; the neighbours on both sides
    // give null.
    EXPECT_EQ(make_timing_drag(*document, hit(1, 1)), nullptr);
    EXPECT_EQ(make_timing_drag(*document, hit(5, 1)), nullptr);
}

namespace
{
// A timing view's edit that moves the start by the delta and answers as it is told.
class TEST_EDIT : public TIMING_EDIT {
public:
    TEST_EDIT(int32_t object, int answer, double adjustment) : m_object(object), m_answer(answer), m_adjustment(adjustment) {}
    int32_t GetObject() const override { return m_object; }
    int Apply(MOTION_TIMING& timing, double delta, double* adjustment) override
    {
        // The start moves whatever the answer, so a test can tell which edits ran and with what
        // delta.
        timing.start += delta;
        *adjustment = m_adjustment;
        return m_answer;
    }

private:
    int32_t m_object;
    int m_answer;
    double m_adjustment;
};
} // namespace

TEST_F(MotionDocTest, TimingEditsApplyFromTheLastAndTheFirstAnswerRules)
{
    Make({Graphic(), Graphic(), Graphic()});
    TEST_EDIT a(0, 0, 0.0), b(1, 0, 0.0), c(2, 1, 0.05);
    // The list is walked from its end: c moves by the full 0.25 and answers 1 with 0.05, so b and
    // a move by 0.25 - 0.05 = 0.2.
    document->ApplyTimingEdits({&a, &b, &c}, 0.25, nullptr);
    EXPECT_NEAR(document->GetStart(2), 0.25, 1e-12);
    EXPECT_NEAR(document->GetStart(1), 0.2, 1e-12);
    EXPECT_NEAR(document->GetStart(0), 0.2, 1e-12);
    TEST_EDIT stop(2, 2, 0.0);
    // Answer 2 keeps the edit's own move, 0.25 + 0.1 = 0.35, but leaves the edits before it in the
    // list unmoved.
    document->ApplyTimingEdits({&a, &stop}, 0.1, nullptr);
    EXPECT_NEAR(document->GetStart(2), 0.35, 1e-12);
    EXPECT_NEAR(document->GetStart(0), 0.2, 1e-12);
    EXPECT_EQ(document->LastHintCode(), hint_range_moved);
}
