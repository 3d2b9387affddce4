// What the sheet tests share: the lines learned while a test records (separators as
// blanks, blanks folded) and the folder their pictures are kept in, the build folder's
// test-output.
#pragma once

#include "klang/command_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

namespace sheet_test
{
inline QStringList& learned()
{
    static QStringList lines;
    return lines;
}

// While it lives, the lines learned while recording is on collect in learned(); recording
// starts on. The registry's hooks are put back after.
class LEARNING_SCOPE {
public:
    LEARNING_SCOPE() : m_saved(command_registry_hooks())
    {
        COMMAND_REGISTRY_HOOKS registry = m_saved;
        registry.recording = [] { return on(); };
        registry.learn_line = [](const QString& line) {
            QString text = line;
            text.replace(QChar(4), QChar(' '));
            learned() << text.simplified();
        };
        set_command_registry_hooks(registry);
        on() = true;
        learned().clear();
    }
    ~LEARNING_SCOPE()
    {
        set_command_registry_hooks(m_saved);
        on() = false;
        learned().clear();
    }
    LEARNING_SCOPE(const LEARNING_SCOPE&) = delete;
    LEARNING_SCOPE& operator=(const LEARNING_SCOPE&) = delete;
    static bool& on()
    {
        static bool recording = false;
        return recording;
    }

private:
    COMMAND_REGISTRY_HOOKS m_saved;
};

inline QString output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}
} // namespace sheet_test
