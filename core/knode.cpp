#include "core/knode.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/tree_numbering.h"
#include "platform/archive.h"
#include "core/core_registrations.h"

#include <algorithm>
#include <vector>

IMPLEMENT_KCLASS(KNODE, KOBJ, 1, "node")

namespace
{
KNODE_HOOKS g_hooks;
thread_local bool t_attach_error_report = false;
// Nodes whose children are being read on this thread, outermost first.
thread_local std::vector<const KNODE*> t_loading;

// A count held on a node while links around it change. A node still on its thread's
// temporary list is held by that list already: taking a count the usual way would take
// it off the list, and dropping that count would then free a node nobody has taken yet.
class NODE_HOLD {
public:
    explicit NODE_HOLD(KNODE* node) { Take(node); }
    ~NODE_HOLD() { Drop(); }
    NODE_HOLD(const NODE_HOLD&) = delete;
    NODE_HOLD& operator=(const NODE_HOLD&) = delete;

    KNODE* get() const { return m_node; }
    // Takes the new node before letting go of the old one.
    void Reset(KNODE* node)
    {
        KNODE* old_node = m_node;
        const bool old_counted = m_counted;
        Take(node);
        if (old_counted)
            old_node->DecrementCount();
    }
    // Lets go; a node that only this hold kept is handed to the thread's temporary
    // list instead of being freed, so that it can be returned to the caller.
    KNODE* HandOver()
    {
        KNODE* node = m_node;
        if (m_counted && node->RefCount() == 1)
            node->AddToTempList();
        Drop();
        return node;
    }

private:
    void Take(KNODE* node)
    {
        m_node = node;
        m_counted = node && !node->OnTempList();
        if (m_counted)
            node->IncrementCount();
    }
    void Drop()
    {
        if (m_counted)
            m_node->DecrementCount();
        m_node = nullptr;
        m_counted = false;
    }

    KNODE* m_node = nullptr;
    bool m_counted = false;
};

class LOADING_SCOPE {
public:
    explicit LOADING_SCOPE(const KNODE* node) { t_loading.push_back(node); }
    ~LOADING_SCOPE() { t_loading.pop_back(); }
    LOADING_SCOPE(const LOADING_SCOPE&) = delete;
    LOADING_SCOPE& operator=(const LOADING_SCOPE&) = delete;
};

bool is_loading(const KNODE* node)
{
    return std::find(t_loading.begin(), t_loading.end(), node) != t_loading.end();
}

KNODE* deepest_last(KNODE* node)
{
    while (node->GetLastChild())
        node = node->GetLastChild();
    return node;
}

KNODE* hooked_current_node()
{
    return g_hooks.current_node ? g_hooks.current_node() : nullptr;
}

void hooked_set_current_node(KNODE* node)
{
    if (g_hooks.set_current_node)
        g_hooks.set_current_node(node);
}

// The command lists' heads: not on the heap, alive from start-up to exit.
struct COMMAND_LIST_HEADS {
    KNODE heads[3];
};
COMMAND_LIST_HEADS& command_list_heads()
{
    static COMMAND_LIST_HEADS heads;
    return heads;
}
const bool command_list_heads_built = (command_list_heads(), true);
} // namespace

// ---------------------------------------------------------------------------------------
// Construction and destruction

KNODE::KNODE(KCLASS* record) : KOBJ(record)
{
}

KNODE::KNODE(const KNODE& other) : KOBJ(other)
{
}

KNODE::~KNODE()
{
    // A heap node dies only when no link holds it; a static, member or local node can go
    // while still linked, and its neighbours and parent must not keep pointing at it.
    if ((Flags() & flag_not_on_heap) && IsLinked())
        KNODE::Detach();
    // The numbering goes first: the children leaving need not be noted.
    TREE_NUMBERING::Drop(this);
    DetachChildren();
    UnsetPtr(&m_last_child);
    UnsetPtr(&m_first_child);
    UnsetPtr(&m_prev);
    UnsetPtr(&m_next);
}

KOBJ* KNODE::Clone() const
{
    // A derived class that does not copy itself would come back as a node carrying its
    // class code but none of its fields.
    if (GetSerialClass() != SERIAL_CLASS_OF(KNODE))
        return nullptr;
    return new KNODE(*this);
}

bool KNODE::IsEquivalent(const KOBJ* other) const
{
    if (!KOBJ::IsEquivalent(other))
        return false;
    const auto* node = static_cast<const KNODE*>(other);
    return m_next == node->m_next && m_prev == node->m_prev && m_parent == node->m_parent &&
           m_first_child == node->m_first_child && m_last_child == node->m_last_child;
}

// ---------------------------------------------------------------------------------------
// Navigation

KNODE* KNODE::GetNode(int code, bool wrap) const
{
    auto* self = const_cast<KNODE*>(this);
    switch (code) {
    case 'a':
        return m_parent ? m_parent->GetFirstChild() : nullptr;
    case 'd':
        return GetFirstChild();
    case 'e':
        return GetLastChild();
    case 'h': {
        KNODE* node = self;
        while (node->m_parent)
            node = node->m_parent;
        return node;
    }
    case 'l':
        if (m_prev)
            return GetPrev();
        return wrap && m_parent ? m_parent->GetLastChild() : nullptr;
    case 'n':
        if (m_first_child)
            return GetFirstChild();
        if (m_next)
            return GetNext();
        return NextAfterSubtree(wrap);
    case 'p':
        return PrevPreorder(wrap);
    case 'r':
        if (m_next)
            return GetNext();
        return wrap && m_parent ? m_parent->GetFirstChild() : nullptr;
    case 's':
        return self;
    case 'u':
        return m_parent;
    case 'z':
        return m_parent ? m_parent->GetLastChild() : nullptr;
    default:
        return nullptr;
    }
}

KNODE* KNODE::GetNodeOfClass(const SERIAL_CLASS* runtime_class, int code, bool wrap) const
{
    if (!runtime_class)
        runtime_class = SERIAL_CLASS_OF(KNODE);
    KNODE* node = GetNode(code, wrap);
    if (code == 'd')
        code = 'r';
    else if (code == 'e')
        code = 'l';
    // Wrapping walks and the codes that reach the same node again go round for ever;
    // Brent's cycle test stops them once every node of the loop has been tested.
    KNODE* mark = node;
    int power = 1;
    int steps = 0;
    while (node) {
        if (node->IsKindOf(runtime_class))
            return node;
        node = node->GetNode(code, wrap);
        if (node == mark)
            return nullptr;
        if (++steps == power) {
            mark = node;
            power *= 2;
            steps = 0;
        }
    }
    return nullptr;
}

KNODE* KNODE::NextAfterSubtree(bool wrap) const
{
    if (!m_parent)
        return wrap ? const_cast<KNODE*>(this) : nullptr;
    KNODE* root = m_parent;
    for (KNODE* ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor->m_next)
            return ancestor->GetNext();
        root = ancestor;
    }
    return wrap ? root : nullptr;
}

KNODE* KNODE::PrevPreorder(bool wrap) const
{
    if (m_prev)
        return deepest_last(GetPrev());
    if (m_parent)
        return m_parent;
    return wrap ? deepest_last(const_cast<KNODE*>(this)) : nullptr;
}

KNODE* KNODE::NthInPreorder(int n) const
{
    if (n < 0)
        return nullptr;
    KNODE* node = const_cast<KNODE*>(this);
    for (int i = 0; i < n && node; ++i)
        node = node->GetNode('n', false);
    return node;
}

KNODE* KNODE::NthChild(int n) const
{
    if (n < 0)
        return nullptr;
    KNODE* child = GetFirstChild();
    for (int i = 0; i < n && child; ++i)
        child = child->GetNext();
    return child;
}

bool KNODE::IsAncestorOf(const KNODE* node) const
{
    for (const KNODE* up = node; up; up = up->m_parent)
        if (up == this)
            return true;
    return false;
}

KNODE* get_node(const KNODE* node, int code, bool wrap)
{
    return node ? node->GetNode(code, wrap) : nullptr;
}

KNODE* get_node_of_class(const KNODE* node, const SERIAL_CLASS* runtime_class, int code, bool wrap)
{
    return node ? node->GetNodeOfClass(runtime_class, code, wrap) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Linking

void KNODE::CheckAttachable(const KNODE* node) const
{
    if (!node)
        attach_failed("attaching NULL node");
    if (node->IsLinked())
        attach_failed("attaching attached node");
    CheckNotAbove(node);
}

void KNODE::CheckNotAbove(const KNODE* node) const
{
    // A node linked below itself would close a loop of parents: every upward walk would
    // run for ever and the counted links would keep the loop alive.
    if (node->IsAncestorOf(this))
        attach_failed("can't attach node to itself");
}

KNODE* attach_node(KNODE* anchor, KNODE* node, int mode)
{
    if (!anchor)
        attach_failed("attaching to NULL node");
    return anchor->Attach(node, mode);
}

KNODE* KNODE::Attach(KNODE* node, int mode)
{
    CheckAttachable(node);
    switch (mode) {
    case 'a':
        return AttachFirstSibling(node);
    case 'd':
        return AttachFirstChild(node);
    case 'e':
        return AttachLastChild(node);
    case 'l':
        return InsertBefore(node);
    case 'm':
        return AttachAbove(node);
    case 'r':
        return InsertAfter(node);
    case 't':
        if (!m_parent)
            attach_failed("attaching to NULL node");
        return m_parent->Attach(node, 'r');
    case 'z':
        return AttachLastSibling(node);
    default:
        attach_failed("bad attach call");
    }
}

KNODE* KNODE::AttachFirstSibling(KNODE* node)
{
    CheckAttachable(node);
    if (!m_parent)
        attach_failed("trying to attach first to anchor");
    KNODE* first = m_parent->GetFirstChild();
    if (!first)
        attach_failed("parent/child ptrs");
    return first->Attach(node, 'l');
}

KNODE* KNODE::AttachLastSibling(KNODE* node)
{
    CheckAttachable(node);
    if (m_parent) {
        KNODE* last = m_parent->GetLastChild();
        if (!last)
            attach_failed("parent/child ptrs");
        return last->Attach(node, 'r');
    }
    KNODE* end = this;
    while (end->m_next)
        end = end->GetNext();
    return end->Attach(node, 'r');
}

KNODE* KNODE::InsertBefore(KNODE* node)
{
    CheckAttachable(node);
    if (m_prev)
        return GetPrev()->Attach(node, 'r');
    if (!m_parent)
        attach_failed("trying to insert before anchor");
    if (m_parent->m_first_child != this)
        attach_failed("wrong first child?");
    // The node's link on the anchor is taken before the parent lets go of it.
    SetPtr(node->m_next, this);
    SetPtr(m_prev, node);
    node->m_parent = m_parent;
    SetPtr(m_parent->m_first_child, node);
    TREE_NUMBERING::Linked(node);
    return node;
}

KNODE* KNODE::InsertAfter(KNODE* node)
{
    if (node && node->m_parent)
        attach_failed("node already has parent!");
    CheckAttachable(node);
    if (KNODE* next = GetNext()) {
        if (next->m_prev != this)
            attach_failed("inserting bad node");
        SetPtr(node->m_prev, this);
        SetPtr(node->m_next, next);
        SetPtr(next->m_prev, node);
        SetPtr(m_next, node);
    } else {
        SetPtr(m_next, node);
        SetPtr(node->m_prev, this);
        if (m_parent)
            SetPtr(m_parent->m_last_child, node);
    }
    node->m_parent = m_parent;
    if (m_parent)
        TREE_NUMBERING::Linked(node);
    return node;
}

KNODE* KNODE::AttachFirstChild(KNODE* node)
{
    CheckAttachable(node);
    if (!m_first_child && !m_last_child) {
        SetPtr(m_first_child, node);
        SetPtr(m_last_child, node);
        node->m_parent = this;
        TREE_NUMBERING::Linked(node);
        return node;
    }
    KNODE* first = GetFirstChild();
    if (!first || first->m_parent != this)
        attach_failed("child doesnt point back to parent");
    return first->Attach(node, 'l');
}

KNODE* KNODE::AttachLastChild(KNODE* node)
{
    CheckAttachable(node);
    if (!m_first_child && !m_last_child) {
        SetPtr(m_first_child, node);
        SetPtr(m_last_child, node);
        node->m_parent = this;
        TREE_NUMBERING::Linked(node);
        return node;
    }
    KNODE* last = GetLastChild();
    if (!last || last->m_parent != this)
        attach_failed("last child doesnt point back to parent");
    return last->Attach(node, 'r');
}

KNODE* KNODE::AttachAbove(KNODE* node)
{
    // Called directly, the node may be linked: it is moved, never put under itself.
    if (!node)
        attach_failed("attaching NULL node");
    CheckNotAbove(node);
    NODE_HOLD keep_anchor(this);
    NODE_HOLD keep_node(node);
    NODE_HOLD noted(hooked_current_node());
    if (node->IsLinked())
        node->Detach();
    if (m_parent)
        Attach(node, 'l');
    // A parentless anchor with siblings leaves its run; the node does not enter it.
    if (IsLinked())
        Detach();
    node->Attach(this, 'e');
    if (noted.get() && hooked_current_node() != noted.get())
        hooked_set_current_node(noted.get());
    return node;
}

// ---------------------------------------------------------------------------------------
// Unlinking

void KNODE::Detach()
{
    NODE_HOLD self(this);
    if (m_parent)
        TREE_NUMBERING::Unlinking(this);
    KNODE* prev = GetPrev();
    KNODE* next = GetNext();
    if (prev && next) {
        // The neighbours take over the node's counted links on each other; the counts
        // they held on the node go.
        prev->m_next = m_next;
        next->m_prev = m_prev;
        m_next = nullptr;
        m_prev = nullptr;
        DecrementCount();
        DecrementCount();
    } else {
        // Neighbours are held while their links go, and the node's own links are cleared
        // before the neighbours' links on it: a node whose count falls to its last
        // holder must not still point along a run (the list-head rule would break it).
        NODE_HOLD keep_prev(prev);
        NODE_HOLD keep_next(next);
        if (m_parent) {
            if (!next)
                SetPtr(m_parent->m_last_child, prev);
            if (!prev)
                SetPtr(m_parent->m_first_child, next);
        }
        if (prev) {
            UnsetPtr(&m_prev);
            UnsetPtr(&prev->m_next);
        }
        if (next) {
            UnsetPtr(&m_next);
            UnsetPtr(&next->m_prev);
        }
    }
    m_parent = nullptr;
    // Dropping the hold frees a node that nothing else held.
}

void KNODE::DetachChildren()
{
    KNODE* first = GetFirstChild();
    if (!first)
        return;
    NODE_HOLD current(first->GetNext());
    while (current.get()) {
        NODE_HOLD following(current.get()->GetNext());
        current.get()->Detach();
        current.Reset(following.get());
    }
    if (KNODE* child = GetFirstChild())
        child->Detach();
}

void KNODE::DetachSubtree()
{
    KNODE* first = GetFirstChild();
    if (!first)
        return;
    NODE_HOLD current(first->GetNext());
    while (current.get()) {
        NODE_HOLD following(current.get()->GetNext());
        current.get()->DetachSubtree();
        current.get()->Detach();
        current.Reset(following.get());
    }
    if (KNODE* child = GetFirstChild()) {
        child->DetachSubtree();
        child->Detach();
    }
}

void KNODE::DetachRun(KNODE* node)
{
    NODE_HOLD current(node);
    while (current.get()) {
        NODE_HOLD following(current.get()->GetNext());
        current.get()->Detach();
        current.Reset(following.get());
    }
}

void KNODE::ReplaceByChildren()
{
    if (!m_parent)
        return;
    KNODE* after = this;
    while (KNODE* child = GetFirstChild()) {
        NODE_HOLD keep(child);
        const bool was_current = hooked_current_node() == child;
        child->Detach();
        after->InsertAfter(child);
        if (was_current)
            hooked_set_current_node(child);
        after = child;
    }
    Detach();
}

bool KNODE::HasRunAfterHead() const
{
    return GetNext() != nullptr;
}

void KNODE::ReleaseHeadRun()
{
    if (KNODE* next = GetNext())
        DetachRun(next);
}

KNODE* break_list(KOBJ* object)
{
    if (!object)
        return nullptr;
    if (!object->IsKindOf(SERIAL_CLASS_OF(KNODE)))
        attach_failed("trying to break_list non-node");
    auto* node = static_cast<KNODE*>(object);
    KNODE* parent = node->m_parent;
    KNODE* prev = node->GetPrev();
    if (!parent && !prev)
        return node;
    // Checked before anything changes, so that a failure leaves the links as they were.
    if (prev && prev->m_next != node)
        attach_failed("break_list prev/next??");
    NODE_HOLD keep(node);
    if (parent) {
        TREE_NUMBERING::Unfollowed(parent);
        for (KNODE* member = node; member; member = member->GetNext())
            member->m_parent = nullptr;
        KOBJ::SetPtr(parent->m_last_child, prev);
        if (!prev) {
            KOBJ::UnsetPtr(&parent->m_first_child);
            return keep.HandOver();
        }
    }
    KOBJ::UnsetPtr(&prev->m_next);
    KOBJ::UnsetPtr(&node->m_prev);
    return keep.HandOver();
}

void mark_head_list(KNODE* node)
{
    if (!node)
        return;
    if (node->GetPrev())
        attach_failed("mark_head_list not first on list");
    node->SetFlags(KOBJ::flag_list_head);
}

void attach_failed(const QString& text)
{
    if (t_attach_error_report) {
        t_attach_error_report = false;
        throw_error("Attach failed: " + text);
    }
    throw_program_error(text);
}

void set_attach_error_report(bool flag)
{
    t_attach_error_report = flag;
}

bool attach_error_report()
{
    return t_attach_error_report;
}

int insert_sorted_child(KNODE* item, KNODE* list, KNODE_COMPARE compare)
{
    if (!list) {
        const QString text = "No list!!";
        if (g_hooks.language_error)
            g_hooks.language_error(text);
        throw_error(text);
    }
    if (!item)
        attach_failed("attaching NULL node");
    if (KNODE* last = list->GetLastChild()) {
        const int order = compare(item, last);
        if (order == 0)
            return 0;
        if (order < 0) {
            for (KNODE* child = list->GetFirstChild(); child; child = child->GetNext()) {
                const int before = compare(item, child);
                if (before == 0)
                    return 0;
                if (before < 0) {
                    child->Attach(item, 'l');
                    return 1;
                }
            }
        }
    }
    list->Attach(item, 'e');
    return 1;
}

// ---------------------------------------------------------------------------------------
// Walks

int for_each_sibling(KNODE_VISIT function, KNODE* node, void* argument)
{
    NODE_HOLD current(node);
    while (current.get()) {
        // Taken before the call, so that detaching the visited node does not end the walk.
        NODE_HOLD following(current.get()->GetNext());
        if (const int result = function(current.get(), argument))
            return result;
        current.Reset(following.get());
    }
    return 0;
}

int for_each_child(KNODE_VISIT function, KOBJ* node, void* argument)
{
    if (!node || !node->IsKindOf(SERIAL_CLASS_OF(KNODE)))
        return 0;
    KNODE* first = static_cast<KNODE*>(node)->GetFirstChild();
    return first ? for_each_sibling(function, first, argument) : 0;
}

// ---------------------------------------------------------------------------------------
// Archive form: schema 1, the children one by one, a null object. The node's own links
// are never written.

void KNODE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
            archive.WriteObject(child);
        archive.WriteObject(nullptr);
        return;
    }
    // Each level of nesting is a level of recursion here and in the destructor.
    if (int(t_loading.size()) >= max_load_depth)
        ThrowBadInput();
    LOADING_SCOPE scope(this);
    while (SERIAL_OBJECT* read = archive.ReadObject(SERIAL_CLASS_OF(KNODE))) {
        auto* child = static_cast<KNODE*>(read);
        // A back-reference may name this node, a node still being read around it, or a
        // node that has its place already: a loop or a second place in the tree.
        if (child->IsLinked() || is_loading(child) || child->IsAncestorOf(this))
            ThrowBadInput();
        Attach(child, 'e');
    }
}

// ---------------------------------------------------------------------------------------
// Shared state

KNODE* command_list_head(int index)
{
    if (index < 0 || index > 2)
        return nullptr;
    return &command_list_heads().heads[index];
}

void set_knode_hooks(const KNODE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const KNODE_HOOKS& knode_hooks()
{
    return g_hooks;
}

void register_knode_classes()
{
    register_class_KNODE();
}
