#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using KIND_TEST = bool (*)(mode_t);

// Set once at start-up, before any thread that changes files runs.
FILE_CHANGE_JUDGE g_judge = nullptr;

bool opens_to_change(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

bool failed_with(int* error, int code)
{
    if (error)
        *error = code;
    return false;
}

bool done_or_errno(int result, int* error)
{
    return result == 0 ? true : failed_with(error, errno);
}

QByteArray native_name(const QString& path)
{
    return QFile::encodeName(path);
}

bool make_folder_path_with(const QString& path, bool judged, int* error)
{
    if (path.isEmpty())
        return failed_with(error, ENOENT);
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    struct stat status;
    if (::stat(native_name(clean).constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? true : failed_with(error, ENOTDIR);
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !make_folder_path_with(parent, judged, error))
        return false;
    if (judged)
        judge_file_change(clean);
    if (::mkdir(native_name(clean).constData(), 0777) == 0 || errno == EEXIST)
        return true;
    return failed_with(error, errno);
}

bool is_regular(mode_t mode)
{
    return S_ISREG(mode);
}

bool is_character_device(mode_t mode)
{
    return S_ISCHR(mode);
}

bool is_disk_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISBLK(mode);
}

QByteArray read_sysfs_value(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096).trimmed();
}

OPENED_DESCRIPTOR open_of_kind(const QString& path, int flags, mode_t mode, KIND_TEST kind, bool judged = true)
{
    OPENED_DESCRIPTOR opened;
    if (path.isEmpty()) {
        opened.os_error = ENOENT;
        return opened;
    }
    if (judged && opens_to_change(flags))
        judge_file_change(path);
    const QByteArray name = QFile::encodeName(path);
    // A look first, so that a device is not even opened (opening some has effects of its
    // own); the check on the descriptor below is the one that counts.
    struct stat status;
    if (::stat(name.constData(), &status) == 0 && !kind(status.st_mode)) {
        opened.wrong_kind = true;
        return opened;
    }
    int fd;
    do
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        opened.os_error = errno;
        // A socket cannot be opened at all, a pipe without a reader not for writing, a
        // folder not for writing: what stands there now says why.
        if (::stat(name.constData(), &status) == 0 && !kind(status.st_mode)) {
            opened.wrong_kind = true;
            opened.os_error = 0;
        }
        return opened;
    }
    if (::fstat(fd, &status) != 0) {
        opened.os_error = errno;
        ::close(fd);
        return opened;
    }
    if (!kind(status.st_mode)) {
        ::close(fd);
        opened.wrong_kind = true;
        return opened;
    }
    // From here on reads and writes wait as usual.
    const int file_flags = ::fcntl(fd, F_GETFL);
    if (file_flags >= 0)
        (void)::fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
}
} // namespace

void set_file_change_judge(FILE_CHANGE_JUDGE judge)
{
    g_judge = judge;
}

void judge_file_change(const QString& path)
{
    if (g_judge)
        g_judge(path);
}

OPENED_DESCRIPTOR open_regular_file(const QString& path, int flags, mode_t mode)
{
    return open_of_kind(path, flags, mode, is_regular);
}

OPENED_DESCRIPTOR open_program_file(const QString& path, int flags, mode_t mode)
{
    return open_of_kind(path, flags, mode, is_regular, false);
}

namespace
{
int open_plain(const QString& path, int flags)
{
    const QByteArray name = native_name(path);
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

int open_descriptor(const QString& path, int flags)
{
    if (opens_to_change(flags))
        judge_file_change(path);
    return open_plain(path, flags);
}

int open_device_descriptor(const QString& path, int flags)
{
    return open_plain(path, flags);
}

bool remove_file(const QString& path, int* error)
{
    judge_file_change(path);
    return done_or_errno(::unlink(native_name(path).constData()), error);
}

bool remove_folder(const QString& path, int* error)
{
    judge_file_change(path);
    return done_or_errno(::rmdir(native_name(path).constData()), error);
}

bool make_folder(const QString& path, int* error, mode_t mode)
{
    judge_file_change(path);
    return done_or_errno(::mkdir(native_name(path).constData(), mode), error);
}

bool make_folder_path(const QString& path, int* error)
{
    return make_folder_path_with(path, true, error);
}

bool rename_file(const QString& from, const QString& to, int* error)
{
    judge_file_change(from);
    judge_file_change(to);
    return done_or_errno(::rename(native_name(from).constData(), native_name(to).constData()), error);
}

bool rename_file_no_replace(const QString& from, const QString& to, int* error)
{
    judge_file_change(from);
    judge_file_change(to);
    return rename_program_file_no_replace(from, to, error);
}

bool rename_program_file_no_replace(const QString& from, const QString& to, int* error)
{
    const QByteArray old_name = native_name(from);
    const QByteArray new_name = native_name(to);
    if (::renameat2(AT_FDCWD, old_name.constData(), AT_FDCWD, new_name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Older kernels and some file systems do not know the flag; a link is made only where
    // the name is free, and the old name goes once the new one stands.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return failed_with(error, errno);
    if (::link(old_name.constData(), new_name.constData()) != 0)
        return failed_with(error, errno);
    if (::unlink(old_name.constData()) != 0) {
        const int code = errno;
        (void)::unlink(new_name.constData());
        return failed_with(error, code);
    }
    return true;
}

bool copy_file(const QString& from, const QString& to, QString* error)
{
    judge_file_change(to);
    QFile source(from);
    if (source.copy(to))
        return true;
    if (error)
        *error = source.errorString();
    return false;
}

OPENED_DESCRIPTOR open_scratch_beside(const QString& target, mode_t mode, QString* scratch)
{
    judge_file_change(target);
    const QFileInfo info(target);
    OPENED_DESCRIPTOR opened;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(info.absolutePath(), info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        opened = open_of_kind(name, O_RDWR | O_CREAT | O_EXCL, mode, is_regular, false);
        if (opened.IsOpen()) {
            if (scratch)
                *scratch = name;
            return opened;
        }
        if (opened.os_error != EEXIST && !opened.wrong_kind)
            return opened;
    }
    opened.os_error = EEXIST;
    return opened;
}

bool move_scratch_into_place(const QString& scratch, const QString& target, int* error)
{
    judge_file_change(target);
    return done_or_errno(::rename(native_name(scratch).constData(), native_name(target).constData()), error);
}

void discard_scratch(const QString& scratch)
{
    if (!scratch.isEmpty())
        (void)::unlink(native_name(scratch).constData());
}

SCRATCH_BESIDE::SCRATCH_BESIDE(const QString& target, mode_t mode) : m_target(target)
{
    const OPENED_DESCRIPTOR opened = open_scratch_beside(target, mode, &m_scratch);
    if (opened.IsOpen())
        ::close(opened.fd);
    else
        m_error = opened.wrong_kind ? not_a_file_text(target) : QString::fromLocal8Bit(std::strerror(opened.os_error));
}

SCRATCH_BESIDE::~SCRATCH_BESIDE()
{
    discard_scratch(m_scratch);
}

bool SCRATCH_BESIDE::MoveIntoPlace()
{
    if (m_scratch.isEmpty() || !move_scratch_into_place(m_scratch, m_target))
        return false;
    m_scratch.clear();
    return true;
}

bool open_save_file(QSaveFile& file, QString* error)
{
    judge_file_change(file.fileName());
    if (file.open(QIODevice::WriteOnly))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool open_program_save_file(QSaveFile& file, QString* error)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool open_qfile_for_writing(QFile& file, QIODevice::OpenMode mode, QString* error)
{
    const QString path = file.fileName();
    int flags = (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    else if ((mode & QIODevice::Truncate) || !(mode & QIODevice::ReadOnly))
        flags |= O_TRUNC;
    if (mode & QIODevice::ExistingOnly)
        flags &= ~O_CREAT;
    const OPENED_DESCRIPTOR opened = open_regular_file(path, flags);
    if (!opened.IsOpen()) {
        if (error)
            *error = opened.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(opened.os_error));
        return false;
    }
    const QIODevice::OpenMode kept = mode & ~(QIODevice::Truncate | QIODevice::NewOnly | QIODevice::ExistingOnly);
    if (!file.open(opened.fd, kept, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool remove_program_file(const QString& path, int* error)
{
    return done_or_errno(::unlink(native_name(path).constData()), error);
}

bool rename_program_file(const QString& from, const QString& to, int* error)
{
    return done_or_errno(::rename(native_name(from).constData(), native_name(to).constData()), error);
}

bool make_program_folder(const QString& path, mode_t mode, int* error)
{
    return done_or_errno(::mkdir(native_name(path).constData(), mode), error);
}

bool make_program_folder_path(const QString& path)
{
    return make_folder_path_with(path, false, nullptr);
}

OPENED_DESCRIPTOR open_character_device(const QString& path, int flags)
{
    return open_of_kind(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL), 0, is_character_device, false);
}

QString not_a_file_text(const QString& path)
{
    return QStringLiteral("'%1' is not a file").arg(path);
}

bool is_special_file(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool open_regular_qfile(QFile& file, QString* error)
{
    const QString path = file.fileName();
    if (path.startsWith(QLatin1String(":/"))) {
        if (file.open(QIODevice::ReadOnly))
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    const OPENED_DESCRIPTOR opened = open_regular_file(path, O_RDONLY);
    if (!opened.IsOpen()) {
        if (error)
            *error = opened.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(opened.os_error));
        return false;
    }
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

namespace
{
OPENED_DISK open_disk_with(const QString& path, int flags)
{
    const OPENED_DESCRIPTOR opened = open_of_kind(path, flags, 0, is_disk_kind);
    OPENED_DISK disk;
    disk.os_error = opened.os_error;
    disk.wrong_kind = opened.wrong_kind;
    if (!opened.IsOpen())
        return disk;
    struct stat status;
    if (::fstat(opened.fd, &status) != 0) {
        disk.os_error = errno;
        ::close(opened.fd);
        return disk;
    }
    if (S_ISBLK(status.st_mode)) {
        int sector = 0;
        std::uint64_t bytes = 0;
        if (::ioctl(opened.fd, BLKSSZGET, &sector) != 0 || sector <= 0 || ::ioctl(opened.fd, BLKGETSIZE64, &bytes) != 0) {
            disk.os_error = errno ? errno : EIO;
            ::close(opened.fd);
            return disk;
        }
        disk.sector_size = unsigned(sector);
        disk.size = bytes;
    } else {
        disk.sector_size = 512;
        disk.size = std::uint64_t(status.st_size);
    }
    disk.fd = opened.fd;
    return disk;
}
} // namespace

OPENED_DISK open_disk_read_only(const QString& path)
{
    return open_disk_with(path, O_RDONLY);
}

OPENED_DISK open_disk_read_write(const QString& path)
{
    return open_disk_with(path, O_RDWR);
}

bool write_disk_bytes(int fd, std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (fd < 0 || offset > std::uint64_t(INT64_MAX) || count > std::uint64_t(INT64_MAX) - offset)
        return false;
    const char* from = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, from, count, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        offset += std::uint64_t(put);
        count -= std::size_t(put);
    }
    return true;
}

bool read_disk_bytes(int fd, std::uint64_t offset, void* buffer, std::size_t count)
{
    if (fd < 0 || offset > std::uint64_t(INT64_MAX) || count > std::uint64_t(INT64_MAX) - offset)
        return false;
    char* into = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += std::uint64_t(got);
        count -= std::size_t(got);
    }
    return true;
}

std::vector<REMOVABLE_DRIVE> removable_drives(const QString& block_folder, const QString& device_folder)
{
    std::vector<REMOVABLE_DRIVE> drives;
    const QDir folder(block_folder);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString base = block_folder + QLatin1Char('/') + name;
        if (read_sysfs_value(base + QStringLiteral("/removable")) != "1")
            continue;
        REMOVABLE_DRIVE drive;
        drive.device = device_folder + QLatin1Char('/') + name;
        // The kernel counts the size in 512-byte units whatever the sector size.
        bool number = false;
        const qulonglong units = read_sysfs_value(base + QStringLiteral("/size")).toULongLong(&number);
        drive.size = number ? std::uint64_t(units) * 512u : 0;
        const QString vendor = QString::fromLatin1(read_sysfs_value(base + QStringLiteral("/device/vendor")));
        const QString model = QString::fromLatin1(read_sysfs_value(base + QStringLiteral("/device/model")));
        drive.description = (vendor + QLatin1Char(' ') + model).simplified();
        drives.push_back(drive);
    }
    return drives;
}
