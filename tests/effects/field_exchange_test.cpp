// The three buffers between the worker and the main thread: only the buffer being composed
// can be handed over, the main thread sees each handed-over field at most once and always
// the newest, and the buffer it shows is never the one the worker composes into next.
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

    // A new size makes all three afresh; a reset forgets what was fresh and the count.
    FBUF* bigger = exchange.Composing(16, 4);
    EXPECT_EQ(bigger->Width(), 16);
    ASSERT_TRUE(exchange.HandOver(bigger));
    exchange.Reset();
    EXPECT_EQ(exchange.HandedOver(), 0);
    EXPECT_EQ(exchange.TakeFresh(), nullptr);
}
} // namespace
