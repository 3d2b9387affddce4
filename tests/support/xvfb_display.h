// A virtual X display of a test's or a tool's own. Xvfb picks the display number itself
// (-displayfd: it takes the first number whose lock file it can make, and says which once it
// takes connections), so two programs starting displays at the same time never share one: a
// number picked by looking for a free lock, then started, could be taken by another program
// in between, whose server the test would then drive.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace test_display
{
// Starts `server` as Xvfb with one screen of `screen` ("1280x1024x24") and answers the display's
// name (":N") once it takes connections, or an empty name with the reason in `why`. The limit
// only guards a server that never comes up.
inline QString start_xvfb(QProcess& server, const QString& screen, QString* why = nullptr)
{
    const auto failed = [&](const QString& reason) {
        if (why)
            *why = reason;
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(10000);
        }
        return QString();
    };
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return failed(QStringLiteral("Xvfb is missing (scripts/setup.sh installs it)"));
    server.setProgram(xvfb);
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    if (!server.waitForStarted(60000))
        return failed(QStringLiteral("Xvfb did not start: ") + server.errorString());
    QByteArray said;
    QElapsedTimer guard;
    guard.start();
    while (!said.contains('\n') && guard.elapsed() < 120000) {
        if (server.state() == QProcess::NotRunning)
            return failed(QStringLiteral("Xvfb ended before it took connections"));
        server.waitForReadyRead(200);
        said += server.readAllStandardOutput();
    }
    bool number = false;
    const int display = said.trimmed().toInt(&number);
    if (!said.contains('\n') || !number)
        return failed(QStringLiteral("Xvfb did not say its display number (it said \"%1\")")
                          .arg(QString::fromLocal8Bit(said.trimmed())));
    return QStringLiteral(":%1").arg(display);
}
} // namespace test_display
