// The notifications of the graphic channel (or another) of the ids asked for, as they are
// delivered: each message with its first value.
#pragma once

#include "core/notification.h"

#include <QStringList>
#include <initializer_list>

class HINT_LISTENER : public NOTIFY_TARGET {
public:
    HINT_LISTENER(std::initializer_list<uint16_t> messages, NOTIFY_CHANNEL& channel = graphic_notifier());
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;
    // Delivers what was posted and returns it as "message:value" texts, then forgets it.
    QStringList Take();

private:
    QStringList m_heard;
};
