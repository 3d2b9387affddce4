// The path operations of FSTRING. They work on the text alone (no file is looked at),
// except the drive translations, which read the drive map in the settings store.

#include "core/fstring.h"

#include "core/choice.h"
#include "core/errors.h"
#include "platform/settings_store.h"

namespace
{
bool is_sep(QChar c)
{
    return c == u'/' || c == u'\\';
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "X:" only with a letter: a POSIX name such as "1:2" has no drive.
qsizetype drive_length(QStringView path)
{
    return path.size() >= 2 && path[1] == u':' && is_ascii_letter(path[0]) ? 2 : 0;
}

// Text in Windows form gets its separators back as backslashes.
QChar separator_of(QStringView text)
{
    if (drive_length(text) > 0 || (text.contains(u'\\') && !text.contains(u'/')))
        return u'\\';
    return u'/';
}

bool is_root(QStringView text)
{
    if (text.size() == 1)
        return is_sep(text[0]);
    return text.size() == 3 && drive_length(text) == 2 && is_sep(text[2]);
}

QString strip_separator(QString dir)
{
    if (!dir.isEmpty() && is_sep(dir.back()) && !is_root(dir))
        dir.chop(1);
    return dir;
}

struct PATH_PARTS {
    QString drive;
    QString dir;    // with its trailing separator, as it stands in the path
    QString name;
    QString ext;    // with its dot
};

PATH_PARTS split_parts(QStringView path)
{
    PATH_PARTS parts;
    const qsizetype drive = drive_length(path);
    parts.drive = path.left(drive).toString();
    qsizetype last = -1;
    for (qsizetype i = path.size() - 1; i >= drive; --i) {
        if (is_sep(path[i])) {
            last = i;
            break;
        }
    }
    const qsizetype file_start = last >= 0 ? last + 1 : drive;
    parts.dir = path.mid(drive, file_start - drive).toString();
    const QStringView file = path.mid(file_start);
    // A leading dot names a hidden file, and "." and ".." name folders: no extension.
    const qsizetype dot = file.lastIndexOf(u'.');
    bool all_dots = true;
    for (const QChar c : file)
        all_dots = all_dots && c == u'.';
    if (dot > 0 && !all_dots) {
        parts.name = file.left(dot).toString();
        parts.ext = file.mid(dot).toString();
    } else {
        parts.name = file.toString();
    }
    return parts;
}

bool same_char(QChar a, QChar b)
{
    return a == b || (is_sep(a) && is_sep(b));
}

// Names compare case-sensitively, '\' and '/' alike; only a drive letter ignores case.
bool same_char_at(QStringView a, QStringView b, qsizetype i)
{
    if (i == 0 && drive_length(a) && drive_length(b))
        return a[0].toUpper() == b[0].toUpper();
    return same_char(a[i], b[i]);
}

bool same_path_text(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same_char_at(a, b, i))
            return false;
    return true;
}

// Length of the part of the path that the folder covers, ending at a component boundary
// ("/mnt/share" covers "/mnt/share/x" but not "/mnt/shared"); -1 when it does not.
qsizetype folder_prefix(QStringView path, QStringView folder)
{
    while (folder.size() > 1 && is_sep(folder.back()) && !is_root(folder))
        folder.chop(1);
    if (folder.isEmpty() || path.size() < folder.size())
        return -1;
    for (qsizetype i = 0; i < folder.size(); ++i)
        if (!same_char_at(path, folder, i))
            return -1;
    if (path.size() == folder.size() || is_sep(folder.back()) || is_sep(path[folder.size()]))
        return folder.size();
    return -1;
}

QString join_dirs(const QString& base, const QString& dir, QChar sep)
{
    if (dir.isEmpty())
        return base;
    if (base.isEmpty())
        return dir;
    const bool base_ends = is_sep(base.back());
    const bool dir_starts = is_sep(dir.front());
    if (base_ends && dir_starts)
        return base + dir.mid(1);
    if (base_ends || dir_starts)
        return base + dir;
    return base + sep + dir;
}

// The folder mapped to a drive letter; empty when none. Only an absolute folder counts.
QString mapped_folder(QChar letter)
{
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(drive_map_key), false, true);
    if (!key.IsOpen())
        return QString();
    const QString folder = key.GetText(QString(letter.toUpper())).value_or(QString());
    return folder.startsWith(u'/') ? folder : QString();
}

// The folder followed by the rest of a path, with '/' separators. The rest is taken as
// rooted at the folder, the drive's root: "." is dropped and ".." climbs no higher than
// the folder itself (on the drive, "C:\.." is "C:\").
QString under_folder(QString folder, QStringView rest)
{
    QStringList parts;
    for (const QString& part : rest.toString().replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    const QString tail = parts.join(u'/');
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (tail.isEmpty())
        return folder;
    return folder.endsWith(u'/') ? folder + tail : folder + u'/' + tail;
}

bool is_network_form(const FSTRING& path)
{
    return path.startsWith(u'/') || path.IsUnc();
}
}

// ---- predicates ----

bool FSTRING::IsUnc() const
{
    return size() >= 2 && ((at(0) == u'\\' && at(1) == u'\\') || (at(0) == u'/' && at(1) == u'/'));
}

bool FSTRING::IsAbsolutePath() const
{
    if (startsWith(u'/') || IsUnc())
        return true;
    return size() >= 3 && drive_length(*this) == 2 && is_sep(at(2));
}

bool FSTRING::IsRootPath() const
{
    return is_root(*this);
}

bool FSTRING::HasDot() const
{
    return contains(u'.');
}

bool FSTRING::HasDrive() const
{
    return drive_length(*this) > 0;
}

// ---- parts ----

FSTRING& FSTRING::ToDrive()
{
    QString::operator=(split_parts(*this).drive);
    return *this;
}

FSTRING& FSTRING::ToFileName()
{
    const PATH_PARTS parts = split_parts(*this);
    QString::operator=(parts.name + parts.ext);
    return *this;
}

FSTRING& FSTRING::ToName()
{
    QString::operator=(split_parts(*this).name);
    return *this;
}

FSTRING& FSTRING::ToExt()
{
    QString::operator=(split_parts(*this).ext);
    return *this;
}

FSTRING& FSTRING::ToDir(bool strip)
{
    const PATH_PARTS parts = split_parts(*this);
    const QString dir = parts.drive + parts.dir;
    QString::operator=(strip ? strip_separator(dir) : dir);
    return *this;
}

FSTRING& FSTRING::ToDirNoDrive(bool strip)
{
    const QString dir = split_parts(*this).dir;
    QString::operator=(strip ? strip_separator(dir) : dir);
    return *this;
}

FSTRING& FSTRING::ToFileTitle()
{
    return ToFileName();
}

bool FSTRING::SetExt(QStringView extension)
{
    const PATH_PARTS parts = split_parts(*this);
    if (parts.name.isEmpty())
        return false;
    QString path = parts.drive + parts.dir + parts.name;
    if (!extension.isEmpty() && extension.front() != u'.')
        path += u'.';
    path += extension;
    QString::operator=(path);
    return true;
}

bool FSTRING::DirEquals(QStringView other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    const FSTRING dir = FSTRING(*this).ToDir(true);
    return !dir.isEmpty() && same_path_text(dir, strip_separator(other.toString()));
}

void FSTRING::SplitBaseDir(QString* drive, QString* dir) const
{
    const PATH_PARTS parts = split_parts(*this);
    // The base names a folder: its last component is a folder name, dots and all.
    QString folder = strip_separator(parts.dir);
    const QString last = parts.name + parts.ext;
    if (!last.isEmpty()) {
        if (folder.isEmpty() || !is_sep(folder.back()))
            folder += separator_of(*this);
        folder += last;
    }
    if (drive)
        *drive = parts.drive;
    if (dir)
        *dir = folder;
}

void FSTRING::SplitPath(QString* drive, QString* dir, QString* name, QString* extension) const
{
    const PATH_PARTS parts = split_parts(*this);
    if (drive)
        *drive = parts.drive;
    if (dir)
        *dir = strip_separator(parts.dir);
    if (name)
        *name = parts.name;
    if (extension)
        *extension = parts.ext;
}

// ---- joining ----

bool FSTRING::MakeAbsolutePath(const QString& base, const QString& path, bool join)
{
    const FSTRING full_base(base);
    const FSTRING relative(path);
    if (relative.IsAbsolutePath()) {
        QString::operator=(path);
        return true;
    }
    // Only an absolute base makes a full path; an empty or relative one would quietly
    // turn the result into a path from the root.
    if (!full_base.IsAbsolutePath())
        return false;
    QString base_drive, base_dir;
    full_base.SplitBaseDir(&base_drive, &base_dir);
    QString drive, dir, name, ext;
    relative.SplitPath(&drive, &dir, &name, &ext);
    if (!drive.isEmpty()) {
        if (drive.compare(base_drive, Qt::CaseInsensitive) != 0 || full_base.IsUnc())
            return false;
    } else {
        drive = base_drive;
    }
    const QChar sep = separator_of(base);
    if (join)
        dir = join_dirs(base_dir, dir, sep);
    else if (dir.isEmpty())
        dir = base_dir;
    QString result = drive;
    if (dir.isEmpty() || !is_sep(dir.front()))
        result += sep;
    result += dir;
    if (!is_sep(result.back()))
        result += sep;
    QString::operator=(result + name + ext);
    return true;
}

bool FSTRING::MakeRelativePath(QStringView base)
{
    if (!IsAbsolutePath() || base.isEmpty())
        return false;
    const qsizetype covered = folder_prefix(*this, base);
    if (covered < 0 || covered >= size())
        return false;
    const qsizetype start = is_sep(at(covered)) ? covered + 1 : covered;
    if (start >= size())
        return false;
    remove(0, start);
    return true;
}

bool FSTRING::PrependDir(QStringView directory)
{
    // A drive-relative "X:name" cannot be put below another folder.
    if (isEmpty() || directory.isEmpty() || IsAbsolutePath() || HasDrive())
        return false;
    QString rest = *this;
    if (rest.startsWith(u'\\'))
        rest.remove(0, 1);
    QString path = directory.toString();
    if (!is_sep(path.back()))
        path += separator_of(directory);
    QString::operator=(path + rest);
    return true;
}

// ---- drive translation ----

bool FSTRING::GetConnection(QStringView drive)
{
    if (drive.isEmpty() || !is_ascii_letter(drive[0]) || (drive.size() > 1 && drive[1] != u':'))
        return false;
    const QString folder = mapped_folder(drive[0]);
    if (folder.isEmpty())
        return false;
    QString::operator=(folder);
    return true;
}

bool FSTRING::DriveToUnc()
{
    if (isEmpty() || is_network_form(*this))
        return true;
    if (!IsAbsolutePath())
        return false;
    const QString folder = mapped_folder(at(0));
    if (folder.isEmpty())
        return false;
    QString::operator=(under_folder(folder, QStringView(*this).mid(3)));
    return true;
}

bool FSTRING::FindMappedDrive(QStringView path)
{
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(drive_map_key), false, true);
    if (!key.IsOpen() || path.isEmpty())
        return false;
    QChar best;
    qsizetype best_length = -1;
    QStringList names = key.ValueNames();
    names.sort(Qt::CaseInsensitive);
    for (const QString& name : names) {
        if (name.size() != 1 || !is_ascii_letter(name[0]))
            continue;
        const QString folder = mapped_folder(name[0]);
        if (folder.isEmpty())
            continue;
        // The deepest folder wins: with C at "/" and D at "/data", "/data/x" is on D.
        const qsizetype covered = folder_prefix(path, folder);
        if (covered > best_length) {
            best_length = covered;
            best = name[0].toUpper();
        }
    }
    if (best_length < 0)
        return false;
    QString::operator=(QString(best) + u':');
    return true;
}

bool FSTRING::UncToDrive()
{
    if (isEmpty())
        return true;
    if (!is_network_form(*this))
        return false;
    FSTRING drive;
    if (!drive.FindMappedDrive(*this))
        return false;
    const qsizetype covered = folder_prefix(*this, mapped_folder(drive[0]));
    if (covered < 0)
        return false;   // the map changed between the two readings
    QString rest = mid(covered);
    rest.replace(u'/', u'\\');
    if (!rest.startsWith(u'\\'))
        rest.prepend(u'\\');
    QString::operator=(drive + rest);
    return true;
}

bool FSTRING::ToPosixPath()
{
    if (HasDrive()) {
        const QString folder = mapped_folder(at(0));
        if (folder.isEmpty()) {
            set_message_text(QStringLiteral("Drive %1: is not mapped to a folder").arg(at(0).toUpper()));
            return false;
        }
        QString::operator=(under_folder(folder, QStringView(*this).mid(2)));
        return true;
    }
    replace(u'\\', u'/');
    return true;
}

// ---- the "filename_util" routine ----

const CHOICE_TABLE_ENTRY filename_util_part_choices[] = {
    {u"path", 0, u"Path name(not including simple name)", 0},
    {u"drive", 1, u"Drive name", 0},
    {u"simple", 2, u"Simple name (base + extension)", 0},
    {u"base", 3, u"Base name (simple name without extension)", 0},
    {u"extension", 4, u"Extension", CHOICE_TABLE_ENTRY::end_flag},
};

QString cmd_filename_util(const QString& name, int part)
{
    FSTRING text(name);
    switch (part) {
    case 0:
        return text.ToDir(true);
    case 1:
        return text.ToDrive();
    case 2:
        return text.ToFileName();
    case 3:
        return text.ToName();
    case 4:
        return text.ToExt();
    default:
        return QString();
    }
}
