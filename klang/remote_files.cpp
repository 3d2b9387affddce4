#include "klang/remote_files.h"
#include "core/remote_log.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/klang_registrations.h"
#include "klang/macro_files.h"
#include "klang/preference.h"
#include "klang/settings_registry.h"
#include "platform/archive.h"
#include "platform/regular_file.h"
#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Links followed while resolving one path before it counts as a loop (the system's own
// limit is of this order; a loop cannot be opened anyway).
constexpr int max_links_followed = 40;

REMOTE_MARK (*g_frame_mark)() = nullptr;
// The mark of the scope this thread stands in.
thread_local REMOTE_MARK t_mark;
// How many errand scopes this thread stands in.
thread_local int t_errands = 0;

// The language's frames live on the main thread; another thread knows only its own mark.
bool on_main_thread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

QString join_path(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString parent_path(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A folder a preference names, as a POSIX path; empty when it names none.
QString preference_folder(const QString& given)
{
    FSTRING posix(given.trimmed());
    if (posix.isEmpty() || !posix.ToPosixPath())
        return QString();
    return QString(posix);
}

QString home_folder()
{
    return resolved_path(QDir::homePath());
}

// A folder too wide to count as a data folder: the root, the home folder or a folder that
// holds it (a graphics folder that is the home folder would open every dot file in it).
bool too_wide(const QString& folder)
{
    const QString home = home_folder();
    return folder == u"/" || folder == home || resolved_path_is_below(home, folder);
}

bool has_hidden_part_below(const QString& path, const QString& folder)
{
    const QString rest = path.mid(folder.size() + (folder.endsWith(u'/') ? 0 : 1));
    const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [](const QString& part) { return part.startsWith(u'.'); });
}

bool is_macro_file(const QString& path)
{
    return path.endsWith(QStringLiteral(".mcr"), Qt::CaseInsensitive);
}

bool is_or_below(const QString& path, const QString& folder)
{
    return path == folder || resolved_path_is_below(path, folder);
}

// The same for two paths already resolved, as they stand: a judgement made on one
// resolution of a path holds for that resolution, which the file layer then reaches
// without following a link (a second resolution could see a link swapped in meanwhile).
bool lies_in(const QString& resolved, const QString& resolved_folder)
{
    if (resolved == resolved_folder)
        return true;
    return resolved.startsWith(resolved_folder.endsWith(u'/') ? resolved_folder : resolved_folder + u'/');
}

bool lies_below(const QString& resolved, const QString& resolved_folder)
{
    return resolved != resolved_folder && lies_in(resolved, resolved_folder);
}

bool in_settings_folders(const QString& resolved)
{
    const QStringList folders = settings_folders();
    return std::any_of(folders.begin(), folders.end(), [&](const QString& own) { return lies_in(resolved, own); });
}

// The rules, on a resolved path.
bool write_allowed_at(const QString& target, QString* reason);
bool read_allowed_at(const QString& target, QString* reason);
} // namespace

// ---------------------------------------------------------------------------------------
// Paths as the system reaches them

QString resolved_path(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // ".." is taken after the links before it are resolved, as the system takes it.
    const QString absolute = QDir::isAbsolutePath(path) ? path : join_path(QDir::currentPath(), path);
    QStringList pending = absolute.split(u'/', Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    bool missing = false;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            resolved = parent_path(resolved);
            continue;
        }
        const QString candidate = join_path(resolved, part);
        if (missing) {
            resolved = candidate;
            continue;
        }
        const QByteArray encoded = QFile::encodeName(candidate);
        struct stat status;
        if (::lstat(encoded.constData(), &status) != 0) {
            // What does not exist yet is taken as it stands: the system makes it there.
            missing = true;
            resolved = candidate;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++links > max_links_followed) {
            missing = true;
            resolved = candidate;
            continue;
        }
        QByteArray target(qsizetype(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            missing = true;
            resolved = candidate;
            continue;
        }
        target.truncate(qsizetype(length));
        const QString text = QFile::decodeName(target);
        // The link's target goes before what is left of the path.
        pending = text.split(u'/', Qt::SkipEmptyParts) + pending;
        if (text.startsWith(u'/'))
            resolved = QStringLiteral("/");
    }
    return resolved;
}

bool resolved_path_is_below(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString file = resolved_path(path);
    const QString base = resolved_path(folder);
    return file != base && file.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

QString path_inside_folder(const QString& name, const QString& folder)
{
    if (folder.isEmpty())
        return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // An absolute name is held to the folder like a relative one: it says where it leads.
    const QString path = QDir::isAbsolutePath(name) ? name : join_path(base, name);
    if (!resolved_path_is_below(path, base))
        throw_error(QStringLiteral("The name '%1' leads outside the folder '%2'").arg(name, base));
    return QDir::cleanPath(path);
}

// ---------------------------------------------------------------------------------------
// What a remote caller may write

REMOTE_CALLER_SCOPE::REMOTE_CALLER_SCOPE(const REMOTE_MARK& mark)
{
    if (!mark.IsSet())
        return;
    m_previous = std::exchange(t_mark, mark);
    m_opened = true;
}

REMOTE_CALLER_SCOPE::~REMOTE_CALLER_SCOPE()
{
    if (m_opened)
        t_mark = std::move(m_previous);
}

void set_remote_frame_mark(REMOTE_MARK (*frames)())
{
    g_frame_mark = frames;
}

REMOTE_MARK current_remote_mark()
{
    // The frames are the innermost work: they name the caller as it is known by then.
    if (g_frame_mark && on_main_thread())
        if (REMOTE_MARK frames = g_frame_mark(); frames.IsSet())
            return frames;
    return t_mark;
}

bool remote_caller_running()
{
    return current_remote_mark().IsSet();
}

REMOTE_ERRAND_SCOPE::REMOTE_ERRAND_SCOPE(const REMOTE_MARK& mark) : m_opened(mark.IsSet())
{
    if (m_opened)
        ++t_errands;
}

REMOTE_ERRAND_SCOPE::~REMOTE_ERRAND_SCOPE()
{
    if (m_opened)
        --t_errands;
}

void serialize_name_giver(ARCHIVE& archive, REMOTE_MARK& mark)
{
    if (!archive_keeps_givers(archive))
        return;
    if (archive.IsStoring()) {
        archive.WriteString(mark.caller);
        archive.WriteU8(mark.untrusted ? 1 : 0);
        return;
    }
    mark.caller = archive.ReadString();
    mark.untrusted = archive.ReadU8() != 0;
}

bool remote_errand_running()
{
    return t_errands > 0 || remote_caller_running();
}

QString running_remote_caller()
{
    const REMOTE_MARK mark = current_remote_mark();
    return mark.untrusted ? QString() : mark.caller;
}

QString note_remote_refusal(const QString& text)
{
    const REMOTE_MARK mark = current_remote_mark();
    // The same line in the program's log and in the remote callers' own, which link
    // traffic cannot roll over.
    const QString line =
        QStringLiteral("Refused %1: %2").arg(mark.IsSet() ? mark.caller : QStringLiteral("a remote caller"), text);
    log_line(line);
    remote_log(line);
    return text;
}

namespace
{
[[noreturn]] void raise_refusal(const QString& text)
{
    set_message_text(text);
    show_error_text();
    throw REMOTE_REFUSAL(current_message_text());
}
} // namespace

void refuse_remote_caller(const QString& text)
{
    raise_refusal(note_remote_refusal(text));
}

bool remote_files_allowed()
{
    const SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    const std::optional<QString> text = key.IsOpen() ? key.GetText(QStringLiteral("remote_files")) : std::nullopt;
    return text && *text == u"1";
}

QStringList settings_folders()
{
    QStringList folders;
    for (const SETTINGS_ROOT root : {user_root, machine_root}) {
        const QString folder = resolved_path(QFileInfo(SETTINGS_STORE::FilePath(root)).absolutePath());
        if (!folder.isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

bool path_in_settings_folders(const QString& path)
{
    return in_settings_folders(resolved_path(path));
}

namespace
{
// The folders the preferences and the program name for the user's documents, resolved,
// each once, before any is judged.
QStringList named_data_folders()
{
    QStringList given;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    given << data + QStringLiteral("/VellastroPro") << data + QStringLiteral("/vellastro-pro");
    if (PREFERENCE* preferences = current_preferences()) {
        static constexpr std::array<int, 5> kinds = {PREFERENCE::kind_graphic, PREFERENCE::kind_style,
                                                     PREFERENCE::kind_macro, PREFERENCE::kind_motion,
                                                     PREFERENCE::kind_typeface};
        for (const int kind : kinds) {
            given << preference_folder(preferences->GetDefaultDir(kind));
            QStringList search;
            FSTRING(preferences->GetSearchPath(kind)).SplitSemicolons(search);
            for (const QString& folder : search)
                given << preference_folder(folder);
        }
    }
    QStringList folders;
    for (const QString& folder : given) {
        const QString resolved = folder.isEmpty() ? QString() : resolved_path(folder);
        if (!resolved.isEmpty() && !folders.contains(resolved))
            folders << resolved;
    }
    return folders;
}
} // namespace

namespace
{
// The resolved folders, each once, that may serve a remote caller: none too wide, none that
// holds the settings or lies among them.
QStringList usable_folders(const QStringList& resolved)
{
    const QStringList settings = settings_folders();
    QStringList folders;
    for (const QString& folder : resolved) {
        if (folder.isEmpty() || folders.contains(folder) || too_wide(folder))
            continue;
        if (std::any_of(settings.begin(), settings.end(),
                        [&](const QString& own) { return is_or_below(folder, own) || is_or_below(own, folder); }))
            continue;
        folders << folder;
    }
    return folders;
}

// The folders a remote caller runs macros from by their plain names: it reads the files
// right in them (what such a name finds), nothing below.
QStringList remote_macro_folders()
{
    QStringList resolved;
    for (const QString& folder : macro_folders())
        resolved << resolved_path(folder);
    return usable_folders(resolved);
}

// The data folder the resolved path lies in; empty when none.
QString data_folder_of(const QString& target)
{
    const QStringList data = remote_data_folders();
    const auto in_data = std::find_if(data.begin(), data.end(), [&](const QString& folder) { return lies_in(target, folder); });
    return in_data != data.end() ? *in_data : QString();
}

// The folder a remote caller's read of the resolved path is judged in: a data folder it
// lies in, or the macro folder it lies right in; empty when none.
QString read_folder_of(const QString& target)
{
    if (const QString data = data_folder_of(target); !data.isEmpty())
        return data;
    const QStringList macros = remote_macro_folders();
    const QString parent = parent_path(target);
    return macros.contains(parent) ? parent : QString();
}
} // namespace

QStringList remote_data_folders()
{
    return usable_folders(named_data_folders());
}

bool remote_write_allowed(const QString& path, QString* reason)
{
    return write_allowed_at(resolved_path(path), reason);
}

namespace
{
bool refused_for(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

bool write_allowed_at(const QString& target, QString* reason)
{
    // Never, whatever the operator allows: the settings (the guards themselves) and the
    // macros of the folders macros are trusted from.
    if (in_settings_folders(target))
        return refused_for(reason, QStringLiteral("it is in the settings folder"));
    if (is_macro_file(target))
        for (const QString& folder : named_data_folders())
            if (lies_below(target, folder))
                return refused_for(reason, QStringLiteral("macros in the data folders are the operator's"));
    if (remote_files_allowed())
        return true;
    for (const QString& folder : remote_data_folders()) {
        if (!lies_below(target, folder))
            continue;
        if (has_hidden_part_below(target, folder))
            return refused_for(reason, QStringLiteral("hidden files are the operator's"));
        return true;
    }
    return refused_for(reason, QStringLiteral("the setting remote_files is off"));
}

bool read_allowed_at(const QString& target, QString* reason)
{
    if (target.isEmpty())
        return refused_for(reason, QStringLiteral("no name was given"));
    if (in_settings_folders(target))
        return refused_for(reason, QStringLiteral("it is in the settings folder"));
    if (remote_files_allowed() || !read_folder_of(target).isEmpty())
        return true;
    return refused_for(reason, QStringLiteral("the setting remote_files is off"));
}
} // namespace

namespace
{
// The refusal of a remote caller's access to the path by the rule (noted), or empty.
QString refusal_by(bool (*allowed)(const QString&, QString*), const QString& path, const char* access)
{
    QString reason;
    if (!remote_caller_running() || allowed(path, &reason))
        return QString();
    return note_remote_refusal(
        QStringLiteral("A remote caller may not %1 '%2' (%3)").arg(QLatin1String(access), path, reason));
}
} // namespace

QString remote_write_refusal(const QString& path)
{
    return refusal_by(remote_write_allowed, path, "write");
}

void check_remote_write(const QString& path)
{
    if (const QString refusal = remote_write_refusal(path); !refusal.isEmpty())
        raise_refusal(refusal);
}

bool remote_read_allowed(const QString& path, QString* reason)
{
    return read_allowed_at(resolved_path(path), reason);
}

QString remote_read_refusal(const QString& path)
{
    return refusal_by(remote_read_allowed, path, "read");
}

void check_remote_read(const QString& path)
{
    if (const QString refusal = remote_read_refusal(path); !refusal.isEmpty())
        raise_refusal(refusal);
}

void check_remote_folder_change(const QString& what)
{
    if (!remote_caller_running() || remote_files_allowed())
        return;
    refuse_remote_caller(
        QStringLiteral("A remote caller may not change the folder preference '%1' (the setting remote_files is off)")
            .arg(what));
}

void check_remote_settings_change()
{
    if (!remote_caller_running())
        return;
    refuse_remote_caller(QStringLiteral("A remote caller may not change the settings (they are the operator's)"));
}

// ---------------------------------------------------------------------------------------
// The file layer's judge: what it opens is reached from the folder judged

QStringList settings_files()
{
    QStringList files;
    for (const SETTINGS_ROOT root : {user_root, machine_root}) {
        const QString file = SETTINGS_STORE::FilePath(root);
        if (!file.isEmpty() && !files.contains(file))
            files << file;
    }
    return files;
}

FILE_WAY remote_file_way(const QString& path, FILE_ACCESS access)
{
    if (!remote_caller_running())
        return {};
    // One resolution is judged, and the way to that very place is what the layer follows:
    // from the folder it lies in (with remote_files on, the root), every part reached
    // without following a link, so a link put on the way after this look leads nowhere.
    const QString target = resolved_path(path);
    QString reason;
    const bool reading = access == FILE_ACCESS::read;
    if (!(reading ? read_allowed_at(target, &reason) : write_allowed_at(target, &reason)))
        refuse_remote_caller(QStringLiteral("A remote caller may not %1 '%2' (%3)")
                                 .arg(reading ? QStringLiteral("read") : QStringLiteral("write"), path, reason));
    FILE_WAY way;
    way.one_link_only = true;
    way.folder = QStringLiteral("/");
    if (!remote_files_allowed())
        if (const QString judged = reading ? read_folder_of(target) : data_folder_of(target); !judged.isEmpty())
            way.folder = judged;
    way.below = target.mid(way.folder.size());
    return way;
}

void refuse_file_finding(const QString& path, FILE_ACCESS access, FILE_FINDING finding)
{
    if (!remote_caller_running()) {
        if (finding == FILE_FINDING::guarded_file)
            throw_error(QStringLiteral("'%1' is a settings file: only the settings themselves are kept in it").arg(path));
        return;
    }
    const char* reason = "";
    switch (finding) {
    case FILE_FINDING::link_on_the_way: reason = "a symbolic link stood on the way to it"; break;
    case FILE_FINDING::second_link: reason = "it has another hard link"; break;
    case FILE_FINDING::guarded_file: reason = "it is a settings file"; break;
    }
    refuse_remote_caller(QStringLiteral("A remote caller may not %1 '%2' (%3)")
                             .arg(access == FILE_ACCESS::read ? QStringLiteral("read") : QStringLiteral("write"), path,
                                  QLatin1String(reason)));
}

void register_remote_files()
{
    // Every path the file layer opens or changes is judged here.
    FILE_JUDGE judge;
    judge.way = remote_file_way;
    judge.refuse_finding = refuse_file_finding;
    judge.guarded_files = settings_files;
    set_file_judge(judge);
}
