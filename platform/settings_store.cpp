#include "platform/settings_store.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Layout of the INI file: a key is a QSettings group, a value a QSettings key inside it.
// Stored values carry their type as a prefix ("dword:0000002a", "sz:text", "hex:0a0b"),
// since INI hands every value back as text in the next process.

namespace
{
const QString number_prefix = QStringLiteral("dword:");
const QString text_prefix = QStringLiteral("sz:");
const QString binary_prefix = QStringLiteral("hex:");

// QSettings forgets a group once nothing is left in it, so every key made here holds this
// entry. Stored names never have a '%' that is not followed by two hex digits, so it
// cannot meet a real value; the same goes for the stand-in of the empty (default) name.
const QString key_marker = QStringLiteral("%key");
const QString default_value_name = QStringLiteral("%@");

// '/' separates groups in QSettings and it turns '\\' into '/' when reading key names back,
// so both are escaped in the names we store; '%' too, so the escape stays reversible.
QString to_storage(const QString& name)
{
    if (name.isEmpty())
        return default_value_name;
    QString stored;
    stored.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%')
            stored += QLatin1String("%25");
        else if (c == u'/')
            stored += QLatin1String("%2F");
        else if (c == u'\\')
            stored += QLatin1String("%5C");
        else
            stored += c;
    }
    return stored;
}

// Only our three escapes are undone: a hand-written "%41" stays as it is.
QString from_storage(const QString& stored)
{
    if (stored == default_value_name)
        return QString();
    QString name;
    name.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const QString code = stored.mid(i + 1, 2).toUpper();
            const char16_t c = code == u"25" ? u'%' : code == u"2F" ? u'/' : code == u"5C" ? u'\\' : 0;
            if (c) {
                name += QChar(c);
                i += 2;
                continue;
            }
        }
        name += stored[i];
    }
    return name;
}

QStringList split_path(const QString& path)
{
    return QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
}

QString join_key(const QString& group, const QString& name)
{
    return group.isEmpty() ? name : group + u'/' + name;
}

QStringList child_groups(QSettings& settings, const QString& group)
{
    if (group.isEmpty())
        return settings.childGroups();
    settings.beginGroup(group);
    QStringList names = settings.childGroups();
    settings.endGroup();
    return names;
}

// The stored value names of a key, without its marker.
QStringList child_values(QSettings& settings, const QString& group)
{
    if (!group.isEmpty())
        settings.beginGroup(group);
    QStringList names = settings.childKeys();
    if (!group.isEmpty())
        settings.endGroup();
    names.removeAll(key_marker);
    return names;
}

QList<std::pair<QString, QVariant>> values_below(QSettings& settings, const QString& key)
{
    settings.beginGroup(key);
    const QStringList relative = settings.allKeys();
    settings.endGroup();
    QList<std::pair<QString, QVariant>> values;
    for (const QString& name : relative) {
        const QString full = key + u'/' + name;
        values.append({full, settings.value(full)});
    }
    return values;
}

// QSettings::remove takes everything below the key along with it, but a value and a subkey
// of the same name are unrelated here.
void remove_value_only(QSettings& settings, const QString& key)
{
    const auto below = values_below(settings, key);
    settings.remove(key);
    for (const auto& [full, value] : below)
        settings.setValue(full, value);
}

// Registry lookup: the exact name first, then one that differs only in case.
std::optional<QString> find_stored(const QStringList& stored_names, const QString& name)
{
    const QString exact = to_storage(name);
    if (stored_names.contains(exact))
        return exact;
    for (const QString& stored : stored_names)
        if (from_storage(stored).compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    return std::nullopt;
}

bool group_exists(QSettings& settings, const QString& group)
{
    if (group.isEmpty())
        return true;
    const qsizetype slash = group.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : group.left(slash);
    return child_groups(settings, parent).contains(group.mid(slash + 1));
}

// Created one level at a time so that only the folders we make get mode 0700, whatever the
// umask; folders that were already there keep theirs.
bool make_private_dirs(const QString& dir)
{
    QString prefix;
    for (const QString& part : QDir::cleanPath(QFileInfo(dir).absoluteFilePath()).split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + part;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat st;
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        int error = 0;
        if (make_program_folder(prefix, 0700, &error))
            ::chmod(native.constData(), 0700);
        else if (error != EEXIST)
            return false;
    }
    return true;
}

// Identity of one version of a file: a rename into place changes the inode, an edit in
// place the size or the time.
struct FILE_STAMP {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;

    bool operator==(const FILE_STAMP&) const = default;
};

FILE_STAMP stamp_of(const QString& file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// QSettings keeps one parsed copy of a file per process and takes the file as unchanged
// while its size and its time to the millisecond are; a rewrite of the same size within
// the same millisecond would go unseen.
void keep_time_moving(const QString& path, const FILE_STAMP& previous)
{
    const FILE_STAMP now = stamp_of(path);
    if (!previous.exists || !now.exists || now.size != previous.size ||
        now.mtime_ns / 1000000 > previous.mtime_ns / 1000000)
        return;
    const int64_t ns = (previous.mtime_ns / 1000000 + 1) * 1000000;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QString unique_name_beside(const QString& file)
{
    static std::atomic<int> counter = 0;
    return QStringLiteral("%1.%2-%3.new").arg(file).arg(::getpid()).arg(++counter);
}

bool same_content(QSettings& written, QSettings& read_back)
{
    QStringList keys = written.allKeys();
    QStringList keys_back = read_back.allKeys();
    if (read_back.status() != QSettings::NoError)
        return false;
    keys.sort();
    keys_back.sort();
    if (keys != keys_back)
        return false;
    for (const QString& key : keys)
        if (written.value(key) != read_back.value(key))
            return false;
    return true;
}

// QSettings reports a damaged file only to the first of its objects that parses it (they
// all share one parsed copy), and a write through the next one would replace the file with
// the part that could be parsed. So we remember which version of a file was damaged.
std::mutex damaged_mutex;
QHash<QString, FILE_STAMP> damaged_files;

enum FILE_STATE { file_good, file_damaged, file_unreadable, file_unwritable };

// One operation on a root's file. Lookups go to the file as it is; changes go to a copy
// (Edit), which Commit puts in the file's place.
//
// QSettings' own saving is not used on the file itself: in Qt 6.4 a write that comes out
// short (disk full, file size limit) still has the truncated file renamed into place with
// no error, and after a failed save the unsaved changes stay in its shared copy, to be
// shown to later readers and saved with some later write. The copy is therefore written
// under a name of its own, read back under another, and moved into place only when it
// reads back whole. Writers hold the lock file QSettings itself uses.
class STORE_SESSION {
public:
    enum MODE { reading, writing };

    STORE_SESSION(const QString& file, MODE mode) : m_file(file)
    {
        if (mode == writing) {
            m_lock.emplace(file + QLatin1String(".lock"));
            if (!make_private_dirs(QFileInfo(file).absolutePath()) || !m_lock->tryLock(10000)) {
                m_state = file_unwritable;
                return;
            }
        }
        m_stamp = stamp_of(file);
        {
            std::lock_guard lock(damaged_mutex);
            if (m_stamp.exists && damaged_files.value(file) == m_stamp) {
                m_state = file_damaged;
                return;
            }
        }
        m_current.emplace(file, QSettings::IniFormat);
        m_current->allKeys();   // sections are parsed lazily; a damaged one shows only once parsed
        std::lock_guard lock(damaged_mutex);
        switch (m_current->status()) {
        case QSettings::NoError:
            m_state = file_good;
            damaged_files.remove(file);
            break;
        case QSettings::FormatError:
            m_state = file_damaged;
            damaged_files.insert(file, m_stamp);
            break;
        case QSettings::AccessError:
            m_state = file_unreadable;
            break;
        }
    }

    ~STORE_SESSION()
    {
        if (m_edit && !m_committed) {
            m_edit.reset();   // may still write its copy
            for (const QString& path : {m_edit_path, m_edit_path + QLatin1String(".lock"), m_check_path})
                if (!path.isEmpty())
                    remove_program_file(path);
        }
    }

    FILE_STATE State() const { return m_state; }
    bool Usable() const { return m_state == file_good; }
    QSettings& Current() { return *m_current; }

    // Only in a writing session.
    QSettings& Edit()
    {
        if (!m_edit) {
            m_edit_path = unique_name_beside(m_file);
            remove_program_file(m_edit_path);   // left by a crashed process of the same number
            m_edit.emplace(m_edit_path, QSettings::IniFormat);
            m_edit->setAtomicSyncRequired(true);
            for (const QString& key : m_current->allKeys())
                m_edit->setValue(key, m_current->value(key));
        }
        return *m_edit;
    }

    bool Commit()
    {
        if (!m_edit)
            return true;
        m_edit->sync();
        if (m_edit->status() != QSettings::NoError)
            return false;
        m_check_path = unique_name_beside(m_file);
        if (!rename_program_file(m_edit_path, m_check_path))
            return false;
        {
            QSettings read_back(m_check_path, QSettings::IniFormat);
            if (!same_content(*m_edit, read_back))
                return false;
        }
        keep_time_moving(m_check_path, m_stamp);
        if (!rename_program_file(m_check_path, m_file))
            return false;
        m_committed = true;
        return true;
    }

private:
    QString m_file;
    std::optional<QLockFile> m_lock;
    FILE_STAMP m_stamp;
    FILE_STATE m_state = file_unreadable;
    std::optional<QSettings> m_current;
    std::optional<QSettings> m_edit;
    QString m_edit_path;
    QString m_check_path;
    bool m_committed = false;
};

struct RESOLVED {
    bool found = false;
    bool created = false;
    QString group;
    QString path;
};

// Walks from the root down to the key; with create (in a writing session), the missing
// keys are added, each with its marker so it stays when empty.
RESOLVED resolve(STORE_SESSION& session, const QStringList& parts, bool create)
{
    RESOLVED result;
    QStringList shown;
    for (const QString& part : parts) {
        std::optional<QString> stored;
        if (!result.created)
            stored = find_stored(child_groups(session.Current(), result.group), part);
        if (!stored) {
            if (!create)
                return {};
            result.created = true;
            stored = to_storage(part);
        }
        result.group = join_key(result.group, *stored);
        shown.append(from_storage(*stored));
        if (result.created)
            session.Edit().setValue(join_key(result.group, key_marker), QString());
    }
    result.found = true;
    result.path = shown.join(u'\\');
    return result;
}

// A key whose last entry goes would vanish from the file with it (a hand-written key has no
// marker yet).
void keep_key(QSettings& settings, const QString& group)
{
    const QString marker = join_key(group, key_marker);
    if (!group.isEmpty() && !settings.contains(marker))
        settings.setValue(marker, QString());
}

struct DECODED {
    SETTINGS_KEY::VALUE_TYPE type = SETTINGS_KEY::none;
    uint32_t number = 0;
    QString text;
    QByteArray bytes;
};

bool all_hex(QStringView digits)
{
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// Text without one of our prefixes was written by hand and is taken as text, and so is a
// number or byte string that does not parse.
DECODED decode_text(const QString& raw)
{
    DECODED value;
    if (raw.startsWith(number_prefix)) {
        const QStringView digits = QStringView(raw).mid(number_prefix.size());
        if (!digits.isEmpty() && digits.size() <= 8 && all_hex(digits)) {
            value.type = SETTINGS_KEY::number;
            value.number = digits.toUInt(nullptr, 16);
            return value;
        }
    } else if (raw.startsWith(binary_prefix)) {
        const QStringView digits = QStringView(raw).mid(binary_prefix.size());
        if (digits.size() % 2 == 0 && all_hex(digits)) {
            value.type = SETTINGS_KEY::binary;
            value.bytes = QByteArray::fromHex(digits.toLatin1());
            return value;
        }
    }
    value.type = SETTINGS_KEY::text;
    value.text = raw.startsWith(text_prefix) ? raw.mid(text_prefix.size()) : raw;
    return value;
}

DECODED decode(const QVariant& stored)
{
    switch (stored.typeId()) {
    case QMetaType::QString:
        return decode_text(stored.toString());
    case QMetaType::QStringList:   // an unquoted hand-written text with commas in it
        return decode_text(stored.toStringList().join(QLatin1String(", ")));
    case QMetaType::QByteArray: {   // a hand-written @ByteArray(...)
        DECODED value;
        value.type = SETTINGS_KEY::binary;
        value.bytes = stored.toByteArray();
        return value;
    }
    default:   // other kinds QSettings can hold (@Rect, @Variant): not ours to read
        return {};
    }
}

DECODED load_value(bool open, const QString& file, const QString& group, const QString& name)
{
    if (!open)
        return {};
    STORE_SESSION session(file, STORE_SESSION::reading);
    if (!session.Usable())
        return {};
    QSettings& settings = session.Current();
    const auto stored = find_stored(child_values(settings, group), name);
    return stored ? decode(settings.value(join_key(group, *stored))) : DECODED{};
}

QString config_dir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? QDir::homePath() + QLatin1String("/.config") : dir;
}
}   // namespace

SETTINGS_KEY::SETTINGS_KEY(SETTINGS_KEY&& other) noexcept
    : m_root(other.m_root), m_file(std::move(other.m_file)), m_group(std::move(other.m_group)),
      m_path(std::move(other.m_path)), m_open(other.m_open), m_read_only(other.m_read_only)
{
    other.Close();
}

SETTINGS_KEY& SETTINGS_KEY::operator=(SETTINGS_KEY&& other) noexcept
{
    if (this != &other) {
        m_root = other.m_root;
        m_file = std::move(other.m_file);
        m_group = std::move(other.m_group);
        m_path = std::move(other.m_path);
        m_open = other.m_open;
        m_read_only = other.m_read_only;
        other.Close();
    }
    return *this;
}

void SETTINGS_KEY::Close()
{
    m_open = false;
    m_read_only = true;
    m_file.clear();
    m_group.clear();
    m_path.clear();
}

bool SETTINGS_KEY::Store(const QString& name, const QString& stored)
{
    if (!m_open || m_read_only)
        return false;
    STORE_SESSION session(m_file, STORE_SESSION::writing);
    if (!session.Usable() || !group_exists(session.Current(), m_group))
        return false;
    const auto existing = find_stored(child_values(session.Current(), m_group), name);
    session.Edit().setValue(join_key(m_group, existing.value_or(to_storage(name))), stored);
    return session.Commit();
}

static QString number_storage(uint32_t value)
{
    return number_prefix + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

bool SETTINGS_KEY::SetNumber(const QString& name, uint32_t value)
{
    return Store(name, number_storage(value));
}

bool SETTINGS_KEY::Apply(const QList<CHANGE>& changes)
{
    if (!m_open || m_read_only)
        return false;
    STORE_SESSION session(m_file, STORE_SESSION::writing);
    if (!session.Usable() || !group_exists(session.Current(), m_group))
        return false;
    QSettings& edit = session.Edit();
    for (const CHANGE& change : changes) {
        // Looked up afresh: an earlier change may have made or removed the name.
        const auto existing = find_stored(child_values(edit, m_group), change.name);
        switch (change.kind) {
        case CHANGE::remove:
            if (existing) {
                remove_value_only(edit, join_key(m_group, *existing));
                keep_key(edit, m_group);
            }
            continue;
        case CHANGE::set_number:
            edit.setValue(join_key(m_group, existing.value_or(to_storage(change.name))), number_storage(change.number));
            continue;
        case CHANGE::set_text:
            edit.setValue(join_key(m_group, existing.value_or(to_storage(change.name))), text_prefix + change.text);
            continue;
        case CHANGE::set_binary:
            edit.setValue(join_key(m_group, existing.value_or(to_storage(change.name))),
                          binary_prefix + QString::fromLatin1(change.bytes.toHex()));
            continue;
        }
    }
    return session.Commit();
}

bool SETTINGS_KEY::SetText(const QString& name, const QString& text)
{
    return Store(name, text_prefix + text);
}

bool SETTINGS_KEY::SetBinary(const QString& name, const QByteArray& bytes)
{
    return Store(name, binary_prefix + QString::fromLatin1(bytes.toHex()));
}

bool SETTINGS_KEY::DeleteValue(const QString& name)
{
    if (!m_open || m_read_only)
        return false;
    STORE_SESSION session(m_file, STORE_SESSION::writing);
    if (!session.Usable())
        return false;
    const auto stored = find_stored(child_values(session.Current(), m_group), name);
    if (!stored)
        return false;
    QSettings& edit = session.Edit();
    remove_value_only(edit, join_key(m_group, *stored));
    keep_key(edit, m_group);
    return session.Commit();
}

std::optional<uint32_t> SETTINGS_KEY::GetNumber(const QString& name) const
{
    const DECODED value = load_value(m_open, m_file, m_group, name);
    return value.type == number ? std::optional(value.number) : std::nullopt;
}

std::optional<QString> SETTINGS_KEY::GetText(const QString& name) const
{
    DECODED value = load_value(m_open, m_file, m_group, name);
    return value.type == text ? std::optional(std::move(value.text)) : std::nullopt;
}

std::optional<QByteArray> SETTINGS_KEY::GetBinary(const QString& name) const
{
    DECODED value = load_value(m_open, m_file, m_group, name);
    return value.type == binary ? std::optional(std::move(value.bytes)) : std::nullopt;
}

SETTINGS_KEY::VALUE_TYPE SETTINGS_KEY::TypeOf(const QString& name) const
{
    return load_value(m_open, m_file, m_group, name).type;
}

QStringList SETTINGS_KEY::ValueNames() const
{
    if (!m_open)
        return {};
    STORE_SESSION session(m_file, STORE_SESSION::reading);
    if (!session.Usable())
        return {};
    QStringList names;
    for (const QString& stored : child_values(session.Current(), m_group))
        names.append(from_storage(stored));
    return names;
}

SETTINGS_KEY::TEXT_VALUES SETTINGS_KEY::ReadTexts() const
{
    TEXT_VALUES values;
    if (!m_open)
        return values;
    STORE_SESSION session(m_file, STORE_SESSION::reading);
    if (!session.Usable())
        return values;
    QSettings& settings = session.Current();
    values.m_names = child_values(settings, m_group);
    for (const QString& stored : values.m_names) {
        DECODED value = decode(settings.value(join_key(m_group, stored)));
        values.m_texts.append(value.type == text ? std::optional<QString>(std::move(value.text)) : std::nullopt);
    }
    return values;
}

std::optional<QString> SETTINGS_KEY::TEXT_VALUES::GetText(const QString& name) const
{
    // The same lookup as the key's own: the exact name first, then one differing in case.
    const auto stored = find_stored(m_names, name);
    if (!stored)
        return std::nullopt;
    return m_texts[m_names.indexOf(*stored)];
}

QStringList SETTINGS_KEY::SubkeyNames() const
{
    if (!m_open)
        return {};
    STORE_SESSION session(m_file, STORE_SESSION::reading);
    if (!session.Usable())
        return {};
    QStringList names;
    for (const QString& stored : child_groups(session.Current(), m_group))
        names.append(from_storage(stored));
    return names;
}

SETTINGS_KEY SETTINGS_STORE::OpenKey(SETTINGS_ROOT root, const QString& path, bool create, bool read_only)
{
    SETTINGS_KEY key;
    const QString file = FilePath(root);
    STORE_SESSION session(file, create ? STORE_SESSION::writing : STORE_SESSION::reading);
    if (!session.Usable())
        return key;
    const RESOLVED found = resolve(session, split_path(path), create);
    if (!found.found || !session.Commit())
        return key;
    key.m_root = root;
    key.m_file = file;
    key.m_group = found.group;
    key.m_path = found.path;
    key.m_open = true;
    key.m_read_only = read_only;
    return key;
}

bool SETTINGS_STORE::KeyExists(SETTINGS_ROOT root, const QString& path)
{
    STORE_SESSION session(FilePath(root), STORE_SESSION::reading);
    return session.Usable() && resolve(session, split_path(path), false).found;
}

bool SETTINGS_STORE::DeleteKey(SETTINGS_ROOT root, const QString& path)
{
    const QStringList parts = split_path(path);
    if (parts.isEmpty())
        return false;
    STORE_SESSION session(FilePath(root), STORE_SESSION::writing);
    if (!session.Usable())
        return false;
    const RESOLVED found = resolve(session, parts, false);
    if (!found.found)
        return false;
    QSettings& edit = session.Edit();
    // The parent may hold a value of the same name as the key; it is not part of the key.
    const std::optional<QVariant> same_name =
        edit.contains(found.group) ? std::optional(edit.value(found.group)) : std::nullopt;
    edit.remove(found.group);
    if (same_name)
        edit.setValue(found.group, *same_name);
    const qsizetype slash = found.group.lastIndexOf(u'/');
    keep_key(edit, slash < 0 ? QString() : found.group.left(slash));
    return session.Commit();
}

QString SETTINGS_STORE::RootName(SETTINGS_ROOT root)
{
    switch (root) {
    case user_root:
        return QStringLiteral("HKEY_CURRENT_USER");
    case machine_root:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return QString();
}

QString SETTINGS_STORE::FilePath(SETTINGS_ROOT root)
{
    const QString own_dir = config_dir() + QLatin1String("/vellastro-pro");
    if (root == machine_root) {
        QString dir = qEnvironmentVariable("VELLASTRO_MACHINE_DIR");
        if (dir.isEmpty())
            dir = own_dir + QLatin1String("/machine");
        return QDir::cleanPath(QFileInfo(dir).absoluteFilePath() + QLatin1String("/machine.ini"));
    }
    return QDir::cleanPath(own_dir + QLatin1String("/user.ini"));
}

QString SETTINGS_STORE::FileProblem(SETTINGS_ROOT root)
{
    const QString file = FilePath(root);
    switch (STORE_SESSION(file, STORE_SESSION::reading).State()) {
    case file_good:
        break;
    case file_damaged:
        return QStringLiteral("The settings file %1 is damaged. It is left as it is; its settings are not used "
                              "and none are saved until it is repaired or removed.")
            .arg(file);
    case file_unreadable:
    case file_unwritable:
        return QStringLiteral("The settings file %1 cannot be read.").arg(file);
    }
    return QString();
}

QString SETTINGS_STORE::SetAsideDamagedFile(SETTINGS_ROOT root)
{
    const QString file = FilePath(root);
    // A writing session holds the store's lock: no writer can come between.
    STORE_SESSION session(file, STORE_SESSION::writing);
    if (session.State() != file_damaged)
        return QString();
    for (int n = 1; n < 1000; ++n) {
        const QString aside =
            file + (n == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(n));
        // No earlier copy is ever replaced; where the file system can neither refuse a
        // taken name nor link, a rename to a name not taken does the same.
        int error = 0;
        if (!rename_program_file_no_replace(file, aside, &error)) {
            if (error == EEXIST)
                continue;
            struct stat taken;
            if (::lstat(QFile::encodeName(aside).constData(), &taken) == 0)
                continue;
            if (!rename_program_file(file, aside))
                return QString();
        }
        std::lock_guard lock(damaged_mutex);
        damaged_files.remove(file);
        return aside;
    }
    return QString();
}
