// What the tests that run the test host against the real program share: the program's
// instance socket reached from outside (the operator's part of a set-up), its log, waits
// that only guard against a hang, ImageMagick's count of differing pixels, and the machine
// settings that name the program's folder.
#pragma once

#include "app/app_single_instance.h"
#include "support/program_folders.h"
#include "support/tool_locale.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plugin_host_program
{
// Only guards against a hang: the program answers as soon as it can.
inline constexpr int guard_ms = 240000;

// One message on the program's instance socket and its answer; nothing when no one listens.
inline std::optional<int64_t> send_instance(const ProgramFolders& folders, uint32_t message, int64_t wparam,
                                            int64_t lparam, const QString& text = QString())
{
    const QByteArray path = folders.InstancePath().toLocal8Bit();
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

inline bool listening(const ProgramFolders& folders)
{
    const QByteArray path = folders.InstancePath().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Every log file the program wrote, as one text.
inline QString program_log(const QString& root)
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

inline bool wait_until(const std::function<bool()>& condition, int limit_ms = guard_ms)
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
inline int differing_pixels(const QString& first, const QString& second, QString* why)
{
    QStringList upright;
    for (const QString& path : {first, second}) {
        const QString turned = path + QStringLiteral(".upright.png");
        QProcess convert;
        pin_tool_locale(convert);
        convert.start(QStringLiteral("convert"), {path, QStringLiteral("-auto-orient"), turned});
        if (!convert.waitForFinished(120000) || convert.exitCode() != 0) {
            *why = QStringLiteral("convert %1: %2").arg(path, QString::fromUtf8(convert.readAllStandardError()));
            return -1;
        }
        upright << turned;
    }
    QProcess compare;
    pin_tool_locale(compare);
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), upright[0], upright[1],
                                              QStringLiteral("null:")});
    if (!compare.waitForFinished(120000) || (compare.exitCode() != 0 && compare.exitCode() != 1)) {
        *why = QString::fromUtf8(compare.readAllStandardError());
        return -1;
    }
    return int(QString::fromUtf8(compare.readAllStandardError()).split(u' ').value(0).toDouble());
}

// The machine settings' App Paths entry naming the program's folder and the straight alpha
// key, as the settings store keeps them (one INI group per key, values with their type).
// With an empty folder only the straight alpha key.
inline QString app_paths_ini(const QString& program_folder)
{
    QString text = QStringLiteral("[Software]\n");
    if (!program_folder.isEmpty())
        text += QStringLiteral("Microsoft\\Windows\\CurrentVersion\\App%20Paths\\vellastropro.exe\\Path=sz:%1/\n")
                    .arg(program_folder);
    return text + QStringLiteral("Quorvale%20Systems\\Vellastro\\KeyType=sz:alpha channel\n");
}

class PluginHostProgramTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A program the test's run left behind is closed through its own path.
        if (folders.IsValid() && listening(folders)) {
            send_instance(folders, instance_syscommand, instance_sc_close, 0);
            wait_until([&] { return !listening(folders); }, 60000);
        }
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
    }
    // The test host with its arguments, in the program's folders' environment. Its output
    // goes to files: the program it starts writes to the same descriptors, and a pipe no one
    // reads while the test waits would stop both.
    void StartHost(const QStringList& arguments)
    {
        ++runs;
        out_file = folders.Root() + QStringLiteral("/host_%1.out").arg(runs);
        err_file = folders.Root() + QStringLiteral("/host_%1.err").arg(runs);
        host.setStandardOutputFile(out_file);
        host.setStandardErrorFile(err_file);
        host.setProcessEnvironment(folders.Environment());
        host.setWorkingDirectory(folders.Root());
        host.start(QStringLiteral(VELLASTRO_PLUGIN_HOST), arguments);
        ASSERT_TRUE(host.waitForStarted(30000));
    }
    // The machine settings name the program's folder (unless told not to) and ask for
    // frames with straight alpha ("KeyType" "alpha channel", as the program writes its
    // Targa pictures: edges of letters have an alpha of 254 here); the user's turn
    // diagnostics on, so that what went wrong is on the host's standard error.
    void Configure(bool program_path = true)
    {
        const QString root = folders.Root();
        machine_ini = root + QStringLiteral("/config/vellastro-pro/machine/machine.ini");
        QDir().mkpath(root + QStringLiteral("/config/vellastro-pro/machine"));
        const QString program_folder = QFileInfo(QStringLiteral(VELLASTRO_PROGRAM)).absolutePath();
        QFile machine(machine_ini);
        ASSERT_TRUE(machine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        machine.write(app_paths_ini(program_path ? program_folder : QString()).toUtf8());
        const QString user_ini = root + QStringLiteral("/config/vellastro-pro/user.ini");
        {
            QFile user(user_ini);
            ASSERT_TRUE(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
            user.write("[Software]\nQuorvale%20Systems\\Vellastro\\DiagnosticsLevel=dword:00000001\n");
        }
        // The host's folders are among the operator's graphics folders: a plug-in reads and
        // writes its graphics nowhere else.
        QSettings user(user_ini, QSettings::IniFormat);
        user.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/preference/graphic_path"),
                      QStringLiteral("sz:\"%1\"").arg(named_files->path()));
    }
    // The host's own result lines (the program it started writes to the same output).
    QStringList HostLines() const
    {
        QFile out(out_file);
        if (!out.open(QIODevice::ReadOnly))
            return {};
        static const QStringList steps = {"initialise", "compose", "info",  "frame", "frame-unread",
                                          "forget",     "setup",   "shutdown", "frames"};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(out.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (steps.contains(line.section(u' ', 0, 0)))
                lines << line;
        return lines;
    }
    // What the host wrote, then what was written to its standard error.
    QString HostOutput() const
    {
        QFile out(out_file), err(err_file);
        const QString written = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
        const QString said = err.open(QIODevice::ReadOnly) ? QString::fromUtf8(err.readAll()) : QString();
        return written + QStringLiteral("--- stderr:\n") + said;
    }
    // QProcess learns of the end only in its own waits: the test waits without an event loop.
    bool HostEnded() { return host.state() == QProcess::NotRunning || host.waitForFinished(1); }

    ProgramFolders folders;
    // The files a host names to a plug-in lie here, at a short path whatever TMPDIR is: the
    // host's file name and the clip's record hold at most 255 and 259 characters.
    std::unique_ptr<QTemporaryDir> named_files = make_short_folder();
    QProcess host;
    QString machine_ini;
    int runs = 0;
    QString out_file, err_file;
};

} // namespace plugin_host_program
