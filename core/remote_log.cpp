#include "core/remote_log.h"

#include "core/log_file.h"

#include <mutex>

namespace
{
struct REMOTE_LOG {
    std::mutex lock;
    LOG_FILE file;
    bool started = false;
    QString last_line;
    int64_t repeats = 0;   // of last_line, not yet told
};

// Never destroyed: a caller may still log while the statics are torn down.
REMOTE_LOG& the_log()
{
    static auto* const log = new REMOTE_LOG;
    return *log;
}

// Called under the lock.
void tell_repeats(REMOTE_LOG& log)
{
    if (log.repeats == 0)
        return;
    log.file.Write(QStringLiteral("The line above came %1 more time%2\n")
                       .arg(log.repeats)
                       .arg(log.repeats == 1 ? QString() : QStringLiteral("s")));
    log.repeats = 0;
}
} // namespace

void remote_log(const QString& line)
{
    REMOTE_LOG& log = the_log();
    std::lock_guard guard(log.lock);
    if (!log.started)
        return;
    QString text = line;
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    if (text == log.last_line) {
        // A caller that hammers at a closed door makes one line and a count, not a flood.
        if (++log.repeats >= remote_log_repeats_told_every)
            tell_repeats(log);
        return;
    }
    tell_repeats(log);
    log.last_line = text;
    log.file.Write(text + u'\n');
}

void remote_log_start(const QString& folder)
{
    REMOTE_LOG& log = the_log();
    std::lock_guard guard(log.lock);
    tell_repeats(log);
    log.last_line.clear();
    log.file.Configure(folder + QStringLiteral("/RemoteCallers"), remote_log_files_to_keep, remote_log_max_bytes);
    log.started = !log.file.FileNames().isEmpty();
}

void remote_log_stop()
{
    REMOTE_LOG& log = the_log();
    std::lock_guard guard(log.lock);
    if (!log.started)
        return;
    tell_repeats(log);
    log.last_line.clear();
    log.file.Configure(QString(), 0, LOG_FILE::default_size_limit);
    log.started = false;
}

QStringList remote_log_files()
{
    REMOTE_LOG& log = the_log();
    std::lock_guard guard(log.lock);
    return log.started ? log.file.FileNames() : QStringList();
}
