/*
 * Checks how a sorted list orders hold points by inserting them one at a time and reading the list
 * back as pairs of time and number. The numbers tell apart points of equal time, so the order
 * among those shows as well.
 */
#include "motion/hold_point.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
std::vector<std::pair<double, int>> listed(const SORTED_OBJECT_LIST& list)
{
    std::vector<std::pair<double, int>> out;
    for (const auto& item : list) {
        // The cast is unchecked and relies on the list holding nothing but HOLD_POINT objects, as
        // the test below ensures.
        const auto& point = static_cast<const HOLD_POINT&>(*item);
        out.emplace_back(point.time, point.sprite_number);
    }
    return out;
}
} // namespace

TEST(HoldPoint, ListKeepsTimeOrderAndNeverDropsAPoint)
{
    struct ROW {
        const char* name;
        std::vector<std::pair<double, int>> inserted;
        std::vector<std::pair<double, int>> expected;
    } rows[] = {
        {"by time", {{1.0, 1}, {0.25, 2}, {0.5, 3}}, {{0.25, 2}, {0.5, 3}, {1.0, 1}}},
        // A new point goes before listed points of the same time.
        {"equal times both kept, newer first", {{0.5, 1}, {0.5, 2}, {0.5, 3}}, {{0.5, 3}, {0.5, 2}, {0.5, 1}}},
        {"equal time among others", {{0.0, 1}, {1.0, 2}, {0.5, 3}, {0.5, 4}, {1.0, 5}},
         {{0.0, 1}, {0.5, 4}, {0.5, 3}, {1.0, 5}, {1.0, 2}}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SORTED_OBJECT_LIST list;
        // The list takes ownership of the point; a null result would mean it was not inserted.
        for (auto [time, number] : row.inserted)
            EXPECT_NE(list.InsertSorted(std::make_unique<HOLD_POINT>(time, number)), nullptr);
        EXPECT_EQ(listed(list), row.expected);
    }
}
