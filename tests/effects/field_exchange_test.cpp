// The three buffers between the worker and the main thread: only the buffer being composed
// can be handed over, the main thread sees each handed-over field at most once and always
// the newest, and the buffer it shows is never the one the worker composes into next. The
// field shown is one a field was composed into: none while the worker composes the first of
// a run, none once the buffers were made afresh for a new size.
#include "effects/field_exchange.h"
#include "pixels/fbuf.h"

#include <gtest/gtest.h>

namespace
{
TEST(FieldExchange, TheNewestFieldHandedOverIsShownOnceAndNeverComposedIntoWhileShown)
{
    FIELD_EXCHANGE exchange;
    EXPECT_EQ(exchange.TakeFresh(), nullptr);   // nothing handed over yet
    EXPECT_FALSE(exchange.HandOver(nullptr));

    FBUF* first = exchange.Composing(8, 4);
    // The worker composes its first field: nothing is shown yet, though the buffer that
    // will be shown next is made.
    EXPECT_EQ(exchange.Shown(), nullptr);
    first->SetPixel(0, 0, 1);
    EXPECT_TRUE(exchange.HandOver(first));
    EXPECT_FALSE(exchange.HandOver(first));   // no longer the one being composed

    // Two more before the main thread looks: it sees the last one only.
    FBUF* second = exchange.Composing(8, 4);
    EXPECT_NE(second, first);
    second->SetPixel(0, 0, 2);
    ASSERT_TRUE(exchange.HandOver(second));
    FBUF* third = exchange.Composing(8, 4);
    third->SetPixel(0, 0, 3);
    ASSERT_TRUE(exchange.HandOver(third));
    EXPECT_EQ(exchange.HandedOver(), 3);

    FBUF* shown = exchange.TakeFresh();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetPixel(0, 0), 3u);
    EXPECT_EQ(exchange.Shown(), shown);
    EXPECT_EQ(exchange.TakeFresh(), nullptr);   // seen once
    EXPECT_NE(exchange.Composing(8, 4), shown);

    // A new size makes all three afresh: a field handed over at the old size is not shown,
    // nor is the new buffer that holds no field.
    FBUF* old_size = exchange.Composing(8, 4);
    ASSERT_TRUE(exchange.HandOver(old_size));
    FBUF* bigger = exchange.Composing(16, 4);
    EXPECT_EQ(bigger->Width(), 16);
    EXPECT_EQ(exchange.Shown(), nullptr);
    EXPECT_FALSE(exchange.HasFresh());
    EXPECT_EQ(exchange.TakeFresh(), nullptr);
    ASSERT_TRUE(exchange.HandOver(bigger));
    FBUF* taken = exchange.TakeFresh();
    EXPECT_EQ(taken, bigger);
    EXPECT_EQ(exchange.Shown(), bigger);

    // A reset (a new run) forgets what was fresh, what was shown and the count.
    FBUF* next = exchange.Composing(16, 4);
    ASSERT_TRUE(exchange.HandOver(next));
    exchange.Reset();
    EXPECT_EQ(exchange.HandedOver(), 0);
    EXPECT_EQ(exchange.TakeFresh(), nullptr);
    EXPECT_EQ(exchange.Shown(), nullptr);
}
} // namespace
