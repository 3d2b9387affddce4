#include "platform/file_move.h"

#include "platform/regular_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct CLOSER {
    int fd;
    ~CLOSER()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool read_fully(int fd, off_t offset, char* into, size_t count, size_t* got)
{
    *got = 0;
    while (*got < count) {
        const ssize_t read = ::pread(fd, into + *got, count - *got, offset + off_t(*got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return false;
        if (read == 0)
            break;
        *got += size_t(read);
    }
    return true;
}

// The two open files hold the same bytes, read again from the start (after the copy's
// flush, so that a write the disk refused later is not taken for a copy).
bool same_bytes(int a, int b, int* error)
{
    constexpr size_t chunk = size_t(1) << 20;
    std::vector<char> left(chunk), right(chunk);
    for (off_t offset = 0;;) {
        size_t got_left = 0, got_right = 0;
        if (!read_fully(a, offset, left.data(), chunk, &got_left) ||
            !read_fully(b, offset, right.data(), chunk, &got_right)) {
            *error = errno;
            return false;
        }
        if (got_left != got_right || std::memcmp(left.data(), right.data(), got_left) != 0)
            return false;
        if (got_left < chunk)
            return true;
        offset += off_t(got_left);
    }
}
} // namespace

QString system_error_text(int error)
{
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? QString::fromLocal8Bit(text) : QString();
}

bool copy_descriptor_bytes(int in, int out)
{
    for (;;) {
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (moved == 0)
            return true;
        if (moved > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Across file systems on older kernels, and on file systems without it: the plain way.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += put;
        }
    }
}

MOVED_COPY copy_for_move(const QString& from, const QString& to)
{
    MOVED_COPY copy;
    const QByteArray name = QFile::encodeName(from);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) {
        copy.error = system_error_text(errno);
        return copy;
    }
    if (S_ISLNK(seen.st_mode)) {
        copy.error = QStringLiteral("A symbolic link is not moved to another file system");
        return copy;
    }
    // No link followed even when the name is swapped for one after the look.
    const OPENED_DESCRIPTOR in = open_regular_file(from, O_RDONLY | O_NOFOLLOW);
    if (!in.IsOpen()) {
        copy.error = in.wrong_kind ? not_a_file_text(from) : system_error_text(in.os_error);
        return copy;
    }
    const CLOSER in_closer{in.fd};
    struct stat source {};
    if (::fstat(in.fd, &source) != 0) {
        copy.error = system_error_text(errno);
        return copy;
    }

    QString scratch;
    // Readable by nobody else until it is whole; the original's mode comes at the end.
    const OPENED_DESCRIPTOR out = open_scratch_beside(to, 0600, &scratch);
    if (!out.IsOpen()) {
        copy.error = out.wrong_kind ? not_a_file_text(to) : system_error_text(out.os_error);
        return copy;
    }
    CLOSER out_closer{out.fd};
    const auto fail = [&](const QString& reason) {
        ::close(out_closer.fd);
        out_closer.fd = -1;
        discard_scratch(scratch);
        copy.error = reason;
        return copy;
    };
    if (!copy_descriptor_bytes(in.fd, out.fd) || ::fsync(out.fd) != 0)
        return fail(system_error_text(errno));
    int error = 0;
    if (!same_bytes(in.fd, out.fd, &error))
        return fail(error ? system_error_text(error) : QStringLiteral("The copy does not match the original"));
    // What a rename keeps. The owner first: a change of owner clears the set-id bits. A
    // user who may not give the file away keeps it as his own, as the system's own move does.
    (void)::fchown(out.fd, source.st_uid, source.st_gid);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::fchmod(out.fd, source.st_mode & 07777) != 0 || ::futimens(out.fd, times) != 0)
        return fail(system_error_text(errno));
    out_closer.fd = -1;
    if (::close(out.fd) != 0) {
        const int code = errno;
        discard_scratch(scratch);
        copy.error = system_error_text(code);
        return copy;
    }
    copy.scratch = scratch;
    copy.device = source.st_dev;
    copy.inode = source.st_ino;
    return copy;
}

bool remove_moved_original(const QString& from, const MOVED_COPY& copy, QString* error)
{
    struct stat now {};
    if (::lstat(QFile::encodeName(from).constData(), &now) != 0) {
        if (error)
            *error = system_error_text(errno);
        return false;
    }
    if (now.st_dev != copy.device || now.st_ino != copy.inode) {
        if (error)
            *error = QStringLiteral("Another file took its name while it was copied");
        return false;
    }
    int code = 0;
    if (remove_file(from, &code))
        return true;
    if (error)
        *error = system_error_text(code);
    return false;
}
