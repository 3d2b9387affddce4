// The queued-macro server in this process, on a bus of the test's own, with the command
// language started: the bus methods as a client calls them, and the job statuses behind
// them. The player is stepped by hand, so where a job stands is known without a clock.
#include "automation/automation_queue.h"
#include "automation/automation_server.h"
#include "core/errors.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"
#include "support/language_scope.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
// Runs a real server and a real client connection in one process. The hooks, the player's host and
// the job queue outlast a test, so SetUp takes copies of the first two and TearDown puts them back
// and clears the jobs.
class AutomationServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies are taken before the server opens, so that they hold what stood there without
        // it.
        pgm = pgm_hooks();
        host = macro_player_host();
        idle = idle_hooks();
        policy = message_policy_hooks();
        cancel_flag_set(0);
        ASSERT_TRUE(bus.IsValid());
        QString error;
        ASSERT_TRUE(server.Open(&error, bus.Address())) << error.toStdString();
        client = bus.Connect();
        ASSERT_TRUE(client.isConnected());
        // The queue is shared by the tests and its ids need not start at 1 here, so the tests name
        // their jobs relative to this one.
        first_id = automation_queue().LastId() + 1;
    }
    void TearDown() override
    {
        // The server closes before the rest is undone, so no call can come in half-way. A test
        // that stopped early may leave a program waiting at its trigger; popping to the bottom
        // frame removes it before the jobs are cleared.
        server.Close();
        kframe_pop_to(bottom_kframe());
        clear_automation_jobs();
        cancel_flag_set(0);
        set_pgm_hooks(pgm);
        set_macro_player_host(host);
        idle_hooks() = idle;
        set_message_policy_hooks(policy);
    }

    // One call of a method; the loop turns while the server in this process answers (a
    // guard of a minute only stops a hang).
    QDBusMessage Call(const QString& method, const QVariantList& arguments = {})
    {
        // The same constant serves as the service name and as the interface name.
        QDBusMessage call = QDBusMessage::createMethodCall(automation_bus_name, automation_object_path,
                                                           automation_bus_name, method);
        call.setArguments(arguments);
        // The call has to be asynchronous: a blocking one would hold up the loop that the server
        // needs to answer. Its limit of 120000 ms is longer than the guard of 60000 ms in Wait, so
        // the guard is what ends a hang.
        return Wait(client.asyncCall(call, 120000));
    }
    static QDBusMessage Wait(const QDBusPendingCall& pending)
    {
        QDBusPendingCallWatcher watcher(pending);
        // A reply that is already in needs no loop.
        if (!watcher.isFinished()) {
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            // The loop is the timer's context object, so a timer still pending when the loop is
            // destroyed goes with it.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // If the guard ended the wait, the reply is an invalid message, not a ReplyMessage, and
        // the callers' type checks fail on it.
        return watcher.reply();
    }
    // Lets the loop deliver calls until the server holds a RunMacro (a minute's guard).
    bool UntilBusy()
    {
        QElapsedTimer clock;
        clock.start();
        while (!server.RunMacroBusy() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Asked once more after the loop, which tells a server that became busy from a minute that
        // ran out.
        return server.RunMacroBusy();
    }
    // The player's steps while one is due now (a job starting included); stops at a wait.
    static void Step()
    {
        // A poll answer other than 1 means no step is due now, as at a trigger or with nothing
        // left to run. The limit of 10000 steps keeps a program that never ends from hanging the
        // test.
        for (int guard = 0; guard < 10000 && macro_player_poll() == 1; ++guard)
            macro_tick();
    }

    // Members are destroyed in reverse order, so the language outlives the server and the bus
    // declared below it.
    ktest::LANGUAGE_SCOPE language;
    PRIVATE_BUS bus;
    AUTOMATION_SERVER server;
    // A QDBusConnection cannot be made without a name; SetUp replaces this one with a connection
    // to the private bus.
    QDBusConnection client{QString()};
    int32_t first_id = 0;
    PGM_HOOKS pgm;
    MACRO_PLAYER_HOST host;
    IDLE_HOOKS idle;
    MESSAGE_POLICY_HOOKS policy;
};
} // namespace

TEST_F(AutomationServer, TheObjectShowsItsSevenMethods)
{
    // Introspect belongs to a standard D-Bus interface, so the message is built here instead of
    // through Call, which uses the server's own interface.
    const QDBusMessage reply = Wait(client.asyncCall(QDBusMessage::createMethodCall(
        automation_bus_name, automation_object_path, "org.freedesktop.DBus.Introspectable", "Introspect")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().value(0).toString();
    for (const char* method : {"RunMacro", "SubmitMacro", "AreMacrosComplete", "GetMacroResponse", "CancelLastMacro",
                               "CancelCurrentMacro", "CancelAllMacros"})
        EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"%1\">").arg(method))) << method;
    const qsizetype begin = xml.indexOf(QStringLiteral("<interface name=\"Kavo.AutoKavo3\">"));
    ASSERT_GE(begin, 0) << xml.toStdString();
    // The description may list standard interfaces as well, so methods are counted between this
    // interface's opening tag and the next closing tag.
    const QString own = xml.mid(begin, xml.indexOf(QStringLiteral("</interface>"), begin) - begin);
    EXPECT_EQ(own.count(QStringLiteral("<method ")), 7) << xml.toStdString();
}

TEST_F(AutomationServer, RunMacroAnswersWithTheResultOrTheError)
{
    const struct {
        const char* name;
        const char* text;
        int32_t result;
        const char* response;   // contained in the answer
    } cases[] = {
        {"a value", "1", 0, "1"},
        {"the last statement's value", "$x = 20\n$x + 22", 0, "42"},
        {"no value", "", 0, ""},
        {"failing arithmetic", "1 / 0", run_macro_failed, "Divide by zero"},
        {"unknown command", "no_such_command_here 3", run_macro_failed, "not found"},
        {"bad expression", "$x = (1 + )", run_macro_failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = Call("RunMacro", {QString(c.text)});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.arguments().size(), 2);
        EXPECT_EQ(reply.arguments()[0].toInt(), c.result);
        const QString response = reply.arguments()[1].toString();
        // An empty expectation is contained in any answer, which is why a failing case is checked
        // for some text as well.
        EXPECT_TRUE(response.contains(c.response)) << response.toStdString();
        if (c.result != 0)
            EXPECT_FALSE(response.isEmpty());
        // The program's frame must be gone and the server free again, or the next case would be
        // answered as busy.
        EXPECT_EQ(current_kframe(), bottom_kframe());
        EXPECT_FALSE(server.RunMacroBusy());
    }
    // Errors went back to the client; no message box was shown for them.
    EXPECT_TRUE(ktest::LANGUAGE_SCOPE::shown.filter("box").isEmpty());
}

TEST_F(AutomationServer, AWaitingRunMacroAnswersWhenItEndsAndIsBusyMeanwhile)
{
    QDBusMessage call = QDBusMessage::createMethodCall(automation_bus_name, automation_object_path,
                                                       automation_bus_name, "RunMacro");
    // The program stops at its first line until the trigger is set. The rest then gives 5 * 2 =
    // 10, so the answer also shows that it went on from where it stood.
    call.setArguments({QString("trigger_wait\n$y = 5\n$y * 2")});
    QDBusPendingCall first = client.asyncCall(call, 120000);
    // The server takes the call: its program stops at the trigger.
    ASSERT_TRUE(UntilBusy());
    EXPECT_FALSE(first.isFinished());

    // A second call is neither queued nor kept waiting: it gets its own code and text at once
    // while the first stays open.
    const QDBusMessage busy = Call("RunMacro", {QString("1")});
    ASSERT_EQ(busy.arguments().size(), 2);
    EXPECT_EQ(busy.arguments()[0].toInt(), run_macro_busy);
    EXPECT_EQ(busy.arguments()[1].toString(), "RunMacro already in use");

    // Setting the trigger only makes the next step due. Step runs the program to its end, and the
    // held reply is collected afterwards.
    set_trigger_event();
    Step();
    const QDBusMessage answer = Wait(first);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.arguments()[0].toInt(), 0);
    EXPECT_EQ(answer.arguments()[1].toString(), "10");
    EXPECT_FALSE(server.RunMacroBusy());
}

TEST_F(AutomationServer, AClientGoneBeforeItsAnswerChangesNothing)
{
    {
        QDBusConnection gone = bus.Connect();
        QDBusMessage call = QDBusMessage::createMethodCall(automation_bus_name, automation_object_path,
                                                           automation_bus_name, "RunMacro");
        call.setArguments({QString("trigger_wait\n7")});
        gone.asyncCall(call, 120000);
        // The client may leave only once the server has taken its call; before that there would be
        // no running program to lose its caller.
        ASSERT_TRUE(UntilBusy());
        QDBusConnection::disconnectFromBus(gone.name());
    }
    // The abandoned program still runs to its end and frees the server, though nobody is there for
    // its answer. The next call shows it by getting 3 and not the busy code.
    set_trigger_event();
    Step();
    EXPECT_FALSE(server.RunMacroBusy());
    const QDBusMessage again = Call("RunMacro", {QString("3")});
    EXPECT_EQ(again.arguments().value(0).toInt(), 0);
    EXPECT_EQ(again.arguments().value(1).toString(), "3");
}

TEST_F(AutomationServer, SubmittedJobsRunInTurnAndReportWhenAllHaveEnded)
{
    // The 0 that comes back says the job was accepted. Its result is not known yet, as the jobs
    // begin only with Step.
    for (const char* text : {"11", "trigger_wait\n22", "33"})
        EXPECT_EQ(Call("SubmitMacro", {QString(text)}).arguments().value(0).toInt(), 0);
    // The first value of the reply is the call's own code, checked here; the second is the answer,
    // 1 once the jobs have ended and 0 before.
    auto complete = [this] {
        const QDBusMessage reply = Call("AreMacrosComplete");
        EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
        return reply.arguments().value(1).toInt();
    };
    auto response = [this] { return Call("GetMacroResponse").arguments().value(1).toString(); };

    EXPECT_EQ(complete(), 0);
    Step();   // the first ends, the second waits at its trigger
    EXPECT_EQ(automation_job_status(first_id), job_done);
    EXPECT_EQ(automation_job_status(first_id + 1), job_running);
    EXPECT_EQ(automation_job_status(first_id + 2), job_queued);
    EXPECT_EQ(complete(), 0);
    // The running job has no response yet: the one before it answers.
    EXPECT_EQ(response(), "11");

    set_trigger_event();
    // One Step is enough for both remaining jobs: the second ends with 22, the third then starts
    // and ends with 33, which becomes the response.
    Step();
    EXPECT_EQ(automation_job_status(first_id + 1), job_done);
    EXPECT_EQ(automation_job_status(first_id + 2), job_done);
    EXPECT_EQ(complete(), 1);
    EXPECT_EQ(response(), "33");
    EXPECT_EQ(automation_job_status(first_id + 3), job_id_not_yet);
}

TEST_F(AutomationServer, CancellingTheCurrentAndTheLastJob)
{
    for (const char* text : {"trigger_wait\n1", "2"})
        Call("SubmitMacro", {QString(text)});
    // The first job starts and stops at its trigger, leaving the second queued, so that the two
    // cancels meet different states.
    Step();
    ASSERT_EQ(automation_job_status(first_id), job_running);

    // The last job is the newest one submitted, not the one running, so this cancel leaves the
    // first job alone.
    Call("CancelLastMacro");
    EXPECT_EQ(automation_job_status(first_id + 1), job_cancelled_queued);
    Call("CancelCurrentMacro");
    EXPECT_EQ(automation_job_status(first_id), job_cancelled_running);
    // The cancel unwound the job's program; the cancelled job is passed over.
    Step();
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(automation_job_status(first_id), job_cancelled_running);
    EXPECT_EQ(automation_job_status(first_id + 1), job_cancelled_queued);
    // Cancelled jobs count as ended: a client waiting for completion is not held up by them.
    EXPECT_EQ(Call("AreMacrosComplete").arguments().value(1).toInt(), 1);
}

TEST_F(AutomationServer, CancelAllCancelsTheNewestJobToo)
{
    for (const char* text : {"trigger_wait\n1", "2", "3"})
        Call("SubmitMacro", {QString(text)});
    Step();
    Call("CancelAllMacros");
    // Steps once more after the cancel, so that a job wrongly left in the queue would start and
    // show another status.
    Step();
    EXPECT_EQ(automation_job_status(first_id), job_cancelled_running);
    EXPECT_EQ(automation_job_status(first_id + 1), job_cancelled_queued);
    EXPECT_EQ(automation_job_status(first_id + 2), job_cancelled_queued);
}

TEST_F(AutomationServer, AFailingJobKeepsItsErrorAsItsResponse)
{
    Call("SubmitMacro", {QString("1 / 0")});
    Call("SubmitMacro", {QString("$z = (")});
    // A single Step gets through both: the failure of the first job does not hold up the second,
    // whose unfinished expression fails too.
    Step();
    EXPECT_EQ(automation_job_status(first_id), job_failed);
    EXPECT_EQ(automation_job_status(first_id + 1), job_failed);
    EXPECT_TRUE(automation_queue().Find(first_id)->response.contains("Divide by zero"))
        << automation_queue().Find(first_id)->response.toStdString();
    EXPECT_FALSE(Call("GetMacroResponse").arguments().value(1).toString().isEmpty());
}

TEST_F(AutomationServer, OldJobsArePurgedAtIdle)
{
    for (int i = 0; i < 25; ++i)
        Call("SubmitMacro", {QString::number(i)});
    Step();
    // The idle hook is called directly, so the purge does not depend on when the loop next falls
    // idle.
    idle_hooks().trim_automation_jobs();
    EXPECT_EQ(automation_job_status(first_id + 24), job_done);
    // The current job is first_id + 24, and 24 - 20 = 4: that job is the oldest one kept. The next
    // older is dropped and reads as done from then on.
    EXPECT_NE(automation_queue().Find(first_id + 4), nullptr);
    EXPECT_EQ(automation_queue().Find(first_id + 3), nullptr);   // more than 20 before the current
    EXPECT_EQ(automation_job_status(first_id + 3), job_done);
    EXPECT_EQ(automation_job_status(first_id + 25), job_id_not_yet);
}

TEST_F(AutomationServer, ArgumentsOfTheWrongTypeAreRefused)
{
    // The number goes out as a D-Bus integer where the method takes a string. The call ends in an
    // error message without a program being started, so the server is not busy afterwards.
    const QDBusMessage reply = Call("RunMacro", {42});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_FALSE(server.RunMacroBusy());
}

TEST_F(AutomationServer, ASecondServerFindsTheNameTaken)
{
    // Asks for the same name on the same bus while the fixture's server holds it.
    AUTOMATION_SERVER second;
    QString error;
    EXPECT_FALSE(second.Open(&error, bus.Address()));
    EXPECT_TRUE(error.contains("taken")) << error.toStdString();
    // The first still answers.
    EXPECT_EQ(Call("RunMacro", {QString("5")}).arguments().value(1).toString(), "5");
}

