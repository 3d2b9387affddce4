// The rows of the macro and system command table that are neither statements nor
// built-in functions: the operator prompts (through the presenter, klang/presenter.h),
// the status-line message, the list cursor reset, the LIST object and object duplication,
// the node-tree commands ("tree", "{", "}", "attach", "detach") and the diagnostics
// that accept their arguments and change nothing in this build.
//
// The tree commands work on any KNODE tree. The title model tells them which nodes are
// display nodes and where the current document keeps its current and attach nodes:
// @node through KNODE_HOOKS (core/knode.h), the rest through TREE_COMMAND_HOOKS.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

struct KVAL;
class ACTION;
class KNODE;
class KOBJ;
class LIST;
struct SERIAL_CLASS;

// ---- operator prompts and the status line ----
// Joins the texts with blanks and shows them on the status line as they stand.
void cmd_message(const QStringList& items);
// Asks the presenter; the keyword of the answer ("ok", "yes"...), empty when no box was
// shown or the answer is unknown.
QString cmd_message_box(const QString& text, int buttons, int icon);
// The typed text; false when the operator cancelled (the result stays empty). An empty
// prompt becomes "Enter a text string".
bool cmd_getstring(const QString& prompt, const QString& initial, const QString& title, QString& answer);
// The typed number into result: an integer (rounded to the nearest) for type integer,
// else a real; clipped to the limits with clip. Cancel leaves result empty. An empty
// prompt becomes "Enter a number". A maximum below the minimum is a parameter error.
void cmd_getnum(const QString& prompt, double initial, double minimum, double maximum, double increment, int type,
                bool clip, const QString& title, KVAL& result);

// ---- diagnostics and drive selection: accepted and ignored in this build ----
void cmd_sysdrive(const QString& directory);
void cmd_kdrive(const QString& directory);
void cmd_dump(const KVAL& variable, bool node);

// ---- objects ----
// A new LIST of the items. count 0: the capacity is the number of items; else it is
// count and must not be less than it. type 1 homogeneous (every item of one value type
// and, for objects, one class), 2 heterogeneous. Errors: "no list provided?", "more than
// 'size' items in list", "items in list are not all the same type", "items in list are
// not all %s K-objects", "no room for list".
LIST* cmd_list(const KVAL* items, int item_count, int count, int type);
// The largest capacity a list may ask for.
inline constexpr int list_capacity_limit = 1 << 20;
// The "list" call that rebuilds the list, or null while the command index is not built.
ACTION* make_list_action(const LIST* list);
// A clone of the object (null for an object that cannot be copied); unless attach is
// set a cloned node that has a parent is detached from it.
KOBJ* cmd_dup(KOBJ* object, bool attach);

// ---- node trees ----
// Directions of "tree": the navigation letters of KNODE::GetNode.
enum TREE_DIRECTION : int {
    TREE_SELECT = 's', TREE_LEFT = 'l', TREE_RIGHT = 'r', TREE_UP = 'u', TREE_DOWN = 'd', TREE_END = 'e',
    TREE_HOME = 'h', TREE_FIRST = 'a', TREE_LAST = 'z', TREE_NEXT = 'n', TREE_PREVIOUS = 'p',
};
// What "detach" removes.
enum DETACH_WHAT : int { DETACH_NODE = 0, DETACH_ALL = 1, DETACH_CHILDREN = 2 };

// select: the node (or @node) becomes @node. Otherwise the walk from the node (or from
// @node) in the direction reaches the next node of the class the K class tag type names
// (display nodes when it names none); that node, or the start when there is none,
// becomes @node. Returns the new @node (null when there was nothing to start from).
KOBJ* cmd_tree(int direction, KNODE* node, int type, bool wrap);
KOBJ* cmd_tree_last_child();   // "{": tree end
// "}": tree up; from the text cursor, up from its field (the block its letters went into).
KOBJ* cmd_tree_parent();
// Attaches the node as the last child of the attach node (insert: in the attach node's
// place, with the attach node as its last child). Without an attach node the current
// document's @attachnode is used (then @node, then the document's root). Tree faults
// raise "Attach failed: <reason>" as command errors.
void cmd_attach(KNODE* node, KNODE* attachnode, bool insert);
void cmd_detach(KNODE* node, int what);

// What the tree commands need of the title model. Unset: every KNODE counts as a display
// node and as part of the document, there is no open document (attach without an attach
// node does nothing), and nodes are linked and unlinked directly, without undo.
struct TREE_COMMAND_HOOKS {
    // The runtime class of display nodes.
    const SERIAL_CLASS* (*display_node_class)() = nullptr;
    // True while a title document is open.
    bool (*document_open)() = nullptr;
    // The current document's attach node (@attachnode) and its setter.
    KNODE* (*attach_node)() = nullptr;
    void (*set_attach_node)(KNODE* node) = nullptr;
    // Makes the current document's root when it has none.
    void (*make_root)() = nullptr;
    // True when the node belongs to an open document.
    bool (*in_document)(const KNODE* node) = nullptr;
    // True for a node its parent's command makes again by itself (a field's own row end,
    // made when the first letter comes): a copy made beside it would be one too many.
    bool (*made_by_parent)(const KNODE* node) = nullptr;
    // True for a letter of a text field: putting letters into a field makes the text
    // cursor, such a letter, @node.
    bool (*text_cursor)(const KNODE* node) = nullptr;
    // The undoable link operations of display nodes.
    void (*attach_undoable)(KNODE* anchor, KNODE* node, int mode) = nullptr;
    void (*detach_undoable)(KNODE* node) = nullptr;
};
void set_tree_command_hooks(const TREE_COMMAND_HOOKS& hooks);
const TREE_COMMAND_HOOKS& tree_command_hooks();
