// The real program started as a process, headless, in a private set of XDG folders and
// its own TMPDIR below a temporary directory, with a runtime folder of its own at a short
// path: its log, settings, socket and undo files are the test's to read. Processes still
// running at the end are killed.
#pragma once

#include "app/app_single_instance.h"
#include "shell/divud_app.h"
#include "support/program_folders.h"
#include "support/test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>


class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with the arguments (working directory: the test's folder);
    // in_child, when given, runs in the new process before the program (async-signal-safe
    // calls only: a limit to set, say).
    QProcess* Start(const QStringList& arguments, const std::function<void()>& in_child = {});
    // Waits until a running program listens on the socket of its main class (early in its
    // start; it answers requests once the start is through).
    bool WaitForInstance(const QString& class_name, QProcess* process);
    // One request to the program's instance socket, its answer awaited while the program
    // starts (two minutes at most); nothing when it does not answer.
    std::optional<int64_t> Send(const QString& class_name, const INSTANCE_REQUEST& request);
    // The instance socket of the test's profile and runtime folder for the class.
    QString InstancePath(const QString& class_name) const;
    // The program's log files, oldest first, as one text.
    QString Log() const;
    // The remote-callers log beside it, the same way.
    QString RemoteLog() const;
    // Waits for the end (120 s at most: only a guard against a hang) and expects a normal exit with status 0.
    static void ExpectCleanExit(QProcess* process);
    // Waits for the end: the exit status, or nothing when the program still runs after
    // the time or was ended by a signal.
    static std::optional<int> ExitCode(QProcess* process, int timeout_ms = 120000);
    // Writes a UTF-8 file into the test's folder; its path.
    QString WriteMacro(const QString& name, const QString& text);
    // The test's folder and the program's runtime, temporary and settings folders.
    QString Dir() const { return m_dir.path(); }
    QString RuntimeDir() const { return m_folders ? m_folders->Runtime() : QString(); }
    QString TempDir() const { return m_dir.path() + "/tmp"; }
    QString SettingsFile() const { return m_dir.path() + "/config/vellastro-pro/user.ini"; }
    // The names in the program's temporary folder that begin "undo".
    QStringList UndoFiles() const;
    static QString SamplePath(const QString& name) { return sample_file(name); }

    QString m_program;
    QTemporaryDir m_dir;
    std::unique_ptr<ProgramFolders> m_folders;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
