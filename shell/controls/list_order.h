// The order in which list views sort their rows by the number each row carries.
#pragma once

#include <cstdint>

// Ascending by the rows' numbers as signed integers: negative when the first comes
// before the second, 0 when they are equal, positive after. The sort data is not used.
int lv_compare_item_data(int64_t first, int64_t second, intptr_t sort_data);
