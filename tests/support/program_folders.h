// Folders of its own for a program a test starts: settings, data, cache, state and
// temporary folders below one folder, and a runtime folder (sockets) at a short path of
// its own, since a socket's name holds at most 107 bytes whatever TMPDIR is.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private folder (mode 0700) at a short path, removed with the object: for files a test
// names in a field of fixed room (a plug-in record's 260-byte file name, a host's 255
// characters, a block's text area), which a folder below a deep TMPDIR would not fit.
std::unique_ptr<QTemporaryDir> make_short_folder();
// A private runtime folder (mode 0700) at a short path, removed with the object.
std::unique_ptr<QTemporaryDir> make_short_runtime_dir();

class ProgramFolders {
public:
    // The folders go below root, which must exist; empty: a new temporary folder.
    explicit ProgramFolders(const QString& root = QString());
    bool IsValid() const;
    QString Root() const { return m_root; }
    QString Runtime() const { return m_runtime ? m_runtime->path() : QString(); }
    // The test's environment with every per-user folder pointed at these, the offscreen
    // platform and no machine settings folder.
    QProcessEnvironment Environment() const;
    // The instance socket a program run in these folders listens on (its settings folder
    // is made, as the program makes it). With the program's runs (program_run.cpp): only a
    // test program that links the top has it.
    QString InstancePath(const QString& class_name = QStringLiteral("VellastroMainClass")) const;

private:
    std::unique_ptr<QTemporaryDir> m_own_root;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_root;
};
