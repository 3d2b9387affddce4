// A D-Bus session bus of the test's own (dbus-daemon, which scripts/setup.sh installs), so
// that nothing depends on the bus of the machine the tests run on: programs get its
// address in DBUS_SESSION_BUS_ADDRESS, the test reaches it through a connection of its
// own. The daemon ends with the object.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QUuid>

class PRIVATE_BUS {
public:
    PRIVATE_BUS()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        // Its complaints about limits it may not raise here are no news to a test.
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start();
        if (!m_daemon.waitForStarted(60000))
            return;
        // The address is the first line; the guard only stops a hang.
        while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running)
            m_daemon.waitForReadyRead(60000);
        m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    }
    ~PRIVATE_BUS()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(60000))
                m_daemon.kill();
            m_daemon.waitForFinished(60000);
        }
    }
    PRIVATE_BUS(const PRIVATE_BUS&) = delete;
    PRIVATE_BUS& operator=(const PRIVATE_BUS&) = delete;

    bool IsValid() const { return !m_address.isEmpty(); }
    const QString& Address() const { return m_address; }
    // A new connection of the test's to the bus (each one a client of its own).
    QDBusConnection Connect()
    {
        const QString name = QStringLiteral("test-client-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
