// A file system of a test's own that is soon full: a tmpfs of a few kilobytes mounted on a
// folder, so that a write runs out of room as on a full disk. It is mounted only where the
// test may mount (as root here and in CI); elsewhere Reason() says why not, for the skip.
// It is unmounted when it goes, after a failed expectation too.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class SMALL_DISK {
public:
    SMALL_DISK(const QString& folder, int kilobytes) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_reason = QStringLiteral("a small file system cannot be mounted on '%1' here: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SMALL_DISK()
    {
        // Detached: a name still open below it does not keep the test's folder mounted.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SMALL_DISK(const SMALL_DISK&) = delete;
    SMALL_DISK& operator=(const SMALL_DISK&) = delete;

    bool IsMounted() const { return m_mounted; }
    const QString& Reason() const { return m_reason; }
    const QString& Folder() const { return m_folder; }

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};
