/*
 * Makes names that are not regular files and sets up the limits tests run against them. The pipe,
 * the socket and the links are listed only when the system could make them. The files stay in the
 * folder when their object goes, so the constructor clears leftovers of an earlier run first. The
 * file-size limit and the watchdog work by scope: the constructor starts them, the destructor puts
 * the limit back or ends the thread.
 */
#include "support/special_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QString unwritable_folder(const QString& inside)
{
    const QString folder = QDir(inside).filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The modes are tried rather than the user asked for: where the open succeeds they do not
    // bind, so the probe is removed and /proc serves instead.
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return folder;
    probe.remove();
    return QStringLiteral("/proc");
}

SPECIAL_FILES::SPECIAL_FILES(const QString& folder, const QString& extension)
{
    QDir().mkpath(folder);
    const auto name = [&](const char* base) { return folder + "/" + base + extension; };
    const auto native = [](const QString& path) { return QFile::encodeName(path); };

    const QString fifo = name("pipe");
    QFile::remove(fifo);
    if (::mkfifo(native(fifo).constData(), 0600) == 0)
        m_files.push_back({"pipe", fifo});

    // A socket's name holds at most 107 bytes, and the folder may lie deeper than that
    // (TMPDIR is the caller's): the socket is bound through the folder's descriptor, whose
    // name in /proc is short wherever the folder lies.
    const QString socket_name = name("socket");
    QFile::remove(socket_name);
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const int folder_fd = ::open(native(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With descriptor 7 and ".kvo" this is "/proc/self/fd/7/socket.kvo", 26 bytes however deep the
    // folder lies.
    const QByteArray socket_path = "/proc/self/fd/" + QByteArray::number(folder_fd) + "/" +
                                   native(QStringLiteral("socket") + extension);
    // Strictly less, so that a zero byte of the cleared address still ends the name.
    if (m_socket >= 0 && folder_fd >= 0 && socket_path.size() < qsizetype(sizeof address.sun_path)) {
        std::memcpy(address.sun_path, socket_path.constData(), size_t(socket_path.size()));
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            m_files.push_back({"socket", socket_name});
    }
    if (folder_fd >= 0)
        ::close(folder_fd);

    const QString folder_name = name("folder");
    QDir().mkpath(folder_name);
    m_files.push_back({"folder", folder_name});

    if (extension.isEmpty()) {
        m_files.push_back({"device", QStringLiteral("/dev/zero")});
    } else {
        const QString device = name("device");
        QFile::remove(device);
        if (QFile::link(QStringLiteral("/dev/zero"), device))
            m_files.push_back({"device", device});
    }

    const QString link = name("link-to-pipe");
    QFile::remove(link);
    if (QFile::link(fifo, link))
        m_files.push_back({"link to a pipe", link});
}

SPECIAL_FILES::~SPECIAL_FILES()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

FILE_SIZE_LIMIT::FILE_SIZE_LIMIT(long bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_before_soft = limit.rlim_cur;
    m_before_signal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
    // without privileges. The signal is ignored by now, so no write meets the limit with the
    // default action.
    limit.rlim_cur = rlim_t(bytes);
    m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FILE_SIZE_LIMIT::~FILE_SIZE_LIMIT()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = rlim_t(m_before_soft);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, m_before_signal);
}

HANG_WATCHDOG::HANG_WATCHDOG(const char* what, int seconds)
{
    m_thread = std::thread([this, what, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The flag is tested before waiting and after each wake-up, so a scope that ends before
        // this thread waits is not missed.
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(stderr, "%s did not come back within %d s: a special file blocked it\n", what, seconds);
            // Leaves without running destructors or exit handlers, which might wait for the
            // blocked thread.
            std::_Exit(3);
        }
    });
}

HANG_WATCHDOG::~HANG_WATCHDOG()
{
    {
        // The lock is let go before the join, since the thread needs the mutex to wake and finish.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}
