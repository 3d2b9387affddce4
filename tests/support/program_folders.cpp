/*
 * Makes a program's private folders on disk, then builds the environment that names them. One
 * table drives both steps, so each variable in it points at a folder the constructor made. Callers
 * check IsValid() before using the environment, since a failed temporary folder leaves the root
 * empty.
 */
#include "support/program_folders.h"

#include <QDir>
#include <QFile>

namespace
{
constexpr QFileDevice::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Per-user variables and the folder each gets below the root.
const char* const homes[][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                {"XDG_STATE_HOME", "state"},   {"TMPDIR", "tmp"}};
} // namespace

ProgramFolders::ProgramFolders(const QString& root) : m_runtime(make_short_runtime_dir()), m_root(root)
{
    if (m_root.isEmpty()) {
        m_own_root = std::make_unique<QTemporaryDir>();
        m_root = m_own_root->isValid() ? m_own_root->path() : QString();
    }
    // With an empty root the paths below would start at "/", as in "/config".
    if (m_root.isEmpty())
        return;
    for (const auto& home : homes) {
        const QString path = m_root + QLatin1Char('/') + QLatin1String(home[1]);
        QDir().mkpath(path);
        // Set after mkpath, whose mode depends on the umask; this also narrows a folder that was
        // already there.
        QFile::setPermissions(path, owner_only);
    }
}

bool ProgramFolders::IsValid() const
{
    return !m_root.isEmpty() && m_runtime && m_runtime->isValid();
}

QProcessEnvironment ProgramFolders::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces inherited values: root /tmp/a gives XDG_CACHE_HOME=/tmp/a/cache.
    for (const auto& home : homes)
        environment.insert(QLatin1String(home[0]), m_root + QLatin1Char('/') + QLatin1String(home[1]));
    // Not in the table because this folder is not below the root.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("VELLASTRO_MACHINE_DIR"));
    // A program reaches a bus only when its test starts one for it.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}
