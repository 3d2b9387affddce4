// What the tests of remote callers share: the real program driven from outside through each
// door (the automation link on a pipe or a serial line, the session bus, a plug-in's macro
// request), each through its real transport and the program's own command runner, the
// answers as the transport gives them, and the kernel's record of what was opened in a
// folder.
#pragma once

#include "support/link_client.h"
#include "support/private_bus.h"
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace remote_callers
{
enum class TRANSPORT { link_pipe, link_serial, session_bus, plugin };

// Only a guard against a hang: every wait ends as soon as its condition holds.
constexpr int guard_ms = 120000;

inline bool wait_until(const std::function<bool()>& holds)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > guard_ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// What a transport answered: done or failed as the transport tells it, and the value or
// the error's text (the link tells its texts in the automation log, which a headless
// program writes into its own).
struct ANSWER {
    bool answered = false;
    bool done = false;
    QString text;
};

inline const QString link_pipe_name = QStringLiteral("remote_link");

class RemoteCallersProgram : public ProgramRun, public ::testing::WithParamInterface<TRANSPORT> {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        ASSERT_TRUE(m_elsewhere.isValid());
        // Macros of the macro folder that a remote caller may run by name.
        const QString macros = DataFolder() + QStringLiteral("/macros");
        ASSERT_TRUE(QDir().mkpath(macros));
        WriteFile(macros + "/nest_quiet.mcr", "global $u\nbeep\n");
        WriteFile(macros + "/nest_error.mcr", "beep\n1/0\n");
        WriteFile(macros + "/nest_late.mcr", "wait 0.2\n1/0\n");
    }
    void TearDown() override
    {
        m_peer.Close();
        if (m_cable.state() != QProcess::NotRunning) {
            m_cable.terminate();
            m_cable.waitForFinished(60000);
        }
        ProgramRun::TearDown();
    }

    QString DataFolder() const { return Dir() + QStringLiteral("/data/VellastroPro"); }
    // Files a reader would take among the settings: a list of edits and a picture.
    void PutReadablesAmongTheSettings()
    {
        const QString folder = QFileInfo(SettingsFile()).absolutePath();
        WriteFile(folder + "/list.edl",
                  "001  KV1      V     C        00:00:00:00 00:00:05:00 01:00:02:00 01:00:07:00\r\n"
                  "CLIP: from the settings.kvo\r\n");
        QFile picture(sample_file(QStringLiteral("pastel.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        WriteFile(folder + "/picture.jpg", picture.readAll());
    }
    // A second hard link of the settings file in the folder.
    QString LinkSettingsInto(const QString& folder)
    {
        const QString linked = folder + QStringLiteral("/ini.txt");
        QFile::remove(linked);
        EXPECT_EQ(::link(QFile::encodeName(SettingsFile()).constData(), QFile::encodeName(linked).constData()), 0);
        return linked;
    }
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    // The bytes of a sample file.
    static QByteArray SampleBytes(const QString& name)
    {
        QFile file(sample_file(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    // Starts the program with its transport listening and connects to it.
    void Begin()
    {
        switch (GetParam()) {
        case TRANSPORT::link_pipe: {
            m_program = Start({WriteLinkMacro(link_pipe_name)});
            const QString pipe = RuntimeDir() + QStringLiteral("/vellastro-pipe-") + link_pipe_name.toUpper();
            ASSERT_TRUE(wait_until([&] { return m_program->state() != QProcess::Running || LinkListening(); }));
            ASSERT_TRUE(m_peer.ConnectPipe(pipe)) << Log().toStdString();
            break;
        }
        case TRANSPORT::link_serial: {
            // A socat pty pair is the cable: the program opens one end as COM7, the test the other.
            const QString program_end = Dir() + QStringLiteral("/link-program");
            const QString peer_end = Dir() + QStringLiteral("/link-peer");
            m_cable.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + program_end,
                                                    QStringLiteral("pty,raw,echo=0,link=") + peer_end});
            ASSERT_TRUE(m_cable.waitForStarted()) << "socat is installed by scripts/setup.sh";
            ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(program_end) && QFileInfo::exists(peer_end); }));
            {
                QSettings settings(SettingsFile(), QSettings::IniFormat);
                settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/PortMap/COM7"),
                                  QStringLiteral("sz:") + program_end);
            }
            m_program = Start({WriteLinkMacro(QStringLiteral("COM7"))});
            ASSERT_TRUE(wait_until([&] { return m_program->state() != QProcess::Running || LinkListening(); }));
            ASSERT_TRUE(m_peer.OpenTerminal(peer_end));
            break;
        }
        case TRANSPORT::session_bus: {
            m_bus = std::make_unique<PRIVATE_BUS>();
            ASSERT_TRUE(m_bus->IsValid());
            m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->Address());
            m_program = Start({});
            m_client = m_bus->Connect();
            ASSERT_TRUE(m_client.isConnected());
            ASSERT_TRUE(wait_until([&] {
                return m_program->state() != QProcess::Running ||
                       m_client.interface()->isServiceRegistered(QStringLiteral("Kavo.AutoKavo3")).value();
            }));
            break;
        }
        case TRANSPORT::plugin:
            m_program = Start({});
            ASSERT_TRUE(WaitForInstance(QStringLiteral("VellastroMainClass"), m_program));
            break;
        }
        ASSERT_EQ(m_program->state(), QProcess::Running) << Log().toStdString();
    }

    QString WriteLinkMacro(const QString& port)
    {
        return WriteMacro(QStringLiteral("link.mcr"),
                          QStringLiteral("edit @settings automation_type=3 automation_id=1 automation_enabled=1 "
                                         "automation_hostname=\"%1\"\nautomation_init \"%1\"\n")
                              .arg(port));
    }

    bool LinkListening() const { return Log().contains(QStringLiteral("Automation: Server created through")); }

    // The text run by the remote caller, as its transport answers.
    ANSWER Run(const QString& text)
    {
        ANSWER answer;
        switch (GetParam()) {
        case TRANSPORT::link_pipe:
        case TRANSPORT::link_serial: {
            // A field of the link ends at a backslash or a line end.
            EXPECT_FALSE(text.contains(u'\\') || text.contains(u'\n')) << text.toStdString();
            const qsizetype seen = Log().size();
            if (!m_peer.Send("K\\" + text.toUtf8() + "\\\\\r\n"))
                return answer;
            const QByteArray reply = m_peer.ReadReply();
            answer.answered = reply == "*\r\n" || reply == "5002\r\n";
            answer.done = reply == "*\r\n";
            // What the automation log said of it, written before the reply went.
            const QString told = Log().mid(seen);
            const QString tag = answer.done ? QStringLiteral("Automation: Result: ") : QStringLiteral("Automation: Error: ");
            if (const qsizetype at = told.lastIndexOf(tag); at >= 0) {
                answer.text = told.mid(at + tag.size()).section(u'\n', 0, 0);
                if (answer.text.endsWith(u'\r'))
                    answer.text.chop(1);
            }
            break;
        }
        case TRANSPORT::session_bus: {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("Kavo.AutoKavo3"), QStringLiteral("/CAutoKavo3"), QStringLiteral("Kavo.AutoKavo3"),
                QStringLiteral("RunMacro"));
            call.setArguments({text});
            const QDBusMessage reply = m_client.call(call, QDBus::Block, guard_ms);
            answer.answered = reply.arguments().size() == 2;
            answer.done = reply.arguments().value(0).toInt() == 0;
            answer.text = reply.arguments().value(1).toString();
            break;
        }
        case TRANSPORT::plugin: {
            QProcess client;
            pin_tool_locale(client);
            client.start(QStringLiteral("/usr/bin/python3"),
                         {sample_file(QStringLiteral("../tests/automation/plugin_macro.py")), RuntimeDir(),
                          Dir() + QStringLiteral("/config"), text});
            if (!client.waitForFinished(guard_ms))
                return answer;
            const QJsonObject told = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
            EXPECT_FALSE(told.isEmpty()) << client.readAllStandardError().toStdString();
            answer.answered = told.contains(QStringLiteral("status"));
            answer.done = told.value(QStringLiteral("status")).toInt() == 0;
            answer.text = told.value(answer.done ? QStringLiteral("text") : QStringLiteral("error_text")).toString();
            m_plugin_process = told.value(QStringLiteral("pid")).toInteger();
            break;
        }
        }
        return answer;
    }

    // How the log names this test as the caller.
    QString CallerInLog() const
    {
        switch (GetParam()) {
        case TRANSPORT::link_pipe:
            return QStringLiteral("the automation link (\\\\.\\PIPE\\%1, process %2)")
                .arg(link_pipe_name.toUpper())
                .arg(::getpid());
        case TRANSPORT::link_serial: return QStringLiteral("the automation link (\\\\.\\COM7)");
        case TRANSPORT::session_bus:
            return QStringLiteral("the session bus (client %1, process %2)").arg(m_client.baseService()).arg(::getpid());
        case TRANSPORT::plugin: return QStringLiteral("a plug-in (host PyHost, process %1)").arg(m_plugin_process);
        }
        return QString();
    }

    // The caller shuts the program down; the settings file it leaves holds none of the texts.
    void ShutDownAndExpectSettingsWithout(const QList<QByteArray>& texts)
    {
        ASSERT_TRUE(Run(QStringLiteral("shutdown")).answered);
        ExpectCleanExit(m_program);
        QFile settings(SettingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray kept = settings.readAll();
        for (const QByteArray& text : texts)
            EXPECT_FALSE(kept.contains(text)) << text.toStdString() << " in\n" << kept.toStdString();
    }

    // The answer the program serves on with: a value through every transport.
    void ExpectAliveAndServing(const char* after)
    {
        ASSERT_EQ(m_program->state(), QProcess::Running) << "after " << after << "\n" << Log().toStdString();
        const ANSWER ping = Run(QStringLiteral("6*7"));
        EXPECT_TRUE(ping.answered && ping.done) << "after " << after;
        EXPECT_EQ(ping.text, QStringLiteral("42")) << "after " << after;
    }

    QProcess* m_program = nullptr;
    std::unique_ptr<PRIVATE_BUS> m_bus;
    QDBusConnection m_client{QString()};
    LINK_CLIENT m_peer;
    QProcess m_cable;
    qint64 m_plugin_process = 0;
    QTemporaryDir m_elsewhere;
};

inline std::string transport_name(const ::testing::TestParamInfo<TRANSPORT>& info)
{
    switch (info.param) {
    case TRANSPORT::link_pipe: return "LinkOnAPipe";
    case TRANSPORT::link_serial: return "LinkOnASerialLine";
    case TRANSPORT::session_bus: return "SessionBus";
    case TRANSPORT::plugin: return "PluginMacro";
    }
    return "Unknown";
}

// What the kernel saw done in a folder (inotify): every open, change, make and removal of
// a name in it, the folder's own opening (a listing) included.
class KERNEL_FOLDER_LOG {
public:
    explicit KERNEL_FOLDER_LOG(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                      IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                          IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF))
    {
    }
    KERNEL_FOLDER_LOG(const KERNEL_FOLDER_LOG&) = delete;
    KERNEL_FOLDER_LOG& operator=(const KERNEL_FOLDER_LOG&) = delete;
    ~KERNEL_FOLDER_LOG()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsWatching() const { return m_fd >= 0 && m_watch >= 0; }
    // What was seen since the last call: "opened <name>", "made <name>" ...
    QStringList Seen()
    {
        QStringList seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = event->len ? QFile::decodeName(event->name) : QStringLiteral("the folder");
                const std::pair<uint32_t, const char*> kinds[] = {
                    {IN_OPEN, "opened"}, {IN_MODIFY, "changed"}, {IN_ATTRIB, "changed"}, {IN_CREATE, "made"},
                    {IN_DELETE, "removed"}, {IN_MOVED_FROM, "moved away"}, {IN_MOVED_TO, "moved in"},
                    {IN_DELETE_SELF, "removed"}, {IN_MOVE_SELF, "moved away"}};
                for (const auto& [mask, what] : kinds)
                    if (event->mask & mask)
                        seen << QStringLiteral("%1 %2").arg(QLatin1String(what), name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int m_fd;
    int m_watch;
};

// A remote caller's names, followed to where they are opened. The plug-in door's frames are
// asked for as a host asks (tests/automation/plugin_render.py): of the preview graphic, or
// of a graphic the plug-in sends whole.
class RemoteCallersNames : public RemoteCallersProgram {
protected:
    // The caller's folder, and a folder outside whose name is short (the plug-in's record
    // holds a small graphic only), each with a picture; the program begun; and in the
    // caller's folder "card.kvo", whose background is the caller's picture. The graphic a
    // plug-in then sends is that one with the picture's name changed to the one outside,
    // reached by a name of its own (PlugInsPictureOutside).
    QString Inbox() const { return DataFolder() + QStringLiteral("/inbox"); }
    QString Outside() const { return Dir() + QStringLiteral("/o"); }
    static QString PlugInsPictureOutside() { return QStringLiteral("/proc/self/cwd/o/r.jpg"); }
    // Skips the test when the plug-in's graphic cannot be named to the program: the plug-in
    // record holds a file name in 260 bytes, which a deep temporary folder outgrows.
    void BeginWithAPlugInsGraphic()
    {
        if (const QByteArray name = QFile::encodeName(Inbox() + QStringLiteral("/card.kvo")); name.size() >= 260)
            GTEST_SKIP() << "the plug-in's graphic " << name.constData() << " does not fit the plug-in record's 260 bytes";
        ASSERT_TRUE(QDir().mkpath(Inbox()) && QDir().mkpath(Outside()));
        for (const QString& path : {Inbox() + "/red.jpg", Outside() + "/r.jpg"})
            WriteFile(path, SampleBytes(QStringLiteral("pastel.jpg")));
        ASSERT_NO_FATAL_FAILURE(Begin());
        for (const QString& text : {QStringLiteral("view_show preview"), QStringLiteral("@root = root"),
                                    QStringLiteral("background_shader (texture \"%1/red.jpg\" group=page)").arg(Inbox()),
                                    QStringLiteral("file_save_as \"%1/card.kvo\"").arg(Inbox())})
            ASSERT_TRUE(Run(text).done) << text.toStdString();
    }
    // The frame a host asks of the plug-in's graphic.
    ANSWER RenderThePlugInsGraphic()
    {
        return RenderForAHost({Inbox() + "/card.kvo", QStringLiteral("red.jpg"), PlugInsPictureOutside()});
    }

    // The caller makes a graphic ("bait.kvo") and a motion ("fly.mot") in its folder. A
    // plug-in's macro request shows the preview first: what must run in another window
    // goes in one request.
    void MakeGraphicAndMotion(const QString& folder)
    {
        const QList<QStringList> makings = {
            {QStringLiteral("view_show preview"),
             QStringLiteral("rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80))) layer_name=\"card\""),
             QStringLiteral("file_save_as \"%1/bait.kvo\" \"Bait\"").arg(folder)},
            {QStringLiteral("motion_list insert"), QStringLiteral("view_show motion"),
             QStringLiteral("file_save_as \"%1/fly.mot\" \"Fly\"").arg(folder)}};
        for (const QStringList& making : makings) {
            const QStringList texts = GetParam() == TRANSPORT::plugin ? QStringList{making.join(u'\n')} : making;
            for (const QString& text : texts) {
                const ANSWER answer = Run(text);
                ASSERT_TRUE(answer.answered && answer.done) << text.toStdString() << ": " << answer.text.toStdString();
            }
        }
    }
    ANSWER RenderForAHost(const QStringList& graphic = {})
    {
        ANSWER answer;
        QProcess client;
        pin_tool_locale(client);
        client.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{sample_file(QStringLiteral("../tests/automation/plugin_render.py")), RuntimeDir(),
                                 Dir() + QStringLiteral("/config"), QStringLiteral("720"), QStringLiteral("486")} +
                         graphic);
        if (!client.waitForFinished(guard_ms))
            return answer;
        const QJsonObject told = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
        EXPECT_TRUE(told.contains(QStringLiteral("status"))) << client.readAllStandardError().toStdString();
        answer.answered = told.contains(QStringLiteral("status"));
        answer.done = told.value(QStringLiteral("status")).toInt() == 0;
        answer.text = told.value(QStringLiteral("error_text")).toString();
        return answer;
    }
};
} // namespace remote_callers
