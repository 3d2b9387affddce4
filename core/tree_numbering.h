// The pre-order numbers of a node tree, kept current by the tree's changes.
//
// A node's number is its place in the pre-order walk of its tree, the tree's root (the
// ancestor without a parent) being 0. A root is numbered once when first asked, by one
// walk; from then on each link and unlink below it notes its change (where the linked or
// unlinked nodes stand and how many they are), and each node's number is brought up to
// date from those notes when it is asked for. Asking costs the node's depth and the
// changes made since it was last asked, not a walk of the tree. After many changes, or a
// change of an unusual kind, the numbering is dropped and the next question numbers the
// tree again.
#pragma once

#include <cstdint>
#include <vector>

class KNODE;

// The node's number from its own root (0 for the root itself); 0 for null.
uint32_t tree_order_of(const KNODE* node);
// The node's number counted from `root` (0 for the root itself) when the node is the root
// or below it; -1 otherwise (null included).
int64_t tree_order_below(const KNODE* node, const KNODE* root);
// Whether `a` comes before `b` in the pre-order of one tree; false for nodes of two trees,
// for the same node and for null.
bool tree_order_before(const KNODE* a, const KNODE* b);
// The ancestor without a parent (the node itself when it has none); null for null.
KNODE* tree_root_of(const KNODE* node);

// What a root keeps; only the node tree (core/knode.cpp) reaches it.
class TREE_NUMBERING {
public:
    // Notes that kept numbers up to date, at most; a root with more changes since it was
    // numbered is numbered again when next asked.
    static constexpr std::size_t max_notes = 64;

    // The node has just been linked below a parent: its subtree entered the parent's tree.
    static void Linked(KNODE* node);
    // The node, which has a parent, is about to be unlinked from it with its subtree.
    static void Unlinking(KNODE* node);
    // The tree holding the node changed in a way the notes do not follow: it is numbered
    // again when next asked.
    static void Unfollowed(const KNODE* node);
    // The node stops being a root (or goes): what it kept goes.
    static void Drop(KNODE* node);

    // The node's number from its root, numbering the tree first when needed.
    static uint32_t Of(const KNODE* node);

private:
    struct NOTE {
        uint32_t at;      // the first number of the linked or unlinked nodes
        uint32_t count;   // how many they are
        bool linked;
    };

    static TREE_NUMBERING* Kept(const KNODE* root);
    // The kept numbering of the node's tree that can take one more note; a full one is
    // forgotten (null then, as for a tree not numbered).
    static TREE_NUMBERING* Noting(const KNODE* node);
    void Renumber(KNODE* root);
    // The node's number now, from the number it held and the notes made since.
    uint32_t Current(KNODE* node) const;
    void Forget();

    std::vector<NOTE> m_notes;   // note i was made at stamp i + 1
    bool m_numbered = false;     // false: the next question numbers the tree again
};
