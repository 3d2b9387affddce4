/*
 * Keeps a single autostart file in step with the program's logon setting. AddItem composes the
 * whole text first through EntryText, then makes the folder and saves, so a refused value leaves
 * the disk untouched. Adding, removing and asking all take the path from EntryPath, which reads
 * the environment anew on each call; the class itself holds no state. Failures are reported where
 * they happen and returned as 0.
 */
#include "shell/startup_group.h"

#include "core/errors.h"
#include "klang/preference.h"
#include "platform/regular_file.h"

#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
// A desktop entry holds one key per line, so a raw break inside a value would end it and turn the
// rest into a line of its own.
bool has_line_break(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// A string value of a desktop entry: the backslash is the escape character there.
QString entry_string(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; done later, this would double the ones that the tab and space escapes
    // add.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    // Readers of the format skip blanks after the equals sign, so a leading space survives only as
    // an escape. Escaping the first is enough to protect those after it.
    if (escaped.startsWith(QLatin1Char(' ')))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

// The program as one quoted argument of Exec: quoting first, then the string escapes of
// the file itself, so a backslash in the path is written four times.
QString exec_argument(const QString& path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    quoted.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // A percent sign starts a field code in Exec, and a doubled one stands for the sign itself.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // This pass also doubles the backslashes added above: a dollar sign in the path ends up behind
    // two of them, and the reader's string unescaping leaves one for the quoting rules.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}
} // namespace

QString STARTUP_GROUP_CLIENT::AutostartFolder()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules have a relative path ignored, so it is treated like an unset
    // variable.
    const QString home = configured.isEmpty() || QDir::isRelativePath(configured)
                             ? QDir::homePath() + QStringLiteral("/.config")
                             : configured;
    return home + QStringLiteral("/autostart");
}

QString STARTUP_GROUP_CLIENT::EntryPath()
{
    return AutostartFolder() + QStringLiteral("/vellastro-pro.desktop");
}

QString STARTUP_GROUP_CLIENT::EntryText(const QString& title, const QString& command_line, const QString& directory)
{
    // The empty result is the refusal signal AddItem tests for. An empty title or directory is
    // accepted: the title gets a default and the Path line is left out.
    if (command_line.isEmpty() || has_line_break(title) || has_line_break(command_line) || has_line_break(directory))
        return QString();
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=%1\n").arg(entry_string(title.isEmpty() ? QStringLiteral("Vellastro Pro") : title));
    text += QStringLiteral("Comment=Starts when you log in\n");
    text += QStringLiteral("Exec=%1\n").arg(exec_argument(command_line));
    if (!directory.isEmpty())
        text += QStringLiteral("Path=%1\n").arg(entry_string(directory));
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text;
}

int STARTUP_GROUP_CLIENT::AddItem(const QString& title, const QString& command_line, const QString& directory)
{
    const QString text = EntryText(title, command_line, directory);
    const QString path = EntryPath();
    if (text.isEmpty()) {
        report_error(QStringLiteral("%1 to Startup: the program's name or folder cannot be written in %2")
                         .arg(title, path));
        return 0;
    }
    QString reason;
    if (!make_folder_path(AutostartFolder())) {
        reason = QStringLiteral("the folder cannot be made");
    } else {
        QString why;
        if (!save_whole_file(path, text.toUtf8(), &why))
            reason = why;
    }
    if (!reason.isEmpty()) {
        report_error(QStringLiteral("%1 to Startup: %2 could not be written (%3)").arg(title, path, reason));
        return 0;
    }
    return 1;
}

int STARTUP_GROUP_CLIENT::DeleteItem()
{
    // Nothing to remove counts as success, so turning the setting off twice reports no error.
    if (!QFileInfo::exists(EntryPath()))
        return 1;
    int error = 0;
    if (remove_file(EntryPath(), &error))
        return 1;
    report_error(QStringLiteral("Startup: %1 could not be removed (%2)")
                     .arg(EntryPath(), QString::fromLocal8Bit(std::strerror(error))));
    return 0;
}

bool STARTUP_GROUP_CLIENT::HasItem()
{
    return QFileInfo(EntryPath()).isFile();
}

namespace
{
int add_startup_group_entry(const QString& title, const QString& command_line, const QString& directory)
{
    STARTUP_GROUP_CLIENT group;
    return group.AddItem(title, command_line, directory);
}

int remove_startup_group_entry()
{
    STARTUP_GROUP_CLIENT group;
    return group.DeleteItem();
}
} // namespace

void install_startup_group_hooks()
{
    // HasItem is static and fits the hook directly; the other two need an object, which the
    // wrappers make for each call.
    set_startup_entry_hooks({STARTUP_GROUP_CLIENT::HasItem, add_startup_group_entry, remove_startup_group_entry});
}
