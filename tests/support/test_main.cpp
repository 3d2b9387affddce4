// Test entry point: points every per-user directory at a fresh temporary folder before
// anything else runs, so no test touches the real settings, and removes it at exit.
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
QString g_root;
}

QString test_root_dir()
{
    return g_root;
}

int main(int argc, char** argv)
{
    QTemporaryDir root(QDir::tempPath() + "/vellastro-test-XXXXXX");
    if (!root.isValid())
        return 2;
    g_root = root.path();
    const char* subdirs[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
                                {"TMPDIR", "tmp"}};
    for (auto& entry : subdirs) {
        const QString dir = g_root + "/" + entry[1];
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv(entry[0], dir.toLocal8Bit().constData(), 1);
    }
    unsetenv("VELLASTRO_MACHINE_DIR");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A widget application on the offscreen platform: tests drive real windows and draw text.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
