#include "devices/comm_channel.h"
#include "platform/regular_file.h"

#include "devices/comport_reservations.h"
#include "devices/serial_port.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "platform/codepage.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace
{
std::mutex g_hooks_mutex;
COMM_CHANNEL_HOOKS g_hooks;

COMM_CHANNEL_HOOKS current_hooks()
{
    std::lock_guard lock(g_hooks_mutex);
    return g_hooks;
}

QString system_text(int error)
{
    FSTRING text;
    text.SetLastErrorText(error);
    return text;
}

bool is_separator(QChar c)
{
    return c == u'\\' || c == u'/';
}

qsizetype find_separator(QStringView text, qsizetype from)
{
    for (qsizetype at = from; at < text.size(); ++at)
        if (is_separator(text[at]))
            return at;
    return -1;
}

bool has_separator(QStringView text)
{
    return find_separator(text, 0) >= 0;
}

// The part of a pipe name after the server and the optional "pipe\"; sets *server to the
// server name ("" when the name has none).
QStringView pipe_leaf(QStringView name, QStringView* server, bool* has_server)
{
    *has_server = false;
    qsizetype from = 0;
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        const qsizetype end = find_separator(name, 2);
        *has_server = true;
        *server = end < 0 ? name.mid(2) : name.mid(2, end - 2);
        if (end < 0)
            return {};
        from = end;
    }
    const qsizetype first = find_separator(name, from);
    if (first < 0)
        return name;
    QStringView rest = name.mid(first + 1);
    if (rest.size() >= 5 && rest.left(4).compare(u"pipe", Qt::CaseInsensitive) == 0 && is_separator(rest[4]))
        rest = rest.mid(5);
    return rest;
}

bool is_break_error(int error)
{
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

// Text as a channel of the width carries it: Windows-1252 bytes, or UTF-16 code units low
// byte first.
QByteArray text_bytes(QStringView text, bool two_byte)
{
    if (!two_byte)
        return unicode_to_cp1252(text);
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// A write's time-out; a server's peer is most likely not reading.
QString timed_out_text(bool server)
{
    return server ? QStringLiteral("Timed out. Client not reading?") : QStringLiteral("Timed out.");
}

// Writes what the port or socket takes of the bytes at once: the count (above 0), or 0 with
// the error (EAGAIN when it took nothing).
ssize_t write_some(int fd, bool serial, const char* bytes, size_t size, int* error)
{
    const ssize_t written = serial ? ::write(fd, bytes, size) : ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (written > 0)
        return written;
    *error = written == 0 ? EAGAIN : errno;
    return 0;
}

bool poll_one(int fd, short events, int timeout_ms)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, timeout_ms);
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            return false;
    }
}
}   // namespace

// ---- port names ----

bool is_com_port_name(QStringView name)
{
    if (name.size() >= 4 && name.left(4).compare(u"\\\\.\\", Qt::CaseInsensitive) == 0)
        name = name.mid(4);
    if (name.size() < 3 || name.left(3).compare(u"COM", Qt::CaseInsensitive) != 0)
        return false;
    for (QChar c : name.mid(3))
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool is_pipe_name(QStringView name)
{
    if (name.isEmpty() || is_com_port_name(name))
        return false;
    if (!has_separator(name))
        return true;
    QStringView server;
    bool has_server = false;
    const QStringView leaf = pipe_leaf(name, &server, &has_server);
    if (has_server && leaf.isNull())
        return false;   // "\\server" alone names no pipe
    return !has_separator(leaf);
}

int port_kind_of(QStringView name)
{
    if (is_com_port_name(name))
        return COMM_CHANNEL::serial_port;
    if (is_pipe_name(name))
        return COMM_CHANNEL::named_pipe;
    return COMM_CHANNEL::disk_file;
}

QString normalize_port_name(QStringView name)
{
    QString result;
    if (!has_separator(name)) {
        if (is_com_port_name(name))
            result = QStringLiteral("\\\\.\\");
        else if (is_pipe_name(name))
            result = QStringLiteral("\\\\.\\pipe\\");
    }
    result += name;
    return result.toUpper();
}

QString pipe_socket_path(QStringView name, QString* message)
{
    QString unused;
    if (!message)
        message = &unused;
    const QString normalized = normalize_port_name(name);
    if (!is_pipe_name(normalized)) {
        *message = system_text(EINVAL);
        return {};
    }
    QStringView server;
    bool has_server = false;
    const QStringView leaf = pipe_leaf(normalized, &server, &has_server);
    if (has_server && server != u"." && server.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0) {
        *message = QStringLiteral("Pipes on other machines are not supported");
        return {};
    }
    if (leaf.isEmpty()) {
        *message = system_text(EINVAL);
        return {};
    }
    // Only letters, digits, '-' and '_' stand as they are: no name can reach outside the
    // runtime directory or look like "." and "..".
    QString encoded;
    for (const char byte : leaf.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            encoded += QChar(c);
        else
            encoded += QStringLiteral("%%1").arg(c, 2, 16, QChar(u'0')).toUpper();
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        *message = system_text(ENOENT);
        return {};
    }
    const QString path = dir + QStringLiteral("/vellastro-pipe-") + encoded;
    if (path.toLocal8Bit().size() >= qsizetype(sizeof(sockaddr_un{}.sun_path))) {
        *message = system_text(ENAMETOOLONG);
        return {};
    }
    return path;
}

void set_comm_channel_hooks(COMM_CHANNEL_HOOKS hooks)
{
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = std::move(hooks);
}

// ---- the channel ----

COMM_CHANNEL::COMM_CHANNEL() = default;

COMM_CHANNEL::~COMM_CHANNEL()
{
    Close();
    StopWriter();
}

int COMM_CHANNEL::OpenServer(const QString& name, const QString& owner, int mode, bool two_byte, int32_t ring_size)
{
    return Open(true, name, &owner, mode, two_byte, ring_size);
}

int COMM_CHANNEL::OpenClient(const QString& name, int mode, bool two_byte, int32_t ring_size)
{
    return Open(false, name, nullptr, mode, two_byte, ring_size);
}

int COMM_CHANNEL::Open(bool server, const QString& name, const QString* owner, int mode, bool two_byte,
                       int32_t ring_size)
{
    m_last_error = 0;
    {
        std::lock_guard lock(m_text_mutex);
        m_input_error.clear();
        m_output_error.clear();
    }
    const QString normalized = normalize_port_name(name);
    const int64_t ring_bytes = ring_size > 0 ? int64_t(ring_size) * (two_byte ? 2 : 1) : 0;
    if (IsOpen()) {
        const bool same = normalized == m_port_name && server == m_server && mode == m_mode &&
                          two_byte == m_two_byte.load() &&
                          (mode == write_only || m_ring.GetCapacity() == ring_bytes);
        if (same)
            return 1;
        SetInputError(0, QStringLiteral("Already open"));
        return 0;
    }
    if (State() != closed)
        Close();   // what a failed accept left behind

    if (server) {
        m_owner = *owner;
        m_write_blocked = 0;
    }
    m_server = server;
    m_two_byte = two_byte;
    m_port_name = normalized;
    m_port_kind = port_kind_of(normalized);
    m_mode = mode;
    m_state = server ? listening : closed;
    if (mode < read_only || mode > read_write) {
        Fail(EINVAL, system_text(EINVAL));
        return 0;
    }
    if (mode != write_only && !m_ring.Allocate(ring_bytes)) {
        Fail(ENOMEM, system_text(ENOMEM));
        return 0;
    }
    m_data_event.Reset();
    m_stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stop_fd < 0) {
        Fail(errno, system_text(errno));
        return 0;
    }
    switch (m_port_kind) {
    case serial_port:
        OpenSerial();
        break;
    case named_pipe:
        if (server)
            CreatePipeServer();
        else
            OpenPipeClient();
        break;
    default:
        Fail(0, QStringLiteral("Disk files not supported yet"));
        break;
    }
    return State() != closed ? 1 : 0;
}

void COMM_CHANNEL::Fail(int error, const QString& text)
{
    SetInputError(error, text);
    m_state = failed;
    Close();
}

void COMM_CHANNEL::SetInputError(int error, const QString& text)
{
    if (error)
        m_last_error = error;
    std::lock_guard lock(m_text_mutex);
    m_input_error = text;
}

void COMM_CHANNEL::SetOutputError(int error, const QString& text)
{
    if (error)
        m_last_error = error;
    std::lock_guard lock(m_text_mutex);
    m_output_error = text;
}

bool COMM_CHANNEL::OpenSerial()
{
    COMPORT_RESERVATIONS& reservations = get_comport_reservations();
    if (!reservations.Reserve(m_port_name, m_owner)) {
        Fail(EBUSY, QStringLiteral("Comport in use by %1").arg(reservations.GetOwner(m_port_name)));
        return false;
    }
    m_holds_reservation = true;
    int error = 0;
    const int fd = open_serial_device(serial_device_path(m_port_name), &error);
    if (fd < 0) {
        Fail(error, system_text(error));
        return false;
    }
    m_io_fd = fd;
    QString settings, message;
    if (!read_serial_config_text(m_port_name, &settings, &message)) {
        Fail(EIO, message);
        return false;
    }
    if (!apply_serial_config(fd, parse_serial_config(settings), &error)) {
        Fail(error, system_text(error));
        return false;
    }
    m_state = connected;
    if (m_mode != write_only)
        StartReader();
    return true;
}

bool COMM_CHANNEL::CreatePipeServer()
{
    QString message;
    const QString path = pipe_socket_path(m_port_name, &message);
    if (path.isEmpty()) {
        Fail(EINVAL, message);
        return false;
    }
    make_program_folder_path(QFileInfo(path).path());
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));

    // A socket file left by a crashed server is removed; a live server keeps its name.
    struct stat info{};
    if (::lstat(file.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            Fail(EEXIST, system_text(EEXIST));
            return false;
        }
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool live = probe >= 0 && (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                                         errno == EAGAIN || errno == EINPROGRESS);
        const int probe_error = errno;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            Fail(EADDRINUSE, system_text(EADDRINUSE));
            return false;
        }
        if (probe_error != ECONNREFUSED || !remove_program_file(path)) {
            Fail(probe_error, system_text(probe_error));
            return false;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Fail(errno, system_text(errno));
        return false;
    }
    m_listen_fd = fd;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail(errno, system_text(errno));
        return false;
    }
    // The runtime directory is the user's alone; the socket is made so as well.
    if (::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::stat(file.constData(), &info) != 0) {
        const int error = errno;
        remove_program_file(path);
        Fail(error, system_text(error));
        return false;
    }
    m_socket_path = path;
    m_socket_device = info.st_dev;
    m_socket_inode = info.st_ino;
    if (::listen(fd, 4) != 0) {
        Fail(errno, system_text(errno));
        return false;
    }
    m_state = listening;
    Listen();
    return true;
}

bool COMM_CHANNEL::OpenPipeClient()
{
    QString message;
    const QString path = pipe_socket_path(m_port_name, &message);
    if (path.isEmpty()) {
        Fail(EINVAL, message);
        return false;
    }
    const QByteArray file = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, file.constData(), size_t(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Fail(errno, system_text(errno));
        return false;
    }
    m_io_fd = fd;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A server whose queue is full counts as busy, as a pipe with all instances taken.
        const int error = errno == EAGAIN ? EBUSY : errno;
        Fail(error, system_text(error));
        return false;
    }
    m_state = connected;
    if (m_mode != write_only)
        StartReader();
    return true;
}

int COMM_CHANNEL::Close()
{
    if (State() == closed)
        return 0;
    const bool was_connected = State() == connected;
    m_state = closing;
    StopReader();
    StopWriter();
    if (was_connected && !IsWriteBlocked() && m_io_fd >= 0) {
        // What was written should leave before the handle goes (bounded like every wait).
        const int64_t deadline = tick_count_ms() + WriteTimeout();
        int queued = 0;
        while (::ioctl(m_io_fd, TIOCOUTQ, &queued) == 0 && queued > 0 && tick_count_ms() < deadline)
            ::usleep(10000);
    }
    CloseDescriptors();
    m_ring.Allocate(0);
    m_state = closed;
    if (m_holds_reservation) {
        get_comport_reservations().Release(m_port_name);
        m_holds_reservation = false;
    }
    return 1;
}

void COMM_CHANNEL::CloseDescriptors()
{
    if (const int fd = m_io_fd.exchange(-1); fd >= 0)
        ::close(fd);
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        m_listen_fd = -1;
        // Remove the socket file only while it is still the one this server made.
        const QByteArray file = m_socket_path.toLocal8Bit();
        struct stat info{};
        if (!file.isEmpty() && ::lstat(file.constData(), &info) == 0 && info.st_dev == m_socket_device &&
            info.st_ino == m_socket_inode)
            remove_program_file(m_socket_path);
        m_socket_path.clear();
    }
    if (m_stop_fd >= 0) {
        ::close(m_stop_fd);
        m_stop_fd = -1;
    }
}

bool COMM_CHANNEL::IsOpen() const
{
    const int32_t state = m_state.load();
    return (m_io_fd.load() >= 0 || m_listen_fd >= 0) && state >= listening && state <= broken;
}

int COMM_CHANNEL::Listen()
{
    if (!IsOpen() || State() != listening || m_listen_fd < 0)
        return 0;
    StopReader();
    StartReader();
    return 1;
}

void COMM_CHANNEL::Disconnect()
{
    if (!IsOpen() || m_listen_fd < 0)
        return;
    StopReader();
    {
        std::lock_guard lock(m_out_mutex);
        if (const int fd = m_io_fd.exchange(-1); fd >= 0) {
            if (m_writer.joinable()) {
                // The writer closes it once what was queued for this client has gone: the
                // answers to a client that finished sending reach it before its end closes.
                m_outgoing.push_back({QByteArray(), fd, {}, true});
                m_out_wake.notify_one();
            } else {
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            }
        }
    }
    m_state = listening;
}

int COMM_CHANNEL::Relisten()
{
    Disconnect();
    return Listen();
}

void COMM_CHANNEL::StartReader()
{
    uint64_t drained = 0;
    while (::read(m_stop_fd, &drained, sizeof drained) > 0) {
    }
    m_stop_requested.store(false);
    m_client_dropped.store(false);
    m_peer_done.store(false);
    m_input_waiting = false;
    m_client_leaving = false;
    m_ring.Reset();
    m_input_ended.store(false);
    m_reader = std::thread(&COMM_CHANNEL::ReaderMain, this);
}

void COMM_CHANNEL::StopReader()
{
    if (!m_reader.joinable())
        return;
    // Every wait of the reader includes the stop descriptor, so it ends at once; between
    // waits it looks at the flag.
    m_stop_requested.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stop_fd, &one, sizeof one);
    m_reader.join();
}

bool COMM_CHANNEL::SleepUnlessStopped(int milliseconds)
{
    if (milliseconds == 0)
        return !m_stop_requested.load();
    return !poll_one(m_stop_fd, POLLIN, milliseconds);
}

void COMM_CHANNEL::ReaderMain()
{
    // On a pipe server the reader first takes the client (the connect step of a pipe).
    if (m_listen_fd < 0 || AcceptClient()) {
        if (m_mode != write_only) {
            uint8_t buffer[pipe_read_size];
            // A write that found the peer gone breaks the link while what the peer sent
            // before it left may still wait unread: that is read too, up to its end.
            while (State() == connected || State() == broken)
                if (ReadOnce(buffer) == 0 && (State() != connected || !SleepUnlessStopped(100)))
                    break;
        }
    }
    m_input_ended.store(true);
    m_data_event.Set();
    if (const auto hooks = current_hooks(); hooks.idle_update)
        hooks.idle_update();
}

bool COMM_CHANNEL::AcceptClient()
{
    int32_t expected = listening;
    m_state.compare_exchange_strong(expected, connecting);
    for (;;) {
        pollfd entries[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            SetInputError(error, system_text(error));
            m_state = failed;
            m_data_event.Set();
            return false;
        }
        if (entries[1].revents)
            return false;
        const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            const int error = errno;
            SetInputError(error, system_text(error));
            m_state = failed;
            m_data_event.Set();
            return false;
        }
        // Only this user's processes may talk to the program.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            ::close(client);
            TellRefusal(peer.pid, QStringLiteral("the client is another user's (user %1)").arg(peer.uid));
            continue;
        }
        const int buffer = pipe_buffer_size * (m_two_byte ? 2 : 1);
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        m_io_fd = client;
        m_peer_process.store(peer.pid);
        // Whatever held the writes of the last client, this one starts unblocked.
        m_write_blocked = 0;
        expected = connecting;
        if (!m_state.compare_exchange_strong(expected, connected)) {
            m_io_fd = -1;
            ::close(client);
            return false;
        }
        m_data_event.Set();
        return true;
    }
}

void COMM_CHANNEL::RejectWaitingClients()
{
    // One client at a time, as a pipe with one instance: later callers are turned away.
    for (;;) {
        const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
            peer.pid = 0;
        ::close(client);
        TellRefusal(peer.pid, QStringLiteral("another client is served"));
    }
}

void COMM_CHANNEL::TellRefusal(int64_t process, const QString& why)
{
    if (m_refusal_notice) {
        m_refusal_notice(process, why);
        return;
    }
    log_line(QStringLiteral("%1: refused a client (process %2) of %3: %4").arg(m_owner).arg(process).arg(m_port_name, why));
}

int COMM_CHANNEL::ReadOnce(uint8_t* buffer)
{
    const int fd = m_io_fd.load();
    // A pipe whose last read filled the piece most likely has more: it is read again at once
    // (the descriptor does not block) and waited on only when it has nothing.
    // Once the link is broken only what is already there is read: nothing waits for more.
    const bool draining = State() != connected;
    if (!m_input_waiting || m_stop_requested.load()) {
        // Clients that come while this one is served are turned away; once it has begun to
        // leave, the next one waits in the queue for the owner to listen again.
        const bool watch_newcomers = m_listen_fd >= 0 && !m_client_leaving;
        pollfd entries[3] = {{fd, POLLIN | POLLRDHUP, 0}, {m_stop_fd, POLLIN, 0}, {m_listen_fd, POLLIN, 0}};
        if (::poll(entries, watch_newcomers ? 3 : 2, draining ? 0 : -1) < 0) {
            if (errno == EINTR)
                return 1;
            const int error = errno;
            SetInputError(error, system_text(error));
            m_data_event.Set();
            return 0;
        }
        if (entries[1].revents)
            return 0;
        if (m_listen_fd >= 0 && (entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            m_client_leaving = true;
        if (watch_newcomers && !m_client_leaving && (entries[2].revents & POLLIN))
            RejectWaitingClients();
        if (!entries[0].revents)
            return draining ? 0 : 1;
    }

    // A serial port is read a byte at a time, a pipe in large pieces; a piece never exceeds
    // what the ring can hold with one to spare, so an emptied ring always takes it.
    int64_t size = m_port_kind == serial_port ? 1 : pipe_read_size;
    if (m_ring.GetCapacity() >= 3)
        size = std::min(size, m_ring.GetCapacity() - 2);
    ssize_t count = 0;
    if (m_port_kind != serial_port && m_hold_when_full.load() && m_ring.HasMemory()) {
        // A reader that holds rather than drops reads a pipe straight into the ring's room.
        if (!WaitForRoom())
            return 0;
        iovec room[2];
        uint8_t* first = nullptr;
        uint8_t* second = nullptr;
        int64_t first_size = 0, second_size = 0;
        size = m_ring.Reserve(std::min(size, m_ring.GetFree() - 1), &first, &first_size, &second, &second_size);
        room[0] = {first, size_t(first_size)};
        room[1] = {second, size_t(second_size)};
        count = ::readv(fd, room, second_size > 0 ? 2 : 1);
        m_input_waiting = count == size;
        if (count > 0) {
            m_ring.Commit(count);
            m_data_event.Set();
            return 1;
        }
    } else {
        count = ::read(fd, buffer, size_t(size));
        m_input_waiting = m_port_kind != serial_port && count == size;
        if (count > 0) {
            StoreInput(buffer, count);
            return 1;
        }
    }
    int error = errno;
    if (count == 0) {
        // End of stream: the other end went away, or only finished sending (shut down its
        // sending side, as shell tools do), which the writes find out.
        error = m_port_kind == serial_port ? EIO : EPIPE;
        if (m_port_kind != serial_port)
            m_peer_done.store(true);
    } else if (error == EAGAIN || error == EINTR) {
        return 1;
    }
    SetInputError(error, system_text(error));
    if (is_break_error(error)) {
        int32_t expected = connected;
        m_state.compare_exchange_strong(expected, broken);
    }
    m_data_event.Set();
    return 0;
}

bool COMM_CHANNEL::WaitForRoom()
{
    while (m_ring.GetFree() - 1 <= 0) {
        m_data_event.Set();
        {
            // The owner wakes this wait once half the ring is free; the short limit keeps a
            // stop (and a wake-up that came just before) from waiting long.
            std::unique_lock lock(m_room_mutex);
            m_room_wanted.store(true);
            m_room_freed.wait_for(lock, std::chrono::milliseconds(2), [this] { return HasHalfRoom(); });
            m_room_wanted.store(false);
        }
        if (!SleepUnlessStopped(0))
            return false;
    }
    return true;
}

bool COMM_CHANNEL::StoreInput(const uint8_t* bytes, int64_t count)
{
    if (m_hold_when_full.load()) {
        // Piece by piece as room appears; the owner drains on the data event.
        while (count > 0) {
            if (!WaitForRoom())
                return false;
            const int64_t piece = std::min(m_ring.GetFree() - 1, count);
            m_ring.Write(bytes, piece);
            bytes += piece;
            count -= piece;
            m_data_event.Set();
        }
        return true;
    }
    // A full ring stalls the port for up to 100 waits of 100 ms before the bytes are dropped.
    if (m_ring.GetCapacity() >= count + 2)
        for (int wait = 0; wait < 100 && count > m_ring.GetFree() - 1; ++wait)
            if (!SleepUnlessStopped(100))
                return false;
    m_ring.Write(bytes, count);
    m_data_event.Set();
    return true;
}

int COMM_CHANNEL::ReadChar(char16_t* character)
{
    if (const auto hooks = current_hooks(); hooks.automation_unicode)
        m_two_byte = hooks.automation_unicode();
    if (!IsOpen())
        return 0;
    if (m_two_byte) {
        const int word = m_ring.GetWord();
        if (word < 0)
            return 0;
        *character = char16_t(word);
        WakeHeldReader();
        return 1;
    }
    const int byte = m_ring.GetByte();
    if (byte < 0)
        return 0;
    WakeHeldReader();
    const char raw = char(byte);
    *character = cp1252_to_unicode(&raw, 1).at(0).unicode();
    return 1;
}

int COMM_CHANNEL::ReadByte(uint8_t* byte)
{
    if (!IsOpen())
        return 0;
    const int value = m_two_byte ? m_ring.GetWord() : m_ring.GetByte();
    if (value < 0)
        return 0;
    *byte = uint8_t(value & 0xFF);
    WakeHeldReader();
    return 1;
}

int64_t COMM_CHANNEL::ReadBlock(uint8_t* bytes, int64_t max)
{
    if (!IsOpen())
        return 0;
    const int64_t count = m_ring.Read(bytes, max);
    if (count > 0)
        WakeHeldReader();
    return count;
}

bool COMM_CHANNEL::HasHalfRoom() const
{
    return m_ring.GetFree() - 1 >= m_ring.GetCapacity() / 2;
}

void COMM_CHANNEL::WakeHeldReader()
{
    if (!m_room_wanted.load(std::memory_order_relaxed) || !HasHalfRoom())
        return;
    // Passing through the lock orders this after a reader that has tested for room and not
    // yet slept; the notice goes after it, so that the woken reader does not find the lock
    // still held and have to wait on it again.
    { std::lock_guard lock(m_room_mutex); }
    m_room_freed.notify_one();
}

void COMM_CHANNEL::DiscardInput()
{
    m_ring.Discard();
    WakeHeldReader();
}

int64_t COMM_CHANNEL::InputCount() const
{
    return m_ring.GetUsed();
}

int COMM_CHANNEL::Write(const void* bytes, int64_t count)
{
    if (!IsConnected() || count < 0)
        return 0;
    if (count == 0)
        return 1;
    const int fd = m_io_fd.load();
    const auto* data = static_cast<const char*>(bytes);
    const int64_t deadline = tick_count_ms() + WriteTimeout();
    int64_t written = 0;
    while (written < count) {
        int error = 0;
        const size_t left = size_t(count - written);
        if (const ssize_t put = write_some(fd, m_port_kind == serial_port, data + written, left, &error); put > 0) {
            written += put;
            continue;
        }
        if (error == EINTR)
            continue;
        if (error == EAGAIN) {
            const int64_t left = deadline - tick_count_ms();
            if (left > 0) {
                poll_one(fd, POLLOUT, int(left));
                continue;
            }
            SetOutputError(ETIMEDOUT, timed_out_text(m_server));
            m_write_blocked = std::max<int64_t>(1, tick_count_ms());
            return 0;
        }
        SetOutputError(error, system_text(error));
        if (is_break_error(error)) {
            int32_t expected = connected;
            m_state.compare_exchange_strong(expected, broken);
        }
        m_data_event.Set();
        return 0;
    }
    m_write_blocked = 0;
    return 1;
}

bool COMM_CHANNEL::TryUnblockWrite()
{
    if (!IsConnected())
        return false;
    if (!IsWriteBlocked())
        return true;
    const int fd = m_io_fd.load();
    if (fd < 0 || !poll_one(fd, POLLOUT, 0))
        return false;
    m_write_blocked = 0;
    return true;
}

bool COMM_CHANNEL::DropClient()
{
    if (m_listen_fd < 0 || m_port_kind != named_pipe)
        return false;
    // Told before the state, so that whoever sees the break sees why. A client that hung
    // up meanwhile (broken already) is let go all the same: it had stopped reading.
    if (m_client_dropped.exchange(true))
        return false;   // once
    int32_t expected = connected;
    if (!m_state.compare_exchange_strong(expected, broken) && expected != broken) {
        m_client_dropped.store(false);
        return false;
    }
    // The reader stops at its next wait, as for StopReader, without being joined here (the
    // owner's Relisten joins it); the client sees its end of the pipe close at once. The
    // descriptor itself is closed by the owner's thread (Disconnect), never under the reader.
    m_stop_requested.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stop_fd, &one, sizeof one);
    if (const int fd = m_io_fd.load(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    m_data_event.Set();
    return true;
}

int COMM_CHANNEL::WriteByte(uint8_t byte)
{
    return Write(&byte, 1);
}

int COMM_CHANNEL::WriteText(QStringView text, int count)
{
    if (count > 0 && count < text.size())
        text = text.left(count);
    const QByteArray bytes = text_bytes(text, m_two_byte);
    return Write(bytes.constData(), bytes.size());
}

int COMM_CHANNEL::WriteAnsi(const QByteArray& text, int count)
{
    const QByteArray part = count > 0 && count < text.size() ? text.left(count) : text;
    if (m_two_byte)
        return WriteText(cp1252_to_unicode(part));
    return Write(part.constData(), part.size());
}

int COMM_CHANNEL::Flush()
{
    if (IsWriteBlocked() || !IsOpen())
        return 0;
    const int fd = m_io_fd.load();
    if (fd < 0)
        return 0;
    // The bytes still queued: not yet sent on a terminal, not yet taken by the other end of a
    // socket.
    const int64_t deadline = tick_count_ms() + WriteTimeout();
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
            const int error = errno;
            SetOutputError(error, system_text(error));
            return 0;
        }
        if (queued <= 0)
            return 1;
        if (tick_count_ms() >= deadline) {
            SetOutputError(ETIMEDOUT, QStringLiteral("Timed out."));
            return 0;
        }
        ::usleep(10000);
    }
}

// ---- queued writes ----

bool COMM_CHANNEL::QueueText(QStringView text, WRITE_DONE done)
{
    return QueueWrite(text_bytes(text, m_two_byte), std::move(done));
}

bool COMM_CHANNEL::QueueWrite(QByteArray bytes, WRITE_DONE done)
{
    std::lock_guard lock(m_out_mutex);
    // A peer that only finished sending still takes its answers; one that went, or was let
    // go, takes nothing.
    const int32_t state = State();
    const bool writable =
        state == connected || (state == broken && m_peer_done.load() && !m_client_dropped.load());
    const int fd = m_io_fd.load();
    if (!writable || fd < 0 || m_mode == read_only)
        return false;
    if (!m_writer.joinable())
        StartWriterLocked();
    if (!m_writer.joinable())
        return false;
    m_out_bytes += bytes.size();
    m_outgoing.push_back({std::move(bytes), fd, std::move(done), false});
    m_out_wake.notify_one();
    return true;
}

void COMM_CHANNEL::StartWriterLocked()
{
    if (m_out_wake_fd < 0)
        m_out_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_out_wake_fd < 0)
        return;
    m_writer_stop = false;
    m_out_finish_by = 0;
    m_writer = std::thread(&COMM_CHANNEL::WriterMain, this);
}

void COMM_CHANNEL::StopWriter()
{
    std::thread writer;
    {
        std::lock_guard lock(m_out_mutex);
        if (!m_writer.joinable())
            return;
        // What is queued still goes within the write limit; when the peer had stopped taking
        // bytes already, only what it takes at once.
        m_out_finish_by = IsWriteBlocked() ? 1 : std::max<int64_t>(1, tick_count_ms() + WriteTimeout());
        m_writer_stop = true;
        writer = std::move(m_writer);
    }
    m_out_wake.notify_one();
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_out_wake_fd, &one, sizeof one);
    writer.join();
    std::lock_guard lock(m_out_mutex);
    m_writer_stop = false;
    m_out_finish_by = 0;
    ::close(m_out_wake_fd);
    m_out_wake_fd = -1;
}

void COMM_CHANNEL::WriterMain()
{
    // The connection whose writing has ended (a write failed or timed out, its client was
    // let go): what is queued for it after that is not tried.
    int ended_fd = -1;
    std::unique_lock lock(m_out_mutex);
    for (;;) {
        m_out_wake.wait(lock, [this] { return !m_outgoing.empty() || m_writer_stop; });
        if (m_outgoing.empty())
            return;
        OUTGOING item = std::move(m_outgoing.front());
        m_outgoing.pop_front();
        lock.unlock();
        if (item.close) {
            ::shutdown(item.fd, SHUT_RDWR);
            ::close(item.fd);
            if (item.fd == ended_fd)
                ended_fd = -1;
        } else {
            const bool dropped = item.fd == m_io_fd.load() && m_client_dropped.load();
            const WRITE_OUTCOME outcome =
                item.fd == ended_fd || dropped ? write_not_tried : WriteQueued(item.fd, item.bytes);
            if (outcome != write_sent && outcome != write_not_tried)
                ended_fd = item.fd;
            const int64_t before = m_out_bytes.fetch_sub(item.bytes.size());
            if (item.done)
                item.done(outcome);
            // An owner that held its input for the backlog goes on.
            if (before > write_backlog_limit && before - item.bytes.size() <= write_backlog_limit) {
                m_data_event.Set();
                if (m_caught_up_notice)
                    m_caught_up_notice();
            }
        }
        lock.lock();
    }
}

COMM_CHANNEL::WRITE_OUTCOME COMM_CHANNEL::WriteQueued(int fd, const QByteArray& bytes)
{
    const int64_t deadline = tick_count_ms() + WriteTimeout();
    bool stalled = false;   // a serial port past the limit: waits on for the port
    for (qsizetype written = 0; written < bytes.size();) {
        int error = 0;
        if (const ssize_t put = write_some(fd, m_port_kind == serial_port, bytes.constData() + written,
                                           size_t(bytes.size() - written), &error);
            put > 0) {
            written += put;
            continue;
        }
        if (error == EINTR)
            continue;
        // What a write does to the connection is done under the lock Disconnect takes, so
        // that a client the pipe has let go for the next is never taken for the next.
        if (error != EAGAIN) {
            SetOutputError(error, system_text(error));
            std::lock_guard lock(m_out_mutex);
            if (fd == m_io_fd.load()) {
                int32_t expected = connected;
                if (is_break_error(error))
                    m_state.compare_exchange_strong(expected, broken);
                m_data_event.Set();
            }
            return write_failed;
        }
        const int64_t finish_by = m_out_finish_by.load();
        const int64_t limit = finish_by > 0 ? (stalled ? finish_by : std::min(deadline, finish_by))
                                            : (stalled ? INT64_MAX : deadline);
        const int64_t left = limit - tick_count_ms();
        if (left <= 0) {
            SetOutputError(ETIMEDOUT, timed_out_text(m_server));
            std::unique_lock lock(m_out_mutex);
            const bool current = fd == m_io_fd.load();
            if (current)
                m_write_blocked = std::max<int64_t>(1, tick_count_ms());
            if (finish_by > 0 && limit == finish_by)
                return write_timed_out;   // the channel closes: nobody is let go
            if (m_port_kind == serial_port) {
                // Its peer cannot be let go: the bytes wait for the port.
                lock.unlock();
                stalled = true;
                if (m_stall_notice)
                    m_stall_notice();
                continue;
            }
            if (m_listen_fd < 0)
                return write_timed_out;
            // A client that does not read its answers is let go, so that the next one is
            // answered; one the pipe has let go for the next already only sees its end close.
            if (current)
                return DropClient() ? write_dropped : write_timed_out;
            ::shutdown(fd, SHUT_RDWR);
            return write_timed_out;
        }
        pollfd entries[2] = {{fd, POLLOUT, 0}, {m_out_wake_fd, POLLIN, 0}};
        if (::poll(entries, 2, left > INT_MAX ? -1 : int(left)) > 0 && entries[1].revents) {
            uint64_t drained = 0;
            [[maybe_unused]] const auto taken = ::read(m_out_wake_fd, &drained, sizeof drained);
        }
    }
    if (m_write_blocked.load() != 0) {
        std::lock_guard lock(m_out_mutex);
        if (fd == m_io_fd.load())
            m_write_blocked = 0;
    }
    return write_sent;
}

QString COMM_CHANNEL::GetInputErrorText() const
{
    return QStringLiteral("I/O error: ") + InputErrorText();
}

QString COMM_CHANNEL::GetOutputErrorText() const
{
    return QStringLiteral("Output error: ") + OutputErrorText();
}

QString COMM_CHANNEL::InputErrorText() const
{
    std::lock_guard lock(m_text_mutex);
    return m_input_error;
}

QString COMM_CHANNEL::OutputErrorText() const
{
    std::lock_guard lock(m_text_mutex);
    return m_output_error;
}
