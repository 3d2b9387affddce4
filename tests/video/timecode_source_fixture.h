// A serial timecode source for the reader's tests: socat makes a pty pair in a folder of
// the test's own, the port map names one end (COM9 unless told), and the sample responder
// (samples/timecode_responder.py) speaks a protocol on the other end with the replies it
// is given. Both processes are killed when the fixture goes.
#pragma once

#include "devices/serial_port.h"
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

class TIMECODE_SOURCE {
public:
    // Every wait here only guards against a hang.
    static constexpr int guard_ms = 60000;

    explicit TIMECODE_SOURCE(const QString& folder) : m_folder(folder)
    {
        m_socat.setProgram(QStringLiteral("socat"));
        m_socat.setArguments({QStringLiteral("pty,raw,echo=0,link=%1").arg(ProgramEnd()),
                              QStringLiteral("pty,raw,echo=0,link=%1").arg(SourceEnd())});
        m_socat.start();
        m_started = m_socat.waitForStarted(guard_ms) &&
                    WaitFor([this] { return QFileInfo::exists(ProgramEnd()) && QFileInfo::exists(SourceEnd()); });
    }
    ~TIMECODE_SOURCE()
    {
        for (QProcess* process : {&m_responder, &m_socat}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(guard_ms);
            }
        }
    }
    TIMECODE_SOURCE(const TIMECODE_SOURCE&) = delete;
    TIMECODE_SOURCE& operator=(const TIMECODE_SOURCE&) = delete;

    bool IsStarted() const { return m_started; }
    QString ProgramEnd() const { return m_folder + QStringLiteral("/program-end"); }
    QString SourceEnd() const { return m_folder + QStringLiteral("/source-end"); }
    QString LogPath() const { return m_folder + QStringLiteral("/responder.log"); }

    // The port map entry that makes the port the program's end of the pair.
    void MapPort(const QString& port = QStringLiteral("COM9")) const
    {
        SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false).SetText(port, ProgramEnd());
    }

    // Starts the responder; true once it has opened its end.
    bool Respond(int protocol, const QStringList& replies)
    {
        const QString replies_path = m_folder + QStringLiteral("/replies.json");
        QFile file(replies_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(QJsonDocument(QJsonArray::fromStringList(replies)).toJson());
        file.close();
        QFile::remove(LogPath());
        m_responder.setProgram(QStringLiteral("python3"));
        m_responder.setArguments({sample_file(QStringLiteral("timecode_responder.py")), SourceEnd(),
                                  QString::number(protocol), replies_path, LogPath()});
        m_responder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_responder.start();
        return m_responder.waitForStarted(guard_ms) && WaitFor([this] { return LogLines().contains("ready"); });
    }

    // The responder's log: "ready", "setup" and "request <n>" lines.
    QStringList LogLines() const
    {
        QFile file(LogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int Requests() const { return int(LogLines().filter(QStringLiteral("request")).size()); }

    // Polls the condition (events processed between polls) until it holds; false after the
    // guard time.
    static bool WaitFor(const std::function<bool()>& condition, int timeout_ms = guard_ms)
    {
        QDeadlineTimer deadline(timeout_ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return true;
    }

private:
    QString m_folder;
    QProcess m_socat;
    QProcess m_responder;
    bool m_started = false;
};
