// What a K message of the automation link costs on the main thread, as the program runs it:
// the automation document with its window (the status log shown in it) and the program's
// command runner behind it, its link listening on a pipe in folders of the run's own, and a
// newsroom system's client sending long sums. The cost of a message depends on its own size
// only, not on what came before it:
// - the slowest of 20 equal messages against the first of them, of 65,530 and of 16,380
//   characters, chains of sums (lines the window breaks easily) and sums of ones (lines with
//   nowhere to break them, which the window's log once laid out again and again as they
//   gathered), each series one run on a fresh document and window (after a few short
//   messages and one as long of the other kind, so that the first of the series pays for no
//   start). Each message is sent as the last was answered and timed from its send to its
//   reply, the window's idle passes coming on its own 100 ms timer as in the program, so that
//   a pass that lays out what came before lands in the messages after it. Every message is
//   measured once: no best of rounds, which would hide a slowdown over the run;
// - a chain four times as long against the chain, by turns on one document, each side its
//   fastest of the rounds; each message is timed from its send to its reply and the window's
//   idle pass that shows what it logged, run at once here, so that every message pays for
//   its own lines, wherever the timer falls.
// The bench fails when a reply is not "*" or the result logged differs from the message's
// value.
#include "app/install_subsystems.h"
#include "automation/auto_doc.h"
#include "automation/auto_view.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"
#include "core/rescalable.h"
#include "devices/comm_channel.h"
#include "klang/command_language.h"
#include "tests/support/link_client.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int longest = 65530;   // with "K\", "\\" and CR LF: 65,536, the link's longest
constexpr int quarter = 16380;
constexpr int series = 20;
using CLOCK = std::chrono::steady_clock;
using TIME = std::chrono::nanoseconds;

// The message of a chain of exactly length characters worth a known value.
QByteArray k_chain(int length, int* value)
{
    return k_message(chain_of(length, value));
}

// The message of a sum of ones, 11+1+1+...+1, of exactly length characters (even).
QByteArray k_ones(int length, int* value)
{
    *value = length / 2 + 10;
    return k_message(QStringLiteral("11") + QStringLiteral("+1").repeated(length / 2 - 1));
}

// The automation document and its window, the link open on a pipe of its own, the
// program's command runner behind it, and one client of the pipe.
class LINK {
public:
    LINK()
    {
        static int serial = 0;
        m_document.SetType(automation_iii);
        m_document.SetMachineId(1);
        m_view.AttachDocument(&m_document);
        // At the size its layout asks for, as the program's automation window opens.
        m_view.adjustSize();
        m_view.show();
        m_document.Connect(QStringLiteral("automation_message_bench_%1").arg(++serial));
        if (!m_document.IsLinkOpen())
            return;
        const QByteArray path = QFile::encodeName(m_document.Channel().SocketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            m_client = fd;
        else if (fd >= 0)
            ::close(fd);
    }
    ~LINK()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_document.CloseLink();
    }
    LINK(const LINK&) = delete;
    LINK& operator=(const LINK&) = delete;

    bool IsOpen() const { return m_client >= 0; }

    // Sends the message, runs the main thread until its reply has come, then (idle_at_once)
    // the window's idle pass; the time it all took, or a negative time when the reply is not
    // "*".
    TIME Ask(const QByteArray& message, bool idle_at_once = true)
    {
        const auto start = CLOCK::now();
        for (qsizetype at = 0; at < message.size();) {
            const ssize_t sent = ::send(m_client, message.constData() + at, size_t(message.size() - at), MSG_NOSIGNAL);
            if (sent <= 0)
                return TIME(-1);
            at += sent;
        }
        char reply[3];
        size_t got = 0;
        const auto guard = start + std::chrono::minutes(5);
        while (got < sizeof reply && CLOCK::now() < guard) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            pollfd entry{m_client, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0)
                continue;
            const ssize_t n = ::read(m_client, reply + got, sizeof reply - got);
            if (n <= 0)
                return TIME(-1);
            got += size_t(n);
        }
        if (idle_at_once)
            m_view.OnIdle();
        const TIME taken = CLOCK::now() - start;
        return got == sizeof reply && std::memcmp(reply, "*\r\n", 3) == 0 ? taken : TIME(-1);
    }

    // The value the log gave for the last K message.
    QString LastResult() const
    {
        const QString log = m_document.LogText();
        const QString tag = QStringLiteral("Result: ");
        const qsizetype at = log.lastIndexOf(tag);
        return at < 0 ? QString() : log.mid(at + tag.size()).section(u'\r', 0, 0);
    }

    // A few short messages: what a link does once, it has done.
    bool WarmUp()
    {
        for (int i = 1; i <= 20; ++i)
            if (Ask(QStringLiteral("K\\%1+1\\\\\r\n").arg(i).toLatin1()).count() < 0)
                return false;
        return LastResult() == QStringLiteral("21");
    }

private:
    AUTO_DOC m_document;
    AUTO_VIEW m_view;
    int m_client = -1;
};

double micros(TIME time)
{
    return std::chrono::duration<double, std::micro>(time).count();
}

enum class KIND { chain, ones };

// Twenty equal messages on a fresh link, each timed once; ours: the slowest, peer: the first.
void run_series(benchmark::State& state, int length, KIND kind)
{
    int value = 0, other_value = 0;
    const QByteArray message = kind == KIND::chain ? k_chain(length, &value) : k_ones(length, &value);
    const QByteArray other = kind == KIND::chain ? k_ones(length, &other_value) : k_chain(length, &other_value);
    std::array<TIME, series> taken{};
    for (auto _ : state) {
        LINK link;
        if (!link.IsOpen() || !link.WarmUp() || link.Ask(other).count() < 0 ||
            link.LastResult() != QString::number(other_value)) {
            state.SkipWithError("the link did not open or answer");
            return;
        }
        for (int i = 0; i < series; ++i) {
            taken[size_t(i)] = link.Ask(message, false);
            if (taken[size_t(i)].count() < 0) {
                state.SkipWithError("a message was not answered");
                return;
            }
        }
        if (link.LastResult() != QString::number(value)) {
            state.SkipWithError("the message's value differs");
            return;
        }
    }
    const TIME ours = *std::max_element(taken.begin() + 1, taken.end());
    state.counters["ours_us"] = micros(ours);
    state.counters["peer_us"] = micros(taken[0]);
    state.counters["ratio"] = double(ours.count()) / double(taken[0].count());
    for (int i = 0; i < series; ++i)
        state.counters[(i < 9 ? "m0" : "m") + std::to_string(i + 1) + "_us"] = micros(taken[size_t(i)]);
}

void BM_TwentyLongestChains(benchmark::State& state)
{
    run_series(state, longest, KIND::chain);
}
BENCHMARK(BM_TwentyLongestChains)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwentyQuarterChains(benchmark::State& state)
{
    run_series(state, quarter, KIND::chain);
}
BENCHMARK(BM_TwentyQuarterChains)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwentyLongestSumsOfOnes(benchmark::State& state)
{
    run_series(state, longest, KIND::ones);
}
BENCHMARK(BM_TwentyLongestSumsOfOnes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TwentyQuarterSumsOfOnes(benchmark::State& state)
{
    run_series(state, quarter, KIND::ones);
}
BENCHMARK(BM_TwentyQuarterSumsOfOnes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The chain four times as long against the chain, by turns on one link.
void BM_ChainOfFourTimesTheLength(benchmark::State& state)
{
    int long_value = 0, short_value = 0;
    const QByteArray long_message = k_chain(longest, &long_value);
    const QByteArray short_message = k_chain(quarter, &short_value);
    LINK link;
    if (!link.IsOpen() || !link.WarmUp()) {
        state.SkipWithError("the link did not open or answer");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        TIME taken{};
        timer.Ours([&] { taken = link.Ask(long_message); });
        if (taken.count() < 0 || link.LastResult() != QString::number(long_value)) {
            state.SkipWithError("the long chain was not answered with its value");
            return;
        }
        timer.Peer([&] { taken = link.Ask(short_message); });
        if (taken.count() < 0 || link.LastResult() != QString::number(short_value)) {
            state.SkipWithError("the chain was not answered with its value");
            return;
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_ChainOfFourTimesTheLength)->Unit(benchmark::kMillisecond)->Iterations(15);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    BENCH_FOLDERS folders;
    QApplication app(argc, argv);
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_TwentyLongestChains/iterations:1",
                                     "slowest of 20 equal 65,530-char K chains / the first", 1.3},
                                    {"BM_TwentyQuarterChains/iterations:1",
                                     "slowest of 20 equal 16,380-char K chains / the first", 1.3},
                                    {"BM_TwentyLongestSumsOfOnes/iterations:1",
                                     "slowest of 20 equal 65,530-char K sums of ones / the first", 1.3},
                                    {"BM_TwentyQuarterSumsOfOnes/iterations:1",
                                     "slowest of 20 equal 16,380-char K sums of ones / the first", 1.3},
                                    {"BM_ChainOfFourTimesTheLength/iterations:15",
                                     "K chain of 4x the length / the chain", 4.5},
                                });
}
