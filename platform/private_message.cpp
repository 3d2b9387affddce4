/*
 * Carries a number and two parameters to a QObject as a custom Qt event, either queued or
 * delivered at once on the caller's stack. A receiver knows the event by EventType() and can hand
 * it to a PRIVATE_MESSAGE_TABLE, whose Dispatch writes result and handled into the event itself. A
 * sender can read those back after an immediate delivery; a posted event is gone once delivered.
 */
#include "platform/private_message.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

PRIVATE_MESSAGE::PRIVATE_MESSAGE(uint32_t number_, intptr_t first_, intptr_t second_)
    : QEvent(EventType()), number(number_), first(first_), second(second_)
{
}

PRIVATE_MESSAGE::~PRIVATE_MESSAGE() = default;

QEvent::Type PRIVATE_MESSAGE::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool post_private_message(QObject* target, uint32_t number, intptr_t first, intptr_t second)
{
    if (!target)
        return false;
    // Made on the heap, because Qt takes ownership of a posted event and deletes it.
    QCoreApplication::postEvent(target, new PRIVATE_MESSAGE(number, first, second));
    return true;
}

intptr_t send_private_message(QObject* target, uint32_t number, intptr_t first, intptr_t second)
{
    if (!target)
        return 0;
    // Sending crosses no threads: the receiver runs on the caller's stack.
    if (target->thread() != QThread::currentThread()) {
        qWarning("send_private_message: message 0x%x refused, the receiver lives on another thread", number);
        return 0;
    }
    // The stack will do here: sendEvent returns after the receiver has run and does not take
    // ownership.
    PRIVATE_MESSAGE message(number, first, second);
    QCoreApplication::sendEvent(target, &message);
    return message.handled ? message.result : 0;
}

void PRIVATE_MESSAGE_TABLE::SetHandler(uint32_t number, HANDLER handler)
{
    if (handler)
        m_handlers[number] = std::move(handler);
    else
        m_handlers.erase(number);
}

bool PRIVATE_MESSAGE_TABLE::HasHandler(uint32_t number) const
{
    return m_handlers.count(number) != 0;
}

bool PRIVATE_MESSAGE_TABLE::Dispatch(PRIVATE_MESSAGE& message) const
{
    const auto found = m_handlers.find(message.number);
    if (found == m_handlers.end())
        return false;
    // A copy: the handler may replace itself in the table.
    const HANDLER handler = found->second;
    message.result = handler(message.first, message.second);
    message.handled = true;
    return true;
}
