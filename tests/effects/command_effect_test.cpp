// Command events: the settings efx_cmd forces, the text kept exactly (no file-name check,
// no folder put in front, in the archive and in a .seq), the archive form the transitions
// share, and playing: a delayed event starts its text paused and lets it go on at its
// time, a nested macro keeps the event running, cancel pops the event's own frames and no
// others, and an event read from a file outside the preferences' folders is not run and
// says so once. The sequence runs on the test's step clock; the macro player's steps come
// between its idle passes as the idle loop gives them.
#include "seq_fixture.h"

#include "core/archive_queries.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "effects/command_effect.h"
#include "effects/dissolve.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/pgm.h"
#include "platform/archive.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

namespace
{
class CommandEffectTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        Run(QStringLiteral("global $ce_ran\n$ce_ran = 0"));
    }
    void TearDown() override
    {
        clear_added_macro_folders();
        SeqTest::TearDown();
    }

    // The value of the global the command texts set.
    int32_t Ran()
    {
        const ktest::TEXT_RESULT result = ktest::run_text(QStringLiteral("$ce_ran"));
        return result.value.type == KT::INT ? k_int(result.value) : -1;
    }

    COMMAND_EFFECT* Insert(const QString& text, int32_t control = control_none, double delay = 0.0)
    {
        EFFECT_SETTINGS settings;
        settings.name = text;
        settings.control = control;
        settings.delay = delay;
        auto* effect = new COMMAND_EFFECT(settings);
        seq->SetCursor(seq->GetEventCount());
        seq->InsertEvent(effect);
        return effect;
    }

    // Idle passes of the sequence with the macro player's due steps after each, until
    // the run ends or the rounds are used up.
    void Play(int rounds = 50)
    {
        for (int round = 0; round < rounds && seq->IsPlaying(); ++round) {
            Drive();
            Steps();
        }
    }
    // The macro player's due steps, at most the given number.
    static void Steps(int limit = 50)
    {
        for (int step = 0; step < limit && macro_player_poll() == 1; ++step)
            macro_tick();
    }

    void WriteMacro(const QString& name, const QString& text)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QTemporaryDir folder;
};

TEST_F(CommandEffectTest, EfxCmdForcesItsSettingsAndKeepsItsTextAsGiven)
{
    struct CASE {
        const char* name;
        const char* command;
        const char* text;
    };
    const CASE cases[] = {
        {"rate 3 in frames", "efx_cmd rate=3 units=frames insert=0 name=\"$ce_ran = 1\"", "$ce_ran = 1"},
        {"a preset and rows", "efx_cmd preset=4 components=rows insert=0 name=\"if $a > 1\"", "if $a > 1"},
        {"a relative name is text, not a file", "efx_cmd insert=0 name=\"macro.mcr\"", "macro.mcr"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        auto* effect = dynamic_cast<COMMAND_EFFECT*>(Run(QString::fromUtf8(c.command)));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetType(), effect_command);
        EXPECT_EQ(effect->GetRate(), 0.0);
        EXPECT_EQ(effect->GetStoredRate(), 0.0);
        EXPECT_EQ(effect->GetPreset(), 0);
        EXPECT_EQ(effect->GetUnits(), units_none);
        EXPECT_EQ(effect->GetComponents(), components_all);
        EXPECT_EQ(effect->GetName().toStdString(), c.text);
        EXPECT_FALSE(effect->TransfersToProgram());
        EXPECT_FALSE(effect->WaitsForSpeed());
    }
    // With insert it becomes the sequence's event, and its action makes it again.
    Run(QStringLiteral("efx_cmd name=\"$ce_ran = 2\""));
    ASSERT_EQ(seq->GetEventCount(), 1);
    EXPECT_EQ(seq->GetEvent(0)->GetType(), effect_command);
    EXPECT_TRUE(seq->GetEvent(0)->ToCommandText().section(QChar(4), 0, 0) == QStringLiteral("efx_cmd"));
}

TEST_F(CommandEffectTest, TheFactoryMakesOneFromAnotherEffectsSettings)
{
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("$ce_ran = 3");
    settings.name_final = true;
    settings.rate = 2.0;
    settings.units = units_seconds;
    settings.control = control_pause;
    KPTR<DISSOLVE> source(new DISSOLVE(settings));
    EFFECT* made = create_effect_by_type(source.get(), effect_command);
    ASSERT_NE(made, source.get());
    EXPECT_EQ(made->GetType(), effect_command);
    EXPECT_EQ(made->GetName(), settings.name);
    EXPECT_EQ(made->GetControl(), control_pause);
    EXPECT_EQ(made->GetStoredRate(), 0.0);
    EXPECT_EQ(made->GetStoredUnits(), units_none);
}

TEST_F(CommandEffectTest, TheArchiveIsTheSchemaWordAndTheEffectBodyAsTheTransitionsWriteIt)
{
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("a");
    KPTR<COMMAND_EFFECT> command(new COMMAND_EFFECT(settings));
    // Schema 1, then the body: schema 3, control -1, delay 0.0, components -1, the name,
    // rate 0.0, units -1, preset 0.
    QByteArray body;
    const auto u16 = [&body](uint16_t v) { body.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto i32 = [&body](int32_t v) {
        for (int i = 0; i < 4; ++i)
            body.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    const auto f64 = [&body](double v) {
        char raw[8];
        std::memcpy(raw, &v, 8);
        body.append(raw, 8);
    };
    u16(3);
    i32(-1);
    f64(0.0);
    i32(-1);
    body.append(char(0xFF)).append(char(0xFE)).append(char(0xFF)).append(char(1));
    u16(u'a');
    f64(0.0);
    i32(-1);
    i32(0);
    EXPECT_EQ(ktest::archived(command.get()).right(body.size() + 2), QByteArray("\x01\x00", 2) + body);

    // A dissolve writes the same form after its own level word.
    KPTR<DISSOLVE> dissolve(new DISSOLVE(settings));
    const QByteArray dissolve_bytes = ktest::archived(dissolve.get());
    EXPECT_TRUE(dissolve_bytes.contains(QByteArray("\x01\x00\x03\x00", 4)));

    // A newer schema is refused; the text comes back exactly, blanks and all inside it.
    settings.name = QStringLiteral("global $x\n$x = \"a > b\\c\"");
    KPTR<COMMAND_EFFECT> text(new COMMAND_EFFECT(settings));
    MEMFILE image;
    {
        ARCHIVE out(&image, ARCHIVE::store);
        KPTR<EFFECT> held(text.get());
        held.Serialize(out);
    }
    image.Seek(0);
    KPTR<EFFECT> back;
    {
        ARCHIVE in(&image, ARCHIVE::load);
        back.Serialize(in);
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetType(), effect_command);
    EXPECT_EQ(back->GetName(), settings.name);
}

TEST_F(CommandEffectTest, ASeqFileKeepsTheTextExactlyWithNoFolderInFront)
{
    const QString text = QStringLiteral("global $ce_ran\n$ce_ran = 3 # <not> a \"file\" \\ name");
    Insert(text);
    Insert(QStringLiteral("relative.mcr"));
    const QString path = folder.filePath(QStringLiteral("commands.seq"));
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);
    SEQ_DOC loaded;
    ASSERT_EQ(loaded.OpenFile(path, 0), 1);
    ASSERT_EQ(loaded.GetEventCount(), 2);
    EXPECT_EQ(loaded.GetEvent(0)->GetType(), effect_command);
    EXPECT_EQ(loaded.GetEvent(0)->GetName(), text);
    EXPECT_EQ(loaded.GetEvent(1)->GetName().toStdString(), "relative.mcr");
}

TEST_F(CommandEffectTest, AnEventRunsItsTextAndEndsWhenItsFramesHaveReturned)
{
    Insert(QStringLiteral("global $ce_ran\n$ce_ran = 1\n$ce_ran = $ce_ran + 1"));
    seq->Play(0, true);
    ASSERT_TRUE(seq->IsPlaying());
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(Ran(), 2);
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(output.transfers, 0);

    // An empty text ends at once; a text that does not compile ends the event, and the
    // run goes on.
    seq->Clear();
    Insert(QString());
    Insert(QStringLiteral("$ce_ran = ("));
    Insert(QStringLiteral("$ce_ran = 9"));
    seq->Play(0, true);
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(Ran(), 9);
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(CommandEffectTest, ADelayedEventStartsPausedAndGoesOnAtItsTime)
{
    COMMAND_EFFECT* event = Insert(QStringLiteral("global $ce_ran\n$ce_ran = 4"), control_delay, 30.0);
    seq->Play(0, true);
    Play(10);
    // Started at once, paused: however many steps the player is offered, nothing runs.
    ASSERT_TRUE(seq->IsPlaying());
    EXPECT_TRUE(event->IsRunning());
    EXPECT_TRUE(event->PausedAtStart());
    EXPECT_EQ(current_kframe()->state, PS_PAUSE);
    EXPECT_EQ(Ran(), 0);
    EXPECT_EQ(seq->WakeStep(), 1030);

    now() = 1029;
    Play(10);
    EXPECT_EQ(Ran(), 0);
    now() = 1030;
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(Ran(), 4);
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(CommandEffectTest, ANestedMacroKeepsTheEventRunningUntilItReturns)
{
    add_macro_folder(folder.path());
    WriteMacro(QStringLiteral("ce_nested.mcr"), QStringLiteral("global $ce_ran\n$ce_ran = 1\npause\n$ce_ran = 6\n"));
    Insert(QStringLiteral("ce_nested"));
    seq->Play(0, true);
    Play(20);
    // The macro paused two frames above the sequence's: the event waits for it.
    ASSERT_TRUE(seq->IsPlaying());
    EXPECT_EQ(Ran(), 1);
    EXPECT_GE(kframe_depth(), 2);
    EXPECT_EQ(seq->CurrentEffect()->GetType(), effect_command);
    EXPECT_EQ(seq->WakeStep(), -1);

    cmd_pause(0.0, 0, 0);
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(Ran(), 6);
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(CommandEffectTest, CancelPopsTheEventsOwnFramesAndNoOthers)
{
    // Cancelled while its text waits in a pause: the text's frames go, the run ends.
    Insert(QStringLiteral("global $ce_ran\n$ce_ran = 1\npause\n$ce_ran = 2"));
    seq->Play(0, true);
    Play(10);
    ASSERT_EQ(Ran(), 1);
    ASSERT_NE(current_kframe(), bottom_kframe());
    seq->Cancel();
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(Ran(), 1);

    // A macro plays the sequence; the event's text ends, and before the sequence sees it
    // the macro goes on into a nested macro. Cancelling the event leaves that macro alone.
    add_macro_folder(folder.path());
    WriteMacro(QStringLiteral("ce_after.mcr"), QStringLiteral("global $ce_ran\n$ce_ran = 8\npause\n$ce_ran = 9\n"));
    seq->Clear();
    Insert(QStringLiteral("global $ce_ran\n$ce_ran = 5"));
    KFRAME* player = compile_command(QStringLiteral("ce_after"), PGM_MACRO_EDITOR);
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPlaying());
    ASSERT_NE(current_kframe(), player);
    Steps();
    ASSERT_EQ(Ran(), 8);
    ASSERT_EQ(current_kframe()->state, PS_PAUSE);
    ASSERT_NE(current_kframe(), player);
    KFRAME* nested = current_kframe();
    seq->Cancel();
    Play();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(current_kframe(), nested);
    EXPECT_TRUE(kframe_on_stack(player));
    kframe_pop_to(bottom_kframe());
}

TEST_F(CommandEffectTest, AnEventFromAFileOutsideThePreferencesFoldersIsNotRunAndSaysSoOnce)
{
    // The preferences' graphics folders, named here: what they hold by default depends on
    // the working folder, which may hold the test's own.
    const QTemporaryDir graphics;
    ASSERT_TRUE(graphics.isValid());
    GetPreferences()->SetDefaultDir(PREFERENCE::kind_graphic, graphics.path());
    GetPreferences()->SetSearchPath(PREFERENCE::kind_graphic, QString());
    Insert(QStringLiteral("global $ce_ran\n$ce_ran = 7"));
    Insert(QStringLiteral("global $ce_ran\n$ce_ran = 8"));
    const QString path = folder.filePath(QStringLiteral("outside.seq"));
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);
    seq->OnNewDocument();
    ASSERT_EQ(seq->OpenFile(path, 0), 1);
    ASSERT_EQ(seq->GetEventCount(), 2);
    const auto refusals = [] {
        int count = 0;
        for (const QString& text : shown)
            count += text.contains(QStringLiteral("were not run")) ? 1 : 0;
        return count;
    };

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        seq->Play(0, true);
        Play();
        EXPECT_FALSE(seq->IsPlaying());
        EXPECT_EQ(Ran(), 0);
        EXPECT_EQ(current_kframe(), bottom_kframe());
        EXPECT_EQ(refusals(), 1);
    }

    // Made here, or read from the graphics folder the preferences name, it runs.
    GetPreferences()->SetDefaultDir(PREFERENCE::kind_graphic, folder.path());
    seq->Play(0, true);
    Play();
    EXPECT_EQ(Ran(), 8);
    EXPECT_EQ(refusals(), 1);
}
} // namespace
