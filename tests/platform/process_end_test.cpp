// How the process ends: stop signals reach the event loop as a call, a second one forces
// the end, and an abnormal end removes the files registered for it.
#include "platform/process_end.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <functional>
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
