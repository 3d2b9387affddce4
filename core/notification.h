// Notification channels: windows that show one kind of state (the current graphic, the
// channels, motions, clocks, folders) subscribe to message ids on a channel, and a sender
// that changed that state notifies the id; every subscriber but the sender receives it,
// sent at once or posted for later. Six channels, each made on first use.
//
// A receiver is a NOTIFY_TARGET. It leaves every channel when it is destroyed, so a
// channel never sends to a dead window, and messages posted to it are dropped.
// Main thread only: the channels take no lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class NOTIFY_TARGET;

// One answer of a sent notification: what the receiver returned, and who it was.
struct NOTIFY_RESULT {
    intptr_t result = 0;
    NOTIFY_TARGET* target = nullptr;
};

// The receiving side: a window, or anything else that wants to hear of changes.
class NOTIFY_TARGET {
public:
    NOTIFY_TARGET();
    NOTIFY_TARGET(const NOTIFY_TARGET&) = delete;
    NOTIFY_TARGET& operator=(const NOTIFY_TARGET&) = delete;
    // Leaves every channel and drops what was posted to it but not yet delivered.
    virtual ~NOTIFY_TARGET();

    // A notification sent (mode 0) or a posted one being delivered (mode 1). The result
    // of a sent one goes back to the sender.
    virtual intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) = 0;
};

// The interface every channel offers.
class NOTIFIER {
public:
    virtual ~NOTIFIER() = default;
    virtual void Subscribe(uint16_t message, NOTIFY_TARGET* target) = 0;
    virtual void Unsubscribe(NOTIFY_TARGET* target) = 0;
    virtual intptr_t Notify(NOTIFY_TARGET* sender, uint16_t message, uintptr_t wparam, intptr_t lparam, int mode,
                            std::vector<NOTIFY_RESULT>* results) = 0;
};

class NOTIFY_CHANNEL : public NOTIFIER {
public:
    enum MODE : int { mode_send = 0, mode_post = 1 };

    NOTIFY_CHANNEL();
    ~NOTIFY_CHANNEL() override;
    NOTIFY_CHANNEL(const NOTIFY_CHANNEL&) = delete;
    NOTIFY_CHANNEL& operator=(const NOTIFY_CHANNEL&) = delete;

    // Appends the target to the id's list (a list is made for a new id). A target
    // subscribed twice hears the message twice.
    void Subscribe(uint16_t message, NOTIFY_TARGET* target) override;
    // Removes every occurrence of the target; an emptied list goes with its id.
    void Unsubscribe(NOTIFY_TARGET* target) override;
    // Mode 0: sends to each subscriber in order except the sender, appending one answer
    // per send to results when given; returns the last answer. Mode 1: posts to each
    // subscriber except the sender and returns 1. Nobody subscribed, or any other mode: 0.
    intptr_t Notify(NOTIFY_TARGET* sender, uint16_t message, uintptr_t wparam, intptr_t lparam, int mode,
                    std::vector<NOTIFY_RESULT>* results) override;

    // For tests and diagnostics.
    bool HasList(uint16_t message) const;
    int SubscriberCount(uint16_t message) const;

private:
    std::map<uint16_t, std::vector<NOTIFY_TARGET*>> m_lists;
};

// The six channels.
NOTIFY_CHANNEL& graphic_notifier();   // the current graphic, its text, layers, styles, preferences
NOTIFY_CHANNEL& motion_notifier();    // the motion document and motion editor
NOTIFY_CHANNEL& channel_notifier();   // preview and program channels
NOTIFY_CHANNEL& clock_notifier();     // clock values
NOTIFY_CHANNEL& view_notifier();      // the title view
NOTIFY_CHANNEL& folder_notifier();    // the document templates' watched folders

// Message ids carried by the channels that this folder sends itself.
inline constexpr uint16_t notify_window_color_changed = 9289;   // graphic channel

// ---- posted notifications ----
// Posted messages wait in one program-wide queue, in posting order, until the message
// loop delivers them. Returns the number delivered; messages posted while delivering wait
// for the next call.
int deliver_posted_notifications();
int posted_notification_count();
// Called after each post, so that the message loop knows there is something to deliver.
// Null (the default): nothing is called.
void set_notification_post_waker(void (*waker)());
