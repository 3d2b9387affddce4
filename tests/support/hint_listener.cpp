/*
 * Subscribes itself to each requested message and logs deliveries as text; Take delivers what is
 * still posted before it swaps the log out, leaving it empty.
 */
#include "support/hint_listener.h"

HINT_LISTENER::HINT_LISTENER(std::initializer_list<uint16_t> messages, NOTIFY_CHANNEL& channel)
{
    for (uint16_t message : messages)
        channel.Subscribe(message, this);
}

intptr_t HINT_LISTENER::OnNotify(uint16_t message, uintptr_t wparam, intptr_t)
{
    m_heard << QStringLiteral("%1:%2").arg(message).arg(intptr_t(wparam));
    return 0;
}

QStringList HINT_LISTENER::Take()
{
    deliver_posted_notifications();
    QStringList heard;
    heard.swap(m_heard);
    return heard;
}
