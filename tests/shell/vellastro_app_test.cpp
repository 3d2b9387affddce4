// The application object: command line, the single-instance messages, the start-up
// order, and the real program started as a process (register run, renderer mode, a
// second start handing its file over, quit requests through the close path).
#include "shell/vellastro_app.h"

#include "automation/comm_channel.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/preference.h"
#include "core/settings.h"
#include "klang/builtins.h"
#include "klang/macro_player.h"
#include "render/fbuf.h"
#include "shell/idle_loop.h"
#include "shell/undoer.h"
#include "video/video_raster.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>

namespace
{
// ---------------------------------------------------------------------------------------
// Command line

struct LINE_CASE {
    const char* name;
    QStringList arguments;
    bool register_option, renderer, verbose, dde;
    QString file;
    QString host_language;
};

TEST(AppCommandLine, ReadsFlagsFilesAndPluginArguments)
{
    // A leading slash does not settle what an argument is: /Renderer, /dde and /hostlang=0409 are
    // options, while /tmp/x.mcr and /work/a/b.kvo are files. Options also count with a dash
    // (-VERBOSE) or bare (register), and an unknown one such as -q is dropped without being taken
    // for the file.
    const LINE_CASE cases[] = {
        {"nothing", {}, false, false, false, false, {}, {}},
        {"bare register", {"register"}, true, false, false, false, {}, {}},
        {"flags any case", {"-VERBOSE", "/Renderer"}, false, true, true, false, {}, {}},
        {"file then own flag still opens the file", {"/tmp/x.mcr", "verbose"}, false, false, true, false,
         "/tmp/x.mcr", {}},
        {"plug-in start", {"/dde", "/hostlang=0409"}, false, false, false, true, {}, "0409"},
        {"bad hostlang ignored", {"/hostlang=zz"}, false, false, false, false, {}, {}},
        {"unknown flag ignored", {"-q", "name.kvo"}, false, false, false, false, "name.kvo", {}},
        {"absolute path is a file", {"/work/a/b.kvo"}, false, false, false, false, "/work/a/b.kvo", {}},
    };
    for (const LINE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const APP_COMMAND_LINE line = parse_app_command_line(c.arguments);
        EXPECT_EQ(line.register_option, c.register_option);
        EXPECT_EQ(line.renderer, c.renderer);
        EXPECT_EQ(line.verbose, c.verbose);
        EXPECT_EQ(line.dde, c.dde);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.OpensFile(), !c.file.isEmpty());
        EXPECT_EQ(line.host_language, c.host_language);
    }
}

// ---------------------------------------------------------------------------------------
// Single-instance messages

TEST(InstanceMessages, RoundTripAndPartialInput)
{
    INSTANCE_REQUEST request;
    request.message = instance_open_file;
    // A negative number, one that needs more than 32 bits (1 << 40 is 1099511627776) and a letter
    // outside ASCII would show a lost sign, a cut-off value or a text length counted in characters
    // instead of bytes.
    request.wparam = -5;
    request.lparam = int64_t(1) << 40;
    request.text = QStringLiteral("/tmp/Zoë title.kvo");
    // Two equal requests back to back, so the decoder has to stop after the first; half the size
    // is then the length of one.
    const QByteArray bytes = encode_instance_request(request) + encode_instance_request(request);

    INSTANCE_REQUEST got;
    int consumed = 0;
    // Every cut short of a whole request asks for more bytes.
    const int one = int(bytes.size() / 2);
    // The decoder has three answers: 0 for a request still incomplete, 1 for a whole one and -1
    // for one to refuse. Each cut from 0 to one - 1 bytes has to give 0, or a request that arrives
    // in pieces would be dropped.
    for (int cut = 0; cut < one; ++cut)
        ASSERT_EQ(decode_instance_request(bytes.left(cut), got, consumed, nullptr), 0) << cut;
    ASSERT_EQ(decode_instance_request(bytes, got, consumed, nullptr), 1);
    EXPECT_EQ(consumed, one);
    EXPECT_EQ(got.message, request.message);
    EXPECT_EQ(got.wparam, request.wparam);
    EXPECT_EQ(got.lparam, request.lparam);
    EXPECT_EQ(got.text, request.text);
}

TEST(InstanceMessages, RefusesBadRequests)
{
    // The encoder does not check what it is given, so the same function builds requests the
    // decoder has to refuse; the two numbers keep their defaults.
    auto encoded = [](uint32_t message, const QString& text) {
        INSTANCE_REQUEST request;
        request.message = message;
        request.text = text;
        return encode_instance_request(request);
    };
    QByteArray long_length = encoded(instance_activate, {});
    // These bytes have to lie in the length field of the encoded header. A change of the header
    // layout must move them too, or the case would damage another field.
    long_length[24] = char(0xFF);
    long_length[25] = char(0xFF);
    QByteArray bad_magic = encoded(instance_activate, {});
    bad_magic[0] = 'X';
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"foreign bytes", bad_magic},
        {"unknown message", encoded(0x1234, {})},
        {"text length beyond the limit", long_length},
        {"relative path", encoded(instance_open_file, "title.kvo")},
        {"empty path", encoded(instance_open_file, {})},
        {"NUL in the text", encoded(instance_open_file, QString("/tmp/a") + QChar(0) + "b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INSTANCE_REQUEST got;
        int consumed = 0;
        QString error;
        // A refusal is -1 and not 0: for a length beyond the limit, 0 would leave the caller
        // waiting for text that does not come. The reason goes out through the error pointer,
        // which may be null, as the round-trip test shows.
        EXPECT_EQ(decode_instance_request(c.bytes, got, consumed, &error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
}

// ---------------------------------------------------------------------------------------
// Start-up in this process

QString read_log()
{
    // Joins the log files from the last name to the first, because the start-up test compares
    // positions in the result and needs the older text in front. A file that does not open is left
    // out.
    QString all;
    const QStringList names = get_log_file().FileNames();
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(*it);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

void use_private_state_dir()
{
    // InitInstance has to come after this call, so that the log goes under the test directory.
    const QString state = test_root_dir() + "/state";
    QDir().mkpath(state);
    qputenv("XDG_STATE_HOME", state.toLocal8Bit());
}

// A start-up in this process installs what the whole process shares: hooks that lead into
// the application object, and the preferences, settings and world it made. The tests after
// it find all of that as it was.
class PROCESS_STATE_KEPT {
public:
    // Runs after the application object is gone, because the tests declare kept before app and
    // locals are destroyed in reverse order. The hooks that lead into that object are replaced
    // here before another test can call them, and what the start-up made is released once the
    // hooks are back.
    ~PROCESS_STATE_KEPT()
    {
        set_undoer_hooks(undoer);
        set_macro_player_host(host);
        set_error_ui_hooks(errors);
        set_builtin_hooks(builtins);
        set_fbuf_hooks(fbuf);
        idle_hooks() = idle;
        set_comm_channel_hooks({});
        reset_preferences();
        release_settings();
        reset_video_world();
    }

private:
    // These initialisers run when the object is made, which is why a test has to create it before
    // InitInstance installs its own hooks.
    const UNDOER_HOOKS undoer = undoer_hooks();
    const MACRO_PLAYER_HOST host = macro_player_host();
    const ERROR_UI_HOOKS errors = error_ui_hooks();
    const BUILTIN_HOOKS builtins = builtin_hooks();
    const FBUF_HOOKS fbuf = fbuf_hooks();
    const IDLE_HOOKS idle = idle_hooks();
};

// Gives the place of a step in the start-up record, not its number, and -1 for a step that is not
// recorded. Comparing two places shows which step came first.
int step_position(const DIVUD_APP& app, int number)
{
    const auto& record = app.StartupRecord();
    for (size_t i = 0; i < record.size(); ++i)
        if (record[i].number == number)
            return int(i);
    return -1;
}

TEST(AppStartup, RunsTheStepsInOrderAndShutsDown)
{
    const PROCESS_STATE_KEPT kept;
    use_private_state_dir();
    DIVUD_APP app;
    app.SetArguments({"verbose"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetMainClassName(), "VellastroMainClass");
    EXPECT_TRUE(app.IsVerbose());

    // The numbers have to rise strictly, so no step is recorded twice. An empty record would pass
    // this loop, but not the search for step 1 below.
    const auto& record = app.StartupRecord();
    for (size_t i = 1; i < record.size(); ++i)
        EXPECT_LT(record[i - 1].number, record[i].number);
    // The singletons in their order: language, manager, templates, preferences,
    // settings, undo, quit watcher, then INIT.
    const int order[] = {1, 3, 6, 11, 20, 22, 24, 25, 26, 28, 50, 59, 61};
    // These steps have to be present and done. Others may stand between them, since each is
    // compared with the place of the one before it in the list.
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i]);
        const int at = step_position(app, order[i]);
        ASSERT_GE(at, 0);
        EXPECT_EQ(record[at].result, step_done);
        if (i > 0) {
            EXPECT_GT(at, step_position(app, order[i - 1]));
        }
    }
    // A step that is not built yet is there, logged as skipped.
    const int video = step_position(app, 30);
    ASSERT_GE(video, 0);
    EXPECT_EQ(record[video].result, step_skipped);

    // The instance socket belongs to this user alone.
    struct stat info {};
    ASSERT_EQ(stat(instance_socket_path("VellastroMainClass").toLocal8Bit().constData(), &info), 0);
    // The mask 0777 drops the file type bits; 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(app.ExitInstance(), 0);
    const QString log = read_log();
    EXPECT_TRUE(log.contains("Starting Vellastro Pro, version")) << log.toStdString();
    EXPECT_TRUE(log.contains("Start-up step 30 (video platform): skipped, not built yet"));
    EXPECT_TRUE(log.contains("No display: the display-size check is skipped"));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
    EXPECT_LT(log.indexOf("Starting Vellastro Pro"), log.indexOf("Vellastro Pro shutting down"));
}

TEST(AppStartup, RegisterStopsAfterTheCommandIndex)
{
    const PROCESS_STATE_KEPT kept;
    use_private_state_dir();
    DIVUD_APP app;
    app.SetArguments({"REGISTER"});
    // A register start makes InitInstance return false although nothing failed; ExitInstance still
    // has to run, give 0 and write the shutdown line.
    EXPECT_FALSE(app.InitInstance());
    ASSERT_FALSE(app.StartupRecord().empty());
    EXPECT_EQ(app.StartupRecord().back().number, 22);
    EXPECT_EQ(step_position(app, 24), -1);   // no document manager
    EXPECT_EQ(app.ExitInstance(), 0);
    const QString log = read_log();
    EXPECT_TRUE(log.contains("Got the 'register' command line option. Exiting..."));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}

// ---------------------------------------------------------------------------------------
// The real program

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
        // The skip also leaves out the test body; TearDown still runs and finds no process to
        // stop.
        if (!QFileInfo::exists(m_program))
            GTEST_SKIP() << "the program is not built: " << m_program.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"config", "data", "cache", "runtime", "tmp", "state"}) {
            QDir().mkpath(m_dir.path() + "/" + sub);
            QFile::setPermissions(m_dir.path() + "/" + sub,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Starts from the tester's environment, so that things such as library paths still hold,
        // and then turns the XDG and temporary directories to private ones. A copy of the program
        // open in the tester's session therefore does not share a socket with the one under test.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        m_env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
        m_env.insert("XDG_CACHE_HOME", m_dir.path() + "/cache");
        m_env.insert("XDG_RUNTIME_DIR", m_dir.path() + "/runtime");
        m_env.insert("XDG_STATE_HOME", m_dir.path() + "/state");
        m_env.insert("TMPDIR", m_dir.path() + "/tmp");
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_env.remove("VELLASTRO_MACHINE_DIR");
    }

    void TearDown() override
    {
        // A process still running here belongs to a test that ended early; killing it keeps it
        // from using the temporary directory while that is removed.
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // m_processes owns the process. The returned pointer stays good when the vector grows, since
    // just the unique_ptr moves. EXPECT is used because ASSERT needs a function that returns
    // nothing.
    QProcess* Start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setProgram(m_program);
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Waits until a running program answers on its socket.
    bool WaitForInstance(const QString& class_name, QProcess* process)
    {
        const QString path = m_dir.path() + "/runtime/" + class_name;
        // Up to 300 tries with a 50 ms pause: a wait that fails takes at least 15 s, and about 45
        // s if each connection uses up its 100 ms. A program that has ended stops the wait at
        // once.
        for (int i = 0; i < 300; ++i) {
            if (process->state() == QProcess::NotRunning)
                return false;
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    std::optional<int64_t> Send(const QString& class_name, const INSTANCE_REQUEST& request)
    {
        // The request goes to this test's runtime directory, not the test process's own.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // The variable is changed just around the call, since send_instance_request finds the
        // socket through it. Programs already started keep the environment they got from m_env.
        qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/runtime").toLocal8Bit());
        auto answer = send_instance_request(class_name, request, 5000);
        qputenv("XDG_RUNTIME_DIR", saved);
        return answer;
    }

    QString Log() const
    {
        // Reads the files from the directory, because the log object that could list them lives in
        // another process. When two programs write there, the joined text does not show which of
        // them wrote first.
        QString all;
        QDir dir(m_dir.path() + "/state/vellastro-pro");
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    static void ExpectCleanExit(QProcess* process)
    {
        ASSERT_TRUE(process->waitForFinished(30000)) << "still running";
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }

    QString WriteMacro(const QString& name, const QString& text)
    {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    QString m_program;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    // Declared after m_dir and so destroyed before it: the processes go first, then their
    // directory.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProgramRun, RegisterLogsAndExits)
{
    QProcess* process = Start({"register"});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Got the 'register' command line option. Exiting...")) << log.toStdString();
    EXPECT_FALSE(log.contains("document manager): done"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/runtime/VellastroMainClass.lock"));
}

TEST_F(ProgramRun, HelloMacroRunsHeadlessAndShutsDown)
{
    // __FILE__ is relative to the build folder when the build names sources that way.
    QString source = QStringLiteral(__FILE__);
    if (QDir::isRelativePath(source))
        source = QCoreApplication::applicationDirPath() + "/../" + source;
    // cleanPath works on the text alone: the first .. takes off the file name, the next two take
    // off shell and tests, which leaves the folder that holds samples.
    const QString sample = QDir::cleanPath(source + "/../../../samples/hello.mcr");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    QProcess* process = Start({sample});
    ExpectCleanExit(process);
    const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
    EXPECT_TRUE(out.contains("the log is " + m_dir.path() + "/state/vellastro-pro/")) << out.toStdString();
    const QString log = Log();
    // 1 + 4 + 9 and so on up to 100 gives 385.
    EXPECT_TRUE(log.contains("the squares of 1 to 10 add up to 385; the effects in order: crawl reveal roll still title"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Exit steps done"));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}

TEST_F(ProgramRun, RendererRunsWithItsOwnNameProfileAndClass)
{
    QProcess* normal = Start({});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", normal));
    // A renderer start looks for the renderer class only, so both run together.
    QProcess* renderer = Start({"renderer"});
    ASSERT_TRUE(WaitForInstance("VellastroRendererClass", renderer));

    INSTANCE_REQUEST quit;
    quit.message = instance_syscommand;
    quit.wparam = instance_sc_close;
    // 1 means the close was accepted. The comparison is with an optional, so getting no answer at
    // all fails too.
    EXPECT_EQ(Send("VellastroRendererClass", quit), std::optional<int64_t>(1));
    ExpectCleanExit(renderer);
    EXPECT_EQ(normal->state(), QProcess::Running);
    EXPECT_EQ(Send("VellastroMainClass", quit), std::optional<int64_t>(1));
    ExpectCleanExit(normal);

    const QString log = Log();
    EXPECT_TRUE(log.contains("Starting Vellastro Pro Renderer, version")) << log.toStdString();
    EXPECT_TRUE(log.contains("Vellastro Pro Renderer shutting down"));
    QFile profile(m_dir.path() + "/config/vellastro-pro/user.ini");
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(profile.readAll());
    // The renderer keeps its log settings under its own name (the store writes blanks as %20).
    EXPECT_TRUE(ini.contains("Renderer\\Logging\\FileName")) << ini.toStdString();
}

TEST_F(ProgramRun, SecondStartHandsItsFileToTheFirst)
{
    QProcess* first = Start({});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", first));
    // The message shows in the log who played the macro, and shutdown ends the first program;
    // without it the wait for first would time out.
    const QString macro = WriteMacro("handed.mcr", "message_box \"played by the first instance\"\nshutdown\n");

    // A relative name is made absolute by the second start before it goes over.
    QProcess* second = nullptr;
    {
        // Start is not used here because it sets no working directory, which the relative name
        // depends on.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setWorkingDirectory(m_dir.path());
        process->setProgram(m_program);
        process->setArguments({"handed.mcr"});
        process->start();
        ASSERT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        second = m_processes.back().get();
    }
    ExpectCleanExit(second);
    ExpectCleanExit(first);
    const QString log = Log();
    EXPECT_TRUE(log.contains("A second start hands over the file " + macro)) << log.toStdString();
    EXPECT_TRUE(log.contains("played by the first instance"));
    // Only one program started: one banner.
    EXPECT_EQ(log.count("Starting Vellastro Pro, version"), 1);
}

TEST_F(ProgramRun, QuitRequestGoesThroughTheClosePath)
{
    QProcess* process = Start({"verbose"});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", process));

    // Garbage on the socket is refused and leaves the program running.
    {
        QLocalSocket junk;
        junk.connectToServer(m_dir.path() + "/runtime/VellastroMainClass");
        ASSERT_TRUE(junk.waitForConnected(2000));
        junk.write("GET / HTTP/1.0\r\n\r\n");
        junk.waitForBytesWritten(2000);
        // Waits for the program to hang up, so the refusal is over before the next request is
        // sent.
        junk.waitForDisconnected(5000);
    }
    // A system command other than close is answered 0 and does nothing.
    INSTANCE_REQUEST other;
    other.message = instance_syscommand;
    other.wparam = 0xF020;   // minimise
    // 0 is an answer, unlike no answer: the program took the request in and did not act on it.
    EXPECT_EQ(Send("VellastroMainClass", other), std::optional<int64_t>(0));
    EXPECT_EQ(process->state(), QProcess::Running);

    INSTANCE_REQUEST quit;
    quit.message = instance_syscommand;
    quit.wparam = instance_sc_close;
    EXPECT_EQ(Send("VellastroMainClass", quit), std::optional<int64_t>(1));
    ExpectCleanExit(process);

    const QString log = Log();
    EXPECT_TRUE(log.contains("Refused a request on the instance socket")) << log.toStdString();
    const qsizetype asked = log.indexOf("Close requested from outside");
    const qsizetype steps = log.indexOf("Exit steps done");
    const qsizetype down = log.indexOf("Vellastro Pro shutting down");
    ASSERT_GE(asked, 0);
    // indexOf gives -1 for a missing line, so once asked is known to be found, these two checks
    // cover both presence and order.
    EXPECT_GT(steps, asked);
    EXPECT_GT(down, steps);
    // Settings were saved on the way out (save_settings_on_exit is on by default).
    QFile profile(m_dir.path() + "/config/vellastro-pro/user.ini");
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(profile.readAll()).contains("WrittenInBuild"));
}

TEST_F(ProgramRun, QuitEventEndsTheProgramThroughTheClosePath)
{
    // The program's event name, as the program sees its runtime directory.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", (m_dir.path() + "/runtime").toLocal8Bit());
    const QByteArray name = quit_semaphore_name().toLocal8Bit();
    qputenv("XDG_RUNTIME_DIR", saved);
    // A semaphore of this name left by a run that broke off would make sem_open with O_EXCL fail.
    sem_unlink(name.constData());
    // The count starts at 0, so the watcher has nothing to take until the post below.
    sem_t* event = sem_open(name.constData(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(event, SEM_FAILED);
    QProcess* process = Start({});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", process));
    // The event counts: the watcher takes it whenever it starts waiting.
    sem_post(event);
    ExpectCleanExit(process);
    sem_close(event);
    sem_unlink(name.constData());
    const QString log = Log();
    EXPECT_TRUE(log.contains("Quit event received")) << log.toStdString();
    EXPECT_TRUE(log.contains("Exit steps done"));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
} // namespace
