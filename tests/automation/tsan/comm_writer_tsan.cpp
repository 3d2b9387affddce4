// The comm channel's queued writes alone under ThreadSanitizer: a pipe server whose replies
// two threads queue at once while its reader takes what the client sends, a client that
// reads everything, one that finishes sending and is let go for the next at once (its
// replies still reach it), one that stops reading and is dropped at the write limit, and a
// close with replies still queued. Started by scripts/tsan_comm_writer.sh.
#include "core/fstring.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "devices/comm_channel.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// The core helpers the channel uses, standing alone in this program (the log goes nowhere).
FSTRING& FSTRING::SetLastErrorText(int error)
{
    static_cast<QString&>(*this) = QString::fromLocal8Bit(std::strerror(error));
    return *this;
}

bool log_line(const QString&)
{
    return false;
}

int64_t tick_count_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace
{
int failures = 0;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int connect_to(const QString& path)
{
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the client receives up to the end of the stream.
int64_t read_to_end(int fd)
{
    int64_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return total;
        total += got;
    }
}

bool wait_for(const std::function<bool()>& holds)
{
    const int64_t guard = tick_count_ms() + 60000;
    while (!holds() && tick_count_ms() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return holds();
}
}   // namespace

int main()
{
    COMM_CHANNEL server;
    if (server.OpenServer(QStringLiteral("tsanwriter"), QStringLiteral("Automation Interface"), COMM_CHANNEL::read_write,
                          false, 20000) != 1) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(server.InputErrorText()));
        return 2;
    }
    server.SetHoldWhenFull(true);
    std::atomic<int> caught_up{0};
    server.SetCaughtUpNotice([&] { ++caught_up; });
    std::atomic<int> sent{0}, other{0};
    const COMM_CHANNEL::WRITE_DONE tell = [&](COMM_CHANNEL::WRITE_OUTCOME outcome) {
        ++(outcome == COMM_CHANNEL::write_sent ? sent : other);
    };

    for (int round = 0; round < 20; ++round) {
        // A client that reads everything and finishes sending: two threads queue replies while
        // the owner drains the ring; the client is let go for the next at once.
        const int client = connect_to(server.SocketPath());
        check(client >= 0 && wait_for([&] { return server.IsConnected(); }), "a client connects");
        std::atomic<int64_t> received{0};
        std::thread reader([&] { received = read_to_end(client); });
        std::thread sender([&] {
            const QByteArray line = "K\\1+1\\\\\r\n";
            for (int i = 0; i < 200; ++i)
                ::send(client, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
        });
        sent = 0;
        other = 0;
        std::thread second([&] {
            for (int i = 0; i < 500; ++i)
                server.QueueText(u"4192\r\n", tell);
        });
        uint8_t block[4096];
        int queued = 0;
        for (int i = 0; i < 500; ++i)
            queued += server.QueueText(u"*\r\n", tell) ? 1 : 0;
        while (!server.IsInputEnded())
            if (server.ReadBlock(block, sizeof block) == 0)
                server.GetDataEvent().Wait(5);
        second.join();
        sender.join();
        check(server.IsPeerDone(), "the client finished sending");
        check(server.Relisten() == 1, "the pipe listens again");
        reader.join();
        check(received.load() == 500 * 6 + int64_t(queued) * 3, "every reply reached the client");
        ::close(client);

        // A client that stops reading: dropped at the write limit, what is left not tried.
        server.SetWriteTimeout(50);
        const int deaf = connect_to(server.SocketPath());
        check(deaf >= 0 && wait_for([&] { return server.IsConnected(); }), "a deaf client connects");
        const QByteArray big(256 * 1024, 'x');
        for (int i = 0; i < 4; ++i)
            server.QueueWrite(big, tell);
        check(wait_for([&] { return server.IsClientDropped() && server.QueuedBytes() == 0; }), "the deaf client goes");
        ::close(deaf);
        while (!server.IsInputEnded())
            server.GetDataEvent().Wait(5);
        server.SetWriteTimeout(COMM_CHANNEL::write_timeout_ms);
        check(server.Relisten() == 1, "the pipe listens again after the drop");
    }

    // A close with replies queued for a client that reads them.
    const int last = connect_to(server.SocketPath());
    check(last >= 0 && wait_for([&] { return server.IsConnected(); }), "the last client connects");
    std::atomic<int64_t> received{0};
    std::thread reader([&] { received = read_to_end(last); });
    for (int i = 0; i < 1000; ++i)
        server.QueueText(u"*\r\n", tell);
    server.Close();
    reader.join();
    check(received.load() == 3000, "a close writes what was queued");
    ::close(last);
    std::printf("comm writer under ThreadSanitizer: %s (%d caught up)\n", failures ? "FAILED" : "ok", caught_up.load());
    return failures ? 1 : 0;
}
