// Counts the opens of files by whatever process opens them (inotify): a test or a tool that
// counts a program's opens watches files that program alone reads.
#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

class FILE_OPENS {
public:
    FILE_OPENS() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FILE_OPENS()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FILE_OPENS(const FILE_OPENS&) = delete;
    FILE_OPENS& operator=(const FILE_OPENS&) = delete;

    // The closes are watched too: the kernel folds an event into the same one still unread
    // before it, and a run of opens would count once.
    bool Watch(const QString& file)
    {
        return m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE) >= 0;
    }
    // The opens since the last call.
    int Opens()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got = read(m_fd, buffer, sizeof buffer); got > 0; got = read(m_fd, buffer, sizeof buffer))
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int m_fd;
};
