// How the process ends: stop signals reach the event loop as a call, a second one forces
// the end, an abnormal end removes the files registered for it, and a file-size limit
// ends no process.
#include "platform/process_end.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <gtest/gtest.h>

namespace
{
QString make_file(const QString& name)
{
    const QString path = test_root_dir() + "/process_end/" + name;
    QDir().mkpath(test_root_dir() + "/process_end");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

// The death tests below run their statement in a forked copy of this process, which
// sees the files this one made (a re-executed copy would run in folders of its own).
class FORKED_DEATH_TESTS {
public:
    FORKED_DEATH_TESTS() : m_style(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FORKED_DEATH_TESTS() { GTEST_FLAG_SET(death_test_style, m_style); }

private:
    std::string m_style;
};

// In the forked child: a 4 KB file-size limit (and no core file), then 8 KB written to a
// fresh file. Exits 0 when the write failed with EFBIG and the process lived on.
[[noreturn]] void write_past_a_file_size_limit(const QByteArray& path)
{
    const struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const struct rlimit limit {4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(2);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        ::_exit(3);
    static char bytes[8192];
    ssize_t written = ::write(fd, bytes, sizeof bytes);   // stops short at the limit
    if (written >= 0 && written < ssize_t(sizeof bytes))
        written = ::write(fd, bytes, sizeof bytes - size_t(written));
    ::_exit(written < 0 && errno == EFBIG ? 0 : 1);
}

// Runs the event loop until the condition holds (the limit only guards a hang).
bool loop_until(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}
} // namespace

TEST(ProcessEnd, AnAbnormalEndRemovesTheRegisteredFilesOnly)
{
    FORKED_DEATH_TESTS forked;
    const QString registered = make_file("socket");
    const QString withdrawn = make_file("lock");
    const QString never = make_file("document");
    EXPECT_EXIT(
        {
            add_abnormal_end_file(registered);
            add_abnormal_end_file(withdrawn);
            add_abnormal_end_file(registered);   // twice is once
            remove_abnormal_end_file(withdrawn);
            end_process_abnormally(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(QFile::exists(registered));
    EXPECT_TRUE(QFile::exists(withdrawn));
    EXPECT_TRUE(QFile::exists(never));
}

// A lock registered before it is tried goes only while it is this process's own (its id on
// the first line): what another process holds, or anything else standing at its path,
// stays. Each row's file is made by the process that ends.
TEST(ProcessEnd, ARegisteredLockGoesOnlyWhileItNamesThisProcess)
{
    FORKED_DEATH_TESTS forked;
    const auto write_text = [](const QByteArray& path, const QByteArray& text) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
            ::_exit(9);
        ::close(fd);
    };
    const auto id = [](pid_t pid) { return QByteArray::number(qint64(pid)); };
    const struct {
        const char* name;
        std::function<void(const QByteArray& path)> make;
        bool removed;
    } rows[] = {
        {"its own lock", [&](const QByteArray& p) { write_text(p, id(::getpid()) + "\nVellastroPro\nhost\n"); },
         true},
        {"another process's lock", [&](const QByteArray& p) { write_text(p, id(::getppid()) + "\nVellastroPro\n"); },
         false},
        {"its id with more digits after it", [&](const QByteArray& p) { write_text(p, id(::getpid()) + "7\n"); }, false},
        {"its id without the line end", [&](const QByteArray& p) { write_text(p, id(::getpid())); }, false},
        {"an empty file", [&](const QByteArray& p) { write_text(p, ""); }, false},
        {"a pipe", [](const QByteArray& p) { ::mkfifo(p.constData(), 0600); }, false},
        {"a link to its own lock",
         [&](const QByteArray& p) {
             write_text(p + ".target", id(::getpid()) + "\n");
             if (::symlink((p + ".target").constData(), p.constData()) != 0)
                 ::_exit(9);
         },
         false},
    };
    QDir().mkpath(test_root_dir() + "/process_end");
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray path = QFile::encodeName(test_root_dir() + QStringLiteral("/process_end/lock-%1").arg(++n));
        ::unlink(path.constData());
        EXPECT_EXIT(
            {
                row.make(path);
                add_abnormal_end_lock_file(QFile::decodeName(path));
                end_process_abnormally(3);
            },
            ::testing::ExitedWithCode(3), "");
        struct stat facts {};
        EXPECT_EQ(::lstat(path.constData(), &facts) != 0, row.removed);
    }
}

TEST(ProcessEnd, RegistrationIsBounded)
{
    // Sixteen at a time; a path too long for the fixed storage is refused.
    QStringList paths;
    for (int i = 0; i < 16; ++i) {
        paths << QStringLiteral("/nowhere/file-%1").arg(i);
        EXPECT_TRUE(add_abnormal_end_file(paths.last())) << i;
    }
    EXPECT_FALSE(add_abnormal_end_file("/nowhere/one-too-many"));
    remove_abnormal_end_file(paths.takeFirst());
    EXPECT_TRUE(add_abnormal_end_file("/nowhere/one-too-many"));
    paths << "/nowhere/one-too-many";
    EXPECT_FALSE(add_abnormal_end_file("/" + QString(5000, u'x')));
    for (const QString& path : paths)
        remove_abnormal_end_file(path);
}

TEST(ProcessEnd, StopSignalsReachTheEventLoop)
{
    QList<int> received;
    install_stop_signal_handler([&received](int signal) { received << signal; });
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        ASSERT_EQ(std::raise(c.signal), 0);
        EXPECT_TRUE(loop_until([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received, QList<int>({c.signal}));
        // The program refused the close: the next signal asks again.
        rearm_stop_signals();
    }
    uninstall_stop_signal_handler();
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(ProcessEnd, ASecondStopSignalForcesTheEndAndRemovesTheFiles)
{
    FORKED_DEATH_TESTS forked;
    const QString lock = make_file("stuck.lock");
    EXPECT_EXIT(
        {
            install_stop_signal_handler([](int) {});
            add_abnormal_end_file(lock);
            std::raise(SIGTERM);   // asked: the program is on its way out (or stuck)
            std::raise(SIGTERM);   // asked again before it rearmed
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_FALSE(QFile::exists(lock));
}

TEST(ProcessEnd, AWritePastAFileSizeLimitFailsAndTheProcessLivesOn)
{
    FORKED_DEATH_TESTS forked;
    QDir().mkpath(test_root_dir() + "/process_end");
    const QByteArray path = QFile::encodeName(test_root_dir() + "/process_end/limited");
    // The system's own handling ends the process: the work in memory would be lost.
    EXPECT_EXIT(write_past_a_file_size_limit(path), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EXIT(
        {
            install_file_size_limit_handler();
            write_past_a_file_size_limit(path);
        },
        ::testing::ExitedWithCode(0), "");

    // Installed here too, and put back.
    install_file_size_limit_handler();
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_NE(now.sa_handler, SIG_IGN);
    uninstall_file_size_limit_handler();
    sigaction(SIGXFSZ, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
