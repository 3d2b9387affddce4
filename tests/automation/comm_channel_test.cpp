#include "automation/automation_input_thread.h"
#include "devices/comm_channel.h"
#include "devices/comport_reservations.h"
#include "support/comm_test_support.h"
#include "core/math_builtins.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace
{
// Waits until the channel's state is the one wanted (the reader moves it).
bool wait_for_state(const COMM_CHANNEL& channel, COMM_CHANNEL::STATE state, int timeout_ms = 60000)
{
    const int64_t deadline = tick_count_ms() + timeout_ms;
    while (channel.State() != state && tick_count_ms() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return channel.State() == state;
}

QByteArray read_channel(COMM_CHANNEL& channel, qsizetype count, int timeout_ms = 60000)
{
    QByteArray result;
    const int64_t deadline = tick_count_ms() + timeout_ms;
    while (result.size() < count && tick_count_ms() < deadline) {
        uint8_t byte = 0;
        if (channel.ReadByte(&byte))
            result.append(char(byte));
        else
            channel.GetDataEvent().Wait(20);
    }
    return result;
}
// A pipe server of the automation link's size with one client connected to it; the
// client's socket, -1 when the pipe or the connection could not be made.
int connect_to_new_server(COMM_CHANNEL& server, const QString& name)
{
    if (server.OpenServer(name, "Automation Interface", COMM_CHANNEL::read_write, false, 20000) != 1)
        return -1;
    const int client = connect_socket(server.SocketPath());
    if (client >= 0 && !wait_for_state(server, COMM_CHANNEL::connected)) {
        ::close(client);
        return -1;
    }
    return client;
}
}   // namespace

struct PORT_NAME_CASE {
    const char16_t* name;
    bool com;
    bool pipe;
    int kind;
    const char16_t* normalized;
};

TEST(CommPortNames, ClassifyAndNormalise)
{
    const PORT_NAME_CASE cases[] = {
        {u"COM1", true, false, 0, u"\\\\.\\COM1"},
        {u"com3", true, false, 0, u"\\\\.\\COM3"},
        {u"\\\\.\\com3", true, false, 0, u"\\\\.\\COM3"},
        {u"COM", true, false, 0, u"\\\\.\\COM"},
        {u"COM1a", false, true, 1, u"\\\\.\\PIPE\\COM1A"},
        {u"auto", false, true, 1, u"\\\\.\\PIPE\\AUTO"},
        {u"\\\\.\\pipe\\auto", false, true, 1, u"\\\\.\\PIPE\\AUTO"},
        {u"\\\\host\\pipe\\auto", false, true, 1, u"\\\\HOST\\PIPE\\AUTO"},
        {u"\\\\host\\auto", false, true, 1, u"\\\\HOST\\AUTO"},
        {u"dir\\name", false, true, 1, u"DIR\\NAME"},
        {u"\\\\host", false, false, 2, u"\\\\HOST"},
        {u"c:\\dir\\sub\\file.txt", false, false, 2, u"C:\\DIR\\SUB\\FILE.TXT"},
        {u"/dev/ttyUSB0", false, false, 2, u"/DEV/TTYUSB0"},
        {u"", false, false, 2, u""},
    };
    for (const auto& row : cases) {
        const QString name = QString::fromUtf16(row.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(is_com_port_name(name), row.com);
        EXPECT_EQ(is_pipe_name(name), row.pipe);
        EXPECT_EQ(port_kind_of(name), row.kind);
        EXPECT_EQ(normalize_port_name(name), QString::fromUtf16(row.normalized));
    }
}

TEST(CommPortNames, PipeSocketsStayInTheRuntimeDirectory)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_EQ(pipe_socket_path(u"auto"), runtime + "/vellastro-pipe-AUTO");
    EXPECT_EQ(pipe_socket_path(u"\\\\.\\pipe\\auto"), runtime + "/vellastro-pipe-AUTO");
    EXPECT_EQ(pipe_socket_path(u"a.b c"), runtime + "/vellastro-pipe-A%2EB%20C");
    EXPECT_EQ(pipe_socket_path(u"..\\x"), runtime + "/vellastro-pipe-X");
    EXPECT_EQ(pipe_socket_path(u"\\\\.\\pipe\\.."), runtime + "/vellastro-pipe-%2E%2E");

    QString message;
    EXPECT_TRUE(pipe_socket_path(u"\\\\faraway-host\\pipe\\auto", &message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(pipe_socket_path(QString(200, u'x'), &message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(pipe_socket_path(u"COM1", &message).isEmpty());
}

TEST(ComportReservations, OneKeyPerPortWithItsOwner)
{
    COMPORT_RESERVATIONS list;
    EXPECT_EQ(COMPORT_RESERVATIONS::KeyOf("\\\\.\\COM3"), "COM3");
    EXPECT_EQ(COMPORT_RESERVATIONS::KeyOf("port"), "port");
    EXPECT_EQ(list.Reserve("\\\\.\\COM3", "Gpi Thread"), 1);
    EXPECT_EQ(list.Reserve("COM3", "Timecode Thread"), 0);
    EXPECT_TRUE(list.IsReserved("COM3"));
    EXPECT_EQ(list.GetOwner("COM3"), "Gpi Thread");
    EXPECT_EQ(list.GetOwner("COM4"), "");
    list.Release("COM3");
    EXPECT_FALSE(list.IsReserved("\\\\.\\COM3"));
    list.Release("COM3");   // twice is harmless
}

class CommSerialChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        pty.MapTo("COM7");
    }
    PTY_PAIR pty;
};

TEST_F(CommSerialChannel, BytesFlowBothWays)
{
    COMM_CHANNEL channel;
    ASSERT_EQ(channel.OpenClient("com7", COMM_CHANNEL::read_write, false, 4096), 1) << channel.InputErrorText().toStdString();
    EXPECT_EQ(channel.State(), COMM_CHANNEL::connected);
    EXPECT_EQ(channel.PortName(), "\\\\.\\COM7");
    EXPECT_EQ(channel.PortKind(), COMM_CHANNEL::serial_port);
    EXPECT_EQ(channel.RingCapacity(), 4096);

    EXPECT_EQ(channel.WriteText(u"Grüße"), 1);
    EXPECT_EQ(read_some(pty.master, 5), QByteArray("Gr\xFC\xDF" "e"));
    EXPECT_EQ(channel.WriteText(u"abcdef", 3), 1);
    EXPECT_EQ(read_some(pty.master, 3), QByteArray("abc"));
    EXPECT_EQ(channel.Flush(), 1);

    write_all(pty.master, QByteArray("\x80xyz", 4));
    ASSERT_TRUE(channel.GetDataEvent().Wait(60000));
    char16_t c = 0;
    const int64_t deadline = tick_count_ms() + 60000;
    while (channel.InputCount() < 4 && tick_count_ms() < deadline)
        channel.GetDataEvent().Wait(20);
    ASSERT_EQ(channel.InputCount(), 4);
    ASSERT_EQ(channel.ReadChar(&c), 1);
    EXPECT_EQ(c, u'€');   // Windows-1252 0x80
    channel.DiscardInput();
    EXPECT_EQ(channel.InputCount(), 0);
    EXPECT_EQ(channel.ReadChar(&c), 0);

    EXPECT_EQ(channel.Close(), 1);
    EXPECT_EQ(channel.Close(), 0);
    EXPECT_FALSE(get_comport_reservations().IsReserved("COM7"));
}

TEST_F(CommSerialChannel, SecondUserOfAPortIsToldWhoHasIt)
{
    COMM_CHANNEL first;
    ASSERT_EQ(first.OpenServer("\\\\.\\com7", "Automation Interface", COMM_CHANNEL::read_write, false, 20000), 1);
    EXPECT_EQ(get_comport_reservations().GetOwner("COM7"), "Automation Interface");

    COMM_CHANNEL second;
    EXPECT_EQ(second.OpenClient("COM7", COMM_CHANNEL::read_write, false, 4096), 0);
    EXPECT_EQ(second.State(), COMM_CHANNEL::closed);
    EXPECT_EQ(second.InputErrorText(), "Comport in use by Automation Interface");
    EXPECT_EQ(second.GetInputErrorText(), "I/O error: Comport in use by Automation Interface");
    // The failed open leaves the first user's reservation and connection alone.
    EXPECT_TRUE(get_comport_reservations().IsReserved("COM7"));
    EXPECT_TRUE(first.IsConnected());

    first.Close();
    EXPECT_EQ(second.OpenClient("COM7", COMM_CHANNEL::read_write, false, 4096), 1);
}

TEST_F(CommSerialChannel, ReopeningAnOpenChannel)
{
    COMM_CHANNEL channel;
    ASSERT_EQ(channel.OpenServer("COM7", "Timecode Thread", COMM_CHANNEL::read_write, false, 4096), 1);
    write_all(pty.master, "q");
    ASSERT_EQ(read_channel(channel, 1), "q");
    EXPECT_EQ(channel.OpenServer("com7", "Timecode Thread", COMM_CHANNEL::read_write, false, 4096), 1);
    EXPECT_TRUE(channel.IsConnected());

    struct CASE {
        const char* what;
        bool server;
        int mode;
        bool two_byte;
        int ring;
    } differences[] = {
        {"ring size", true, 2, false, 2048},
        {"role", false, 2, false, 4096},
        {"mode", true, 0, false, 4096},
        {"width", true, 2, true, 4096},
    };
    for (const auto& row : differences) {
        SCOPED_TRACE(row.what);
        const int result = row.server ? channel.OpenServer("COM7", "Timecode Thread", row.mode, row.two_byte, row.ring)
                                       : channel.OpenClient("COM7", row.mode, row.two_byte, row.ring);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(channel.InputErrorText(), "Already open");
        EXPECT_TRUE(channel.IsConnected());
        EXPECT_EQ(channel.RingCapacity(), 4096);
    }
    // Still the same connection.
    write_all(pty.master, "r");
    EXPECT_EQ(read_channel(channel, 1), "r");
}

TEST_F(CommSerialChannel, DevicesThatCannotBeOpenedFailCleanly)
{
    SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false)
        .SetText("COM9", "/nonexistent/ttyX");
    COMM_CHANNEL channel;
    EXPECT_EQ(channel.OpenClient("COM9", COMM_CHANNEL::read_write, false, 4096), 0);
    EXPECT_EQ(channel.State(), COMM_CHANNEL::closed);
    EXPECT_EQ(channel.LastError(), ENOENT);
    EXPECT_FALSE(channel.InputErrorText().isEmpty());
    EXPECT_FALSE(get_comport_reservations().IsReserved("COM9"));

    EXPECT_EQ(channel.OpenClient("c:\\dir\\sub\\file.txt", COMM_CHANNEL::read_write, false, 4096), 0);
    EXPECT_EQ(channel.InputErrorText(), "Disk files not supported yet");
    EXPECT_EQ(channel.State(), COMM_CHANNEL::closed);

    EXPECT_EQ(channel.OpenClient("COM7", 7, false, 4096), 0);   // no such mode
    EXPECT_EQ(channel.State(), COMM_CHANNEL::closed);
}

TEST_F(CommSerialChannel, TwoByteChannelsCarryCodeUnitsLowByteFirst)
{
    COMM_CHANNEL channel;
    ASSERT_EQ(channel.OpenClient("COM7", COMM_CHANNEL::read_write, true, 100), 1);
    EXPECT_EQ(channel.RingCapacity(), 200);
    EXPECT_EQ(channel.WriteText(u"A€"), 1);
    EXPECT_EQ(read_some(pty.master, 4), QByteArray("A\0\xAC\x20", 4));
    EXPECT_EQ(channel.WriteAnsi(QByteArray("\x80")), 1);   // 8-bit text widened
    EXPECT_EQ(read_some(pty.master, 2), QByteArray("\xAC\x20", 2));

    write_all(pty.master, QByteArray("\x42\x00\xAC", 3));
    const int64_t deadline = tick_count_ms() + 60000;
    while (channel.InputCount() < 3 && tick_count_ms() < deadline)
        channel.GetDataEvent().Wait(20);
    char16_t c = 0;
    ASSERT_EQ(channel.ReadChar(&c), 1);
    EXPECT_EQ(c, u'B');
    EXPECT_EQ(channel.ReadChar(&c), 0);   // half a code unit waits for the other half
    write_all(pty.master, QByteArray("\x20", 1));
    ASSERT_EQ(read_channel(channel, 1), "\xAC");   // ReadByte gives the low byte
}

TEST(CommChannelRing, TwoByteServersHoldTwiceTheSizeToo)
{
    COMM_CHANNEL server;
    ASSERT_EQ(server.OpenServer("ringtest", "Automation Interface", COMM_CHANNEL::read_write, true, 300), 1);
    EXPECT_EQ(server.RingCapacity(), 600);
}

TEST(CommChannelHooks, ReaderEndAndCharacterWidthComeFromTheApplication)
{
    std::atomic<int> idle_updates{0};
    bool unicode = true;
    set_comm_channel_hooks({[&] { ++idle_updates; }, [&] { return unicode; }});
    {
        COMM_CHANNEL server;
        ASSERT_EQ(server.OpenServer("hooks", "Automation Interface", COMM_CHANNEL::read_write, false, 100), 1);
        const int client = connect_socket(server.SocketPath());
        ASSERT_GE(client, 0);
        ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
        write_all(client, QByteArray("\x41\x04", 2));
        const int64_t deadline = tick_count_ms() + 60000;
        while (server.InputCount() < 2 && tick_count_ms() < deadline)
            server.GetDataEvent().Wait(20);
        char16_t c = 0;
        ASSERT_EQ(server.ReadChar(&c), 1);   // the setting turned the channel to two-byte
        EXPECT_EQ(c, u'\u0441');
        EXPECT_TRUE(server.IsTwoByte());
        ::close(client);
        ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::broken));
    }
    EXPECT_GE(idle_updates.load(), 1);
    set_comm_channel_hooks({});
}

TEST(CommPipe, ServerTakesOneClientAndSeesItGo)
{
    COMM_CHANNEL server;
    ASSERT_EQ(server.OpenServer("auto", "Automation Interface", COMM_CHANNEL::read_write, false, 20000), 1)
        << server.InputErrorText().toStdString();
    EXPECT_TRUE(server.IsOpen());
    EXPECT_FALSE(server.IsConnected());
    const QString path = server.SocketPath();
    struct stat info{};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    COMM_CHANNEL client;
    ASSERT_EQ(client.OpenClient("\\\\.\\pipe\\AUTO", COMM_CHANNEL::read_write, false, 4096), 1)
        << client.InputErrorText().toStdString();
    EXPECT_TRUE(client.IsConnected());
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));

    EXPECT_EQ(client.WriteText(u"PLAY 1\r\n"), 1);
    EXPECT_EQ(read_channel(server, 8), "PLAY 1\r\n");
    EXPECT_EQ(server.WriteText(u"*\r\n"), 1);
    EXPECT_EQ(server.Flush(), 1);   // the client's reader has taken it
    EXPECT_EQ(read_channel(client, 3), "*\r\n");

    // A second caller is turned away while the first is served.
    const int intruder = connect_socket(path);
    if (intruder >= 0) {
        EXPECT_EQ(read_some(intruder, 1, 3000), QByteArray());   // end of stream at once
        ::close(intruder);
    }
    EXPECT_TRUE(server.IsConnected());

    server.GetDataEvent().Reset();
    client.Close();
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::broken));
    EXPECT_TRUE(server.IsBroken());
    EXPECT_TRUE(server.GetDataEvent().IsSet());

    EXPECT_EQ(server.Relisten(), 1);
    EXPECT_TRUE(server.State() == COMM_CHANNEL::listening || server.State() == COMM_CHANNEL::connecting);
    ASSERT_EQ(client.OpenClient("auto", COMM_CHANNEL::read_write, false, 4096), 1);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
    EXPECT_EQ(client.WriteByte(7), 1);
    EXPECT_EQ(read_channel(server, 1), QByteArray("\x07"));

    server.Close();
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(wait_for_state(client, COMM_CHANNEL::broken));
}

TEST(CommPipe, ClientFailsWithoutServer)
{
    COMM_CHANNEL client;
    EXPECT_EQ(client.OpenClient("nobody-listens", COMM_CHANNEL::read_write, false, 4096), 0);
    EXPECT_EQ(client.State(), COMM_CHANNEL::closed);
    EXPECT_EQ(client.LastError(), ENOENT);
    EXPECT_EQ(client.Write("x", 1), 0);
}

TEST(CommPipe, LiveNamesAreKeptAndStaleOnesCleaned)
{
    COMM_CHANNEL first;
    ASSERT_EQ(first.OpenServer("shared", "Automation Interface", COMM_CHANNEL::read_write, false, 100), 1);
    COMM_CHANNEL second;
    EXPECT_EQ(second.OpenServer("shared", "Timecode Thread", COMM_CHANNEL::read_write, false, 100), 0);
    EXPECT_EQ(second.LastError(), EADDRINUSE);
    EXPECT_TRUE(first.IsOpen());

    // A socket file left by a server that crashed: bound, never unlinked, nobody listening.
    const QString stale = pipe_socket_path(u"stale");
    const QByteArray file = stale.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(dead);
    ASSERT_TRUE(QFileInfo::exists(stale));
    EXPECT_EQ(second.OpenServer("stale", "Timecode Thread", COMM_CHANNEL::read_write, false, 100), 1)
        << second.InputErrorText().toStdString();

    // A plain file of that name is not the program's and stays.
    const QString plain = pipe_socket_path(u"plainfile");
    QFile(plain).open(QIODevice::WriteOnly);
    COMM_CHANNEL third;
    EXPECT_EQ(third.OpenServer("plainfile", "x", COMM_CHANNEL::read_write, false, 100), 0);
    EXPECT_TRUE(QFileInfo::exists(plain));
}

TEST(CommPipe, WriteToAClientThatDoesNotReadTimesOut)
{
    COMM_CHANNEL server;
    const int client = connect_to_new_server(server, "slowclient");
    ASSERT_GE(client, 0) << server.InputErrorText().toStdString();

    const QByteArray big(8 * 1024 * 1024, 'x');
    const int64_t started = tick_count_ms();
    EXPECT_EQ(server.Write(big.constData(), big.size()), 0);
    const int64_t waited = tick_count_ms() - started;
    EXPECT_GE(waited, COMM_CHANNEL::write_timeout_ms - 50);
    EXPECT_LT(waited, COMM_CHANNEL::write_timeout_ms + 4000);
    EXPECT_EQ(server.OutputErrorText(), "Timed out. Client not reading?");
    EXPECT_EQ(server.GetOutputErrorText(), "Output error: Timed out. Client not reading?");
    EXPECT_TRUE(server.IsWriteBlocked());
    EXPECT_EQ(server.Flush(), 0);
    EXPECT_TRUE(server.IsConnected());

    // Closing does not wait again on the blocked client.
    const int64_t closing = tick_count_ms();
    EXPECT_EQ(server.Close(), 1);
    EXPECT_LT(tick_count_ms() - closing, COMM_CHANNEL::write_timeout_ms / 2);
    ::close(client);
}

// What a client that does not read leaves behind: the channel blocked for writes. Let go
// (DropClient), it sees its end close, whatever it sent is not read further, and the pipe,
// listening again, takes the next client unblocked. A client that hangs up after the
// time-out leaves the next one unblocked as well.
TEST(CommPipe, TheNextClientStartsUnblocked)
{
    const struct {
        const char* name;
        bool dropped;   // let go by the server, or hung up by itself
    } cases[] = {{"dropped by the server", true}, {"hung up after the time-out", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COMM_CHANNEL server;
        const int deaf = connect_to_new_server(server, QStringLiteral("unblocked%1").arg(c.dropped));
        ASSERT_GE(deaf, 0) << server.InputErrorText().toStdString();
        server.SetWriteTimeout(100);
        EXPECT_EQ(server.WriteTimeout(), 100);
        const QByteArray big(8 * 1024 * 1024, 'x');
        EXPECT_EQ(server.Write(big.constData(), big.size()), 0);
        EXPECT_EQ(server.OutputErrorText(), "Timed out. Client not reading?");
        ASSERT_TRUE(server.IsWriteBlocked());
        // The client has not read: nothing lifts the block.
        EXPECT_FALSE(server.TryUnblockWrite());
        if (c.dropped) {
            ASSERT_TRUE(server.DropClient());
            EXPECT_TRUE(server.IsClientDropped());
            EXPECT_TRUE(server.IsBroken());
            EXPECT_FALSE(server.DropClient());   // once
            // The client's side ends: it reads what was written before, then the end.
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(deaf, buffer, sizeof buffer)) > 0) {
            }
            EXPECT_EQ(got, 0);
            EXPECT_EQ(::send(deaf, "Q", 1, MSG_NOSIGNAL), -1);
        } else {
            ::shutdown(deaf, SHUT_RDWR);
            ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::broken));
            EXPECT_FALSE(server.IsClientDropped());
        }
        ::close(deaf);
        const int64_t guard = tick_count_ms() + 60000;
        while (!server.IsInputEnded() && tick_count_ms() < guard)
            server.GetDataEvent().Wait(20);
        ASSERT_TRUE(server.IsInputEnded());

        ASSERT_EQ(server.Relisten(), 1);
        EXPECT_FALSE(server.IsClientDropped());
        const int next = connect_socket(server.SocketPath());
        ASSERT_GE(next, 0);
        ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
        EXPECT_FALSE(server.IsWriteBlocked());
        EXPECT_EQ(server.WriteText(u"*\r\n"), 1);
        EXPECT_EQ(read_some(next, 3), "*\r\n");
        write_all(next, "K\\6*7\\\\\r\n");
        EXPECT_EQ(read_channel(server, 9), "K\\6*7\\\\\r\n");
        ::close(next);
    }
}

namespace
{
// How the writer told each queued write went, in the order it told them.
class WRITE_OUTCOMES {
public:
    COMM_CHANNEL::WRITE_DONE Tell()
    {
        return [this](COMM_CHANNEL::WRITE_OUTCOME outcome) {
            std::lock_guard lock(m_lock);
            m_told.push_back(outcome);
        };
    }
    std::vector<COMM_CHANNEL::WRITE_OUTCOME> Told()
    {
        std::lock_guard lock(m_lock);
        return m_told;
    }
    // Waits until count outcomes were told (the guard only stops a hang).
    bool WaitFor(size_t count)
    {
        const int64_t guard = tick_count_ms() + 60000;
        while (Told().size() < count && tick_count_ms() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Told().size() >= count;
    }

private:
    std::mutex m_lock;
    std::vector<COMM_CHANNEL::WRITE_OUTCOME> m_told;
};
}   // namespace

// Queued writes leave in the order they were queued, each told once it has left, while the
// thread that queues them goes on: the client reads nothing until all are queued, far more
// than the socket holds.
TEST(CommPipe, QueuedWritesLeaveInOrderAndAreToldOnceTheyHaveLeft)
{
    COMM_CHANNEL server;
    const int client = connect_to_new_server(server, "queued");
    ASSERT_GE(client, 0) << server.InputErrorText().toStdString();
    WRITE_OUTCOMES outcomes;
    QByteArray expected;
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("%1\r\n").arg(i);
        ASSERT_TRUE(server.QueueText(text, outcomes.Tell()));
        expected += text.toLatin1();
    }
    EXPECT_GT(server.QueuedBytes(), 0);
    EXPECT_TRUE(read_some(client, expected.size()) == expected);
    ASSERT_TRUE(outcomes.WaitFor(count));
    EXPECT_EQ(outcomes.Told(), std::vector<COMM_CHANNEL::WRITE_OUTCOME>(count, COMM_CHANNEL::write_sent));
    EXPECT_EQ(server.QueuedBytes(), 0);
    EXPECT_FALSE(server.IsWriteBlocked());
    ::close(client);
}

// A client that lets queued writes wait past the write limit is let go, once: the write it
// held is told as dropped, those queued behind it are not tried, and nothing more is taken
// for it. The pipe listens again, and the next client is written to.
TEST(CommPipe, AClientNotTakingQueuedWritesIsLetGo)
{
    COMM_CHANNEL server;
    const int deaf = connect_to_new_server(server, "queueddeaf");
    ASSERT_GE(deaf, 0) << server.InputErrorText().toStdString();
    server.SetWriteTimeout(100);
    WRITE_OUTCOMES outcomes;
    const QByteArray big(1024 * 1024, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(server.QueueWrite(big, outcomes.Tell()));
    ASSERT_TRUE(outcomes.WaitFor(3));
    EXPECT_EQ(outcomes.Told(), (std::vector<COMM_CHANNEL::WRITE_OUTCOME>{
                                   COMM_CHANNEL::write_dropped, COMM_CHANNEL::write_not_tried,
                                   COMM_CHANNEL::write_not_tried}));
    EXPECT_EQ(server.OutputErrorText(), "Timed out. Client not reading?");
    EXPECT_TRUE(server.IsClientDropped());
    EXPECT_TRUE(server.IsBroken());
    EXPECT_FALSE(server.QueueWrite("*\r\n", outcomes.Tell()));
    EXPECT_EQ(server.QueuedBytes(), 0);
    ::close(deaf);
    const int64_t guard = tick_count_ms() + 60000;
    while (!server.IsInputEnded() && tick_count_ms() < guard)
        server.GetDataEvent().Wait(20);
    ASSERT_EQ(server.Relisten(), 1);
    const int next = connect_socket(server.SocketPath());
    ASSERT_GE(next, 0);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
    ASSERT_TRUE(server.QueueText(u"*\r\n", outcomes.Tell()));
    EXPECT_EQ(read_some(next, 3), "*\r\n");
    ASSERT_TRUE(outcomes.WaitFor(4));
    EXPECT_EQ(outcomes.Told().back(), COMM_CHANNEL::write_sent);
    ::close(next);
}

// A client that shuts down its sending side after its message (as shell tools do) has only
// finished sending: the channel is broken for input, but what is queued for it is written,
// also when the pipe lets it go for the next client at once, and its end closes after that.
// One that hung up is not written to.
TEST(CommPipe, AClientThatFinishedSendingGetsWhatIsQueuedBeforeItsEndCloses)
{
    COMM_CHANNEL server;
    const int client = connect_to_new_server(server, "halfclosed");
    ASSERT_GE(client, 0) << server.InputErrorText().toStdString();
    write_all(client, "K\\6*7\\\\\r\n");
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    EXPECT_EQ(read_channel(server, 9), "K\\6*7\\\\\r\n");
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::broken));
    EXPECT_TRUE(server.IsPeerDone());
    WRITE_OUTCOMES outcomes;
    ASSERT_TRUE(server.QueueText(u"*\r\n", outcomes.Tell()));
    ASSERT_TRUE(server.QueueWrite(QByteArray(200000, 'y'), outcomes.Tell()));
    ASSERT_EQ(server.Relisten(), 1);
    // All of it, then the end of the stream.
    QByteArray got = read_some(client, 3 + 200000);
    EXPECT_EQ(got.left(3), "*\r\n");
    EXPECT_EQ(got.size(), 3 + 200000);
    EXPECT_EQ(read_some(client, 1, 60000), QByteArray());
    ASSERT_TRUE(outcomes.WaitFor(2));
    EXPECT_EQ(outcomes.Told(), std::vector<COMM_CHANNEL::WRITE_OUTCOME>(2, COMM_CHANNEL::write_sent));
    ::close(client);

    // A client that hung up: what is queued for it fails, and the pipe serves on.
    const int gone = connect_socket(server.SocketPath());
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
    ::close(gone);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::broken));
    // (Its end of the stream reads as that of one that finished sending: the write finds out.)
    ASSERT_TRUE(server.QueueText(u"*\r\n", outcomes.Tell()));
    ASSERT_TRUE(outcomes.WaitFor(3));
    EXPECT_EQ(outcomes.Told().back(), COMM_CHANNEL::write_failed);
    EXPECT_EQ(server.OutputErrorText(), "Broken pipe");
}

// A serial port's peer cannot be let go: its block is lifted once the port takes bytes again.
TEST_F(CommSerialChannel, ASerialPortIsNotDroppedAndWritesAgainOnceThePeerReads)
{
    COMM_CHANNEL channel;
    ASSERT_EQ(channel.OpenServer("COM7", "Automation Interface", COMM_CHANNEL::read_write, false, 4096), 1)
        << channel.InputErrorText().toStdString();
    channel.SetWriteTimeout(100);
    const QByteArray big(1024 * 1024, 'x');
    EXPECT_EQ(channel.Write(big.constData(), big.size()), 0);
    ASSERT_TRUE(channel.IsWriteBlocked());
    EXPECT_FALSE(channel.DropClient());
    EXPECT_TRUE(channel.IsConnected());
    EXPECT_FALSE(channel.TryUnblockWrite());
    // The peer reads again: once the port has room the block is lifted, and the next bytes
    // follow what waited.
    QByteArray got;
    const int64_t guard = tick_count_ms() + 60000;
    while (!channel.TryUnblockWrite() && tick_count_ms() < guard)
        got += read_some(pty.master, 4096, 20);
    EXPECT_FALSE(channel.IsWriteBlocked());
    EXPECT_EQ(channel.WriteText(u"4192\r\n"), 1);
    while (!got.endsWith("4192\r\n") && tick_count_ms() < guard)
        got += read_some(pty.master, 65536, 20);
    EXPECT_TRUE(got.endsWith("x4192\r\n"));
}

TEST(CommPipe, FullRingWaitsForRoom)
{
    COMM_CHANNEL server;
    ASSERT_EQ(server.OpenServer("smallring", "Automation Interface", COMM_CHANNEL::read_write, false, 10), 1);
    const int client = connect_socket(server.SocketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
    // More than the ring holds: the reader takes pieces it can store and waits for room.
    write_all(client, "0123456789abcdefghij");
    EXPECT_EQ(read_channel(server, 20, 5000), "0123456789abcdefghij");
    ::close(client);
}

// A reply that finds the peer gone breaks the link, but what the peer sent before it left is
// still read to its end: held by a full ring, most of it was still unread in the socket.
TEST(CommPipe, ABreakFoundByAWriteStillReadsWhatThePeerSent)
{
    COMM_CHANNEL server;
    ASSERT_EQ(server.OpenServer("sentbefore", "Automation Interface", COMM_CHANNEL::read_write, false, 1000), 1);
    server.SetHoldWhenFull(true);
    const int client = connect_socket(server.SocketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(wait_for_state(server, COMM_CHANNEL::connected));
    QByteArray sent;
    for (int i = 0; i < 30000; ++i)
        sent += char('a' + i % 26);
    write_all(client, sent);
    const int64_t guard = tick_count_ms() + 60000;
    while (server.InputCount() < 500 && tick_count_ms() < guard)
        server.GetDataEvent().Wait(20);
    ASSERT_GE(server.InputCount(), 500);   // the rest waits in the socket: the ring holds 1000
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    EXPECT_EQ(server.WriteText(u"*\r\n"), 0);
    EXPECT_TRUE(server.IsBroken());

    QByteArray received;
    uint8_t block[4096];
    while (tick_count_ms() < guard) {
        const bool ended = server.IsInputEnded();
        const int64_t count = server.ReadBlock(block, sizeof block);
        received.append(reinterpret_cast<const char*>(block), qsizetype(count));
        if (ended && count == 0)
            break;
        if (count == 0)
            server.GetDataEvent().Wait(20);
    }
    EXPECT_TRUE(server.IsInputEnded());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// The automation input thread takes the ring a block at a time. On a two-byte link a code
// unit whose bytes came in two reads is joined; the bytes past a complete message wait in
// the blocks for the next one, and a block read frees the ring's room at once.
TEST(CommPipe, TheLinksInputIsTakenInBlocks)
{
    COMM_CHANNEL server;
    const int client = connect_to_new_server(server, "blocks");
    ASSERT_GE(client, 0) << server.InputErrorText().toStdString();
    const auto arrived = [&server](int64_t count) {
        const int64_t deadline = tick_count_ms() + 60000;
        while (server.InputCount() < count && tick_count_ms() < deadline)
            server.GetDataEvent().Wait(20);
        return server.InputCount() == count;
    };

    const QString text = QStringLiteral("Y\\J\u00F6e \u20AC\\\\\r\nY\\b");
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    AUTOMATION_FRAMER framer(automation_iii);
    AUTOMATION_INPUT_BLOCKS blocks;
    // Three bytes: one code unit and half of the next.
    write_all(client, wide.left(3));
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(blocks.Take(server, framer, true), AUTOMATION_FRAMER::more);
    EXPECT_EQ(server.InputCount(), 0);
    EXPECT_EQ(blocks.Held(), 1);
    write_all(client, wide.mid(3));
    ASSERT_TRUE(arrived(wide.size() - 3));
    ASSERT_EQ(blocks.Take(server, framer, true), AUTOMATION_FRAMER::complete);
    EXPECT_EQ(framer.Message(), QStringLiteral("Y\\J\u00F6e \u20AC\\\\\n"));
    EXPECT_EQ(server.InputCount(), 0);
    // The rest of the block: the LF of CR LF (an empty line) and a message not yet ended.
    framer.Clear();
    EXPECT_EQ(blocks.Take(server, framer, true), AUTOMATION_FRAMER::more);
    EXPECT_EQ(framer.Message(), QStringLiteral("Y\\b"));
    EXPECT_EQ(blocks.Held(), 0);

    // One-byte input, two messages in one read: the second waits in the blocks.
    AUTOMATION_FRAMER bytes(automation_iii);
    write_all(client, "Y\\one\\\\\r\nY\\two\\\\\r\n");
    ASSERT_TRUE(arrived(18));
    ASSERT_EQ(blocks.Take(server, bytes, false), AUTOMATION_FRAMER::complete);
    EXPECT_EQ(bytes.Message(), QStringLiteral("Y\\one\\\\\n"));
    bytes.Clear();
    EXPECT_EQ(server.InputCount(), 0);
    ASSERT_EQ(blocks.Take(server, bytes, false), AUTOMATION_FRAMER::complete);
    EXPECT_EQ(bytes.Message(), QStringLiteral("Y\\two\\\\\n"));
    bytes.Clear();

    // A block framed at once into a batch: every message of the read in order, the one not
    // ended kept for the next read. Taken again from after the first (the protocol changed),
    // the rest frames anew.
    AUTOMATION_BATCH batch;
    write_all(client, "Y\\a\\\\\r\nY\\b\\\\\r\nY\\c\\\\\r\nY\\d");
    ASSERT_TRUE(arrived(24));
    ASSERT_TRUE(blocks.TakeBatch(server, bytes, batch));
    ASSERT_EQ(batch.Count(), 3);
    EXPECT_EQ(batch.Text(0), QStringLiteral("Y\\a\\\\\n"));
    EXPECT_EQ(batch.Text(2), QStringLiteral("Y\\c\\\\\n"));
    EXPECT_EQ(server.InputCount(), 0);
    EXPECT_EQ(bytes.Message(), QStringLiteral("Y\\d"));
    blocks.Rewind(batch, 0);
    bytes.SetProtocol(automation_iii);
    ASSERT_TRUE(blocks.TakeBatch(server, bytes, batch));
    ASSERT_EQ(batch.Count(), 2);
    EXPECT_EQ(batch.Text(0), QStringLiteral("Y\\b\\\\\n"));
    EXPECT_EQ(batch.Text(1), QStringLiteral("Y\\c\\\\\n"));
    write_all(client, "\\\\\r\n");
    ASSERT_TRUE(arrived(4));
    ASSERT_TRUE(blocks.TakeBatch(server, bytes, batch));
    ASSERT_EQ(batch.Count(), 1);
    EXPECT_EQ(batch.Text(0), QStringLiteral("Y\\d\\\\\n"));
    EXPECT_FALSE(blocks.TakeBatch(server, bytes, batch));
    EXPECT_TRUE(batch.IsEmpty());
    ::close(client);
    server.Close();
}
