// Folders of the run's own for a benchmark that starts the program or its language: the
// settings, data, state and cache folders, the runtime folder (where a running program's
// single-instance socket lives; mode 0700) and TMPDIR (undo files) all point below one
// temporary folder while the object lives. A copy of the program the user has running is
// never reached, and nothing of the user's is read or written.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

class BENCH_FOLDERS {
public:
    BENCH_FOLDERS()
    {
        const char* const folders[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                          {"XDG_STATE_HOME", "state"},   {"XDG_CACHE_HOME", "cache"},
                                          {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}};
        for (const auto& [variable, name] : folders) {
            const QString path = QDir(m_root.path()).absoluteFilePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            setenv(variable, path.toLocal8Bit().constData(), 1);
        }
        unsetenv("VELLASTRO_MACHINE_DIR");
    }
    BENCH_FOLDERS(const BENCH_FOLDERS&) = delete;
    BENCH_FOLDERS& operator=(const BENCH_FOLDERS&) = delete;
    QString Path() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};
