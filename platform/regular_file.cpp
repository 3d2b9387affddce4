/*
 * Opens, creates, moves and removes files, checking what stands at a path before it is used. A
 * judged operation goes through a PLACE, which asks the installed judge for a way, reaches the
 * folder and then supplies a folder descriptor and a name for the *at calls, so that later steps
 * need not walk the way again. Opens are checked once more on the descriptor, and a file is
 * emptied only after that. The judge, the seam and the walk are process-wide and have no lock. The
 * program variants leave the judge out. Failures travel in errno, so clean-up must not disturb it.
 */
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
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace
{
using KIND_TEST = bool (*)(mode_t);

// Set once at start-up, before any thread that opens files runs (tests swap them and put
// them back while no such thread runs).
FILE_JUDGE g_judge;
// Called with the path in judged operations, after the judge has answered and before the folder is
// opened.
FILE_OPEN_SEAM g_seam = nullptr;
// How a PLACE goes down from the judge's folder; even `system` falls back to the walk part by part
// where openat2 cannot be used.
BENEATH_WALK g_walk = BENEATH_WALK::system;

// Creating or emptying counts as a change whatever the access mode: O_RDONLY | O_CREAT gives true,
// O_RDONLY alone false. The judge is told the access that follows from this.
bool opens_to_change(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

FILE_ACCESS access_of(int flags)
{
    return opens_to_change(flags) ? FILE_ACCESS::change : FILE_ACCESS::read;
}

// Returns false so that a failing function can store the code and leave in one statement; a null
// `error` means the caller does not want the code.
bool failed_with(int* error, int code)
{
    if (error)
        *error = code;
    return false;
}

// Takes the 0 or -1 of a system call made in the argument itself, so that nothing runs between the
// call and the reading of errno.
bool done_or_errno(int result, int* error)
{
    return result == 0 ? true : failed_with(error, errno);
}

QByteArray native_name(const QString& path)
{
    return QFile::encodeName(path);
}

// Keeps close() from overwriting the errno that explains an earlier failure, and returns -1 so
// that a caller can pass it straight on. A negative descriptor is let through.
int close_keeping_errno(int fd)
{
    const int kept = errno;
    if (fd >= 0)
        ::close(fd);
    errno = kept;
    return -1;
}

// The judge's refusal of a finding; an open the judge lets go on fails all the same.
void judge_refuses(const QString& path, FILE_ACCESS access, FILE_FINDING finding)
{
    if (g_judge.refuse_finding)
        g_judge.refuse_finding(path, access, finding);
    // Set after the callback, which may change errno itself; the callers read this as the reason.
    errno = EACCES;
}

// Where a judged name is reached: a folder and a name in it. As the name stands, the
// folder is the working folder and the name the whole path; on a judge's way, the folder
// is the name's own, reached without links, and the name its last part (opened without
// following a link either).
class PLACE {
public:
    PLACE() = default;
    // A copy would close the same folder descriptor a second time.
    PLACE(const PLACE&) = delete;
    PLACE& operator=(const PLACE&) = delete;
    ~PLACE()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }

    // Asks the judge (when judged) and reaches the folder; false with errno set when the
    // folder cannot be reached. A link on the way is refused through the judge.
    bool Reach(const QString& path, FILE_ACCESS access, bool judged)
    {
        m_path = path;
        m_access = access;
        FILE_WAY way;
        if (judged && g_judge.way)
            way = g_judge.way(path, access);
        // Placed between the judge's answer and the opening of the folder, so that code hooked in
        // here can change the file system in just that gap.
        if (judged && g_seam)
            g_seam(path);
        // Kept for Passes, which looks for guarded files only in judged operations.
        m_guarded = judged;
        m_one_link_only = way.one_link_only;
        if (way.folder.isEmpty()) {
            m_name = native_name(path);
            return true;
        }
        // The last part becomes the name and the rest is walked: for `a/b/c.txt` the folder
        // reached is `a/b` and the name `c.txt`. With nothing below, the name is `.`, the folder
        // itself.
        QStringList parts = way.below.split(u'/', Qt::SkipEmptyParts);
        m_name = parts.isEmpty() ? QByteArray(".") : native_name(parts.takeLast());
        // O_PATH is enough, since the descriptor only serves as the starting point for the walk
        // and is not read.
        const int base = ::open(native_name(way.folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base < 0)
            return false;
        m_folder = open_folder_beneath(base, parts.join(u'/'), g_walk);
        // The base is no longer needed once the walk is over, but errno is: a failed walk is
        // tested for ELOOP just below.
        close_keeping_errno(base);
        if (m_folder >= 0)
            return true;
        // Both walks report a link this way. The refusal then changes errno to EACCES, so callers
        // see a refusal and not a loop.
        if (errno == ELOOP)
            Refuse(FILE_FINDING::link_on_the_way);
        return false;
    }

    // With AT_FDCWD an *at call resolves the name as the plain call would, so the callers need no
    // second branch for a place without a folder.
    int Folder() const { return m_folder >= 0 ? m_folder : AT_FDCWD; }
    const char* Name() const { return m_name.constData(); }
    bool Beneath() const { return m_folder >= 0; }
    // On a judge's way nothing is followed at the end of the name either.
    int NoFollow() const { return Beneath() ? O_NOFOLLOW : 0; }
    // Has to agree with NoFollow(): a look that followed a link would describe another file than
    // the open gets.
    int LookFlags() const { return Beneath() ? AT_SYMLINK_NOFOLLOW : 0; }

    // Refuses what stands at the name (a look, or the opened descriptor's status): a link
    // where the way allows none, a guarded file, a second hard link. False with errno set
    // when refused.
    bool Passes(const struct stat& status)
    {
        // Found by a look with LookFlags(); an open with O_NOFOLLOW fails with ELOOP instead of
        // giving a link's descriptor.
        if (Beneath() && S_ISLNK(status.st_mode))
            return Refuse(FILE_FINDING::link_on_the_way);
        if (m_guarded && IsGuarded(status))
            return Refuse(FILE_FINDING::guarded_file);
        // Only regular files are counted: a folder commonly has several links, its own `.` and the
        // `..` of each folder in it.
        if (m_one_link_only && S_ISREG(status.st_mode) && status.st_nlink > 1)
            return Refuse(FILE_FINDING::second_link);
        return true;
    }
    // The same for what stands at the name now, when anything does.
    bool StandingPasses()
    {
        struct stat status;
        // A failed look passes: where nothing stands there is nothing to refuse, and other trouble
        // is left to the call that follows.
        if (::fstatat(Folder(), Name(), &status, LookFlags()) != 0)
            return true;
        return Passes(status);
    }
    // ELOOP from an open that follows no link at the end: a link stood there.
    bool RefuseLoop()
    {
        if (Beneath() && errno == ELOOP)
            return Refuse(FILE_FINDING::link_on_the_way);
        return false;
    }

private:
    // False, so that a check can return it directly; errno is EACCES by then.
    bool Refuse(FILE_FINDING finding)
    {
        judge_refuses(m_path, m_access, finding);
        return false;
    }
    // Compares device and inode, not names, so a guarded file is recognised through a hard link, a
    // symbolic link or another spelling of its path. The list is fetched and each entry looked up
    // on every check, so a guarded file that was replaced is known by its new inode. Empty entries
    // and those that do not exist match nothing.
    static bool IsGuarded(const struct stat& status)
    {
        if (!g_judge.guarded_files)
            return false;
        for (const QString& guarded : g_judge.guarded_files()) {
            struct stat own;
            if (!guarded.isEmpty() && ::stat(native_name(guarded).constData(), &own) == 0 &&
                own.st_dev == status.st_dev && own.st_ino == status.st_ino)
                return true;
        }
        return false;
    }

    // The path as the caller gave it, which is what the judge is told in a refusal.
    QString m_path;
    FILE_ACCESS m_access = FILE_ACCESS::read;
    // Owned and closed by the destructor; -1 while the name is resolved from the working folder.
    int m_folder = -1;
    QByteArray m_name;
    bool m_guarded = false;
    bool m_one_link_only = false;
};

// Repeats an open that a signal interrupted. O_CLOEXEC is added here for every caller, so that the
// descriptors do not pass to programs this one starts.
int open_at_retrying(int folder, const char* name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Climbs to the nearest folder that exists and makes the missing ones on the way back. With only
// /a there, /a/b/c recurses to /a/b and then to /a, which ends the climb; then b is made, then c.
// Each one is reached through a PLACE of its own, so a judge is asked about every folder made.
// When a later one fails, those already made stay.
bool make_folder_path_with(const QString& path, bool judged, int* error)
{
    if (path.isEmpty())
        return failed_with(error, ENOENT);
    // Absolute and cleaned first, so that `..` and doubled slashes are not taken for folders to
    // make, and the climb has a root to end at.
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    struct stat status;
    // stat follows links, so a link to a folder counts as the folder. Anything else at the name is
    // an error: it cannot hold the parts below.
    if (::stat(native_name(clean).constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? true : failed_with(error, ENOTDIR);
    const QString parent = QFileInfo(clean).path();
    // The root is its own parent; without this test the recursion would not end if the root could
    // not be looked at.
    if (parent != clean && !make_folder_path_with(parent, judged, error))
        return false;
    PLACE place;
    if (!place.Reach(clean, FILE_ACCESS::change, judged))
        return failed_with(error, errno);
    // EEXIST counts as success, because another process may have made the folder since the look
    // above.
    if (::mkdirat(place.Folder(), place.Name(), 0777) == 0 || errno == EEXIST)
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

// A regular file passes too, so that a disk image can be opened the way a device is.
bool is_disk_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISBLK(mode);
}

// Trimmed because sysfs ends its values with a newline, which would spoil a comparison with "1". A
// file that cannot be read gives an empty value, the same as an empty file.
QByteArray read_sysfs_value(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096).trimmed();
}

// The shared way of the opens that insist on a kind of file: reach the place, look, open without
// waiting, check the descriptor, empty the file if asked, then go back to blocking mode. A failure
// sets wrong_kind or leaves the errno in os_error; fd is set only at the very end, when every
// check has passed.
OPENED_DESCRIPTOR open_of_kind(const QString& path, int flags, mode_t mode, KIND_TEST kind, bool judged = true)
{
    OPENED_DESCRIPTOR opened;
    if (path.isEmpty()) {
        opened.os_error = ENOENT;
        return opened;
    }
    PLACE place;
    if (!place.Reach(path, access_of(flags), judged)) {
        opened.os_error = errno;
        return opened;
    }
    // A look first, so that a device is not even opened (opening some has effects of its
    // own); the check on the descriptor below is the one that counts.
    struct stat status;
    // A failed look is not yet an error: O_CREAT may make the file, and otherwise the open reports
    // what is wrong.
    if (::fstatat(place.Folder(), place.Name(), &status, place.LookFlags()) == 0) {
        if (!place.Passes(status)) {
            opened.os_error = errno;
            return opened;
        }
        if (!kind(status.st_mode)) {
            opened.wrong_kind = true;
            return opened;
        }
    }
    // The file is emptied only once it has passed the checks below.
    const bool truncate = (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
    // O_NONBLOCK keeps this from waiting for a pipe's other end, should a pipe have taken the name
    // since the look, and O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = open_at_retrying(place.Folder(), place.Name(),
                                    (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | place.NoFollow(), mode);
    if (fd < 0) {
        opened.os_error = errno;
        if (place.RefuseLoop()) {
            opened.os_error = errno;
            return opened;
        }
        // A socket cannot be opened at all, a pipe without a reader not for writing, a
        // folder not for writing: what stands there now says why.
        if (::fstatat(place.Folder(), place.Name(), &status, place.LookFlags()) == 0 && !kind(status.st_mode)) {
            // The kind tells the user more than the errno would (ENXIO for a socket, for example),
            // so the code is dropped.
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
    // Between the look and the open another file may have taken the name. A descriptor stays with
    // its file, so this answer cannot go stale.
    if (!kind(status.st_mode)) {
        ::close(fd);
        opened.wrong_kind = true;
        return opened;
    }
    // The order matters: Passes comes first, so a refused file keeps its contents. ftruncate is
    // limited to regular files because it fails on devices, for which O_TRUNC would have had no
    // effect.
    if (!place.Passes(status) || (truncate && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)) {
        // Stored before the close, which may change errno.
        opened.os_error = errno;
        ::close(fd);
        return opened;
    }
    // From here on reads and writes wait as usual.
    const int file_flags = ::fcntl(fd, F_GETFL);
    if (file_flags >= 0)
        (void)::fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
}

// The system's walk: one call that fails on any link and never leaves the base.
int open_beneath_by_system(int base_fd, const QByteArray& below)
{
    // Zeroed so that `mode` is 0, which openat2 insists on when nothing is to be created.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // RESOLVE_BENEATH fails with EXDEV when the path would leave the base; the other two turn a
    // link into ELOOP, the code Reach looks for.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do
        fd = ::syscall(SYS_openat2, base_fd, below.constData(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return int(fd);
}

// The same, part by part: each part opened from the one before without following a link.
int open_beneath_part_by_part(int base_fd, const QString& below)
{
    // A duplicate, so that each round can close the folder it came from while the caller's base_fd
    // stays open.
    int folder = ::fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
    for (const QString& part : below.split(u'/', Qt::SkipEmptyParts)) {
        if (folder < 0)
            return -1;
        if (part == u".")
            continue;
        // Every `..` is refused, even one that would stay below the base, as in `a/../b`; the
        // system's walk refuses only those that leave it. EXDEV is the code it uses for that.
        if (part == u"..") {
            close_keeping_errno(folder);
            errno = EXDEV;
            return -1;
        }
        // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, so the status
        // below has to tell a link from a folder.
        const int next = open_at_retrying(folder, native_name(part).constData(), O_PATH | O_NOFOLLOW, 0);
        ::close(folder);
        if (next < 0)
            return -1;
        struct stat status;
        if (::fstat(next, &status) != 0)
            return close_keeping_errno(next);
        if (!S_ISDIR(status.st_mode)) {
            ::close(next);
            // A link gets the ELOOP that openat2 gives, so that callers need not know which walk
            // ran.
            errno = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
            return -1;
        }
        folder = next;
    }
    return folder;
}
} // namespace

FILE_JUDGE set_file_judge(const FILE_JUDGE& judge)
{
    // The judge in force until now goes back to the caller, who can install it again later.
    return std::exchange(g_judge, judge);
}

// Tells the judge of a change without reaching any place. The way it answers is dropped, so
// nothing but the effect of the call itself counts here.
void judge_file_change(const QString& path)
{
    if (g_judge.way)
        (void)g_judge.way(path, FILE_ACCESS::change);
}

FILE_OPEN_SEAM set_file_open_seam(FILE_OPEN_SEAM seam)
{
    return std::exchange(g_seam, seam);
}

BENEATH_WALK set_beneath_walk(BENEATH_WALK how)
{
    return std::exchange(g_walk, how);
}

int open_folder_beneath(int base_fd, const QString& below, BENEATH_WALK how)
{
    // Drops leading, doubled and trailing slashes: `/a//b/` becomes `a/b`. openat2 would otherwise
    // refuse the leading slash as a path outside the base.
    const QString parts = below.split(u'/', Qt::SkipEmptyParts).join(u'/');
    // Nothing below means the base itself, given as a duplicate so that the result is closed
    // separately from base_fd, as in the other cases.
    if (parts.isEmpty())
        return ::fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
    if (how == BENEATH_WALK::system) {
        const int fd = open_beneath_by_system(base_fd, native_name(parts));
        // A kernel before 5.6 (or a filter that hides the call) has no openat2.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
    }
    return open_beneath_part_by_part(base_fd, parts);
}

OPENED_DESCRIPTOR open_regular_file(const QString& path, int flags, mode_t mode)
{
    return open_of_kind(path, flags, mode, is_regular);
}

// The last argument leaves out the judge, the seam and the guarded files; the test for a regular
// file and the late emptying stay.
OPENED_DESCRIPTOR open_program_file(const QString& path, int flags, mode_t mode)
{
    return open_of_kind(path, flags, mode, is_regular, false);
}

namespace
{
// Uses no PLACE and tests no kind: the path is opened as it stands, with just the repeat after a
// signal and O_CLOEXEC added.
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

// For callers that accept any kind of file. It is judged as open_regular_file is, but has no kind
// test and no O_NONBLOCK, so opening a pipe may wait for its other end. Gives -1 with errno set on
// failure.
int open_descriptor(const QString& path, int flags)
{
    PLACE place;
    if (!place.Reach(path, access_of(flags), true))
        return -1;
    // Emptied only once it has passed the checks.
    const bool truncate = (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
    const int fd = open_at_retrying(place.Folder(), place.Name(), (flags & ~O_TRUNC) | place.NoFollow(), 0666);
    if (fd < 0) {
        place.RefuseLoop();
        return -1;
    }
    struct stat status;
    // Evaluated from left to right: the file is emptied only after its status was read and passed,
    // and errno belongs to the first step that failed.
    if (::fstat(fd, &status) != 0 || !place.Passes(status) ||
        (truncate && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0))
        return close_keeping_errno(fd);
    return fd;
}

int open_device_descriptor(const QString& path, int flags)
{
    return open_plain(path, flags);
}

bool remove_file(const QString& path, int* error)
{
    PLACE place;
    if (!place.Reach(path, FILE_ACCESS::change, true))
        return failed_with(error, errno);
    // unlinkat takes away the name itself: for a symbolic link the link goes and its target stays.
    return done_or_errno(::unlinkat(place.Folder(), place.Name(), 0), error);
}

bool remove_folder(const QString& path, int* error)
{
    PLACE place;
    if (!place.Reach(path, FILE_ACCESS::change, true))
        return failed_with(error, errno);
    // AT_REMOVEDIR makes this an rmdir, so a folder that still holds something stays and the call
    // fails.
    return done_or_errno(::unlinkat(place.Folder(), place.Name(), AT_REMOVEDIR), error);
}

// Unlike make_folder_path, this makes one folder: its parent must exist, and a name already taken
// is a failure. The umask still cuts `mode`.
bool make_folder(const QString& path, int* error, mode_t mode)
{
    PLACE place;
    if (!place.Reach(path, FILE_ACCESS::change, true))
        return failed_with(error, errno);
    return done_or_errno(::mkdirat(place.Folder(), place.Name(), mode), error);
}

bool make_folder_path(const QString& path, int* error)
{
    return make_folder_path_with(path, true, error);
}

namespace
{
// Moves between two reached places; with replace false, never over a file of the new name.
bool move_between(PLACE& from, PLACE& to, bool replace, int* error)
{
    // A single step: whoever opens the new name finds either the file that stood there or the
    // moved one, never a gap.
    if (replace)
        return done_or_errno(::renameat(from.Folder(), from.Name(), to.Folder(), to.Name()), error);
    // The kernel tests and moves in one step, so a file that appears at the new name at the last
    // moment gives EEXIST and is not overwritten.
    if (::renameat2(from.Folder(), from.Name(), to.Folder(), to.Name(), RENAME_NOREPLACE) == 0)
        return true;
    // Older kernels and some file systems do not know the flag; a link is made only where
    // the name is free, and the old name goes once the new one stands.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return failed_with(error, errno);
    // A folder cannot be hard-linked, so where the flag is unknown, moving a folder fails here.
    if (::linkat(from.Folder(), from.Name(), to.Folder(), to.Name(), 0) != 0)
        return failed_with(error, errno);
    // The old name could not be removed, so the new one is taken back; otherwise the file would be
    // left under both names.
    if (::unlinkat(from.Folder(), from.Name(), 0) != 0) {
        const int code = errno;
        (void)::unlinkat(to.Folder(), to.Name(), 0);
        return failed_with(error, code);
    }
    return true;
}

bool rename_with(const QString& from, const QString& to, bool judged, bool replace, int* error)
{
    PLACE source;
    PLACE target;
    // Both ends are reached before anything moves, so a refusal of either leaves both as they
    // were.
    if (!source.Reach(from, FILE_ACCESS::change, judged) || !target.Reach(to, FILE_ACCESS::change, judged))
        return failed_with(error, errno);
    // What a move replaces is lost to its owner: never a guarded file.
    if (judged && !target.StandingPasses())
        return failed_with(error, errno);
    return move_between(source, target, replace, error);
}
} // namespace

bool rename_file(const QString& from, const QString& to, int* error)
{
    return rename_with(from, to, true, true, error);
}

bool rename_file_no_replace(const QString& from, const QString& to, int* error)
{
    return rename_with(from, to, true, false, error);
}

bool rename_program_file_no_replace(const QString& from, const QString& to, int* error)
{
    return rename_with(from, to, false, false, error);
}

namespace
{
// wrong_kind is asked first, because os_error then holds no failure that strerror could explain.
QString error_text(const OPENED_DESCRIPTOR& opened, const QString& path)
{
    return opened.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(opened.os_error));
}

// write() may take fewer bytes than offered, so each round goes on where the last one stopped: of
// 100 bytes with 60 taken, the next round offers 40. A write that takes nothing ends the loop, as
// it would otherwise spin; it may leave errno at 0, for which the callers put EIO.
bool write_all(int fd, const char* bytes, qsizetype count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, size_t(count));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        count -= put;
    }
    return true;
}

// The scratch of a target: hidden, beside it, with a random part.
QString scratch_path(const QFileInfo& target)
{
    // For /a/b.txt this gives a name like /a/.b.txt.0012ab9f.tmp, the random part padded to eight
    // hexadecimal digits. Being in the target's folder matters, since a rename cannot cross file
    // systems.
    return QStringLiteral("%1/.%2.%3.tmp")
        .arg(target.absolutePath(), target.fileName())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// The scratch's name as the place of its target reaches it: its last part in the folder
// reached, else the whole path.
QByteArray scratch_name_in(const PLACE& place, const QString& scratch)
{
    // scratch_path gives an absolute path, and an *at call ignores its folder for one. The last
    // part alone keeps the scratch in the folder already reached.
    return place.Beneath() ? native_name(QFileInfo(scratch).fileName()) : native_name(scratch);
}

// A scratch not yet moved into place goes when this does (a refusal raised on the way
// leaves none behind), from the folder it was made in.
class SCRATCH_KEEPER {
public:
    explicit SCRATCH_KEEPER(const PLACE& place) : m_place(place) {}
    SCRATCH_KEEPER(const SCRATCH_KEEPER&) = delete;
    SCRATCH_KEEPER& operator=(const SCRATCH_KEEPER&) = delete;
    ~SCRATCH_KEEPER()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            (void)::unlinkat(m_place.Folder(), name.constData(), 0);
    }
    // Owned; set back to -1 by whoever closes it earlier, so that the destructor does not close it
    // again.
    int fd = -1;
    QByteArray name;

private:
    // A reference: the PLACE must outlive the keeper, whose destructor still uses its folder.
    // Declaring the place first ensures that.
    const PLACE& m_place;
};
} // namespace

// Copies contents and permission bits into a new file and does not overwrite one that is there.
// Once the destination has been made, a failure removes it again, and `error` gets the first thing
// that went wrong, not a later one from the clean-up.
bool copy_file(const QString& from, const QString& to, QString* error)
{
    const auto give_up = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const OPENED_DESCRIPTOR in = open_regular_file(from, O_RDONLY);
    if (!in.IsOpen())
        return give_up(error_text(in, from));
    struct stat status;
    if (::fstat(in.fd, &status) != 0) {
        const int code = errno;
        ::close(in.fd);
        return give_up(QString::fromLocal8Bit(std::strerror(code)));
    }
    OPENED_DESCRIPTOR out;
    // The judge's functions run inside this open and may throw; `in` is a bare descriptor that
    // nothing else would close.
    try {
        // O_EXCL lets the system refuse a name that is taken, so no file can slip in between a
        // test and the creation.
        out = open_regular_file(to, O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 07777);
    } catch (...) {
        ::close(in.fd);
        throw;
    }
    if (!out.IsOpen()) {
        ::close(in.fd);
        return give_up(out.os_error == EEXIST ? QStringLiteral("Destination file exists") : error_text(out, to));
    }
    bool copied = true;
    int code = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || !write_all(out.fd, buffer, got)) {
            // EIO stands in when no errno was set, since strerror(0) would describe a success.
            code = errno ? errno : EIO;
            copied = false;
            break;
        }
    }
    // The permissions as they were, whatever the umask made of them.
    if (copied && ::fchmod(out.fd, status.st_mode & 07777) != 0) {
        code = errno;
        copied = false;
    }
    ::close(in.fd);
    // close() can be the first to report that written data was lost, as on a network file system.
    // A failure found earlier remains the reason given.
    if (::close(out.fd) != 0 && copied) {
        code = errno;
        copied = false;
    }
    if (!copied) {
        // The half-made copy goes. Whether that works is ignored, so that the user hears why the
        // copy failed.
        int ignored = 0;
        (void)remove_file(to, &ignored);
        return give_up(QString::fromLocal8Bit(std::strerror(code)));
    }
    return true;
}

// Makes an empty file in the target's folder, to be filled and then put in place with
// move_scratch_into_place. The caller must close the descriptor and either move or discard the
// file. What stands at the target is checked already here, before any work goes into the content;
// `scratch` is written only on success.
OPENED_DESCRIPTOR open_scratch_beside(const QString& target, mode_t mode, QString* scratch)
{
    OPENED_DESCRIPTOR opened;
    PLACE place;
    if (!place.Reach(target, FILE_ACCESS::change, true) || !place.StandingPasses()) {
        opened.os_error = errno;
        return opened;
    }
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = scratch_path(info);
        const int fd = open_at_retrying(place.Folder(), scratch_name_in(place, name).constData(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd >= 0) {
            if (scratch)
                *scratch = name;
            opened.fd = fd;
            return opened;
        }
        // Only a taken name is worth another try with a new random part; any other failure would
        // just repeat.
        if (errno != EEXIST) {
            opened.os_error = errno;
            return opened;
        }
    }
    opened.os_error = EEXIST;
    return opened;
}

bool move_scratch_into_place(const QString& scratch, const QString& target, int* error)
{
    // Reached and judged anew, because the target may have changed while the scratch was being
    // filled.
    PLACE place;
    if (!place.Reach(target, FILE_ACCESS::change, true) || !place.StandingPasses())
        return failed_with(error, errno);
    return done_or_errno(::renameat(place.Folder(), scratch_name_in(place, scratch).constData(), place.Folder(),
                                    place.Name()),
                         error);
}

void discard_scratch(const QString& scratch)
{
    // An empty name means there is no scratch, because none was made or it has been moved into
    // place.
    if (!scratch.isEmpty())
        (void)::unlink(native_name(scratch).constData());
}

// Only the name is kept. The descriptor is closed at once, since the content is written by
// something that opens the file by its path, as the PDF printer does. If no scratch could be made,
// m_scratch stays empty and MoveIntoPlace gives false.
SCRATCH_BESIDE::SCRATCH_BESIDE(const QString& target, mode_t mode) : m_target(target)
{
    const OPENED_DESCRIPTOR opened = open_scratch_beside(target, mode, &m_scratch);
    if (opened.IsOpen())
        ::close(opened.fd);
    else
        m_error = error_text(opened, target);
}

SCRATCH_BESIDE::~SCRATCH_BESIDE()
{
    discard_scratch(m_scratch);
}

bool SCRATCH_BESIDE::MoveIntoPlace()
{
    if (m_scratch.isEmpty() || !move_scratch_into_place(m_scratch, m_target))
        return false;
    // Cleared so that the destructor has nothing to remove. After a failed move the name stays,
    // and the destructor removes the scratch.
    m_scratch.clear();
    return true;
}

// Replaces the content as a whole: the bytes go to a scratch, are flushed to the disk, and the
// scratch is renamed over the target. Until that rename the old file stands untouched, so a full
// disk or a crash on the way does not cost the user the earlier content.
bool save_whole_file(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto give_up = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    // One folder reached once: the scratch is made, filled and moved over the target in it,
    // so the save cannot be led elsewhere between its steps.
    PLACE place;
    if (!place.Reach(path, FILE_ACCESS::change, true) || !place.StandingPasses())
        return give_up(errno);
    // A file that is there keeps its permissions (as QSaveFile keeps them).
    struct stat status;
    const bool there = ::fstatat(place.Folder(), place.Name(), &status, place.LookFlags()) == 0;
    // The rename would put a plain file where a device or a pipe stood, so these are refused
    // before anything is written.
    if (there && !S_ISREG(status.st_mode)) {
        if (error)
            *error = not_a_file_text(path);
        return false;
    }
    const mode_t mode = there ? (status.st_mode & 07777) : 0666;
    const QFileInfo info(path);
    SCRATCH_KEEPER scratch(place);
    for (int attempt = 0; attempt < 100 && scratch.fd < 0; ++attempt) {
        scratch.name = scratch_name_in(place, scratch_path(info));
        scratch.fd = open_at_retrying(place.Folder(), scratch.name.constData(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
        if (scratch.fd < 0 && errno != EEXIST)
            return give_up(errno);
    }
    if (scratch.fd < 0)
        return give_up(EEXIST);
    // The umask has cut the mode given at creation, so the bits of an existing file are set again:
    // 0664 under a umask of 022 would have become 0644. A new file keeps what the umask left.
    if (there && ::fchmod(scratch.fd, mode) != 0)
        return give_up(errno);
    // The flush must come before the rename; otherwise a crash could leave the target's name on a
    // file whose data never reached the disk.
    if (!write_all(scratch.fd, bytes.constData(), bytes.size()) || ::fsync(scratch.fd) != 0)
        return give_up(errno ? errno : EIO);
    // The keeper's fd is set to -1 before the close, so that its destructor does not close the
    // number again, by then perhaps another file's.
    if (::close(std::exchange(scratch.fd, -1)) != 0)
        return give_up(errno);
    if (::renameat(place.Folder(), scratch.name.constData(), place.Folder(), place.Name()) != 0)
        return give_up(errno);
    // The scratch is the target now, and the keeper must not remove anything under its former
    // name.
    scratch.name.clear();
    return true;
}

bool open_program_save_file(QSaveFile& file, QString* error)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

// Translates Qt's open mode into open() flags, opens the file with the judge's and the kind
// checks, and gives the descriptor to the QFile. Opening the QFile by its name would go round
// those checks.
bool open_qfile_for_writing(QFile& file, QIODevice::OpenMode mode, QString* error)
{
    const QString path = file.fileName();
    // WriteOnly alone gives O_WRONLY | O_CREAT | O_TRUNC, while ReadWrite alone keeps the
    // contents. Append is asked first and wins over NewOnly and Truncate, and NewOnly wins over
    // Truncate.
    int flags = (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    else if ((mode & QIODevice::Truncate) || !(mode & QIODevice::ReadOnly))
        flags |= O_TRUNC;
    // Comes last, as it takes back the O_CREAT set for every mode above.
    if (mode & QIODevice::ExistingOnly)
        flags &= ~O_CREAT;
    const OPENED_DESCRIPTOR opened = open_regular_file(path, flags);
    if (!opened.IsOpen()) {
        if (error)
            *error = opened.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(opened.os_error));
        return false;
    }
    // These three were carried out by the open above and mean nothing for a descriptor that is
    // already open.
    const QIODevice::OpenMode kept = mode & ~(QIODevice::Truncate | QIODevice::NewOnly | QIODevice::ExistingOnly);
    // With AutoCloseHandle the QFile closes the descriptor from here on; if it does not take it,
    // the close is still ours.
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

// Replaces a file that stands at `to`, where rename_program_file_no_replace would fail.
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
    // The flags that create or empty are taken out, because with a mistaken path they would make
    // or clear an ordinary file.
    return open_of_kind(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL), 0, is_character_device, false);
}

QString not_a_file_text(const QString& path)
{
    return QStringLiteral("'%1' is not a file").arg(path);
}

// A folder counts as special, as does everything that is not a regular file. Links are followed,
// and a path that is empty or cannot be looked at gives false, so false does not mean that a file
// exists.
bool is_special_file(const QString& path)
{
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool open_regular_qfile(QFile& file, QString* error)
{
    const QString path = file.fileName();
    // Such a path names a resource inside the program, which has no descriptor to check; QFile
    // reads it by itself.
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

// Reads one byte more than the limit, so that a result longer than the limit tells the caller the
// file is too large without reading it all: with a limit of 100, a file of 5000 bytes gives 101. A
// shorter result can also mean a read error, which the file's error() shows.
QByteArray read_up_to(QFile& file, qint64 limit)
{
    const qint64 most = std::max<qint64>(limit, 0) + 1;
    QByteArray bytes = file.read(std::clamp<qint64>(file.size() - file.pos(), 0, limit) + 1);
    // A file that grew after its size was read: the rest in steps, to the byte past the limit.
    while (bytes.size() < most && file.error() == QFileDevice::NoError) {
        // At most 65536 bytes a step. Files that report a size of 0, as many in /proc do, are read
        // mainly by this loop.
        const QByteArray more = file.read(std::min<qint64>(most - bytes.size(), 1 << 16));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    return bytes;
}

namespace
{
// Opens a block device or an image file and measures it. The size and sector size count only when
// fd is set; on each failure after the open the descriptor is closed here.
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
    // The status of a block device does not give its capacity, so the driver is asked for it and
    // for the sector size.
    if (S_ISBLK(status.st_mode)) {
        int sector = 0;
        std::uint64_t bytes = 0;
        if (::ioctl(opened.fd, BLKSSZGET, &sector) != 0 || sector <= 0 || ::ioctl(opened.fd, BLKGETSIZE64, &bytes) != 0) {
            // A driver that answers with a sector size of 0 has set no error, so EIO is given; a
            // code of 0 would look like success.
            disk.os_error = errno ? errno : EIO;
            ::close(opened.fd);
            return disk;
        }
        disk.sector_size = unsigned(sector);
        disk.size = bytes;
    } else {
        // A regular file has no sectors of its own, so 512 bytes is taken.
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

// Writes all the bytes at the offset or gives false, in which case some of them may already be on
// the disk. pwrite leaves the descriptor's own position alone.
bool write_disk_bytes(int fd, std::uint64_t offset, const void* buffer, std::size_t count)
{
    // Compared by subtraction, since offset + count could overflow. Together they must stay within
    // INT64_MAX, the largest position a signed 64-bit offset can hold.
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
        // Reaching the end before `count` bytes is a failure, not a short read; the buffer may be
        // partly filled by then.
        if (got <= 0)
            return false;
        into += got;
        offset += std::uint64_t(got);
        count -= std::size_t(got);
    }
    return true;
}

// Lists the entries of a sysfs block folder that mark themselves removable, in order of name. A
// folder that is missing or empty gives an empty list. The device paths are only put together from
// the name, not opened or tested.
std::vector<REMOVABLE_DRIVE> removable_drives(const QString& block_folder, const QString& device_folder)
{
    std::vector<REMOVABLE_DRIVE> drives;
    const QDir folder(block_folder);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString base = block_folder + QLatin1Char('/') + name;
        // An entry without a readable `removable` file gives an empty value and is passed over
        // too.
        if (read_sysfs_value(base + QStringLiteral("/removable")) != "1")
            continue;
        REMOVABLE_DRIVE drive;
        drive.device = device_folder + QLatin1Char('/') + name;
        // The kernel counts the size in 512-byte units whatever the sector size.
        bool number = false;
        const qulonglong units = read_sysfs_value(base + QStringLiteral("/size")).toULongLong(&number);
        // 2048 units make 1048576 bytes. A size that is no number gives 0, and the drive is still
        // listed.
        drive.size = number ? std::uint64_t(units) * 512u : 0;
        const QString vendor = QString::fromLatin1(read_sysfs_value(base + QStringLiteral("/device/vendor")));
        const QString model = QString::fromLatin1(read_sysfs_value(base + QStringLiteral("/device/model")));
        // simplified() removes the joining space when the vendor or the model is missing, and
        // shortens runs of spaces within them.
        drive.description = (vendor + QLatin1Char(' ') + model).simplified();
        drives.push_back(drive);
    }
    return drives;
}
