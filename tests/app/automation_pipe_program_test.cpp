// The automation link's pipe as a newsroom system meets it, on the real program's socket:
// - a system that calls again at once after it hung up (after a message and its reply, or
//   in the middle of one) is served; a second system calling while one is served is turned
//   away and logged with its process;
// - a flood, an endless line, stray control bytes: each answered as the protocol says, and
//   the link serves on;
// - the longest message the link takes (a chain of sums) is answered in time in
//   proportion to its length;
// - refusals, shutdowns, connections and drops land in the remote-callers log, where the
//   link's traffic, which rolls the program's log over, cannot reach them;
// - a system that stops reading its answers is dropped, and the next one is answered;
// - one that shuts down its sending side after its line is answered before the pipe closes;
// - equal long messages cost the same all run long.
#include "support/link_client.h"
#include "support/program_run.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// Only a guard against a hang: every wait ends as soon as its condition holds.
constexpr int pipe_guard_ms = 120000;

bool wait_for(const std::function<bool()>& holds)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > pipe_guard_ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The processor time the program's main thread has used (the kernel's schedstat, in
// nanoseconds): the work it does, whatever else the machine runs meanwhile.
class MAIN_THREAD_CLOCK {
public:
    explicit MAIN_THREAD_CLOCK(int64_t process)
        : m_file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(process))
    {
    }
    bool IsValid() const { return Used() >= 0; }
    int64_t Used() const
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        bool number = false;
        const int64_t used = file.readLine().split(' ').value(0).toLongLong(&number);
        return number ? used : -1;
    }

private:
    QString m_file;
};

const QString pipe_name = QStringLiteral("news_pipe");

class AutomationPipeProgram : public ProgramRun {
protected:
    // Starts the program with its link listening on the pipe.
    QProcess* StartLink()
    {
        const QString macro = WriteMacro(
            QStringLiteral("link.mcr"),
            QStringLiteral("edit @settings automation_type=3 automation_id=1 automation_enabled=1 "
                           "automation_hostname=\"%1\"\nautomation_init \"%1\"\n")
                .arg(pipe_name));
        QProcess* program = Start({macro});
        const qsizetype servers = Log().count(QStringLiteral("Automation: Server created through"));
        EXPECT_TRUE(wait_for([&] {
            return program->state() != QProcess::Running ||
                   Log().count(QStringLiteral("Automation: Server created through")) > servers;
        }));
        EXPECT_EQ(program->state(), QProcess::Running) << Log().toStdString();
        return program;
    }
    // The program shut down by the client's K message, whose reply it reads as a system
    // would (a reply left unread holds the program's close for its write time-out).
    static void ShutDown(LINK_CLIENT& client)
    {
        ASSERT_TRUE(client.Send(k_message(QStringLiteral("shutdown"))));
        EXPECT_EQ(client.Read(3), QByteArray("*\r\n"));
    }
    // How long the link's replies wait for a client to take them (the program's own limit
    // is 5 s; a test that waits it out sets a shorter one).
    void SetWriteTimeout(int milliseconds)
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/settings/automation_write_timeout"),
                          QStringLiteral("sz:%1").arg(milliseconds));
    }
    QString PipePath() const { return RuntimeDir() + QStringLiteral("/vellastro-pipe-") + pipe_name.toUpper(); }
    // How the logs name a client of the pipe.
    static QString Caller(int64_t process)
    {
        return QStringLiteral("the automation link (\\\\.\\PIPE\\%1, process %2)").arg(pipe_name.toUpper()).arg(process);
    }
    // The text the automation log gave for the last K message's result.
    QString LastResult() const
    {
        const QString log = Log();
        const QString tag = QStringLiteral("Automation: Result: ");
        const qsizetype at = log.lastIndexOf(tag);
        return at < 0 ? QString() : log.mid(at + tag.size()).section(u'\r', 0, 0).section(u'\n', 0, 0);
    }
};
} // namespace

// A system that hangs up and calls again at once, after a message and its reply or in the
// middle of a message, is served every time; the cut message is dropped and the next one
// answered. A second system calling while one is served is turned away, and the logs name
// its process; the one served goes on.
TEST_F(AutomationPipeProgram, AClientCallingAsTheOldOneLeavesIsServedAndASecondOneIsRefused)
{
    QProcess* program = StartLink();
    ASSERT_EQ(program->state(), QProcess::Running);
    auto current = std::make_unique<LINK_CLIENT>();
    ASSERT_TRUE(current->ConnectPipe(PipePath()));
    const struct {
        const char* name;
        QByteArray last;   // what the old client sends before it hangs up
        QByteArray reply;  // and the reply it waits for
    } endings[] = {
        {"after a clean close", k_message(QStringLiteral("6*7")), "*\r\n"},
        {"after a cut message", "K\\6*", ""},
    };
    int served = 1;
    for (const auto& ending : endings) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(QStringLiteral("%1, round %2").arg(QLatin1String(ending.name)).arg(round).toStdString());
            ASSERT_TRUE(current->Send(ending.last));
            ASSERT_EQ(current->Read(ending.reply.size()), ending.reply);
            auto next = std::make_unique<LINK_CLIENT>();
            current->Close();
            ASSERT_TRUE(next->ConnectPipe(PipePath()));
            ASSERT_TRUE(next->Send(k_message(QStringLiteral("%1+1").arg(round))));
            ASSERT_EQ(next->Read(3), QByteArray("*\r\n")) << Log().right(3000).toStdString();
            EXPECT_EQ(LastResult(), QString::number(round + 1));
            current = std::move(next);
            ++served;
        }
    }

    // A second system, a process of its own, calls while this one is served: its call is
    // closed unanswered.
    QProcess second;
    second.start(QStringLiteral("socat"), {QStringLiteral("STDIO"), QStringLiteral("UNIX-CONNECT:") + PipePath()});
    ASSERT_TRUE(second.waitForStarted()) << "socat is installed by scripts/setup.sh";
    const int64_t refused = second.processId();
    second.write(k_message(QStringLiteral("6*7")));
    ASSERT_TRUE(second.waitForFinished(pipe_guard_ms));
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    ASSERT_TRUE(current->Send(k_message(QStringLiteral("2*21"))));
    EXPECT_EQ(current->Read(3), QByteArray("*\r\n"));
    EXPECT_EQ(LastResult(), QStringLiteral("42"));
    ASSERT_TRUE(wait_for([&] { return RemoteLog().contains(QStringLiteral("another client is served")); }));
    EXPECT_TRUE(Log().contains(
        QStringLiteral("Automation: Error: A client (process %1) was refused: another client is served").arg(refused)))
        << Log().right(3000).toStdString();
    EXPECT_TRUE(RemoteLog().contains(QStringLiteral("Refused %1: another client is served").arg(Caller(refused))))
        << RemoteLog().toStdString();

    ShutDown(*current);
    ExpectCleanExit(program);
    // Every call was told once when it came and once when it went (the last perhaps not
    // before the link closed).
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("Automation: Connection established.")), served);
    EXPECT_GE(log.count(QStringLiteral("Automation: Connection terminated.")), served - 1);
    const QString remote = RemoteLog();
    EXPECT_EQ(remote.count(QStringLiteral("Connection established: the automation link")), served);
    EXPECT_GE(remote.count(QStringLiteral("Connection terminated: the automation link")), served - 1);
    EXPECT_TRUE(remote.contains(QStringLiteral("Shutdown asked for by a remote caller: %1").arg(Caller(::getpid()))))
        << remote.toStdString();
}

// What the link must survive, sent to the program's socket as a system would send it: each
// case is answered reply by reply, logged as it says, and the link serves on.
TEST_F(AutomationPipeProgram, FloodsEndlessLinesAndStrayControlBytesAreAnsweredOnTheSocket)
{
    QProcess* program = StartLink();
    ASSERT_EQ(program->state(), QProcess::Running);
    LINK_CLIENT client;
    ASSERT_TRUE(client.ConnectPipe(PipePath()));
    const auto repeated = [](const QByteArray& bytes, int count) {
        QByteArray all;
        for (int i = 0; i < count; ++i)
            all += bytes;
        return all;
    };
    const QByteArray bad_command = "Q\\\\\r\n";
    const struct {
        const char* name;
        QByteArray sent;
        QByteArray replies;
        QString logged;   // told once in the program's log ("Automation: Error: ...")
    } cases[] = {
        {"a flood of commands, far more than the ring holds", repeated(k_message(QStringLiteral("1+1")), 3000),
         repeated("*\r\n", 3000), QString()},
        {"an endless line, and a message after it", QByteArray(200000, 'x') + "\r\n" + bad_command,
         "4191\r\n4192\r\n", QStringLiteral("Input message longer than 65536 characters dropped.")},
        {"a stray 0x01 and a line, a flood behind it", "\x01" "abc\r\n" + repeated(bad_command, 100),
         "4191\r\n" + repeated("4192\r\n", 100),
         QStringLiteral("A control message of 5 characters ended at a line end before its STX")},
        {"a stray 0x03 alone before LF", "\x03\n" + bad_command, "4191\r\n4192\r\n",
         QStringLiteral("A control message of 2 characters ended at a line end before its STX")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype told = c.logged.isEmpty() ? 0 : Log().count(c.logged);
        // Sent from a thread of its own while the replies are read, as a peer would.
        std::thread sender([&] { client.Send(c.sent); });
        const QByteArray replies = client.Read(c.replies.size());
        sender.join();
        EXPECT_EQ(replies, c.replies);
        if (!c.logged.isEmpty())
            EXPECT_EQ(Log().count(c.logged), told + 1) << Log().right(2000).toStdString();
        ASSERT_TRUE(client.Send(k_message(QStringLiteral("6*7"))));
        EXPECT_EQ(client.Read(3), QByteArray("*\r\n"));
    }
    // The dropped line is a refusal: the remote-callers log names the caller.
    EXPECT_TRUE(RemoteLog().contains(
        QStringLiteral("Refused %1: Input message longer than 65536 characters dropped.").arg(Caller(::getpid()))))
        << RemoteLog().toStdString();
    ShutDown(client);
    ExpectCleanExit(program);
}

// A client that sends its line and then shuts down its sending side, as shell tools do
// (socat here, a script's own socket), has not hung up: what it sent runs and its answer
// reaches it before its end of the pipe closes. Five such clients in turn, each answered.
TEST_F(AutomationPipeProgram, ClientsThatShutDownTheirSendingSideGetTheirAnswers)
{
    QProcess* program = StartLink();
    ASSERT_EQ(program->state(), QProcess::Running);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QByteArray message = k_message(QStringLiteral("%1*7").arg(round + 1));
        QByteArray answer;
        if (round % 2 == 0) {
            LINK_CLIENT client;
            ASSERT_TRUE(client.ConnectPipe(PipePath()));
            ASSERT_TRUE(client.Send(message));
            ASSERT_EQ(::shutdown(client.Descriptor(), SHUT_WR), 0);
            answer = client.Read(1000);   // everything up to the end of the stream
        } else {
            QProcess socat;
            socat.start(QStringLiteral("socat"), {QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("STDIO"),
                                                  QStringLiteral("UNIX-CONNECT:") + PipePath()});
            ASSERT_TRUE(socat.waitForStarted()) << "socat is installed by scripts/setup.sh";
            socat.write(message);
            socat.closeWriteChannel();
            ASSERT_TRUE(socat.waitForFinished(pipe_guard_ms));
            answer = socat.readAllStandardOutput();
        }
        EXPECT_EQ(answer, QByteArray("*\r\n")) << Log().right(3000).toStdString();
        EXPECT_EQ(LastResult(), QString::number((round + 1) * 7));
    }
    EXPECT_FALSE(Log().contains(QStringLiteral("Did not send"))) << Log().right(3000).toStdString();
    LINK_CLIENT last;
    ASSERT_TRUE(last.ConnectPipe(PipePath()));
    ShutDown(last);
    ExpectCleanExit(program);
}

// The longest K message the link takes holds a chain of sums of 65,531 characters: it is
// answered in time in proportion to its length, not to its square (a line four times as
// long took 25 times as long). Measured over batches of 4 messages sent at once, from the
// first send to the last reply, the fastest of interleaved rounds. The guard is 10 times one
// a quarter as long, halfway between in proportion (4) and the square (16): the automation
// window lays out what each message logged when the program is idle, and whether that falls
// before or after the next message is chance, so the figure moves between 3.5 and 4.8 on a
// busy machine and passed 6 once on two cores that busy loops also held (the language alone
// holds its cost per character within 1.3 in bench/klang_parse_bench.cpp).
TEST_F(AutomationPipeProgram, TheLongestChainIsAnsweredInTimeInProportionToItsLength)
{
    QProcess* program = StartLink();
    ASSERT_EQ(program->state(), QProcess::Running);
    LINK_CLIENT client;
    ASSERT_TRUE(client.ConnectPipe(PipePath()));
    constexpr int longest = 65531;   // with "K\", "\\" and the line end: the link's 65,536
    int long_value = 0, short_value = 0;
    const QString long_chain = chain_of(longest, &long_value);
    const QString short_chain = chain_of(longest / 4, &short_value);
    ASSERT_EQ(long_chain.size(), longest);
    constexpr int batch = 4;
    int64_t best_long = INT64_MAX, best_short = INT64_MAX;
    for (int round = 0; round < 5; ++round) {
        for (const bool is_long : {true, false}) {
            const QByteArray messages = k_message(is_long ? long_chain : short_chain).repeated(batch);
            QElapsedTimer clock;
            clock.start();
            ASSERT_TRUE(client.Send(messages));
            ASSERT_EQ(client.Read(3 * batch), QByteArray("*\r\n").repeated(batch)) << Log().right(2000).toStdString();
            const int64_t each = clock.nsecsElapsed() / batch;
            ASSERT_EQ(LastResult(), QString::number(is_long ? long_value : short_value));
            int64_t& best = is_long ? best_long : best_short;
            best = std::min(best, each);
        }
    }
    EXPECT_LE(double(best_long), 10.0 * double(best_short))
        << "the longest chain " << best_long / 1000 << " us, a quarter of it " << best_short / 1000 << " us";
    // Past the link's limit the message is dropped before anything parses it.
    ASSERT_TRUE(client.Send(k_message(long_chain + QStringLiteral("+1"))));
    EXPECT_EQ(client.Read(6), QByteArray("4191\r\n"));
    ShutDown(client);
    ExpectCleanExit(program);
}

// Equal long K messages cost the same all run long, whatever came before them: in a fresh
// program, 20 equal messages of 65,530 characters, and 20 of 16,380, each sent alone as the
// last was answered. The messages are sums of ones, lines with nowhere to break them, which
// the automation window's log laid out again and again as long lines gathered there (from
// the third message on, 15 to 50 times the first).
// What is compared is the processor time of the program's main thread from a message's send
// to its reply (the kernel's count, in nanoseconds): the window's idle pass that shows the
// last message's lines falls into it. A busy machine stretches the time a message takes on
// the clock, but much less the work the thread does for it. Even that swings by itself on a
// shared machine: one message of the old code's chains, which did not slow down, took 2.6
// times the one before it, now and then two in a row; on a machine busy with other tests'
// programs one series' first message took 18 ms of the thread and the next six 13 to 83 ms,
// with nothing growing. So no single message is the measure: the run is held in thirds, the
// middle message of the second (messages 8-13) and of the last (14-20) within twice the
// middle message of the first (1-7). A slowdown over the run moves every later third several
// times over the first; a hiccup of the machine, or of the program's own timers, moves a
// message or two. The goal itself, every message within 1.3 times the first, is held by
// bench/automation_message_bench.cpp, each message alone, pinned to one core. No best of
// rounds: each series is one run.
TEST_F(AutomationPipeProgram, EqualLongMessagesCostTheSameAllRunLong)
{
    for (const int length : {65530, 16380}) {
        SCOPED_TRACE(length);
        QProcess* program = StartLink();
        ASSERT_EQ(program->state(), QProcess::Running);
        LINK_CLIENT client;
        ASSERT_TRUE(client.ConnectPipe(PipePath()));
        const MAIN_THREAD_CLOCK clock(program->processId());
        ASSERT_TRUE(clock.IsValid());
        // What a link does once (its first commands, its first message of the length, the
        // window's first lines), it has done: a few short messages and a chain of sums as long
        // (a line the window breaks easily), so that the first of the series is one like the
        // others.
        int value = 0;
        for (const QString& text : {QStringLiteral("1+1"), QStringLiteral("2+1"), QStringLiteral("3+1"),
                                    chain_of(length, &value)}) {
            ASSERT_TRUE(client.Send(k_message(text)));
            ASSERT_EQ(client.Read(3), QByteArray("*\r\n"));
        }
        ASSERT_EQ(LastResult(), QString::number(value));
        // 11+1+1+...+1, exactly length characters.
        const QString ones = QStringLiteral("11") + QStringLiteral("+1").repeated(length / 2 - 1);
        ASSERT_EQ(ones.size(), length);
        const QByteArray message = k_message(ones);
        std::vector<int64_t> costs;
        for (int i = 0; i < 20; ++i) {
            const int64_t before = clock.Used();
            ASSERT_TRUE(client.Send(message));
            ASSERT_EQ(client.Read(3), QByteArray("*\r\n")) << Log().right(2000).toStdString();
            costs.push_back(clock.Used() - before);
        }
        ASSERT_EQ(LastResult(), QString::number(length / 2 + 10));
        std::string each;
        for (const int64_t cost : costs)
            each += std::to_string(cost / 1000) + " ";
        std::printf("[ figures  ] %d characters, main-thread time of each message (us): %s\n", length, each.c_str());
        const auto middle_of = [&costs](int first, int last) {
            std::vector<int64_t> third(costs.begin() + first, costs.begin() + last);
            std::nth_element(third.begin(), third.begin() + third.size() / 2, third.end());
            return third[third.size() / 2];
        };
        const int64_t opening = middle_of(0, 7);
        for (const auto& [first, last] : {std::pair{7, 13}, std::pair{13, 20}}) {
            EXPECT_LE(double(middle_of(first, last)), 2.0 * double(opening))
                << "messages " << first + 1 << " to " << last << " against 1 to 7"
                << "; each message's main-thread time (us): " << each;
        }
        ShutDown(client);
        ExpectCleanExit(program);
    }
}

// A run's refusals and its shutdown stay in the remote-callers log while a later run's link
// traffic (25,000 messages) rolls the program's own log over; a refusal repeated by its
// caller is one line and a count.
TEST_F(AutomationPipeProgram, RefusalsAndShutdownsOutliveAFloodInTheRemoteCallersLog)
{
    const QString refused_text = QStringLiteral("shell open \"/usr/bin/true\"");
    const QString refusal = QStringLiteral("A remote caller may not start programs (the setting remote_shell is off)");
    {
        QProcess* program = StartLink();
        ASSERT_EQ(program->state(), QProcess::Running);
        LINK_CLIENT client;
        ASSERT_TRUE(client.ConnectPipe(PipePath()));
        // Each refused command is answered as a failed one.
        QByteArray messages;
        for (int i = 0; i < 50; ++i)
            messages += k_message(refused_text);
        ASSERT_TRUE(client.Send(messages));
        EXPECT_EQ(client.Read(6 * 50), QByteArray("5002\r\n").repeated(50));
        ShutDown(client);
        ExpectCleanExit(program);
    }
    const QString first_caller = Caller(::getpid());
    ASSERT_TRUE(Log().contains(refusal));
    {
        QProcess* program = StartLink();
        ASSERT_EQ(program->state(), QProcess::Running);
        LINK_CLIENT client;
        ASSERT_TRUE(client.ConnectPipe(PipePath()));
        // Bad commands answered on the link's input thread, each logged with its reply.
        const QByteArray message = "Q\\the newsroom system asks for page 1234 again\\\\\r\n";
        constexpr int count = 25000;
        std::thread sender([&] { client.Send(message.repeated(count)); });
        const QByteArray replies = client.Read(6 * count);
        sender.join();
        EXPECT_EQ(replies, QByteArray("4192\r\n").repeated(count));
        ShutDown(client);
        ExpectCleanExit(program);
    }
    // The program's log has rolled the first run out ...
    EXPECT_FALSE(Log().contains(refusal));
    // ... the remote-callers log kept it: the refusal once with its count, and the shutdown.
    const QString remote = RemoteLog();
    EXPECT_EQ(remote.count(QStringLiteral("Refused %1: %2").arg(first_caller, refusal)), 1) << remote.toStdString();
    EXPECT_TRUE(remote.contains(QStringLiteral("The line above came 49 more times"))) << remote.toStdString();
    EXPECT_EQ(remote.count(QStringLiteral("Shutdown asked for by a remote caller: ") + first_caller), 2)
        << remote.toStdString();
}

// A newsroom system that sends without reading its answers until a reply has waited past the
// link's write limit is dropped, once; it hangs up, and the next system is answered at once,
// each of its commands run once (the link does not stay deaf to every later client).
TEST_F(AutomationPipeProgram, AClientNotReadingItsAnswersIsDroppedAndTheNextIsAnswered)
{
    SetWriteTimeout(300);
    QProcess* program = StartLink();
    ASSERT_EQ(program->state(), QProcess::Running);
    const QString timed_out = QStringLiteral("Automation: Output error: Timed out. Client not reading?");
    {
        LINK_CLIENT deaf;
        ASSERT_TRUE(deaf.ConnectPipe(PipePath()));
        // Far more answers than the pipe holds unread; the sending ends when the program
        // lets the client go (or, had it not, once every message was taken).
        std::thread sender([&] { deaf.Send(k_message(QStringLiteral("1+1")).repeated(3000)); });
        EXPECT_TRUE(wait_for([&] { return Log().contains(timed_out); })) << Log().right(3000).toStdString();
        sender.join();
    }
    ASSERT_TRUE(wait_for([&] { return Log().count(QStringLiteral("Automation: Connection terminated.")) == 1; }));

    LINK_CLIENT next;
    ASSERT_TRUE(next.ConnectPipe(PipePath()));
    ASSERT_TRUE(wait_for([&] { return Log().count(QStringLiteral("Automation: Connection established.")) == 2; }));
    const struct {
        const char* text;
        const char* result;
    } commands[] = {{"6*7", "42"}, {"2+3", "5"}, {"100-1", "99"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.text);
        ASSERT_TRUE(next.Send(k_message(QLatin1String(command.text))));
        // Answered: a link that stays deaf to the next client never answers (the read's guard
        // ends that wait), however slow the machine.
        ASSERT_EQ(next.Read(3), QByteArray("*\r\n")) << Log().right(3000).toStdString();
        EXPECT_EQ(LastResult(), QLatin1String(command.result));
        EXPECT_EQ(Log().count(QStringLiteral("Automation: Got: K\\%1\\\\").arg(QLatin1String(command.text))), 1);
    }
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("Automation: Error: client not reading its answers: dropped")), 1)
        << log.right(3000).toStdString();
    EXPECT_EQ(log.count(timed_out), 1);
    EXPECT_TRUE(RemoteLog().contains(QStringLiteral("Dropped %1: client not reading its answers").arg(Caller(::getpid()))))
        << RemoteLog().toStdString();
    ShutDown(next);
    ExpectCleanExit(program);
}
