#include "platform/process_end.h"

#include <QFile>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// ---- files ----
// Fixed storage: a signal handler reads it, so nothing here may allocate or lock. A slot
// is marked used only after its path is complete, and cleared before it is reused.
constexpr int file_slots = 16;
constexpr size_t path_capacity = 4096;
char g_paths[file_slots][path_capacity];
std::atomic<bool> g_used[file_slots];
// A lock file: removed only when its first line is this process's id.
std::atomic<bool> g_owned_lock[file_slots];

// Whether the regular file at the path starts with this process's id and a line end, as a
// lock file this process made does. Safe in a signal handler: a pipe or a device standing
// there is neither waited on nor read.
bool names_this_process(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[24];
    ssize_t length = -1;
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode))
        length = ::read(fd, text, sizeof text);
    ::close(fd);
    long long id = 0;
    ssize_t at = 0;
    for (; at < length && at < 19 && text[at] >= '0' && text[at] <= '9'; ++at)
        id = id * 10 + (text[at] - '0');
    return at > 0 && at < length && text[at] == '\n' && id == ::getpid();
}

int slot_of(const QByteArray& native)
{
    for (int i = 0; i < file_slots; ++i)
        if (g_used[i].load() && std::strcmp(g_paths[i], native.constData()) == 0)
            return i;
    return -1;
}

// ---- stop signals ----
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(stop_signals)];
bool g_installed = false;
int g_pipe[2] = {-1, -1};
// The stop signal being handled, 0 when none: a second one while it is set forces the end.
std::atomic<int> g_pending{0};
std::function<void(int)> g_on_stop;
std::unique_ptr<QSocketNotifier> g_notifier;

NO_SANITIZER_HOOKS void stop_handler(int signal)
{
    if (g_pending.exchange(signal) != 0)
        end_process_abnormally(128 + signal);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// ---- file-size limit ----
struct sigaction g_file_size_previous;
bool g_file_size_installed = false;

// Nothing to do: the write that crossed the limit fails on its own. A handler rather than
// SIG_IGN, since an ignored signal stays ignored in the programs this one starts.
void file_size_handler(int)
{
}

void wake_up()
{
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    const int signal = g_pending.load();
    if (signal != 0 && g_on_stop)
        g_on_stop(signal);
}
} // namespace

namespace
{
bool add_file(const QString& path, bool owned_lock)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || size_t(native.size()) >= path_capacity)
        return false;
    if (slot_of(native) >= 0)
        return true;
    for (int i = 0; i < file_slots; ++i) {
        if (g_used[i].load())
            continue;
        std::memcpy(g_paths[i], native.constData(), size_t(native.size()) + 1);
        g_owned_lock[i].store(owned_lock);
        g_used[i].store(true);
        return true;
    }
    return false;
}
} // namespace

bool add_abnormal_end_file(const QString& path)
{
    return add_file(path, false);
}

bool add_abnormal_end_lock_file(const QString& path)
{
    return add_file(path, true);
}

void remove_abnormal_end_file(const QString& path)
{
    const int slot = slot_of(QFile::encodeName(path));
    if (slot >= 0)
        g_used[slot].store(false);
}

void remove_abnormal_end_files()
{
    for (int i = 0; i < file_slots; ++i) {
        if (g_used[i].exchange(false) && (!g_owned_lock[i].load() || names_this_process(g_paths[i])))
            ::unlink(g_paths[i]);
    }
}

NO_SANITIZER_HOOKS void end_process_abnormally(int exit_code)
{
    remove_abnormal_end_files();
    ::_exit(exit_code);
}

void install_stop_signal_handler(const std::function<void(int signal)>& on_stop)
{
    uninstall_stop_signal_handler();
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_on_stop = on_stop;
    g_pending = 0;
    g_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier.get(), &QSocketNotifier::activated, g_notifier.get(), [] { wake_up(); });
    struct sigaction action {};
    action.sa_handler = stop_handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &action, &g_previous[i]);
    g_installed = true;
}

void rearm_stop_signals()
{
    g_pending = 0;
}

void uninstall_stop_signal_handler()
{
    if (g_installed) {
        for (size_t i = 0; i < std::size(stop_signals); ++i)
            sigaction(stop_signals[i], &g_previous[i], nullptr);
        g_installed = false;
    }
    g_notifier.reset();
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_on_stop = nullptr;
    g_pending = 0;
}

void install_file_size_limit_handler()
{
    if (g_file_size_installed)
        return;
    struct sigaction action {};
    action.sa_handler = file_size_handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGXFSZ, &action, &g_file_size_previous) == 0)
        g_file_size_installed = true;
}

void uninstall_file_size_limit_handler()
{
    if (!g_file_size_installed)
        return;
    sigaction(SIGXFSZ, &g_file_size_previous, nullptr);
    g_file_size_installed = false;
}
