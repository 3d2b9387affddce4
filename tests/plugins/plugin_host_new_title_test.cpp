// The test host composes a new title through impt-qvx with no program running: the plug-in
// starts the program headless (in folders of its own), the set-up is worked from outside (a
// macro handed to the program types and saves the title, a continue ends the set-up), 17
// and the saved file's name come back, the executed frame is the program's own Targa of the
// title, and the program closes when the host shuts the plug-in down. Then, the program
// stopped, the same still is imported from the file alone.
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include "shell/app_single_instance.h"
#include "support/program_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Only guards against a hang: the program answers as soon as it can.
constexpr int guard_ms = 240000;

// One message on the program's instance socket and its answer; nothing when no one listens.
std::optional<int64_t> send_instance(const QString& runtime, uint32_t message, int64_t wparam, int64_t lparam,
                                     const QString& text = QString())
{
    const QByteArray path = (runtime + QStringLiteral("/VellastroMainClass")).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    std::optional<int64_t> result;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        INSTANCE_REQUEST request;
        request.message = message;
        request.wparam = wparam;
        request.lparam = lparam;
        request.text = text;
        const QByteArray bytes = encode_instance_request(request);
        timeval timeout{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char answer[12];
        if (::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
            ::recv(fd, answer, sizeof answer, MSG_WAITALL) == 12) {
            int64_t value = 0;
            std::memcpy(&value, answer + 4, 8);
            result = value;
        }
    }
    ::close(fd);
    return result;
}

bool listening(const QString& runtime)
{
    const QByteArray path = (runtime + QStringLiteral("/VellastroMainClass")).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Every log file the program wrote, as one text.
QString program_log(const QString& root)
{
    QString text;
    QDirIterator files(root + QStringLiteral("/state"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool wait_until(const std::function<bool()>& condition, int limit_ms = guard_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit_ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// ImageMagick's count of differing pixels, both pictures turned upright first (a Targa
// stored bottom row first is read with its rows as stored by ImageMagick 6).
int differing_pixels(const QString& first, const QString& second, QString* why)
{
    QStringList upright;
    for (const QString& path : {first, second}) {
        const QString turned = path + QStringLiteral(".upright.png");
        QProcess convert;
        convert.start(QStringLiteral("convert"), {path, QStringLiteral("-auto-orient"), turned});
        if (!convert.waitForFinished(120000) || convert.exitCode() != 0) {
            *why = QStringLiteral("convert %1: %2").arg(path, QString::fromUtf8(convert.readAllStandardError()));
            return -1;
        }
        upright << turned;
    }
    QProcess compare;
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), upright[0], upright[1],
                                              QStringLiteral("null:")});
    if (!compare.waitForFinished(120000) || (compare.exitCode() != 0 && compare.exitCode() != 1)) {
        *why = QString::fromUtf8(compare.readAllStandardError());
        return -1;
    }
    return int(QString::fromUtf8(compare.readAllStandardError()).split(u' ').value(0).toDouble());
}

// The machine settings' App Paths entry naming the program's folder, as the settings store
// keeps it (one INI group per key, values with their type).
QString app_paths_ini(const QString& program_folder)
{
    return QStringLiteral("[Software]\n"
                          "Microsoft\\Windows\\CurrentVersion\\App%20Paths\\vellastropro.exe\\Path=sz:%1/\n")
        .arg(program_folder);
}

class PluginHostNewTitle : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A program the test's run left behind is closed through its own path.
        if (folders.IsValid() && listening(folders.Runtime())) {
            send_instance(folders.Runtime(), instance_syscommand, instance_sc_close, 0);
            wait_until([&] { return !listening(folders.Runtime()); }, 60000);
        }
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
    }
    void StartHost(const QStringList& steps)
    {
        host.setProcessEnvironment(folders.Environment());
        host.setWorkingDirectory(folders.Root());
        host.start(QStringLiteral(VELLASTRO_PLUGIN_HOST),
                   QStringList{QStringLiteral("import"), QStringLiteral(VELLASTRO_IMPT_QVX)} + steps);
        ASSERT_TRUE(host.waitForStarted(30000));
    }
    QString HostOutput()
    {
        return QString::fromUtf8(host.readAllStandardOutput()) + QStringLiteral("--- stderr:\n") +
               QString::fromUtf8(host.readAllStandardError());
    }
    bool HostEnded() { return host.state() == QProcess::NotRunning; }

    ProgramFolders folders;
    QProcess host;
};

TEST_F(PluginHostNewTitle, ANewTitleComposedThroughImptQvxThenImportedWithTheProgramStopped)
{
    ASSERT_TRUE(folders.IsValid());
    for (const char* tool : {"convert", "compare"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    const QString root = folders.Root();
    const QString work = root + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString program_folder = QFileInfo(QStringLiteral(VELLASTRO_PROGRAM)).absolutePath();
    const QString machine_ini = root + QStringLiteral("/config/vellastro-pro/machine/machine.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(machine_ini).absolutePath()));
    {
        QFile ini(machine_ini);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(app_paths_ini(program_folder).toUtf8());
    }
    // The INI as the plug-ins' own reader sees it.
    ASSERT_EQ(plugin_client::ini_setting(app_paths_ini(program_folder).toStdString(),
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vellastropro.exe",
                                         "Path")
                  .value_or("<none>"),
              (program_folder + QStringLiteral("/")).toStdString());
    ASSERT_FALSE(listening(folders.Runtime()));

    const QString title = work + QStringLiteral("/new_title.qvx");
    const QString targa = work + QStringLiteral("/new_title.tga");
    const QString host_frame = work + QStringLiteral("/host_frame.tga");
    const QString macro = work + QStringLiteral("/compose.mcr");
    {
        // An opaque title: a background colour under white text. The Targa first, so that the
        // graphic's own file is the last one saved.
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("background_shader (rgb 0 75 75)\n"
                                  "field box=(fbox 120 -40 -300 300) look=(look (face @white)) "
                                  "font=(font \"DejaVu Sans\" size=56. bold=1) string=\"A new title\" "
                                  "layer_name=\"Title\"\n"
                                  "file_save_as \"%1\"\nfile_save_as \"%2\"\n")
                       .arg(targa, title)
                       .toUtf8());
    }

    // The plug-ins' diagnostics on: what went wrong is on the host's standard error.
    const QString user_ini = root + QStringLiteral("/config/vellastro-pro/user.ini");
    {
        QFile ini(user_ini);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Software]\nQuorvale%20Systems\\Vellastro\\DiagnosticsLevel=dword:00000001\n");
    }
    // The first frame only the program can give (the clip's record before its header was
    // read); the second is the still the file holds.
    const QString executed = work + QStringLiteral("/executed.tga");
    // The editor offers its timeline's picture: the set-up carries it, the saved title does not.
    StartHost({QStringLiteral("background"), QStringLiteral("new-title"), QStringLiteral("info"), QStringLiteral("frame-unread"),
               QStringLiteral("720"), QStringLiteral("486"), executed, QStringLiteral("frame"), QStringLiteral("720"),
               QStringLiteral("486"), host_frame});
    // The plug-in started the program and its set-up was taken.
    ASSERT_TRUE(wait_until([&] { return HostEnded() || program_log(root).contains(QStringLiteral("Ext setup request")); }))
        << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    ASSERT_TRUE(listening(folders.Runtime()));

    // The operator's part, from outside: the macro saves the title, the continue ends it.
    ASSERT_EQ(send_instance(folders.Runtime(), instance_open_file, 0, 0, macro).value_or(-1), 1);
    ASSERT_TRUE(wait_until([&] { return HostEnded() || (QFileInfo::exists(title) && QFileInfo::exists(targa)); }))
        << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    EXPECT_EQ(send_instance(folders.Runtime(), instance_plugin_request, 20, 0).value_or(-1), 1);

    ASSERT_TRUE(wait_until([&] { return HostEnded(); })) << program_log(root).toStdString();
    const QString output = HostOutput();
    EXPECT_EQ(host.exitCode(), 0) << output.toStdString();
    const QStringList lines = output.split(u'\n');
    ASSERT_GE(lines.size(), 6) << output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("initialise 0"));
    EXPECT_EQ(lines[1], QStringLiteral("compose 17 ") + title) << output.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("info 0 720 486 1")) << output.toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("frame-unread 0")) << output.toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("frame 0")) << output.toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("shutdown 0")) << output.toStdString();
    // Every frame the editor rendered for the background was given back.
    EXPECT_FALSE(output.contains(QStringLiteral("frames left"))) << output.toStdString();
    QString why;
    EXPECT_EQ(differing_pixels(targa, executed, &why), 0) << why.toStdString();
    EXPECT_EQ(differing_pixels(targa, host_frame, &why), 0) << why.toStdString();
    // The program that the plug-in started closes with it.
    EXPECT_TRUE(wait_until([&] { return !listening(folders.Runtime()); }, 120000));

    // The program stopped and not to be found: the saved still of the requested size comes
    // from the file alone.
    ASSERT_TRUE(QFile::remove(machine_ini));
    const QString local_frame = work + QStringLiteral("/local_frame.tga");
    StartHost({QStringLiteral("clip"), title, QStringLiteral("info"), QStringLiteral("frame"), QStringLiteral("720"),
               QStringLiteral("486"), local_frame});
    ASSERT_TRUE(wait_until([&] { return HostEnded(); }));
    const QString local_output = HostOutput();
    EXPECT_TRUE(local_output.startsWith(QStringLiteral("initialise 0\ninfo 0 720 486 1\nframe 0\nshutdown 0\n")))
        << local_output.toStdString();
    EXPECT_EQ(differing_pixels(targa, local_frame, &why), 0) << why.toStdString();
    EXPECT_FALSE(listening(folders.Runtime()));
}
} // namespace
