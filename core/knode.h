// KNODE: a K object with tree links (next, previous, parent, first child, last child),
// the base of display nodes, glyph descriptors, pixel arrays, splines and the command
// language's actions, frames, parameters, symbols and variables.
//
// Every link is a counted reference except the parent, which is a plain pointer: a
// parent holds its children (first and last), siblings hold each other (next and
// previous). A parentless sibling run whose first node carries the list-head flag is
// broken up when only its neighbour still holds that head (see KOBJ::DecrementCount).
// Structural faults go through attach_failed, which never returns.
#pragma once

#include "core/kobj.h"

#include <QString>

#include <cstdint>

class TREE_NUMBERING;

class KNODE : public KOBJ {
    DECLARE_KCLASS(KNODE)

public:
    explicit KNODE(KCLASS* record = &kclass_KNODE);
    // A copy carries the source's class and no links.
    KNODE(const KNODE& other);
    // Assignment copies values, never the place in a tree: links stay as they are.
    KNODE& operator=(const KNODE&) { return *this; }
    ~KNODE() override;

    KNODE* GetNext() const { return static_cast<KNODE*>(m_next); }
    KNODE* GetPrev() const { return static_cast<KNODE*>(m_prev); }
    KNODE* GetParent() const { return m_parent; }
    KNODE* GetFirstChild() const { return static_cast<KNODE*>(m_first_child); }
    KNODE* GetLastChild() const { return static_cast<KNODE*>(m_last_child); }
    // Linked anywhere: has a parent, a previous or a next sibling.
    bool IsLinked() const { return m_parent || m_prev || m_next; }

    // Navigation by letter code: a first sibling, d first child, e last child, h home
    // (root), l previous sibling, n next in pre-order, p previous in pre-order, r next
    // sibling, s itself, u parent, z last sibling. l and r wrap round the parent's
    // children; n and p wrap round the whole tree. Any other code gives null.
    KNODE* GetNode(int code, bool wrap) const;
    // Moves by the code until a node of the class is reached (the start is not tested).
    // After the first move d goes on as r and e as l. Null when a move gives null or the
    // walk comes round to nodes it has tested already. A null class accepts any node.
    KNODE* GetNodeOfClass(const SERIAL_CLASS* runtime_class, int code, bool wrap) const;
    // The next sibling of the nearest ancestor that has one. The node's own next sibling
    // is not considered (pre-order callers look at it first). At the end: the root when
    // wrapping, else null; a parentless node gives itself when wrapping.
    KNODE* NextAfterSubtree(bool wrap) const;
    KNODE* PrevPreorder(bool wrap) const;
    // n steps of pre-order without wrap; null when the walk ends first (or n < 0).
    KNODE* NthInPreorder(int n) const;
    // The child at index n counted from 0, or null.
    KNODE* NthChild(int n) const;
    // True for the node itself and its descendants; false for null.
    bool IsAncestorOf(const KNODE* node) const;

    // Links a free node to this anchor by mode: a first sibling, d first child, e last
    // child, l before, m above (takes the anchor's place, the anchor becomes its last
    // child), r after, t after the anchor's parent, z last sibling. Returns the node.
    virtual KNODE* Attach(KNODE* node, int mode);
    // Unlinks the node from siblings and parent; a node nothing else held is destroyed.
    virtual void Detach();

    // The mode operations; each checks its node as Attach does (AttachAbove and
    // InsertAfter as their modes say).
    KNODE* AttachFirstSibling(KNODE* node);
    KNODE* AttachLastSibling(KNODE* node);
    KNODE* InsertBefore(KNODE* node);
    KNODE* InsertAfter(KNODE* node);
    KNODE* AttachFirstChild(KNODE* node);
    KNODE* AttachLastChild(KNODE* node);
    KNODE* AttachAbove(KNODE* node);

    // Detaches every child; grandchildren stay with their detached parents.
    void DetachChildren();
    // Empties every child (recursively), then detaches it.
    void DetachSubtree();
    // Moves the children into the node's place among its siblings, then detaches the
    // node. Does nothing for a node without a parent.
    void ReplaceByChildren();
    // Detaches the node and every following sibling.
    static void DetachRun(KNODE* node);

    void Serialize(ARCHIVE& archive) override;
    // Only a plain KNODE copies here; a derived class that is to be copied has its own.
    KOBJ* Clone() const override;
    // Same class and the same links (links compare by identity).
    bool IsEquivalent(const KOBJ* other) const override;

    // Deepest load nesting accepted from an archive; deeper input is refused as damaged.
    static constexpr int max_load_depth = 1000;

protected:
    bool HasRunAfterHead() const override;
    void ReleaseHeadRun() override;

private:
    // Checks a node about to be linked: set, free, not the anchor nor above it.
    void CheckAttachable(const KNODE* node) const;
    void CheckNotAbove(const KNODE* node) const;

    KOBJ* m_next = nullptr;          // counted
    KOBJ* m_prev = nullptr;          // counted
    KNODE* m_parent = nullptr;       // never counted
    KOBJ* m_first_child = nullptr;   // counted
    KOBJ* m_last_child = nullptr;    // counted
    // The numbers of the tree's pre-order (core/tree_numbering.h): the numbering a root
    // keeps once asked (owned; null below the root), and the node's number as it stood
    // after the numbering's change of that stamp.
    TREE_NUMBERING* m_numbering = nullptr;
    uint32_t m_order = 0;
    uint32_t m_order_stamp = 0;

    friend KNODE* break_list(KOBJ* object);
    friend class TREE_NUMBERING;
};

// Null-tolerant navigation for callers holding a possibly null start node.
KNODE* get_node(const KNODE* node, int code, bool wrap);
KNODE* get_node_of_class(const KNODE* node, const SERIAL_CLASS* runtime_class, int code, bool wrap);
// Attach with the anchor checked too: a null anchor fails "attaching to NULL node".
KNODE* attach_node(KNODE* anchor, KNODE* node, int mode);

// A structural failure: a program error with the text, or, while the attach-error flag
// is set (the language's attach command), a user error "Attach failed: <text>" (the
// flag is cleared first).
[[noreturn]] void attach_failed(const QString& text);
// Per thread, so that a worker building its own tree never sees the language's flag.
void set_attach_error_report(bool flag);
bool attach_error_report();

// Makes the node the first of a parentless run and returns it (null for null). The
// result carries no count of its own when only the old links held it: it is then
// handed to the thread's temporary list, like any new object.
KNODE* break_list(KOBJ* object);
// Marks the first node of a parentless run as list head; null is ignored.
void mark_head_list(KNODE* node);

// Negative: the item goes before the child; 0: equal (not inserted); positive: after.
using KNODE_COMPARE = int (*)(const KNODE* item, const KNODE* child);
// Inserts a free item among the list node's children in order: 1 when inserted, 0 when
// a child compares equal. A null list is the language error "No list!!".
int insert_sorted_child(KNODE* item, KNODE* list, KNODE_COMPARE compare);

// Calls the function on each node until one returns non-zero, and returns that value.
// A node the function detaches does not end the walk.
using KNODE_VISIT = int (*)(KNODE* node, void* argument);
int for_each_sibling(KNODE_VISIT function, KNODE* node, void* argument);
// for_each_sibling from the first child; 0 for anything that is not a node with children.
int for_each_child(KNODE_VISIT function, KOBJ* node, void* argument);

// The three static heads of the command language's command lists (index 0 to 2; null
// otherwise). Built at start-up, not on the heap, destroyed at exit.
KNODE* command_list_head(int index);

// What node trees need of the title model and the command language, which are built on
// top of this core. Unset hooks act as if there were no title document and raise
// language errors as user errors.
struct KNODE_HOOKS {
    // The current title document's current node; null without a document.
    KNODE* (*current_node)() = nullptr;
    // Makes a node current again after a relinking moved it.
    void (*set_current_node)(KNODE* node) = nullptr;
    // Raises a command-language error with the message; must not return.
    void (*language_error)(const QString& message) = nullptr;
};
void set_knode_hooks(const KNODE_HOOKS& hooks);
const KNODE_HOOKS& knode_hooks();
