/*
 * Passes finished fields between two threads by swapping buffer pointers under one mutex, so no
 * pixels are copied. A field moves from composing to ready in HandOver and from ready to shown in
 * TakeFresh, while the buffer it displaces moves the other way for reuse. Composing comes first,
 * since it makes the buffers.
 */
#include "effects/field_exchange.h"

#include "pixels/fbuf.h"

#include <utility>

FIELD_EXCHANGE::FIELD_EXCHANGE() = default;
FIELD_EXCHANGE::~FIELD_EXCHANGE() = default;

FBUF* FIELD_EXCHANGE::Composing(int width, int height)
{
    std::lock_guard lock(m_mutex);
    for (KPTR<FBUF>* slot : {&m_composing, &m_ready, &m_shown})
        if (!*slot || (*slot)->Width() != width || (*slot)->Height() != height) {
            *slot = new FBUF(width, height);
            // A new buffer is no field: nothing was drawn into it.
            if (slot == &m_shown)
                m_shown_taken = false;
            else if (slot == &m_ready)
                m_fresh = false;
        }
    return m_composing.get();
}

bool FIELD_EXCHANGE::HandOver(FBUF* field)
{
    std::lock_guard lock(m_mutex);
    // A buffer already handed over no longer matches, so a repeated call cannot swap it back.
    if (!field || field != m_composing.get())
        return false;
    std::swap(m_composing, m_ready);
    m_fresh = true;
    ++m_handed_over;
    return true;
}

FBUF* FIELD_EXCHANGE::TakeFresh()
{
    std::lock_guard lock(m_mutex);
    if (!m_fresh)
        return nullptr;
    m_fresh = false;
    // The old shown buffer becomes the ready one with m_fresh already false, so it cannot be taken
    // again.
    std::swap(m_ready, m_shown);
    m_shown_taken = true;
    return m_shown.get();
}

FBUF* FIELD_EXCHANGE::Shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown_taken ? m_shown.get() : nullptr;
}

bool FIELD_EXCHANGE::HasFresh() const
{
    std::lock_guard lock(m_mutex);
    return m_fresh;
}

void FIELD_EXCHANGE::Reset()
{
    std::lock_guard lock(m_mutex);
    m_fresh = false;
    m_shown_taken = false;
    m_handed_over = 0;
}
