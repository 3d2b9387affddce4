/*
 * Passes numbered messages from a sender to the receivers subscribed to that number, either at
 * once or through one shared queue. Subscribing fills a channel's lists; Notify walks one of them
 * and calls OnNotify directly, or appends entries that deliver_posted_notifications later takes
 * from the front. Receivers and channels register themselves on construction, which lets a dying
 * receiver be removed from the lists and the queue. The pointers held here own nothing.
 */
#include "core/notification.h"

#include <algorithm>
#include <deque>
#include <set>

namespace
{
struct POSTED {
    NOTIFY_TARGET* target;
    uint16_t message;
    uintptr_t wparam;
    intptr_t lparam;
    // Rises by one with each post, starting at 1, so the queue stays sorted by it.
    uint64_t sequence;
};

// Every live target and every channel made so far: a dying target leaves all channels,
// and a channel checks that a receiver is still alive before each send (a receiver may
// destroy another one while it handles the message).
std::set<NOTIFY_TARGET*>& live_targets()
{
    static std::set<NOTIFY_TARGET*> targets;
    return targets;
}

std::vector<NOTIFY_CHANNEL*>& live_channels()
{
    // Each channel's constructor calls this, so the vector is complete before the channel is and,
    // at program end, outlives a static channel whose destructor still erases from it.
    static std::vector<NOTIFY_CHANNEL*> channels;
    return channels;
}

std::deque<POSTED>& post_queue()
{
    static std::deque<POSTED> queue;
    return queue;
}

void (*s_waker)() = nullptr;
uint64_t s_post_sequence = 0;

bool is_live(NOTIFY_TARGET* target)
{
    return live_targets().count(target) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// NOTIFY_TARGET

NOTIFY_TARGET::NOTIFY_TARGET()
{
    live_targets().insert(this);
}

NOTIFY_TARGET::~NOTIFY_TARGET()
{
    live_targets().erase(this);
    for (NOTIFY_CHANNEL* channel : live_channels())
        channel->Unsubscribe(this);
    auto& queue = post_queue();
    queue.erase(std::remove_if(queue.begin(), queue.end(), [this](const POSTED& p) { return p.target == this; }),
                queue.end());
}

// ---------------------------------------------------------------------------------------
// NOTIFY_CHANNEL

NOTIFY_CHANNEL::NOTIFY_CHANNEL()
{
    live_channels().push_back(this);
}

NOTIFY_CHANNEL::~NOTIFY_CHANNEL()
{
    auto& channels = live_channels();
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

void NOTIFY_CHANNEL::Subscribe(uint16_t message, NOTIFY_TARGET* target)
{
    if (!target)
        return;
    m_lists[message].push_back(target);
}

void NOTIFY_CHANNEL::Unsubscribe(NOTIFY_TARGET* target)
{
    // The iterator advances by itself only when the entry stays; erasing an entry already yields
    // the next one.
    for (auto it = m_lists.begin(); it != m_lists.end();) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), target), list.end());
        if (list.empty())
            it = m_lists.erase(it);
        else
            ++it;
    }
}

intptr_t NOTIFY_CHANNEL::Notify(NOTIFY_TARGET* sender, uint16_t message, uintptr_t wparam, intptr_t lparam,
                                int mode, std::vector<NOTIFY_RESULT>* results)
{
    auto found = m_lists.find(message);
    if (found == m_lists.end())
        return 0;
    // A receiver may subscribe or unsubscribe while it handles the message: walk a copy,
    // and skip a receiver that has left this id or died since the walk began.
    const std::vector<NOTIFY_TARGET*> receivers = found->second;
    intptr_t last = 0;
    if (mode == mode_send) {
        for (NOTIFY_TARGET* target : receivers) {
            if (target == sender || !is_live(target))
                continue;
            // Looked up again because an earlier handler may have emptied and erased this list,
            // leaving the first iterator dangling.
            auto still = m_lists.find(message);
            if (still == m_lists.end() ||
                std::find(still->second.begin(), still->second.end(), target) == still->second.end())
                continue;
            // Each answer overwrites the one before: receivers answering 5 and then 0 give 0.
            last = target->OnNotify(message, wparam, lparam);
            if (results)
                results->push_back({last, target});
        }
        return last;
    }
    // No answers exist yet, so results stays untouched. 1 means that at least one entry was
    // queued; a list holding only the sender gives 0.
    if (mode == mode_post) {
        for (NOTIFY_TARGET* target : receivers) {
            if (target == sender)
                continue;
            // Unsubscribing later does not withdraw this entry; destroying the target does.
            post_queue().push_back({target, message, wparam, lparam, ++s_post_sequence});
            last = 1;
            if (s_waker)
                s_waker();
        }
        return last;
    }
    return 0;
}

bool NOTIFY_CHANNEL::HasList(uint16_t message) const
{
    return m_lists.count(message) != 0;
}

int NOTIFY_CHANNEL::SubscriberCount(uint16_t message) const
{
    auto found = m_lists.find(message);
    return found == m_lists.end() ? 0 : int(found->second.size());
}

// ---------------------------------------------------------------------------------------
// The channels

NOTIFY_CHANNEL& graphic_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

NOTIFY_CHANNEL& motion_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

NOTIFY_CHANNEL& channel_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

NOTIFY_CHANNEL& clock_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

NOTIFY_CHANNEL& view_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

NOTIFY_CHANNEL& folder_notifier()
{
    static NOTIFY_CHANNEL channel;
    return channel;
}

// ---------------------------------------------------------------------------------------
// Posted notifications

int deliver_posted_notifications()
{
    auto& queue = post_queue();
    // Only what is queued now: a handler that posts again waits for the next pass.
    const uint64_t last = s_post_sequence;
    int delivered = 0;
    // With entries 5 and 6 waiting, last is 6; a message posted by the handler of 5 gets 7 and
    // ends the loop once it reaches the front.
    while (!queue.empty() && queue.front().sequence <= last) {
        // Copied and popped before the call, since the handler may post or destroy targets and so
        // change the queue.
        const POSTED next = queue.front();
        queue.pop_front();
        if (!is_live(next.target))
            continue;
        next.target->OnNotify(next.message, next.wparam, next.lparam);
        ++delivered;
    }
    return delivered;
}

int posted_notification_count()
{
    return int(post_queue().size());
}

void set_notification_post_waker(void (*waker)())
{
    // Replaces the previous function; messages already waiting do not trigger the new one, only a
    // later post does.
    s_waker = waker;
}
