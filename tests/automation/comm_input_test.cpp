#include "devices/comm_channel.h"
#include "devices/comm_input.h"
#include "support/comm_test_support.h"
#include "core/math_builtins.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

class CommInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        pty.MapTo("COM7");
        QString message;
        port = get_comm_port_list().OpenPort("com7", &message);
        ASSERT_TRUE(port) << message.toStdString();
    }
    void TearDown() override { get_comm_port_list().CloseAll(); }

    // Starts a text read with no deadline and waits (bounded by the test) for it to end.
    QByteArray read_text(const COMM_INPUT_READER::OPTIONS& options)
    {
        COMM_INPUT_READER& reader = get_comm_input_reader();
        reader.StartText(port, options, tick_count_ms() + 60000);
        EXPECT_TRUE(reader.WaitUntilDone());
        return reader.Received();
    }

    PTY_PAIR pty;
    std::shared_ptr<COMM_CHANNEL> port;
};

TEST_F(CommInput, OneLineStopsAtCarriageReturnAndSkipsALeadingLineFeed)
{
    write_all(pty.master, "\nhello\r\nworld\r");
    COMM_INPUT_READER::OPTIONS one_line;
    one_line.one_line = true;   // length 1 means up to 256
    EXPECT_EQ(read_text(one_line), "hello");
    EXPECT_EQ(read_text(one_line), "world");   // the LF after the CR belongs to no line
    EXPECT_EQ(get_comm_input_reader().Text(), "world");

    write_all(pty.master, QByteArray(300, 'z') + "\r");
    EXPECT_EQ(read_text(one_line).size(), 256);
}

TEST_F(CommInput, TerminatorLengthAndNulEndTheText)
{
    struct CASE {
        const char* what;
        QByteArray sent;
        COMM_INPUT_READER::OPTIONS options;
        QByteArray expected;
        int left;   // bytes of the row still in the port after the read
    } cases[] = {
        {"terminator", "abc;def", {10, ';', false, false}, "abc", 3},
        {"length", "abcdef", {3, 0, false, false}, "abc", 3},
        {"nul ends", QByteArray("ab\0cd", 5), {4, 0, false, false}, "ab", 2},
        {"nul skipped", QByteArray("ab\0cd", 5), {4, 0, false, true}, "abcd", 0},
        {"line feed after text ends a line", "ab\ncd", {10, 0, true, false}, "ab", 2},
        {"bytes above 127", "\x80\xE9", {2, 0, false, false}, "\x80\xE9", 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        port->DiscardInput();
        write_all(pty.master, row.sent);
        EXPECT_EQ(read_text(row.options), row.expected);
        // The rest of the row arrives before the next row throws it away.
        const int64_t deadline = tick_count_ms() + 60000;
        while (port->InputCount() < row.left && tick_count_ms() < deadline)
            port->GetDataEvent().Wait(20);
        EXPECT_EQ(port->InputCount(), row.left);
    }
    EXPECT_EQ(get_comm_input_reader().Text(), u"€é");
}

TEST_F(CommInput, NothingArrivesBeforeTheDeadline)
{
    COMM_INPUT_READER& reader = get_comm_input_reader();
    COMM_INPUT_READER::OPTIONS options;
    options.length = 10;
    // The event loop keeps running while the reader waits: work already due is done
    // between its slices.
    bool timer_fired = false;
    QTimer::singleShot(0, [&] { timer_fired = true; });
    const int64_t started = tick_count_ms();
    reader.StartText(port, options, started + 1000);
    EXPECT_FALSE(reader.WaitUntilDone([] { QCoreApplication::processEvents(); }));
    EXPECT_GE(tick_count_ms() - started, 1000);
    EXPECT_TRUE(timer_fired);
    EXPECT_FALSE(reader.IsDone());
    EXPECT_TRUE(reader.IsExpired(tick_count_ms()));
    EXPECT_EQ(reader.Text(), "");
    EXPECT_EQ(port->InputCount(), 0);   // `input -test` on an idle port
}

TEST_F(CommInput, ByteModeKeepsTheLastByte)
{
    COMM_INPUT_READER& reader = get_comm_input_reader();
    reader.StartByte(port);
    EXPECT_FALSE(reader.Poll());
    EXPECT_EQ(reader.ByteValue(), 0);
    write_all(pty.master, "A");
    const int64_t deadline = tick_count_ms() + 60000;
    while (!reader.Poll() && tick_count_ms() < deadline)
        port->GetDataEvent().Wait(20);
    EXPECT_EQ(reader.ByteValue(), 'A');
    reader.StartByte(port);
    EXPECT_FALSE(reader.Poll());
    EXPECT_EQ(reader.ByteValue(), 'A');   // the last byte received until another comes
}

TEST_F(CommInput, OutputSendsTextAndCarriageReturn)
{
    EXPECT_TRUE(comm_output_text(*port, u"Grüezi", true, true));
    EXPECT_EQ(read_some(pty.master, 7), QByteArray("Gr\xFC" "ezi\r"));
    EXPECT_TRUE(comm_output_text(*port, u"no cr", false, false));
    EXPECT_TRUE(comm_output_byte(*port, 0x1B, true));
    EXPECT_EQ(read_some(pty.master, 6), QByteArray("no cr\x1B"));
}

TEST_F(CommInput, PortListKeepsOneChannelPerPort)
{
    COMM_PORT_LIST& list = get_comm_port_list();
    QString message;
    EXPECT_EQ(list.OpenPort("\\\\.\\COM7", &message), port);
    EXPECT_EQ(list.Count(), 1);
    // A listed channel that was closed is opened again.
    port->Close();
    EXPECT_EQ(list.OpenPort("COM7", &message), port);
    EXPECT_TRUE(port->IsConnected());

    EXPECT_FALSE(list.OpenPort("c:\\dir\\sub\\file", &message));
    EXPECT_EQ(message, "I/O error: Disk files not supported yet");
    EXPECT_EQ(list.Count(), 1);

    // The automation link's channel is lent, not listed.
    auto link = std::make_shared<COMM_CHANNEL>();
    list.automation_channel = [&](const QString& name) {
        return name == "\\\\.\\PIPE\\AUTOMATION" ? link : nullptr;
    };
    EXPECT_EQ(list.OpenPort("automation", &message), link);
    EXPECT_EQ(list.Count(), 1);
    list.automation_channel = {};

    list.CloseAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(port->IsOpen());
}

// The program's `input` and `output` talking to another program over a pipe: the test is
// the other program, serving the pipe the command opens.
TEST(CommInputPipe, InputAndOutputOverALocalSocket)
{
    const QString path = pipe_socket_path(u"peer");
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    QString message;
    auto port = get_comm_port_list().OpenPort("\\\\.\\pipe\\peer", &message);
    ASSERT_TRUE(port) << message.toStdString();
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    EXPECT_TRUE(comm_output_text(*port, u"STATUS?", true, false));
    EXPECT_EQ(read_some(peer, 8), "STATUS?\r");
    write_all(peer, "\nREADY\r\n");
    COMM_INPUT_READER& reader = get_comm_input_reader();
    COMM_INPUT_READER::OPTIONS one_line;
    one_line.one_line = true;
    reader.StartText(port, one_line, tick_count_ms() + 60000);
    EXPECT_TRUE(reader.WaitUntilDone());
    EXPECT_EQ(reader.Text(), "READY");

    get_comm_port_list().CloseAll();
    ::close(peer);
    ::close(listener);
    ::unlink(file.constData());
}
