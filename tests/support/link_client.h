// The far end of the automation link, as a newsroom system holds it in the program runs:
// a client of the program's pipe (its Unix socket) or the peer's end of a serial line (the
// master of a pty pair), sending bytes and reading the replies as they come.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

// A command text as the newsroom system sends it over the link: K, a backslash, the text,
// two backslashes and CR LF.
inline QByteArray k_message(const QString& text)
{
    return "K\\" + text.toUtf8() + "\\\\\r\n";
}

// A chain of exactly length characters worth a known value: units "(8+-3)-(-2-5)+1+" (13
// each), a "0", then "+0" pieces.
inline QString chain_of(int length, int* value)
{
    const QString unit = QStringLiteral("(8+-3)-(-2-5)+1+");
    const int units = (length - 1) / int(unit.size());
    QString text = unit.repeated(units) + u'0';
    const int left = length - int(text.size());
    text += QStringLiteral("+0").repeated(left / 2);
    if (left % 2)
        text = u' ' + text;
    *value = units * 13;
    return text;
}

class LINK_CLIENT {
public:
    // Only a guard against a hang: every read ends as soon as what it waits for has come.
    static constexpr int guard_ms = 120000;

    LINK_CLIENT() = default;
    LINK_CLIENT(const LINK_CLIENT&) = delete;
    LINK_CLIENT& operator=(const LINK_CLIENT&) = delete;
    ~LINK_CLIENT() { Close(); }

    // Connects to the program's pipe at path.
    bool ConnectPipe(const QString& path)
    {
        Close();
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_socket = true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Opens a terminal (the peer's end of a serial line) and makes it raw.
    bool OpenTerminal(const QString& path)
    {
        Close();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        m_socket = false;
        termios settings{};
        if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        return ::tcsetattr(m_fd, TCSANOW, &settings) == 0;
    }
    // Sends every byte; false once the other end is gone (a closed pipe raises no signal).
    bool Send(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const char* from = bytes.constData() + at;
            const size_t left = size_t(bytes.size() - at);
            const ssize_t written = m_socket ? ::send(m_fd, from, left, MSG_NOSIGNAL) : ::write(m_fd, from, left);
            if (written <= 0)
                return false;
            at += written;
        }
        return true;
    }
    // Reads until count bytes have come or the program closed the connection (or, only as a
    // bound on the wait, limit_ms passed).
    QByteArray Read(qsizetype count, int limit_ms = guard_ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_pending.size() < count && clock.elapsed() < limit_ms)
            if (!ReadSome())
                break;
        const QByteArray taken = m_pending.left(count);
        m_pending.remove(0, taken.size());
        return taken;
    }
    // One reply, up to its CR LF; empty when none came.
    QByteArray ReadReply()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_pending.contains("\r\n") && clock.elapsed() < guard_ms)
            if (!ReadSome())
                break;
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end < 0)
            return {};
        const QByteArray reply = m_pending.left(end + 2);
        m_pending.remove(0, end + 2);
        return reply;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_pending.clear();
    }
    int Descriptor() const { return m_fd; }

private:
    // Takes what has come within a short poll; false when the other end closed.
    bool ReadSome()
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            return true;
        char buffer[65536];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_pending.append(buffer, got);
        return true;
    }

    int m_fd = -1;
    bool m_socket = false;
    QByteArray m_pending;
};
