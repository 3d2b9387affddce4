#include "shell/file_status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// True when another open of the file may write to it. A read lease is granted only while
// no descriptor anywhere has the file open for writing: the Linux form of opening with
// writes denied to others. Where leases are not allowed (not the file's owner, a file
// system without them) nothing is known and the file counts as free.
bool open_for_writing_elsewhere(int descriptor)
{
    if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(descriptor, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}
} // namespace

bool get_file_status(const QString& path, FILE_STATUS& status)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat info {};
    const bool plain = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    const bool busy = plain && open_for_writing_elsewhere(descriptor);
    ::close(descriptor);
    if (!plain || busy)
        return false;
    const QFileInfo file(path);
    FILE_STATUS found;
    found.modified = file.lastModified();
    found.accessed = file.lastRead();
    found.created = file.birthTime();
    found.size = int64_t(info.st_size);
    found.read_only = !file.isWritable();
    found.full_path = QDir::cleanPath(file.absoluteFilePath());
    status = found;
    return true;
}
