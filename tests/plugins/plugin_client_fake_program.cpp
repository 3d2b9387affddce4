/*
 * Plays the far side of the client's socket and shared request block. The constructor creates the
 * initialized event, binds the socket and starts a thread in Serve, which handles one connection
 * at a time: ServeConnection records the message, lets on_message choose a result and sends it
 * back. Handlers reach the shared block through WithBlock, on which Take and AnswerFrame are
 * built, so the block is changed before the socket answer leaves. m_mutex is released before
 * on_message runs, which lets a handler call GoAway or Count without deadlock.
 */
#include "plugin_client_fake_program.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace plugin_block;

namespace
{
constexpr uint32_t request_magic = 0x534E4956;
constexpr uint32_t answer_magic = 0x534E4156;

bool read_all(int fd, uint8_t* to, size_t bytes)
{
    // A stream socket may deliver a request in pieces, so reading goes on until all bytes are in;
    // a peer that closes early gives false.
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = recv(fd, to + got, bytes - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

int64_t get_i64(const uint8_t* at)
{
    // Little-endian, built from the last byte down: bytes 01 02 followed by six zeros give 0x0201,
    // which is 513.
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | at[i];
    return int64_t(value);
}
} // namespace

FAKE_PROGRAM::FAKE_PROGRAM(std::string socket_path, std::string memory_name, std::string event_name,
                           std::string initialized_name, bool ready)
    : m_socket_path(std::move(socket_path)), m_memory_name(std::move(memory_name)),
      m_event_name(std::move(event_name)), m_initialized_name(std::move(initialized_name))
{
    m_initialized.Create(m_initialized_name, true, nullptr);
    if (ready)
        SetReady();
    // A socket file left at this path would make bind fail with EADDRINUSE.
    unlink(m_socket_path.c_str());
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket_path.c_str(), sizeof address.sun_path - 1);
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0) {
        if (m_listen >= 0)
            close(m_listen);
        m_listen = -1;
        return;
    }
    if (pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_thread = std::thread([this] { Serve(); });
}

FAKE_PROGRAM::~FAKE_PROGRAM()
{
    // The byte ends the poll in Serve at once. The thread is joined before any descriptor it polls
    // is closed.
    if (m_stop[1] >= 0) {
        const char stop = 1;
        (void)!write(m_stop[1], &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    GoAway();
    for (int& fd : m_stop)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

void FAKE_PROGRAM::SetReady()
{
    m_initialized.Set();
}

void FAKE_PROGRAM::GoAway()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Setting -1 makes a second call do nothing, so the destructor may follow a GoAway made by a
    // test.
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
        unlink(m_socket_path.c_str());
    }
}

void FAKE_PROGRAM::Serve()
{
    for (;;) {
        int listen_fd;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            listen_fd = m_listen;
        }
        // The 50 ms limit makes the loop read m_listen again, so a GoAway from another thread is
        // noticed.
        pollfd entries[2] = {{m_stop[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
        const int got = poll(entries, listen_fd >= 0 ? 2 : 1, 50);
        if (got < 0 && errno != EINTR)
            return;
        if (entries[0].revents)
            return;
        if (listen_fd >= 0 && (entries[1].revents & POLLIN)) {
            const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ServeConnection(fd);
                close(fd);
            }
        }
    }
}

void FAKE_PROGRAM::ServeConnection(int fd)
{
    // One request a connection, as the client sends them; a probe sends none.
    pollfd entry{fd, POLLIN, 0};
    // A connection that stays silent holds the only serving thread for two seconds at most.
    if (poll(&entry, 1, 2000) <= 0)
        return;
    uint8_t request[28];
    if (!read_all(fd, request, sizeof request) || read_u32(request, 0) != request_magic)
        return;
    FAKE_MESSAGE message{read_u32(request, 4), get_i64(request + 8), get_i64(request + 16)};
    {
        // Recorded before the handler runs, so a handler already finds its own message in
        // Messages.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_messages.push_back(message);
    }
    const int64_t result = on_message ? on_message(*this, message) : 1;
    uint8_t answer[12];
    write_u32(answer, 0, answer_magic);
    for (int i = 0; i < 8; ++i)
        answer[4 + i] = uint8_t(uint64_t(result) >> (8 * i));
    // Without MSG_NOSIGNAL, a client that has already closed would raise SIGPIPE and end the test
    // process.
    send(fd, answer, sizeof answer, MSG_NOSIGNAL);
}

bool FAKE_PROGRAM::WithBlock(const std::function<void(uint8_t*, uint64_t)>& write, bool set_event)
{
    SHARED_REQUEST block;
    if (!block.Open(m_memory_name, nullptr))
        return false;
    if (block.Lock(20000) != LOCK::taken)
        return false;
    write(block.Data(), block.Size());
    // Read after `write` and under the lock, so a change `write` makes to the flags counts. The
    // event is set only after the unlock.
    const bool wake = (read_u32(block.Data(), flags_at) & flag_wake_event) != 0;
    block.Unlock();
    block.Close();
    if (wake && set_event) {
        NAMED_EVENT event;
        if (event.Open(m_event_name, nullptr))
            event.Set();
    }
    return true;
}

bool FAKE_PROGRAM::Take()
{
    // Taking is not an answer, so the event is left alone.
    return WithBlock(
        [](uint8_t* block, uint64_t) {
            write_u32(block, status_at, uint32_t(status_taken));
            write_u32(block, flags_at, read_u32(block, flags_at) | flag_seen);
        },
        false);
}

bool FAKE_PROGRAM::AnswerFrame(uint32_t pixel)
{
    return WithBlock([pixel](uint8_t* block, uint64_t) {
        const uint32_t at = read_u32(block, frame_offset_at);
        const uint32_t size = read_u32(block, frame_size_at);
        for (uint32_t i = 0; i + 4 <= size; i += 4)
            write_u32(block, at + i, pixel);
        write_u32(block, flags_at, read_u32(block, flags_at) | flag_seen);
        write_u32(block, status_at, uint32_t(status_done));
    });
}

std::vector<FAKE_MESSAGE> FAKE_PROGRAM::Messages()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_messages;
}

int FAKE_PROGRAM::Count(uint32_t message, int64_t wparam)
{
    int count = 0;
    // Messages returns a copy, so the counting runs without the lock.
    for (const FAKE_MESSAGE& m : Messages())
        count += m.message == message && m.wparam == wparam;
    return count;
}
