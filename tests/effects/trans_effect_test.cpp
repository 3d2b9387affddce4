// The transitions' frame loop on the worker, against a frame clock of the test's own: a
// cut makes two passes, a transition of 20 steps ends after its 20th, a late pass catches
// up with the clock, cancel jumps to the end, a trigger wait holds the end on air, a stepping
// job shows the one frame of its position, and an effect let go while its job runs waits for
// the job first. Also the cut's still frame and what a clear empties.
#include "effects_fixture.h"

#include "effects/dissolve.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/trans_effect.h"
#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "model/shape.h"
#include "pixels/fbuf.h"
#include "video/tv_platform.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{
constexpr uint32_t program_colour = 0xFF0000FF;
constexpr uint32_t preview_colour = 0xFF00FF00;

// The test target with a hook on every wait (its number from 1).
class HOOKED_TARGET : public TEST_TARGET {
public:
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override
    {
        const int number = ++waits;
        if (hook)
            hook(number, cancelled);
        return TEST_TARGET::WaitForStep(step, cancelled);
    }
    std::function<void(int, const std::function<bool()>&)> hook;
    std::atomic<int> waits{0};
};

class TransEffectTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        MakeSolid(*program, program_colour);
        MakeSolid(*preview, preview_colour);
    }

    // Set up, rendered and attached to the test's sequence and target.
    void Ready(EFFECT& effect, EFFECT_TARGET& target)
    {
        effect.SetupRenderings();
        RenderAll(effect);
        effect.AttachSequence(&sequence, 0);
        effect.SetTarget(&target);
    }

    static QByteArray Solid(uint32_t pixel)
    {
        QByteArray bytes;
        for (int i = 0; i < 720 * 486; ++i)
            bytes.append(reinterpret_cast<const char*>(&pixel), 4);
        return bytes;
    }
};

// A dissolve of 20 steps (10 frames).
KPTR<DISSOLVE> twenty_step_dissolve()
{
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetRateUnits(units_frames);
    dissolve->SetRate(10.0);
    EXPECT_EQ(dissolve->ComputeFrameCount(), 20);
    return dissolve;
}

TEST_F(TransEffectTest, ACutMakesTwoPassesOfTheIncomingPicture)
{
    TEST_TARGET target;
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    Ready(*cut, target);
    RunJob(*cut);
    const std::vector<QByteArray> fields = target.Fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0] == Solid(preview_colour));
    EXPECT_TRUE(fields[1] == fields[0]);
    EXPECT_EQ(cut->GetShownPosition(), 1.0);
    EXPECT_EQ(effect_worker()->GetStatus(), EFFECT_THREAD::status_ok);
    cut->EndJob();
    EXPECT_FALSE(cut->HasJob());
}

TEST_F(TransEffectTest, TwentyStepsReachTheEndOnPass19AndEndAfterPass20WithANewPictureEveryFrame)
{
    TEST_TARGET target;
    KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
    Ready(*dissolve, target);
    RunJob(*dissolve);
    const std::vector<QByteArray> fields = target.Fields();
    ASSERT_EQ(fields.size(), 20u);
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        // Passes 1, 3, 5 ... move the picture on; each frame's second field repeats it.
        if (i % 2 == 0)
            EXPECT_TRUE(fields[i] == fields[i + 1]) << i;
        else
            EXPECT_FALSE(fields[i] == fields[i + 1]) << i;
    }
    // Pass 19 shows the end, the preview picture at full weight (each byte 255/256).
    KPTR<FBUF> end(new FBUF(720, 486));
    dissolve->ComposeField(1.0, *end);
    EXPECT_TRUE(fields[18] == pixels_of(*end));
    EXPECT_EQ(dissolve->GetShownPosition(), 1.0);
}

TEST_F(TransEffectTest, ALatePassTakesThePositionOfTheStepTheClockHasReached)
{
    TEST_TARGET target;
    target.skip_once = 4;   // the first pass comes four steps late
    KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
    Ready(*dissolve, target);
    RunJob(*dissolve);
    const std::vector<QByteArray> fields = target.Fields();
    // Steps 1 to 5 happened by the first pass: position 0.3 (odd steps 1, 3, 5).
    KPTR<FBUF> expected(new FBUF(720, 486));
    dissolve->ComposeField(0.3, *expected);
    ASSERT_FALSE(fields.empty());
    EXPECT_TRUE(fields[0] == pixels_of(*expected));
    EXPECT_EQ(fields.size(), 16u);
}

TEST_F(TransEffectTest, ACancelJumpsToTheEndWhichIsStillShownForTheEndPasses)
{
    HOOKED_TARGET target;
    target.hook = [](int wait, const std::function<bool()>&) {
        if (wait == 3)
            effect_worker()->Cancel(false);
    };
    KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
    Ready(*dissolve, target);
    RunJob(*dissolve);
    const std::vector<QByteArray> fields = target.Fields();
    ASSERT_EQ(fields.size(), 4u);
    KPTR<FBUF> end(new FBUF(720, 486));
    dissolve->ComposeField(1.0, *end);
    EXPECT_FALSE(fields[1] == pixels_of(*end));
    EXPECT_TRUE(fields[2] == pixels_of(*end));
    EXPECT_TRUE(fields[3] == pixels_of(*end));

    // A cancel before the first pass shows nothing at all.
    TEST_TARGET quiet;
    KPTR<DISSOLVE> early = twenty_step_dissolve();
    Ready(*early, quiet);
    early->StartJob();
    effect_worker()->Cancel(true);
    EXPECT_FALSE(early->RunJobStep());
    EXPECT_TRUE(quiet.Fields().empty());
}

TEST_F(TransEffectTest, ATriggerWaitKeepsTheEndOnAirUntilItIsReleased)
{
    HOOKED_TARGET target;
    KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
    target.hook = [&](int wait, const std::function<bool()>&) {
        if (wait == 30)
            dissolve->SetWaitingForTrigger(false);
    };
    Ready(*dissolve, target);
    dissolve->SetWaitingForTrigger(true);
    RunJob(*dissolve);
    // Passes 19 to 30 hold the end; pass 31 counts the second end pass.
    EXPECT_EQ(target.Fields().size(), 31u);
}

TEST_F(TransEffectTest, AnEffectLetGoWhileItsJobRunsWaitsForTheJobFirst)
{
    HOOKED_TARGET target;
    std::atomic<bool> waiting{false};
    // The clock stands still until the job is cancelled.
    target.hook = [&](int, const std::function<bool()>& cancelled) {
        waiting = true;
        while (!cancelled())
            std::this_thread::yield();
    };
    KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
    Ready(*dissolve, target);
    dissolve->StartJob();
    while (!waiting)
        dissolve->RunJobStep();
    dissolve->EndJob();
    EXPECT_TRUE(effect_worker()->IsIdle());
    dissolve.Reset();   // nothing of it is left for the worker to touch
}

TEST_F(TransEffectTest, ASteppingJobShowsTheOneFrameOfItsPosition)
{
    // Frame 5, field 1 of a dissolve of 20 steps is step 11: position 0.55. A step beyond the
    // end shows the end.
    struct CASE {
        int32_t frame, field;
        double position;
    };
    for (const CASE& c : {CASE{5, 1, 0.55}, CASE{0, 0, 0.0}, CASE{30, 0, 1.0}}) {
        SCOPED_TRACE(c.position);
        TEST_TARGET target;
        KPTR<DISSOLVE> dissolve = twenty_step_dissolve();
        Ready(*dissolve, target);
        dissolve->SetStepping(true, c.frame, c.field);
        RunJob(*dissolve);
        const std::vector<QByteArray> fields = target.Fields();
        ASSERT_EQ(fields.size(), 1u);
        KPTR<FBUF> expected(new FBUF(720, 486));
        dissolve->ComposeField(c.position, *expected);
        EXPECT_TRUE(fields[0] == pixels_of(*expected));
        EXPECT_DOUBLE_EQ(dissolve->GetShownPosition(), c.position);
        EXPECT_EQ(effect_worker()->GetStatus(), EFFECT_THREAD::status_ok);
        dissolve->EndJob();
    }
}

TEST_F(TransEffectTest, TheCutsStillFrameIsTheIncomingPictureWithTheStaticOneBehind)
{
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    cut->SetupRenderings();
    RenderAll(*cut);
    cut->RenderFrame(0);
    FBUF* local = cut->GetLocalBuffer(false);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(pixels_of(*local) == Solid(preview_colour));
    EXPECT_EQ(cut->GetShownPosition(), 1.0);
    // Without a picture coming, the frame is transparent.
    preview->SetBackgroundHidden(true);
    KPTR<CUT_EFFECT> empty(new CUT_EFFECT());
    empty->SetupRenderings();
    RenderAll(*empty);
    empty->RenderFrame(0);
    EXPECT_TRUE(pixels_of(*empty->GetLocalBuffer(false)) == Solid(0));
}

TEST_F(TransEffectTest, AClearEmptiesThePreviewByItsComponents)
{
    struct CASE {
        const char* name;
        int32_t components;
        bool background_hidden;
        bool layers_left;
    };
    const CASE cases[] = {
        {"all: a new graphic", components_all, true, false},
        {"layers (from a file): the background stays", components_layers, false, false},
        {"bgd (from a file): the layers stay", components_bgd, true, true},
    };
    for (const CASE& c : cases) {
        MakeSolid(*preview, preview_colour);
        KPTR<FBOX> box(new FBOX(DRECT(-10, 10, 10, -10)));
        const QString name;
        preview->GetRoot()->AttachLastChild(new RECTANGLE(box.get(), nullptr, nullptr, 0, 1, 0, 0, &name, nullptr,
                                                          QString(), 6, 0.0, 0, QString()));
        ASSERT_FALSE(preview->IsBlank()) << c.name;
        KPTR<CLEAR_EFFECT> clear(new CLEAR_EFFECT());
        clear->SetComponents(c.components);   // as read from a file that stored them
        EXPECT_EQ(clear->LoadEventGraphic(), 1) << c.name;
        EXPECT_EQ(preview->IsBackgroundHidden(), c.background_hidden) << c.name;
        EXPECT_EQ(!preview->IsBlank(), c.layers_left) << c.name;
        preview->OnNewDocument();
        preview->GetRoot();
    }
}
} // namespace

namespace
{
TEST_F(TransEffectTest, FieldsGoOnAirAsTheDrawGraphicOfAChannel)
{
    SOFTWARE_CHANNEL channel(nullptr, 0);
    CHANNEL_EFFECT_TARGET target(&channel, VIDEO_RASTER(720, 486, aspect_4x3));
    ASSERT_NE(target.Output(), nullptr);
    FBUF* first_buffer = target.FieldBuffer();
    ASSERT_NE(first_buffer, nullptr);
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    Ready(*cut, target);
    RunJob(*cut);
    // Two fields: the second went into the other graphic, which is on air now.
    auto* on_air = dynamic_cast<GRAPHIC*>(channel.GraphicOnAir());
    ASSERT_NE(on_air, nullptr);
    EXPECT_NE(on_air->Buffer(), first_buffer);
    EXPECT_TRUE(pixels_of(*on_air->Buffer()) == Solid(preview_colour));
    EXPECT_TRUE(pixels_of(*first_buffer) == Solid(preview_colour));
    EXPECT_EQ(target.FieldBuffer(), first_buffer);
}
} // namespace
