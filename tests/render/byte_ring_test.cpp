/*
 * Checks BYTE_RING, a first-in first-out byte store whose usable room is one less than its
 * capacity. Small cases pin the answers at the edges: no memory, full, empty, and too few bytes
 * for a word. A random run then repeats its stores and takes on a std::deque and compares answers
 * and counts after each step. The last two tests let one thread store and another take on the same
 * ring with no lock around the calls. A ring stores nothing until Allocate has given it memory.
 */
#include "devices/byte_ring.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

TEST(ByteRing, WithoutMemoryEverythingIsRefused)
{
    BYTE_RING ring;
    EXPECT_EQ(ring.GetCapacity(), 0);
    EXPECT_EQ(ring.GetFree(), 0);
    EXPECT_EQ(ring.GetUsed(), 0);
    EXPECT_EQ(ring.PutByte(1), 0);
    // -1 lies outside both 0 to 255 for a byte and 0 to 65535 for a word, so it can report an
    // empty ring without hiding a stored value.
    EXPECT_EQ(ring.GetByte(), -1);
    EXPECT_EQ(ring.GetWord(), -1);
    const uint8_t bytes[] = {1};
    EXPECT_EQ(ring.Write(bytes, 1), 0);
    EXPECT_EQ(ring.Write(bytes, 0), 1);   // nothing to store is always done
    EXPECT_EQ(ring.Discard(), 1);

    ASSERT_TRUE(ring.Allocate(8));
    ASSERT_TRUE(ring.Allocate(0));   // back to no memory
    EXPECT_FALSE(ring.HasMemory());
    EXPECT_EQ(ring.GetCapacity(), 0);
    EXPECT_EQ(ring.PutByte(1), 0);
}

TEST(ByteRing, CapacityFourHoldsThreeBytes)
{
    BYTE_RING ring;
    ASSERT_TRUE(ring.Allocate(4));
    EXPECT_EQ(ring.GetCapacity(), 4);
    // The room is capacity minus one, so 4 gives 3. The fourth PutByte below must answer 0 and
    // leave the three earlier bytes as they were.
    EXPECT_EQ(ring.GetFree(), 3);
    for (uint8_t byte : {10, 20, 30})
        EXPECT_EQ(ring.PutByte(byte), 1);
    EXPECT_EQ(ring.PutByte(40), 0);
    EXPECT_EQ(ring.GetUsed(), 3);
    EXPECT_EQ(ring.GetFree(), 0);
    EXPECT_EQ(ring.GetByte(), 10);
    EXPECT_EQ(ring.GetByte(), 20);
    EXPECT_EQ(ring.GetByte(), 30);
    EXPECT_EQ(ring.GetByte(), -1);
}

TEST(ByteRing, WriteIsAllOrNothing)
{
    BYTE_RING ring;
    ASSERT_TRUE(ring.Allocate(4));
    ASSERT_EQ(ring.PutByte(0xAA), 1);   // two free now
    const uint8_t three[] = {1, 2, 3};
    // Three bytes do not fit in two free places. The count staying at 1 shows that no leading part
    // of the block was stored.
    EXPECT_EQ(ring.Write(three, 3), 0);
    EXPECT_EQ(ring.GetUsed(), 1);
    EXPECT_EQ(ring.Write(three, 2), 1);
    EXPECT_EQ(ring.GetFree(), 0);
    // The ring is full here, so the answer 1 shows that a negative length counts as nothing to
    // store; the reads below find no extra byte.
    EXPECT_EQ(ring.Write(three, -5), 1);
    EXPECT_EQ(ring.GetByte(), 0xAA);
    EXPECT_EQ(ring.GetByte(), 1);
    EXPECT_EQ(ring.GetByte(), 2);
}

TEST(ByteRing, WordsAreLowByteFirstAndNeedTwoBytes)
{
    BYTE_RING ring;
    ASSERT_TRUE(ring.Allocate(4));
    ASSERT_EQ(ring.PutByte(0x34), 1);
    EXPECT_EQ(ring.GetWord(), -1);   // one byte stored: nothing taken
    EXPECT_EQ(ring.GetUsed(), 1);
    ASSERT_EQ(ring.PutByte(0x12), 1);
    // The first byte stored is the low half: 0x34 + 256 * 0x12 = 0x1234.
    EXPECT_EQ(ring.GetWord(), 0x1234);
    EXPECT_EQ(ring.GetUsed(), 0);
    // Bytes above 127 stay unsigned.
    ASSERT_EQ(ring.PutByte(0xFF), 1);
    ASSERT_EQ(ring.PutByte(0xFE), 1);
    // If either byte were sign-extended, the word could come out negative and be taken for a
    // refusal.
    EXPECT_EQ(ring.GetWord(), 0xFEFF);
}

TEST(ByteRing, ResetAndDiscardDropWhatIsStored)
{
    BYTE_RING ring;
    ASSERT_TRUE(ring.Allocate(6));
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_EQ(ring.Write(bytes, 4), 1);
    // Taking one byte first moves the reading side off the start, so Discard has to work from the
    // middle of the buffer.
    ring.GetByte();
    EXPECT_EQ(ring.Discard(), 1);
    EXPECT_EQ(ring.GetUsed(), 0);
    EXPECT_EQ(ring.GetFree(), 5);
    // The writing side stands at place 4 of 6, so the three bytes go to places 4, 5 and 0.
    ASSERT_EQ(ring.Write(bytes, 3), 1);   // wraps past the end
    ring.Reset();
    EXPECT_EQ(ring.GetUsed(), 0);
    EXPECT_EQ(ring.GetByte(), -1);
    ASSERT_EQ(ring.Write(bytes, 4), 1);
    EXPECT_EQ(ring.GetByte(), 1);
}

// The ring against a plain queue: random stores and takes across many wraps keep the same
// bytes in the same order and the same counts.
TEST(ByteRing, MatchesAPlainQueueAcrossWraps)
{
    // Capacity 2 holds a single byte, so GetWord can only refuse there, and one stored byte fills
    // it. The small capacities wrap every few steps.
    for (int capacity : {2, 3, 4, 7, 64}) {
        SCOPED_TRACE(capacity);
        BYTE_RING ring;
        ASSERT_TRUE(ring.Allocate(capacity));
        std::deque<uint8_t> queue;
        // The fixed seed gives the same sequence on each run, so a failing step can be reproduced.
        std::mt19937 random(capacity);
        uint8_t next = 0;
        for (int step = 0; step < 5000; ++step) {
            switch (random() % 6) {
            case 0: {
                const bool fits = int(queue.size()) < capacity - 1;
                ASSERT_EQ(ring.PutByte(next), fits ? 1 : 0);
                if (fits)
                    queue.push_back(next);
                // The value moves on after a refusal too, so a refused byte that was stored anyway
                // would show up as a wrong value later.
                ++next;
                break;
            }
            case 1: {
                const int n = int(random() % 4);
                // The extra element keeps data() pointing at real storage when n is 0; its value
                // is never handed to the ring.
                std::vector<uint8_t> bytes(size_t(n) + 1);
                for (auto& byte : bytes)
                    byte = next++;
                const bool fits = int(queue.size()) + n <= capacity - 1;
                ASSERT_EQ(ring.Write(bytes.data(), n), fits || n == 0 ? 1 : 0);
                if (fits)
                    queue.insert(queue.end(), bytes.begin(), bytes.begin() + n);
                break;
            }
            case 2:
                if (queue.empty()) {
                    ASSERT_EQ(ring.GetByte(), -1);
                } else {
                    ASSERT_EQ(ring.GetByte(), queue.front());
                    queue.pop_front();
                }
                break;
            case 3: {
                // A block read takes what is there, up to its room, across the wrap.
                const int n = int(random() % 9);
                std::vector<uint8_t> bytes(size_t(n) + 1, 0xEE);
                const int64_t expected = std::min<int64_t>(n, int64_t(queue.size()));
                ASSERT_EQ(ring.Read(bytes.data(), n), expected);
                for (int64_t i = 0; i < expected; ++i) {
                    ASSERT_EQ(bytes[size_t(i)], queue.front());
                    queue.pop_front();
                }
                ASSERT_EQ(bytes[size_t(n)], 0xEE);   // nothing past the room asked for
                break;
            }
            case 4: {
                // Written in place: the room given, in at most two stretches, never more
                // than is free; only what is committed is stored.
                const int n = int(random() % 9);
                uint8_t* first = nullptr;
                uint8_t* second = nullptr;
                int64_t first_size = -1, second_size = -1;
                const int64_t room = ring.Reserve(n, &first, &first_size, &second, &second_size);
                ASSERT_EQ(room, std::min<int64_t>(n, capacity - 1 - int64_t(queue.size())));
                ASSERT_EQ(first_size + second_size, room);
                const int64_t used = room == 0 ? 0 : int64_t(random() % uint32_t(room + 1));
                // The two stretches are filled as one run: with first_size 3 and room 5, steps 3
                // and 4 go to second[0] and second[1]. The whole room is written even if less is
                // committed, so the uncommitted tail must not turn up in later reads.
                for (int64_t i = 0; i < room; ++i)
                    (i < first_size ? first[i] : second[i - first_size]) = uint8_t(next + i);
                ring.Commit(used);
                for (int64_t i = 0; i < used; ++i)
                    queue.push_back(next++);
                break;
            }
            default:
                if (queue.size() < 2) {
                    ASSERT_EQ(ring.GetWord(), -1);
                } else {
                    const int expected = queue[0] + 256 * queue[1];
                    ASSERT_EQ(ring.GetWord(), expected);
                    queue.pop_front();
                    queue.pop_front();
                }
                break;
            }
            ASSERT_EQ(ring.GetUsed(), int64_t(queue.size()));
            ASSERT_EQ(ring.GetFree(), capacity - 1 - int64_t(queue.size()));
        }
    }
}

// One thread fills, another drains, without a lock: every byte arrives once and in order,
// byte by byte and in blocks.
TEST(ByteRing, OneProducerAndOneConsumerNeedNoLock)
{
    BYTE_RING ring;
    // 17 places and a cycle of 256 values share no factor, so the pairing of value and place
    // shifts with every wrap.
    ASSERT_TRUE(ring.Allocate(17));
    constexpr int total = 200000;
    std::thread producer([&] {
        for (int i = 0; i < total;)
            if (ring.PutByte(uint8_t(i)))
                ++i;
            else
                std::this_thread::yield();
    });
    int received = 0;
    // The result is gathered in a flag because a fatal assertion inside the loop would return
    // before join, and destroying a joinable std::thread ends the program.
    bool in_order = true;
    while (received < total) {
        const int byte = ring.GetByte();
        if (byte < 0) {
            std::this_thread::yield();
            continue;
        }
        in_order = in_order && byte == uint8_t(received);
        ++received;
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(ring.GetUsed(), 0);
}

TEST(ByteRing, BlocksPassBetweenTwoThreadsWhole)
{
    BYTE_RING ring;
    // The 999 usable bytes hold exactly three blocks of 333, while reads ask for 256, so block and
    // read boundaries keep drifting apart.
    ASSERT_TRUE(ring.Allocate(1000));
    constexpr int total = 2000000;
    std::thread producer([&] {
        uint8_t block[333];
        for (int i = 0; i < total;) {
            const int n = std::min<int>(int(sizeof block), total - i);
            for (int k = 0; k < n; ++k)
                block[k] = uint8_t((i + k) * 7);
            // A refused block leaves i alone and is offered again whole. The last block has 2
            // bytes, as 6006 * 333 is 1999998.
            if (ring.Write(block, n))
                i += n;
            else
                std::this_thread::yield();
        }
    });
    int received = 0;
    bool in_order = true;
    uint8_t block[256];
    while (received < total) {
        const int64_t n = ring.Read(block, int64_t(sizeof block));
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        for (int64_t k = 0; k < n; ++k)
            in_order = in_order && block[k] == uint8_t((received + k) * 7);
        received += int(n);
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(received, total);
    EXPECT_EQ(ring.GetUsed(), 0);
}
