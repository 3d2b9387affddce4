/*
 * Allocates an array of value cells once, at construction, and lends out pointers into it that
 * stay valid until the destructor frees the array.
 */
#include "klang/list_object.h"

#include "klang/kval.h"
#include "klang/system_commands.h"
#include "klang/klang_registrations.h"

IMPLEMENT_KCLASS(LIST, KOBJ, 1, "list")

LIST::LIST() : KOBJ(&kclass_LIST)
{
}

LIST::LIST(int capacity, int list_type, bool size_given)
    : KOBJ(&kclass_LIST),
      m_list_type(uint8_t(list_type)),
      m_size_given(size_given ? 1 : 0),
      m_capacity(capacity > 0 ? capacity : 0),
      m_items(k_new_array(capacity))
{
}

LIST::~LIST()
{
    k_delete_array(m_items);
}

KVAL* LIST::Item(int index) const
{
    if (!m_items || index < 0 || index >= m_capacity)
        return nullptr;
    return m_items + index;
}

int LIST::UsedCount() const
{
    // Scans back from the end, so gaps before the last value count: cells 5, empty, 7, empty give
    // 3.
    int used = m_capacity;
    while (used > 0 && m_items[used - 1].type == KT::UNDEF)
        --used;
    return used;
}

ACTION* LIST::GetAction() const
{
    return make_list_action(this);
}

void register_list_object_classes()
{
    register_class_LIST();
}
