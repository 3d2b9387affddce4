// The queued-macro server's RunMacro of "1" against the bus's own round trip: the peer is
// org.freedesktop.DBus.Peer.Ping of the same object on the same connection, so both sides
// pay the same trip through the bus daemon and differ only by the server's work (the
// language compiling and running the text). The server answers from this program's main
// thread as in the program; the client calls from a thread of its own. `make bench` runs
// this program under dbus-run-session; without a bus it starts a daemon of its own.
#include "app/install_subsystems.h"
#include "automation/automation_server.h"
#include "bench/ratio_table.h"
#include "core/rescalable.h"
#include "klang/command_language.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace
{
QString g_address;

void BM_RunMacroVsPing(benchmark::State& state)
{
    QDBusConnection client = QDBusConnection::connectToBus(g_address, QStringLiteral("bench-client"));
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the bus");
        return;
    }
    const QString name = QString::fromLatin1(automation_bus_name);
    const QString path = QString::fromLatin1(automation_object_path);
    QDBusMessage run = QDBusMessage::createMethodCall(name, path, name, QStringLiteral("RunMacro"));
    run.setArguments({QStringLiteral("1")});
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    PAIR_TIMER timer;
    for (auto _ : state) {
        QDBusMessage answer;
        timer.Ours([&] { answer = client.call(run, QDBus::Block, 60000); });
        if (answer.arguments().value(1).toString() != QLatin1String("1")) {
            state.SkipWithError("RunMacro did not answer 1");
            break;
        }
        timer.Peer([&] { answer = client.call(ping, QDBus::Block, 60000); });
        if (answer.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("Ping was not answered");
            break;
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_RunMacroVsPing)->Unit(benchmark::kMicrosecond)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    QCoreApplication app(argc, argv);
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();

    QProcess daemon;
    g_address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (g_address.isEmpty()) {
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (daemon.waitForStarted(60000))
            while (!daemon.canReadLine() && daemon.state() == QProcess::Running)
                daemon.waitForReadyRead(60000);
        g_address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
    }
    AUTOMATION_SERVER& server = automation_server();
    QString error;
    if (!server.Open(&error, g_address)) {
        std::fprintf(stderr, "dbus_bench: the server is not on the bus: %s\n", qPrintable(error));
        return 1;
    }

    int status = 0;
    std::thread client([&] {
        status = run_with_ratio_table(argc, argv, {
            {"BM_RunMacroVsPing/repeats:3", "RunMacro of \"1\" / Peer.Ping of the same object", 3.0},
        });
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    server.Close();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        daemon.waitForFinished(60000);
    }
    return status;
}
