// Names that are not regular files, for the tests of every road that opens a name: a pipe
// (FIFO) nobody writes to, a socket, a folder, a device (/dev/zero) and a link to the
// pipe. Each must be refused at once; a road that waits on one instead ends the test
// program through the watchdog.
#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct SPECIAL_FILE {
    const char* kind;
    QString path;
};

class SPECIAL_FILES {
public:
    // The names are made in the folder and end in the extension (".kvo", ".tga" ...) so
    // that every road takes them for its kind; the device is reached through a link of
    // that name when an extension is given, else by its own name.
    SPECIAL_FILES(const QString& folder, const QString& extension);
    ~SPECIAL_FILES();
    SPECIAL_FILES(const SPECIAL_FILES&) = delete;
    SPECIAL_FILES& operator=(const SPECIAL_FILES&) = delete;

    const std::vector<SPECIAL_FILE>& All() const { return m_files; }

private:
    std::vector<SPECIAL_FILE> m_files;
    int m_socket = -1;
};

// A folder in which no file can be made: a folder made inside `inside` whose modes forbid
// writing, or, for a user the modes do not bind (root), the kernel's process folder /proc,
// where nobody makes a file.
QString unwritable_folder(const QString& inside);

// A file-size limit on the process for the life of the scope, as a quota or `ulimit -f`
// sets one: writes past it fail with EFBIG (the signal that would end the process is
// ignored meanwhile, as a program that handles its write errors has it).
class FILE_SIZE_LIMIT {
public:
    explicit FILE_SIZE_LIMIT(long bytes);
    ~FILE_SIZE_LIMIT();
    FILE_SIZE_LIMIT(const FILE_SIZE_LIMIT&) = delete;
    FILE_SIZE_LIMIT& operator=(const FILE_SIZE_LIMIT&) = delete;
    bool IsSet() const { return m_set; }

private:
    unsigned long long m_before_soft = 0;
    void (*m_before_signal)(int) = nullptr;
    bool m_set = false;
};

// Ends the process with a message when the scope lasts longer than the limit: a road that
// blocks on a pipe would otherwise hang the test until the test runner kills it. The limit
// only guards against a hang and is far above what any machine needs.
class HANG_WATCHDOG {
public:
    explicit HANG_WATCHDOG(const char* what, int seconds = 120);
    ~HANG_WATCHDOG();
    HANG_WATCHDOG(const HANG_WATCHDOG&) = delete;
    HANG_WATCHDOG& operator=(const HANG_WATCHDOG&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
