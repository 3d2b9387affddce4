// Opening a name only when it is the kind of file the caller reads or writes: a regular
// file (documents, pictures, macros, text) or, for a device the program drives, a
// character device. A directory, a pipe, a socket or a device given as a file name is
// refused at once with "'<name>' is not a file". The open never waits (a pipe without a
// writer or a slow device would hold the program for ever), and the kind is checked on
// the opened descriptor, so a name swapped for something else after a look cannot slip by.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

class QFile;

struct OPENED_DESCRIPTOR {
    int fd = -1;              // open, blocking again, close-on-exec; -1 when not opened
    int os_error = 0;         // the system's reason when the open failed
    bool wrong_kind = false;  // the name is there but is not the kind asked for
    bool IsOpen() const { return fd >= 0; }
};

// flags: O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_TRUNC or O_EXCL as wanted.
OPENED_DESCRIPTOR open_regular_file(const QString& path, int flags, mode_t mode = 0666);
OPENED_DESCRIPTOR open_character_device(const QString& path, int flags);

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

// Reads exactly count bytes at the 64-bit byte offset (a disk past 4 GB is read where it
// says). False when the read fails or the disk ends first: the buffer then holds nothing
// the caller may use.
bool read_disk_bytes(int fd, std::uint64_t offset, void* buffer, std::size_t count);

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
