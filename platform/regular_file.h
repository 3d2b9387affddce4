// Opening a name only when it is the kind of file the caller reads or writes: a regular
// file (documents, pictures, macros, text) or, for a device the program drives, a
// character device. A directory, a pipe, a socket or a device given as a file name is
// refused at once with "'<name>' is not a file". The open never waits (a pipe without a
// writer or a slow device would hold the program for ever), and the kind is checked on
// the opened descriptor, so a name swapped for something else after a look cannot slip by.
#pragma once

#include <QString>
#include <sys/types.h>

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
