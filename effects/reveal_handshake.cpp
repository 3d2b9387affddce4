#include "effects/reveal_handshake.h"

void REVEAL_HANDSHAKE::Set(int32_t state)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.store(state);
    }
    m_changed.notify_all();
}

bool REVEAL_HANDSHAKE::WaitForPicture(const std::function<bool()>& cancelled)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (cancelled && cancelled())
            return false;
        const int32_t state = m_state.load();
        if (state == advance || state == rendered)
            return true;
        // The worker's own cancel flag wakes nobody: it is looked at again this often.
        m_changed.wait_for(lock, cancel_look);
    }
}

void REVEAL_HANDSHAKE::Wake()
{
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}
