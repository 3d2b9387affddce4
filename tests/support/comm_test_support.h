// Small fixtures for the channel tests: a pty pair standing in for a serial cable (the test
// holds the master end, the program opens the slave through the port map) and helpers to
// read and write raw descriptors with a time limit.
#pragma once

#include "devices/serial_port.h"
#include "platform/settings_store.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

struct PTY_PAIR {
    int master = -1;
    QString slave_path;

    PTY_PAIR()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master, TCSANOW, &raw);
        slave_path = QString::fromLocal8Bit(name);
        // The slave stays usable while the master is open; the program opens it again.
        ::close(slave);
    }
    ~PTY_PAIR()
    {
        if (master >= 0)
            ::close(master);
    }
    bool IsValid() const { return master >= 0; }

    // Maps a COM port to the slave end.
    void MapTo(const QString& port) const
    {
        SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false).SetText(port, slave_path);
    }
};

inline void write_all(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads until count bytes have come or timeout_ms has passed.
inline QByteArray read_some(int fd, qsizetype count, int timeout_ms = 60000)
{
    QByteArray result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(count - result.size(), sizeof buffer)));
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}

// A raw client of a pipe, as another program would be.
inline int connect_socket(const QString& path)
{
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
