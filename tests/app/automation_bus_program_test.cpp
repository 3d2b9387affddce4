// The real program, headless, with a session bus of the test's own: the queued-macro
// server as outside clients (gdbus and a Qt connection) reach it. No clocks: the test waits
// for states it can read, each wait guarded only against a hang.
#include "support/private_bus.h"
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace
{
const QString bus_name = QStringLiteral("Kavo.AutoKavo3");
const QString object_path = QStringLiteral("/CAutoKavo3");

class AutomationBusProgram : public ProgramRun {
protected:
    QDBusMessage Call(QDBusConnection& connection, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(bus_name, object_path, bus_name, method);
        call.setArguments(arguments);
        return connection.call(call, QDBus::Block, 120000);
    }
    // Asks until the answer holds or the guard runs out.
    bool Until(const std::function<bool()>& holds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            if (holds())
                return true;
            QThread::msleep(20);
        }
        return false;
    }
};
} // namespace

TEST_F(AutomationBusProgram, OutsideClientsRunAndQueueMacros)
{
    PRIVATE_BUS bus;
    ASSERT_TRUE(bus.IsValid());
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    QProcess* program = Start({});
    QDBusConnection client = bus.Connect();
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(Until([&] {
        return program->state() != QProcess::Running || client.interface()->isServiceRegistered(bus_name).value();
    }));
    ASSERT_EQ(program->state(), QProcess::Running) << Log().toStdString();
    // The name is taken on the bus before the line is written: the line comes a moment later.
    EXPECT_TRUE(Until([&] { return Log().contains("The automation server is on the session bus as Kavo.AutoKavo3"); }))
        << Log().toStdString();

    // What a shell client sees.
    QProcess gdbus;
    pin_tool_locale(gdbus);
    gdbus.start(QStringLiteral("gdbus"), {"introspect", "--address", bus.Address(), "--dest", bus_name,
                                          "--object-path", object_path});
    ASSERT_TRUE(gdbus.waitForFinished(120000));
    const QString shown = QString::fromUtf8(gdbus.readAllStandardOutput());
    const qsizetype own = shown.indexOf(QStringLiteral("interface Kavo.AutoKavo3"));
    ASSERT_GE(own, 0) << shown.toStdString();
    const QString methods = shown.mid(own, shown.indexOf(QStringLiteral("};"), own) - own);
    for (const char* name : {"RunMacro(", "SubmitMacro(", "AreMacrosComplete(", "GetMacroResponse(",
                             "CancelLastMacro(", "CancelCurrentMacro(", "CancelAllMacros("})
        EXPECT_TRUE(methods.contains(QLatin1String(name))) << name << "\n" << shown.toStdString();
    EXPECT_EQ(methods.count(QStringLiteral("(")), 7) << methods.toStdString();

    // Run at once: the value, or the failure and its text.
    QDBusMessage answer = Call(client, "RunMacro", {QString("$a = 6\n$a * 7")});
    ASSERT_EQ(answer.arguments().size(), 2) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.arguments()[0].toInt(), 0);
    EXPECT_EQ(answer.arguments()[1].toString(), "42");
    answer = Call(client, "RunMacro", {QString("1 / 0")});
    EXPECT_EQ(answer.arguments().value(0).toInt(), int32_t(0x80004005u));
    EXPECT_TRUE(answer.arguments().value(1).toString().contains("Divide by zero"))
        << answer.arguments().value(1).toString().toStdString();

    // Three jobs: the second waits for a trigger that never comes.
    for (const char* text : {"11", "trigger_wait\n22", "33"})
        EXPECT_EQ(Call(client, "SubmitMacro", {QString(text)}).arguments().value(0).toInt(), 0);
    auto complete = [&] { return Call(client, "AreMacrosComplete").arguments().value(1).toInt(); };
    auto response = [&] { return Call(client, "GetMacroResponse").arguments().value(1).toString(); };
    EXPECT_EQ(complete(), 0);
    // The first has ended and the second runs: the response is the first's.
    ASSERT_TRUE(Until([&] { return response() == "11"; }));
    EXPECT_EQ(complete(), 0);
    // The queued third is cancelled, then the waiting second: the queue goes on with a fourth.
    Call(client, "CancelLastMacro");
    Call(client, "CancelCurrentMacro");
    Call(client, "SubmitMacro", {QString("44")});
    ASSERT_TRUE(Until([&] { return complete() == 1; }));
    EXPECT_EQ(response(), "44");

    // A RunMacro that waits is answered later; meanwhile another is busy. Its client goes
    // before the answer and nothing else changes.
    {
        QDBusConnection waiting = bus.Connect();
        QDBusMessage call = QDBusMessage::createMethodCall(bus_name, object_path, bus_name, "RunMacro");
        call.setArguments({QString("wait 600\n5")});
        ASSERT_TRUE(waiting.send(call));
        // Calls from one client reach the program in order: the waiting one is taken first.
        QDBusConnection second = bus.Connect();
        QDBusMessage busy;
        ASSERT_TRUE(Until([&] {
            busy = Call(second, "RunMacro", {QString("1")});
            return busy.arguments().value(0).toInt() != 0;
        }));
        EXPECT_EQ(busy.arguments().value(0).toInt(), int32_t(0x80041000u));
        EXPECT_EQ(busy.arguments().value(1).toString(), "RunMacro already in use");
        QDBusConnection::disconnectFromBus(waiting.name());
    }
    EXPECT_EQ(complete(), 1);
    EXPECT_EQ(response(), "44");
    EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(AutomationBusProgram, WithoutABusTheProgramRunsOnAfterOneLogLine)
{
    const QString macro = WriteMacro("quit.mcr", "shutdown\n");
    QProcess* program = Start({macro});
    ExpectCleanExit(program);
    const QString log = Log();
    EXPECT_EQ(log.count("The automation server is not on the session bus"), 1) << log.toStdString();
}
