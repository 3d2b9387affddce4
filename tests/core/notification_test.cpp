/*
 * Checks how notification channels pass a message to the receivers subscribed to its id. A sent
 * message calls OnNotify at once and Notify returns the last answer; a posted one waits in a
 * queue, read through free functions and not through the channel, until
 * deliver_posted_notifications runs. The WINDOW class records what it hears in g_heard, which the
 * fixture clears before each test. A destroyed receiver has to disappear from the channels and
 * from the queue.
 */
#include "core/notification.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr uint16_t ID = 9280;
constexpr uint16_t OTHER_ID = 9281;

// Every delivery, in order: who heard what.
struct HEARD {
    // The name is held by value, so a record can still be read after its window is destroyed.
    QString who;
    uint16_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
std::vector<HEARD> g_heard;

class WINDOW : public NOTIFY_TARGET {
public:
    WINDOW(const QString& name, intptr_t answer) : name(name), answer(answer) {}
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override
    {
        // Recorded before on_notify runs, so the list shows the order in which calls began even if
        // the callback triggers more messages.
        g_heard.push_back({name, message, wparam, lparam});
        if (on_notify)
            on_notify();
        // Read after the callback has returned, so on_notify may destroy other windows but not the
        // one it belongs to.
        return answer;
    }

    QString name;
    intptr_t answer;
    std::function<void()> on_notify;
};

QStringList heard_names()
{
    QStringList names;
    for (const HEARD& h : g_heard)
        names << h.who;
    return names;
}

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override { g_heard.clear(); }
    NOTIFY_CHANNEL channel;
};
} // namespace

TEST_F(NotificationTest, SentToEverySubscriberInOrderExceptTheSender)
{
    WINDOW a("a", 10), b("b", 20), c("c", 30);
    channel.Subscribe(ID, &a);
    channel.Subscribe(ID, &b);
    channel.Subscribe(ID, &c);
    channel.Subscribe(OTHER_ID, &a);

    std::vector<NOTIFY_RESULT> results;
    // The result is the answer of the last receiver reached, c with 30. As the sender, b is left
    // out, and the subscription of a to the other id does not make it hear this message twice.
    EXPECT_EQ(channel.Notify(&b, ID, 7, -3, NOTIFY_CHANNEL::mode_send, &results), 30);
    EXPECT_EQ(heard_names(), QStringList({"a", "c"}));
    EXPECT_EQ(g_heard[0].wparam, 7u);
    EXPECT_EQ(g_heard[0].lparam, -3);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].result, 10);
    EXPECT_EQ(results[0].target, &a);
    EXPECT_EQ(results[1].result, 30);
    EXPECT_EQ(results[1].target, &c);

    // Without a sender everyone hears it; without a result list nothing is collected.
    g_heard.clear();
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr), 30);
    EXPECT_EQ(heard_names(), QStringList({"a", "b", "c"}));
}

TEST_F(NotificationTest, NobodySubscribedOrUnknownModeSendsNothing)
{
    WINDOW a("a", 5);
    channel.Subscribe(ID, &a);
    std::vector<NOTIFY_RESULT> results;
    EXPECT_EQ(channel.Notify(nullptr, OTHER_ID, 0, 0, NOTIFY_CHANNEL::mode_send, &results), 0);
    // 2 and -1 are no known modes: nothing is sent, and the queue checked below stays empty as
    // well.
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, 2, &results), 0);
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, -1, &results), 0);
    // Only the subscriber itself: as the sender it hears nothing.
    EXPECT_EQ(channel.Notify(&a, ID, 0, 0, NOTIFY_CHANNEL::mode_send, &results), 0);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(posted_notification_count(), 0);
}

TEST_F(NotificationTest, SubscribingTwiceHearsTwiceAndUnsubscribeRemovesEveryOccurrence)
{
    WINDOW a("a", 1), b("b", 2);
    channel.Subscribe(ID, &a);
    channel.Subscribe(ID, &a);
    channel.Subscribe(OTHER_ID, &a);
    channel.Subscribe(OTHER_ID, &b);
    channel.Notify(nullptr, ID, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_EQ(heard_names(), QStringList({"a", "a"}));

    // No id is given, so the window leaves every list of the channel: both of its entries under ID
    // go, and under OTHER_ID only b remains.
    channel.Unsubscribe(&a);
    EXPECT_FALSE(channel.HasList(ID));   // emptied: the id's list is gone
    EXPECT_EQ(channel.SubscriberCount(OTHER_ID), 1);

    g_heard.clear();
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr), 0);
    EXPECT_TRUE(g_heard.empty());

    // A later subscription makes a fresh list.
    channel.Subscribe(ID, &b);
    EXPECT_EQ(channel.SubscriberCount(ID), 1);
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr), 2);
}

TEST_F(NotificationTest, DestroyedReceiversAreNeverReached)
{
    WINDOW a("a", 1);
    // Held by pointer so that the windows can be destroyed in the middle of the test.
    auto b = std::make_unique<WINDOW>("b", 2);
    auto c = std::make_unique<WINDOW>("c", 3);
    channel.Subscribe(ID, &a);
    channel.Subscribe(ID, b.get());
    channel.Subscribe(ID, c.get());
    // This channel is shared by the whole program. It is used to show that a destroyed window also
    // leaves channels other than the fixture's.
    graphic_notifier().Subscribe(ID, c.get());

    // A window destroyed leaves every channel.
    c.reset();
    EXPECT_EQ(channel.SubscriberCount(ID), 2);
    EXPECT_FALSE(graphic_notifier().HasList(ID));

    // A receiver that destroys a later one while it handles the message: the dead one is
    // skipped, not called.
    a.on_notify = [&b] { b.reset(); };
    std::vector<NOTIFY_RESULT> results;
    // The answer is 1, from a: b is gone before its turn and adds neither an answer nor a result
    // entry.
    EXPECT_EQ(channel.Notify(nullptr, ID, 0, 0, NOTIFY_CHANNEL::mode_send, &results), 1);
    EXPECT_EQ(heard_names(), QStringList({"a"}));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(NotificationTest, PostedMessagesWaitForDeliveryAndSkipTheSender)
{
    WINDOW a("a", 1), b("b", 2);
    auto c = std::make_unique<WINDOW>("c", 3);
    channel.Subscribe(ID, &a);
    channel.Subscribe(ID, &b);
    channel.Subscribe(ID, c.get());
    std::vector<NOTIFY_RESULT> results;
    // The 1 returned for a post does not count receivers: with a as the sender, two messages are
    // queued, for b and for c.
    EXPECT_EQ(channel.Notify(&a, ID, 4, 5, NOTIFY_CHANNEL::mode_post, &results), 1);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(results.empty());   // posts collect no answers
    EXPECT_EQ(posted_notification_count(), 2);

    // What is posted to a window that dies before delivery is dropped.
    c.reset();
    EXPECT_EQ(posted_notification_count(), 1);

    // A handler that posts again: that post waits for the next delivery.
    b.on_notify = [this, &b] {
        b.on_notify = nullptr;
        channel.Notify(nullptr, ID, 6, 0, NOTIFY_CHANNEL::mode_post, nullptr);
    };
    // Only the message for b is delivered. The handler posts without a sender, so a and b get one
    // each, and those two wait instead of being handled in the same run.
    EXPECT_EQ(deliver_posted_notifications(), 1);
    EXPECT_EQ(heard_names(), QStringList({"b"}));
    EXPECT_EQ(g_heard[0].wparam, 4u);
    EXPECT_EQ(posted_notification_count(), 2);
    EXPECT_EQ(deliver_posted_notifications(), 2);
    EXPECT_EQ(heard_names(), QStringList({"b", "a", "b"}));
}

TEST(NotificationChannels, SixDistinctChannels)
{
    std::vector<NOTIFY_CHANNEL*> all = {&graphic_notifier(), &motion_notifier(), &channel_notifier(),
                                        &clock_notifier(),   &view_notifier(),   &folder_notifier()};
    // Compares each pair once, 15 in all for six channels.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i], all[j]);
    EXPECT_EQ(&graphic_notifier(), all[0]);   // made once
}
