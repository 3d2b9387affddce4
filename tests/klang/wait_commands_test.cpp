// The waiting and serial commands as programs use them: `output` and `outputbyte` over a
// pty standing in for a serial cable (COM7), `input` by line, terminator, length and time
// limit, `inputbyte`, the port checks, pipes in both directions, and the waits that park a
// frame (trigger, keystrokes, render, pause). Each serial case runs twice: synchronously
// (command text run to its end within one call) and as a program the macro player parks
// and polls from a Qt event loop.
#include "klang/wait_commands.h"

#include "devices/comm_channel.h"
#include "devices/comm_input.h"
#include "support/comm_test_support.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/call_args.h"
#include "klang/command_language.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/sysvar.h"
#include "klang/user_commands.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace
{
QStringList g_messages;

// How a case runs: text run to its end in one call, or a program left to the player.
enum class RUN { synchronous, player };

const char* run_name(RUN run)
{
    return run == RUN::synchronous ? "synchronous" : "player";
}

void map_port(const QString& port, const QString& device)
{
    SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false).SetText(port, device);
}

bool wait_for(const std::function<bool()>& test, int timeout_ms = 60000)
{
    const int64_t deadline = tick_count_ms() + timeout_ms;
    while (!test() && tick_count_ms() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return test();
}

class WaitCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        ktest::install_language_runtime([](const QString& text, int) { g_messages << text; },
                                        [](const QString& text) { g_messages << text; });
        install_user_command_hooks();
        install_macro_player();
        start_command_language();
        set_macro_player_host({});
        set_resume_state(PS_MACRO);
        reset_trigger_event();
        install_wait_commands();
        // The reader and @inputbyte outlive a test: each test starts with nothing received.
        get_comm_input_reader() = COMM_INPUT_READER();
        sysvar_store_int(u"inputbyte", 0);

        ASSERT_TRUE(pty.IsValid());
        pty.MapTo("COM7");
    }
    void TearDown() override
    {
        get_comm_port_list().CloseAll();
        get_comm_port_list().automation_channel = nullptr;
        set_wait_command_hooks({});
        ktest::reset_language_state();
        set_macro_player_host({});
        free_global_symbols();
        stop_command_language();
    }

    // Runs the text one way. Synchronously the result is the value the text left; through
    // the player it is the program's last @returnval, kept in $r_result by the program.
    // The time the run took is left in elapsed_ms.
    QString Run(RUN run, const QString& text, int timeout_ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        QString value;
        if (run == RUN::synchronous) {
            value = k_text(*execute_command_text(text));
        } else {
            free_global_symbols();
            compile_command("global $r_result\n" + text + "\n$r_result = @returnval", PGM_MACRO_EDITOR);
            EXPECT_TRUE(run_macro_player(timeout_ms)) << "the program did not finish: " << qPrintable(text);
            value = Global("$r_result");
        }
        elapsed_ms = timer.elapsed();
        return value;
    }

    static QString Global(const char* name)
    {
        KSYM* symbol = find_symbol(QString::fromUtf8(name), KSCOPE_GLOBAL);
        VAR* value = symbol ? symbol_value(symbol) : nullptr;
        return value ? k_text(value->value) : QStringLiteral("<unset>");
    }

    // Writes to the far end of the cable once the event loop (or the waiting command) has
    // had the time to start waiting.
    void WriteLater(const QByteArray& bytes, int delay_ms = 150)
    {
        writer = std::thread([this, bytes, delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            write_all(pty.master, bytes);
        });
    }
    void JoinWriter()
    {
        if (writer.joinable())
            writer.join();
    }

    PTY_PAIR pty;
    std::thread writer;
    qint64 elapsed_ms = 0;
};

class WaitCommandsRunTest : public WaitCommandsTest, public ::testing::WithParamInterface<RUN> {};

// ---- output ----

TEST_P(WaitCommandsRunTest, OutputArrivesAtTheOtherEnd)
{
    struct CASE {
        const char* text;
        QByteArray sent;
    };
    const CASE cases[] = {
        {"output \"COM7\" \"hello\" -cr", "hello\r"},           // the text and a carriage return
        {"output \"com7\" \"a\" \"b\" 12", "ab12"},             // the list joined, no blanks between
        {"output port=\"\\\\.\\COM7\" list=\"x\" -cr -wait", "x\r"},   // full name, waiting for the send
        {"output \"COM7\"", ""},                                // an empty list sends nothing
        {"outputbyte \"COM7\" 65", "A"},
        {"outputbyte \"COM7\" 200 -wait", "\xC8"},
        {"output \"COM7\" \"caf\xC3\xA9\"", "caf\xE9"},         // Windows-1252 on the wire
    };
    for (const CASE& c : cases) {
        Run(GetParam(), QString::fromUtf8(c.text));
        EXPECT_EQ(read_some(pty.master, c.sent.size(), 60000), c.sent) << c.text;
    }
    EXPECT_EQ(read_some(pty.master, 1, 100), QByteArray()) << "nothing more was sent";
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));
}

// ---- input ----

TEST_P(WaitCommandsRunTest, InputReadsWhatIsAlreadyThere)
{
    struct CASE {
        const char* text;
        const char* result;
    };
    // One stream, read piece by piece.
    write_all(pty.master, QByteArray("\nhello\r\nworld\rABCDEF;rest\0NUL-ENDED\0x\0y;", 41));
    const CASE cases[] = {
        {"input \"COM7\" -oneline", "hello"},           // a leading LF skipped, CR ends
        {"input \"COM7\" -oneline", "world"},           // the LF after the first CR skipped too
        {"input \"COM7\" length=3", "ABC"},
        {"input \"COM7\" length=100 terminator=59", "DEF"},   // ';' ends it unseen
        {"input \"COM7\" length=100", "rest"},                // NUL ends it
        {"input \"COM7\" length=100", "NUL-ENDED"},
        {"input \"COM7\" length=100 terminator=59 -ignore_null", "xy"},
    };
    ASSERT_TRUE(wait_for([this] { return Run(RUN::synchronous, "input \"COM7\" -test") == "41"; }));
    for (const CASE& c : cases)
        EXPECT_EQ(Run(GetParam(), c.text), c.result) << c.text;
    EXPECT_EQ(Run(GetParam(), "@input"), "xy") << "@input keeps the last text";
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));
}

TEST_P(WaitCommandsRunTest, InputWaitsForALineThatComesLater)
{
    WriteLater("\nlater\r");
    const QString result = Run(GetParam(), "input \"COM7\" -oneline seconds=60");
    const qint64 took = elapsed_ms;
    JoinWriter();
    if (GetParam() == RUN::synchronous) {
        EXPECT_EQ(result, "later");
    } else {
        // A parked frame has no result; the program reads the text from @input.
        EXPECT_EQ(result, "");
        EXPECT_EQ(Run(RUN::synchronous, "@input"), "later");
    }
    EXPECT_LT(took, 9000) << "ended by the line, not by the time limit (10 s for a wait in place)";
}

TEST_P(WaitCommandsRunTest, InputTimeLimitEndsWithWhatCame)
{
    struct CASE {
        const char* text;
        QByteArray arriving;
        const char* input;   // @input afterwards
        qint64 at_least_ms;
    };
    const CASE cases[] = {
        {"input \"COM7\" -oneline seconds=0.3", "", "", 300},
        {"input \"COM7\" -oneline fields=18", "", "", 300},             // 18 fields at 60 per second
        {"input \"COM7\" length=10 seconds=0.4", "part", "part", 400},  // no CR: the piece that came
    };
    for (const CASE& c : cases) {
        if (!c.arriving.isEmpty())
            write_all(pty.master, c.arriving);
        const QString result = Run(GetParam(), c.text);
        const qint64 took = elapsed_ms;
        if (GetParam() == RUN::synchronous) {
            EXPECT_EQ(result, c.input) << c.text;
        }
        EXPECT_EQ(Run(RUN::synchronous, "@input"), c.input) << c.text;
        EXPECT_GE(took, c.at_least_ms - 20) << c.text;
        // Not held to the limit of a wait in place (10 s): ended by its own.
        EXPECT_LT(took, 9000) << c.text;
    }
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));
}

TEST_P(WaitCommandsRunTest, InputClearAndTest)
{
    EXPECT_EQ(Run(GetParam(), "input \"COM7\" -test"), "0") << "an idle port";
    write_all(pty.master, "abc");
    ASSERT_TRUE(wait_for([this] { return Run(RUN::synchronous, "input \"COM7\" -test") == "3"; }));
    EXPECT_EQ(Run(GetParam(), "input \"COM7\" -clear"), "0");
    EXPECT_EQ(Run(GetParam(), "input \"COM7\" -test"), "0");
}

TEST_P(WaitCommandsRunTest, InputByteKeepsTheLastByte)
{
    EXPECT_EQ(Run(GetParam(), "inputbyte \"COM7\""), "0") << "nothing received yet";
    write_all(pty.master, "AB");
    ASSERT_TRUE(wait_for([this] { return Run(RUN::synchronous, "input \"COM7\" -test") == "2"; }));
    EXPECT_EQ(Run(GetParam(), "inputbyte \"COM7\""), "65");
    EXPECT_EQ(Run(GetParam(), "inputbyte \"COM7\" -wait"), "66");
    EXPECT_EQ(Run(GetParam(), "inputbyte \"COM7\""), "66") << "nothing new: the last byte";
    EXPECT_EQ(Run(GetParam(), "@inputbyte"), "66");

    WriteLater("C");
    const QString waited = Run(GetParam(), "inputbyte \"COM7\" -wait");
    JoinWriter();
    // A parked frame gives -1 and the program reads the byte from @inputbyte.
    EXPECT_EQ(waited, GetParam() == RUN::synchronous ? "67" : "-1");
    EXPECT_EQ(Run(RUN::synchronous, "@inputbyte"), "67");
}

INSTANTIATE_TEST_SUITE_P(BothWays, WaitCommandsRunTest, ::testing::Values(RUN::synchronous, RUN::player),
                         [](const auto& info) { return std::string(run_name(info.param)); });

// ---- what the rows refuse ----

TEST_F(WaitCommandsTest, ParameterChecksRefuseBadArguments)
{
    struct CASE {
        const char* text;
        const char* message;
    };
    const CASE cases[] = {
        {"input \"/dev/ttyS0\"", "COM port or pipe name required"},
        {"output \"dir\\sub\\name\" \"x\"", "COM port or pipe name required"},
        {"input \"COM7\" length=0", "Value must be greater than 0"},
        {"input \"COM7\" length=-3", "Value must be greater than 0"},
        {"input \"COM7\" terminator=256", "Value must be less than 256"},
        {"outputbyte \"COM7\"", "Missing required parameter"},
    };
    for (const CASE& c : cases) {
        g_messages.clear();
        EXPECT_THROW(execute_command_text(c.text), DIVUD_EXCEPTION) << c.text;
        EXPECT_TRUE(g_messages.join('\n').contains(c.message)) << c.text << ": " << qPrintable(g_messages.join('\n'));
        kframe_pop_to(bottom_kframe());
    }
    EXPECT_EQ(read_some(pty.master, 1, 100), QByteArray()) << "nothing was sent";
}

TEST_F(WaitCommandsTest, APortThatCannotBeOpenedIsReportedAndGivesNoResult)
{
    map_port("COM9", test_root_dir() + "/no-such-device");
    const char* texts[] = {"input \"COM9\" -oneline", "inputbyte \"COM9\"", "output \"COM9\" \"x\"",
                           "outputbyte \"COM9\" 1"};
    for (const char* text : texts) {
        g_messages.clear();
        KVAL* result = execute_command_text(text);
        EXPECT_EQ(result->type, KT::UNDEF) << text;
        ASSERT_EQ(g_messages.size(), 1) << text;
        EXPECT_TRUE(g_messages[0].startsWith("I/O error: ")) << qPrintable(g_messages[0]);
    }
    EXPECT_EQ(get_comm_port_list().Find(u"COM9"), nullptr);
}

TEST_F(WaitCommandsTest, PortsCloseWhenNoProgramRuns)
{
    execute_command_text("output \"COM7\" \"x\"");
    ASSERT_EQ(get_comm_port_list().Count(), 1);
    KFRAME* program = kframe_push();
    EXPECT_FALSE(close_ports_when_idle()) << "a program still runs";
    EXPECT_EQ(get_comm_port_list().Count(), 1);
    kframe_pop_to(bottom_kframe());
    (void)program;
    EXPECT_TRUE(close_ports_when_idle());
    EXPECT_EQ(get_comm_port_list().Count(), 0);
    // The next command opens the port again.
    execute_command_text("output \"COM7\" \"y\"");
    EXPECT_EQ(read_some(pty.master, 2, 60000), "xy");
}

// ---- pipes ----

// The other program is a pipe client; the pipe is served by the automation link, whose
// channel the commands use for its name.
TEST_F(WaitCommandsTest, PipeClientTalksToInputAndOutput)
{
    auto server = std::make_shared<COMM_CHANNEL>();
    ASSERT_EQ(server->OpenServer("kpipe", "Automation Interface", COMM_CHANNEL::read_write, false, 4096), 1)
        << server->InputErrorText().toStdString();
    get_comm_port_list().automation_channel = [server](const QString& name) {
        return name == server->PortName() ? server : nullptr;
    };
    const int client = connect_socket(server->SocketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(wait_for([&] { return server->IsConnected(); }));

    // With -wait the command returns once the client has taken the bytes, so the client
    // reads meanwhile.
    std::future<QByteArray> status = std::async(std::launch::async, [client] { return read_some(client, 8, 60000); });
    execute_command_text("output \"kpipe\" \"STATUS?\" -cr -wait");
    EXPECT_EQ(status.get(), "STATUS?\r");

    write_all(client, "\nREADY\r\n");
    EXPECT_EQ(k_text(*execute_command_text("input \"\\\\.\\pipe\\kpipe\" -oneline seconds=60")), "READY");

    // The same through the player, the answer coming while the program waits.
    std::thread answer([client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        write_all(client, "GO\r");
    });
    free_global_symbols();
    compile_command("global $got\noutput \"kpipe\" \"NEXT\" -cr\ninput \"kpipe\" -oneline seconds=60\n$got = @input",
                    PGM_MACRO_EDITOR);
    EXPECT_TRUE(run_macro_player(60000));
    answer.join();
    EXPECT_EQ(Global("$got"), "GO");
    EXPECT_EQ(read_some(client, 5, 60000), "NEXT\r");
    EXPECT_EQ(get_comm_port_list().Count(), 0) << "the link's channel is not the list's";
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));

    ::close(client);
    server->Close();
}

// The other program serves the pipe; the commands open it as a client.
TEST_F(WaitCommandsTest, CommandsOpenAPipeServedByAnotherProgram)
{
    const QString path = pipe_socket_path(u"peer");
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    execute_command_text("output \"peer\" \"HELLO\" -cr");
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_some(peer, 6, 60000), "HELLO\r");
    write_all(peer, "\x05");
    EXPECT_EQ(k_text(*execute_command_text("inputbyte \"peer\" -wait")), "5");
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));

    get_comm_port_list().CloseAll();
    ::close(peer);
    ::close(listener);
    ::unlink(file.constData());
}

// ---- waits that park the frame ----

TEST_F(WaitCommandsTest, TriggerWaitParksUntilTheTrigger)
{
    // The trigger comes once the frame is parked, whenever that is.
    free_global_symbols();
    compile_command("global $after\ntrigger_wait\n$after = 1", PGM_MACRO_EDITOR);
    bool parked_before_the_trigger = false;
    QTimer trigger;
    QObject::connect(&trigger, &QTimer::timeout, [&] {
        if (current_kframe()->state != PS_TRIGGER)
            return;
        parked_before_the_trigger = Global("$after") != "1";
        trigger.stop();
        set_trigger_event();
    });
    trigger.start(10);
    EXPECT_TRUE(run_macro_player(60000));
    EXPECT_TRUE(parked_before_the_trigger);
    EXPECT_EQ(Global("$after"), "1");

    // Run synchronously nothing polls the frame: it waits in place, and goes on in the
    // state it had once the trigger comes (here from between the wait's slices).
    int slices = 0;
    WAIT_COMMAND_HOOKS hooks;
    hooks.yield = [&] {
        if (++slices == 3)
            set_trigger_event();
    };
    set_wait_command_hooks(hooks);
    execute_command_text("trigger_wait\n$after = 2");
    EXPECT_EQ(slices, 3) << "the wait ended with the trigger, not by its limit";
    EXPECT_EQ(Global("$after"), "2");
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));
}

TEST_F(WaitCommandsTest, CommandsSetTheirFrameStates)
{
    struct CASE {
        const char* text;
        int state;
    };
    const CASE cases[] = {
        {"kfunc", PS_KFUNC},
        {"userfunc", PS_FUNC},
        {"pause", PS_PAUSE},
        {"trigger_wait", PS_TRIGGER},
    };
    for (const CASE& c : cases) {
        KFRAME* frame = compile_command(c.text, PGM_MACRO_EDITOR);
        macro_tick();
        EXPECT_EQ(frame->state, c.state) << c.text;
        EXPECT_EQ(resume_state(), PS_MACRO) << c.text;
        kframe_pop_to(bottom_kframe());
        set_resume_state(PS_MACRO);
    }

    // A timed pause counts fields: 1 second on the default 60 fields per second.
    KFRAME* frame = compile_command("pause 1", PGM_MACRO_EDITOR);
    const int64_t before = tick_count_ms();
    macro_tick();
    EXPECT_EQ(frame->state, PS_WAIT);
    EXPECT_EQ(frame->step_fields, 60);
    EXPECT_TRUE(frame->flags & KF_PAUSE_WAIT);
    EXPECT_NEAR(double(frame->wake_time - before), 1000.0, 50.0);
    // A second pause ends it.
    cmd_pause(0, 0, 0);
    EXPECT_EQ(frame->state, PS_MACRO);
    EXPECT_FALSE(frame->flags & KF_PAUSE_WAIT);
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join('\n'));
}

TEST_F(WaitCommandsTest, RenderWaitOnlyWhenThereIsADocument)
{
    std::vector<int64_t> cleared;
    bool has_document = false;
    set_wait_command_hooks({[&](int64_t kind) {
                                cleared.push_back(kind);
                                return has_document;
                            },
                            {}});
    KFRAME* frame = kframe_push();
    wait_for_render(-5);
    EXPECT_EQ(frame->state, KFRAME::running) << "no such document: no wait";
    has_document = true;
    wait_for_render(1);
    EXPECT_EQ(frame->state, PS_RENDER);
    EXPECT_EQ(frame->wake_time, 1);
    EXPECT_EQ(cleared, (std::vector<int64_t>{-5, 1}));
    restore_frame_state();

    // Synchronously it waits in place until the documents have rendered.
    int asked = 0;
    MACRO_PLAYER_HOST host = macro_player_host();
    host.documents_rendered = [&](int64_t document) {
        EXPECT_EQ(document, -1);
        return ++asked >= 3;
    };
    set_macro_player_host(host);
    frame->flags |= KF_SYNC_RUNNING;
    wait_for_render(-1);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(frame->state, KFRAME::running);
    kframe_pop_to(bottom_kframe());
}
} // namespace
