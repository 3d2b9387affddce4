// A test on the virtual display (Xvfb, no window manager) that drives the real program in a
// process of its own, a peer, which answers requests on its standard input and output:
// where its widgets stand ("places"), what it holds ("state") and the requests of each test.
#pragma once

#include "virtual_display.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>

class PEER_ON_DISPLAY : public XdotoolDisplayRun {
protected:
    // The display's size as XdotoolDisplayRun takes it (none: the test starts its displays).
    using XdotoolDisplayRun::XdotoolDisplayRun;

    void TearDown() override
    {
        if (m_peer && m_peer->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_peer->processId()), SIGTERM);
            if (!m_peer->waitForFinished(60000))
                m_peer->kill();
        }
        VirtualDisplayRun::TearDown();
    }

    // Ends the peer as TearDown does, for a test that starts one after another.
    void StopPeer()
    {
        if (m_peer && m_peer->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_peer->processId()), SIGTERM);
            if (!m_peer->waitForFinished(60000))
                m_peer->kill();
        }
        m_peer.reset();
    }
    bool StartPeer(const QString& program, const QStringList& arguments)
    {
        m_peer = std::make_unique<QProcess>();
        m_peer->setProcessEnvironment(m_env);
        m_peer->setWorkingDirectory(Dir());
        m_peer->start(program, arguments);
        return m_peer->waitForStarted(60000);
    }
    // One line of the peer's answer (the two minutes only guard against a hang).
    QString ReadLine()
    {
        QElapsedTimer guard;
        guard.start();
        while (!m_peer->canReadLine() && guard.elapsed() < 120000 && m_peer->state() == QProcess::Running)
            m_peer->waitForReadyRead(1000);
        return QString::fromUtf8(m_peer->readLine()).trimmed();
    }
    QString Ask(const QByteArray& request)
    {
        m_peer->write(request + '\n');
        m_peer->waitForBytesWritten(60000);
        return ReadLine();
    }
    // Where the widgets stand on the screen, by name (the answer to a request that lists
    // places, "places" unless named).
    QHash<QString, QRect> Places(const QByteArray& request = "places")
    {
        QHash<QString, QRect> places;
        m_peer->write(request + '\n');
        m_peer->waitForBytesWritten(60000);
        for (QString line = ReadLine(); !line.isEmpty() && line != "end"; line = ReadLine()) {
            const QStringList words = line.split(u' ');
            if (words.size() == 5)
                places.insert(words[0], QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()));
        }
        return places;
    }
    QHash<QString, QString> State()
    {
        QHash<QString, QString> values;
        for (const QString& item : Ask("state").split(u';', Qt::SkipEmptyParts))
            values.insert(item.section(u'=', 0, 0), item.section(u'=', 1));
        return values;
    }
    // Asks for the state until the test is met (the events take their time to arrive);
    // the last state seen.
    QHash<QString, QString> WaitForState(const std::function<bool(const QHash<QString, QString>&)>& met)
    {
        QElapsedTimer guard;
        guard.start();
        QHash<QString, QString> state = State();
        while (!met(state) && guard.elapsed() < 120000) {
            QThread::msleep(50);
            state = State();
        }
        return state;
    }

    // Where a world point of the current graphic stands on the screen, in its window (a
    // peer that answers "point", as browser_window_peer does); (-1, -1) without one.
    QPoint GraphicPointOnScreen(double x, double y)
    {
        const QStringList words = Ask(QStringLiteral("point %1 %2").arg(x).arg(y).toUtf8()).split(u' ');
        return words.size() == 3 && words[0] == QLatin1String("at") ? QPoint(words[1].toInt(), words[2].toInt())
                                                                    : QPoint(-1, -1);
    }

    std::unique_ptr<QProcess> m_peer;
};
