/*
 * Answers order questions about node trees from numbers cached in the nodes and a list of changes
 * held by the root. Of climbs to the root, numbers the tree if no valid numbering stands there,
 * and lets Current replay the notes the node has not yet seen. Linked and Unlinking add those
 * notes, so the first must run once the node is attached and the second while it still is. Asking
 * for a number writes to the nodes and the root, even through a const pointer.
 */
#include "core/tree_numbering.h"

#include "core/knode.h"

namespace
{
KNODE* top_of(const KNODE* node)
{
    while (KNODE* parent = node->GetParent())
        node = parent;
    return const_cast<KNODE*>(node);
}

KNODE* deepest_last(KNODE* node)
{
    while (KNODE* last = node->GetLastChild())
        node = last;
    return node;
}

// The node after `at` in the pre-order of the subtree of `top`, or null at its end.
KNODE* next_below(const KNODE* at, const KNODE* top)
{
    if (KNODE* child = at->GetFirstChild())
        return child;
    // The climb ends at top without looking at its siblings, which keeps the walk inside the
    // subtree.
    for (const KNODE* up = at; up && up != top; up = up->GetParent())
        if (KNODE* next = up->GetNext())
            return next;
    return nullptr;
}
} // namespace

uint32_t tree_order_of(const KNODE* node)
{
    return node ? TREE_NUMBERING::Of(node) : 0;
}

int64_t tree_order_below(const KNODE* node, const KNODE* root)
{
    if (!node || !root || !root->IsAncestorOf(node))
        return -1;
    return int64_t(TREE_NUMBERING::Of(node)) - int64_t(root->GetParent() ? TREE_NUMBERING::Of(root) : 0);
}

bool tree_order_before(const KNODE* a, const KNODE* b)
{
    if (!a || !b || a == b || tree_root_of(a) != tree_root_of(b))
        return false;
    return TREE_NUMBERING::Of(a) < TREE_NUMBERING::Of(b);
}

KNODE* tree_root_of(const KNODE* node)
{
    return node ? top_of(node) : nullptr;
}

// ---------------------------------------------------------------------------------------

TREE_NUMBERING* TREE_NUMBERING::Kept(const KNODE* root)
{
    TREE_NUMBERING* kept = root->m_numbering;
    return kept && kept->m_numbered ? kept : nullptr;
}

void TREE_NUMBERING::Forget()
{
    m_notes.clear();
    m_numbered = false;
}

void TREE_NUMBERING::Renumber(KNODE* root)
{
    uint32_t number = 0;
    for (KNODE* at = root; at; at = next_below(at, root)) {
        at->m_order = number++;
        at->m_order_stamp = 0;
    }
    m_notes.clear();
    m_numbered = true;
}

uint32_t TREE_NUMBERING::Current(KNODE* node) const
{
    uint32_t number = node->m_order;
    const uint32_t now = uint32_t(m_notes.size());
    // Notes apply oldest first, since each one's position counts in the numbering of its own
    // moment. A node holding 2, with a link noted as {2, 2} and then an unlink as {1, 1}, becomes
    // 4, then 3.
    for (uint32_t stamp = node->m_order_stamp; stamp < now; ++stamp) {
        const NOTE& note = m_notes[stamp];
        if (note.linked) {
            if (number >= note.at)
                number += note.count;
        } else if (number >= note.at + note.count) {
            number -= note.count;
        }
    }
    node->m_order = number;
    node->m_order_stamp = now;
    return number;
}

uint32_t TREE_NUMBERING::Of(const KNODE* node)
{
    KNODE* root = top_of(node);
    TREE_NUMBERING* kept = root->m_numbering;
    if (!kept)
        kept = root->m_numbering = new TREE_NUMBERING;
    if (!kept->m_numbered)
        kept->Renumber(root);
    return kept->Current(const_cast<KNODE*>(node));
}

TREE_NUMBERING* TREE_NUMBERING::Noting(const KNODE* node)
{
    TREE_NUMBERING* kept = Kept(top_of(node));
    // With 64 notes held, the next change forgets the numbering instead of lengthening the replay.
    if (kept && kept->m_notes.size() >= max_notes) {
        kept->Forget();
        return nullptr;
    }
    return kept;
}

void TREE_NUMBERING::Linked(KNODE* node)
{
    Drop(node);
    TREE_NUMBERING* kept = Noting(node);
    if (!kept)
        return;
    // The node follows what came before it in pre-order: the deepest last node of its
    // previous sibling, or its parent. That node was in the tree already.
    KNODE* before = node->GetPrev() ? deepest_last(node->GetPrev()) : node->GetParent();
    const uint32_t at = kept->Current(before) + 1;
    // One past the present notes, because the numbers set below already allow for the note pushed
    // at the end; a lower stamp would shift them twice.
    const uint32_t stamp = uint32_t(kept->m_notes.size()) + 1;
    uint32_t count = 0;
    for (KNODE* below = node; below; below = next_below(below, node)) {
        below->m_order = at + count++;
        below->m_order_stamp = stamp;
    }
    kept->m_notes.push_back({at, count, true});
}

void TREE_NUMBERING::Unlinking(KNODE* node)
{
    TREE_NUMBERING* kept = Noting(node);
    if (!kept)
        return;
    const uint32_t at = kept->Current(node);
    uint32_t count = 0;
    for (KNODE* below = node; below; below = next_below(below, node))
        ++count;
    // The leaving nodes keep outdated numbers. Linked dropped the numbering this node held, so the
    // first question after it becomes a root numbers them afresh.
    kept->m_notes.push_back({at, count, false});
}

void TREE_NUMBERING::Unfollowed(const KNODE* node)
{
    if (TREE_NUMBERING* kept = Kept(top_of(node)))
        kept->Forget();
}

void TREE_NUMBERING::Drop(KNODE* node)
{
    delete node->m_numbering;
    node->m_numbering = nullptr;
}
