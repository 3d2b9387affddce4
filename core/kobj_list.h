// KOBJ_LIST: a list of K objects holding one counted reference per element (an object
// added twice is counted twice). Null elements are never stored. Positions are node
// handles that stay valid until their element is removed.
#pragma once

#include <cstdint>

class ARCHIVE;
class KOBJ;

class KOBJ_LIST {
public:
    struct NODE {
        NODE* next;
        NODE* prev;
        KOBJ* object;
    };
    using POSITION = NODE*;

    KOBJ_LIST() = default;
    ~KOBJ_LIST();
    KOBJ_LIST(const KOBJ_LIST&) = delete;
    KOBJ_LIST& operator=(const KOBJ_LIST&) = delete;

    POSITION AddHead(KOBJ* object);
    POSITION AddTail(KOBJ* object);
    POSITION InsertBefore(POSITION position, KOBJ* object);
    POSITION InsertAfter(POSITION position, KOBJ* object);

    KOBJ* GetHead() const { return m_head ? m_head->object : nullptr; }
    KOBJ* GetTail() const { return m_tail ? m_tail->object : nullptr; }
    POSITION GetHeadPosition() const { return m_head; }
    POSITION GetTailPosition() const { return m_tail; }
    KOBJ* GetAt(POSITION position) const { return position ? position->object : nullptr; }
    // The element at the position; the position moves on (null past the end).
    KOBJ* GetNext(POSITION& position) const;
    KOBJ* GetPrev(POSITION& position) const;
    POSITION Find(const KOBJ* object) const;
    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Takes a reference to the new object, then releases the old element.
    void SetAt(POSITION position, KOBJ* object);
    // Each removal releases the element's reference.
    int RemoveHead();
    void RemoveAt(POSITION position);
    int Remove(KOBJ* object);
    void RemoveAll();
    // Removes the elements whose only holder is this list.
    void RemoveUnreferenced();
    int MoveToHead(KOBJ* object);
    // The element at the position becomes the head (no count change).
    void MoveToHeadAt(POSITION position);

    // Moves every element of the other list to the end of this one (no count change).
    void TakeAll(KOBJ_LIST& other);
    // Unlinks the first occurrence without releasing it (for an object being destroyed).
    void DetachWithoutRelease(KOBJ* object);

    // Schema word 1, the count, then each element as an object reference. A loaded list
    // holds one count per element, as on every other path.
    void Serialize(ARCHIVE& archive);

    class ITERATOR {
    public:
        explicit ITERATOR(NODE* node) : m_node(node) {}
        KOBJ* operator*() const { return m_node->object; }
        ITERATOR& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator!=(const ITERATOR& other) const { return m_node != other.m_node; }

    private:
        NODE* m_node;
    };
    ITERATOR begin() const { return ITERATOR(m_head); }
    ITERATOR end() const { return ITERATOR(nullptr); }

private:
    NODE* Link(NODE* before, NODE* after, KOBJ* object);
    void Unlink(NODE* node);

    NODE* m_head = nullptr;
    NODE* m_tail = nullptr;
    int m_count = 0;
};

// A walk over a list that can be started again: {list, next node}.
struct LIST_ITER {
    const KOBJ_LIST* list = nullptr;
    KOBJ_LIST::POSITION next = nullptr;

    // The next element, or null at the end.
    KOBJ* Next();
    void Reset() { next = list ? list->GetHeadPosition() : nullptr; }
};
void list_iter_init(LIST_ITER& iterator, const KOBJ_LIST* list);
