// Test entry point: points every per-user directory at a fresh temporary folder before
// anything else runs, so no test touches the real settings, and removes it at exit. The
// runtime folder, where sockets are made, lies at a short path of its own: a socket's name
// holds at most 107 bytes, whatever TMPDIR is.
#include "support/program_folders.h"
#include "support/shared_state.h"
#include "support/test_env.h"

#include "platform/guarded_application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
QString g_root;
} // namespace

namespace
{
void fail_the_running_test(const QString& text)
{
    ADD_FAILURE() << text.toStdString();
}
} // namespace

QString test_root_dir()
{
    return g_root;
}

int main(int argc, char** argv)
{
    // The floors this test program stands on register first, as the program's entry point
    // composes the program first.
    register_tested_floors();
    QTemporaryDir root(QDir::tempPath() + "/vellastro-test-XXXXXX");
    if (!root.isValid())
        return 2;
    g_root = root.path();
    const std::unique_ptr<QTemporaryDir> runtime = make_short_runtime_dir();
    if (!runtime->isValid())
        return 2;
    setenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit().constData(), 1);
    const char* subdirs[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"}};
    for (auto& entry : subdirs) {
        const QString dir = g_root + "/" + entry[1];
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv(entry[0], dir.toLocal8Bit().constData(), 1);
    }
    unsetenv("VELLASTRO_MACHINE_DIR");
    // Programs reach a bus only when a test starts one for them: never the developer's.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // VELLASTRO_TEST_SCREEN=<width>x<height> gives the offscreen platform one screen of that
    // size (tests that check what the program makes of a real screen run a copy of their
    // program with it).
    const QString screen = qEnvironmentVariable("VELLASTRO_TEST_SCREEN");
    if (const QStringList size = screen.split(QLatin1Char('x')); size.size() == 2) {
        const QString config = g_root + "/offscreen_screen.json";
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("{\"screens\": [{\"name\": \"TestScreen\", \"x\": 0, \"y\": 0, "
                                      "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBase\": 96, "
                                      "\"dpr\": 1}]}")
                           .arg(size[0].toInt())
                           .arg(size[1].toInt())
                           .toUtf8());
        file.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit().constData(), 1);
    }
    // VELLASTRO_TEST_DISPLAY=:<n> puts the windows on that X display instead (a copy of a
    // test program started on a virtual display the test made).
    if (const QString display = qEnvironmentVariable("VELLASTRO_TEST_DISPLAY"); !display.isEmpty()) {
        setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    // A widget application on the offscreen platform, of the program's own class: tests
    // drive real windows and draw text. An exception that reaches the event loop fails
    // the test it happens in (the program would log it and go on).
    GUARDED_APPLICATION app(argc, argv);
    GUARDED_APPLICATION::SetReport(fail_the_running_test);
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("VELLASTRO_TEST_LEFT_ALIVE"))
        if (::testing::TestEventListener* report = left_alive_report())
            ::testing::UnitTest::GetInstance()->listeners().Append(report);
    return RUN_ALL_TESTS();
}
