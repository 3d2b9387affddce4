// Folder iterators over FILE_LIST and the numbered-name step of a save.

#include "shell/file_name_iter.h"

#include "core/fstring.h"
#include "shell/file_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

WILDCARD_FILE_ITERATOR::WILDCARD_FILE_ITERATOR(const QString& patterns)
{
    // The first listing uses the patterns exactly as given. m_pattern keeps only the extension of
    // the first one behind a '*', plus the later patterns, so after a Reload the list can hold
    // names that the first pattern's stem had excluded.
    const qsizetype semi = patterns.indexOf(u';');
    const QString first = semi < 0 ? patterns : patterns.left(semi);
    m_folder = FSTRING(first).ToDir(false);
    m_pattern = u'*' + FSTRING(first).ToExt();
    if (semi >= 0)
        m_pattern += patterns.mid(semi);
    m_list = std::make_unique<FILE_LIST>(patterns, QString(), QString(), file_list_default_mask);
}

WILDCARD_FILE_ITERATOR::~WILDCARD_FILE_ITERATOR() = default;

void WILDCARD_FILE_ITERATOR::Reload()
{
    // The new list starts with its cursor at -1, so a caller that wants to keep its place must set
    // it again. m_folder is put in front, so m_pattern has to come without a folder.
    m_list = std::make_unique<FILE_LIST>(m_folder + m_pattern, QString(), QString(), file_list_default_mask);
}

QString WILDCARD_FILE_ITERATOR::CurrentPath()
{
    return m_list->CurrentPath();
}

QString WILDCARD_FILE_ITERATOR::NextPath()
{
    return m_list->NextPath();
}

QString WILDCARD_FILE_ITERATOR::PrevPath()
{
    return m_list->PrevPath();
}

void WILDCARD_FILE_ITERATOR::SetPos(int index)
{
    m_list->SetCursor(index);
}

int WILDCARD_FILE_ITERATOR::GetPos()
{
    return m_list->GetCursor();
}

int WILDCARD_FILE_ITERATOR::GetCount()
{
    return m_list->GetCount();
}

void WILDCARD_FILE_ITERATOR::SetPattern(const QString& pattern)
{
    m_pattern = pattern;
    Reload();
}

int WILDCARD_FILE_ITERATOR::Find(const QString& name, int mode)
{
    return m_list->Find(name, mode);
}

QString WILDCARD_FILE_ITERATOR::GetFolder()
{
    return m_list->GetFolder();
}

int max_file_name_component(const QString& path)
{
    // Ask the nearest folder that exists; the volume decides, not the file.
    FSTRING posix(path);
    QString folder;
    if (posix.ToPosixPath()) {
        folder = FSTRING(posix).ToDir(true);
        if (folder.isEmpty())
            folder = QDir::currentPath();
        // Climbs until a folder exists: for /a/b/c with only /a present it tries /a/b, then /a. A
        // parent equal to its child ends the climb, which would otherwise never stop.
        while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
            const QString up = FSTRING(folder).ToDir(true);
            if (up == folder)
                break;
            folder = up;
        }
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 255;
    errno = 0;
    const long limit = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    // pathconf answers -1 both for an error and for no limit; either way 255 is used. The cap
    // keeps the value within int.
    return limit > 0 ? int(std::min<long>(limit, 32767)) : 255;
}

QString next_file_name(const QString& path)
{
    return next_file_name(path, max_file_name_component(path));
}

QString next_file_name(const QString& path, int max_component)
{
    QString drive, dir, name, ext;
    FSTRING(path).SplitPath(&drive, &dir, &name, &ext);
    // SplitPath strips the folder's separator; take the head of the path as it stands.
    const QString head = path.left(path.size() - name.size() - ext.size());

    // ASCII digits only, because the carry below works on the codes from '0' to '9'.
    const auto is_digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (name.isEmpty() || !is_digit(name.back())) {
        name += u'1';
    } else {
        qsizetype start = name.size();
        while (start > 0 && is_digit(name[start - 1]))
            --start;
        qsizetype i = name.size() - 1;
        // Still true after the loop when the run was all nines. clip99.pic has then become
        // clip00.pic, and the inserted 1 makes it clip100.pic, 11 characters; with a limit of 10
        // it stays clip00.pic. clip099 turns into clip100 without growing.
        bool carry = true;
        for (; i >= start && carry; --i) {
            if (name[i] == u'9') {
                name[i] = u'0';
            } else {
                name[i] = QChar(name[i].unicode() + 1);
                carry = false;
            }
        }
        // A carry out of the run makes it one digit longer, but only when the grown
        // name still fits the volume (name and extension form one component).
        if (carry && name.size() + ext.size() + 1 <= max_component)
            name.insert(start, u'1');
    }
    return head + name + ext;
}
