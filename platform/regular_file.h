// The file layer: every file the program opens by a name it was given, and every change
// it makes to the file system, passes here.
//
// Opening a name only when it is the kind of file the caller reads or writes: a regular
// file (documents, pictures, macros, text) or, for a device the program drives, a
// character device. A directory, a pipe, a socket or a device given as a file name is
// refused at once with "'<name>' is not a file". The open never waits (a pipe without a
// writer or a slow device would hold the program for ever), and the kind is checked on
// the opened descriptor, so a name swapped for something else after a look cannot slip by.
//
// Every open (to read or to change), create, rename (both names), delete and folder-make
// asks one judge about each path before it acts; the program installs the judge at
// start-up (who may reach what is not this layer's to know). The judge answers with the
// way the name is to be reached: as it stands, or from a folder it names, part by part,
// following no symbolic link, so that what is opened is what was judged even when a link
// is swapped in after the judge looked. What is opened is then checked on its descriptor:
// never one of the files the judge guards (by device and inode, whatever the name), and on
// a way that asks it, never a file with a second hard link. A refusal leaves the judge as
// the judge raised it, and nothing on disk is touched. The program's own files (its log,
// its settings store, undo files, locks and sockets, which no caller names) go through the
// "program" functions below, which ask no judge. Nothing outside this layer (and
// byte_file.h, which opens through it) writes, renames, deletes or makes folders itself: a
// check in the tests fails on such a call.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

class QFile;
class QSaveFile;

enum class FILE_ACCESS { read, change };

// How the judge lets a name be reached.
struct FILE_WAY {
    QString folder;              // a folder without links; empty: the name as it stands
    QString below;               // the name's parts below that folder, joined by '/'
    bool one_link_only = false;  // a file with a second hard link is refused
};

// What the open found on the way or on the descriptor that the judge refuses.
enum class FILE_FINDING {
    link_on_the_way,  // a symbolic link stood where the judge saw a folder or the file
    second_link,      // the file has another hard link (on a one-link way)
    guarded_file      // the file is one the judge guards
};

struct FILE_JUDGE {
    // Raises (throws) when the path may not be reached for the access now; else the way.
    FILE_WAY (*way)(const QString& path, FILE_ACCESS access) = nullptr;
    // Raises the refusal of a finding; when it returns, the open fails with EACCES.
    void (*refuse_finding)(const QString& path, FILE_ACCESS access, FILE_FINDING finding) = nullptr;
    // The files no judged open may reach, by name (looked up at each open).
    QStringList (*guarded_files)() = nullptr;
};
// Installs the judge; returns the one it replaces.
FILE_JUDGE set_file_judge(const FILE_JUDGE& judge);
// Asks the judge about a change of the path (nothing when none is installed).
void judge_file_change(const QString& path);

// Called with the path after the judge has answered and before the name is opened; a test
// swaps a folder for a link there to show that the open holds to the way judged. Returns
// the seam it replaces; null for none.
using FILE_OPEN_SEAM = void (*)(const QString& path);
FILE_OPEN_SEAM set_file_open_seam(FILE_OPEN_SEAM seam);

// How a folder below another is reached without following a link: the system's openat2
// with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or (where the kernel lacks it) part by part
// with O_NOFOLLOW.
enum class BENEATH_WALK { system, part_by_part };
// An O_PATH descriptor of the folder reached from base_fd by the parts of below ('/'-joined,
// no ".."; empty: the base itself); -1 with errno set, ELOOP when a symbolic link stood on
// the way, ENOTDIR when a part is not a folder.
int open_folder_beneath(int base_fd, const QString& below, BENEATH_WALK how = BENEATH_WALK::system);
// The walk the layer's judged opens take (the system's unless a test asks for the other);
// returns the one it replaces.
BENEATH_WALK set_beneath_walk(BENEATH_WALK how);

struct OPENED_DESCRIPTOR {
    int fd = -1;              // open, blocking again, close-on-exec; -1 when not opened
    int os_error = 0;         // the system's reason when the open failed
    bool wrong_kind = false;  // the name is there but is not the kind asked for
    bool IsOpen() const { return fd >= 0; }
};

// flags: O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_TRUNC, O_EXCL or O_APPEND as
// wanted; judged first, to read or to change (O_TRUNC is done on the descriptor once it
// has passed its checks, so a refused file loses nothing).
OPENED_DESCRIPTOR open_regular_file(const QString& path, int flags, mode_t mode = 0666);
OPENED_DESCRIPTOR open_character_device(const QString& path, int flags);
// One of the program's own files (no judge asked).
OPENED_DESCRIPTOR open_program_file(const QString& path, int flags, mode_t mode = 0600);
// A descriptor as the system opens it (the flags as given, close-on-exec added, EINTR
// retried), for disks and devices whose callers check the kind themselves; -1 with errno
// set when it fails. Judged (and reached) as open_regular_file is. A device the program
// drives as the operator set it up (a serial port) opens through open_device_descriptor,
// which asks no judge.
int open_descriptor(const QString& path, int flags);
int open_device_descriptor(const QString& path, int flags);

// The caller's changes, each path judged first; false with the system's errno in *error.
bool remove_file(const QString& path, int* error = nullptr);
bool remove_folder(const QString& path, int* error = nullptr);
bool make_folder(const QString& path, int* error = nullptr, mode_t mode = 0777);
// Makes the folder and every missing one above it, each judged; true when it is there.
bool make_folder_path(const QString& path, int* error = nullptr);
// Moves the file, replacing one of the new name.
bool rename_file(const QString& from, const QString& to, int* error = nullptr);
// Moves the file only when nothing has the new name (EEXIST otherwise), with no moment at
// which a file there could be replaced: renameat2 with RENAME_NOREPLACE, or where the file
// system refuses that flag, a hard link and the old name's removal.
bool rename_file_no_replace(const QString& from, const QString& to, int* error = nullptr);
// A copy of the file under a new name, with its permissions; both names judged (the one
// read, the one made); fails when the name is taken (as QFile::copy).
bool copy_file(const QString& from, const QString& to, QString* error = nullptr);

// A save that leaves the old file whole until it is done: a hidden scratch file made new
// beside the target with the mode (the umask applies; the target judged, the scratch is
// the layer's own, made in the folder reached as the target's way says), moved over the
// target at the end (in the folder reached again so), or discarded.
OPENED_DESCRIPTOR open_scratch_beside(const QString& target, mode_t mode, QString* scratch);
bool move_scratch_into_place(const QString& scratch, const QString& target, int* error = nullptr);
void discard_scratch(const QString& scratch);
// The same for a writer that opens the scratch by its name (a printer): made closed, and
// discarded when it goes unless moved into place.
class SCRATCH_BESIDE {
public:
    explicit SCRATCH_BESIDE(const QString& target, mode_t mode = 0666);
    SCRATCH_BESIDE(const SCRATCH_BESIDE&) = delete;
    SCRATCH_BESIDE& operator=(const SCRATCH_BESIDE&) = delete;
    ~SCRATCH_BESIDE();
    bool IsMade() const { return !m_scratch.isEmpty(); }
    QString ErrorText() const { return m_error; }
    QString Name() const { return m_scratch; }
    bool MoveIntoPlace();

private:
    QString m_target;
    QString m_scratch;
    QString m_error;
};

// A whole file saved as QSaveFile saves it, judged: the bytes written to a scratch file
// beside the target (with the target's permissions when it is there), then moved over it;
// false with the reason in error (the old file as it was).
bool save_whole_file(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// A QFile opened for writing in the mode given (WriteOnly truncates unless with Append or
// NewOnly), judged, as a regular file only. The QFile no longer knows its name afterwards
// (Qt's rule for a descriptor).
bool open_qfile_for_writing(QFile& file, QIODevice::OpenMode mode, QString* error = nullptr);

// The program's own files and folders (no judge asked).
bool remove_program_file(const QString& path, int* error = nullptr);
bool rename_program_file(const QString& from, const QString& to, int* error = nullptr);
bool rename_program_file_no_replace(const QString& from, const QString& to, int* error = nullptr);
bool make_program_folder(const QString& path, mode_t mode, int* error = nullptr);
bool make_program_folder_path(const QString& path);
bool open_program_save_file(QSaveFile& file, QString* error = nullptr);

// "'<name>' is not a file".
QString not_a_file_text(const QString& path);
// True when the name is there and is not a regular file (following links). A look only:
// what decides is the check on the opened descriptor.
bool is_special_file(const QString& path);

// Opens the file's own name read-only through open_regular_file and hands the
// descriptor to it. False with the reason in error (not_a_file_text for a name of another
// kind, else the system's text) when it cannot; Qt resource names (":/...") open as usual.
// A file opened from a descriptor no longer knows its name (Qt's rule).
bool open_regular_qfile(QFile& file, QString* error = nullptr);
// What is left of an opened file, read up to one byte past the limit (so a caller sees a
// file that grew past its limit after its size was checked): the buffer is sized for what
// the file holds, not for the limit, so a small file read under a large limit costs little.
QByteArray read_up_to(QFile& file, qint64 limit);

// A disk read sector by sector: a block device (a removable drive) or a disk image (a
// regular file). The name opens read-only, without waiting, and only as one of those two
// kinds; anything else is refused as with the files above.
struct OPENED_DISK {
    int fd = -1;              // read-only, blocking again, close-on-exec; -1 when not opened
    int os_error = 0;         // the system's reason when the open failed
    bool wrong_kind = false;  // the name is there but is neither a block device nor a file
    unsigned sector_size = 0; // the device's logical sector size; 512 for an image
    std::uint64_t size = 0;   // bytes on the device or in the image
    bool IsOpen() const { return fd >= 0; }
};
OPENED_DISK open_disk_read_only(const QString& path);
// The same opened for reading and writing (a disk's sectors patched in place), the path
// judged first.
OPENED_DISK open_disk_read_write(const QString& path);

// Reads exactly count bytes at the 64-bit byte offset (a disk past 4 GB is read where it
// says). False when the read fails or the disk ends first: the buffer then holds nothing
// the caller may use.
bool read_disk_bytes(int fd, std::uint64_t offset, void* buffer, std::size_t count);
// Writes exactly count bytes there; false when the write fails or stops short.
bool write_disk_bytes(int fd, std::uint64_t offset, const void* buffer, std::size_t count);

// A whole-disk block device the kernel marks removable (a floppy, a card, a stick).
struct REMOVABLE_DRIVE {
    QString device;      // "/dev/sdb"
    QString description; // vendor and model as the kernel gives them, may be empty
    std::uint64_t size = 0; // bytes; 0 when no medium is in the drive
};
// The removable drives, sorted by device name. The folders are parameters so that a test
// can lay out a tree of its own; the program passes the defaults.
std::vector<REMOVABLE_DRIVE> removable_drives(const QString& block_folder = QStringLiteral("/sys/block"),
                                              const QString& device_folder = QStringLiteral("/dev"));
