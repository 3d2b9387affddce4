/*
 * A flag behind a mutex: Set wakes one waiter or all by mode, and Wait blocks on the condition
 * variable until the flag is up.
 */
#include "devices/sync_event.h"

#include <chrono>

void SYNC_EVENT::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    if (m_mode == auto_reset)
        m_changed.notify_one();
    else
        m_changed.notify_all();
}

void SYNC_EVENT::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool SYNC_EVENT::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool SYNC_EVENT::Wait(int64_t timeout_ms)
{
    std::unique_lock lock(m_mutex);
    const auto is_set = [this] { return m_set; };
    if (timeout_ms < 0)
        m_changed.wait(lock, is_set);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_set))
        return false;
    // Still under the lock, so no second waiter can consume the same Set.
    if (m_mode == auto_reset)
        m_set = false;
    return true;
}
