// EFFECT_THREAD: the one worker thread of the process that runs the effects' jobs (a
// transition's frame loop, a roll, a reveal), and EFFECT_JOB, the unit of work an effect
// hands it. The main thread submits a job, resumes the worker on every playback step and
// polls whether the job slot is clear; it never blocks on the worker during playback.
//
// The worker parks at a gate after every pass with its done event set. A submitted job
// starts only after a Resume that follows the Submit, a job dropped by Cancel never runs,
// and the job slot is cleared before the done event is set, so a clear slot always means
// the job ended or was dropped. A Resume that arrives while the worker is still on its
// way to the gate is kept, not lost.
//
// Shared words are atomics; nothing is killed: a worker still busy when the stop wait ends
// takes the stop-timeout path (the program logs it and ends through the fault path).
// This file uses only the standard library and SYNC_EVENT, so it builds on its own for
// the thread-sanitizer run.
#pragma once

#include "devices/sync_event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class EFFECT;

class EFFECT_JOB {
public:
    virtual ~EFFECT_JOB();
    // The whole computation, on the worker; it polls IsCancelRequested and returns early.
    virtual void Run() = 0;
    virtual EFFECT* GetEffect() const = 0;
};

struct EFFECT_THREAD_OPTIONS {
    // Runs on the worker after every job and when it ends (the program frees the
    // thread's temporary objects here).
    std::function<void()> after_job;
    // The worker did not end within the stop wait. The program's answer does not return;
    // when it does (tests), the destructor waits for the thread after all.
    std::function<void()> stop_timeout;
    int64_t stop_wait_ms = 5000;
};

class EFFECT_THREAD {
public:
    enum STATUS : int {
        status_ok = 0,
        status_program_exception = 1,   // the job threw an exception of the program's family
        status_other_exception = 2,     // it threw something else
        status_refused = 3,             // submitted while the previous job had not ended
    };

    explicit EFFECT_THREAD(EFFECT_THREAD_OPTIONS options = {});
    ~EFFECT_THREAD();
    EFFECT_THREAD(const EFFECT_THREAD&) = delete;
    EFFECT_THREAD& operator=(const EFFECT_THREAD&) = delete;

    // Main thread. A job submitted while another is pending or running is refused
    // (status 3, "Effect thread would not terminate"): the other one is cancelled and
    // waited for, and the new one never runs. Does not resume the worker.
    void Submit(EFFECT_JOB* job);
    void Resume();
    void Cancel(bool wait);
    bool IsCancelRequested() const { return m_cancel.load() != 0; }
    bool IsIdle() const { return m_job.load() == nullptr; }
    // The job is pending or running.
    bool IsRunning(const EFFECT_JOB* job) const { return job && m_job.load() == job; }
    // True when the done event was set within the time (negative: no limit).
    bool WaitDone(int64_t timeout_ms);
    int GetStatus() const { return m_status.load(); }
    // UTF-8; meaningful while the status is not 0.
    std::string GetStatusText() const;
    // The worker's kernel thread id (0 until it has started).
    int64_t ThreadId() const { return m_thread_id.load(); }
    // The worker is parked at its gate (tests look before they resume).
    bool IsParked() const;

private:
    void ThreadMain();
    void RunJob(EFFECT_JOB* job);
    // Waits at the gate; the job the Resume that opened it released (null: none).
    EFFECT_JOB* Park();
    void SetStatus(int status, const std::string& text);

    EFFECT_THREAD_OPTIONS m_options;
    std::atomic<EFFECT_JOB*> m_job{nullptr};
    std::atomic<int> m_quit{0};
    std::atomic<int> m_cancel{0};
    std::atomic<int> m_status{status_ok};
    std::atomic<int64_t> m_thread_id{0};
    mutable std::mutex m_text_mutex;
    std::string m_status_text;
    SYNC_EVENT m_done{SYNC_EVENT::manual_reset, true};
    SYNC_EVENT m_ended{SYNC_EVENT::manual_reset, false};
    // The gate: the job slot's hand-overs and the park state change under its mutex.
    mutable std::mutex m_gate_mutex;
    std::condition_variable m_gate;
    bool m_gate_open = false;
    EFFECT_JOB* m_gate_job = nullptr;
    bool m_parked = false;
    std::thread m_thread;
};
