/*
 * Checks a list that owns its items, keeps them in the order Compare gives and deletes a newcomer
 * equal to an item it holds. The test items write their value to a vector when they are destroyed,
 * which shows who owned an item and in what order items went. That vector must outlive both list
 * and items, so the tests declare it first.
 */
#include "core/kobj_list.h"
#include "core/sorted_object_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// A numbered item that notes its deletion in a log the test owns.
class NUMBER_ITEM : public SORTED_LIST_ITEM {
public:
    NUMBER_ITEM(int value_, std::vector<int>* deleted_) : value(value_), deleted(deleted_) {}
    ~NUMBER_ITEM() override { deleted->push_back(value); }
    // The cast is unchecked, so a list under test must hold nothing but NUMBER_ITEMs. A result of
    // 0 is what makes an item a duplicate.
    int Compare(const SORTED_LIST_ITEM& other) const override
    {
        const int theirs = static_cast<const NUMBER_ITEM&>(other).value;
        return value < theirs ? -1 : value == theirs ? 0 : 1;
    }
    int value;
    std::vector<int>* deleted;
};

std::vector<int> values(const SORTED_OBJECT_LIST& list)
{
    std::vector<int> out;
    for (const auto& item : list)
        out.push_back(static_cast<const NUMBER_ITEM&>(*item).value);
    return out;
}
} // namespace

TEST(SortedObjectList, InsertionOrdersAndDropsDuplicates)
{
    struct ROW {
        const char* name;
        std::vector<int> inserted;
        std::vector<int> listed;
        std::vector<int> dropped;
    } rows[] = {
        {"three one two", {3, 1, 2}, {1, 2, 3}, {}},
        {"one item", {7}, {7}, {}},
        {"after every element goes last", {1, 2, 9}, {1, 2, 9}, {}},
        {"before every element goes first", {5, 6, 0}, {0, 5, 6}, {}},
        {"duplicate dropped, list unchanged", {3, 1, 2, 2}, {1, 2, 3}, {2}},
        {"duplicate of the head and the tail", {4, 8, 4, 8}, {4, 8}, {4, 8}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> deleted;
        {
            // The list lives in a block of its own, so its destructor has filled the log before
            // the last check.
            SORTED_OBJECT_LIST list;
            for (int value : row.inserted) {
                SORTED_LIST_ITEM* listed = list.InsertSorted(std::make_unique<NUMBER_ITEM>(value, &deleted));
                const bool is_duplicate = listed == nullptr;
                // A duplicate is deleted inside the call, so its value is already last in the log
                // when null comes back. With 4, 8, 4, 8 the third insertion answers null and logs
                // 4.
                EXPECT_EQ(is_duplicate, deleted.size() > 0 && deleted.back() == value);
            }
            EXPECT_EQ(values(list), row.listed);
            EXPECT_EQ(deleted, row.dropped);
            EXPECT_EQ(list.GetCount(), static_cast<int>(row.listed.size()));
        }
        // The list deleted the rest of its elements, head to tail, when it went.
        std::vector<int> expected = row.dropped;
        // For 3, 1, 2, 2 the full log is 2, 1, 2, 3: the dropped duplicate first, then the list's
        // own items.
        expected.insert(expected.end(), row.listed.begin(), row.listed.end());
        EXPECT_EQ(deleted, expected);
    }
}

TEST(SortedObjectList, HeadAndPopTakeItemsInOrderAndEmptyAnswersNull)
{
    std::vector<int> deleted;
    SORTED_OBJECT_LIST list;
    EXPECT_EQ(list_head_or_null(list), nullptr);
    EXPECT_EQ(list.PopHead(), nullptr);
    // Inserting null answers null, as a duplicate does, and leaves the list empty.
    EXPECT_EQ(list.InsertSorted(nullptr), nullptr);
    EXPECT_TRUE(list.IsEmpty());

    for (int value : {3, 1, 2})
        list.InsertSorted(std::make_unique<NUMBER_ITEM>(value, &deleted));
    std::vector<int> popped;
    while (SORTED_LIST_ITEM* head = list_head_or_null(list)) {
        // taken deletes the item at the end of each pass, so head stays valid for the comparison
        // and the log grows in the order of popping.
        std::unique_ptr<SORTED_LIST_ITEM> taken = list.PopHead();
        ASSERT_EQ(taken.get(), head); // the head is not removed by looking at it
        popped.push_back(static_cast<NUMBER_ITEM&>(*taken).value);
    }
    EXPECT_EQ(popped, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3})); // the caller owned each popped item
    EXPECT_EQ(list.PopHead(), nullptr);

    // Cleared so that the log shows just what DeleteAll deletes: 5 and 4 go in, and 4 goes first.
    deleted.clear();
    for (int value : {5, 4})
        list.InsertSorted(std::make_unique<NUMBER_ITEM>(value, &deleted));
    list.DeleteAll();
    EXPECT_EQ(deleted, (std::vector<int>{4, 5}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list_head_or_null(list), nullptr);
}

TEST(SortedObjectList, HeadOfPlainObjectList)
{
    // The same helper also accepts an unsorted KOBJ_LIST and answers null when it is empty.
    KOBJ_LIST empty;
    EXPECT_EQ(list_head_or_null(empty), nullptr);
}
