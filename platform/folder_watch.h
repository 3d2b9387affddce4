// Folders watched for changes, all on one inotify instance of the process: the system
// allows each user only a few instances (128 by default) and every running copy of the
// program watches several folders, so one instance per folder ran out when a handful of
// copies ran at once and the later watches failed.
//
// A FOLDER_WATCH is one folder's watch. Two watches of the same folder share the kernel's
// watch and each sees every change. Changes are read without blocking when asked for, so
// an idle pass can poll them; what one watch's poll reads for the others waits for them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class FOLDER_WATCH {
public:
    enum : uint32_t {
        names_changed = 1,      // a name made, removed or renamed (or the queue overflowed)
        contents_changed = 2,   // a file written, closed after writing or its attributes changed
        folder_lost = 4,        // the folder itself removed or moved away: the watch has ended
    };

    FOLDER_WATCH() = default;
    ~FOLDER_WATCH();
    FOLDER_WATCH(const FOLDER_WATCH&) = delete;
    FOLDER_WATCH& operator=(const FOLDER_WATCH&) = delete;

    // Watches the folder (a file system path), ending any earlier watch first. False, with
    // the system's reason in Error(), when the folder cannot be watched.
    bool Watch(const QByteArray& folder);
    void Stop();
    bool IsWatching() const { return m_token > 0; }
    // The changes since the last call, read from the system now; a watch whose folder was
    // lost has ended (IsWatching turns false) once this reports it.
    uint32_t TakeChanges();
    QString Error() const { return m_error; }

private:
    int m_token = 0;
    QString m_error;
};
