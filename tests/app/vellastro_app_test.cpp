// The application object: command line, the single-instance messages, the start-up
// order, and the real program started as a process (register run, renderer mode, a
// second start handing its file over, quit requests through the close path).
#include "app/vellastro_app.h"

#include "app/app_command_line.h"
#include "app/app_single_instance.h"
#include "devices/comm_channel.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "fileio/picture_import.h"
#include "klang/builtins.h"
#include "klang/macro_player.h"
#include "pixels/fbuf.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "pixels/video_raster.h"
#include "support/test_env.h"
#include "video/channel_controller.h"
#include "video/tv_platform.h"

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
    QStringList unknown;
    bool help;
};

TEST(AppCommandLine, ReadsFlagsFilesAndPluginArguments)
{
    const LINE_CASE cases[] = {
        {"nothing", {}, false, false, false, false, {}, {}, {}, false},
        {"bare register", {"register"}, true, false, false, false, {}, {}, {}, false},
        {"flags any case", {"-VERBOSE", "/Renderer"}, false, true, true, false, {}, {}, {}, false},
        {"file then own flag still opens the file", {"/tmp/x.mcr", "verbose"}, false, false, true, false,
         "/tmp/x.mcr", {}, {}, false},
        {"plug-in start", {"/dde", "/hostlang=0409"}, false, false, false, true, {}, "0409", {}, false},
        {"bad hostlang ignored", {"/hostlang=zz"}, false, false, false, false, {}, {}, {}, false},
        {"unknown flag refused", {"-q", "name.kvo"}, false, false, false, false, "name.kvo", {}, {"q"}, false},
        {"unknown long flag refused", {"--rendrer"}, false, false, false, false, {}, {}, {"rendrer"}, false},
        {"shell flags are known", {"/Embedding", "/Automation"}, false, false, false, false, {}, {}, {}, false},
        {"help", {"--help"}, false, false, false, false, {}, {}, {}, true},
        {"short help", {"-h"}, false, false, false, false, {}, {}, {}, true},
        {"question mark", {"/?"}, false, false, false, false, {}, {}, {}, true},
        {"absolute path is a file", {"/work/a/b.kvo"}, false, false, false, false, "/work/a/b.kvo", {}, {}, false},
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
        EXPECT_EQ(line.unknown, c.unknown);
        EXPECT_EQ(line.help, c.help);
    }
}

// ---------------------------------------------------------------------------------------
// Single-instance messages

TEST(InstanceMessages, RoundTripAndPartialInput)
{
    INSTANCE_REQUEST request;
    request.message = instance_open_file;
    request.wparam = -5;
    request.lparam = int64_t(1) << 40;
    request.text = QStringLiteral("/tmp/Zoë title.kvo");
    const QByteArray bytes = encode_instance_request(request) + encode_instance_request(request);

    INSTANCE_REQUEST got;
    int consumed = 0;
    // Every cut short of a whole request asks for more bytes.
    const int one = int(bytes.size() / 2);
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
    auto encoded = [](uint32_t message, const QString& text) {
        INSTANCE_REQUEST request;
        request.message = message;
        request.text = text;
        return encode_instance_request(request);
    };
    QByteArray long_length = encoded(instance_activate, {});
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
        EXPECT_EQ(decode_instance_request(c.bytes, got, consumed, &error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
}

// ---------------------------------------------------------------------------------------
// Start-up in this process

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
    VELLASTRO_APP app;
    app.SetArguments({"verbose"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetMainClassName(), "VellastroMainClass");
    EXPECT_TRUE(app.IsVerbose());

    const auto& record = app.StartupRecord();
    for (size_t i = 1; i < record.size(); ++i)
        EXPECT_LT(record[i - 1].number, record[i].number);
    // The singletons in their order: language, hardware settings, manager, templates,
    // preferences, settings, video platform, channel controller and usage, undo, quit
    // watcher, then INIT.
    const int order[] = {1, 3, 6, 11, 20, 22, 23, 24, 25, 26, 28, 30, 32, 33, 35, 46, 50, 59, 61};
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i]);
        const int at = step_position(app, order[i]);
        ASSERT_GE(at, 0);
        EXPECT_EQ(record[at].result, step_done);
        if (i > 0) {
            EXPECT_GT(at, step_position(app, order[i - 1]));
        }
    }
    // The imaging record: pictures ask for the imaging library from now on.
    ASSERT_TRUE(picture_import_hooks().imaging_kit_available);
    EXPECT_TRUE(picture_import_hooks().export_filter_list);
    // The plug-in request server is made after the log and is ready at the end of the start.
    const int plugin_server = step_position(app, 7);
    const int plugin_ready = step_position(app, 60);
    ASSERT_GE(plugin_server, 0);
    ASSERT_GT(plugin_ready, plugin_server);
    EXPECT_EQ(record[plugin_server].result, step_done);
    EXPECT_EQ(record[plugin_ready].result, step_done);

    // The instance socket belongs to this user alone.
    struct stat info {};
    ASSERT_EQ(stat(instance_socket_path("VellastroMainClass").toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(picture_import_hooks().imaging_kit_available);
    const QString log = read_program_log();
    EXPECT_TRUE(log.contains("Starting Vellastro Pro, version")) << log.toStdString();
    EXPECT_FALSE(log.contains("skipped, not built yet")) << log.toStdString();
    EXPECT_TRUE(log.contains("No display: the display-size check is skipped"));
    // Movies need nothing set up, and the log says so in the step's place.
    EXPECT_TRUE(log.contains("Start-up step 19 (AVIFile): nothing to set up")) << log.toStdString();
    const int avi_file = step_position(app, 19);
    ASSERT_GE(avi_file, 0);
    EXPECT_EQ(record[avi_file].result, step_done);
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
    EXPECT_LT(log.indexOf("Starting Vellastro Pro"), log.indexOf("Vellastro Pro shutting down"));
}

// Windows post notifications (a layer added, a clock's text, a motion loaded) for the
// message loop to deliver: while the application object lives, its loop delivers them.
TEST(AppObject, PostedNotificationsAreDeliveredByTheMessageLoop)
{
    struct LISTENER : NOTIFY_TARGET {
        std::vector<uintptr_t> heard;
        intptr_t OnNotify(uint16_t, uintptr_t wparam, intptr_t) override
        {
            heard.push_back(wparam);
            return 0;
        }
    };
    constexpr uint16_t message = 60017;
    LISTENER listener;
    clock_notifier().Subscribe(message, &listener);
    {
        VELLASTRO_APP app;
        clock_notifier().Notify(nullptr, message, 1, 0, NOTIFY_CHANNEL::mode_post, nullptr);
        clock_notifier().Notify(nullptr, message, 2, 0, NOTIFY_CHANNEL::mode_post, nullptr);
        EXPECT_TRUE(listener.heard.empty()) << "delivered before the loop's turn";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(listener.heard, (std::vector<uintptr_t>{1, 2}));
        EXPECT_EQ(posted_notification_count(), 0);
    }
    // With the application object gone, nothing delivers them: they wait.
    clock_notifier().Notify(nullptr, message, 3, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(deliver_posted_notifications(), 1);
    clock_notifier().Unsubscribe(&listener);
}

TEST(AppStartup, RegisterStopsAfterTheCommandIndex)
{
    const PROCESS_STATE_KEPT kept;
    use_private_state_dir();
    VELLASTRO_APP app;
    app.SetArguments({"REGISTER"});
    EXPECT_FALSE(app.InitInstance());
    ASSERT_FALSE(app.StartupRecord().empty());
    EXPECT_EQ(app.StartupRecord().back().number, 22);
    EXPECT_EQ(step_position(app, 24), -1);   // no document manager
    EXPECT_EQ(app.ExitInstance(), 0);
    const QString log = read_program_log();
    EXPECT_TRUE(log.contains("Got the 'register' command line option. Exiting..."));
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}

TEST(AppStartup, AVideoPlatformThatDoesNotOpenEndsTheStart)
{
    // A platform that keeps its open flag clear, with or without a reason of its own.
    class CLOSED_PLATFORM final : public TV_PLATFORM {
    public:
        explicit CLOSED_PLATFORM(const QString& reason) : m_reason(reason) {}
        bool Open() override
        {
            SetErrorText(m_reason);
            return true;
        }

    private:
        QString m_reason;
    };
    const struct {
        const char* name;
        const char* reason;
        const char* shown;
    } cases[] = {
        {"a reason", "No video board answers", "No video board answers"},
        {"no reason", "", "Video initialization failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start installs hooks into this application object; the tests after it find
        // the process's own.
        const PROCESS_STATE_KEPT kept;
        use_private_state_dir();
        const QString reason = c.reason;
        set_video_platform_factory([reason]() { return std::make_unique<CLOSED_PLATFORM>(reason); });
        {
            VELLASTRO_APP app;
            EXPECT_FALSE(app.InitInstance());
            ASSERT_FALSE(app.StartupRecord().empty());
            EXPECT_EQ(app.StartupRecord().back().number, 30);
            EXPECT_EQ(app.StartupRecord().back().result, step_stop);
            EXPECT_EQ(get_channel_controller(), nullptr);
            EXPECT_NE(app.ExitInstance(), 0);
            EXPECT_EQ(get_platform(), nullptr);
        }
        set_video_platform_factory(nullptr);
        EXPECT_TRUE(read_program_log().contains(c.shown));
        QFile::remove(get_log_file().FileNames().value(0));
    }
}

TEST(AppStartup, TheDesktopStepsRunAndTheWindowComesBackWhereItWas)
{
    // The start points the idle loop's wake-up message at its main window, which goes
    // with it: the tests after this one find the process's hooks as they were.
    const PROCESS_STATE_KEPT kept;
    use_private_state_dir();
    // The settings are read at this start, not kept from another.
    release_settings();
    reset_preferences();
    const QString settings_key = ObjectRegKeyPath(QStringLiteral("settings"));
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, settings_key, true, false);
        ASSERT_TRUE(key.IsOpen());
        // A place that lies on the test's screen (800 x 800).
        key.SetText(QStringLiteral("restore_box"), QStringLiteral("(box 30 630 40 740)"));
        key.SetText(QStringLiteral("startup_window"), QStringLiteral("restored"));
    }
    {
        VELLASTRO_APP app;
        app.SetArguments({});
        ASSERT_TRUE(app.InitInstance());
        // Recent files, typeface, layouts, desktop manager, placement, status text, shell
        // entry, file types, menu, bars and layout, DDE start.
        for (int step : {17, 29, 37, 38, 39, 40, 41, 42, 47, 54, 56}) {
            SCOPED_TRACE(step);
            const int at = step_position(app, step);
            ASSERT_GE(at, 0);
            EXPECT_EQ(app.StartupRecord()[size_t(at)].result, step_done);
        }
        auto* frame = qobject_cast<MAIN_FRAME*>(app.MainFrame());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->geometry(), QRect(40, 30, 700, 600));
        EXPECT_FALSE(frame->isMaximized());
        // The start-up layout (the preference's "Style Edit") shows its windows.
        ASSERT_NE(get_layout_list(), nullptr);
        EXPECT_TRUE(get_layout_list()->IsCurrent("Style Edit"));
        EXPECT_TRUE(is_kind_shown(kind_tools, layout_channel_any));
        EXPECT_TRUE(is_kind_shown(kind_style, layout_channel_any));
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QFile entry(data + "/applications/vellastro-pro.desktop");
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        EXPECT_TRUE(text.contains("MimeType=application/x-vellastrofiletype;")) << text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(data + "/mime/packages/vellastro-pro.xml"));
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    // What the run stored stays with this test.
    release_settings();
    reset_preferences();
    SETTINGS_STORE::DeleteKey(user_root, settings_key);
    SETTINGS_STORE::DeleteKey(user_root, ObjectRegKeyPath(QStringLiteral("layout_list")));
    EXPECT_EQ(get_desktop_manager(), nullptr);
}

// ---------------------------------------------------------------------------------------
// The real program

TEST_F(ProgramRun, RegisterLogsAndExits)
{
    QProcess* process = Start({"register"});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Got the 'register' command line option. Exiting...")) << log.toStdString();
    EXPECT_FALSE(log.contains("document manager): done"));
    EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass") + ".lock"));
}

TEST_F(ProgramRun, ARuntimeFolderTooLongForASocketNameStopsTheStart)
{
    // 120 bytes of folder: the socket's name would pass the 107 a socket address holds.
    const QString deep = RuntimeDir() + "/" + QString(120 - RuntimeDir().size(), u'r');
    ASSERT_TRUE(QDir().mkpath(deep));
    m_env.insert("XDG_RUNTIME_DIR", deep);
    QProcess* process = Start({});
    EXPECT_EQ(ExitCode(process), std::optional<int>(1));
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
    EXPECT_TRUE(errors.contains("cannot make its instance socket: The socket path '" + InstancePath("VellastroMainClass") + "'"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("a socket name holds at most 107")) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(InstancePath("VellastroMainClass") + ".lock"));
}

TEST_F(ProgramRun, HelloMacroRunsHeadlessAndShutsDown)
{
    const QString sample = SamplePath("hello.mcr");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    QProcess* process = Start({sample});
    ExpectCleanExit(process);
    const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
    EXPECT_TRUE(out.contains("the log is " + m_dir.path() + "/state/vellastro-pro/")) << out.toStdString();
    const QString log = Log();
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

// A headless start that plays a macro while its profile's program runs plays the macro
// itself and ends with the macro's status: nobody sees the running one. (A start on a
// display hands its file over: tests/app/display_run_test.cpp.)
TEST_F(ProgramRun, AHeadlessSecondStartPlaysItsOwnMacro)
{
    QProcess* first = Start({});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", first));
    const QString played = Dir() + "/played.txt";
    const QString macro = WriteMacro("own.mcr", QStringLiteral("writetext \"%1\" \"played by the second start\"\n"
                                                               "1/0\n")
                                                    .arg(played));
    QProcess* second = Start({macro});
    // The macro's own failure is the run's status.
    EXPECT_EQ(ExitCode(second), std::optional<int>(1));
    const QString errors = QString::fromLocal8Bit(second->readAllStandardError());
    EXPECT_TRUE(errors.contains("is already running for this profile; this headless run plays its own macro."))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("handed over")) << errors.toStdString();
    QFile written(played);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "played by the second start");
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(Log().contains("A second start hands over the file"));
    INSTANCE_REQUEST quit;
    quit.message = instance_syscommand;
    quit.wparam = instance_sc_close;
    EXPECT_EQ(Send("VellastroMainClass", quit), std::optional<int64_t>(1));
    ExpectCleanExit(first);
}

// Two profiles (settings folders of their own) that share one runtime folder are two
// programs: started at once, each plays its own macro, sees the other's, and ends with its
// own macro's status.
TEST_F(ProgramRun, TwoProfilesStartedAtOnceEachPlayTheirOwnMacro)
{
    ProgramFolders other(Dir() + "/other");
    ASSERT_TRUE(other.IsValid());
    QProcessEnvironment other_env = other.Environment();
    other_env.insert("XDG_RUNTIME_DIR", RuntimeDir());
    // Each marks that it runs, then waits for the other's mark (the count only guards a hang).
    const auto macro = [this](const QString& name, const QString& mine, const QString& theirs, const char* end) {
        return WriteMacro(name, QStringLiteral("global $i $seen\n"
                                               "writetext \"%1\" \"%4\"\n"
                                               "$seen = \"\"\n"
                                               "for $i=1 ($i<=3000)&&($seen==\"\") $i+=1\n"
                                               "    wait 0.1\n"
                                               "    $seen = readtext \"%2\"\n"
                                               "end\n"
                                               "message_box (\"%4 saw \" %% $seen)\n"
                                               "%3\n")
                                    .arg(Dir() + "/" + mine, Dir() + "/" + theirs, QLatin1String(end),
                                         QFileInfo(name).baseName()));
    };
    const QString first_macro = macro("first.mcr", "first.mark", "second.mark", "shutdown");
    const QString second_macro = macro("second.mcr", "second.mark", "first.mark", "1/0");
    QProcess* first = Start({first_macro});
    QProcess second;
    second.setProcessEnvironment(other_env);
    second.setWorkingDirectory(Dir());
    second.start(m_program, {second_macro});
    ASSERT_TRUE(second.waitForStarted(10000));

    // The guards only stop a hang: each waits for the other's start, however slow.
    EXPECT_EQ(ExitCode(first, 360000), std::optional<int>(0));
    EXPECT_EQ(ExitCode(&second, 360000), std::optional<int>(1));
    for (QProcess* process : {first, &second})
        EXPECT_FALSE(QString::fromLocal8Bit(process->readAllStandardError()).contains("already running"));
    const auto log_of = [](const QString& root) {
        QString all;
        QDir dir(root + "/state/vellastro-pro");
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    };
    const QString first_log = log_of(Dir());
    const QString second_log = log_of(Dir() + "/other");
    EXPECT_TRUE(first_log.contains("first saw second")) << first_log.toStdString();
    EXPECT_FALSE(first_log.contains("second saw first")) << first_log.toStdString();
    EXPECT_TRUE(second_log.contains("second saw first")) << second_log.toStdString();
    EXPECT_TRUE(second_log.contains("Headless macro run: the macro stopped on an error")) << second_log.toStdString();
    EXPECT_EQ(first_log.count("Starting Vellastro Pro, version"), 1);
    EXPECT_EQ(second_log.count("Starting Vellastro Pro, version"), 1);
}

TEST_F(ProgramRun, QuitRequestGoesThroughTheClosePath)
{
    QProcess* process = Start({"verbose"});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", process));

    // Garbage on the socket is refused and leaves the program running.
    {
        QLocalSocket junk;
        junk.connectToServer(InstancePath("VellastroMainClass"));
        ASSERT_TRUE(junk.waitForConnected(2000));
        junk.write("GET / HTTP/1.0\r\n\r\n");
        junk.waitForBytesWritten(2000);
        junk.waitForDisconnected(5000);
    }
    // A system command other than close is answered 0 and does nothing.
    INSTANCE_REQUEST other;
    other.message = instance_syscommand;
    other.wparam = 0xF020;   // minimise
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
    qputenv("XDG_RUNTIME_DIR", RuntimeDir().toLocal8Bit());
    const QByteArray name = quit_semaphore_name().toLocal8Bit();
    qputenv("XDG_RUNTIME_DIR", saved);
    sem_unlink(name.constData());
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
