#include "platform/regular_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
