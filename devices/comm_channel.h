// COMM_CHANNEL: the program's byte pipe to other machines and programs: a serial port
// ("COM1": a terminal device through the port map) or a named pipe (a local socket in the
// user's runtime directory), opened as the listening end (server) or the calling end
// (client). A reader thread of its own fills an input ring that the owner drains at its own
// pace and signals the data event. Writes are synchronous and wait at most 5000 ms, or,
// for an owner whose thread must never wait on the peer, queued: a writer thread of the
// channel's own writes them in order and tells the owner how each went.
//
// Owners: the automation link (server, queued writes), the serial commands of the language
// (client), the timecode reader (server). Open, close, write and the reads from the ring
// belong to the owner's thread; queued writes may come from any of the owner's threads; the
// state and the error texts may be read from any thread.
//
// System error codes are errno values; the error texts are the system's texts for them or
// the messages of this file ("Already open", "Comport in use by %s" ...).
#pragma once

#include "devices/sync_event.h"
#include "devices/byte_ring.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// ---- port names ----
// "COM" and nothing but decimal digits after it (case ignored), after an optional "\\.\".
bool is_com_port_name(QStringView name);
// Not a COM port name, and at most one backslash past the server part ("\\server\") and an
// optional "pipe\": a bare word, "\\.\pipe\name", "\\host\pipe\name", "dir\name".
bool is_pipe_name(QStringView name);
// 0 serial port, 1 named pipe, 2 anything else (a disk file name).
int port_kind_of(QStringView name);
// "\\.\" before a COM port name without a backslash, "\\.\pipe\" before a pipe name without
// one; then upper case.
QString normalize_port_name(QStringView name);
// The local socket a pipe name stands for: "$XDG_RUNTIME_DIR/vellastro-pipe-<NAME>" with
// every character but letters, digits, '-' and '_' written as %XX. Empty, with a message,
// for a pipe on another machine or a name too long for a socket address.
QString pipe_socket_path(QStringView name, QString* message = nullptr);

// What the rest of the program lends the channel.
struct COMM_CHANNEL_HOOKS {
    // Asks the main window for an idle pass; called on the reader thread when it ends, so it
    // must be safe to call from any thread (post an event).
    std::function<void()> idle_update;
    // The setting automation_unicode, read by ReadChar; without it the width stays as opened.
    std::function<bool()> automation_unicode;
};
void set_comm_channel_hooks(COMM_CHANNEL_HOOKS hooks);

class COMM_CHANNEL {
public:
    enum STATE : int32_t { closed = 0, listening = 1, connecting = 2, connected = 3, broken = 4, closing = 5, failed = 6 };
    enum MODE : int32_t { read_only = 0, write_only = 1, read_write = 2 };
    enum PORT_KIND : int32_t { serial_port = 0, named_pipe = 1, disk_file = 2 };

    // How long a write waits for the other end to take its bytes, unless the owner sets
    // another limit (SetWriteTimeout).
    static constexpr int64_t write_timeout_ms = 5000;
    static constexpr int64_t pipe_read_size = 20000;
    static constexpr int32_t pipe_buffer_size = 20000;

    COMM_CHANNEL();
    ~COMM_CHANNEL();
    COMM_CHANNEL(const COMM_CHANNEL&) = delete;
    COMM_CHANNEL& operator=(const COMM_CHANNEL&) = delete;

    // 1 on success. 0 on failure: the channel closed (state 0) with the error code and texts
    // set, or, when it is already open otherwise, the input error text "Already open" and the
    // open channel untouched. An open with the same name, role, mode, width and ring size as
    // the open channel succeeds and changes nothing. The ring holds ring_size bytes, twice as
    // many for two-byte characters.
    int OpenServer(const QString& name, const QString& owner, int mode, bool two_byte, int32_t ring_size);
    int OpenClient(const QString& name, int mode, bool two_byte, int32_t ring_size);
    // 0 when already closed; else stops the reader, writes out what is pending, queued
    // writes included (within the write limit; at once what can go when the peer had stopped
    // taking bytes already), releases the resources and the port's reservation, and returns 1.
    int Close();

    bool IsOpen() const;
    bool IsConnected() const { return IsOpen() && State() == connected; }
    bool IsBroken() const { return IsOpen() && State() == broken; }

    // Pipe server in state 1: starts the reader, which takes the next client (state 2, then
    // 3). 0 when not open or not listening.
    int Listen();
    // Pipe server: stops the reader, lets the client go and goes back to state 1. Its end of
    // the pipe closes at once, or, when writes are queued for it, once they have gone.
    void Disconnect();
    int Relisten();

    // 0 when not open or no whole character is buffered. One-byte channels read
    // Windows-1252; two-byte channels a UTF-16 code unit, low byte first.
    int ReadChar(char16_t* character);
    // The same for bytes; a two-byte channel gives the low byte of a code unit.
    int ReadByte(uint8_t* byte);
    // Up to max buffered bytes as they came, whatever the width (a two-byte channel's code
    // units are pairs of them, low byte first); the count taken, 0 when none is buffered.
    int64_t ReadBlock(uint8_t* bytes, int64_t max);
    void DiscardInput();
    int64_t InputCount() const;

    // 1 when every byte was written within the time limit, 0 otherwise (see the output
    // error text; a time-out leaves the channel write-blocked until a write completes, a
    // new client is taken or the channel opens again).
    int Write(const void* bytes, int64_t count);
    int WriteByte(uint8_t byte);
    // The first count characters (all for 0 or count >= length), as Windows-1252 bytes on a
    // one-byte channel, as UTF-16 code units low byte first on a two-byte one.
    int WriteText(QStringView text, int count = 0);
    int WriteAnsi(const QByteArray& text, int count = 0);
    // Waits (at most 5000 ms) until what was written has left: sent on a serial port, taken
    // by the other end of a pipe. 0 when write-blocked or on the time-out ("Timed out.").
    int Flush();

    // ---- queued writes ----
    enum WRITE_OUTCOME : int32_t {
        write_sent = 0,        // every byte has left
        write_failed = 1,      // the write failed; the output error text says why
        write_timed_out = 2,   // the peer took nothing within the write limit
        write_dropped = 3,     // the same, and the pipe's client was let go for it (DropClient)
        write_not_tried = 4,   // the connection had ended before the bytes' turn
    };
    using WRITE_DONE = std::function<void(WRITE_OUTCOME outcome)>;
    // Queues bytes for the channel's writer thread, which writes them after everything
    // queued before, each within the write limit, and then calls done on its own thread.
    // A pipe server's client that lets them wait past the limit is let go (write_dropped),
    // and what was queued for it after them is not tried. A serial port's bytes wait as long
    // as the port takes nothing (its peer cannot be let go): the channel is write-blocked
    // meanwhile, and the stall notice is told once. What is queued for a client when the
    // pipe lets it go for the next (Disconnect) is still written, and its end of the pipe
    // closes after it. False, and done is not called, when nothing can be written: the
    // channel is not connected, or its peer went (a peer that only finished sending, and
    // shut down its sending side, is still written to).
    bool QueueWrite(QByteArray bytes, WRITE_DONE done);
    // Text converted as WriteText converts it.
    bool QueueText(QStringView text, WRITE_DONE done);
    // Bytes queued and not written yet. Past write_backlog_limit the owner takes no further
    // input that asks for replies: the peer is not taking them (a reply or two waits there
    // while the writer is busy; a few dozen only when the peer has stopped reading). Once
    // the writer has caught up to the limit again the data event is set and the caught-up
    // notice told (on the writer thread).
    static constexpr int64_t write_backlog_limit = 64;
    int64_t QueuedBytes() const { return m_out_bytes.load(); }
    bool IsWriteBacklogged() const { return QueuedBytes() > write_backlog_limit; }
    // Told on the writer thread when a serial port has taken nothing for the write limit
    // (once for each stall; see the output error text). Set before queueing.
    using WRITER_NOTICE = std::function<void()>;
    void SetStallNotice(WRITER_NOTICE notice) { m_stall_notice = std::move(notice); }
    void SetCaughtUpNotice(WRITER_NOTICE notice) { m_caught_up_notice = std::move(notice); }
    // A pipe's peer has finished sending (its end of the stream came): the channel is
    // broken for input, but a queued write still reaches a peer that only shut down its
    // sending side.
    bool IsPeerDone() const { return m_peer_done.load(); }

    // The limit of a write, of Flush and of the wait for written bytes at Close, in ms
    // (at least 1; write_timeout_ms unless set).
    void SetWriteTimeout(int64_t milliseconds) { m_write_timeout_ms.store(std::max<int64_t>(1, milliseconds)); }
    int64_t WriteTimeout() const { return m_write_timeout_ms.load(); }
    // Write-blocked: the block is lifted once the port or pipe can take bytes again at once
    // (the other end has read what held it). True when the channel is connected and not
    // blocked (any more); nothing is written.
    bool TryUnblockWrite();
    // A pipe server lets go of the client it serves: the client sees its end of the pipe
    // close, the reader stops at once (what the client sent and was not read yet is never
    // read; what waits in the ring is the owner's to drop, DiscardInput), and the channel is
    // broken, so that the owner listens again as after a hang-up. False when no client is
    // connected, when it was let go already, or for a serial port, whose peer cannot be let
    // go. Any thread.
    bool DropClient();
    // The client was let go by DropClient (until the pipe listens again).
    bool IsClientDropped() const { return m_client_dropped.load(); }

    QString GetInputErrorText() const;    // "I/O error: " and the input error text
    QString GetOutputErrorText() const;   // "Output error: " and the output error text
    QString InputErrorText() const;       // the bare texts
    QString OutputErrorText() const;
    SYNC_EVENT& GetDataEvent() { return m_data_event; }
    // With hold set, a full ring holds the reader (and so the peer) until the owner has made
    // room or the channel stops, instead of dropping input after 10 seconds: nothing sent is
    // lost. For owners that always drain their input (the automation link).
    void SetHoldWhenFull(bool hold) { m_hold_when_full.store(hold); }
    // True once the reader has stopped. A link broken on the write side is still read up to
    // the end of what the peer had sent, so its owner tells the break only after this.
    bool IsInputEnded() const { return m_input_ended.load(); }
    // Bytes the reader has stored and the owner has not read yet (the owner's side; from
    // another thread the count may be stale).
    int64_t InputWaiting() const { return m_ring.GetUsed(); }
    // A pipe server serves one client at a time: a client that comes while another is
    // served is turned away, and so is one of another user. Each refusal is told here with
    // the refused process and why, on the reader thread; without a notice it goes to the
    // program's log. Set before the channel opens.
    using REFUSAL_NOTICE = std::function<void(int64_t process, const QString& why)>;
    void SetRefusalNotice(REFUSAL_NOTICE notice) { m_refusal_notice = std::move(notice); }

    STATE State() const { return STATE(m_state.load()); }
    bool IsServer() const { return m_server; }
    QString PortName() const { return m_port_name; }
    int Mode() const { return m_mode; }
    int PortKind() const { return m_port_kind; }
    bool IsTwoByte() const { return m_two_byte.load(); }
    QString Owner() const { return m_owner; }
    int LastError() const { return m_last_error.load(); }
    // The tick count (ms) at which the last write failed on its time-out; 0 when the last
    // write completed.
    int64_t WriteBlocked() const { return m_write_blocked.load(); }
    bool IsWriteBlocked() const { return m_write_blocked.load() != 0; }
    int64_t RingCapacity() const { return m_ring.GetCapacity(); }
    // The socket file of a pipe server (tests and the log).
    QString SocketPath() const { return m_socket_path; }
    // The process of the client connected to a pipe server; 0 when none is or for a port.
    int64_t PeerProcess() const { return m_peer_process.load(); }

private:
    int Open(bool server, const QString& name, const QString* owner, int mode, bool two_byte, int32_t ring_size);
    bool OpenSerial();
    bool CreatePipeServer();
    bool OpenPipeClient();
    void Fail(int error, const QString& text);
    void SetInputError(int error, const QString& text);
    void SetOutputError(int error, const QString& text);
    void StartReader();
    void StopReader();
    void ReaderMain();
    bool AcceptClient();
    int ReadOnce(uint8_t* buffer);
    bool StoreInput(const uint8_t* bytes, int64_t count);
    // With hold set: waits until the ring has room (woken by the owner at half room); false
    // when the reader is stopped.
    bool WaitForRoom();
    bool SleepUnlessStopped(int milliseconds);
    bool HasHalfRoom() const;
    // Lets a reader held by a full ring go on once half of it is free again.
    void WakeHeldReader();
    void RejectWaitingClients();
    void TellRefusal(int64_t process, const QString& why);
    void CloseDescriptors();
    void StartWriterLocked();
    // Lets the writer finish what is queued (by the write limit, or at once when the peer had
    // stopped taking bytes) and joins it.
    void StopWriter();
    void WriterMain();
    WRITE_OUTCOME WriteQueued(int fd, const QByteArray& bytes);

    bool m_server = false;
    std::atomic<int32_t> m_state{closed};
    QString m_port_name;
    int m_mode = read_write;
    int m_port_kind = serial_port;
    std::atomic<int> m_io_fd{-1};       // the port or the connected pipe
    int m_listen_fd = -1;               // a pipe server's listening socket
    int m_stop_fd = -1;                 // eventfd: the stop event
    std::atomic<bool> m_stop_requested{false};   // the stop event, for the reader between waits
    bool m_input_waiting = false;       // reader thread: the last read of a pipe filled its piece
    // Reader thread: the connected client has closed (or shut down its sending side). A
    // client that comes meanwhile waits to be taken once the old one's input is read.
    bool m_client_leaving = false;
    REFUSAL_NOTICE m_refusal_notice;
    SYNC_EVENT m_data_event{SYNC_EVENT::auto_reset};
    std::thread m_reader;
    BYTE_RING m_ring;
    // A reader held by a full ring waits here until the owner has drained half of it.
    std::mutex m_room_mutex;
    std::condition_variable m_room_freed;
    std::atomic<bool> m_room_wanted{false};
    std::atomic<int> m_last_error{0};
    mutable std::mutex m_text_mutex;
    QString m_input_error;
    QString m_output_error;
    std::atomic<bool> m_two_byte{false};
    std::atomic<bool> m_hold_when_full{false};
    std::atomic<bool> m_input_ended{true};
    QString m_owner;
    bool m_holds_reservation = false;
    std::atomic<int64_t> m_write_blocked{0};
    std::atomic<int64_t> m_write_timeout_ms{write_timeout_ms};
    std::atomic<bool> m_client_dropped{false};
    std::atomic<bool> m_peer_done{false};
    std::atomic<int64_t> m_peer_process{0};

    // Queued writes: each with the connection (descriptor) it is for; an entry with close
    // set closes its descriptor once what was queued before it has gone.
    struct OUTGOING {
        QByteArray bytes;
        int fd = -1;
        WRITE_DONE done;
        bool close = false;
    };
    mutable std::mutex m_out_mutex;
    std::condition_variable m_out_wake;
    std::deque<OUTGOING> m_outgoing;
    std::thread m_writer;
    bool m_writer_stop = false;            // under m_out_mutex
    int m_out_wake_fd = -1;                // eventfd: wakes the writer's wait on a descriptor
    std::atomic<int64_t> m_out_finish_by{0};   // Close: the tick by which what is queued must go
    std::atomic<int64_t> m_out_bytes{0};
    WRITER_NOTICE m_stall_notice;
    WRITER_NOTICE m_caught_up_notice;
    QString m_socket_path;
    uint64_t m_socket_device = 0;   // the socket file this server made, to remove only that
    uint64_t m_socket_inode = 0;
};
