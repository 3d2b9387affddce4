// SYNC_EVENT: an event as the channel and the trigger code use it: set, reset, and waited on
// with a time limit, by any thread. A manual-reset event stays set until reset; an
// auto-reset event is reset by the one wait that sees it set.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class SYNC_EVENT {
public:
    enum RESET_MODE { manual_reset, auto_reset };

    explicit SYNC_EVENT(RESET_MODE mode, bool initially_set = false) : m_mode(mode), m_set(initially_set) {}
    SYNC_EVENT(const SYNC_EVENT&) = delete;
    SYNC_EVENT& operator=(const SYNC_EVENT&) = delete;

    void Set();
    void Reset();
    // Tests without waiting and without consuming an auto-reset event.
    bool IsSet() const;
    // Waits at most timeout_ms milliseconds (negative: without limit; 0: a test that consumes
    // an auto-reset event). True when the event was set.
    bool Wait(int64_t timeout_ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    RESET_MODE m_mode;
    bool m_set;
};
