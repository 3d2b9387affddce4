/*
 * Decides by comparing cleaned absolute path text whether a file lies below the default folder or
 * a search path folder of its kind.
 */
#include "klang/preference_folders.h"

#include "core/fstring.h"
#include "klang/preference.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace
{
bool path_is_below(const QString& path, const QString& folder)
{
    // A blank folder entry contains nothing.
    if (folder.trimmed().isEmpty())
        return false;
    const QString base = QDir::cleanPath(QFileInfo(folder.trimmed()).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The closing slash keeps "/data/ab" from counting as below "/data/a"; a root such as "/"
    // already ends in one.
    return file.startsWith(base.endsWith(u'/') ? base : base + u'/');
}
} // namespace

bool path_in_preference_folders(const QString& path, int kind)
{
    PREFERENCE* preferences = current_preferences();
    if (!preferences || path.isEmpty())
        return false;
    if (path_is_below(path, preferences->GetDefaultDir(kind)))
        return true;
    QStringList folders;
    FSTRING(preferences->GetSearchPath(kind)).SplitSemicolons(folders);
    for (const QString& folder : folders)
        if (path_is_below(path, folder))
            return true;
    return false;
}
