#include "support/program_run.h"
#include "support/test_env.h"

#include "klang/remote_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

void ProgramRun::SetUp()
{
    m_program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(m_program))
        GTEST_SKIP() << "the program is not built: " << m_program.toStdString();
    ASSERT_TRUE(m_dir.isValid());
    m_folders = std::make_unique<ProgramFolders>(m_dir.path());
    ASSERT_TRUE(m_folders->IsValid());
    m_env = m_folders->Environment();
}

void ProgramRun::TearDown()
{
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QProcess* ProgramRun::Start(const QStringList& arguments, const std::function<void()>& in_child)
{
    auto process = std::make_unique<QProcess>();
    if (in_child)
        process->setChildProcessModifier(in_child);
    process->setProcessEnvironment(m_env);
    process->setWorkingDirectory(m_dir.path());
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000));
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

bool ProgramRun::WaitForInstance(const QString& class_name, QProcess* process)
{
    // Start-up takes its time on a slow or busy machine: the limit only guards a hang.
    const QString path = InstancePath(class_name);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        if (process->state() == QProcess::NotRunning)
            return false;
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

std::optional<int64_t> ProgramRun::Send(const QString& class_name, const INSTANCE_REQUEST& request)
{
    // The request goes to the program of this test's profile and runtime folder, not the
    // test process's own; its start-up may still run.
    return send_instance_request_to(InstancePath(class_name), request, 120000);
}

QString ProgramRun::InstancePath(const QString& class_name) const
{
    // As the program works it out: the settings folder made first, then resolved.
    const QString settings = m_env.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/vellastro-pro");
    QDir().mkpath(settings);
    return m_env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') +
           instance_key(class_name, resolved_path(settings));
}

namespace
{
// The files of the log folder whose names begin so, oldest first (the rotated ones by
// their number, the current one last), as one text.
QString log_files_text(const QString& folder, const QString& base)
{
    const QDir dir(folder);
    QStringList names = dir.entryList({base + QStringLiteral("*.txt")}, QDir::Files);
    // "<name>.txt" is the current file, "<name>_<n>.txt" the n-th older one.
    static const QRegularExpression older(QStringLiteral("_(\\d+)\\.txt$"));
    const auto number = [](const QString& name) {
        const QRegularExpressionMatch match = older.match(name);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return number(a) > number(b); });
    QString all;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}
} // namespace

QString ProgramRun::Log() const
{
    return log_files_text(m_dir.path() + "/state/vellastro-pro", QStringLiteral("Log_"));
}

QString ProgramRun::RemoteLog() const
{
    return log_files_text(m_dir.path() + "/state/vellastro-pro", QStringLiteral("RemoteCallers"));
}

void ProgramRun::ExpectCleanExit(QProcess* process)
{
    ASSERT_TRUE(process->waitForFinished(120000)) << "still running";
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
}

std::optional<int> ProgramRun::ExitCode(QProcess* process, int timeout_ms)
{
    if (!process->waitForFinished(timeout_ms) || process->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process->exitCode();
}

QString ProgramRun::WriteMacro(const QString& name, const QString& text)
{
    const QString path = m_dir.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

QStringList ProgramRun::UndoFiles() const
{
    return QDir(TempDir()).entryList({"undo*"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The instance socket needs the program's own naming of it: it stands here, with the
// program's runs, so that a test program below the top that asks for it fails to link.
QString ProgramFolders::InstancePath(const QString& class_name) const
{
    const QString settings = m_root + QStringLiteral("/config/vellastro-pro");
    QDir().mkpath(settings);
    return Runtime() + QLatin1Char('/') + instance_key(class_name, resolved_path(settings));
}
