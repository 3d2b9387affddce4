// The idle loop driven pass by pass with fake documents and a fake clock: the serving
// order of a pass at each idle count, the slice rotation (priority document first, then
// each document until it is done), the typing pause, the switch, the playing document,
// failures inside a pass, render slices and the diagnostics.
#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "core/memory.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/idle_loop.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
QStringList g_journal;
int64_t g_clock = 1000;

// A document whose idle work answers from a script (then 0) and costs time on the clock.
class FAKE_DOC : public DIVUD_DOC {
public:
    FAKE_DOC(const QString& name, std::vector<int> answers) : name(name), answers(std::move(answers)) {}

    int Work(int count)
    {
        g_journal << QStringLiteral("%1#%2").arg(name).arg(count);
        g_clock += cost_ms;
        if (calls++ == throw_at)
            throw std::bad_alloc();
        return calls <= int(answers.size()) ? answers[size_t(calls - 1)] : 0;
    }
    bool OnNewDocument() override
    {
        renewed = true;
        return true;
    }

    QString name;
    std::vector<int> answers;
    int calls = 0;
    int play_state = 0;
    int cost_ms = 0;
    int throw_at = -1;
    bool renewed = false;
};

// The player's only question that these tests answer: is there a job to start?
void set_job_source(std::function<bool()> start_next_job)
{
    MACRO_PLAYER_HOST host;
    host.start_next_job = std::move(start_next_job);
    set_macro_player_host(host);
}

FAKE_DOC* fake(DIVUD_DOC* doc)
{
    return static_cast<FAKE_DOC*>(doc);
}

class IdleLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_command_language();
        g_journal.clear();
        g_clock = 1000;
        idle_loop().Reset();
        IDLE_HOOKS hooks;
        hooks.open_documents = [this] {
            std::vector<DIVUD_DOC*> open;
            for (auto& doc : docs)
                open.push_back(doc.get());
            return open;
        };
        hooks.playing_document = [this] { return playing; };
        hooks.play_state = [](DIVUD_DOC* doc) { return fake(doc)->play_state; };
        hooks.idle_work = [](DIVUD_DOC* doc, int count) { return fake(doc)->Work(count); };
        hooks.last_active_document = [this] { return last_active; };
        hooks.live_program_document = [this] { return live; };
        const auto note = [](const char* what) { return [what] { g_journal << QString::fromLatin1(what); }; };
        hooks.poll_watched_folders = note("folders");
        hooks.free_temporary_maps = note("maps");
        hooks.base_idle = [](int count) { g_journal << QStringLiteral("base %1").arg(count); };
        hooks.post_step_message = note("step");
        hooks.post_step_later = [](int delay_ms) {
            // A timed wait's step: the delay rounded to tenths of a second (the player's
            // clock is the real one).
            g_journal << QStringLiteral("step in %1 ms").arg((delay_ms + 50) / 100 * 100);
        };
        hooks.post_wake_up = note("wake");
        hooks.wake_later = [](int delay_ms) { g_journal << QStringLiteral("wake in %1 ms").arg(delay_ms); };
        hooks.refresh_status_bar = note("status");
        hooks.arm_refresh_timer = note("timer100");
        hooks.status_idle_clear = note("clear");
        hooks.trim_automation_jobs = note("jobs");
        hooks.show_pending_error = note("pending");
        hooks.platform_state_check = note("platform");
        hooks.purge_unused_typefaces = note("purge");
        hooks.release_typeface_resources = note("release");
        hooks.flush_glyph_cache = note("flush");
        hooks.release_typeface_fonts = note("fonts");
        hooks.memory_message = [](const QString& text) { g_journal << QStringLiteral("box: ") + text; };
        hooks.report_exception = [](const std::exception*) { g_journal << QStringLiteral("report"); };
        hooks.now_ms = [] { return g_clock; };
        set_idle_hooks(hooks);
    }
    void TearDown() override
    {
        set_idle_hooks(IDLE_HOOKS());
        set_macro_player_host(MACRO_PLAYER_HOST());
        idle_loop().Reset();
        stop_command_language();
    }

    FAKE_DOC* Add(const QString& name, std::vector<int> answers)
    {
        docs.push_back(std::make_unique<FAKE_DOC>(name, std::move(answers)));
        return docs.back().get();
    }
    // One pass; the journal holds what it did.
    int Pass(int count)
    {
        g_journal.clear();
        return idle_loop().OnIdle(count);
    }
    // An idle period from count 0 until a pass answers 0 (at most 50 passes); returns the
    // documents' work entries in order.
    QStringList Period()
    {
        QStringList work;
        for (int count = 0; count < 50; ++count) {
            const int more = Pass(count);
            for (const QString& entry : g_journal)
                if (entry.contains(QLatin1Char('#')))
                    work << entry;
            if (!more)
                break;
        }
        return work;
    }

    std::vector<std::unique_ptr<FAKE_DOC>> docs;
    DIVUD_DOC* playing = nullptr;
    DIVUD_DOC* last_active = nullptr;
    DIVUD_DOC* live = nullptr;
};

TEST_F(IdleLoop, EachCountServesItsWorkInOrder)
{
    Add("A", {1, 0});
    const struct {
        int count;
        int result;
        QStringList journal;
    } rows[] = {
        // Language temporaries at the base frame, pending error, status clear, platform,
        // rotation reset, typefaces, then the framework's own idle work.
        {0, 1, {"jobs", "pending", "clear", "platform", "purge", "base 0"}},
        {1, 1, {"base 1"}},
        {2, 1, {"platform", "A#0"}},
        {3, 1, {"platform", "A#1"}},
        // No render work left: typefaces, folders, the final status and timer 100.
        {4, 0, {"platform", "purge", "release", "folders", "status", "timer100"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Pass(row.count), row.result) << "count " << row.count;
        EXPECT_EQ(g_journal, row.journal) << "count " << row.count;
    }
}

TEST_F(IdleLoop, SliceRotationServesThePriorityDocumentFirstAndEachDocumentUntilDone)
{
    const struct {
        const char* name;
        std::vector<std::vector<int>> answers;   // documents A, B, C in open order
        int last_active;                          // index, -1 none
        int live;                                 // index, -1 none
        QStringList work;
    } rows[] = {
        {"walk in order without priority", {{1, 0}, {0}, {1, 1, 0}}, -1, -1,
         {"A#0", "A#1", "B#0", "C#0", "C#1", "C#2"}},
        {"the last active document first, skipped later", {{1, 0}, {1, 0}, {0}}, 1, -1,
         {"B#0", "B#1", "A#0", "A#1", "C#0"}},
        {"a live program title beats the last active", {{0}, {0}, {1, 0}}, 0, 2,
         {"C#0", "C#1", "A#0", "B#0"}},
        {"two titles do not interleave", {{1, 1, 1, 0}, {1, 0}}, -1, -1,
         {"A#0", "A#1", "A#2", "A#3", "B#0", "B#1"}},
    };
    for (const auto& row : rows) {
        docs.clear();
        idle_loop().Reset();
        const char* names[] = {"A", "B", "C"};
        for (size_t i = 0; i < row.answers.size(); ++i)
            Add(names[i], row.answers[i]);
        last_active = row.last_active >= 0 ? docs[size_t(row.last_active)].get() : nullptr;
        live = row.live >= 0 ? docs[size_t(row.live)].get() : nullptr;
        EXPECT_EQ(Period(), row.work) << row.name;
        EXPECT_TRUE(g_journal.contains("folders")) << row.name << ": the polls run once the work is done";
    }
}

TEST_F(IdleLoop, ALiveProgramTitleIsServedFirstInEveryIdlePeriod)
{
    FAKE_DOC* a = Add("A", {1, 1, 1, 1, 0});
    FAKE_DOC* clock = Add("P", {0, 0, 0});
    live = clock;
    // A message arrives in the middle of A's work: the next period starts with P again.
    for (int count = 0; count <= 3; ++count)
        Pass(count);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(clock->calls, 1);
    g_journal.clear();
    EXPECT_EQ(Period(), (QStringList{"P#0", "A#0", "A#1", "A#2", "A#3"}));
    EXPECT_EQ(idle_loop().SliceCounter(), 0);
}

TEST_F(IdleLoop, AClosedPriorityDocumentIsNotServed)
{
    Add("A", {0});
    last_active = Add("B", {1, 0});
    Pass(0);
    docs.pop_back();   // closed without a word to the loop
    Pass(1);
    Pass(2);
    EXPECT_EQ(g_journal, (QStringList{"platform", "A#0"}));
}

TEST_F(IdleLoop, OutOfMemoryInASliceEndsThatDocumentsTurnAndKeepsItsContents)
{
    FAKE_DOC* a = Add("A", {1, 1});
    a->throw_at = 0;
    Add("B", {0});
    Pass(0);
    Pass(1);
    EXPECT_EQ(Pass(2), 1);
    // The glyphs and the typefaces' fonts go (read again when next needed).
    EXPECT_EQ(g_journal, (QStringList{"platform", "A#0", "flush", "fonts", "box: Overflowed memory limits!"}));
    EXPECT_FALSE(a->renewed);
    Pass(3);
    EXPECT_EQ(g_journal, (QStringList{"platform", "B#0"}));
}

TEST_F(IdleLoop, AnExceptionInAPassIsReportedAndTheLoopGoesOn)
{
    Add("A", {1, 1, 0});
    auto hooks = idle_hooks();
    idle_hooks().platform_state_check = [] { throw DIVUD_EXCEPTION(QStringLiteral("board lost"), 0); };
    EXPECT_EQ(Pass(0), 0);
    EXPECT_TRUE(g_journal.contains("report"));
    // Not even a report that fails in turn leaves the pass.
    idle_hooks().report_exception = [](const std::exception*) { throw std::bad_alloc(); };
    EXPECT_NO_THROW(Pass(0));
    idle_hooks().report_exception = hooks.report_exception;
    idle_hooks().platform_state_check = hooks.platform_state_check;
    Pass(0);
    Pass(1);
    EXPECT_EQ(Pass(2), 1);
    EXPECT_EQ(g_journal, (QStringList{"platform", "A#0"}));
}

TEST_F(IdleLoop, TheStatusLineIsRefreshedOnlyAfter250msOfBusyTime)
{
    FAKE_DOC* a = Add("A", {1, 1, 1, 1, 0});
    a->cost_ms = 100;
    Pass(0);
    Pass(1);
    QStringList refreshed;
    for (int count = 2;; ++count) {
        const int more = Pass(count);
        refreshed << (g_journal.contains("status") ? QStringLiteral("yes") : QStringLiteral("no"));
        if (!more)
            break;
    }
    // Busy since count 2: 100, 200 ms no; from 300 ms on every pass, and at the end.
    EXPECT_EQ(refreshed, (QStringList{"no", "no", "yes", "yes", "yes", "yes"}));
}

// The pause needs no passes: the loop sleeps, woken at its end (which no message marks).
TEST_F(IdleLoop, AKeyHoldsIdleWorkBackFor250ms)
{
    Add("A", {0});
    idle_loop().SetTypingDeadline(true);   // at 1000: until 1250
    const struct {
        int64_t at;
        bool second_key;
        int count;
        const char* wake;   // null: the pass works
    } rows[] = {
        {1100, false, 0, "wake in 150 ms"},
        {1200, true, 0, "wake in 250 ms"},   // the second key: until 1450
        {1300, false, 2, "wake in 150 ms"},
        {1449, false, 2, "wake in 1 ms"},
        {1450, false, 0, nullptr},
    };
    for (const auto& row : rows) {
        g_clock = row.at;
        if (row.second_key)
            idle_loop().SetTypingDeadline(true);
        const int result = Pass(row.count);
        if (row.wake) {
            EXPECT_EQ(result, 0) << row.at << ": the loop does not sleep";
            EXPECT_EQ(g_journal.join(u',').toStdString(), row.wake) << row.at;
        } else {
            EXPECT_FALSE(g_journal.isEmpty()) << row.at;
            EXPECT_TRUE(g_journal.filter("wake in").isEmpty()) << row.at;
        }
    }
    EXPECT_EQ(idle_loop().TypingDeadline(), 0);
}

// Passes held back or given to a playing document, ending with no message after them (a key
// let go in another window than the one that took its press, a sequence that ends in its
// own step): the documents' drawing left from the last round, or given since, is done
// before the loop sleeps, the priority document first, then every document in turn, and
// the loop still sleeps once nothing is left.
TEST_F(IdleLoop, PassesHeldBackOrPlayingLeaveNoDrawingUndone)
{
    const struct {
        const char* name;
        std::function<void()> hold;      // before the message's pass
        std::function<void()> release;   // once the passes have been held a while
        int held;                        // what a held pass answers
        const char* wakes;               // the wakes the first held pass leaves
    } rows[] = {
        {"a typing pause that outlives its last input",
         [] { idle_loop().SetTypingDeadline(true); }, [] { g_clock += typing_pause_ms; }, 0, "wake in 250 ms"},
        {"the switch turned on again without a message", [] { idle_loop().SetIdleSwitch(false); },
         [] { idle_loop().SetIdleSwitch(true); }, 1, ""},
        {"a sequence that ends in its own step",
         [this] {
             docs[2]->play_state = 2;
             docs[2]->answers = {1, 1, 1, 1, 1};
             docs[2]->calls = 0;
             playing = docs[2].get();
         },
         [this] {
             docs[2]->play_state = 0;
             playing = nullptr;
         },
         1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        docs.clear();
        idle_loop().Reset();
        g_clock = 1000;
        FAKE_DOC* a = Add("A", {0});
        FAKE_DOC* b = Add("B", {0});
        Add("S", {});
        last_active = b;
        // A whole period: its round ends past the last document.
        EXPECT_EQ(Period(), (QStringList{"B#0", "A#0", "S#0"}));
        // Drawing for both titles, given by the message that starts the held passes.
        a->answers = {1, 0};
        b->answers = {1, 0};
        a->calls = b->calls = 0;
        row.hold();
        // Held passes go on while the pump is kept going (the switch asks for them, a
        // dialog's end, a sequence's steps): the count grows.
        int count = 0;
        for (; count < 5; ++count) {
            EXPECT_EQ(Pass(count), row.held) << "held pass " << count;
            if (count == 0)
                EXPECT_EQ(g_journal.filter("wake in").join(u',').toStdString(), row.wakes);
        }
        row.release();
        QStringList work;
        int more = 1;
        for (int passes = 0; more && passes < 50; ++passes, ++count) {
            more = Pass(count);
            for (const QString& entry : g_journal)
                if (entry.startsWith(u'A') || entry.startsWith(u'B'))
                    work << entry;
        }
        EXPECT_EQ(work.join(u',').toStdString(), "B#0,B#1,A#0,A#1");
        EXPECT_EQ(more, 0) << "the loop never sleeps";
        EXPECT_TRUE(g_journal.contains("folders")) << g_journal.join(',').toStdString();
    }
    // The application's count stops growing at its ceiling: the period still moves on.
    FAKE_DOC* a = docs[0].get();
    a->answers = {1, 0};
    a->calls = 0;
    idle_loop().SetTypingDeadline(true);
    Pass(1000000);
    g_clock += typing_pause_ms;
    int more = 1;
    for (int passes = 0; more && passes < 50; ++passes)
        more = Pass(1000000);
    EXPECT_EQ(more, 0) << "the loop never sleeps";
    EXPECT_EQ(a->calls, 2);
}

TEST_F(IdleLoop, SetIdleOffSuspendsEveryPassUntilOnAgain)
{
    Add("A", {1, 0});
    set_job_source([] { return true; });
    execute_command_text(QStringLiteral("set_idle 0"));
    EXPECT_FALSE(idle_loop().IdleSwitch());
    for (int count = 0; count < 4; ++count) {
        EXPECT_EQ(Pass(count), 1);
        EXPECT_TRUE(g_journal.isEmpty()) << "count " << count << ": " << g_journal.join(',').toStdString();
    }
    execute_command_text(QStringLiteral("set_idle"));
    EXPECT_TRUE(idle_loop().IdleSwitch());
    EXPECT_EQ(Pass(0), 0);
    EXPECT_EQ(g_journal, (QStringList{"status", "step"}));
}

TEST_F(IdleLoop, ADueMacroStepIsPostedBeforeAnyOtherWork)
{
    Add("A", {1, 0});
    bool job = true;
    set_job_source([&job] { return job; });
    EXPECT_EQ(Pass(0), 0);
    EXPECT_EQ(g_journal, (QStringList{"status", "step"}));
    EXPECT_EQ(Pass(3), 0);
    EXPECT_EQ(g_journal, (QStringList{"step"}));
    // Once the render work is done, a waiting program lets the loop sleep: a timed wait
    // has its step posted when it ends, any other wait is ended by a message or input.
    job = false;
    const struct {
        const char* name;
        int state;
        int64_t wait_ms;   // the wake time from now; 0 for none
        QStringList end_of_period;
    } rows[] = {
        {"trigger", PS_TRIGGER, 0, {"platform", "purge"}},
        {"input without a time-out", PS_INPUT, 0, {"platform", "purge"}},
        {"input with a time-out", PS_INPUT, 800, {"platform", "purge", "step in 800 ms"}},
        {"timed wait", PS_WAIT, 3000, {"platform", "purge", "step in 3000 ms"}},
        {"wait over: the step goes first", PS_WAIT, -5, {"step"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bottom_kframe()->state = row.state;
        bottom_kframe()->wake_time = row.wait_ms != 0 ? tick_count_ms() + row.wait_ms : 0;
        fake(docs[0].get())->calls = 0;
        for (int count = 0; count < 4; ++count)
            Pass(count);
        EXPECT_EQ(Pass(4), 0);
        EXPECT_EQ(g_journal, row.end_of_period);
    }
    bottom_kframe()->state = PS_USER;
    bottom_kframe()->wake_time = 0;
}

TEST_F(IdleLoop, APlayingDocumentGetsAllIdleTime)
{
    FAKE_DOC* render = Add("A", {1, 1, 0});
    FAKE_DOC* sequence = Add("S", {1, 1, 0});
    sequence->play_state = 2;
    playing = sequence;
    set_job_source([] { return true; });

    void* block = mem_alloc(16, mem_temporary);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Pass(0), 1);
    EXPECT_EQ(g_journal, (QStringList{"maps", "jobs", "step", "S#0"}));
    EXPECT_EQ(mem_temp_used_count(), 0);
    EXPECT_EQ(Pass(7), 1);
    EXPECT_EQ(g_journal, (QStringList{"maps", "step", "S#7"}));
    EXPECT_EQ(render->calls, 0);

    // While a command runs, the temporaries stay.
    block = mem_alloc(16, mem_temporary);
    kframe_push();
    Pass(0);
    EXPECT_EQ(mem_temp_used_count(), 1);
    kframe_pop();

    // A play state with nothing playing (a sequence still stopping) makes an empty pass.
    playing = nullptr;
    EXPECT_EQ(Pass(0), 1);
    EXPECT_TRUE(g_journal.isEmpty());
}

TEST_F(IdleLoop, AWakeUpIsPostedOnceUntilTheNextPass)
{
    idle_loop().RequestIdleUpdate();
    idle_loop().RequestIdleUpdate();
    EXPECT_EQ(g_journal, QStringList{"wake"});
    Pass(1);
    EXPECT_FALSE(idle_loop().IdleUpdateRequested());
    g_journal.clear();
    idle_loop().RequestIdleUpdate();
    EXPECT_EQ(g_journal, QStringList{"wake"});
}

TEST_F(IdleLoop, BusyStateKeepsItsStartAndRefreshesOnChange)
{
    g_clock = 5000;
    idle_loop().SetBusy(true, true);
    EXPECT_EQ(g_journal, QStringList{"status"});
    g_clock = 5400;
    idle_loop().SetBusy(true, true);   // no change: no refresh, the start stays
    EXPECT_EQ(idle_loop().BusyStartTick(), 5000);
    EXPECT_EQ(g_journal.size(), 1);
    // Rendering busy: count 2 keeps the earlier start, so the status refreshes at once.
    Add("A", {1, 0});
    Pass(0);
    Pass(1);
    Pass(2);
    EXPECT_TRUE(g_journal.contains("status"));
}

TEST(IdleMessages, OnlyTimer100AmongTimersRestartsIdle)
{
    const struct {
        int message;
        int timer;
        bool restarts;
    } rows[] = {
        {timer_message, refresh_timer_id, true},
        {timer_message, 102, false},
        {timer_message, 107, false},
        {timer_message, 108, false},
        {0x0100, 0, true},    // a key
        {macro_step_message, 0, true},
        {wake_up_message, 0, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IDLE_LOOP::IsIdleMessage(row.message, row.timer), row.restarts) << row.message << "/" << row.timer;
}

TEST_F(IdleLoop, ARenderSliceEndsAtIdleSliceOrWhenInputArrives)
{
    EXPECT_EQ(idle_slice_ms(), default_idle_slice_ms);
    // The options as the engineering switches make them current (the command that makes
    // them from its defaults belongs to the title commands, above this floor).
    KPTR<DEBUG_OPTIONS> options(new DEBUG_OPTIONS);
    InstallDebugOptions(options.get());
    options->idle_slice = 20;
    bool input = false;
    idle_hooks().input_pending = [&input] { return input; };
    const RENDER_SLICE slice;
    EXPECT_EQ(slice.Limit(), 20);
    g_clock += 19;
    EXPECT_FALSE(slice.Expired());
    input = true;
    EXPECT_TRUE(slice.Expired());
    input = false;
    g_clock += 1;
    EXPECT_TRUE(slice.Expired());
    options->idle_slice = 0;   // never a zero slice
    EXPECT_EQ(idle_slice_ms(), 1);
    reset_debug_options();
}

TEST_F(IdleLoop, DiagnosticsActOnlyForTheirGuardNumbers)
{
    static QStringList events;
    events.clear();
    set_event_sink([](int, const QString& text) { events << text; });
    int dumps = 0;
    idle_hooks().dump_video_allocations = [&dumps](int argument) {
        EXPECT_EQ(argument, 0);
        ++dumps;
    };
    SCRIPTED_PRESENTER scripted;
    PRESENTER_SCOPE scope(&scripted);

    execute_command_text(QStringLiteral("dump_tv_allocations 7"));
    execute_command_text(QStringLiteral("suicide 7"));
    EXPECT_EQ(dumps, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(scripted.asked.isEmpty());

    execute_command_text(QStringLiteral("dump_tv_allocations %1").arg(dump_allocations_number));
    EXPECT_EQ(dumps, 1);
    execute_command_text(QStringLiteral("suicide %1").arg(suicide_event_number));
    EXPECT_EQ(events, QStringList{"[2196] Suicide command blablabla"});
    execute_command_text(QStringLiteral("suicide %1").arg(suicide_fault_number));
    ASSERT_FALSE(scripted.asked.isEmpty());
    EXPECT_TRUE(scripted.asked[0].startsWith("box: Access violation")) << scripted.asked[0].toStdString();
    set_event_sink(nullptr);
}

TEST(IdleLoopDeathTest, SuicideWithTheExitNumberEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(cmd_suicide(suicide_exit_number), ::testing::ExitedWithCode(3), "");
}
} // namespace
