/*
 * Collects folder changes through one inotify instance shared by the process. Each active
 * FOLDER_WATCH holds a token that maps to a kernel watch, and several tokens may share one. No
 * thread runs here: events queue in the kernel until some watch calls TakeChanges, which drains
 * the queue for all tokens and then returns and clears its own flags. The mutex guards the shared
 * tables, not the token inside a FOLDER_WATCH. After folder_lost the token is gone, and Watch must
 * be called again.
 */
#include "platform/folder_watch.h"

#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
constexpr uint32_t watched_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The process's one instance: kernel watches by descriptor, each shared by the tokens of
// the FOLDER_WATCHes on that folder, and the changes each token has not yet taken.
class WATCH_INSTANCE {
public:
    // Never destroyed: a watch held by an object that outlives the statics still stops.
    static WATCH_INSTANCE& get()
    {
        static WATCH_INSTANCE* const instance = new WATCH_INSTANCE;
        return *instance;
    }

    int Add(const QByteArray& folder, QString& error)
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd < 0) {
            // Non-blocking is essential: ReadEvents reads until the queue is empty and would
            // otherwise hang there with the mutex held.
            m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_fd < 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                return 0;
            }
        }
        // The kernel returns the same descriptor for a folder already watched, hence the user
        // count. The mask is the same each time, so adding again does not alter the existing
        // watch.
        const int wd = inotify_add_watch(m_fd, folder.constData(), watched_events);
        if (wd < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return 0;
        }
        // Tokens start at 1, which leaves 0 to mean failure or no watch.
        const int token = ++m_last_token;
        m_tokens[token] = TOKEN{wd, 0};
        ++m_users[wd];
        return token;
    }

    void Remove(int token)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_tokens.find(token);
        if (it == m_tokens.end())
            return;
        const int wd = it->second.wd;
        m_tokens.erase(it);
        // A token detached by IN_IGNORED carries -1, which has no user count, so Release then does
        // nothing and cannot end a watch that got the old number.
        Release(wd, true);
    }

    uint32_t Take(int token)
    {
        QMutexLocker lock(&m_mutex);
        // Drained before the lookup, so changes that happened just before the call are part of the
        // answer.
        ReadEvents();
        const auto it = m_tokens.find(token);
        if (it == m_tokens.end())
            return FOLDER_WATCH::folder_lost;
        const uint32_t changes = it->second.changes;
        it->second.changes = 0;
        if (changes & FOLDER_WATCH::folder_lost)
            m_tokens.erase(it);   // its kernel watch went with the folder
        return changes;
    }

private:
    struct TOKEN {
        int wd;
        uint32_t changes;
    };

    WATCH_INSTANCE() = default;

    // One user fewer of a kernel watch; the last one removes it (unless the kernel already has).
    void Release(int wd, bool remove_from_kernel)
    {
        const auto users = m_users.find(wd);
        if (users == m_users.end())
            return;
        // With two tokens on a folder, the first removal lowers the count from 2 to 1 and the
        // kernel watch stays for the other.
        if (--users->second > 0)
            return;
        m_users.erase(users);
        if (remove_from_kernel)
            inotify_rm_watch(m_fd, wd);
    }

    void Mark(int wd, uint32_t changes)
    {
        for (auto& [token, entry] : m_tokens)
            if (entry.wd == wd)
                entry.changes |= changes;
    }

    void ReadEvents()
    {
        if (m_fd < 0)
            return;
        // Aligned because event headers are read in place; the size has room for at least one
        // event with the longest file name.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in length: a 16-byte header with len 16 advances by 32. Stepping on
                // here keeps the continue below from reading the same record again.
                at += ssize_t(sizeof(inotify_event)) + event->len;
                // An overflow event carries descriptor -1 instead of a folder's, so Mark could not
                // reach the tokens concerned.
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were dropped: every watch may have missed names.
                    for (auto& [token, entry] : m_tokens)
                        entry.changes |= FOLDER_WATCH::names_changed;
                    continue;
                }
                uint32_t changes = 0;
                if (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                    changes |= FOLDER_WATCH::names_changed;
                if (event->mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB))
                    changes |= FOLDER_WATCH::contents_changed;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    changes |= FOLDER_WATCH::names_changed | FOLDER_WATCH::folder_lost;
                // Must come before the detaching below, since Mark finds tokens by the descriptor
                // that is about to be replaced with -1.
                Mark(event->wd, changes);
                if (event->mask & IN_IGNORED) {
                    // The kernel has ended this watch; its descriptor may be given out again.
                    const auto users = m_users.find(event->wd);
                    if (users != m_users.end())
                        m_users.erase(users);
                    for (auto& [token, entry] : m_tokens)
                        if (entry.wd == event->wd)
                            entry.wd = -1;
                }
            }
        }
    }

    QMutex m_mutex;
    int m_fd = -1;
    int m_last_token = 0;
    std::map<int, TOKEN> m_tokens;
    std::map<int, int> m_users;   // kernel watch -> tokens on it
};
} // namespace

FOLDER_WATCH::~FOLDER_WATCH()
{
    Stop();
}

bool FOLDER_WATCH::Watch(const QByteArray& folder)
{
    // The old token is released first, so a failed Watch leaves the object watching nothing.
    Stop();
    m_error.clear();
    m_token = WATCH_INSTANCE::get().Add(folder, m_error);
    return m_token > 0;
}

void FOLDER_WATCH::Stop()
{
    if (m_token > 0)
        WATCH_INSTANCE::get().Remove(m_token);
    m_token = 0;
}

uint32_t FOLDER_WATCH::TakeChanges()
{
    if (m_token <= 0)
        return 0;
    const uint32_t changes = WATCH_INSTANCE::get().Take(m_token);
    // Take has already dropped this token. Clearing it here means the loss is reported once and
    // later calls return 0.
    if (changes & folder_lost)
        m_token = 0;
    return changes;
}
