/*
 * Keeps a doubly linked list of KOBJ objects in which each node holds one counted reference to its
 * object. Additions go through Link, which takes the count, and removals through Unlink, which
 * frees the node but leaves the count to its caller. Positions are node pointers, so one is good
 * only until its node is removed. Null objects are never stored, and the same object may appear in
 * several nodes, each with its own count.
 */
#include "core/kobj_list.h"

#include "core/archive_queries.h"
#include "core/kobj.h"
#include "platform/archive.h"

KOBJ_LIST::~KOBJ_LIST()
{
    RemoveAll();
}

// A null neighbour stands for the end of the list, so the head or tail pointer is set in its
// place; with both null the node becomes head and tail of an empty list.
KOBJ_LIST::NODE* KOBJ_LIST::Link(NODE* before, NODE* after, KOBJ* object)
{
    object->IncrementCount();
    NODE* node = new NODE{after, before, object};
    (before ? before->next : m_head) = node;
    (after ? after->prev : m_tail) = node;
    ++m_count;
    return node;
}

void KOBJ_LIST::Unlink(NODE* node)
{
    (node->prev ? node->prev->next : m_head) = node->next;
    (node->next ? node->next->prev : m_tail) = node->prev;
    --m_count;
    delete node;
}

KOBJ_LIST::POSITION KOBJ_LIST::AddHead(KOBJ* object)
{
    return object ? Link(nullptr, m_head, object) : nullptr;
}

KOBJ_LIST::POSITION KOBJ_LIST::AddTail(KOBJ* object)
{
    return object ? Link(m_tail, nullptr, object) : nullptr;
}

KOBJ_LIST::POSITION KOBJ_LIST::InsertBefore(POSITION position, KOBJ* object)
{
    if (!position)
        return AddHead(object);
    return object ? Link(position->prev, position, object) : nullptr;
}

KOBJ_LIST::POSITION KOBJ_LIST::InsertAfter(POSITION position, KOBJ* object)
{
    if (!position)
        return AddTail(object);
    return object ? Link(position, position->next, object) : nullptr;
}

KOBJ* KOBJ_LIST::GetNext(POSITION& position) const
{
    if (!position)
        return nullptr;
    // The position moves on before the object is returned, so the caller may remove the returned
    // node and continue the walk.
    KOBJ* object = position->object;
    position = position->next;
    return object;
}

KOBJ* KOBJ_LIST::GetPrev(POSITION& position) const
{
    if (!position)
        return nullptr;
    KOBJ* object = position->object;
    position = position->prev;
    return object;
}

KOBJ_LIST::POSITION KOBJ_LIST::Find(const KOBJ* object) const
{
    for (NODE* node = m_head; node; node = node->next)
        if (node->object == object)
            return node;
    return nullptr;
}

void KOBJ_LIST::SetAt(POSITION position, KOBJ* object)
{
    if (!position || !object || m_count == 0)
        return;
    // Counting the new object before releasing the old one keeps it alive when both are the same
    // object.
    object->IncrementCount();
    KOBJ* old = position->object;
    position->object = object;
    KOBJ::Release(old);
}

int KOBJ_LIST::RemoveHead()
{
    if (!m_head)
        return 0;
    RemoveAt(m_head);
    return 1;
}

void KOBJ_LIST::RemoveAt(POSITION position)
{
    if (!position)
        return;
    KOBJ* object = position->object;
    // The node goes first, so that a destructor run by the release finds the list already
    // consistent.
    Unlink(position);
    KOBJ::Release(object);
}

int KOBJ_LIST::Remove(KOBJ* object)
{
    NODE* node = Find(object);
    if (!node)
        return 0;
    RemoveAt(node);
    return 1;
}

void KOBJ_LIST::RemoveAll()
{
    // Unlink everything first: releasing can run destructors that touch this list.
    NODE* node = m_head;
    m_head = m_tail = nullptr;
    m_count = 0;
    while (node) {
        NODE* next = node->next;
        KOBJ* object = node->object;
        delete node;
        KOBJ::Release(object);
        node = next;
    }
}

void KOBJ_LIST::RemoveUnreferenced()
{
    NODE* node = m_head;
    while (node) {
        NODE* next = node->next;
        // A count of 1 is the list's own; an object listed twice has at least 2 and stays.
        if (node->object->RefCount() == 1)
            RemoveAt(node);
        node = next;
    }
}

int KOBJ_LIST::MoveToHead(KOBJ* object)
{
    NODE* node = Find(object);
    if (!node)
        return 0;
    MoveToHeadAt(node);
    return 1;
}

void KOBJ_LIST::MoveToHeadAt(POSITION node)
{
    if (!node || node == m_head)
        return;
    // The node is not the head here, so its prev is never null.
    node->prev->next = node->next;
    (node->next ? node->next->prev : m_tail) = node->prev;
    node->prev = nullptr;
    node->next = m_head;
    m_head->prev = node;
    m_head = node;
}

void KOBJ_LIST::TakeAll(KOBJ_LIST& other)
{
    if (!other.m_head)
        return;
    // The nodes change lists together with their counts, so no reference count is touched.
    if (m_tail) {
        m_tail->next = other.m_head;
        other.m_head->prev = m_tail;
    } else {
        m_head = other.m_head;
    }
    m_tail = other.m_tail;
    m_count += other.m_count;
    other.m_head = other.m_tail = nullptr;
    other.m_count = 0;
}

void KOBJ_LIST::DetachWithoutRelease(KOBJ* object)
{
    // The list's count is not dropped: it passes to the caller, who must release it.
    if (NODE* node = Find(object))
        Unlink(node);
}

void KOBJ_LIST::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, nullptr, 1);
    if (archive.IsStoring()) {
        archive.WriteCount(static_cast<uint32_t>(m_count));
        for (NODE* node = m_head; node; node = node->next)
            archive.WriteObject(node->object);
        return;
    }
    // Each element takes at least the two bytes of its tag.
    const uint32_t count = archive.ReadCount(2);
    for (uint32_t i = 0; i < count; ++i) {
        auto* object = static_cast<KOBJ*>(archive.ReadObject(SERIAL_CLASS_OF(KOBJ)));
        // Loaded objects are appended to what the list already holds; a null one is skipped, so
        // m_count can grow by less than the stored count.
        AddTail(object);
    }
}

KOBJ* LIST_ITER::Next()
{
    return list ? list->GetNext(next) : nullptr;
}

void list_iter_init(LIST_ITER& iterator, const KOBJ_LIST* list)
{
    iterator.list = list;
    iterator.Reset();
}
