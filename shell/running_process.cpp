/*
 * Searches a process table laid out like /proc for a program the current user is running. The
 * search gathers the numeric folder names, sorts them, and for each one checks the owner, reads
 * the program path from the exe link and compares the file name by the shared name rule. The first
 * match ends the search. The table root is a global that later searches read, so a test that
 * changes it has to set it back, which an empty root does.
 */
#include "shell/running_process.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString g_root = QStringLiteral("/proc");

// A program file replaced or removed while it runs reads back with this mark.
const QString deleted_mark = QStringLiteral(" (deleted)");

bool all_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

bool process_name_matches(const QString& name, const QString& base_name)
{
    if (name.isEmpty())
        return false;
    // With "edit" (four characters) the whole name must be equal, so "Edit" matches and "editor"
    // does not. With "title" the prefix rule holds: "titler" matches, "Titler" does not. A file
    // name shorter than the prefix drops to the whole comparison below, where it cannot match.
    const bool prefix = name.size() > 4 && !name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
    if (prefix && base_name.size() >= name.size())
        return QStringView(base_name).left(name.size()) == name;
    return base_name.compare(name, Qt::CaseInsensitive) == 0;
}

void set_process_table_root(const QString& root)
{
    g_root = root.isEmpty() ? QStringLiteral("/proc") : root;
}

int64_t FindRunningProcess(const QString& name, const QString& alternate, QString* path)
{
    const QDir table(g_root);
    const uid_t me = getuid();
    // Lowest id first, so the oldest of several matching processes is usually found.
    std::vector<int64_t> ids;
    for (const QString& entry : table.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        bool ok = false;
        const int64_t id = entry.toLongLong(&ok);
        // toLongLong also takes signs and surrounding blanks, so the digits are checked
        // separately; an overflowing number leaves ok false.
        if (ok && all_digits(entry))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    for (const int64_t id : ids) {
        const QString entry = QString::number(id);
        const QByteArray folder = table.filePath(entry).toLocal8Bit();
        struct stat status {};
        // A process can end between the listing and this call; the failed stat then just passes
        // over it.
        if (stat(folder.constData(), &status) != 0 || status.st_uid != me)
            continue;
        // A process whose program cannot be read (a kernel thread, one that just ended) is
        // skipped.
        QString program = QFileInfo(table.filePath(entry) + QStringLiteral("/exe")).symLinkTarget();
        if (program.isEmpty())
            continue;
        // The mark comes off before the name is compared, otherwise "titler (deleted)" would fail
        // a whole-name match, and the caller's path would carry it too.
        if (program.endsWith(deleted_mark))
            program.chop(deleted_mark.size());
        const QString base_name = QFileInfo(program).fileName();
        // Both names are tried on one process before the next, so a lower id matching alternate
        // wins over a higher id matching name.
        if (process_name_matches(name, base_name) || (!alternate.isEmpty() && process_name_matches(alternate, base_name))) {
            if (path)
                *path = program;
            return id;
        }
    }
    return -1;
}
