#include "shell/controls/list_order.h"

int lv_compare_item_data(int64_t first, int64_t second, intptr_t)
{
    // A comparison that answers "not greater" as "equal" lets the sort keep any order of
    // rows that differ; a real three-way answer sorts them.
    return (first > second) - (first < second);
}
