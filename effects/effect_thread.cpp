#include "effects/effect_thread.h"

#include <utility>

#include <exception>
#include <unistd.h>

namespace
{
// The status text keeps at most this many bytes, cut before a UTF-8 character that would
// not fit whole.
constexpr size_t status_text_limit = 255;

std::string cut_text(const char* text)
{
    std::string out = text ? text : "";
    if (out.size() <= status_text_limit)
        return out;
    size_t end = status_text_limit;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
        --end;
    out.resize(end);
    return out;
}
} // namespace

EFFECT_JOB::~EFFECT_JOB() = default;

EFFECT_THREAD::EFFECT_THREAD(EFFECT_THREAD_OPTIONS options) : m_options(std::move(options))
{
    m_thread = std::thread([this] { ThreadMain(); });
}

EFFECT_THREAD::~EFFECT_THREAD()
{
    m_quit.store(1);
    m_cancel.store(1);
    Resume();
    if (!m_ended.Wait(m_options.stop_wait_ms) && m_options.stop_timeout)
        m_options.stop_timeout();
    if (m_thread.joinable())
        m_thread.join();
}

void EFFECT_THREAD::Submit(EFFECT_JOB* job)
{
    {
        std::lock_guard lock(m_gate_mutex);
        if (!m_job.load() || m_done.IsSet()) {
            m_done.Reset();
            m_cancel.store(0);
            m_status.store(status_ok);
            // Only a Resume after this starts the job.
            m_gate_open = false;
            m_job.store(job);
            return;
        }
    }
    SetStatus(status_refused, "Effect thread would not terminate");
    Cancel(true);
}

void EFFECT_THREAD::Resume()
{
    {
        std::lock_guard lock(m_gate_mutex);
        m_gate_open = true;
        // Only the job pending now is released: one submitted after this Resume waits for
        // the next, even when the worker wakes after the submit.
        m_gate_job = m_job.load();
    }
    m_gate.notify_one();
}

void EFFECT_THREAD::Cancel(bool wait)
{
    m_cancel.store(1);
    Resume();
    if (wait)
        m_done.Wait(-1);
}

bool EFFECT_THREAD::WaitDone(int64_t timeout_ms)
{
    return m_done.Wait(timeout_ms);
}

std::string EFFECT_THREAD::GetStatusText() const
{
    std::lock_guard lock(m_text_mutex);
    return m_status_text;
}

bool EFFECT_THREAD::IsParked() const
{
    std::lock_guard lock(m_gate_mutex);
    return m_parked;
}

void EFFECT_THREAD::SetStatus(int status, const std::string& text)
{
    {
        std::lock_guard lock(m_text_mutex);
        m_status_text = text;
    }
    m_status.store(status);
}

void EFFECT_THREAD::ThreadMain()
{
    m_thread_id.store(int64_t(::gettid()));
    EFFECT_JOB* released = nullptr;
    while (!m_quit.load()) {
        if (EFFECT_JOB* job = m_job.load(); job && job == released) {
            RunJob(job);
            {
                std::lock_guard lock(m_gate_mutex);
                m_job.store(nullptr);
            }
            if (m_options.after_job)
                m_options.after_job();
        }
        {
            // A job submitted since the slot was looked at keeps the event reset.
            std::lock_guard lock(m_gate_mutex);
            if (!m_job.load())
                m_done.Set();
        }
        released = Park();
    }
    if (m_options.after_job)
        m_options.after_job();
    m_ended.Set();
}

EFFECT_JOB* EFFECT_THREAD::Park()
{
    std::unique_lock lock(m_gate_mutex);
    m_parked = true;
    m_gate.wait(lock, [this] { return m_gate_open; });
    m_gate_open = false;
    m_parked = false;
    return std::exchange(m_gate_job, nullptr);
}

void EFFECT_THREAD::RunJob(EFFECT_JOB* job)
{
    // A job cancelled before it started is dropped unrun.
    if (m_cancel.load())
        return;
    try {
        job->Run();
    } catch (const std::exception& error) {
        SetStatus(status_program_exception, cut_text(error.what()));
    } catch (...) {
        SetStatus(status_other_exception, "Undefined exception");
    }
}
