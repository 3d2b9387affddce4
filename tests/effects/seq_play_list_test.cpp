// The play list: loops unrolled, loops of no passes, gotos forward and backward (a
// backward one wraps without end), skips, repeat-through without an effect before it,
// loop pairing errors, and the automatic clears between timecode events.
#include "seq_fixture.h"

#include "effects/null_effect.h"
#include "effects/seq_doc.h"
#include "effects/trans_effect.h"

namespace
{
// Each case writes a sequence as a table of rows, turns it into a play list and compares the items
// that come out. Make replaces the events of the fixture's shared sequence with the rows,
// BuildPlayList derives the items from them, and Played walks those items while other tests read
// PlayList directly. The order is fixed: fill, build, then read. The last test fills the sequence
// by hand, because its associated events need a resolver installed before the build.
struct EVENT {
    int32_t type;      // effect_cut or effect_none
    int32_t control;
    double time = 0.0;
    int32_t in = TIMECODE_VALUE::unset;
    int32_t out = TIMECODE_VALUE::unset;
};

// A repeat-through event as the play list sees one (its class comes later).
class TEST_REPEAT : public NULL_EFFECT {
public:
    // Only the reported type differs from NULL_EFFECT. Make creates this class without settings,
    // so the control, time and timecodes of such a row have no effect.
    int32_t GetType() const override { return effect_repeat_thru; }
};

class SeqPlayListTest : public SeqTest {
protected:
    void Make(const std::vector<EVENT>& events)
    {
        seq->Clear();
        for (const EVENT& e : events) {
            EFFECT_SETTINGS settings;
            settings.control = e.control;
            // The same field carries different numbers by control: the count of passes for a loop,
            // the target event for a goto.
            settings.delay = e.time;
            settings.in_time = TIMECODE_VALUE(e.in);
            settings.out_time = TIMECODE_VALUE(e.out);
            // Appended as they stand: the gotos keep the numbers the case gives.
            KPTR<EFFECT> event(e.type == effect_cut           ? static_cast<EFFECT*>(new CUT_EFFECT(settings))
                               : e.type == effect_repeat_thru ? new TEST_REPEAT()
                                                              : new NULL_EFFECT(settings));
            seq->Events().AddTail(event.get());
        }
        seq->SetCursor(0);
    }

    // The events of the items handed out, at most n of them.
    std::vector<int32_t> Played(size_t n = 30)
    {
        std::vector<int32_t> order;
        // The limit is what ends the walk after a backward goto, where NextPlayItem keeps handing
        // out items.
        for (PLAY_ITEM* item = seq->FirstPlayItem(); item && order.size() < n; item = seq->NextPlayItem())
            order.push_back(item->event_index);
        return order;
    }
};

constexpr int32_t CUT = effect_cut;
constexpr int32_t NONE = effect_none;

TEST_F(SeqPlayListTest, LoopsGotosAndSkipsUnrollIntoThePlayOrder)
{
    struct CASE {
        const char* name;
        std::vector<EVENT> events;
        // These indexes count from 0 while goto targets count from 1, so a goto 2 goes on with
        // index 1.
        std::vector<int32_t> order;
    };
    // A marker without an effect gives no item: the NONE loop at index 0 is missing from the first
    // order, but the CUT end at index 3 is played once, after the three passes. In the loop of 0,
    // the NONE end at index 3 is missing too, which leaves only 4.
    const CASE cases[] = {
        {"a loop of 3 over A and B, then the end event with its own effect",
         {{NONE, control_loop, 3}, {CUT, control_none}, {CUT, control_none}, {CUT, control_end}},
         {1, 2, 1, 2, 1, 2, 3}},
        {"a loop of 0 plays nothing of its body",
         {{NONE, control_loop, 0}, {CUT, control_none}, {CUT, control_none}, {NONE, control_end}, {CUT, control_none}},
         {4}},
        {"a backward goto repeats from its target without end",
         {{CUT, control_none}, {CUT, control_none}, {CUT, control_none}, {CUT, control_none}, {NONE, control_goto, 2}},
         {0, 1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {"a forward goto jumps",
         {{CUT, control_none}, {NONE, control_goto, 4}, {CUT, control_none}, {CUT, control_none}}, {0, 3}},
        {"a goto to a skip goes to the event after it",
         {{CUT, control_none}, {NONE, control_goto, 4}, {CUT, control_none}, {CUT, control_skip}, {CUT, control_none}},
         {0, 4}},
        {"a skip event is never played", {{CUT, control_skip}, {CUT, control_none}}, {1}},
        {"a goto to a goto stops the build",
         {{CUT, control_none}, {NONE, control_goto, 3}, {NONE, control_goto, 1}, {CUT, control_none}}, {0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        Make(c.events);
        seq->BuildPlayList();
        // The row's own length is the limit, so an endless list can be compared: ten items cover 0
        // to 3 and then two rounds of 1, 2, 3.
        EXPECT_EQ(Played(c.order.size()), c.order);
    }
}

TEST_F(SeqPlayListTest, BuildErrorsLeaveNothingToPlay)
{
    struct CASE {
        const char* name;
        std::vector<EVENT> events;
        // The messages count events from 1: the end at index 1 is reported as event 2.
        const char* message;
        // Zero even where a playable cut comes before the faulty event: a failed build does not
        // keep the items in front of the error.
        size_t items;
    };
    const CASE cases[] = {
        {"an end without a loop", {{CUT, control_none}, {NONE, control_end}}, "Mismatched 'end' at event 2", 0},
        {"a loop without an end", {{CUT, control_none}, {NONE, control_loop, 2}, {CUT, control_none}},
         "'loop' at event 2 has no corresponding 'end'", 0},
        {"a repeat-through first", {{effect_repeat_thru, control_none}, {CUT, control_none}},
         "No effect for repeat thru!", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A message left from an earlier row could otherwise satisfy the search below.
        shown.clear();
        Make(c.events);
        seq->BuildPlayList();
        EXPECT_TRUE(shown.join(u'\n').contains(QString::fromUtf8(c.message))) << qPrintable(shown.join(u'\n'));
        EXPECT_EQ(seq->PlayList().size(), c.items);
    }
}

TEST_F(SeqPlayListTest, TimecodeEventsGetAutomaticClears)
{
    // The rows give time 0, then the in and out times. The gap between out 200 and the next in 300
    // becomes a clear over exactly those frames, and another clear starts at 400 after the last
    // event, so two events give four items.
    Make({{CUT, control_tcode, 0, 100, 200}, {CUT, control_tcode, 0, 300, 400}});
    seq->BuildPlayList();
    const auto& items = seq->PlayList();
    // An ASSERT, because the lines below index up to item 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1]->effect->GetType(), effect_clear);
    EXPECT_EQ(items[1]->effect->GetInTime().GetFrames(), 200);
    EXPECT_EQ(items[1]->effect->GetOutTime().GetFrames(), 300);
    EXPECT_EQ(items[3]->effect->GetType(), effect_clear);
    EXPECT_EQ(items[3]->effect->GetInTime().GetFrames(), 400);
    EXPECT_EQ(items[3]->effect->GetControl(), control_tcode);
}

TEST_F(SeqPlayListTest, TheEffectBeforeAnItemIsThePreviousEventsAndWrapsAfterABackwardGoto)
{
    Make({{CUT, control_none}, {CUT, control_none}, {NONE, control_goto, 1}});
    seq->BuildPlayList();
    ASSERT_EQ(seq->PlayList().size(), 3u);
    // Position 2 already stands for event 0 again, so the round goes on at position 1 with event
    // 1; wrapping to 0 would play event 0 twice in a row.
    EXPECT_EQ(seq->WrapPosition(), 1);
    EXPECT_EQ(seq->GetItemEffect(0), nullptr);
    // Pointers are compared: the effect before item 1 is the sequence's own event object, not an
    // equal copy.
    EXPECT_EQ(seq->GetItemEffect(1), seq->GetEvent(0));
    // The copy appended for the jump is an instance of its own.
    EXPECT_NE(seq->PlayList()[2]->effect.get(), seq->GetEvent(0));
    EXPECT_EQ(seq->PlayList()[2]->event_index, 0);
}
} // namespace

namespace
{
// The name decides the outcome: a named event becomes a cut made from that event, an unnamed one
// resolves to nothing.
EFFECT* resolve_to_cut(EFFECT* event)
{
    return event->GetName().isEmpty() ? nullptr : create_effect_by_type(event, effect_cut);
}

TEST_F(SeqPlayListTest, AnAssociatedEventPlaysTheEffectItsGraphicResolvesTo)
{
    const ASSOCIATED_RESOLVER previous = set_associated_resolver(resolve_to_cut);
    seq->Clear();
    EFFECT_SETTINGS named;
    named.name = QStringLiteral("/titles/with_effect.kvo");
    named.name_final = true;
    named.control = control_pause;
    seq->Events().AddTail(KPTR<EFFECT>(new ASSOCIATED_EFFECT(named)).get());
    seq->Events().AddTail(KPTR<EFFECT>(new ASSOCIATED_EFFECT()).get());
    seq->BuildPlayList();
    // Put back straight after the build, the one step that needs it, so that a failing ASSERT
    // below cannot leave this resolver installed for later tests.
    set_associated_resolver(previous);
    const auto& items = seq->PlayList();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->effect->GetType(), effect_cut);
    // The pause was set on the associated event, so the cut that replaces it has to take over the
    // control as well.
    EXPECT_EQ(items[0]->effect->GetControl(), control_pause);
    // One that resolves to nothing is a plain event, handed out only for a stop.
    EXPECT_EQ(items[1]->effect->GetType(), effect_none);
}
} // namespace
