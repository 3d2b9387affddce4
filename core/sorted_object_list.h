// SORTED_OBJECT_LIST: a small owning list of items that order themselves. Each item answers
// where it belongs against another (`SORTED_LIST_ITEM::Compare`); an item equal to one
// already listed is dropped on insertion. The motion effect keeps its hold points in one,
// taken off the head in time order.
#pragma once

#include <list>
#include <memory>

class KOBJ;
class KOBJ_LIST;

class SORTED_LIST_ITEM {
public:
    SORTED_LIST_ITEM() = default;
    virtual ~SORTED_LIST_ITEM() = default;
    SORTED_LIST_ITEM(const SORTED_LIST_ITEM&) = delete;
    SORTED_LIST_ITEM& operator=(const SORTED_LIST_ITEM&) = delete;

    // -1: this item belongs before the other; 0: the two are equal; anything else: after.
    virtual int Compare(const SORTED_LIST_ITEM& other) const = 0;
};

class SORTED_OBJECT_LIST {
public:
    using ITEMS = std::list<std::unique_ptr<SORTED_LIST_ITEM>>;

    SORTED_OBJECT_LIST() = default;
    ~SORTED_OBJECT_LIST() { DeleteAll(); }
    SORTED_OBJECT_LIST(const SORTED_OBJECT_LIST&) = delete;
    SORTED_OBJECT_LIST& operator=(const SORTED_OBJECT_LIST&) = delete;

    // Walks from the head: the item goes before the first element it compares before (-1);
    // it is deleted when it compares equal (0) to an element met first; else at the tail.
    // Answers the item as listed, or null when it was dropped (or was null).
    SORTED_LIST_ITEM* InsertSorted(std::unique_ptr<SORTED_LIST_ITEM> item);
    // The head, taken off the list (the caller owns it); null when the list is empty.
    std::unique_ptr<SORTED_LIST_ITEM> PopHead();
    // Deletes every element, head to tail, then empties the list.
    void DeleteAll();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    ITEMS::const_iterator begin() const { return m_items.begin(); }
    ITEMS::const_iterator end() const { return m_items.end(); }

private:
    ITEMS m_items;
};

// The head element without removing it, or null when the list is empty.
SORTED_LIST_ITEM* list_head_or_null(const SORTED_OBJECT_LIST& list);
KOBJ* list_head_or_null(const KOBJ_LIST& list);
