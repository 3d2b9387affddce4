// The status of a file as documents and pictures ask for it: only a file that can be
// opened for reading while nobody writes it has a status to give.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

struct FILE_STATUS {
    QDateTime modified;
    QDateTime accessed;
    QDateTime created;   // the birth time where the file system keeps one, else invalid
    int64_t size = 0;
    bool read_only = false;
    QString full_path;
};

// False, and the status untouched, for a file that is missing, cannot be read, is not a
// plain file, or is open for writing in another process (a write lease cannot be had).
bool get_file_status(const QString& path, FILE_STATUS& status);
