/*
 * Tests the linked tree nodes of KNODE: counted links, navigation, attaching, detaching,
 * parentless runs, the archive form and the kept pre-order numbers. Most tests build a FOREST from
 * text such as "p(a,b)", run one operation and compare the forest's text afterwards; describe_run
 * checks the links on the way and ExpectCounts the reference counts. Shared state is the current
 * node, the hooks, the temporary list and the instance count, which KnodeTest and HOOKS_SCOPE
 * reset or measure around a test. Expected failures are turned into values by failure_of, so a
 * table can list them beside the successes.
 */
#include "archive_bytes.h"

#include "core/errors.h"
#include "core/knode.h"
#include "core/memfile.h"
#include "core/tree_numbering.h"
#include "platform/archive.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

// ---------------------------------------------------------------------------------------
// Fixture classes: a node with a name, and a subclass for class-filtered walks. They
// register runtime classes only (archives find them by name); their instances count as
// KNODE's, so one counter tells whether every node came back.

namespace
{
// Moved by NAMED_NODE::Detach, read and set through current_node_hooks, and cleared when a
// HOOKS_SCOPE ends. It is a plain pointer and keeps no node alive.
KNODE* g_current = nullptr;   // the current node of a stand-in title document
}

class NAMED_NODE : public KNODE {
    DECLARE_SERIAL_CLASS(NAMED_NODE)

public:
    explicit NAMED_NODE(const QString& name = QString()) : name(name) {}
    QString name;

    // The name goes first and the base part, with the children, after it; loading has to take them
    // in the same order.
    void Serialize(ARCHIVE& archive) override
    {
        if (archive.IsStoring())
            archive.WriteString(name);
        else
            name = archive.ReadString();
        KNODE::Serialize(archive);
    }
    // Like a display node: a current node that leaves its place hands "current" to its
    // parent, so that relinking operations have to put it back.
    void Detach() override
    {
        // Has to come before the base call, which clears the parent link. At a root GetParent is
        // null, so the current node becomes null.
        if (g_current == this)
            g_current = GetParent();
        KNODE::Detach();
    }
};
IMPLEMENT_SERIAL_CLASS(NAMED_NODE, KNODE, 1)

class MARKED_NODE : public NAMED_NODE {
    DECLARE_SERIAL_CLASS(MARKED_NODE)

public:
    explicit MARKED_NODE(const QString& name = QString()) : NAMED_NODE(name) {}
};
IMPLEMENT_SERIAL_CLASS(MARKED_NODE, NAMED_NODE, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool knode_test_classes_registered = (register_class_NAMED_NODE(), register_class_MARKED_NODE(), true);

namespace
{
// Nodes other tests of the process keep (the language's frames and programs) are not this
// test's: it counts from what was alive when it began.
int g_nodes_before = 0;
// Meaningful only after SetUp has taken the starting count; until then the difference is against
// 0.
int live_nodes()
{
    return KNODE::kclass_KNODE.instance_count - g_nodes_before;
}

// Gives names in the notation FOREST reads, with the star of a MARKED_NODE, so results compare
// directly with table text. Null gives an empty string, which the tables use for "no node"; a node
// that is no NAMED_NODE gives a question mark.
QString name_of(const KNODE* node)
{
    if (!node)
        return QString();
    const auto* named = dynamic_cast<const NAMED_NODE*>(node);
    if (!named)
        return "?";
    return (dynamic_cast<const MARKED_NODE*>(node) ? "*" : "") + named->name;
}

// The run starting at a node, children in parentheses: "p(a,b(c)),q". Every link is
// checked on the way; a broken one is reported and shown as "!".
QString describe_run(const KNODE* first, const KNODE* parent, int depth = 0)
{
    // The text goes on after a wrong link, so a failure still shows the rest of the shape.
    // RandomRelinkingKeepsLinksAndCountsSound looks for the exclamation mark to find damage.
    QString text;
    const KNODE* prev = nullptr;
    int guard = 0;
    for (const KNODE* node = first; node; prev = node, node = node->GetNext()) {
        // A ring of next links trips the limit of 1000 nodes in one run, a ring of child links the
        // depth of 100. Without the limits neither would come to an end.
        if (++guard > 1000 || depth > 100) {
            ADD_FAILURE() << "links run in a loop";
            return text + "!";
        }
        if (node->GetPrev() != prev || node->GetParent() != parent) {
            ADD_FAILURE() << "bad sibling or parent link at " << name_of(node).toStdString();
            text += "!";
        }
        if (!text.isEmpty() && !text.endsWith('!'))
            text += ",";
        text += name_of(node);
        // The last child is found by following the next links and then compared with the stored
        // link, so both ways to the end of the list must agree. For a leaf both are null.
        const KNODE* last = nullptr;
        for (const KNODE* child = node->GetFirstChild(); child; child = child->GetNext())
            last = child;
        if (last != node->GetLastChild()) {
            ADD_FAILURE() << "last child link is wrong at " << name_of(node).toStdString();
            text += "!";
        }
        if (node->GetFirstChild())
            text += "(" + describe_run(node->GetFirstChild(), node, depth + 1) + ")";
    }
    // At the top level the parent is null and there is no such link to compare.
    if (parent && parent->GetFirstChild() != first) {
        ADD_FAILURE() << "first child link is wrong";
        text += "!";
    }
    return text;
}

// The first node of the top-level run that holds a node.
KNODE* top_of(KNODE* node)
{
    // Climbs to the parentless ancestor first and then goes back along its siblings. The other way
    // round would end on that ancestor itself, not on the first of its run.
    node = node->GetNode('h', false);
    while (node->GetPrev())
        node = node->GetPrev();
    return node;
}

// Counted links that point at a node: previous and next siblings, and the parent's first
// and last child links.
int links_on(const KNODE* node)
{
    // The link up to the parent is not counted. A node with a parent comes to 2 wherever it
    // stands: an only child is both first and last, a middle child has two neighbours. The end of
    // a parentless run comes to 1 and a free node to 0.
    const KNODE* parent = node->GetParent();
    return (node->GetPrev() ? 1 : 0) + (node->GetNext() ? 1 : 0) +
           (parent && parent->GetFirstChild() == node ? 1 : 0) + (parent && parent->GetLastChild() == node ? 1 : 0);
}

// A forest of named nodes built from text such as "p(a,b(*c)),q" (a star makes a
// MARKED_NODE). The forest holds one counted reference on each node it names.
class FOREST {
public:
    // Parse moves p past one tree, and each further tree is put after the one before, so "p,q"
    // becomes a parentless run. The text must have balanced parentheses.
    explicit FOREST(const char* text = "")
    {
        const char* p = text;
        KNODE* previous = nullptr;
        while (*p) {
            KNODE* node = Parse(p);
            if (previous)
                previous->Attach(node, 'r');
            previous = node;
            if (*p == ',')
                ++p;
        }
    }
    ~FOREST() { Dismantle(); }
    FOREST(const FOREST&) = delete;
    FOREST& operator=(const FOREST&) = delete;

    // Null is passed through so that a table can ask for a null node; an unknown name gives null
    // too. Names are looked up without the star.
    KNODE* operator[](const char* name) const
    {
        if (!name)
            return nullptr;
        const auto found = m_nodes.find(QString(name));
        return found == m_nodes.end() ? nullptr : found->get();
    }
    // The star picks the class and is not part of the key. The map entry holds the counted
    // reference. A name used twice would replace the earlier entry, so names within one forest
    // have to differ.
    KNODE* Add(const QString& name)
    {
        const bool marked = name.startsWith('*');
        const QString plain = marked ? name.mid(1) : name;
        KNODE* node = marked ? new MARKED_NODE(plain) : new NAMED_NODE(plain);
        m_nodes.insert(plain, node);
        return node;
    }
    // Lets go of the forest's own reference.
    void Let(const char* name) { m_nodes.remove(QString(name)); }
    // The list is separate from the map, so a caller may let nodes go while running through it.
    QStringList Names() const { return m_nodes.keys(); }

    // Every tree the held nodes are in, sorted: "p(a,b) | x".
    QString Describe() const
    {
        // Several held nodes may share a tree; the set keeps each top once. Its order is not
        // fixed, so the texts are sorted before they are joined.
        QSet<KNODE*> tops;
        for (const KPTR<KNODE>& node : m_nodes)
            tops.insert(top_of(node.get()));
        QStringList trees;
        for (KNODE* top : tops)
            trees << describe_run(top, nullptr);
        trees.sort();
        return trees.join(" | ");
    }
    // Each held node carries exactly its links' counts and the forest's.
    void ExpectCounts() const
    {
        // The extra 1 is the map's own reference, so a test must hold no KPTR of its own on these
        // nodes when it calls this. Nodes given up with Let are no longer looked at.
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
            EXPECT_EQ(it->get()->RefCount(), links_on(it->get()) + 1) << it.key().toStdString();
    }
    void Dismantle()
    {
        // Siblings hold each other, so clearing the map alone would leave a run alive. The links
        // are cut while the map still holds its nodes, which keeps the pointers in this loop
        // valid.
        for (const KPTR<KNODE>& node : m_nodes) {
            node->DetachChildren();
            node->Detach();
        }
        m_nodes.clear();
    }

private:
    // Reads one node and its children, calling itself for each child. p is a reference: on return
    // it stands on the comma, closing parenthesis or end that follows the node, and the caller
    // steps over the comma.
    KNODE* Parse(const char*& p)
    {
        QString name;
        while (*p && *p != '(' && *p != ')' && *p != ',')
            name += QChar(*p++);
        KNODE* node = Add(name);
        if (*p == '(') {
            ++p;
            while (*p && *p != ')') {
                // Mode e appends, so the children end up in the order of the text.
                node->Attach(Parse(p), 'e');
                if (*p == ',')
                    ++p;
            }
            ++p;
        }
        return node;
    }

    QMap<QString, KPTR<KNODE>> m_nodes;
};

// The code stays -1 and the text empty when nothing was thrown, so a test that compares them with
// an expected error fails on an unexpected success.
struct FAILURE {
    bool thrown = false;
    int code = -1;
    QString text;
};

// Catches DIVUD_EXCEPTION; an exception of an unrelated type passes through and fails the test.
template <class F>
FAILURE failure_of(F body)
{
    FAILURE failure;
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        failure = {true, e.Code(), e.Text()};
    }
    return failure;
}

// Sets hooks for one test and puts the previous ones back.
class HOOKS_SCOPE {
public:
    // The old hooks are saved in the initialiser list, before the body replaces them.
    explicit HOOKS_SCOPE(const KNODE_HOOKS& hooks) : saved(knode_hooks()) { set_knode_hooks(hooks); }
    ~HOOKS_SCOPE()
    {
        // g_current is cleared as well, since the node it points at may be gone by the next test.
        set_knode_hooks(saved);
        g_current = nullptr;
    }

private:
    KNODE_HOOKS saved;
};

// Records the calls of set_current_node in order, so a test can tell one restoring call from none
// or several. SetUp empties it.
std::vector<KNODE*> g_made_current;

KNODE_HOOKS current_node_hooks()
{
    KNODE_HOOKS hooks;
    hooks.current_node = [] { return g_current; };
    // The two functions capture nothing and work on the globals, which NAMED_NODE::Detach changes
    // as well.
    hooks.set_current_node = [](KNODE* node) {
        g_current = node;
        g_made_current.push_back(node);
    };
    return hooks;
}

// One relinking of the nodes chosen at random: an attach by any mode (an unknown one
// among them), a detach, an attach above, a run broken off, children put in a node's
// place, or now and then every child detached. Failures are the caller's to catch.
void relink_at_random(std::mt19937& random, KNODE* one, KNODE* other)
{
    // The letter q is the unknown mode and makes the attach fail. Attaching has three of the eight
    // cases, while detaching the children comes up about once in 32 calls, so the forest keeps
    // some depth.
    const char modes[] = "adelmrtzq";
    switch (random() % 8) {
    case 0:
    case 1:
    case 2:
        // Nine letters, without the closing null character. The two nodes may be the same one or
        // already linked, which gives the attach further reasons to fail.
        one->Attach(other, modes[random() % 9]);
        break;
    case 3:
        other->Detach();
        break;
    case 4:
        one->AttachAbove(other);
        break;
    case 5:
        break_list(one);
        break;
    case 6:
        one->ReplaceByChildren();
        break;
    case 7:
        if (random() % 4 == 0)
            one->DetachChildren();
        break;
    }
}

class KnodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_made_current.clear();
        // Temporaries left by an earlier test are freed before the starting count is taken. Freed
        // later, they would pull live_nodes below its true value.
        KOBJ::FreeTempList();
        g_nodes_before = KNODE::kclass_KNODE.instance_count;
        // Program errors would each show a box; the tests read them from the exceptions.
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS quiet;
        quiet.message_box = [](const QString&, int) {};
        set_error_ui_hooks(quiet);
    }
    void TearDown() override
    {
        set_error_ui_hooks(saved_ui);
        // Freed first, because nodes still waiting on the temporary list would otherwise count as
        // leaks.
        KOBJ::FreeTempList();
        EXPECT_EQ(live_nodes(), 0) << "a node leaked or was freed twice";
        // The report flag must have been used up, or it would change how the first attach failure
        // of the next test is reported.
        EXPECT_FALSE(attach_error_report());
    }

    ERROR_UI_HOOKS saved_ui;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Links and counts

TEST_F(KnodeTest, LinksHoldCountsAndTheParentLinkDoesNot)
{
    {
        KPTR<KNODE> parent = new KNODE;
        auto* only = new KNODE;
        // A new node starts on the temporary list; attaching takes it off, since the parent's
        // links now hold it.
        parent->Attach(only, 'e');
        EXPECT_FALSE(only->OnTempList());
        EXPECT_EQ(only->RefCount(), 2);     // first and last child
        EXPECT_EQ(parent->RefCount(), 1);   // the child's parent link holds nothing

        auto* second = new KNODE;
        parent->Attach(second, 'e');
        EXPECT_EQ(only->RefCount(), 2);     // first child, and the next sibling's link
        EXPECT_EQ(second->RefCount(), 2);   // last child, and the previous sibling's link
        auto* middle = new KNODE;
        only->Attach(middle, 'r');
        EXPECT_EQ(middle->RefCount(), 2);   // both neighbours
        EXPECT_EQ(live_nodes(), 4);
    }
    // The last outside reference to the parent frees the whole tree.
    EXPECT_EQ(live_nodes(), 0);
}

TEST_F(KnodeTest, CopiesAndComparisons)
{
    KPTR<KNODE> parent = new KNODE;
    KPTR<KNODE> child = new KNODE;
    parent->Attach(child.get(), 'e');

    // The source is linked to a parent; its copy must come back free and without children.
    KPTR<KOBJ> copy = child->Clone();
    ASSERT_TRUE(copy);
    auto* node = dynamic_cast<KNODE*>(copy.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(copy->ClassCode(), kclass_code("node"));
    EXPECT_FALSE(node->IsLinked());
    EXPECT_EQ(node->GetFirstChild(), nullptr);
    EXPECT_EQ(parent->Clone()->ClassCode(), kclass_code("node"));   // children are not copied

    // Links compare by identity: two free nodes are equivalent, a linked one is not.
    EXPECT_TRUE(node->IsEquivalent(KPTR<KNODE>(new KNODE).get()));
    EXPECT_FALSE(node->IsEquivalent(child.get()));

    // A derived class that does not copy itself is not copied as a plain node.
    KPTR<KNODE> named = new NAMED_NODE("n");
    // Null is the answer, not a plain KNODE that would have lost the name.
    EXPECT_EQ(named->Clone(), nullptr);

    // Assignment copies values only: the place in the tree stays.
    *child = *node;
    // node is free, so copying its links would have cleared the parent link of child.
    EXPECT_EQ(child->GetParent(), parent.get());
}

TEST_F(KnodeTest, CommandListHeadsAreStaticNodes)
{
    QSet<KNODE*> heads;
    // The valid indexes are 0 to 2 and give three different nodes; the indexes just outside give
    // null.
    for (int i = 0; i < 3; ++i) {
        KNODE* head = command_list_head(i);
        ASSERT_NE(head, nullptr);
        EXPECT_TRUE(head->Flags() & KOBJ::flag_not_on_heap);
        heads.insert(head);
    }
    EXPECT_EQ(heads.size(), 3);
    EXPECT_EQ(command_list_head(-1), nullptr);
    EXPECT_EQ(command_list_head(3), nullptr);

    // A head holds its list like any parent and is never freed by counting.
    KNODE* head = command_list_head(1);
    head->Attach(new KNODE, 'e');
    EXPECT_EQ(live_nodes(), 1);
    // The head outlives the test, so its list has to be emptied here, or the child would count as
    // a leak.
    head->DetachChildren();
    EXPECT_EQ(live_nodes(), 0);
}

// ---------------------------------------------------------------------------------------
// Navigation

TEST_F(KnodeTest, NavigationByLetterCode)
{
    // Pre-order: r a a1 a2 b1 c d d1.
    FOREST forest("r(a(a1,a2(b1)),c,d(d1))");
    // Picks the call for a row. arg is then the letter code, the number of steps or the child
    // index; wrap matters to the first two calls only.
    enum OP { node_code, after_subtree, nth_preorder, nth_child };
    struct ROW {
        const char* name;
        const char* start;
        OP op;
        int arg;
        bool wrap;
        const char* expected;   // "" for null
    } rows[] = {
        {"h on the root is the root", "r", node_code, 'h', false, "r"},
        {"h from deep down", "b1", node_code, 'h', false, "r"},
        {"u on the root", "r", node_code, 'u', true, ""},
        {"u", "a2", node_code, 'u', false, "a"},
        {"a on the root", "r", node_code, 'a', true, ""},
        {"z on the root", "r", node_code, 'z', true, ""},
        {"a", "c", node_code, 'a', false, "a"},
        {"z", "a", node_code, 'z', false, "d"},
        {"d", "a", node_code, 'd', false, "a1"},
        {"e", "a", node_code, 'e', false, "a2"},
        {"d on a leaf", "c", node_code, 'd', true, ""},
        {"e on a leaf", "c", node_code, 'e', true, ""},
        {"l", "c", node_code, 'l', false, "a"},
        {"l on the first child without wrap", "a", node_code, 'l', false, ""},
        {"l on the first child with wrap gives the last child", "a", node_code, 'l', true, "d"},
        {"l with wrap on a parentless node", "r", node_code, 'l', true, ""},
        {"r", "a", node_code, 'r', false, "c"},
        {"r on the last child without wrap", "d", node_code, 'r', false, ""},
        {"r on the last child with wrap gives the first child", "d", node_code, 'r', true, "a"},
        {"n goes to the first child", "r", node_code, 'n', false, "a"},
        {"n goes to the next sibling", "a1", node_code, 'n', false, "a2"},
        {"n climbs out of a finished subtree", "b1", node_code, 'n', false, "c"},
        {"n on the last node without wrap", "d1", node_code, 'n', false, ""},
        {"n on the last node with wrap gives the root", "d1", node_code, 'n', true, "r"},
        {"p on the root without wrap", "r", node_code, 'p', false, ""},
        {"p on the root with wrap gives the deepest last node", "r", node_code, 'p', true, "d1"},
        {"p goes to the previous sibling's deepest last node", "c", node_code, 'p', false, "b1"},
        {"p on a first child gives the parent", "a1", node_code, 'p', false, "a"},
        {"s", "c", node_code, 's', false, "c"},
        {"an unknown letter", "a", node_code, 'b', true, ""},
        {"an upper-case letter", "a", node_code, 'D', true, ""},
        {"a code outside the letters", "a", node_code, 0, true, ""},
        {"after a subtree: the own next sibling does not count", "c", after_subtree, 0, false, ""},
        {"after a subtree with wrap at the end gives the root", "c", after_subtree, 0, true, "r"},
        {"after a subtree: the nearest ancestor's next sibling", "b1", after_subtree, 0, false, "c"},
        {"after a subtree of a parentless node with wrap", "r", after_subtree, 0, true, "r"},
        {"after a subtree of a parentless node without wrap", "r", after_subtree, 0, false, ""},
        {"0 steps of pre-order", "r", nth_preorder, 0, false, "r"},
        {"4 steps of pre-order", "r", nth_preorder, 4, false, "b1"},
        {"7 steps reach the last node", "r", nth_preorder, 7, false, "d1"},
        {"pre-order ends without wrap", "r", nth_preorder, 8, false, ""},
        {"pre-order runs on past the start's subtree", "a2", nth_preorder, 2, false, "c"},
        {"negative pre-order steps", "r", nth_preorder, -1, false, ""},
        {"child 0", "r", nth_child, 0, false, "a"},
        {"child 2", "r", nth_child, 2, false, "d"},
        {"child past the end", "r", nth_child, 3, false, ""},
        {"negative child index", "r", nth_child, -1, false, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const KNODE* start = forest[row.start];
        ASSERT_NE(start, nullptr);
        const KNODE* result = nullptr;
        switch (row.op) {
        case node_code:
            result = start->GetNode(row.arg, row.wrap);
            // The free function has to give the same answer as the method. It also takes a null
            // start, as the check after the loop shows.
            EXPECT_EQ(get_node(start, row.arg, row.wrap), result);
            break;
        case after_subtree:
            // Looks at the next siblings of the ancestors and not at the node's own. From c the
            // answer is null although d follows it; from b1 it is c, the sibling after a.
            result = start->NextAfterSubtree(row.wrap);
            break;
        case nth_preorder:
            // Step 0 is the start itself; 4 steps from r pass a, a1 and a2 and end on b1. The walk
            // is not confined to the start's subtree: 2 steps from a2 pass b1 and reach c.
            result = start->NthInPreorder(row.arg);
            break;
        case nth_child:
            result = start->NthChild(row.arg);
            break;
        }
        EXPECT_EQ(name_of(result), QString(row.expected));
    }
    EXPECT_EQ(get_node(nullptr, 'h', true), nullptr);

    EXPECT_TRUE(forest["r"]->IsAncestorOf(forest["b1"]));
    // A node counts as its own ancestor, so a caller that needs a true ancestor has to compare the
    // two nodes as well.
    EXPECT_TRUE(forest["b1"]->IsAncestorOf(forest["b1"]));
    EXPECT_FALSE(forest["a"]->IsAncestorOf(forest["c"]));
    EXPECT_FALSE(forest["b1"]->IsAncestorOf(forest["a"]));
    EXPECT_FALSE(forest["r"]->IsAncestorOf(nullptr));
}

TEST_F(KnodeTest, SearchForANodeOfAClass)
{
    // The two filters form a base and a derived class: a MARKED_NODE has to pass for NAMED_NODE
    // too.
    const SERIAL_CLASS* marked = SERIAL_CLASS_OF(MARKED_NODE);
    const SERIAL_CLASS* named = SERIAL_CLASS_OF(NAMED_NODE);
    struct ROW {
        const char* name;
        const char* forest;
        const char* start;
        const SERIAL_CLASS* runtime_class;
        int code;
        bool wrap;
        const char* expected;
    } rows[] = {
        // Pre-order: r a *a1 a2 b *c *d e *f.
        {"d scans the children forwards past other classes", "r(a(*a1,a2),b,*c,*d(e,*f))", "r", marked, 'd', false, "*c"},
        {"e scans the children backwards", "r(a(*a1,a2),b,*c,*d(e,*f))", "a", marked, 'e', false, "*a1"},
        {"d on a node without children", "r(a(*a1,a2),b,*c,*d(e,*f))", "a2", marked, 'd', true, ""},
        {"r", "r(a(*a1,a2),b,*c,*d(e,*f))", "b", marked, 'r', false, "*c"},
        {"r without wrap runs out", "r(a(*a1,a2),b,*c,*d(e,*f))", "*d", marked, 'r', false, ""},
        {"r with wrap goes round the siblings", "r(a(*a1,a2),b,*c,*d(e,*f))", "*d", marked, 'r', true, "*c"},
        {"l with wrap from the first child", "r(a(*a1,a2),b,*c,*d(e,*f))", "a", marked, 'l', true, "*d"},
        {"n crosses subtrees", "r(a(*a1,a2),b,*c,*d(e,*f))", "a2", marked, 'n', false, "*c"},
        {"n without wrap runs out", "r(a(*a1,a2),b,*c,*d(e,*f))", "*f", marked, 'n', false, ""},
        {"n with wrap goes round the tree", "r(a(*a1,a2),b,*c,*d(e,*f))", "*f", marked, 'n', true, "*a1"},
        {"p with wrap from the root", "r(a(*a1,a2),b,*c,*d(e,*f))", "r", marked, 'p', true, "*f"},
        {"u climbs to the first ancestor of the class", "r(a(*a1,a2),b,*c,*d(e,*f))", "*f", marked, 'u', false, "*d"},
        {"u climbs off the root", "r(a(*a1,a2),b,*c,*d(e,*f))", "a2", marked, 'u', false, ""},
        {"the start itself is not tested", "r(a(*a1,a2),b,*c,*d(e,*f))", "*c", marked, 'r', false, "*d"},
        {"a base class accepts a derived node", "r(a(*a1,a2),b,*c,*d(e,*f))", "b", named, 'r', false, "*c"},
        {"a null class accepts any node", "r(a(*a1,a2),b,*c,*d(e,*f))", "r", nullptr, 'd', false, "a"},
        {"h reaching a node of another class ends", "r(a(*a1,a2),b,*c,*d(e,*f))", "e", marked, 'h', true, ""},
        {"a reaching a node of another class ends", "r(a(*a1,a2),b,*c,*d(e,*f))", "b", marked, 'a', true, ""},
        {"z", "r(a(*a1,a2),b,*c,*d(e,*f))", "b", marked, 'z', true, "*d"},
        {"s on a node of another class ends", "r(a(*a1,a2),b,*c,*d(e,*f))", "b", marked, 's', true, ""},
        {"s on a node of the class", "r(a(*a1,a2),b,*c,*d(e,*f))", "*c", marked, 's', true, "*c"},
        {"an unknown code", "r(a(*a1,a2),b,*c,*d(e,*f))", "r", nullptr, 'q', true, ""},
        {"r with wrap and no sibling of the class ends", "q(u,v,w)", "u", marked, 'r', true, ""},
        {"d with wrap and no child of the class ends", "q(u,v,w)", "q", marked, 'd', true, ""},
        {"r with wrap comes round to the start", "q(*u,v)", "*u", marked, 'r', true, "*u"},
        {"n with wrap over a whole tree without the class ends", "q(u(v),w)", "v", marked, 'n', true, ""},
        // From x, wrapping pre-order goes by w to q and then loops inside q's tree for ever.
        {"n with wrap caught in a later tree of a run ends", "p(*x,w),q(y)", "*x", marked, 'n', true, ""},
        {"p with wrap from the root of a run", "p(*x),q(y)", "q", marked, 'p', true, "*x"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        FOREST forest(row.forest);
        // Table names carry the star for the reader; the forest's keys do not.
        const char* start = row.start[0] == '*' ? row.start + 1 : row.start;
        const KNODE* from = forest[start];
        ASSERT_NE(from, nullptr);
        // The step is repeated until a node of the class turns up, but d and e enter the children
        // once and then go on along the siblings: from r, d passes a and b and stops at *c. The
        // letters h, a and s lead to one node, and the search ends there if its class is wrong.
        // With wrap and nothing to find, the search must notice that it is going round, or it
        // would not return.
        const KNODE* found = from->GetNodeOfClass(row.runtime_class, row.code, row.wrap);
        EXPECT_EQ(name_of(found), QString(row.expected));
        EXPECT_EQ(get_node_of_class(from, row.runtime_class, row.code, row.wrap), found);
    }
    EXPECT_EQ(get_node_of_class(nullptr, marked, 'n', true), nullptr);
}

// ---------------------------------------------------------------------------------------
// Attaching

TEST_F(KnodeTest, AttachModesAndTheirFailures)
{
    // attach goes through attach_node with the row's mode letter; the other two call InsertAfter
    // and AttachAbove directly and do not use the mode.
    enum CALL { attach, insert_after, attach_above };
    struct ROW {
        const char* name;
        const char* forest;
        const char* anchor;   // null: a null anchor
        const char* node;     // null: a null node; a name not in the forest: a new node
        // Mode m puts the node in the anchor's place and the anchor below it: b in p(a,b(b1),c)
        // gives p(a,x(b(b1)),c). An anchor without a parent leaves its run, which closes up, and
        // the new node stays outside, so p,q,s becomes p,s and x(q). Rows with an error list the
        // unchanged forest as their result.
        int mode;
        const char* result;   // every tree the forest's nodes are in
        const char* error;    // null: succeeds
        CALL call;
    } rows[] = {
        {"a: first among the anchor's siblings", "p(a,b,c)", "c", "x", 'a', "p(x,a,b,c)", nullptr, attach},
        {"d: first child", "p(a,b,c)", "p", "x", 'd', "p(x,a,b,c)", nullptr, attach},
        {"d: only child", "p(a,b,c)", "b", "x", 'd', "p(a,b(x),c)", nullptr, attach},
        {"e: last child", "p(a,b,c)", "p", "x", 'e', "p(a,b,c,x)", nullptr, attach},
        {"e: only child", "p(a)", "a", "x", 'e', "p(a(x))", nullptr, attach},
        {"l: before a middle child", "p(a,b,c)", "b", "x", 'l', "p(a,x,b,c)", nullptr, attach},
        {"l: before the first child", "p(a,b,c)", "a", "x", 'l', "p(x,a,b,c)", nullptr, attach},
        {"l: inside a parentless run", "p,q", "q", "x", 'l', "p,x,q", nullptr, attach},
        {"m: takes the anchor's place, the anchor below it", "p(a,b(b1),c)", "b", "x", 'm', "p(a,x(b(b1)),c)",
         nullptr, attach},
        {"m: above a root", "p(a,b,c)", "p", "x", 'm', "x(p(a,b,c))", nullptr, attach},
        {"m: a parentless anchor leaves its run", "p,q,s", "q", "x", 'm', "p,s | x(q)", nullptr, attach},
        {"r: after a middle child", "p(a,b,c)", "b", "x", 'r', "p(a,b,x,c)", nullptr, attach},
        {"r: after the last child", "p(a,b,c)", "c", "x", 'r', "p(a,b,c,x)", nullptr, attach},
        {"r: after a parentless node", "p(a,b,c)", "p", "x", 'r', "p(a,b,c),x", nullptr, attach},
        {"t: after the anchor's parent", "p(a,b,c)", "b", "x", 't', "p(a,b,c),x", nullptr, attach},
        {"z: last among the anchor's siblings", "p(a,b,c)", "a", "x", 'z', "p(a,b,c,x)", nullptr, attach},
        {"z: at the end of a parentless run", "p,q,s", "p", "x", 'z', "p,q,s,x", nullptr, attach},
        {"a null anchor", "p(a,b,c)", nullptr, "x", 'e', "p(a,b,c) | x", "attaching to NULL node", attach},
        {"a null node", "p(a,b,c)", "b", nullptr, 'e', "p(a,b,c)", "attaching NULL node", attach},
        {"a node that has a parent", "p(a,b,c)", "a", "c", 'd', "p(a,b,c)", "attaching attached node", attach},
        {"a node with a previous sibling, even in mode r", "p(a),q,s", "a", "s", 'r', "p(a),q,s",
         "attaching attached node", attach},
        {"a node with a next sibling", "p(a),q,s", "a", "q", 'e', "p(a),q,s", "attaching attached node", attach},
        {"the anchor itself", "p(a,b,c)", "p", "p", 'e', "p(a,b,c)", "can't attach node to itself", attach},
        {"an ancestor of the anchor (a loop of parents)", "p(a,b(b1),c)", "b1", "p", 'e', "p(a,b(b1),c)",
         "can't attach node to itself", attach},
        {"a: anchor without a parent", "p(a,b,c)", "p", "x", 'a', "p(a,b,c) | x", "trying to attach first to anchor",
         attach},
        {"l: parentless anchor without a previous sibling", "p(a,b,c)", "p", "x", 'l', "p(a,b,c) | x",
         "trying to insert before anchor", attach},
        {"t: anchor without a parent", "p(a,b,c)", "p", "x", 't', "p(a,b,c) | x", "attaching to NULL node", attach},
        {"m: an ancestor above its descendant", "p(a,b,c)", "a", "p", 'm', "p(a,b,c)",
         "can't attach node to itself", attach},
        {"an unknown mode", "p(a,b,c)", "b", "x", 'q', "p(a,b,c) | x", "bad attach call", attach},
        {"mode 0", "p(a,b,c)", "b", "x", 0, "p(a,b,c) | x", "bad attach call", attach},
        {"insert after, called with a node that has a parent", "p(a,b,c)", "a", "c", 'r', "p(a,b,c)",
         "node already has parent!", insert_after},
        {"attach above, called with a linked node, moves it", "p(a,b,c)", "a", "c", 'm', "p(c(a),b)", nullptr,
         attach_above},
        {"attach above, called with a run member, takes it out of the run", "p,q,s", "p", "q", 'm', "q(p) | s",
         nullptr, attach_above},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            FOREST forest(row.forest);
            // A name the forest lacks becomes a free node, which after a failure shows as a tree
            // of its own in the text.
            if (row.node && !forest[row.node])
                forest.Add(row.node);
            KNODE* anchor = forest[row.anchor];
            KNODE* node = forest[row.node];
            // Taken before the call, so that a refused attach can be shown to have left the links
            // as they were.
            const QString before = forest.Describe();
            KNODE* returned = nullptr;
            const FAILURE failure = failure_of([&] {
                switch (row.call) {
                case attach:
                    returned = attach_node(anchor, node, row.mode);
                    break;
                case insert_after:
                    returned = anchor->InsertAfter(node);
                    break;
                case attach_above:
                    returned = anchor->AttachAbove(node);
                    break;
                }
            });
            if (row.error) {
                EXPECT_TRUE(failure.thrown);
                EXPECT_EQ(failure.code, DIVUD_EXCEPTION::program_error);
                EXPECT_EQ(failure.text, QString(row.error));
                EXPECT_EQ(forest.Describe(), before) << "a failed attach changed links";
            } else {
                EXPECT_FALSE(failure.thrown) << failure.text.toStdString();
                // On success the attached node comes back, so a caller can create and attach in
                // one expression, as KeptNumbersFollowLongRunsOfChangesAndOrderNodes does.
                EXPECT_EQ(returned, node);
            }
            EXPECT_EQ(forest.Describe(), QString(row.result));
            forest.ExpectCounts();
        }
        // Whatever a call left on the temporary list goes before the count is taken, or it would
        // look like a leak.
        KOBJ::FreeTempList();
        EXPECT_EQ(live_nodes(), 0);
    }
}

TEST_F(KnodeTest, InsideTheAttachCommandFailuresAreUserErrors)
{
    FOREST forest("p(a)");
    // With the flag set, the failure changes from program_error to already_reported, its text gets
    // the prefix "Attach failed: " and becomes the current message. The second call below runs
    // without the flag and gives the plain text again.
    set_attach_error_report(true);
    FAILURE failure = failure_of([&] { forest["a"]->Attach(nullptr, 'e'); });
    EXPECT_EQ(failure.code, DIVUD_EXCEPTION::already_reported);
    EXPECT_EQ(failure.text, QString("Attach failed: attaching NULL node"));
    EXPECT_EQ(current_message_text(), failure.text);
    // The flag is used up by the failure.
    EXPECT_FALSE(attach_error_report());
    failure = failure_of([&] { forest["a"]->Attach(nullptr, 'e'); });
    EXPECT_EQ(failure.code, DIVUD_EXCEPTION::program_error);
    EXPECT_EQ(failure.text, QString("attaching NULL node"));
}

TEST_F(KnodeTest, AttachAboveAndReplaceByChildrenKeepTheCurrentNode)
{
    // Declared before the forests, so the hooks stay in force until those have been taken apart.
    const HOOKS_SCOPE hooks(current_node_hooks());
    {
        FOREST forest("p(a,b,c)");
        KNODE* x = forest.Add("x");
        g_current = forest["b"];
        // b is detached to go below x, and NAMED_NODE::Detach then hands the current node to p.
        // The attach has to make b current again, with one call of the hook.
        forest["b"]->Attach(x, 'm');
        EXPECT_EQ(forest.Describe(), QString("p(a,x(b),c)"));
        EXPECT_EQ(g_current, forest["b"]);   // moved away by the detach, then put back
        ASSERT_EQ(g_made_current.size(), 1u);
    }
    g_made_current.clear();
    {
        FOREST forest("p(a,b(b1,b2),c)");
        // The current node is now a child that moves up. Its detach hands current to b, the very
        // node that is being taken out. Two children move, yet the hook is to be called just once.
        g_current = forest["b2"];
        forest["b"]->ReplaceByChildren();
        EXPECT_EQ(forest.Describe(), QString("b | p(a,b1,b2,c)"));
        EXPECT_EQ(g_current, forest["b2"]);
        ASSERT_EQ(g_made_current.size(), 1u);
        forest.ExpectCounts();
    }
}

TEST_F(KnodeTest, RandomRelinkingKeepsLinksAndCountsSound)
{
    // The fixed seed repeats the same sequence, so a failing step can be reached again by its
    // number.
    std::mt19937 random(20240611);
    FOREST forest("r(a(b,c),d),e,f(g)");
    forest.Add("h");
    forest.Add("i");
    const char* names[] = {"r", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (int step = 0; step < 3000; ++step) {
        // Both draws may give the same node, and the free nodes h and i take part like the others.
        KNODE* one = forest[names[random() % 10]];
        KNODE* other = forest[names[random() % 10]];
        const QString before = forest.Describe();
        const FAILURE failure = failure_of([&] { relink_at_random(random, one, other); });
        if (failure.thrown) {
            // Failing calls are a normal part of the sequence, but a refused one must leave the
            // links as they were.
            ASSERT_EQ(forest.Describe(), before) << "a failed operation changed links at step " << step;
        }
        const QString after = forest.Describe();
        // describe_run puts an exclamation mark where a link is wrong.
        ASSERT_FALSE(after.contains('!')) << "step " << step;
        forest.ExpectCounts();
        // ExpectCounts records failures without ending the test; stopping here keeps one wrong
        // count from being reported again at later steps.
        if (HasFailure())
            break;
    }
    // Done by hand, because the destructor would run only after the count below has been checked.
    forest.Dismantle();
    EXPECT_EQ(live_nodes(), 0);
}

// ---------------------------------------------------------------------------------------
// Detaching

TEST_F(KnodeTest, DetachingNodes)
{
    // The first three differ in reach: the node itself, its direct children, or all levels below
    // it. The first two leave deeper subtrees together, so a(a1) stays one tree.
    enum OP { detach, detach_children, detach_subtree, detach_run, replace_by_children };
    struct ROW {
        const char* name;
        const char* forest;
        const char* node;
        OP op;
        const char* result;
    } rows[] = {
        {"the first child", "p(a,b,c)", "a", detach, "a | p(b,c)"},
        {"a middle child", "p(a,b,c)", "b", detach, "b | p(a,c)"},
        {"the last child", "p(a,b,c)", "c", detach, "c | p(a,b)"},
        {"the only child leaves the parent without children", "p(a)", "a", detach, "a | p"},
        {"a node keeps its own children", "p(a(a1),b)", "a", detach, "a(a1) | p(b)"},
        {"a member of a parentless run", "p,q,s", "q", detach, "p,s | q"},
        {"the first of a parentless run", "p,q,s", "p", detach, "p | q,s"},
        {"a free node", "p(a)", "p", detach, "p(a)"},
        {"children; grandchildren stay with them", "p(a(a1),b,c)", "p", detach_children, "a(a1) | b | c | p"},
        {"children of a leaf", "p(a)", "a", detach_children, "p(a)"},
        {"a subtree, all levels", "p(a(a1),b(b1(b2)))", "p", detach_subtree, "a | a1 | b | b1 | b2 | p"},
        {"a run from a middle node", "p,q,s", "q", detach_run, "p | q | s"},
        {"a run of children from a middle child", "p(a,b,c)", "b", detach_run, "b | c | p(a)"},
        {"replace by children", "p(a,b(b1,b2(b3)),c)", "b", replace_by_children, "b | p(a,b1,b2(b3),c)"},
        {"replace by children of a childless node", "p(a,b,c)", "b", replace_by_children, "b | p(a,c)"},
        {"replace by children does nothing at a root", "p(a,b)", "p", replace_by_children, "p(a,b)"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            FOREST forest(row.forest);
            KNODE* node = forest[row.node];
            switch (row.op) {
            case detach:
                node->Detach();
                break;
            case detach_children:
                node->DetachChildren();
                break;
            case detach_subtree:
                node->DetachSubtree();
                break;
            case detach_run:
                // Parts the node and the siblings after it from their parent and from one another;
                // the ones before it stay. From b in p(a,b,c) this leaves b, c and p(a).
                KNODE::DetachRun(node);
                break;
            case replace_by_children:
                // The children move into the node's place, in order and with their subtrees, and
                // the node is left free. At a root nothing happens, as there is no parent to take
                // them.
                node->ReplaceByChildren();
                break;
            }
            EXPECT_EQ(forest.Describe(), QString(row.result));
            forest.ExpectCounts();
        }
        EXPECT_EQ(live_nodes(), 0);
    }
}

TEST_F(KnodeTest, DetachFreesOnlyWhatNothingElseHolds)
{
    {
        // A node held by nothing else is destroyed by its own detach.
        FOREST forest("p(a,b,c)");
        forest.Let("b");
        EXPECT_EQ(live_nodes(), 4);
        // The forest has let b go, so it is reached by position, as child 1. Its last links go
        // while its own method runs, and the pointer must not be used after this line.
        forest["p"]->NthChild(1)->Detach();
        EXPECT_EQ(live_nodes(), 3);
        EXPECT_EQ(forest.Describe(), QString("p(a,c)"));
        forest.ExpectCounts();

        // Children nobody else holds go with their parent's DetachChildren.
        forest.Let("a");
        forest.Let("c");
        forest["p"]->DetachChildren();
        EXPECT_EQ(live_nodes(), 1);
    }
    EXPECT_EQ(live_nodes(), 0);
    {
        // A first child marked as a list head, held only by its links: when its count
        // falls to the last one during its detach, its siblings must stay where they are.
        FOREST forest("p(a,b,c)");
        mark_head_list(forest["a"]);
        forest.Let("a");
        // a is held by the next sibling's link and by the parent's first-child link. When one of
        // them goes the count is 1, the state in which a marked head of a parentless run lets the
        // run go; under a parent that must not happen.
        forest["p"]->GetFirstChild()->Detach();
        EXPECT_EQ(forest.Describe(), QString("p(b,c)"));
        EXPECT_EQ(live_nodes(), 3);
        forest.ExpectCounts();
    }
    EXPECT_EQ(live_nodes(), 0);

    // A new node still on its thread's temporary list survives its own detach: the list
    // holds it until the list is freed.
    auto* fresh = new KNODE;
    fresh->Detach();
    EXPECT_EQ(live_nodes(), 1);
    EXPECT_TRUE(fresh->OnTempList());
    EXPECT_EQ(fresh->RefCount(), 1);
    KOBJ::FreeTempList();
    EXPECT_EQ(live_nodes(), 0);
}

TEST_F(KnodeTest, ANodeNotOnTheHeapLeavesItsTreeWhenItGoes)
{
    KPTR<KNODE> parent = new KNODE;
    parent->Attach(new KNODE, 'e');
    {
        // Lives on the stack, so counting must not delete it, and the links that point at it have
        // to be cut before its storage goes.
        KNODE local;
        parent->Attach(&local, 'e');
        local.Attach(new KNODE, 'e');
        EXPECT_EQ(parent->GetLastChild(), &local);
    }
    // The parent no longer points at the storage that went, and the local's child went
    // with it.
    ASSERT_NE(parent->GetLastChild(), nullptr);
    // One child is left and is both first and last. The 2 live nodes are the parent and this
    // child; the node attached to local was held by its links alone.
    EXPECT_EQ(parent->GetLastChild(), parent->GetFirstChild());
    EXPECT_EQ(parent->GetFirstChild()->GetNext(), nullptr);
    EXPECT_EQ(live_nodes(), 2);
}

// ---------------------------------------------------------------------------------------
// Parentless runs

TEST_F(KnodeTest, AMarkedRunIsFreedWhenTheLastOutsideReferenceToItsHeadGoes)
{
    struct ROW {
        const char* name;
        const char* forest;
        bool mark;
        const char* kept;   // a node the forest keeps holding, or null
        int alive;          // nodes left once the head is let go
        const char* left;   // what the kept node is then
    } rows[] = {
        {"a marked run of three goes completely", "p,q,s", true, nullptr, 0, ""},
        {"the members' children go with them", "p(a),q(b(c)),s", true, nullptr, 0, ""},
        {"a member held from outside survives, taken out of the run", "p,q,s", true, "q", 1, "q"},
        {"an unmarked run keeps itself alive", "p,q,s", false, nullptr, 3, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            FOREST forest(row.forest);
            // A raw pointer, taken before the forest lets its nodes go. It stays usable in the
            // unmarked case, where the link from q keeps the head alive.
            KNODE* head = forest["p"];
            if (row.mark)
                mark_head_list(head);
            EXPECT_EQ((head->Flags() & KOBJ::flag_list_head) != 0, row.mark);
            for (const QString& name : forest.Names())
                if (name != "p" && name != row.kept)
                    forest.Let(name.toUtf8().constData());
            // The head goes last, so that dropping this reference is the event under test. Its
            // count before is 2, the forest's reference and the link back from q. It falls to 1,
            // which in a marked head means that nothing but the run itself still holds it.
            forest.Let("p");
            EXPECT_EQ(live_nodes(), row.alive);
            EXPECT_EQ(forest.Describe(), QString(row.left));
            if (!row.mark)
                KNODE::DetachRun(head);   // the run's links hold each other: break them by hand
        }
        EXPECT_EQ(live_nodes(), 0);
    }
}

TEST_F(KnodeTest, MarkingTheHeadOfARun)
{
    FOREST forest("p,q");
    // Null is accepted without an exception.
    mark_head_list(nullptr);
    // q has a previous sibling and so cannot stand for the whole run; the refusal has to leave it
    // without the flag.
    const FAILURE failure = failure_of([&] { mark_head_list(forest["q"]); });
    EXPECT_EQ(failure.code, DIVUD_EXCEPTION::program_error);
    EXPECT_EQ(failure.text, QString("mark_head_list not first on list"));
    EXPECT_FALSE(forest["q"]->Flags() & KOBJ::flag_list_head);
    mark_head_list(forest["p"]);
    EXPECT_TRUE(forest["p"]->Flags() & KOBJ::flag_list_head);
}

TEST_F(KnodeTest, BreakingARunOffItsParentOrItsPredecessors)
{
    struct ROW {
        const char* name;
        const char* forest;
        const char* node;   // null: a null node; "obj": an object that is not a node
        // The node and the siblings after it stay linked to one another as a new run, unlike with
        // DetachRun, which parts them: b in p(a,b,c) gives b,c and p(a).
        const char* result;
        const char* returned;
        const char* error;
    } rows[] = {
        {"a middle child starts a run of the rest", "p(a,b,c)", "b", "b,c | p(a)", "b", nullptr},
        {"the first child takes all the children", "p(a,b,c)", "a", "a,b,c | p", "a", nullptr},
        {"the last child", "p(a,b,c)", "c", "c | p(a,b)", "c", nullptr},
        {"a member of a parentless run", "p,q,s", "q", "p | q,s", "q", nullptr},
        {"the first of a run comes back unchanged", "p,q,s", "p", "p,q,s", "p", nullptr},
        {"a free node", "p", "p", "p", "p", nullptr},
        {"null", "p", nullptr, "p", "", nullptr},
        {"an object that is not a node", "p", "obj", "p", "", "trying to break_list non-node"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            FOREST forest(row.forest);
            KPTR<KOBJ> plain = new KOBJ;
            // break_list accepts a pointer to a KOBJ, so whether it is a node can only be found
            // out at run time. The name obj selects the plain object for that case.
            KOBJ* object = row.node && QString(row.node) == "obj" ? plain.get() : forest[row.node];
            KNODE* returned = nullptr;
            const FAILURE failure = failure_of([&] { returned = break_list(object); });
            EXPECT_EQ(failure.text, QString(row.error ? row.error : ""));
            EXPECT_EQ(name_of(returned), QString(row.returned));
            EXPECT_EQ(forest.Describe(), QString(row.result));
            forest.ExpectCounts();
        }
        EXPECT_EQ(live_nodes(), 0);
    }

    // A node that only its old links held is handed back as a temporary, not freed.
    {
        FOREST forest("p(a)");
        // From here the two links from p are all that holds a. Cutting them would destroy it, so
        // break_list leaves it on the temporary list, whose reference is the 1 checked below. A
        // caller that wants to keep the node must take its own reference before the list is freed.
        forest.Let("a");
        KNODE* node = break_list(forest["p"]->GetFirstChild());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(live_nodes(), 2);
        EXPECT_TRUE(node->OnTempList());
        EXPECT_EQ(node->RefCount(), 1);
        EXPECT_EQ(forest.Describe(), QString("p"));
    }
    KOBJ::FreeTempList();
    EXPECT_EQ(live_nodes(), 0);
}

TEST_F(KnodeTest, SortedInsertion)
{
    // Items compare by their first letter, so "d2" is equal to "d".
    const KNODE_COMPARE by_letter = [](const KNODE* item, const KNODE* child) {
        // Negative when the item belongs before the child, 0 when they are equal, positive when it
        // belongs after. The first letter is read without a check, so the names must not be empty.
        return int(name_of(item).at(0).unicode()) - int(name_of(child).at(0).unicode());
    };
    struct ROW {
        const char* name;
        const char* forest;
        const char* item;
        // 1 when the item was inserted, 0 when an equal child was there already. For c against b,
        // d and f the comparison gives 1 and then -1, so it goes in before d.
        int returned;
        const char* result;
    } rows[] = {
        {"before every child", "l(b,d,f)", "a", 1, "l(a,b,d,f)"},
        {"between children", "l(b,d,f)", "c", 1, "l(b,c,d,f)"},
        {"after the last child", "l(b,d,f)", "g", 1, "l(b,d,f,g)"},
        {"equal to a middle child: not inserted", "l(b,d,f)", "d2", 0, "d2 | l(b,d,f)"},
        {"equal to the last child: not inserted", "l(b,d,f)", "f2", 0, "f2 | l(b,d,f)"},
        {"into a list without children", "l", "x", 1, "l(x)"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            FOREST forest(row.forest);
            KNODE* item = forest.Add(row.item);
            // A refused item stays free, still held by the forest, and shows as a tree of its own:
            // d2 beside l(b,d,f).
            EXPECT_EQ(insert_sorted_child(item, forest["l"], by_letter), row.returned);
            EXPECT_EQ(forest.Describe(), QString(row.result));
            forest.ExpectCounts();
        }
        EXPECT_EQ(live_nodes(), 0);
    }

    KPTR<KNODE> item = new KNODE;
    // The test has set no language_error hook yet, so the failure arrives as already_reported with
    // the plain text.
    FAILURE failure = failure_of([&] { insert_sorted_child(item.get(), nullptr, by_letter); });
    EXPECT_EQ(failure.code, DIVUD_EXCEPTION::already_reported);
    EXPECT_EQ(failure.text, QString("No list!!"));

    // With the command language present, the error is its own.
    KNODE_HOOKS hooks;
    // The hook leaves by an exception of its own; the K prefix in the text proves that it was
    // called.
    hooks.language_error = [](const QString& text) { throw DIVUD_EXCEPTION("K: " + text, 0); };
    const HOOKS_SCOPE scope(hooks);
    failure = failure_of([&] { insert_sorted_child(item.get(), nullptr, by_letter); });
    EXPECT_EQ(failure.text, QString("K: No list!!"));
}

TEST_F(KnodeTest, WalksOverChildrenAndSiblings)
{
    // Static, so that the visit functions can use it without capturing anything. It keeps its
    // contents from row to row and is cleared before each.
    static QStringList visited;
    struct ROW {
        const char* name;
        KNODE_VISIT visit;
        int result;
        const char* seen;
        const char* after;
    } rows[] = {
        {"every child in order", [](KNODE* node, void*) { visited << name_of(node); return 0; }, 0, "a b c",
         "p(a,b,c)"},
        {"stops at the first non-zero answer and returns it",
         [](KNODE* node, void* argument) {
             visited << name_of(node);
             // The untyped argument is the pointer handed to for_each_child, here a QString
             // holding b. The 7 ends the walk, so c is not visited, and comes back as the result.
             return name_of(node) == *static_cast<QString*>(argument) ? 7 : 0;
         },
         7, "a b", "p(a,b,c)"},
        {"a visited node that is detached does not end the walk",
         [](KNODE* node, void*) {
             visited << name_of(node);
             // The detach clears the node's sibling links, so the walk cannot depend on them after
             // the visit; b and c must still be reached.
             node->Detach();
             return 0;
         },
         0, "a b c", "a | b | c | p"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        visited.clear();
        {
            FOREST forest("p(a,b,c)");
            QString stop = "b";
            EXPECT_EQ(for_each_child(row.visit, forest["p"], &stop), row.result);
            EXPECT_EQ(visited.join(' '), QString(row.seen));
            EXPECT_EQ(forest.Describe(), QString(row.after));
            forest.ExpectCounts();
        }
        EXPECT_EQ(live_nodes(), 0);
    }

    FOREST forest("p(a,b,c)");
    visited.clear();
    // The sibling walk starts with the given node itself and does not go back to a.
    EXPECT_EQ(for_each_sibling(rows[0].visit, forest["b"], nullptr), 0);
    EXPECT_EQ(visited.join(' '), QString("b c"));
    KPTR<KOBJ> plain = new KOBJ;
    // An object that is not a node, a null pointer and a node without children have nothing to
    // visit and give 0.
    EXPECT_EQ(for_each_child(rows[0].visit, plain.get(), nullptr), 0);
    EXPECT_EQ(for_each_child(rows[0].visit, nullptr, nullptr), 0);
    EXPECT_EQ(for_each_child(rows[0].visit, forest["a"], nullptr), 0);
    EXPECT_EQ(for_each_sibling(rows[0].visit, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------------------
// Archive form

namespace
{
// The class record of KNODE as an archive writes it: new class, schema 1, name.
const char* const knode_class = "ffff" "0100" "0500" "4b4e4f4445";

// A chain of nested nodes as archive bytes: each node's only child is the next one.
QByteArray nested_nodes(int depth)
{
    // The outermost node carries the class record, followed by the depth - 1 nodes inside it. Then
    // comes one null object for each node, closing the child lists from the innermost outwards:
    // depth 3 has 2 nested nodes and 3 closing objects.
    QByteArray hex = QByteArray(knode_class) + "0100";
    for (int i = 1; i < depth; ++i)
        hex += "0180" "0100";
    for (int i = 0; i < depth; ++i)
        hex += "0000";
    return QByteArray::fromHex(hex);
}
} // namespace

TEST_F(KnodeTest, ATreeWrittenAndReadBackHasTheSameChildrenInOrder)
{
    struct ROW {
        const char* name;
        const char* forest;
    } rows[] = {
        {"three levels", "r(a(a1,a2),b(b1(b11)),c)"},
        {"derived classes keep their class", "r(*a(b,*c),d)"},
        {"a node without children", "r"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MEMFILE file;
        QString written;
        {
            FOREST forest(row.forest);
            written = forest.Describe();
            // Declared after the forest, so the archive ends first, while the nodes it has written
            // still exist. The file is complete only once this scope is left.
            ARCHIVE archive(&file, ARCHIVE::store);
            archive.WriteObject(forest["r"]);
        }
        EXPECT_EQ(written, QString(row.forest));
        // The written nodes are gone, so what the reader delivers below was built from the bytes.
        EXPECT_EQ(live_nodes(), 0);

        file.Seek(0);
        KPTR<KNODE> root;
        {
            ARCHIVE reader(&file, ARCHIVE::load);
            // The root is taken into a KPTR before the reader ends, or it would be left as a
            // temporary. ReadObject is told to expect a KNODE, which is what the cast relies on.
            root = static_cast<KNODE*>(reader.ReadObject(SERIAL_CLASS_OF(KNODE)));
        }
        // Reading must use up the bytes exactly, or an object stored after the tree would be read
        // from the wrong place.
        EXPECT_EQ(file.BytesLeft(), 0);
        EXPECT_EQ(describe_run(root.get(), nullptr), written);
        // The tree holds its nodes and nothing else does; none waits on the temporary list.
        for (KNODE* node = root.get(); node; node = node->GetNode('n', false)) {
            EXPECT_FALSE(node->OnTempList());
            // The root has one more than its links, for the KPTR held by this test.
            EXPECT_EQ(node->RefCount(), links_on(node) + (node == root.get() ? 1 : 0));
        }
        // With the counts checked above, dropping this one reference must free the whole tree.
        root.Reset();
        EXPECT_EQ(live_nodes(), 0);
    }

    // The bytes: the schema word, each child as an object, then the null object; a node
    // without children writes just the schema and the null object.
    MEMFILE file;
    {
        KPTR<KNODE> node = new KNODE;
        node->Attach(new KNODE, 'e');
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteObject(node.get());
    }
    // The root's schema word is followed by its child, whose own schema word and null object come
    // before the null object that ends the root's list.
    EXPECT_EQ(bytes_of(file).toHex(), (QByteArray(knode_class) + "0100" "0180" "0100" "0000" "0000"));
}

TEST_F(KnodeTest, DamagedArchivesAreRefused)
{
    const QString bad_input = "Error in input file: bad KNODE";
    struct ROW {
        const char* name;
        QByteArray bytes;
        // There are two kinds of refusal. A row with none that is not accepted expects a
        // DIVUD_EXCEPTION with the bad_input text; a row with another value expects an
        // ARCHIVE_ERROR of that cause.
        ARCHIVE_ERROR::Cause cause;   // none: refused as bad input, unless accepted
        bool accepted;
    } rows[] = {
        {"a node that names itself as its child",
         QByteArray::fromHex(QByteArray(knode_class) + "0100" "0200"), ARCHIVE_ERROR::none, false},
        {"a child that names the node being read around it",
         QByteArray::fromHex(QByteArray(knode_class) + "0100" "0180" "0100" "0200"), ARCHIVE_ERROR::none, false},
        {"a child that names an earlier sibling",
         QByteArray::fromHex(QByteArray(knode_class) + "0100" "0180" "0100" "0000" "0300" "0000"),
         ARCHIVE_ERROR::none, false},
        {"a child that is not a node",
         QByteArray::fromHex(QByteArray(knode_class) + "0100" "ffff" "0100" "0400" "4b4f424a"),
         ARCHIVE_ERROR::badClass, false},
        {"the end of the children is missing",
         QByteArray::fromHex(QByteArray(knode_class) + "0100" "0180" "0100" "0000"), ARCHIVE_ERROR::endOfFile,
         false},
        {"nesting deeper than accepted", nested_nodes(KNODE::max_load_depth + 1), ARCHIVE_ERROR::none, false},
        // Read after the refusals, so that none of them may leave anything behind.
        {"nesting at the limit", nested_nodes(KNODE::max_load_depth), ARCHIVE_ERROR::none, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MEMFILE file;
        // The bytes belong to the table row, which outlives the file.
        file.Attach(row.bytes.constData(), row.bytes.size());
        {
            ARCHIVE reader(&file, ARCHIVE::load);
            try {
                // The KPTR lives inside the try block, so an accepted tree is released before the
                // temporary list is freed and the nodes are counted.
                KPTR<KNODE> root = static_cast<KNODE*>(reader.ReadObject(SERIAL_CLASS_OF(KNODE)));
                EXPECT_TRUE(row.accepted);
                int depth = 0;
                // In the accepted row each nested node is an only child, so following the first
                // children counts the levels.
                for (KNODE* node = root.get(); node; node = node->GetFirstChild())
                    ++depth;
                EXPECT_EQ(depth, KNODE::max_load_depth);
            } catch (const DIVUD_EXCEPTION& e) {
                EXPECT_FALSE(row.accepted);
                EXPECT_EQ(row.cause, ARCHIVE_ERROR::none);
                EXPECT_EQ(e.Code(), DIVUD_EXCEPTION::already_reported);
                EXPECT_EQ(e.Text(), bad_input);
            } catch (const ARCHIVE_ERROR& e) {
                EXPECT_FALSE(row.accepted);
                EXPECT_EQ(e.cause(), row.cause);
            }
        }
        // What was read before the refusal is a temporary once the archive ends, and goes
        // with the list.
        KOBJ::FreeTempList();
        EXPECT_EQ(live_nodes(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// The kept pre-order numbers

namespace
{
// Every node of every tree the forest holds, numbered by a fresh walk from its root.
QMap<QString, uint32_t> walked_numbers(const FOREST& forest)
{
    // Works from the links and uses none of the tree_order functions, so the two can be held
    // against each other. The trees of a parentless run are numbered separately, each from 0 at
    // its own root.
    QMap<QString, uint32_t> numbers;
    for (const QString& name : forest.Names()) {
        const KNODE* node = forest[name.toLatin1().constData()];
        const KNODE* root = node;
        while (root->GetParent())
            root = root->GetParent();
        uint32_t number = 0;
        // The continue below still runs ++number, so each step adds one and the break leaves the
        // number of steps taken. In r(a(b,c),d) the walk to c passes r, a and b and stops at 3.
        for (const KNODE* at = root; at; ++number) {
            if (at == node)
                break;
            if (at->GetFirstChild()) {
                at = at->GetFirstChild();
                continue;
            }
            // Climbs to the nearest node that has a next sibling, but not above the root. The
            // root's own siblings belong to other trees, so the walk ends there.
            while (at && at != root && !at->GetNext())
                at = at->GetParent();
            at = at && at != root ? at->GetNext() : nullptr;
        }
        numbers.insert(name, number);
    }
    return numbers;
}
} // namespace

TEST_F(KnodeTest, KeptNumbersMatchAFreshWalkAfterEveryKindOfChange)
{
    // Each step changes the forest at random and then asks some nodes (or none, so that
    // changes pile up past what the notes follow) for their numbers; every answer must be
    // what a fresh walk gives, and so must every node's once in a while.
    std::mt19937 random(20261214);
    FOREST forest("r(a(b,c),d(j,k(l)),m),e,f(g(n,o))");
    for (const char* name : {"h", "i", "p", "q"})
        forest.Add(name);
    const QStringList names = forest.Names();
    for (int step = 0; step < 4000; ++step) {
        KNODE* one = forest[names[random() % names.size()].toLatin1().constData()];
        KNODE* other = forest[names[random() % names.size()].toLatin1().constData()];
        // The failure is dropped: a refused attach is a step that should change nothing, and the
        // numbers must hold after it too.
        failure_of([&] { relink_at_random(random, one, other); });
        const QMap<QString, uint32_t> walked = walked_numbers(forest);
        const int asked = step % 50 == 0 ? int(names.size()) : int(random() % 3);
        for (int i = 0; i < asked; ++i) {
            const QString& name = step % 50 == 0 ? names[i] : names[random() % names.size()];
            const KNODE* node = forest[name.toLatin1().constData()];
            ASSERT_EQ(tree_order_of(node), walked[name])
                << name.toStdString() << " at step " << step << " in " << forest.Describe().toStdString();
        }
    }
    forest.Dismantle();
}

TEST_F(KnodeTest, KeptNumbersFollowLongRunsOfChangesAndOrderNodes)
{
    // A long field of children typed one by one before its last child and taken away again,
    // asked after each change, and the same with many changes between questions.
    KPTR<KNODE> root = new KNODE;
    KNODE* field = root->Attach(new KNODE, 'e');
    KNODE* end = field->Attach(new KNODE, 'e');
    KNODE* after = root->Attach(new KNODE, 'e');
    // The root is 0, field 1, end 2 and after 3.
    EXPECT_EQ(tree_order_of(after), 3u);
    std::vector<KNODE*> typed;
    for (int i = 0; i < 300; ++i) {
        // Mode l puts the new child directly before end, behind those typed earlier. It takes the
        // number end had, 2 + i, and end moves on to 3 + i.
        typed.push_back(end->Attach(new KNODE, 'l'));
        ASSERT_EQ(tree_order_of(typed.back()), uint32_t(2 + i)) << i;
        ASSERT_EQ(tree_order_of(end), uint32_t(3 + i)) << i;
    }
    EXPECT_EQ(tree_order_of(after), 303u);
    // The result is the distance between the two numbers, 302 - 1 = 301, or -1 when the first node
    // is null or not below the second.
    EXPECT_EQ(tree_order_below(end, field), 301);
    EXPECT_EQ(tree_order_below(after, field), -1);
    EXPECT_EQ(tree_order_below(nullptr, root.get()), -1);
    EXPECT_TRUE(tree_order_before(typed[10], typed[11]));
    // A parent comes before its children, and, as the last check shows, a node does not come
    // before itself.
    EXPECT_TRUE(tree_order_before(field, typed[0]));
    EXPECT_FALSE(tree_order_before(typed[11], typed[10]));
    EXPECT_FALSE(tree_order_before(end, end));
    // Taken away from the front, 200 changes with no question between them.
    for (int i = 0; i < 200; ++i)
        typed[size_t(i)]->Detach();
    // The first 200 were held by their links alone and are gone, so their pointers in typed must
    // not be used again. The 100 that remain take 2 to 101, which puts end at 102 and after at
    // 103.
    EXPECT_EQ(tree_order_of(typed[200]), 2u);
    EXPECT_EQ(tree_order_of(after), 103u);
    // A detached subtree numbers itself from its own root.
    KPTR<KNODE> held(field);
    // Without the reference in held, the field would be destroyed here together with its children.
    field->Detach();
    EXPECT_EQ(tree_order_of(field), 0u);
    // The field is 0 in its own tree and its 100 typed children take 1 to 100. The outer tree has
    // closed up, so after comes directly behind the root.
    EXPECT_EQ(tree_order_of(end), 101u);
    EXPECT_EQ(tree_order_of(after), 1u);
    // The two nodes are in different trees now.
    EXPECT_FALSE(tree_order_before(end, after));
    // Put back at the front with its numbering: the root's numbers take it in.
    root->Attach(field, 'd');
    // The field returns in front of after, so its numbers shift up by one and end goes from 101 to
    // 102. The tree gains 102 nodes ahead of after, which goes from 1 to 103.
    EXPECT_EQ(tree_order_of(field), 1u);
    EXPECT_EQ(tree_order_of(end), 102u);
    EXPECT_EQ(tree_order_of(after), 103u);
    // Takes all levels apart. The typed children and end go, as nothing but links held them; the
    // field itself stays until held ends.
    root->DetachSubtree();
}
