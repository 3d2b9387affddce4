// Private messages: posting from any thread, sending with a result, handler tables.
#include "platform/private_message.h"

#include "platform/frame_window.h"
#include "tests/platform/event_loop_support.h"

#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace
{
struct RECEIVED {
    uint32_t number;
    intptr_t first;
    intptr_t second;
    bool on_main_thread;
};

class FRAME : public MAIN_FRAME_WINDOW {
public:
    FRAME() : MAIN_FRAME_WINDOW(QStringLiteral("MessageTestFrame")) {}
    intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled) override
    {
        // Every call is recorded first, even one that is then refused. The flag compares with the
        // thread the frame belongs to.
        received.push_back({number, first, second, QThread::currentThread() == thread()});
        handled = number != 0x2499;   // one number the frame does not know
        return handled ? first + second : 0;
    }
    std::vector<RECEIVED> received;
};
}   // namespace

TEST(PrivateMessage, SentMessagesReturnTheHandlersResult)
{
    FRAME frame;
    EXPECT_EQ(send_private_message(&frame, 0x2420, 40, 2), 42);
    EXPECT_EQ(send_private_message(&frame, 0x2499, 40, 2), 0);   // not handled
    EXPECT_EQ(send_private_message(nullptr, 0x2420, 1, 2), 0);
    // Two, since the unhandled 0x2499 still reached the frame while the null receiver reached
    // nobody.
    ASSERT_EQ(frame.received.size(), 2u);
    EXPECT_EQ(frame.received[0].number, 0x2420u);

    // The table comes before the virtual handler, and an empty handler removes an entry.
    frame.Messages().SetHandler(0x2420, [](intptr_t first, intptr_t) { return first * 10; });
    // The table's handler gives 4 * 10 = 40; the virtual one would have given 4.
    EXPECT_EQ(send_private_message(&frame, 0x2420, 4, 0), 40);
    frame.Messages().SetHandler(0x2420, {});
    EXPECT_FALSE(frame.Messages().HasHandler(0x2420));
    // With the entry removed the virtual handler answers again: 4 + 5 = 9.
    EXPECT_EQ(send_private_message(&frame, 0x2420, 4, 5), 9);
}

TEST(PrivateMessage, PostedMessagesArriveInOrderOnTheReceiversThreadWithFullWidthParameters)
{
    FRAME frame;
    // Wider than 32 bits, so a parameter cut short on the way would show; the negative second
    // values test the sign likewise.
    const intptr_t wide = static_cast<intptr_t>(0x123456789ABCLL);
    QThread* worker = QThread::create([&frame, wide] {
        for (uint32_t i = 0; i < 5; ++i)
            post_private_message(&frame, 0x240A + i, wide, -static_cast<intptr_t>(i));
    });
    worker->start();
    // The worker has ended before the loop runs, so all five messages must already be queued and
    // need nothing more from it.
    worker->wait();
    delete worker;
    EXPECT_TRUE(frame.received.empty());   // nothing before the loop runs
    run_event_loop_until([&] { return frame.received.size() == 5; });
    ASSERT_EQ(frame.received.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(frame.received[i].number, 0x240A + i);
        EXPECT_EQ(frame.received[i].first, wide);
        EXPECT_EQ(frame.received[i].second, -static_cast<intptr_t>(i));
        EXPECT_TRUE(frame.received[i].on_main_thread);
    }
    EXPECT_FALSE(post_private_message(nullptr, 1));
}

TEST(PrivateMessage, SendingAcrossThreadsIsRefused)
{
    FRAME frame;
    // Starts as -1, so the 0 below must be what the refused send returned.
    intptr_t result = -1;
    QThread* worker = QThread::create([&] { result = send_private_message(&frame, 0x2420, 1, 1); });
    worker->start();
    // Waiting first means that result is read only after the worker has written it.
    worker->wait();
    delete worker;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(frame.received.empty());
}

TEST(PrivateMessage, MessagesPostedToAWindowThatIsDeletedAreDropped)
{
    // Created on the heap so that it can be deleted while its message is still queued; Qt discards
    // the events posted to an object that is destroyed.
    auto* frame = new FRAME;
    post_private_message(frame, 0x240C);
    delete frame;
    run_event_loop_ms(20);   // must not crash
    SUCCEED();
}
