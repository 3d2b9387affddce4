// The motion effect and MOTION: the refusals of set-up and the error thrown when the job
// is polled, hold points consumed by position, a hold on the worker's paced clock waiting
// for the trigger with the held frame on air, a cancel ending a held job, still frames that
// keep to their own time and leave the trigger alone, the motion window's document left in place
// and a document of the effect's own let go, the archive's two schemas, the command and
// its action, the file name's extension and dialog 253.
#include "effects/effects_fixture.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/memfile.h"
#include "klang/settings.h"
#include "core/sorted_object_list.h"
#include "effects/effect_thread.h"
#include "shell/load_warnings.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "motion/hold_point.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "support/language_support.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
MOTION_DOC* g_window_doc = nullptr;

// A motion effect that notes the position of every field its job composes.
class NOTING_MOTION : public MOTION {
public:
    bool ComposeField(double position, FBUF& field) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_positions.push_back(position);
        }
        return MOTION::ComposeField(position, field);
    }
    std::vector<double> Positions() const
    {
        std::lock_guard lock(m_mutex);
        return m_positions;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_positions;
};

class MotionEffectTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        window_doc = std::make_unique<MOTION_DOC>();
        window_doc->MakeDefaultObjects();
        g_window_doc = window_doc.get();
        m_previous_source = set_motion_doc_source([](int) { return g_window_doc; });
        set_trigger_event();
    }
    void TearDown() override
    {
        set_trigger_event();
        motion_dialog_hooks() = {};
        set_motion_doc_source(m_previous_source);
        EffectsTest::TearDown();
        g_window_doc = nullptr;
        window_doc.reset();
    }

    // Set-up, then StartJob until it has submitted the job (or refused to).
    static int StartAll(EFFECT& effect)
    {
        int answer = 0;
        for (int i = 0; i < 4 && (answer = effect.StartJob()) != 0; ++i) {
        }
        return answer;
    }
    // The message RunJobStep throws, or "none".
    static QString PollError(EFFECT& effect)
    {
        try {
            while (effect.RunJobStep() != 0)
                std::this_thread::yield();
        } catch (const DIVUD_EXCEPTION& error) {
            return error.Text();
        }
        return QStringLiteral("none");
    }
    static QByteArray Bytes(KOBJ& object)
    {
        MEMFILE image;
        {
            ARCHIVE archive(&image, ARCHIVE::store);
            object.Serialize(archive);
        }
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }

    // The window's motion with its incoming graphic starting at the time and holding before
    // it moves, over a white program graphic and an ochre preview.
    void HoldIncomingAt(double start)
    {
        window_doc->SetCurrentObject(1, false);
        window_doc->SetStart(start, nullptr);
        window_doc->SetHoldBeforeMoving(1, nullptr);
        MakeSolid(*program, 0xFFFFFFFF);
        MakeSolid(*preview, 0xFF804020);
    }
    // The motion set up over ten frames with its renderings rendered; the job started when
    // a target is given.
    void SetUpMotion(MOTION& motion, EFFECT_TARGET* target)
    {
        motion.SetRateUnits(units_frames);
        motion.SetRate(10.0);
        motion.AttachSequence(&sequence, 0);
        motion.SetupRenderings();
        RenderAll(motion);
        if (!target)
            return;
        motion.SetTarget(target);
        ASSERT_EQ(StartAll(motion), 0);
    }

    std::unique_ptr<MOTION_DOC> window_doc;

private:
    MOTION_DOC_SOURCE m_previous_source = nullptr;
};

TEST_F(MotionEffectTest, RefusedOrEmptyMotionsFailWhenTheJobIsPolledWithTheirMessage)
{
    using FLAG = LOAD_WARNINGS::ExceptionFlag;
    struct CASE {
        const char* name;
        const char* error_text;
        std::vector<FLAG> flags;
        bool empty;
        int32_t code;
    };
    const CASE cases[] = {
        {"a playable motion", "", {}, false, MOTION_EFFECT::error_none},
        {"no objects", "", {}, true, MOTION_EFFECT::error_no_motion},
        {"rotation", "refused", {LOAD_WARNINGS::rotation_exception}, false, MOTION_EFFECT::error_rotation},
        {"rotation wins over blur", "refused", {LOAD_WARNINGS::blur_exception, LOAD_WARNINGS::rotation_exception},
         false, MOTION_EFFECT::error_rotation},
        {"plug-ins come first", "refused", {LOAD_WARNINGS::scale_exception, LOAD_WARNINGS::plugin_exception}, false,
         MOTION_EFFECT::error_plugin},
        {"scaling before progress", "refused",
         {LOAD_WARNINGS::dve_effect_progress_exception, LOAD_WARNINGS::scale_exception}, false,
         MOTION_EFFECT::error_scale},
        {"progress", "refused", {LOAD_WARNINGS::dve_effect_progress_exception}, false,
         MOTION_EFFECT::error_dve_progress},
        {"positioning", "refused", {LOAD_WARNINGS::ref_scheme_exception}, false, MOTION_EFFECT::error_ref_scheme},
        {"unit objects", "refused", {LOAD_WARNINGS::motion_obj_exception}, false, MOTION_EFFECT::error_motion_obj},
        {"flags without the error text count for nothing", "", {LOAD_WARNINGS::rotation_exception}, false,
         MOTION_EFFECT::error_none},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        window_doc->Reset();
        if (!c.empty)
            window_doc->MakeDefaultObjects();
        LOAD_WARNINGS& warnings = window_doc->GetLoadWarnings();
        warnings.Clear();
        warnings.SetErrorText(QString::fromLatin1(c.error_text));
        for (FLAG flag : c.flags)
            warnings.exception_flags[flag] = true;

        KPTR<MOTION> motion(new MOTION());
        motion->AttachSequence(&sequence, 0);
        // Set-up never throws: a refusal is only noted.
        motion->SetupRenderings();
        EXPECT_EQ(motion->GetErrorCode(), c.code);
        EXPECT_EQ(motion->GetJobState(),
                  c.code == MOTION_EFFECT::error_none ? MOTION_EFFECT::job_set_up : MOTION_EFFECT::job_failed);
        EXPECT_EQ(StartAll(*motion), 0);
        const QString expected =
            c.code == MOTION_EFFECT::error_none ? QStringLiteral("none") : MOTION_EFFECT::ErrorMessage(c.code);
        EXPECT_EQ(PollError(*motion), expected);
        if (c.code != MOTION_EFFECT::error_none)
            EXPECT_EQ(motion->GetErrorText(), expected);
        motion->EndJob();
        // The motion window's document stays, with its objects; only its sprites go.
        EXPECT_EQ(motion->GetMotionDoc(), nullptr);
        EXPECT_EQ(window_doc->GetObjectCount(), c.empty ? 0 : 2);
    }
    EXPECT_EQ(MOTION_EFFECT::ErrorMessage(MOTION_EFFECT::error_no_motion),
              QStringLiteral("Cannot play motion. No motion specified!"));
    EXPECT_EQ(MOTION_EFFECT::ErrorMessage(MOTION_EFFECT::error_scale),
              QStringLiteral("Cannot read motion files with scaling > 100% on this machine."));
    EXPECT_TRUE(MOTION_EFFECT::ErrorMessage(MOTION_EFFECT::error_none).isEmpty());
}

TEST_F(MotionEffectTest, AHoldStopsThePositionOnceAndWaitsForTheTrigger)
{
    KPTR<MOTION> motion(new MOTION());
    SORTED_OBJECT_LIST& holds = motion->HoldList();
    holds.InsertSorted(std::make_unique<HOLD_POINT>(0.8, 2));
    holds.InsertSorted(std::make_unique<HOLD_POINT>(0.5, 1));
    holds.InsertSorted(std::make_unique<HOLD_POINT>(0.5, 3));

    struct STEP {
        const char* name;
        double position;
        bool trigger_first;
        double expected;
        bool holding;
        int holds_left;
    };
    const STEP steps[] = {
        {"before the first hold nothing stops", 0.4, false, 0.4, false, 3},
        {"0.6 stops at 0.5, both points of 0.5 taken", 0.6, false, 0.5, true, 1},
        {"without the trigger the position stays", 0.7, false, 0.5, true, 1},
        {"the trigger lets it go on", 0.6, true, 0.6, false, 1},
        {"the next hold", 0.9, false, 0.8, true, 0},
        {"and on after its trigger", 1.0, true, 1.0, false, 0},
    };
    for (const STEP& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.trigger_first)
            set_trigger_event();
        double position = s.position;
        motion->OnPosition(position);
        EXPECT_EQ(position, s.expected);
        EXPECT_EQ(motion->IsHolding(), s.holding);
        EXPECT_EQ(holds.GetCount(), s.holds_left);
        // A hold resets the trigger event: the motion waits until it is set again.
        EXPECT_EQ(trigger_signalled(), !s.holding);
    }
}

TEST_F(MotionEffectTest, OnThePacedClockTheHeldFrameStaysOnAirUntilTheTrigger)
{
    // The incoming graphic starts at 0.5 and holds before it moves: a hold point there.
    HoldIncomingAt(0.5);
    PACED_TARGET target;
    KPTR<NOTING_MOTION> motion(new NOTING_MOTION());
    SetUpMotion(*motion, &target);
    // The hold points come from the sprites when the job starts.
    ASSERT_NE(motion->GetHoldPoints(), nullptr);
    ASSERT_EQ(motion->GetHoldPoints()->GetCount(), 1);
    // The sprites stay with the job that plays them.
    EXPECT_EQ(window_doc->GetSpriteCount(), 2);
    EXPECT_EQ(static_cast<const HOLD_POINT*>(list_head_or_null(*motion->GetHoldPoints()))->time, 0.5);

    // Every pass after the first waits for a step of the clock, and a step is released only
    // to a pass that waits for it: passes run = 1 + steps released, whatever the speed.
    size_t passes = 1;
    const auto release_one = [&] {
        if (!target.ReleaseWaiting())
            return false;
        ++passes;
        // The pass released is composed before anything else happens (the trigger).
        while (motion->Positions().size() < passes) {
            EXPECT_NE(motion->RunJobStep(), 0);
            std::this_thread::yield();
        }
        return true;
    };
    // Up to the hold.
    int guard = 0;
    while (!motion->IsHolding()) {
        ASSERT_NE(motion->RunJobStep(), 0) << "the job ended before its hold";
        release_one();
        std::this_thread::yield();
        ASSERT_LT(++guard, 10000000);
    }
    // The pass that stopped at the hold is composed.
    while (motion->Positions().size() < passes) {
        ASSERT_NE(motion->RunJobStep(), 0);
        std::this_thread::yield();
    }
    ASSERT_EQ(motion->Positions().back(), 0.5);
    const std::vector<double> before = motion->Positions();
    const size_t held_before = size_t(std::count(before.begin(), before.end(), 0.5));
    // Eight more fields while nobody triggers: each the held position.
    for (int released = 0; released < 8;) {
        ASSERT_NE(motion->RunJobStep(), 0);
        if (release_one())
            ++released;
        else
            std::this_thread::yield();
    }
    ASSERT_EQ(motion->Positions().size(), passes);
    EXPECT_TRUE(motion->IsHolding());
    EXPECT_EQ(motion->GetShownPosition(), 0.5);
    set_trigger_event();
    while (motion->RunJobStep() != 0) {
        target.ReleaseWaiting();
        std::this_thread::yield();
    }
    EXPECT_FALSE(motion->IsHolding());

    const std::vector<double> positions = motion->Positions();
    const std::vector<QByteArray> fields = target.Fields();
    // One field per pass, one pass per step of the clock.
    ASSERT_EQ(fields.size(), positions.size());
    const auto held = std::count(positions.begin(), positions.end(), 0.5);
    EXPECT_GE(size_t(held), held_before + 8) << ::testing::PrintToString(positions);
    // 20 fields of motion, the rest held.
    EXPECT_EQ(positions.size() - size_t(held), 20u - 2u);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 1.0);
    // The sprites were drawn: the last field is the incoming graphic.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(fields.back().constData()), 0xFF804020u);
    for (size_t i = 1; i < positions.size(); ++i) {
        EXPECT_GE(positions[i], positions[i - 1]) << i;
        // A field's position moves by at most one frame (two steps of 1/20).
        EXPECT_LE(positions[i] - positions[i - 1], 0.1 + 1e-9) << i;
    }
    motion->EndJob();
}

TEST_F(MotionEffectTest, StillFramesShowTheirOwnTimeAndLeaveTheTriggerAlone)
{
    HoldIncomingAt(0.3);
    KPTR<MOTION> motion(new MOTION());
    SetUpMotion(*motion, nullptr);
    for (int32_t frame : {10, 14, 20}) {
        motion->RenderFrame(frame);
        EXPECT_EQ(motion->GetShownPosition(), double(frame) / 20.0) << frame;
        EXPECT_TRUE(trigger_signalled()) << frame;
    }
    // At the end the incoming graphic.
    EXPECT_EQ(motion->GetLocalBuffer(false)->GetPixel(3, 3), 0xFF804020u);
    motion->EndJob();
}

TEST_F(MotionEffectTest, ACancelWhileHeldEndsTheJob)
{
    HoldIncomingAt(0.5);
    PACED_TARGET target;
    KPTR<MOTION> motion(new MOTION());
    SetUpMotion(*motion, &target);
    while (!motion->IsHolding()) {
        ASSERT_NE(motion->RunJobStep(), 0) << "the job ended before its hold";
        target.ReleaseWaiting();
        std::this_thread::yield();
    }
    // Nobody triggers: the worker is cancelled and waited for, and the job has ended.
    motion->EndJob();
    ASSERT_NE(motion->GetWorker(), nullptr);
    EXPECT_TRUE(motion->GetWorker()->IsIdle());
    EXPECT_FALSE(motion->IsHolding());
}

TEST_F(MotionEffectTest, AMotionOfItsOwnIsLetGoAndTheWindowsMotionIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A motion file that is not there: the default motion stands in and plays.
    KPTR<MOTION> named(new MOTION());
    named->SetMotionName(dir.filePath(QStringLiteral("missing")));
    named->AttachSequence(&sequence, 0);
    named->SetupRenderings();
    MOTION_DOC* own = named->GetMotionDoc();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, window_doc.get());
    EXPECT_EQ(own->GetObjectCount(), 2);
    EXPECT_EQ(named->GetErrorCode(), MOTION_EFFECT::error_none);
    named->EndJob();
    EXPECT_EQ(named->GetMotionDoc(), nullptr);

    // Without a name the motion window's document plays, and stays.
    KPTR<MOTION> window(new MOTION());
    window->AttachSequence(&sequence, 0);
    window->SetupRenderings();
    EXPECT_EQ(window->GetMotionDoc(), window_doc.get());
    window.Reset();
    EXPECT_EQ(window_doc->GetObjectCount(), 2);
}

TEST_F(MotionEffectTest, TheNameGainsTheMotionExtensionOnlyWithoutADot)
{
    struct CASE {
        const char* name;
        const char* path;
    };
    const CASE cases[] = {
        {"/motions/spin", "/motions/spin.mot"},
        {"/motions/spin.mot", "/motions/spin.mot"},
        {"/motions/spin.old", "/motions/spin.old"},
        {"/motions.d/spin", "/motions.d/spin.mot"},
        {"", ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(MOTION::MotionPath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;
}

TEST_F(MotionEffectTest, TheArchiveWritesSchemaTwoAndTheByteOnlyWhenSmooth)
{
    struct CASE {
        const char* name;
        int32_t smooth;
        uint16_t schema;
    };
    const CASE cases[] = {{"smooth", 1, 2}, {"not smooth", 0, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EFFECT_SETTINGS settings;
        settings.rate = 2.0;
        settings.name_final = true;
        KPTR<MOTION> motion(new MOTION(settings, QStringLiteral("  spin.mot "), c.smooth));
        const QByteArray bytes = Bytes(*motion);
        ASSERT_GE(bytes.size(), 4);
        EXPECT_EQ(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8), c.schema);
        // The motion effect level's own schema word follows.
        EXPECT_EQ(uint8_t(bytes[2]) | (uint8_t(bytes[3]) << 8), 1);
        if (c.smooth)
            EXPECT_EQ(bytes.back(), char(1));

        KPTR<MOTION> back(new MOTION());
        back->SetSmooth(1 - c.smooth);
        LoadBytes(*back, bytes);
        EXPECT_EQ(back->GetMotionName(), QStringLiteral("spin.mot"));
        EXPECT_EQ(back->GetSmooth(), c.smooth);
        EXPECT_EQ(back->GetStoredRate(), 2.0);
        EXPECT_EQ(Bytes(*back).toHex(), bytes.toHex());

        // Every shorter piece is refused, never read past its end.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            KPTR<MOTION> damaged(new MOTION());
            EXPECT_ANY_THROW(LoadBytes(*damaged, bytes.left(cut))) << cut;
        }
    }
    // A schema from a newer release is refused.
    KPTR<MOTION> motion(new MOTION());
    QByteArray newer = Bytes(*motion);
    newer[0] = 3;
    KPTR<MOTION> back(new MOTION());
    EXPECT_THROW(LoadBytes(*back, newer), DIVUD_EXCEPTION);
}

TEST_F(MotionEffectTest, TheCommandMakesAMotionAndItsActionMakesItAgain)
{
    // No placeholder stands in for the command any more.
    EXPECT_EQ(ErrorOf(QStringLiteral("motion insert=0")), QStringLiteral("no error"));
    struct CASE {
        const char* name;
        const char* text;
        const char* motion_name;
        int32_t smooth;
    };
    const CASE cases[] = {
        {"defaults", "motion insert=0", "", 1},
        {"a file, not smooth", "motion motionname=spin smooth=0 insert=0", "spin", 0},
        {"every setting", "motion control=pause time=2 name=/titles/a.qvx rate=3 units=frames channel=B "
                          "motionname=/motions/fly.mot smooth=1 insert=0",
         "/motions/fly.mot", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<KOBJ> made(Run(QString::fromLatin1(c.text)));
        auto* motion = dynamic_cast<MOTION*>(made.get());
        ASSERT_NE(motion, nullptr);
        EXPECT_EQ(motion->GetType(), effect_motion);
        EXPECT_EQ(motion->GetMotionName(), QString::fromLatin1(c.motion_name));
        EXPECT_EQ(motion->GetSmooth(), c.smooth);
        const QString text = ktest::creating_text(made.get());
        ASSERT_TRUE(text.startsWith(QStringLiteral("motion"))) << qPrintable(text);
        KPTR<KOBJ> back(Run(text + QStringLiteral(" insert=0")));
        ASSERT_TRUE(back) << qPrintable(text);
        EXPECT_EQ(Bytes(*back).toHex(), Bytes(*made).toHex()) << qPrintable(text);
    }
    // The smooth flag's default is the settings' value.
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const int32_t before = settings->smooth_motion;
    settings->smooth_motion = 0;
    KPTR<KOBJ> plain(Run(QStringLiteral("motion insert=0")));
    settings->smooth_motion = before;
    ASSERT_NE(dynamic_cast<MOTION*>(plain.get()), nullptr);
    EXPECT_EQ(static_cast<MOTION*>(plain.get())->GetSmooth(), 0);

    // Inserted into the open sequence like the other creating commands' effects.
    static TEST_SEQUENCE* open;
    open = &sequence;
    const CURRENT_SEQUENCE_SOURCE previous =
        set_current_sequence_source([] { return static_cast<EFFECT_SEQUENCE*>(open); });
    KOBJ* inserted = Run(QStringLiteral("motion motionname=spin"));
    set_current_sequence_source(previous);
    ASSERT_EQ(sequence.events.size(), 1u);
    EXPECT_EQ(sequence.events[0].get(), inserted);
}

TEST_F(MotionEffectTest, TheFactoryAndCopiesKeepTheNameAndTheSmoothFlag)
{
    EFFECT_SETTINGS settings;
    KPTR<MOTION> source(new MOTION(settings, QStringLiteral("spin"), 0));
    KPTR<EFFECT> same(create_effect_by_type(source.get(), effect_motion));
    auto* copy = dynamic_cast<MOTION*>(same.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMotionName(), QStringLiteral("spin"));
    EXPECT_EQ(copy->GetSmooth(), 0);
    KPTR<EFFECT> other(create_effect_by_type(source.get(), effect_motion, QStringLiteral("fly")));
    EXPECT_EQ(static_cast<MOTION*>(other.get())->GetMotionName(), QStringLiteral("fly"));
    // Equivalent only with the same motion: file names differing in case name two files.
    KPTR<MOTION> same_name(new MOTION(settings, QStringLiteral("spin"), 1));
    KPTR<MOTION> upper(new MOTION(settings, QStringLiteral("SPIN"), 0));
    EXPECT_TRUE(source->IsEquivalent(same_name.get()));
    EXPECT_FALSE(source->IsEquivalent(upper.get()));
    EXPECT_FALSE(source->IsEquivalent(other.get()));
    EXPECT_FALSE(source->AffectsLayers());
    EXPECT_TRUE(source->IsAllowedRestricted(components_all));
    EXPECT_FALSE(source->IsAllowedRestricted(components_layers));
}

TEST_F(MotionEffectTest, TheOptionsDialogStoresTheCheckBoxOnOkOnly)
{
    EFFECT_SETTINGS settings;
    KPTR<MOTION> motion(new MOTION(settings, QString(), 0));
    struct CASE {
        const char* name;
        bool check;
        bool ok;
        int32_t smooth;
    };
    const CASE cases[] = {{"OK with the box checked", true, true, 1},
                          {"Cancel leaves it", false, false, 1},
                          {"OK with the box cleared", false, true, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        motion_dialog_hooks().run_modal = [&](QDialog& dialog) {
            auto& form = static_cast<MOTION_OPTIONS_DLG&>(dialog);
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Motion Playback Options"));
            ASSERT_NE(form.Smooth(), nullptr);
            EXPECT_EQ(form.Smooth()->text(), QStringLiteral("Smooth motion playback"));
            form.Smooth()->setChecked(c.check);
            if (c.ok)
                form.accept();
            else
                form.reject();
        };
        EXPECT_EQ(motion->EditOptions(), c.ok);
        EXPECT_EQ(motion->GetSmooth(), c.smooth);
    }
    // Nobody to answer: not opened, the smooth flag as it was.
    motion_dialog_hooks() = {};
    motion->SetSmooth(1);
    EXPECT_FALSE(motion->EditOptions());
    EXPECT_EQ(motion->GetSmooth(), 1);
}
} // namespace

// The archive reader makes its objects through the default constructor, also where no
// interpreter runs and no settings object was ever made (tools, benchmarks): it must
// neither make the settings nor crash; what it reads sets the flag.
TEST(MotionDefaultConstructionTest, NeedsNoSettingsAndTheArchiveSetsTheSmoothFlag)
{
    release_settings();
    KPTR<MOTION> motion(new MOTION());
    EXPECT_EQ(motion->GetSmooth(), 1);
    EXPECT_TRUE(motion->GetMotionName().isEmpty());
    KPTR<MOTION> plain(new MOTION(EFFECT_SETTINGS(), QStringLiteral("a.mot"), 0));
    MEMFILE image;
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        plain->Serialize(archive);
    }
    image.Seek(0);
    ARCHIVE archive(&image, ARCHIVE::load);
    motion->Serialize(archive);
    EXPECT_EQ(motion->GetSmooth(), 0);
    EXPECT_EQ(motion->GetMotionName(), QStringLiteral("a.mot"));
}
