// The macro and system table's own rows, run as command text: the operator prompts
// through a scripted presenter, the status message, the list cursor, LIST objects and
// their text, dup, the tree commands on plain node trees, and the rows that accept
// their arguments and change nothing.
#include "klang/system_commands.h"

#include "core/errors.h"
#include "core/knode.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/list_object.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "support/language_support.h"

#include <gtest/gtest.h>

namespace
{
// The result of a program: its type and text, or error_type and the message.
constexpr int error_type = -1;

// What one program produced, copied out of the interpreter by Run. type holds either a KT value or
// error_type, and text then holds either the value's text or the error message. object is filled
// just when the result is KT::OBJ and is null otherwise.
struct OUTCOME {
    int type = KT::UNDEF;
    QString text;
    KPTR<KOBJ> object;
};

// Sets up the interpreter for each test with a scripted presenter in place of an operator. The
// document hooks are lambdas without captures, so the nodes they work on are static members. These
// outlive the fixture object, which is why TearDown has to clear them.
class SystemCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the hooks now in force and replaces three of them, so the remaining hooks
        // keep working. The untouched copy goes to m_saved_error_hooks, from which TearDown
        // restores it.
        ERROR_UI_HOOKS error_hooks = error_ui_hooks();
        m_saved_error_hooks = error_hooks;
        error_hooks.message_box = [](const QString&, int) {};
        error_hooks.status_text = [](const QString&) {};
        error_hooks.beep = nullptr;
        set_error_ui_hooks(error_hooks);
        install_kframe_error_hooks();
        install_pgm_hooks();
        install_compiler_hooks();
        install_evaluator();
        install_call_args_hooks();
        install_execute_executors();
        // An index left over from earlier code is dropped first, so that the lookups in the tests
        // see exactly the registered tables.
        destroy_command_index();
        create_command_index(registered_command_tables());
        // The presenter is a member of the fixture and is handed over by address. TearDown takes
        // it back before the fixture is destroyed, otherwise the interpreter would keep a dangling
        // pointer.
        set_presenter(&m_presenter);
    }
    void TearDown() override
    {
        set_presenter(nullptr);
        set_knode_hooks(KNODE_HOOKS());
        set_tree_command_hooks(TREE_COMMAND_HOOKS());
        // The static pointers would otherwise keep nodes of this test's tree alive and offer them
        // to the next test as its current and attach node.
        s_current = KPTR<KNODE>();
        s_attach = KPTR<KNODE>();
        ktest::reset_language_state();
        free_global_symbols();
        destroy_command_index();
        set_error_ui_hooks(m_saved_error_hooks);
    }

    // Runs a program and turns a DIVUD_EXCEPTION into an ordinary outcome with type error_type, so
    // a test can compare failures like values. Exceptions of other types pass through to the test
    // framework.
    static OUTCOME Run(const QString& text)
    {
        OUTCOME outcome;
        try {
            KVAL* result = execute_command_text(text);
            // Type, text and object are taken from the result at once, because the pointer refers
            // to a value held by the interpreter and the tests go on to run further programs.
            outcome.type = result->type;
            outcome.text = k_text(*result);
            if (result->type == KT::OBJ)
                outcome.object = k_object(*result);
        } catch (const DIVUD_EXCEPTION& e) {
            // Many tests run more programs after an expected error, so the interpreter is unwound
            // here and not left to TearDown.
            error_unwind(0);
            outcome.type = error_type;
            outcome.text = e.Text();
        }
        return outcome;
    }

    // A document stand-in: the current node and the attach node.
    static void InstallDocument()
    {
        // Two node hooks are set and the others keep their defaults. Both work on s_current, so a
        // test can place the current node before a program and read it back afterwards.
        KNODE_HOOKS hooks;
        hooks.current_node = [] { return s_current.get(); };
        hooks.set_current_node = [](KNODE* node) { s_current = node; };
        set_knode_hooks(hooks);
        TREE_COMMAND_HOOKS tree;
        tree.document_open = [] { return true; };
        tree.attach_node = [] { return s_attach.get(); };
        tree.set_attach_node = [](KNODE* node) { s_attach = node; };
        set_tree_command_hooks(tree);
    }

    static inline KPTR<KNODE> s_current;
    static inline KPTR<KNODE> s_attach;
    SCRIPTED_PRESENTER m_presenter;
    ERROR_UI_HOOKS m_saved_error_hooks;
};

// root
//   a
//     a1
//     a2
//   b
struct TREE {
    // Each node is held by its own pointer as well as by its links, so a test can still examine a
    // node after a command has taken it out of the tree.
    KPTR<KNODE> root{new KNODE};
    KPTR<KNODE> a{new KNODE};
    KPTR<KNODE> a1{new KNODE};
    KPTR<KNODE> a2{new KNODE};
    KPTR<KNODE> b{new KNODE};

    TREE()
    {
        // Attaching with 'e' appends after the children already there, so the order of these calls
        // gives the sibling order: a before b, and a1 before a2. The expected nodes in the tree
        // tests depend on it.
        root->Attach(a.get(), 'e');
        root->Attach(b.get(), 'e');
        a->Attach(a1.get(), 'e');
        a->Attach(a2.get(), 'e');
    }
    // A destructor body runs before the members are destroyed, so the links are taken apart while
    // the five pointers still hold their nodes.
    ~TREE() { root->DetachSubtree(); }
};

// ---------------------------------------------------------------------------------------
// The rows

TEST_F(SystemCommandsTest, RowsStandInTheMacroAndSystemTable)
{
    // The flags are written as in the command table, with the PT_ parameter kind and the CMD_
    // flags combined in one value. The loop below compares the two parts separately.
    const struct {
        const char* name;
        uint16_t flags;
    } rows[] = {
        {"listreset", CMD_VALUE | CMD_OWN_RESULT},
        {"message", CMD_VALUE | CMD_OWN_RESULT},
        {"message_box", CMD_VALUE | PT_TEXT},
        {"getstring", CMD_VALUE | PT_TEXT},
        {"getnum", CMD_VALUE | PT_ANY},
        {"sysdrive", CMD_SECRET | CMD_OWN_RESULT},
        {"kdrive", CMD_SECRET | CMD_OWN_RESULT},
        {"list", PT_OBJECT},
        {"dup", CMD_SECRET | CMD_VALUE | PT_OBJECT},
        {"tree", CMD_SECRET | PT_OBJECT},
        {"{", PT_OBJECT},
        {"}", PT_OBJECT},
        {"attach", CMD_SECRET | CMD_VALUE | CMD_OWN_RESULT},
        {"detach", CMD_SECRET | CMD_VALUE | CMD_OWN_RESULT},
        {"dump", CMD_SECRET | CMD_VALUE | CMD_OWN_RESULT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        KCOMMAND* command = command_index()->Find(QString::fromLatin1(r.name), 0);
        ASSERT_NE(command, nullptr);
        ASSERT_NE(command->row, nullptr);
        // A name can be in the index with a mere placeholder behind it, so finding the command is
        // not enough to show that its row is there.
        EXPECT_FALSE(command_index()->IsPlaceholder(command->row));
        // The mask 0xFFF8 clears the low three bits of the expected value, which leaves the CMD_
        // flags. For "list", which names PT_OBJECT alone, this demands that none of the three
        // flags is set.
        EXPECT_EQ(command->row->flags & (CMD_SECRET | CMD_VALUE | CMD_OWN_RESULT), r.flags & 0xFFF8);
        EXPECT_EQ(command->row->flags & PT_MASK, r.flags & PT_MASK);
        // These two flags are missing from the expected values, so the comparison above would not
        // notice them. None of the listed rows may carry either.
        EXPECT_EQ(command->row->flags & (CMD_UNDOABLE | CMD_STATEMENT), 0);
    }
    // Learn is there (the command dialog's prompt comes with the shell: its tests).
    KCOMMAND* learn = command_index()->Find(QStringLiteral("learn"), 0);
    ASSERT_NE(learn, nullptr);
    EXPECT_FALSE(command_index()->IsPlaceholder(learn->row));
    // The message names the undefined variable, which shows that the row's handler was reached and
    // looked at its argument.
    EXPECT_EQ(Run("learn $x_never_made").text, QString("Undefined symbol $x_never_made"));
}

// ---------------------------------------------------------------------------------------
// Operator prompts

TEST_F(SystemCommandsTest, MessageBoxReturnsTheKeywordOfTheAnswer)
{
    // The answers are used up in order by the first three message boxes. The later calls find the
    // script empty and so run as if no operator were present.
    m_presenter.box_answers = {MB_ANSWER_NO, MB_ANSWER_RETRY, 42};
    OUTCOME no = Run("message_box \"Save changes?\" buttons=yesno icon=question");
    EXPECT_EQ(no.type, KT::STRING);
    EXPECT_EQ(no.text, QString("no"));
    EXPECT_EQ(m_presenter.last_buttons, MB_BUTTONS_YESNO);
    EXPECT_EQ(m_presenter.last_icon, MB_ICON_QUESTION);

    // Here the button set and the icon are given without their parameter names, and must be
    // recognized just as buttons= and icon= are above.
    EXPECT_EQ(Run("message_box \"Disk full\" retrycancel stop").text, QString("retry"));
    EXPECT_EQ(m_presenter.last_icon, MB_ICON_STOP);
    // An answer without a keyword gives the empty keyword.
    EXPECT_EQ(Run("message_box \"odd\" okcancel").text, QString());
    // No icon was named in this call. The previous one left MB_ICON_STOP behind, so this value
    // shows that the default was really passed.
    EXPECT_EQ(m_presenter.last_icon, MB_ICON_INFORMATION);

    // Without a person: a notice answers nothing and reaches the status line; a question
    // takes its first button.
    EXPECT_EQ(Run("message_box \"Done\"").text, QString());
    EXPECT_EQ(m_presenter.statuses.last(), QString("Done"));
    // The first button of yesnocancel is "yes", hence that keyword without an answer in the
    // script.
    EXPECT_EQ(Run("message_box \"Replace?\" yesnocancel").text, QString("yes"));
    // The text is required: a call without arguments is an error, not an empty box.
    EXPECT_EQ(Run("message_box").type, error_type);
}

TEST_F(SystemCommandsTest, MessageShowsItsItemsLiterally)
{
    // The items are joined with single blanks, and the %d inside the last one must come out
    // unchanged, which it would not if the text were used as a format string.
    EXPECT_EQ(Run("message \"Frame\" 12 \"at 50%d\"").type, KT::UNDEF);
    // Comparing the whole list also shows that the command sent one status text and no more.
    EXPECT_EQ(m_presenter.statuses, QStringList{"Frame 12 at 50%d"});
    EXPECT_EQ(current_message_text(), QString("Frame 12 at 50%d"));
    // Without items the command still sends a text, an empty one, which replaces the message shown
    // before.
    Run("message");
    EXPECT_EQ(m_presenter.statuses.last(), QString());
}

TEST_F(SystemCommandsTest, GetstringAnswersOrLeavesTheResultEmpty)
{
    // An empty optional stands for a cancelled prompt, which differs from an empty script: the
    // third call below has no entry left and gets its initial text.
    m_presenter.string_answers = {QString("Anna"), std::nullopt};
    OUTCOME typed = Run("getstring \"Your name\" init=\"Bo\"");
    EXPECT_EQ(typed.type, KT::STRING);
    EXPECT_EQ(typed.text, QString("Anna"));
    // No title was given, so the dialog carries the command's own name.
    EXPECT_EQ(m_presenter.last_title, QString("getstring"));

    EXPECT_EQ(Run("getstring title=\"Who\"").type, KT::UNDEF);   // cancelled
    // Just the title was given, so the prompt falls back to its default text.
    EXPECT_EQ(m_presenter.asked.last(), QString("string: Enter a text string"));
    EXPECT_EQ(m_presenter.last_title, QString("Who"));

    // Headless: the initial text.
    EXPECT_EQ(Run("getstring \"x\" \"kept\"").text, QString("kept"));
}

TEST_F(SystemCommandsTest, GetnumConvertsAndClipsTheAnswer)
{
    const struct {
        const char* name;
        const char* program;
        // An empty optional means that the operator cancels, and the result is then KT::UNDEF
        // whatever type was asked for.
        std::optional<double> answer;
        int type;
        // The text shows the type as well: a real with no fraction keeps its point, so 80 clipped
        // to 50 reads "50.", while an integer reads "5". An answer of 1e12 does not fit an integer
        // and is held at 2147483647 instead of wrapping.
        const char* text;
    } cases[] = {
        {"float", "getnum \"Speed\" 1 0 10", 3.25, KT::DOUBLE, "3.25"},
        {"integer rounds to nearest", "getnum type=integer", 3.6, KT::INT, "4"},
        {"integer rounds halves away", "getnum minimum=-10 type=integer", -2.5, KT::INT, "-3"},
        {"rounded is a real", "getnum type=rounded", 2.5, KT::DOUBLE, "2.5"},
        {"clip to the maximum", "getnum maximum=50 -clip", 80.0, KT::DOUBLE, "50."},
        {"clip to the minimum", "getnum minimum=5 -clip type=integer", -1.0, KT::INT, "5"},
        {"huge integer is held", "getnum type=integer", 1e12, KT::INT, "2147483647"},
        {"cancel", "getnum", std::nullopt, KT::UNDEF, ""},
        {"headless takes the initial value", "getnum init=7", 0.0, KT::DOUBLE, "7."},
        {"inverted range", "getnum minimum=10 maximum=1", 5.0, error_type, "maximum must not be less than minimum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An answer that a case did not use must not be taken by the next one.
        m_presenter.number_answers.clear();
        // The case without an operator needs an empty script, so the 0.0 in its row is not used.
        // It is picked out by name, so renaming the row means changing this text too; string_view
        // compares the characters, not the pointers.
        if (std::string_view(c.name) != "headless takes the initial value")
            m_presenter.number_answers.push_back(c.answer);
        const OUTCOME outcome = Run(QString::fromUtf8(c.program));
        EXPECT_EQ(outcome.type, c.type);
        // For errors the expected text is a part of the message, so whatever else the message
        // contains doesn't matter. Values have to match in full.
        if (c.type == error_type)
            EXPECT_TRUE(outcome.text.contains(QString::fromUtf8(c.text))) << qPrintable(outcome.text);
        else
            EXPECT_EQ(outcome.text, QString::fromUtf8(c.text));
    }
    // What the dialog is given.
    m_presenter.number_answers = {1.0};
    // The arguments stand in the order prompt, initial value, minimum, maximum, increment, type
    // and title. Each number differs from the others, so two swapped fields would show in the
    // checks below.
    Run("getnum \"\" 2 -5 5 0.5 integer -clip \"Pick\"");
    const NUMBER_REQUEST& request = m_presenter.last_number_request;
    EXPECT_EQ(request.prompt, QString("Enter a number"));
    EXPECT_EQ(request.title, QString("Pick"));
    EXPECT_EQ(request.initial, 2);
    EXPECT_EQ(request.minimum, -5);
    EXPECT_EQ(request.maximum, 5);
    EXPECT_EQ(request.increment, 0.5);
    EXPECT_EQ(request.type, NUMBER_INTEGER);
    EXPECT_TRUE(request.clip);
}

// ---------------------------------------------------------------------------------------
// Accepted and ignored; the list cursor

TEST_F(SystemCommandsTest, DrivesAndDumpAcceptTheirArgumentsAndChangeNothing)
{
    // The checks demand just that each form is accepted, with or without arguments, and leave the
    // type of the result open.
    for (const char* program : {"sysdrive \"/mnt/x\"", "kdrive", "kdrive \"d:\\macros\"", "dump 5", "dump \"t\" -node"}) {
        SCOPED_TRACE(program);
        const OUTCOME outcome = Run(QString::fromUtf8(program));
        EXPECT_NE(outcome.type, error_type) << qPrintable(outcome.text);
    }
    // None of the five programs may have put a prompt to the operator.
    EXPECT_TRUE(m_presenter.asked.isEmpty());
}

TEST_F(SystemCommandsTest, ListresetRewindsTheCallersList)
{
    // With the items 4 and 9, $a is 4 and $b is 9. After listreset the next @listnext gives the
    // first item again, so $c is 4 and the result is 4 * 100 + 9 * 10 + 4 = 494.
    const OUTCOME outcome = Run("command lr\n"
                                "parameter $items -list\n"
                                "$a = @listnext\n"
                                "$b = @listnext\n"
                                "listreset\n"
                                "$c = @listnext\n"
                                "return $a * 100 + $b * 10 + $c\n"
                                "end\n"
                                "lr 4 9");
    EXPECT_EQ(outcome.text, QString("494"));
    // Without a list anywhere it does nothing.
    EXPECT_NE(Run("listreset").type, error_type);
}

// ---------------------------------------------------------------------------------------
// LIST objects

TEST_F(SystemCommandsTest, ListBuildsCheckedLists)
{
    const struct {
        const char* name;
        const char* program;
        // The number of places in the list: the number of items, or the count= value where one is
        // given. "list 1 2 count=5" has two items and five places.
        int capacity;         // -1: an error
        bool homogeneous;
        bool size_given;
        const char* error;
    } cases[] = {
        {"numbers", "list 1 2 3", 3, true, false, ""},
        {"with a size", "list 1 2 count=5", 5, true, true, ""},
        {"mixed types allowed", "list 1 \"a\" 2.5 type=heterogeneous", 3, false, false, ""},
        {"objects of one class", "list (list 1) (list 2)", 2, true, false, ""},
        {"no items", "list", -1, false, false, "no list provided?"},
        {"size too small", "list 1 2 3 count=2", -1, false, false, "more than 'size' items in list"},
        {"negative size", "list 1 count=-4", -1, false, false, "more than 'size' items in list"},
        {"mixed types refused", "list 1 \"a\"", -1, false, false, "items in list are not all the same type"},
        {"huge size", "list 1 count=2000000000", -1, false, false, "no room for list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OUTCOME outcome = Run(QString::fromUtf8(c.program));
        // A negative capacity marks a row that must fail, and the expectations about the list
        // itself are then skipped.
        if (c.capacity < 0) {
            EXPECT_EQ(outcome.type, error_type);
            EXPECT_TRUE(outcome.text.contains(QString::fromUtf8(c.error))) << qPrintable(outcome.text);
            continue;
        }
        ASSERT_EQ(outcome.type, KT::OBJ) << qPrintable(outcome.text);
        const auto* list = dynamic_cast<const LIST*>(outcome.object.get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Capacity(), c.capacity);
        EXPECT_EQ(list->IsHomogeneous(), c.homogeneous);
        EXPECT_EQ(list->SizeGiven(), c.size_given);
        // One comparison covers both kinds of row. With count=5 and two items the last place,
        // Item(4), is still undefined; without a count the last place holds a real item.
        EXPECT_EQ(list->Item(c.capacity - 1)->type == KT::UNDEF, c.size_given);
        // The index one past the last place gives a null pointer, so a caller can detect the end
        // of the list.
        EXPECT_EQ(list->Item(c.capacity), nullptr);
    }

    // Objects of different classes in a homogeneous list name the odd one's class.
    TREE tree;
    // With a as the current node, the bare dup in the programs below yields a node. That puts two
    // different classes, a LIST and a node, into one list.
    s_current = tree.a;
    InstallDocument();
    const OUTCOME odd = Run("list (list 1) (dup)");
    EXPECT_EQ(odd.type, error_type);
    EXPECT_TRUE(odd.text.contains("items in list are not all")) << qPrintable(odd.text);
    EXPECT_TRUE(odd.text.contains("K-objects")) << qPrintable(odd.text);
    // The same two items are accepted once the list is declared heterogeneous, so the refusal
    // above comes from the type check alone.
    EXPECT_EQ(Run("list (list 1) (dup) type=heterogeneous").type, KT::OBJ);
}

TEST_F(SystemCommandsTest, ListTextRebuildsTheList)
{
    const struct {
        const char* program;
        // Options come before the items in the written text, wherever the program had them. A
        // homogeneous list without a given size is written without options, and an item containing
        // a blank is quoted again.
        const char* text;
    } cases[] = {
        {"obj2str (list 1 2 3)", "list 1 2 3"},
        {"obj2str (list 1 \"two words\" 2.5 type=heterogeneous)", "list type=heterogeneous 1 \"two words\" 2.5"},
        {"obj2str (list 7 count=3)", "list count=3 7"},
        {"$l = list 4 5; obj2str $l", "list 4 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const OUTCOME first = Run(QString::fromUtf8(c.program));
        EXPECT_EQ(first.text, QString::fromUtf8(c.text));
        // The text builds an equal list.
        const OUTCOME again = Run(QStringLiteral("obj2str (%1)").arg(first.text));
        // Comparing the two texts checks the round trip without looking inside the list: an option
        // or item lost on the way would change the second text.
        EXPECT_EQ(again.text, first.text);
    }
}

// ---------------------------------------------------------------------------------------
// dup

TEST_F(SystemCommandsTest, DupClonesTheObjectOrTheCurrentNode)
{
    TREE tree;
    InstallDocument();
    s_current = tree.a;
    const OUTCOME copy = Run("dup");
    ASSERT_EQ(copy.type, KT::OBJ) << qPrintable(copy.text);
    auto* node = dynamic_cast<KNODE*>(copy.object.get());
    ASSERT_NE(node, nullptr);
    // The result has to be a new node outside the tree, not the current node itself, so a script
    // can attach it elsewhere.
    EXPECT_NE(node, tree.a.get());
    EXPECT_FALSE(node->IsLinked());

    // Objects that cannot be copied give null; an explicit null too.
    EXPECT_EQ(Run("dup (list 1 2)").text, QString("0"));
    // The expected value comes from @null itself, so the test does not fix the word that vartype
    // uses for it.
    EXPECT_EQ(Run("vartype (dup @null)").text, Run("vartype @null").text);
    // Without a current node there is nothing to copy.
    s_current = KPTR<KNODE>();
    // A null object reads as "0" in text form, and this is how the tests recognize one.
    EXPECT_EQ(Run("dup").text, QString("0"));
}

// ---------------------------------------------------------------------------------------
// Tree commands

TEST_F(SystemCommandsTest, TreeMovesTheCurrentNode)
{
    TREE tree;
    InstallDocument();
    const struct {
        const char* name;
        // Start and expected nodes are compared by address. In pre-order the tree reads root, a,
        // a1, a2, b, so the node after a2 is b, and with -wrap the one after b is root.
        KNODE* start;
        const char* program;
        KNODE* expected;
    } cases[] = {
        {"down", tree.root.get(), "tree down", tree.a.get()},
        {"end", tree.a.get(), "tree end", tree.a2.get()},
        {"brace opens to the last child", tree.root.get(), "{", tree.b.get()},
        {"brace closes to the parent", tree.a1.get(), "}", tree.a.get()},
        {"up from the root stays", tree.root.get(), "tree up", tree.root.get()},
        {"right", tree.a1.get(), "tree right", tree.a2.get()},
        {"right at the end stays", tree.a2.get(), "tree right", tree.a2.get()},
        {"right wraps", tree.a2.get(), "tree right -wrap", tree.a1.get()},
        {"left wraps", tree.a.get(), "tree left -wrap", tree.b.get()},
        {"home", tree.a2.get(), "tree home", tree.root.get()},
        {"first sibling", tree.a2.get(), "tree a", tree.a1.get()},
        {"last sibling", tree.a.get(), "tree z", tree.b.get()},
        {"next in pre-order", tree.a2.get(), "tree next", tree.b.get()},
        {"next wraps to the root", tree.b.get(), "tree next -wrap", tree.root.get()},
        {"previous in pre-order", tree.b.get(), "tree previous", tree.a2.get()},
        {"value-type names name no class", tree.root.get(), "tree down type=OBJECT", tree.a.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The commands move the current node, so each case sets its own start and does not depend
        // on where the previous one ended.
        s_current = c.start;
        const OUTCOME outcome = Run(QString::fromUtf8(c.program));
        ASSERT_EQ(outcome.type, KT::OBJ) << qPrintable(outcome.text);
        // The command both returns the node it reached and makes it current. Where there is no way
        // to go, as with "tree up" at the root, both are the starting node.
        EXPECT_EQ(outcome.object.get(), c.expected);
        EXPECT_EQ(s_current.get(), c.expected);
    }

    // A start node given as an argument; select makes it current.
    s_current = tree.root;
    // The copy of the root is a separate node, so finding it as the current node shows that the
    // argument was used and not the old position.
    const OUTCOME selected = Run("$n = dup; tree select $n");
    EXPECT_EQ(selected.object.get(), s_current.get());
    EXPECT_NE(s_current.get(), tree.root.get());
    // Anything but a node is refused.
    const OUTCOME refused = Run("tree down (list 1)");
    EXPECT_EQ(refused.type, error_type);
    EXPECT_TRUE(refused.text.contains("Node required")) << qPrintable(refused.text);
    // Without a current node there is nowhere to go.
    s_current = KPTR<KNODE>();
    // The result is a null object and not an error, so a script can test for it.
    EXPECT_EQ(Run("tree down").text, QString("0"));
    EXPECT_EQ(Run("{").text, QString("0"));
}

TEST_F(SystemCommandsTest, AttachLinksUnderTheAttachNode)
{
    TREE tree;
    InstallDocument();

    // Without an attach node: the current node becomes the attach node.
    s_current = tree.b;
    // TearDown cleared s_attach after the last test, so there is no attach node yet. The copy of b
    // goes under b itself, the current node, and b is then remembered as the attach node.
    ASSERT_NE(Run("$n = dup; attach $n").type, error_type);
    ASSERT_NE(tree.b->GetFirstChild(), nullptr);
    EXPECT_EQ(s_attach.get(), tree.b.get());
    KNODE* attached = tree.b->GetFirstChild();

    // With one: the node becomes its last child.
    s_current = tree.a;
    // $n still refers to the copy linked under b. As the second argument it takes the place of the
    // remembered attach node.
    Run("$m = dup; attach $m $n");
    EXPECT_EQ(attached->GetLastChild()->GetParent(), attached);

    // Insert puts the node between the attach node and its parent.
    s_current = tree.a1;
    // "tree select" without a node yields the current one, a1, which serves as the attach node.
    // The copy moves in above it: a, then the copy, then a1. As a1 was the first child of a, the
    // copy takes over that place.
    Run("$k = dup; attach $k (tree select) -insert");
    KNODE* inserted = tree.a1->GetParent();
    ASSERT_NE(inserted, nullptr);
    EXPECT_NE(inserted, tree.a.get());
    EXPECT_EQ(inserted->GetParent(), tree.a.get());
    EXPECT_EQ(tree.a->GetFirstChild(), inserted);

    // Tree faults are the operator's errors.
    const struct {
        // The second program relies on the variables left by the runs above: $m is already a child
        // of $n, so attaching $n under $m would close a loop.
        const char* program;
        const char* error;
    } faults[] = {
        {"$s = dup; attach $s $s", "Attach failed: can't attach node to itself"},
        {"attach $n $m", "Attach failed"},
        {"attach (list 1)", "Node required"},
        {"$t = dup; attach $t (list 1)", "Node required"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.program);
        const OUTCOME outcome = Run(QString::fromUtf8(f.program));
        EXPECT_EQ(outcome.type, error_type);
        EXPECT_TRUE(outcome.text.contains(QString::fromUtf8(f.error))) << qPrintable(outcome.text);
        // The setting has to read false again after each failure, including those raised in the
        // middle of an attach.
        EXPECT_FALSE(attach_error_report());
    }

    // A null node attaches nothing; without a document nothing happens either.
    EXPECT_NE(Run("attach @null").type, error_type);
    set_tree_command_hooks(TREE_COMMAND_HOOKS());
    s_current = tree.b;
    // The copy $n attached at the start is still under b, so b already has a child here.
    const int children = tree.b->GetFirstChild() ? 1 : 0;
    Run("$u = dup; attach $u");
    EXPECT_EQ(tree.b->GetFirstChild() != nullptr, children != 0);
    // First and last child being the same node means that b still has one child. Had $u been
    // attached, it would be a second one and the two would differ.
    EXPECT_EQ(tree.b->GetFirstChild(), tree.b->GetLastChild());
}

TEST_F(SystemCommandsTest, DetachRemovesTheNodeItsChildrenOrBoth)
{
    const struct {
        const char* name;
        const char* program;
        // Detaching a with its children leaves just b under the root, and a keeps a1 and a2.
        // Detaching a alone moves a1 and a2 up to the root, which gives three.
        int root_children;   // children of the root afterwards (a, b; or a1, a2, b)
        int a_children;
    } cases[] = {
        {"all (the default)", "detach", 1, 2},
        {"the node alone", "detach what=node", 3, 0},
        {"the children", "detach what=children", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The command changes the links, so each case builds its own tree.
        TREE tree;
        InstallDocument();
        s_current = tree.a;
        const OUTCOME outcome = Run(QString::fromUtf8(c.program));
        ASSERT_NE(outcome.type, error_type) << qPrintable(outcome.text);
        int count = 0;
        for (KNODE* n = tree.root->GetFirstChild(); n; n = n->GetNext())
            ++count;
        EXPECT_EQ(count, c.root_children);
        count = 0;
        for (KNODE* n = tree.a->GetFirstChild(); n; n = n->GetNext())
            ++count;
        EXPECT_EQ(count, c.a_children);
        // Lets go of the node before the tree of this case is destroyed at the end of the loop
        // body, so the static pointer doesn't carry it into the next case.
        s_current = KPTR<KNODE>();
    }
    // A null node and a detached node are left alone.
    EXPECT_NE(Run("detach @null").type, error_type);
    TREE tree;
    InstallDocument();
    s_current = tree.a;
    Run("detach");
    EXPECT_NE(Run("detach").type, error_type);
    // After both runs a must still be outside the tree; the second detach may neither fail nor
    // link it again.
    EXPECT_FALSE(tree.a->IsLinked());
}
} // namespace
