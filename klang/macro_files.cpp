/*
 * Turns a macro name into the path of an existing file or open editor document, and turns a macro
 * file's bytes into text. find_macro_file picks one of two routes: a remote caller gets only the
 * macro folders, a local one goes through find_anywhere, which ends in those same folders. Folders
 * come from the hooks and the added list and are read anew at each lookup, so a changed setting
 * counts at once. An empty string means "no folder" or "not found" throughout, and each step
 * passes it on.
 */
#include "klang/macro_files.h"

#include "core/fstring.h"
#include "klang/remote_files.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>

namespace
{
MACRO_FILE_HOOKS g_hooks;
QStringList g_added_folders;

// Larger files are no macros; the lexer counts positions in an int.
constexpr qint64 max_macro_file_bytes = qint64(64) << 20;

// The caller has already matched the two mark bytes, so the size is at least 2. Seven bytes give
// (7 - 2) / 2 = 2 units.
QString decode_utf16(const QByteArray& bytes, bool little_endian)
{
    // A trailing odd byte is no character and is dropped.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i) {
        const uchar a = data[2 * i];
        const uchar b = data[2 * i + 1];
        text[i] = QChar(little_endian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
    }
    return text;
}

// Brings a folder to one spelling, so that search_folders can spot duplicates by plain comparison.
// Empty means the folder cannot be used.
QString clean_folder(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    FSTRING posix(folder);
    if (!posix.ToPosixPath())
        return QString();
    return QDir::cleanPath(posix);
}

// The name completed against a folder: relative names go below it, absolute ones stay.
QString complete_in(const QString& folder, const QString& name)
{
    // Tested before the folder, so an absolute name still resolves when there is no folder.
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(folder + u'/' + name);
}

// The kind's default extension, added when the name's last part has none.
QString with_default_extension(const QString& name)
{
    // Without a slash this is -1 and the whole name is the last part. In "v1.2/intro" only "intro"
    // is looked at, so ".mcr" is added; with_template_extension leaves that name alone.
    const qsizetype slash = name.lastIndexOf(u'/');
    const QStringView last = QStringView(name).mid(slash + 1);
    return last.contains(u'.') ? name : name + QString::fromUtf16(macro_file_extension);
}

// The macro template's own rule: ".mcr" only when the name holds no '.' at all.
QString with_template_extension(const QString& name)
{
    return name.contains(u'.') ? name : name + QString::fromUtf16(macro_file_extension);
}

// The existing file at the path: the exact name first, then a name in the same folder
// that differs only in case (the first in sorted order, so the choice is stable).
QString existing_file(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo exact(path);
    if (exact.isFile())
        return exact.filePath();
    const QDir folder = exact.dir();
    if (!folder.exists())
        return QString();
    const QString wanted = exact.fileName();
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& candidate : names)
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(candidate);
    return QString();
}

QString hook_folder(QString (*hook)())
{
    return hook ? clean_folder(hook()) : QString();
}

// The order here is the search order, and a folder listed twice keeps its earlier place.
// find_in_macro_folders relies on the macro folder coming first.
QStringList search_folders()
{
    QStringList folders;
    auto add = [&folders](const QString& folder) {
        const QString clean = clean_folder(folder);
        if (!clean.isEmpty() && !folders.contains(clean))
            folders << clean;
    };
    add(macro_folder());
    if (g_hooks.search_path)
        for (const QString& folder : g_hooks.search_path())
            add(folder);
    for (const QString& folder : g_added_folders)
        add(folder);
    return folders;
}

// The lookup in the macro folders alone: the macro folder with the kind's extension, then
// every macro folder with the template's.
QString find_in_macro_folders(const QString& name)
{
    const QStringList folders = search_folders();
    if (!folders.isEmpty())
        if (QString found = existing_file(complete_in(folders.first(), with_default_extension(name)));
            !found.isEmpty())
            return found;
    // The second pass covers the first folder again because the two extension rules can give
    // different file names for one call.
    const QString file_name = with_template_extension(name);
    for (const QString& folder : folders)
        if (QString found = existing_file(complete_in(folder, file_name)); !found.isEmpty())
            return found;
    return QString();
}

QString find_anywhere(const QString& raw_name, bool search_sequence_folder, bool* open_in_editor)
{
    FSTRING posix(raw_name);
    if (!posix.ToPosixPath())
        return QString();   // a drive without a folder in the drive map names nothing here
    const QString name = posix;

    const QString current = hook_folder(g_hooks.current_folder);
    // Without a current folder the macro folder stands in, but just for the editor test below. The
    // disk test is skipped then, so the sequence folder still comes before the macro folder.
    const QString in_current =
        complete_in(current.isEmpty() ? clean_folder(macro_folder()) : current, with_default_extension(name));
    // An open document wins over a file on disk, and its path is returned without checking that
    // such a file exists.
    if (g_hooks.editor_document && !in_current.isEmpty() && g_hooks.editor_document(in_current, nullptr)) {
        if (open_in_editor)
            *open_in_editor = true;
        return in_current;
    }
    if (!current.isEmpty())
        if (QString found = existing_file(in_current); !found.isEmpty())
            return found;
    if (search_sequence_folder)
        if (const QString sequence = hook_folder(g_hooks.sequence_folder); !sequence.isEmpty())
            if (QString found = existing_file(complete_in(sequence, with_default_extension(name))); !found.isEmpty())
                return found;
    // An absolute name ends here: joined to any macro folder it would give the same path each
    // time.
    if (QDir::isAbsolutePath(name)) {
        const QString path = QDir::cleanPath(name);
        if (QString found = existing_file(with_default_extension(path)); !found.isEmpty())
            return found;
        return existing_file(with_template_extension(path));
    }
    return find_in_macro_folders(name);
}
} // namespace

QString decode_macro_text(const QByteArray& bytes)
{
    if (bytes.size() >= 2) {
        // The casts matter where char is signed: 0xFF would otherwise compare as -1 and the mark
        // would be missed.
        const uchar first = uchar(bytes[0]);
        const uchar second = uchar(bytes[1]);
        if (first == 0xFF && second == 0xFE)
            return decode_utf16(bytes, true);
        if (first == 0xFE && second == 0xFF)
            return decode_utf16(bytes, false);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // Marked UTF-8 stays UTF-8; a damaged sequence becomes U+FFFD.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(QByteArrayView(bytes).sliced(3));
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The assignment to QString runs the decoding, so hasError must come after it. A
    // lone E9 between ASCII letters fails here and is read as Windows-1252, giving "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return cp1252_to_unicode(bytes);
}

bool read_macro_file(const QString& path, QString& text)
{
    // Only regular files: a folder reads as nothing and a pipe or device would block or
    // never end.
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!open_regular_qfile(file) || file.size() > max_macro_file_bytes)
        return false;
    // The size is tested again after reading because the file may have grown since it was opened.
    const QByteArray bytes = read_up_to(file, max_macro_file_bytes);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_macro_file_bytes)
        return false;
    text = decode_macro_text(bytes);
    return true;
}

void set_macro_file_hooks(const MACRO_FILE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const MACRO_FILE_HOOKS& macro_file_hooks()
{
    return g_hooks;
}

QString default_macro_folder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/VellastroPro/macros");
}

QString macro_folder()
{
    if (g_hooks.macro_folder) {
        const QString folder = g_hooks.macro_folder();
        if (!folder.isEmpty())
            return folder;
    }
    return default_macro_folder();
}

// Folders are kept as spelled and cleaned only when searched, so remove_macro_folder needs the
// same spelling that was added.
void add_macro_folder(const QString& folder)
{
    if (!folder.isEmpty() && !g_added_folders.contains(folder))
        g_added_folders << folder;
}

void remove_macro_folder(const QString& folder)
{
    g_added_folders.removeAll(folder);
}

void clear_added_macro_folders()
{
    g_added_folders.clear();
}

QStringList macro_folders()
{
    return search_folders();
}

bool is_plain_macro_name(const QString& name)
{
    // "." and ".." hold no separator but would lead to the folder itself or its parent, so they
    // are refused by name.
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

bool macro_lookup_is_remote()
{
    return remote_caller_running();
}

QString find_macro_file(const QString& name, bool search_sequence_folder, bool* open_in_editor, bool report)
{
    // Cleared first so that a value from an earlier lookup cannot survive; only the local route
    // sets it.
    if (open_in_editor)
        *open_in_editor = false;
    QString found;
    if (!name.isEmpty()) {
        // A refused remote name becomes an empty result and is reported like a missing file.
        if (macro_lookup_is_remote())
            found = is_plain_macro_name(name) ? find_in_macro_folders(name) : QString();
        else
            found = find_anywhere(name, search_sequence_folder, open_in_editor);
    }
    if (found.isEmpty() && report)
        k_error("Command '%s' not found", name);
    return found;
}
