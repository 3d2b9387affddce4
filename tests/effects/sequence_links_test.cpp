// The calls a playing sequence makes to the automation, the timecode reader, the clip
// servers and the keyboard lamps, recorded through installed hooks: each at its moment of
// the run, and an automation wait that holds the event until the answer comes.
#include "seq_fixture.h"

#include "core/log_file.h"
#include "effects/sequence_links.h"
#include "effects/trans_effect.h"
#include "model/kgen_doc.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Every hook writes a short text into one shared list, so a test can compare which calls a run
// made and in what order. SetUp installs the hooks over the base fixture and TearDown puts the
// earlier ones back. A test adds cut events, starts the run with Play, lets Drive carry it on, and
// then reads the list. Three shared flags choose what the hooks answer, and must be set before the
// step that asks: whether an automation answer is pending, whether a clip cue is accepted and
// whether clips are logged.
class SequenceLinksTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        // The list and the flags are statics that outlive a test, so each test starts by setting
        // them back.
        calls().clear();
        pending() = false;
        accept_cue() = true;
        clip_logging() = false;
        SEQUENCE_LINK_HOOKS hooks;
        hooks.sequence_paused = [] { calls().push_back("paused"); };
        hooks.sequence_ended = [] { calls().push_back("ended"); };
        hooks.automation_answer_pending = [](KGEN_DOC* preview) {
            // The query is recorded only when a document is passed, but the answer is the flag
            // either way.
            if (preview)
                calls().push_back("query");
            return pending();
        };
        hooks.arm_timecode = [](const TIMECODE_VALUE& time) {
            calls().push_back("arm " + std::to_string(time.GetFrames()));
        };
        hooks.disarm_timecode = [] { calls().push_back("disarm"); };
        hooks.cue_external_clip = [](const QString& clip) {
            calls().push_back("cue " + clip.toStdString());
            return accept_cue();
        };
        hooks.play_external_clip = [](const QString& clip) {
            calls().push_back("play " + clip.toStdString());
            // The line in the log shows where the play falls between the lines that clip logging
            // writes around it.
            log_line(QStringLiteral("playing ") + clip);
        };
        hooks.clip_logging = [] { return clip_logging(); };
        hooks.stop_playing_clip_server = [] { calls().push_back("stop clips"); };
        hooks.set_key_light = [](int key, bool on) {
            calls().push_back("lamp " + std::to_string(key) + (on ? " on" : " off"));
        };
        hooks.set_key_light_paused = [](int key) { calls().push_back("lamp " + std::to_string(key) + " paused"); };
        m_previous = set_sequence_link_hooks(hooks);
    }
    void TearDown() override
    {
        // Done before the base class tears down, so calls made during that go to the earlier hooks
        // and not to these recorders.
        set_sequence_link_hooks(m_previous);
        SeqTest::TearDown();
    }

    // Static like the flags below, so that the hook lambdas can reach it without capturing the
    // test object.
    static std::vector<std::string>& calls()
    {
        static std::vector<std::string> list;
        return list;
    }
    static bool& pending()
    {
        static bool value = false;
        return value;
    }
    static bool& accept_cue()
    {
        static bool value = true;
        return value;
    }
    static bool& clip_logging()
    {
        static bool value = false;
        return value;
    }
    // The calls without the automation queries, which come once per step.
    static std::vector<std::string> Moments()
    {
        std::vector<std::string> list;
        for (const std::string& call : calls())
            if (call != "query")
                list.push_back(call);
        return list;
    }
    void Add(int32_t control = control_none, TIMECODE_VALUE in_time = TIMECODE_VALUE())
    {
        EFFECT_SETTINGS settings;
        settings.control = control;
        settings.in_time = in_time;
        KPTR<EFFECT> hold(new CUT_EFFECT(settings));
        seq->Events().AddTail(hold.get());
    }

private:
    SEQUENCE_LINK_HOOKS m_previous;
};

TEST_F(SequenceLinksTest, APausedRunTellsTheAutomationAndTheLampAtEachMoment)
{
    Add(control_pause);
    Add();
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPaused());
    // The whole list is compared, so order counts: the lamp goes on at the start, the automation
    // hears of the pause, and only then does the lamp change to paused.
    EXPECT_EQ(Moments(), (std::vector<std::string>{"lamp 209 on", "paused", "lamp 209 paused"}));
    // Emptied here so that the next comparison holds only what resuming and finishing cause.
    calls().clear();
    seq->Resume();
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    // The lamp is switched off twice, once before the clip servers stop and once after the end is
    // announced; both calls belong to the expected list.
    EXPECT_EQ(Moments(), (std::vector<std::string>{"lamp 209 on", "disarm", "lamp 209 off", "stop clips",
                                                   "ended", "lamp 209 off"}));
}

TEST_F(SequenceLinksTest, TheAutomationWaitHoldsTheEventUntilItsAnswerComes)
{
    Add();
    // Set before Play, so the answer is already outstanding when the first event asks.
    pending() = true;
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPlaying());
    ASSERT_NE(seq->CurrentEffect(), nullptr);
    // The event is already the current one but stays in its automation state, which is why nothing
    // has been transferred.
    EXPECT_EQ(seq->CurrentEffect()->GetPlayState(), EFFECT::play_automation);
    EXPECT_EQ(output.transfers, 0);
    // Only the presence of queries is checked, since their number depends on how many steps Drive
    // takes.
    EXPECT_NE(std::count(calls().begin(), calls().end(), "query"), 0);
    // Looked for again at the next step, not in a spin.
    EXPECT_EQ(seq->WakeStep(), now() + 1);
    // Time alone does not release the event: 50 later it still waits, because the flag is still
    // set.
    now() += 50;
    Drive();
    EXPECT_TRUE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 0);

    pending() = false;
    // A waiting event looks again one tick later, so the clock must move by 1 for the cleared flag
    // to be noticed.
    now() += 1;
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    EXPECT_EQ(output.transfers, 1);
}

TEST_F(SequenceLinksTest, ATimecodeEventArmsTheReaderWhichResumesTheRun)
{
    // The adjustment is shared by the whole program, so its value is kept here and put back at the
    // end.
    const int32_t adjust = intime_adjust();
    set_intime_adjust(-2);
    Add();
    Add(control_tcode, TIMECODE_VALUE(500));
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPaused());
    // The reader is armed for the in time plus the adjustment: 500 - 2 = 498.
    EXPECT_EQ(Moments().back(), "arm 498");
    EXPECT_EQ(output.transfers, 1);
    // The reader sets the trigger event when the time comes.
    set_trigger_event();
    Drive();
    EXPECT_FALSE(seq->IsPlaying());
    // The second event was held until the trigger, and no call to Resume was needed to let it
    // play.
    EXPECT_EQ(output.transfers, 2);
    set_intime_adjust(adjust);
}

TEST_F(SequenceLinksTest, AnEventWithAnExternalClipCuesItAndPlaysItOnlyWhenAccepted)
{
    struct CASE {
        const char* name;
        bool accept;
        bool logging;
        // Only the cue and play calls are listed; the run's other calls, such as those for the
        // lamp, are filtered out before the comparison.
        std::vector<std::string> clip_calls;
        QStringList log;   // the lines of the log, without their time stamps
    };
    const CASE cases[] = {
        {"accepted", true, false, {"cue M-17", "play M-17"}, {QStringLiteral("playing M-17")}},
        {"refused", false, false, {"cue M-17"}, {}},
        {"accepted with clip logging: the play between its two lines", true, true, {"cue M-17", "play M-17"},
         {QStringLiteral("External PlayClip - START"), QStringLiteral("playing M-17"),
          QStringLiteral("External PlayClip - FINISH")}},
        {"refused with clip logging: nothing played, nothing logged", false, true, {"cue M-17"}, {}},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    int run = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own log name (clips1, clips2 and so on), so lines of an earlier row
        // are not read again.
        const QString base = folder.filePath(QStringLiteral("clips%1").arg(++run));
        log_configure(base, 1, 100000);
        calls().clear();
        accept_cue() = c.accept;
        clip_logging() = c.logging;
        // The clip belongs to the preview document, not to the event added below.
        preview->SetAssociatedExtClip(QStringLiteral("M-17"));
        // Events left from the row before would play as well and could cue the clip a second time.
        seq->Events().RemoveAll();
        Add();
        seq->Play(0, true);
        Drive();
        EXPECT_FALSE(seq->IsPlaying());
        std::vector<std::string> clip_calls;
        for (const std::string& call : calls())
            if (call.rfind("cue ", 0) == 0 || call.rfind("play ", 0) == 0)
                clip_calls.push_back(call);
        EXPECT_EQ(clip_calls, c.clip_calls);
        QStringList lines;
        for (const QString& name : get_log_file().FileNames()) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Each line is cut from the matching text onward, which drops the time stamp in front.
            // The search is case-sensitive, so "External PlayClip - START" does not also match
            // "playing " and is taken once.
            for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
                for (const QString& text : {QStringLiteral("External PlayClip"), QStringLiteral("playing ")})
                    if (const qsizetype at = line.indexOf(text); at >= 0)
                        lines << line.mid(at).trimmed();
        }
        // The log is reset only after its files have been found through get_log_file and read.
        log_reset();
        EXPECT_EQ(lines, c.log);
    }
}
} // namespace
