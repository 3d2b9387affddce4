// The creating commands efx_cut, efx_clear and dissolve: what they make with their
// parameters, insertion into the open sequence, refused presets, the effect written as its
// command and read back, editing an effect in place, and the recorded calls.
#include "effects_fixture.h"

#include "core/memfile.h"
#include "effects/dissolve.h"
#include "effects/effect_commands.h"
#include "effects/trans_effect.h"
#include "klang/execute.h"
#include "platform/archive.h"
#include "support/language_support.h"

namespace
{
// The fixture swaps the global source of the open sequence for the length of a test. Each test
// starts with none open, installs its own source where it needs one, and gets the former source
// put back even when an ASSERT ends it early.
class EffectCommandsTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        m_previous = set_current_sequence_source(nullptr);
    }
    void TearDown() override
    {
        set_current_sequence_source(m_previous);
        EffectsTest::TearDown();
    }

    // Serializes an object into memory, so two effects can be compared in all that they store,
    // including settings no getter here asks for.
    static QByteArray Bytes(KOBJ* object)
    {
        MEMFILE image;
        {
            // The archive lives in a scope of its own, so it is closed before the image is read.
            ARCHIVE archive(&image, ARCHIVE::store);
            object->Serialize(archive);
        }
        // QByteArray copies the data, which must outlive the local image; the explicit length
        // keeps zero bytes from ending it early.
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }

    // The source lambdas capture nothing, so they reach the fixture's sequence through this static
    // pointer. It owns nothing.
    static TEST_SEQUENCE* open_sequence;

private:
    CURRENT_SEQUENCE_SOURCE m_previous = nullptr;
};
TEST_SEQUENCE* EffectCommandsTest::open_sequence = nullptr;

TEST_F(EffectCommandsTest, EachCommandMakesItsClassWithTheGivenSettings)
{
    struct CASE {
        const char* name;
        const char* text;
        int32_t type;
        int32_t components;
        int32_t control;
        int32_t units;
        int32_t in_frames;
    };
    // Settings left out of a command are expected at their defaults: all components, no control,
    // no in time. The clear is given layers yet must report all. The in time of one second must
    // read back as 60.
    const CASE cases[] = {
        {"a cut", "efx_cut insert=0", effect_cut, components_all, control_none, units_none, TIMECODE_VALUE::unset},
        {"a clear keeps only all", "efx_clear components=layers insert=0", effect_clear, components_all,
         control_none, units_none, TIMECODE_VALUE::unset},
        {"a dissolve with its settings",
         "dissolve control=pause components=bgd rate=2 units=frames intime=00:00:01:00 insert=0", effect_dissolve,
         components_bgd, control_pause, units_frames, 60},
        {"a preset replaces the rate", "dissolve preset=8 rate=5 insert=0", effect_dissolve, components_all,
         control_none, units_seconds, TIMECODE_VALUE::unset},
    };
    for (const CASE& c : cases) {
        // The cast gives null both for no result and for an object that is not an effect, so the
        // check below covers both before anything is read.
        auto* effect = dynamic_cast<EFFECT*>(Run(QString::fromLatin1(c.text)));
        ASSERT_NE(effect, nullptr) << c.name;
        EXPECT_EQ(effect->GetType(), c.type) << c.name;
        EXPECT_EQ(effect->GetComponents(), c.components) << c.name;
        EXPECT_EQ(effect->GetControl(), c.control) << c.name;
        EXPECT_EQ(effect->GetStoredUnits(), c.units) << c.name;
        EXPECT_EQ(effect->GetInTime().GetFrames(), c.in_frames) << c.name;
    }
    // The table has no rate column, so the preset's rate is checked here: preset 8 must give 0.5
    // and not the 5 typed beside it.
    auto* preset = dynamic_cast<EFFECT*>(Run(QStringLiteral("dissolve preset=8 rate=5 insert=0")));
    ASSERT_NE(preset, nullptr);
    EXPECT_DOUBLE_EQ(preset->GetRate(), 0.5);
}

TEST_F(EffectCommandsTest, InsertPutsTheEffectIntoTheOpenSequence)
{
    open_sequence = &sequence;
    set_current_sequence_source([] { return static_cast<EFFECT_SEQUENCE*>(open_sequence); });
    // This runs while the sequence is still empty, so an insertion despite insert=0 would show at
    // once.
    KOBJ* left_alone = Run(QStringLiteral("efx_cut insert=0"));
    EXPECT_TRUE(sequence.events.empty());
    ASSERT_NE(left_alone, nullptr);
    KOBJ* inserted = Run(QStringLiteral("dissolve"));
    ASSERT_EQ(sequence.events.size(), 1u);
    // The sequence must hold the very object the command returned, not a copy.
    EXPECT_EQ(sequence.events[0].get(), inserted);
    // Without an open sequence the effect is only returned.
    set_current_sequence_source(nullptr);
    EXPECT_NE(Run(QStringLiteral("efx_clear")), nullptr);
    EXPECT_EQ(sequence.events.size(), 1u);
    // The sequence belongs to this test's fixture, so the static pointer must not outlast it.
    open_sequence = nullptr;
}

TEST_F(EffectCommandsTest, PresetsOutsideTheTablesAndBadNamesAreRefused)
{
    // Only the presence of an error is checked, not its wording. The limits differ by command: a
    // dissolve refuses 10, while a cut accepts 9 and refuses -2.
    EXPECT_NE(ErrorOf(QStringLiteral("dissolve preset=10 insert=0")), QStringLiteral("no error"));
    EXPECT_NE(ErrorOf(QStringLiteral("efx_cut preset=-2 insert=0")), QStringLiteral("no error"));
    EXPECT_EQ(ErrorOf(QStringLiteral("efx_cut preset=9 insert=0")), QStringLiteral("no error"));
    EXPECT_NE(ErrorOf(QStringLiteral("dissolve name=\"a|b\" insert=0")), QStringLiteral("no error"));
}

TEST_F(EffectCommandsTest, ADissolveWrittenAsItsCommandReadsBackTheSame)
{
    struct CASE {
        const char* name;
        const char* text;
    };
    const CASE cases[] = {
        {"defaults", "dissolve insert=0"},
        {"every setting", "dissolve control=hold time=12 components=bgd name=/titles/news.qvx rate=2.5 "
                          "units=pages/sec intime=00:00:01:00 outtime=00:00:02:03. channel=B insert=0"},
        {"a preset", "dissolve preset=3 insert=0"},
        {"a cut", "efx_cut control=stop insert=0"},
        {"a clear", "efx_clear channel=other insert=0"},
    };
    for (const CASE& c : cases) {
        // The smart pointer keeps the first effect alive while a second command runs.
        KPTR<KOBJ> made(Run(QString::fromLatin1(c.text)));
        ASSERT_TRUE(made) << c.name;
        const QString text = ktest::creating_text(made.get());
        ASSERT_FALSE(text.isEmpty()) << c.name;
        KPTR<KOBJ> back(Run(text + QStringLiteral(" insert=0")));
        ASSERT_TRUE(back) << c.name << ": " << qPrintable(text);
        EXPECT_EQ(back->GetKClass(), made->GetKClass()) << c.name;
        // Hex makes a difference in the stored bytes readable in the failure message.
        EXPECT_EQ(Bytes(back.get()).toHex(), Bytes(made.get()).toHex()) << c.name << ": " << qPrintable(text);
    }
    // obj2str through the language.
    const ktest::TEXT_RESULT result = ktest::run_text(QStringLiteral("obj2str (dissolve rate=2 insert=0)"));
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(k_text(result.value).startsWith(QStringLiteral("dissolve"))) << qPrintable(k_text(result.value));
    EXPECT_TRUE(k_text(result.value).contains(QStringLiteral("rate=2"))) << qPrintable(k_text(result.value));
}

TEST_F(EffectCommandsTest, EditingAnEffectChangesItInPlace)
{
    // The script's last expression is its result. Had edit made a new object, $d would still show
    // rate 2.
    const ktest::TEXT_RESULT result =
        ktest::run_text(QStringLiteral("$d = dissolve rate=2 insert=0; edit $d rate=3 control=pause; $d"));
    ASSERT_TRUE(result.error.isEmpty()) << qPrintable(result.error);
    auto* dissolve = dynamic_cast<DISSOLVE*>(k_object_or_null(result.value));
    ASSERT_NE(dissolve, nullptr);
    EXPECT_EQ(dissolve->GetStoredRate(), 3.0);
    EXPECT_EQ(dissolve->GetControl(), control_pause);
    // A second run reads the variable, so $d must outlive the run that set it.
    const ktest::TEXT_RESULT member = ktest::run_text(QStringLiteral("$d:rate"));
    EXPECT_EQ(k_real(member.value), 3.0);
}

TEST_F(EffectCommandsTest, RecordedCallsRunTheCommandsAsIfTyped)
{
    open_sequence = &sequence;
    set_current_sequence_source([] { return static_cast<EFFECT_SEQUENCE*>(open_sequence); });
    EFFECT_SETTINGS settings;
    settings.control = control_pause;
    // The last argument asks for insertion and 0 means success. Cut and dissolve pass true and
    // clear passes false, so two events are expected below.
    EXPECT_EQ(call_efx_cut(EXEC_RUN, settings, true), 0);
    EXPECT_EQ(call_dissolve(EXEC_RUN, settings, true), 0);
    EXPECT_EQ(call_efx_clear(EXEC_RUN, settings, false), 0);
    ASSERT_EQ(sequence.events.size(), 2u);
    EXPECT_EQ(sequence.events[0]->GetType(), effect_cut);
    EXPECT_EQ(sequence.events[1]->GetType(), effect_dissolve);
    EXPECT_EQ(sequence.events[1]->GetControl(), control_pause);
    open_sequence = nullptr;
}
} // namespace
