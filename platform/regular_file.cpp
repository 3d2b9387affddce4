#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using KIND_TEST = bool (*)(mode_t);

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

OPENED_DESCRIPTOR open_of_kind(const QString& path, int flags, mode_t mode, KIND_TEST kind)
{
    OPENED_DESCRIPTOR opened;
    if (path.isEmpty()) {
        opened.os_error = ENOENT;
        return opened;
    }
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

OPENED_DESCRIPTOR open_regular_file(const QString& path, int flags, mode_t mode)
{
    return open_of_kind(path, flags, mode, is_regular);
}

OPENED_DESCRIPTOR open_character_device(const QString& path, int flags)
{
    return open_of_kind(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL), 0, is_character_device);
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

OPENED_DISK open_disk_read_only(const QString& path)
{
    const OPENED_DESCRIPTOR opened = open_of_kind(path, O_RDONLY, 0, is_disk_kind);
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
