/*
 * Hands the title model's hints to the graphic notifier: single values are posted, while a layer
 * list is sent at once because only a pointer to the caller's vector travels with it.
 */
#include "model/model_hints.h"

#include "core/notification.h"

void post_graphic_hint(int hint, intptr_t value)
{
    graphic_notifier().Notify(nullptr, uint16_t(hint), uintptr_t(value), 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

void send_layer_list_hint(int hint, const std::vector<int>& layers)
{
    graphic_notifier().Notify(nullptr, uint16_t(hint), uintptr_t(layers.size()),
                              intptr_t(reinterpret_cast<uintptr_t>(layers.data())), NOTIFY_CHANNEL::mode_send,
                              nullptr);
}
