/*
 * Keeps owned items in the order their own Compare gives, so that taking them off the head returns
 * them in that order.
 */
#include "core/sorted_object_list.h"

#include "core/kobj_list.h"

SORTED_LIST_ITEM* SORTED_OBJECT_LIST::InsertSorted(std::unique_ptr<SORTED_LIST_ITEM> item)
{
    if (!item)
        return nullptr;
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        const int order = item->Compare(**it);
        // Exactly -1 stops the walk; another nonzero answer, even -2, moves on. With 10 and 30
        // listed, 20 passes 10 and goes in before 30.
        if (order == -1)
            return m_items.insert(it, std::move(item))->get();
        if (order == 0)
            return nullptr; // a duplicate: the new item is deleted as it goes out of scope
    }
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

std::unique_ptr<SORTED_LIST_ITEM> SORTED_OBJECT_LIST::PopHead()
{
    if (m_items.empty())
        return nullptr;
    std::unique_ptr<SORTED_LIST_ITEM> head = std::move(m_items.front());
    m_items.pop_front();
    return head;
}

void SORTED_OBJECT_LIST::DeleteAll()
{
    for (auto& item : m_items)
        item.reset();
    m_items.clear();
}

SORTED_LIST_ITEM* list_head_or_null(const SORTED_OBJECT_LIST& list)
{
    return list.IsEmpty() ? nullptr : list.begin()->get();
}

KOBJ* list_head_or_null(const KOBJ_LIST& list)
{
    return list.GetHead();
}
