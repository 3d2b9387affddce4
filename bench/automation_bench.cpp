// The automation link's input path against a plain reader: 10 MB of checksummed I.I.I.
// messages sent over a pipe, taken by the channel's reader into its ring, framed and
// checked up to the hand-over to the main thread, against a plain read() loop draining
// the same bytes from a socket pair. Both sides move the same bytes through the kernel;
// ours adds the ring, the framing and the checking. The bench fails when a message is lost
// or refused.
#include "automation/automation_protocol.h"
#include "automation/comm_channel.h"
#include "bench/ratio_table.h"
#include "tests/automation/comm_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

namespace
{
constexpr qsizetype total_bytes = 10 << 20;

struct INPUT {
    QByteArray bytes;
    int messages = 0;
};

const INPUT& input()
{
    static const INPUT made = [] {
        INPUT in;
        for (int i = 0; in.bytes.size() < total_bytes; ++i) {
            QString message = QStringLiteral("Y\\Breaking news line %1 from the newsroom system\\").arg(i);
            iii_append_check_sum(&message);
            in.bytes += message.toLatin1();
            ++in.messages;
        }
        return in;
    }();
    return made;
}

// Ours: the channel's reader fills the ring; this thread frames and checks as the input
// thread does and counts the messages it would hand over.
int take_messages(COMM_CHANNEL& channel, int expected)
{
    AUTOMATION_FRAMER framer(automation_iii);
    int handed = 0;
    int last = 1;
    while (handed < expected) {
        uint8_t byte = 0;
        if (!channel.ReadByte(&byte)) {
            channel.GetDataEvent().Wait(100);
            if (!channel.IsConnected() && channel.InputCount() == 0)
                break;
            continue;
        }
        if (framer.AddByte(byte) != AUTOMATION_FRAMER::complete)
            continue;
        QString& message = framer.Message();
        const AUTOMATION_CHECK check = check_automation_message(automation_iii, &message, 1, last);
        last = check.result;
        if (check.result != 1)
            break;
        ++handed;
        framer.Clear();
    }
    return handed;
}

// The peer: read() until every byte has come.
qsizetype drain(int fd, qsizetype expected)
{
    static char buffer[1 << 16];
    qsizetype got = 0;
    while (got < expected) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

void BM_LinkInputVsPlainReader(benchmark::State& state)
{
    const INPUT& in = input();
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    COMM_CHANNEL channel;
    if (!channel.OpenServer(QStringLiteral("automation_bench"), QStringLiteral("bench"), COMM_CHANNEL::read_write,
                            false, 20000)) {
        state.SkipWithError("the pipe could not be opened");
        return;
    }
    channel.SetHoldWhenFull(true);
    const int client = connect_socket(channel.SocketPath());
    if (client < 0) {
        state.SkipWithError("no client connection");
        return;
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        int handed = 0;
        timer.Ours([&] {
            std::thread sender([&] { write_all(client, in.bytes); });
            handed = take_messages(channel, in.messages);
            sender.join();
        });
        if (handed != in.messages) {
            state.SkipWithError("a message was lost or refused");
            break;
        }
        qsizetype drained = 0;
        timer.Peer([&] {
            std::thread sender([&] { write_all(pair[0], in.bytes); });
            drained = drain(pair[1], in.bytes.size());
            sender.join();
        });
        if (drained != in.bytes.size()) {
            state.SkipWithError("the plain reader lost bytes");
            break;
        }
    }
    timer.Report(state);
    ::close(client);
    ::close(pair[0]);
    ::close(pair[1]);
    channel.Close();
}
BENCHMARK(BM_LinkInputVsPlainReader)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return run_with_ratio_table(argc, argv,
                                {{"BM_LinkInputVsPlainReader/iterations:3/repeats:3",
                                  "10 MB of I.I.I. messages through the link / a plain reader", 3.0}});
}
