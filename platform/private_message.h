// Private window messages: a message number and two parameters delivered to a window as
// a custom event, posted (queued, from any thread) or sent (at once, on the receiver's
// thread, with a result). Message numbers belong to the program; this layer only carries
// them. Windows of this layer hand them to OnPrivateMessage (frame_window.h,
// view_window.h); any other QObject can take them by overriding event().
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

// The event that carries one message. `result` is what a sent message returns; `handled`
// tells whether any handler took it.
class PRIVATE_MESSAGE : public QEvent {
public:
    PRIVATE_MESSAGE(uint32_t number, intptr_t first, intptr_t second);
    ~PRIVATE_MESSAGE() override;

    // The event type, registered with Qt once per process.
    static QEvent::Type EventType();

    uint32_t number;
    intptr_t first;    // the first parameter (WPARAM's place)
    intptr_t second;   // the second parameter (LPARAM's place)
    intptr_t result = 0;
    bool handled = false;
};

// Queues the message for the target; safe from any thread. False when there is no target.
// The target must outlive the delivery (a deleted QObject's pending events are dropped by
// Qt, so posting to an object that is deleted later is safe; posting to a dangling pointer
// is not).
bool post_private_message(QObject* target, uint32_t number, intptr_t first = 0, intptr_t second = 0);
// Delivers the message at once and returns its result (0 when nobody handled it or there
// is no target). Call it on the target's thread only; from another thread it is refused,
// logged through qWarning and answers 0.
intptr_t send_private_message(QObject* target, uint32_t number, intptr_t first = 0, intptr_t second = 0);

// A table of handlers by message number, kept by the windows of this layer: a window
// first asks its table, then its virtual OnPrivateMessage.
class PRIVATE_MESSAGE_TABLE {
public:
    using HANDLER = std::function<intptr_t(intptr_t first, intptr_t second)>;

    // Sets (or with an empty handler removes) the handler of a number.
    void SetHandler(uint32_t number, HANDLER handler);
    bool HasHandler(uint32_t number) const;
    // Runs the handler of the message's number when there is one: fills result and handled.
    bool Dispatch(PRIVATE_MESSAGE& message) const;

private:
    std::map<uint32_t, HANDLER> m_handlers;
};
