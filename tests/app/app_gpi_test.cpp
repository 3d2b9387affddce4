// The application's GPI input, started inside the test's process with its port on a pty
// (COM7) whose modem lines and poll pauses are simulated (automation/gpi_test_support.h):
// start-up step 44, no thread without a port, `output` refused on the GPI port, a macro's
// `gpi_out` and `trigger_wait` answered by RTS and DTR and released by RING, the thread
// stopped at StopGpi; and the processor left alone while a wait is armed.
#include "app/vellastro_app.h"

#include "support/comm_test_support.h"
#include "devices/comport_reservations.h"
#include "automation/gpi_test_support.h"
#include "automation/gpi_trigger.h"
#include "core/errors.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "platform/idle.h"
#include "shell/idle_loop.h"
#include "support/app_in_process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

namespace
{
using LINE = SERIAL_MODEM_LINES::LINE;

QStringList g_boxes;

QString global_text(const char* name)
{
    KSYM* symbol = find_symbol(QString::fromUtf8(name), KSCOPE_GLOBAL);
    VAR* value = symbol ? symbol_value(symbol) : nullptr;
    return value ? k_text(value->value) : QStringLiteral("<unset>");
}

// The program plays the text up to its trigger wait; what stopped it short when it does not.
::testing::AssertionResult play_until_trigger_wait(const QString& text)
{
    // A cancel an earlier test left pending would stop this program at its first step.
    cancel_flag_set(0);
    kframe_pop_to(bottom_kframe());
    // A bottom frame an earlier test left marked for the synchronous executor would make
    // the wait block in place instead of parking the program.
    bottom_kframe()->flags &= ~(KF_SYNC | KF_SYNC_RUNNING);
    KFRAME* frame = compile_command(text, PGM_MACRO_EDITOR);
    for (int tick = 0; tick < 100 && current_kframe()->state != PS_TRIGGER; ++tick)
        macro_tick();
    if (current_kframe()->state == PS_TRIGGER)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "state " << current_kframe()->state << ", program frame "
                                         << (current_kframe() == frame ? "current" : "gone") << ", flags "
                                         << current_kframe()->flags;
}

double processor_seconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

class AppGpiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        use_private_state_dir();
        pty.MapTo("COM7");
    }
    void TearDown() override
    {
        if (app)
            app->ExitInstance();
        app.reset();
        kept.reset();
    }
    bool Start()
    {
        kept = std::make_unique<PROCESS_STATE_KEPT>();
        // The start fills in only the idle messages nobody set: ones an earlier test left
        // behind would post to its window, long gone.
        idle_hooks().post_wake_up = nullptr;
        idle_hooks().post_step_message = nullptr;
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        return app->InitInstance();
    }

    PTY_PAIR pty;
    std::unique_ptr<PROCESS_STATE_KEPT> kept;
    std::unique_ptr<VELLASTRO_APP> app;
};

TEST_F(AppGpiTest, AMacroWaitsOnTheGpiLinesAndPulsesThem)
{
    GPI_FAKES fakes;
    ASSERT_TRUE(Start());
    const auto& record = app->StartupRecord();
    const auto step = std::find_if(record.begin(), record.end(), [](const auto& r) { return r.number == 44; });
    ASSERT_NE(step, record.end());
    EXPECT_EQ(step->result, step_done);
    EXPECT_EQ(app->GetGpi(), nullptr) << "gpi_enabled is off";

    // Without a port: an object but no thread, and a pulse nobody serves.
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    settings->gpi_comport.clear();
    app->StartGpi();
    ASSERT_NE(app->GetGpi(), nullptr);
    EXPECT_FALSE(app->GetGpi()->HasThread());
    execute_command_text("gpi_out");
    EXPECT_TRUE(app->GetGpi()->IsPulseRequested());

    settings->gpi_comport = QStringLiteral("COM7");
    app->StartGpi();
    GPI_TRIGGER* gpi = app->GetGpi();
    ASSERT_TRUE(gpi && gpi->HasThread());
    ASSERT_TRUE(fakes.Parked(*gpi, 1));
    EXPECT_FALSE(app->IsTriggerPending());
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));

    // The serial commands find the port taken.
    const ERROR_UI_HOOKS errors_before = error_ui_hooks();
    ERROR_UI_HOOKS errors = errors_before;
    errors.message_box = [](const QString& text, int) { g_boxes << text; };
    errors.status_text = [](const QString& text) { g_boxes << text; };
    set_error_ui_hooks(errors);
    g_boxes.clear();
    execute_command_text("output \"COM7\" \"x\"");
    set_error_ui_hooks(errors_before);
    EXPECT_TRUE(g_boxes.contains("I/O error: Comport in use by Gpi Thread")) << qPrintable(g_boxes.join('\n'));

    // The macro pulses, then waits: the next poll raises DTR and RTS, RTS stays up ten polls.
    ASSERT_TRUE(play_until_trigger_wait("global $after\ngpi_out\ntrigger_wait\n$after = 1"));
    EXPECT_TRUE(app->IsTriggerPending());
    ASSERT_TRUE(fakes.Step(*gpi));
    EXPECT_TRUE(fakes.wire->Has(LINE::dtr));
    int rts_polls = 0;
    while (fakes.wire->Has(LINE::rts) && rts_polls <= 2 * GPI_TRIGGER::pulse_polls) {
        ++rts_polls;
        ASSERT_TRUE(fakes.Step(*gpi));
    }
    EXPECT_EQ(rts_polls, GPI_TRIGGER::pulse_polls);
    EXPECT_NE(global_text("$after"), "1") << "the macro waits";

    // RING: the next poll fires the trigger, the one after lowers DTR, and the macro goes on.
    fakes.wire->Raise(LINE::ring);
    ASSERT_TRUE(fakes.Step(*gpi));
    EXPECT_FALSE(app->IsTriggerPending());
    ASSERT_TRUE(fakes.Step(*gpi));
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));
    EXPECT_TRUE(run_events_until([] { return global_text("$after") == "1"; }, 120000));

    // Stopped: the thread is joined and the port free.
    app->StopGpi();
    EXPECT_EQ(app->GetGpi(), nullptr);
    EXPECT_FALSE(get_comport_reservations().IsReserved("COM7"));
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr | LINE::rts));
}

TEST_F(AppGpiTest, AnArmedWaitLeavesTheProcessorAlone)
{
    // The real pace: the thread polls every 10 ms while the wait is armed.
    GPI_FAKES fakes(false);
    ASSERT_TRUE(Start());
    GetSettings()->gpi_comport = QStringLiteral("COM7");
    app->StartGpi();
    ASSERT_TRUE(play_until_trigger_wait("global $after\ntrigger_wait\n$after = 2"));
    ASSERT_TRUE(run_events_until([&] { return fakes.wire->Has(LINE::dtr); }, 120000)) << "the thread saw the wait";
    // The program's own idle work first (the preset buttons drawn after the start): only
    // the armed wait is measured.
    ASSERT_TRUE(run_events_until(
        [] {
            const IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current();
            return !idle || !idle->IsIdleWanted();
        },
        120000))
        << "idle work ended";

    const int64_t polls_before = app->GetGpi()->Polls();
    const double before = processor_seconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = double(clock.elapsed()) / 1000.0;
    const double share = (processor_seconds() - before) / seconds;
    std::printf("armed GPI wait: %.2f %% of one core over %.1f s, %lld polls\n", 100.0 * share, seconds,
                static_cast<long long>(app->GetGpi()->Polls() - polls_before));
    // Judged as the program's idle test judges: by how often the thread wakes (its polls,
    // the same on any machine) and by a share of a core that only a spinning loop reaches.
    // The share itself is printed (about 2 % in the normal build): a sanitizer build on a
    // busy machine takes several times that for the same polls.
    const double polls_per_second = double(app->GetGpi()->Polls() - polls_before) / seconds;
    EXPECT_GT(app->GetGpi()->Polls(), polls_before) << "the thread kept polling";
    EXPECT_LT(polls_per_second, 150.0);
    EXPECT_LT(share, 0.5);

    // A closed contact ends the wait as it would on air.
    fakes.wire->Raise(LINE::rlsd);
    EXPECT_TRUE(run_events_until([] { return global_text("$after") == "2"; }, 120000));
}
} // namespace
