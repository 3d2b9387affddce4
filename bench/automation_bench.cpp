// The automation link's input path against a plain reader: 10 MB of checksummed I.I.I.
// messages sent over a pipe, taken by the channel's reader into its ring, framed and
// checked up to the hand-over to the main thread, against a plain read() loop draining
// the same bytes from a socket pair. Both sides move the same bytes through the kernel;
// ours adds the ring, the block reads, the framing into batches and the checking. The bench fails when
// a message is lost, refused or changed, or the plain reader misses a byte.
#include "app/install_subsystems.h"
#include "automation/automation_input_thread.h"
#include "automation/automation_protocol.h"
#include "devices/comm_channel.h"
#include "bench/ratio_table.h"
#include "tests/support/comm_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>
#include <vector>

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

// What one side took: ours the messages handed over and their characters, the peer the
// bytes; each keeps the tail of what it took to compare with what was sent.
struct TAKEN {
    qsizetype messages = 0;
    qsizetype characters = 0;
    QString last_message;
    QByteArray tail;
};

// Ours: the channel's reader fills the ring; this thread takes the ring a block at a time
// as the input thread does, framed at once into a batch, and checks each message of the
// batch where it stands, counting the messages it would hand over.
TAKEN take_messages(COMM_CHANNEL& channel, int expected)
{
    TAKEN taken;
    AUTOMATION_FRAMER framer(automation_iii);
    AUTOMATION_INPUT_BLOCKS blocks;
    AUTOMATION_BATCH batch;
    int last = 1;
    while (taken.messages < expected) {
        if (!blocks.TakeBatch(channel, framer, batch)) {
            channel.GetDataEvent().Wait(100);
            if (!channel.IsConnected() && channel.InputCount() == 0)
                break;
            continue;
        }
        for (qsizetype i = 0; i < batch.Count(); ++i) {
            if (batch.IsOverflow(i))
                return taken;
            const QByteArrayView message = batch.Bytes(i);
            const AUTOMATION_CHECK check = check_automation_bytes(automation_iii, message, 1, last);
            last = check.result;
            if (check.result != 1)
                return taken;
            ++taken.messages;
            taken.characters += message.size() + (batch.EndsLine(i) ? 1 : 0);
            if (taken.messages == expected)
                taken.last_message = batch.Text(i);
        }
    }
    return taken;
}

// The peer: read() until every byte has come.
TAKEN drain(int fd, qsizetype expected, std::vector<char>& buffer)
{
    TAKEN taken;
    qsizetype got = 0;
    ssize_t n = 0;
    while (got < expected) {
        n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        got += n;
    }
    taken.characters = got;
    if (n > 0)
        taken.tail = QByteArray(buffer.data(), qsizetype(n));
    return taken;
}

// The link's pipe as the automation document opens it (a 20000-byte ring that holds the
// reader when full), in a runtime folder of its own, and a peer connected to it.
struct LINK {
    QTemporaryDir runtime;
    COMM_CHANNEL channel;
    int client = -1;

    bool Open(benchmark::State& state)
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        if (!channel.OpenServer(QStringLiteral("automation_bench"), QStringLiteral("bench"),
                                COMM_CHANNEL::read_write, false, 20000)) {
            state.SkipWithError("the pipe could not be opened");
            return false;
        }
        channel.SetHoldWhenFull(true);
        client = connect_socket(channel.SocketPath());
        if (client < 0) {
            state.SkipWithError("no client connection");
            return false;
        }
        return true;
    }
    ~LINK()
    {
        if (client >= 0)
            ::close(client);
        channel.Close();
    }
};

void BM_LinkInputVsPlainReader(benchmark::State& state)
{
    const INPUT& in = input();
    LINK link;
    if (!link.Open(state))
        return;
    COMM_CHANNEL& channel = link.channel;
    const int client = link.client;
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // What each side must have taken: every message, as the framer gives it (CR LF ends a
    // line as LF), and every byte.
    const QString last_sent = QString::fromLatin1(in.bytes.mid(in.bytes.lastIndexOf('Y')).chopped(2)) + u'\n';
    std::vector<char> buffer(1 << 16);
    PAIR_TIMER timer;
    for (auto _ : state) {
        TAKEN ours;
        timer.Ours([&] {
            std::thread sender([&] { write_all(client, in.bytes); });
            ours = take_messages(channel, in.messages);
            sender.join();
        });
        if (ours.messages != in.messages || ours.characters != in.bytes.size() - in.messages ||
            ours.last_message != last_sent) {
            state.SkipWithError("a message was lost, refused or changed");
            break;
        }
        TAKEN peer;
        timer.Peer([&] {
            std::thread sender([&] { write_all(pair[0], in.bytes); });
            peer = drain(pair[1], in.bytes.size(), buffer);
            sender.join();
        });
        if (peer.characters != in.bytes.size() || !in.bytes.endsWith(peer.tail)) {
            state.SkipWithError("the plain reader lost bytes");
            break;
        }
    }
    timer.Report(state);
    ::close(pair[0]);
    ::close(pair[1]);
}
// 21 interleaved rounds (7 in each of 3 repetitions): fewer left the ratio moving with the
// machine's load from one run to the next.
BENCHMARK(BM_LinkInputVsPlainReader)->Unit(benchmark::kMillisecond)->Iterations(7)->Repetitions(3);

// The parts of ours alone, for profiling (no goal): framing and checking the same bytes from
// memory in blocks of the input thread's size; and the channel's ring drained a block at a
// time without framing (the ring, the reader thread, the thread switches and the kernel).
void BM_PartFramingAndChecking(benchmark::State& state)
{
    const INPUT& in = input();
    const bool checking = state.range(0) != 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.bytes.constData());
    AUTOMATION_FRAMER framer(automation_iii);
    AUTOMATION_BATCH batch;
    for (auto _ : state) {
        int messages = 0, last = 1;
        for (qsizetype at = 0; at < in.bytes.size(); at += AUTOMATION_INPUT_BLOCKS::block_size) {
            batch.Clear();
            framer.FrameBytes(bytes, at, std::min(in.bytes.size(), at + AUTOMATION_INPUT_BLOCKS::block_size), &batch);
            for (qsizetype i = 0; i < batch.Count(); ++i) {
                if (checking) {
                    last = check_automation_bytes(automation_iii, batch.Bytes(i), 1, last).result;
                    messages += last;
                } else {
                    messages += !batch.IsOverflow(i);
                }
            }
        }
        if (messages != in.messages) {
            state.SkipWithError("a message was lost or refused");
            break;
        }
    }
    state.counters["ns_per_message"] = benchmark::Counter(double(in.messages) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_PartFramingAndChecking)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void BM_PartRingAndThreads(benchmark::State& state)
{
    LINK link;
    if (!link.Open(state))
        return;
    const INPUT& in = input();
    std::vector<uint8_t> block(AUTOMATION_INPUT_BLOCKS::block_size);
    for (auto _ : state) {
        std::thread sender([&] { write_all(link.client, in.bytes); });
        qsizetype got = 0;
        while (got < in.bytes.size()) {
            const int64_t count = link.channel.ReadBlock(block.data(), int64_t(block.size()));
            if (count > 0) {
                got += count;
                continue;
            }
            link.channel.GetDataEvent().Wait(100);
            if (!link.channel.IsConnected() && link.channel.InputCount() == 0)
                break;
        }
        sender.join();
        if (got != in.bytes.size()) {
            state.SkipWithError("the ring lost bytes");
            break;
        }
    }
    state.counters["ns_per_message"] = benchmark::Counter(double(in.messages) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_PartRingAndThreads)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    QCoreApplication app(argc, argv);
    return run_with_ratio_table(argc, argv,
                                {{"BM_LinkInputVsPlainReader/iterations:7/repeats:3",
                                  "10 MB of I.I.I. messages through the link / a plain reader", 3.0}});
}
