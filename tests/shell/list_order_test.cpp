/*
 * Checks that lv_compare_item_data orders 64-bit numbers ascending, first pair by pair and then as
 * the predicate of a sort.
 */
#include "shell/controls/list_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

TEST(ListOrder, SortsRowsAscendingByTheirNumbers)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    struct CASE {
        int64_t first, second;
        int sign;
    };
    // The extremes matter because highest - lowest doesn't fit in int64_t, so a comparison by
    // plain subtraction would overflow.
    const CASE cases[] = {
        {1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {-1, 1, -1}, {lowest, highest, -1}, {highest, lowest, 1}, {lowest, lowest, 0},
    };
    for (const CASE& c : cases) {
        const int answer = lv_compare_item_data(c.first, c.second, 0);
        // Only the sign counts: an answer of 7 becomes 1 - 0 = 1.
        EXPECT_EQ((answer > 0) - (answer < 0), c.sign) << c.first << " vs " << c.second;
    }

    std::vector<int64_t> rows = {7, -3, highest, 0, 7, lowest, 2};
    std::stable_sort(rows.begin(), rows.end(), [](int64_t a, int64_t b) { return lv_compare_item_data(a, b, 0) < 0; });
    EXPECT_EQ(rows, (std::vector<int64_t>{lowest, -3, 0, 2, 7, 7, highest}));
}
