// File and device queries.

#include "fileio/file_queries.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "shell/file_list.h"
#include "shell/graphic_file_interface.h"
#include "fileio/picture_import.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "platform/serial_class.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// The part of the path before its file name and extension, as it stands.
QString path_head(const QString& path, const QString& name, const QString& extension)
{
    // Cutting by length instead of joining drive and folder again keeps the caller's own slashes
    // and drive form, so a renumbered name differs from the given one only in its digits.
    return path.left(path.size() - name.size() - extension.size());
}

// The header of a document file, read into a scratch document; null when the path is
// not a document file or its header cannot be read.
std::unique_ptr<DIVUD_DOC> read_document_header(const QString& path)
{
    const QString file = file_system_path(path);
    if (file.isEmpty())
        return nullptr;
    const DOC_MANAGER* manager = get_doc_manager();
    // The picture type is asked first, so a native graphic is accepted even while there is no
    // document manager; other document names need the manager to recognise them.
    const bool document_name = picture_type_of_file(file) == PIC_NATIVE ||
                               (manager ? manager->IsDocumentFileName(file) : false);
    if (!document_name)
        return nullptr;
    auto header = std::make_unique<DIVUD_DOC>();
    if (!header->ReadHeader(file))
        return nullptr;
    return header;
}

// The folder a device question is about.
QString device_folder(const QString& name)
{
    const FSTRING given(name);
    // With a drive given, only the drive counts and the rest of the name is dropped. A failed
    // lookup gives an empty folder, which both device queries turn into their neutral result.
    if (given.HasDrive()) {
        FSTRING folder;
        return folder.GetConnection(FSTRING(given).ToDrive()) ? file_system_path(folder) : QString();
    }
    if (!name.isEmpty())
        return file_system_path(name);
    const DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetCurrentDirectory() : get_working_directory();
}
} // namespace

QString file_system_path(const QString& path)
{
    // ToPosixPath converts in place, so it works on a copy. An empty result means failure, and
    // callers test for it before they touch the disk.
    FSTRING posix(path);
    return posix.ToPosixPath() ? QString(posix) : QString();
}

bool file_exists(const QString& path, int)
{
    // True for a folder as well as a file; a link counts only when its target exists.
    const QString file = file_system_path(path);
    return !file.isEmpty() && QFileInfo::exists(file);
}

int64_t get_file_size(const QString& path)
{
    const QString file = file_system_path(path);
    // stat follows links. A folder or device gives 0, the same answer as an empty file, so 0 alone
    // does not prove that the file is missing.
    struct stat status;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return int64_t(status.st_size);
}

bool is_unicode_text_file(const QString& path)
{
    QFile file(file_system_path(path));
    if (!open_regular_qfile(file))
        return false;
    const qint64 length = file.size();
    // An odd length cannot be whole 16-bit units. This test is stricter than read_text_file, which
    // goes by the mark alone.
    if (length < 2 || length % 2 != 0)
        return false;
    const QByteArray mark = file.read(2);
    return mark.size() == 2 && uint8_t(mark[0]) == 0xFF && uint8_t(mark[1]) == 0xFE;
}

int read_text_file(const QString& path, QString& text, QString* reason)
{
    // Cleared before anything can fail, so no early return leaves the caller's previous text in
    // place.
    text.clear();
    if (reason)
        reason->clear();
    QFile file;
    const OPENED_DESCRIPTOR opened = open_regular_file(file_system_path(path), O_RDONLY);
    if (!opened.IsOpen()) {
        // ENOENT leaves the reason empty, which lets a caller tell a missing file from one that is
        // there but cannot be read.
        if (reason && (opened.wrong_kind || opened.os_error != ENOENT))
            *reason = opened.wrong_kind ? QStringLiteral("it is not a file")
                                        : QString::fromLocal8Bit(std::strerror(opened.os_error));
        return 0;
    }
    // The QFile takes over the descriptor only when this open succeeds; on failure it must be
    // closed here or it would leak.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (reason)
            *reason = file.errorString();
        return 0;
    }
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        report_error(QStringLiteral("DivudFileReadAscii:memory exception"));
        return 0;
    }
    // readAll hands back whatever it got before an error, so the error state has to be checked or
    // a truncated text would pass as the whole file.
    if (file.error() != QFileDevice::NoError)
        return 0;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        // The mark is left out and an odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2
        // units.
        const qsizetype units = (bytes.size() - 2) / 2;
        text.resize(units);
        // Low byte first: AC 20 becomes 0x00AC | 0x2000 = 0x20AC. The uint8_t casts keep bytes
        // from 0x80 up from being sign-extended into the high half.
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(uint16_t(uint8_t(bytes[2 + 2 * i]) | uint8_t(bytes[3 + 2 * i]) << 8));
        return 1;
    }
    const qsizetype end = bytes.indexOf('\0');
    text = cp1252_to_unicode(bytes.constData(), end < 0 ? bytes.size() : end);
    return 1;
}

QString get_file_date_text(const QString& path)
{
    const QString file = file_system_path(path);
    struct stat status;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &status) != 0)
        return QString();
    std::tm local{};
    const time_t seconds = status.st_mtime;
    if (!localtime_r(&seconds, &local))
        return QString();
    // strftime returns 0 when the text does not fit, which ends as an empty result.
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}

QString get_file_comment(const QString& path)
{
    const std::unique_ptr<DIVUD_DOC> header = read_document_header(path);
    return header ? header->GetComment() : QString();
}

int file_has_bitmap(const QString& path)
{
    const std::unique_ptr<DIVUD_DOC> header = read_document_header(path);
    if (!header)
        return 0;
    // Only the first entry decides. The emptiness test must come first, since front() on an empty
    // vector is undefined.
    const std::vector<uint32_t>& table = header->GetPictureTable();
    return !table.empty() && table.front() >= 1 ? 1 : 0;
}

DIVUD_DOC* make_graphic_document()
{
    // The class of the graphics that are open, else the graphic template's document class.
    const DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    const DIVUD_DOC* open = graphics ? graphics->GetCurrentDocument() : nullptr;
    const SERIAL_CLASS* graphic_class = open       ? open->GetSerialClass()
                                        : graphics ? graphics->GetDocumentClass()
                                                   : nullptr;
    SERIAL_OBJECT* made = graphic_class ? graphic_class->CreateObject() : nullptr;
    // The factory returns the general base type. An object that is not a document is deleted here
    // because no one else would get the pointer; a document goes to the caller, who owns it.
    auto* document = dynamic_cast<DIVUD_DOC*>(made);
    if (made && !document)
        delete made;
    if (document)
        document->SetKind(kind_graphic);
    return document;
}

int file_has_glyphs(const QString& path)
{
    const QString file = file_system_path(path);
    if (file.isEmpty() || picture_type_of_file(file) != PIC_NATIVE)
        return 0;
    // The header is not enough for this answer, so the whole graphic is loaded into a temporary
    // document that is freed on every return. A null document also makes the cast below null.
    const std::unique_ptr<DIVUD_DOC> graphic(make_graphic_document());
    auto* glyphs = dynamic_cast<GRAPHIC_FILE_INTERFACE*>(graphic.get());
    if (!glyphs || !graphic->LoadFromFile(file, nullptr, 1))
        return 0;
    return glyphs->HasStoredGlyphs() ? 1 : 0;
}

// ---- neighbours and numbers ----------------------------------------------------------

namespace
{
QString neighbour_in_folder(const QString& path, int mode)
{
    const QString file = file_system_path(path);
    if (file.isEmpty())
        return QString();
    const QString folder = FSTRING(file).ToDir(false);
    const QString extension = FSTRING(file).ToExt();
    FILE_LIST list(folder + u'*' + extension, QString(), QString(), file_list_default_mask);
    list.SetCursor(list.Find(FSTRING(file).ToFileTitle(), mode));
    FSTRING neighbour(list.CurrentName());
    // Past either end the name is empty and must stay so; with the folder prepended it would look
    // like a found file.
    if (!neighbour.isEmpty())
        neighbour.PrependDir(folder);
    return neighbour;
}
} // namespace

QString next_file_in_folder(const QString& path)
{
    return neighbour_in_folder(path, FILE_LIST::find_after);
}

QString previous_file_in_folder(const QString& path)
{
    return neighbour_in_folder(path, FILE_LIST::find_before);
}

QString increment_file_number(const QString& path)
{
    return next_file_name(path);
}

QString decrement_file_number(const QString& path)
{
    QString drive, dir, name, extension;
    FSTRING(path).SplitPath(&drive, &dir, &name, &extension);
    const QString head = path_head(path, name, extension);
    // After the loop, start is the index of the first trailing digit: 4 for "show10". Only ASCII
    // digits count, because the borrowing below does arithmetic on their codes.
    qsizetype start = name.size();
    while (start > 0 && name[start - 1] >= u'0' && name[start - 1] <= u'9')
        --start;
    if (start == name.size())
        return path;
    // Subtracts one with borrowing, from the right: each 0 becomes 9 until a digit above 0 is
    // lowered. "show100" becomes "show099" with i stopping at start, and the leading 0 is then
    // removed, giving "show99". If all digits were 0, i ends at start - 1.
    qsizetype i = name.size() - 1;
    for (; i >= start; --i) {
        if (name[i] != u'0') {
            name[i] = QChar(name[i].unicode() - 1);
            break;
        }
        name[i] = u'9';
    }
    if (i < start)
        name.truncate(start);   // every digit was 0: the number goes
    else if (i == start && name[start] == u'0')
        name.remove(start, 1);  // the first digit borrowed down to 0
    return head + name + extension;
}

// ---- devices -------------------------------------------------------------------------

double device_space(const QString& name, int function)
{
    // Used and free space fail as -1.0, since 0 bytes is a possible real answer for them.
    const double failed = function == 2 || function == 3 ? -1.0 : 0.0;
    const QString folder = device_folder(name);
    struct statvfs space;
    // Some virtual file systems report no blocks at all; refusing them here also keeps the
    // percentage from dividing by zero.
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &space) != 0 || space.f_blocks == 0)
        return failed;
    // statvfs counts blocks in f_frsize units, not f_bsize. Doubles keep the byte products from
    // overflowing an integer.
    const double unit = double(space.f_frsize);
    const double total = double(space.f_blocks);
    // f_bavail leaves out blocks reserved for the superuser, so these count as used. With 1000
    // blocks and 250 available, function 1 gives 75 percent.
    const double free_units = double(space.f_bavail);
    switch (function) {
    case 1:
        return (total - free_units) * 100.0 / total;
    case 2:
        return unit * (total - free_units);
    case 3:
        return unit * free_units;
    case 4:
        return unit * total;
    default:
        return failed;
    }
}

QString device_volume_name(const QString& name)
{
    const QString folder = device_folder(name);
    struct stat status;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return QString();
    // A labelled file system has a link named after its label to its block device.
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    // QDir::System is needed because Qt lists device nodes as system entries, not as files.
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        struct stat device;
        // The link's target is matched by its own device number (st_rdev) against the device the
        // folder lies on (st_dev). Spaces in the link names are written as \x20 and are turned
        // back for display.
        if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &device) == 0 &&
            S_ISBLK(device.st_mode) && device.st_rdev == status.st_dev)
            return link.fileName().replace(QStringLiteral("\\x20"), QStringLiteral(" "));
    }
    return QString();
}
