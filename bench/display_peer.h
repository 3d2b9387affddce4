// The program as the display tools (time_to_air, key_cost) run it: a copy of the tool
// started with --peer, which runs the program and answers the tool's questions, one line
// each way on its standard input and output (tests/support/peer_commands.h).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

// Ends a process: asked to stop, then killed where it has not within patience milliseconds.
inline void end_process(QProcess& process, int patience)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(patience))
        process.kill();
    process.waitForFinished(10000);
}

class DISPLAY_PEER {
public:
    // Only against a hang.
    static constexpr int guard_ms = 120000;

    DISPLAY_PEER() = default;
    DISPLAY_PEER(const DISPLAY_PEER&) = delete;
    DISPLAY_PEER& operator=(const DISPLAY_PEER&) = delete;
    ~DISPLAY_PEER() { Stop(); }

    // The copy started with --peer and the arguments, its errors kept in the folder.
    bool Start(const QString& tool, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& dir)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(dir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(dir + QStringLiteral("/peer_stderr.txt"));
        m_process.start(tool, QStringList{QStringLiteral("--peer")} + arguments);
        return m_process.waitForStarted(60000);
    }
    void Stop() { end_process(m_process, 60000); }
    qint64 Pid() const { return m_process.processId(); }
    QString Line()
    {
        QElapsedTimer guard;
        guard.start();
        while (!m_process.canReadLine() && guard.elapsed() < guard_ms && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QString Ask(const QByteArray& request)
    {
        m_process.write(request + '\n');
        m_process.waitForBytesWritten(60000);
        return Line();
    }
    // The lines of an answer up to its "end".
    QStringList Lines(const QByteArray& request)
    {
        QStringList lines;
        m_process.write(request + '\n');
        m_process.waitForBytesWritten(60000);
        for (QString line = Line(); !line.isEmpty() && line != "end"; line = Line())
            lines << line;
        return lines;
    }
    // The answer to "state": "key=value;key=value...".
    QHash<QString, QString> State()
    {
        QHash<QString, QString> values;
        for (const QString& item : Ask("state").split(u';', Qt::SkipEmptyParts))
            values.insert(item.section(u'=', 0, 0), item.section(u'=', 1));
        return values;
    }
    // Until the state meets the test; false when it never does.
    bool WaitFor(const std::function<bool(const QHash<QString, QString>&)>& met)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < guard_ms) {
            if (met(State()))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QProcess m_process;
};
