// A file taken to another file system, where a rename cannot take it: copied through the
// file layer into a scratch file beside its new name, checked against the original byte for
// byte, and only then may the original go. The copy keeps what a rename keeps: the mode, the
// owner (where the system lets it), the access and modification times.
#pragma once

#include <QString>
#include <sys/types.h>

// Appends the rest of one open file to another: the kernel's copy first, read and write
// where it cannot. False with errno set when a read or a write fails.
bool copy_descriptor_bytes(int in, int out);

struct MOVED_COPY {
    QString scratch;    // the checked copy beside the new name; empty when none stands
    QString error;      // why not: the system's text, or what stood in the way
    dev_t device = 0;   // the original that was copied, so that only it is removed by name
    ino_t inode = 0;
    bool IsMade() const { return !scratch.isEmpty(); }
};

// Copies the regular file `from` into a new scratch file beside `to` (the name `to` is
// judged; nothing there is touched), flushed and compared with the original. A symbolic
// link is not followed: its target may lie anywhere. On failure nothing is left behind.
MOVED_COPY copy_for_move(const QString& from, const QString& to);

// Removes the original of a checked copy, only while its name still holds the file that
// was copied. False with the reason in error.
bool remove_moved_original(const QString& from, const MOVED_COPY& copy, QString* error);

// The system's text for an error number.
QString system_error_text(int error);
