// TIMECODE_READER: polls a timecode source on a serial port until a target time is reached,
// then signals its owner (the sequence document, whose timecode events wait for it). One
// worker thread of its own owns the comm channel: Start and Cancel are handed to it, so
// the probe's waits for the source never hold the main thread. The worker is joined when
// the reader goes, never killed.
#pragma once

#include "devices/sync_event.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class COMM_CHANNEL;
class TIMECODE_REPLY;
class TIMECODE_VALUE;

class TIMECODE_READER {
public:
    struct OWNER {
        // The target was reached or passed. Called on the worker thread.
        std::function<void()> reached;
        // A port could not be opened: the channel's error text. Called on the worker thread.
        std::function<void(const QString& text)> failed;
    };

    explicit TIMECODE_READER(OWNER owner);
    ~TIMECODE_READER();
    TIMECODE_READER(const TIMECODE_READER&) = delete;
    TIMECODE_READER& operator=(const TIMECODE_READER&) = delete;

    // Main thread: arms the reader for the target on the port of the setting
    // timecode_comport at the current raster rate. Without a port: a beep and "No comport
    // assigned for timecode input", nothing armed, false.
    bool Start(const TIMECODE_VALUE& target);
    // Arms it on a port and rate given (what Start hands the worker).
    void StartOn(const QString& port, int32_t target, int32_t units_per_second);
    // Disarms it; the worker closes the port.
    void Cancel();

    // What the worker has come to, readable from any thread.
    int32_t Protocol() const { return m_protocol.load(); }
    int32_t Reading() const { return m_reading.load(); }
    int32_t Target() const { return m_target.load(); }
    bool IsActive() const { return m_active.load(); }
    bool IsPortOpen() const { return m_port_open.load(); }
    // Readings that came past the target rather than on it.
    int32_t PassedCount() const { return m_passed.load(); }
    // Requests written to the source, the probe's included.
    int32_t RequestCount() const { return m_requests.load(); }
    // Commands handed over and not yet taken by the worker.
    bool HasPendingCommands() const;
    // How long the probe waits for each answer before it takes silence for one (1000 ms).
    void SetProbeWait(int64_t milliseconds) { m_probe_wait_ms = milliseconds; }

private:
    struct COMMAND {
        bool start = false;
        QString port;
        int32_t target = 0;
        int32_t units_per_second = 0;
    };

    void Post(COMMAND command);
    void Main();
    bool TakeCommands(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    bool OpenPort(COMM_CHANNEL& channel);
    void ClosePort(COMM_CHANNEL& channel);
    void Flush(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    void Receive(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    bool Write(COMM_CHANNEL& channel, const QByteArray& bytes);
    void SendRequest(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    bool Probe(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    // A command or the stop is waiting.
    bool Interrupted();
    // Gathers the answer to a probe's question for at most the probe's time; false when a
    // command or the stop came first.
    bool AwaitAnswer(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);
    void Judge(COMM_CHANNEL& channel, TIMECODE_REPLY& reply);

    OWNER m_owner;
    SYNC_EVENT m_wake{SYNC_EVENT::manual_reset};
    mutable std::mutex m_mutex;
    std::deque<COMMAND> m_commands;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_port_open{false};
    std::atomic<int32_t> m_protocol{0};
    std::atomic<int32_t> m_reading{0};
    std::atomic<int32_t> m_target{0};
    std::atomic<int32_t> m_passed{0};
    std::atomic<int32_t> m_requests{0};
    std::atomic<int64_t> m_probe_wait_ms{1000};
    // The worker's own words.
    QString m_port;
    int32_t m_units_per_second = 0;
    std::thread m_thread;
};
