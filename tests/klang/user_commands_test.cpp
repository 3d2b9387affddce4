// User commands as programs meet them: the command statement, the lists by scope and their
// searches, redefinition, recursion with separate locals, free, and the command text that
// re-creates a user command.
#include "klang/user_commands.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// Runs short K programs through the fixture's Run and compares the text of their last value, or
// the end of the error message, with what is expected. Where text can't show an effect, the tests
// go on to the lists, flags, scopes and instance counts that the definitions left. Definitions
// outlive the Run that made them, so later calls in a test rely on earlier ones, and the order of
// the Run calls matters.
class UserCommandsTest : public ktest::UserProgramTest {
protected:
    // Walks the children of the list head, so the names come in list order. A null head gives an
    // empty result, just like a list without commands. The cast is unchecked, so pass only lists
    // whose nodes are KCOMMAND.
    static QStringList Names(const KNODE* list)
    {
        QStringList names;
        for (const KNODE* node = list ? list->GetFirstChild() : nullptr; node; node = node->GetNext())
            names << static_cast<const KCOMMAND*>(node)->Name();
        return names;
    }
};

struct PROGRAM_CASE {
    const char* what;
    const char* program;
    // Only ProgramsCallUserCommands uses the "error: " prefix, since it mixes values and failures;
    // in the refusal tables every row must fail, so they hold the bare end of the message.
    const char* result;   // the value of the last statement, or "error: ..." (the message's end)
};

// The closing 1 gives the run a known value, which shows that all four definitions were accepted.
// In fact, $m must survive the inner call: with one shared $m, the last value set would be 2 and
// fact 5 would give 1*2*2*2*2 = 16 instead of 120.
const char* const definitions =
    "command add\nparameter $a default=1\nparameter $b default=10\nreturn $a + $b\nend\n"
    "command fact\nparameter $n\nif $n <= 1\nreturn 1\nend\n$m = $n\n$r = fact ($n - 1)\nreturn $m * $r\nend\n"
    "command third\nreturn $3\nend\n"
    "command sw\nparameter $on type=switch\nreturn $on\nend\n1";

TEST_F(UserCommandsTest, ProgramsCallUserCommands)
{
    ASSERT_EQ(Run(definitions), "1");
    // With the defaults 1 and 10, "add 5" replaces only $a (5 + 10 = 15) and "add b=2" only $b (1
    // + 2 = 3). The command third declares no parameters and reads its third value as $3.
    const PROGRAM_CASE cases[] = {
        {"both defaults", "add", "11"},
        {"positional value", "add 5", "15"},
        {"keyword value", "add b=2", "3"},
        {"recursion keeps each call's locals", "fact 5", "120"},
        {"positional parameters", "third 1 2 7", "7"},
        {"switch without default is 0", "sw", "0"},
        {"switch option", "sw -on", "1"},
        {"name in capitals", "ADD 1 1", "2"},
        {"unknown command", "nosuch_command 1", "error: Command 'nosuch_command' not found"},
        {"too many values", "add 1 2 3", "error: unexpected positional parameter"},
    };
    for (const PROGRAM_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const QString result = Run(QString::fromUtf8(c.program));
        // Start and end are tested separately, so any text between them is ignored. The + 7 below
        // skips the seven characters of "error: " and must change with that prefix.
        if (QByteArray(c.result).startsWith("error: "))
            EXPECT_TRUE(result.startsWith("error: ") && result.endsWith(QString::fromUtf8(c.result + 7)))
                << result.toStdString();
        else
            EXPECT_EQ(result.toStdString(), c.result);
    }
}

TEST_F(UserCommandsTest, CommandStatementRefusals)
{
    // The reserved-name check has to ignore case to refuse WHILE. A definition inside a plain if
    // block gets the same message as one inside another command.
    const PROGRAM_CASE cases[] = {
        {"name of a variable", "command $x\nend", "Function name required"},
        {"name of a system variable", "command @x\nend", "Function name required"},
        {"built-in name in capitals", "command WHILE\nend", "Reserved command name"},
        {"nested definition", "command outer1\ncommand inner1\nend\nend", "illegal nested command"},
        {"definition inside a block", "if 1\ncommand inner2\nend\nend", "illegal nested command"},
        {"body without end", "command open1\nreturn 1", "no corresponding 'end'"},
    };
    for (const PROGRAM_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const QString result = Run(QString::fromUtf8(c.program));
        EXPECT_TRUE(result.startsWith("error: ") && result.endsWith(QString::fromUtf8(c.result)))
            << result.toStdString();
    }
    // A refused definition leaves nothing behind.
    EXPECT_EQ(find_command("inner2"), nullptr);
    EXPECT_EQ(find_command("$x"), nullptr);
}

TEST_F(UserCommandsTest, RedefinitionKeepsOnlyTheSecond)
{
    EXPECT_EQ(Run("command val\nreturn 1\nend\ncommand val\nreturn 2\nend\nval"), "2");
    // One entry in the list shows that the second definition replaced the first, rather than
    // merely hiding it from the search.
    EXPECT_EQ(Names(head_cmdlist(SCOPE_GLOBAL)), QStringList{"val"});
    EXPECT_EQ(Run("val"), "2");
}

TEST_F(UserCommandsTest, BodyOfValuesOnlyIsAValueCommand)
{
    // The unknown name in noisy does not stop its definition, because the body is not run here; it
    // only keeps the command from counting as a value command.
    ASSERT_EQ(Run("command pure\nparameter $x\nreturn $x + 1\nend\ncommand noisy\nnosuch_thing\nend\n1"), "1");
    KCOMMAND* pure = find_command("pure");
    KCOMMAND* noisy = find_command("noisy");
    ASSERT_TRUE(pure && noisy);
    EXPECT_TRUE(pure->RowFlags() & CMD_VALUE);
    EXPECT_FALSE(noisy->RowFlags() & CMD_VALUE);
}

TEST_F(UserCommandsTest, DefinitionScopeFollowsTheProgram)
{
    // The command bar and internal text define globally.
    ASSERT_EQ(Run("command from_bar\nreturn 5\nend\n1"), "1");
    EXPECT_NE(find_command_in_scope("from_bar", SCOPE_GLOBAL, 0), nullptr);

    // The macro editor's program keeps its definitions to itself and the programs it
    // calls; the global option overrides.
    KFRAME* caller = current_kframe();
    // Compiling registers the commands but does not run the program yet. $seen is global so that
    // the result of local_one can still be read after the program's frame is gone.
    KFRAME* frame = compile_command(
        "global $seen\ncommand local_one\nreturn 7\nend\ncommand shared_one -global\nreturn 8\nend\n$seen = local_one",
        PGM_MACRO_EDITOR);
    PGM* program = frame_program(frame);
    ASSERT_NE(program, nullptr);
    // This has to come before run_until_frame: once the program has ended, its local command can
    // no longer be found.
    EXPECT_EQ(Names(program->local_commands.get()), QStringList{"local_one"});
    run_until_frame(caller);
    EXPECT_EQ(find_command_in_scope("local_one", SCOPE_GLOBAL, 0), nullptr);
    EXPECT_EQ(find_command("local_one"), nullptr);
    EXPECT_NE(find_command_in_scope("shared_one", SCOPE_GLOBAL, 0), nullptr);
    // The 7 proves that the program could call local_one itself, although the searches above no
    // longer find it.
    EXPECT_EQ(Run("$seen"), "7");
}

TEST_F(UserCommandsTest, ListSearchByDirection)
{
    ASSERT_EQ(Run("command b2\nend\ncommand b10\nend\ncommand d\nend\n1"), "1");
    const KNODE* list = head_cmdlist(SCOPE_GLOBAL);
    // Natural order: digit runs by value.
    EXPECT_EQ(Names(list), (QStringList{"b2", "b10", "d"}));
    // Direction 0 wants the exact name, 1 and -1 also accept the nearest name after or before it,
    // and 2 and -2 skip the name itself. So "c", which is not in the list, gives d with 1 and b10
    // with -1, while "b10" gives d with 2 and b2 with -2.
    struct {
        const char* name;
        int direction;
        const char* found;   // "" none
    } cases[] = {
        {"b10", 0, "b10"}, {"B10", 0, "b10"}, {"c", 0, ""},     {"b10", 1, "b10"}, {"b10", 2, "d"},
        {"b10", -1, "b10"}, {"b10", -2, "b2"}, {"c", 1, "d"},   {"c", -1, "b10"},  {"e", 2, ""},
        {"e", -2, "d"},     {"a", -1, ""},     {"d", 2, ""},    {"b2", -2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.name).arg(c.direction).toStdString());
        KCOMMAND* found = find_in_command_list(list, c.name, c.direction);
        EXPECT_EQ(found ? found->Name().toStdString() : std::string(), c.found);
    }
    EXPECT_EQ(find_in_command_list(nullptr, "b2", 0), nullptr);
    // Stepping names in the command bar meets the user commands among the built-in ones.
    EXPECT_EQ(find_command_row("b10", 0)->command, find_command("b10"));
}

TEST_F(UserCommandsTest, ListsAndScopes)
{
    EXPECT_NE(head_cmdlist(SCOPE_GLOBAL), nullptr);
    EXPECT_NE(head_cmdlist(SCOPE_K_PROGRAM), nullptr);
    EXPECT_NE(head_cmdlist(SCOPE_GLOBAL), head_cmdlist(SCOPE_K_PROGRAM));
    EXPECT_EQ(head_cmdlist(SCOPE_LOCAL), nullptr);   // the bottom frame runs no program
    // A scope number outside the known ones throws, whereas the local scope without a program just
    // gives null.
    EXPECT_THROW(head_cmdlist(3), DIVUD_EXCEPTION);
    EXPECT_EQ(definition_scope(), SCOPE_LOCAL);

    // The constructor puts the name in lower case, and the search below finds it from capitals as
    // well.
    KPTR<KCOMMAND> loaded(new KCOMMAND("Loaded_File", "", nullptr));
    EXPECT_EQ(loaded->Name(), "loaded_file");
    add_user_command(loaded.get(), SCOPE_K_PROGRAM);
    EXPECT_EQ(loaded->row->scope, SCOPE_K_PROGRAM);
    EXPECT_EQ(find_command("LOADED_FILE"), loaded.get());
    KPTR<KCOMMAND> twin(new KCOMMAND("loaded_file", "", nullptr));
    // Adding directly refuses a second command of the same name in the scope, unlike the command
    // statement, which replaces the earlier one.
    EXPECT_THROW(add_user_command(twin.get(), SCOPE_K_PROGRAM), DIVUD_EXCEPTION);

    // The loaded K programs go when the bottom frame is current again.
    kframe_push();
    // The bottom frame is already current, so a frame is pushed first; only popping it makes the
    // return to the bottom frame that empties the list.
    kframe_pop();
    EXPECT_TRUE(Names(head_cmdlist(SCOPE_K_PROGRAM)).isEmpty());
    EXPECT_EQ(find_command("loaded_file"), nullptr);
}

TEST_F(UserCommandsTest, FreeCommandsAndVariables)
{
    ASSERT_EQ(Run("command gone\nreturn 3\nend\n$keep = 4\ngone"), "3");
    EXPECT_EQ(Run("free gone\n1"), "1");
    EXPECT_TRUE(Run("gone").endsWith("Command 'gone' not found"));
    EXPECT_EQ(Run("$keep"), "4");
    EXPECT_EQ(Run("free $keep\n1"), "1");
    // Reading a freed variable gives empty text and no error, unlike calling a freed command.
    EXPECT_EQ(Run("$keep"), "");

    // The quoted word is refused for its form: free wants a bare command or variable name, not a
    // string holding one.
    const PROGRAM_CASE refusals[] = {
        {"a number", "free 12", "Command or variable required"},
        {"a quoted word", "free \"gone\"", "Command or variable required"},
        {"a built-in command", "free while", "Built-in command 'while' can't be freed"},
    };
    for (const PROGRAM_CASE& c : refusals) {
        SCOPED_TRACE(c.what);
        const QString result = Run(QString::fromUtf8(c.program));
        EXPECT_TRUE(result.startsWith("error: ") && result.endsWith(QString::fromUtf8(c.result)))
            << result.toStdString();
    }

    ASSERT_EQ(Run("command one1\nend\ncommand two2\nend\n1"), "1");
    EXPECT_EQ(Run("free -commands\n1"), "1");
    EXPECT_TRUE(Names(head_cmdlist(SCOPE_GLOBAL)).isEmpty());
}

TEST_F(UserCommandsTest, FreeParamsBringsBackDeclaredDefaults)
{
    ASSERT_EQ(Run("command kept\nparameter $v default=5\nreturn $v\nend\nkept"), "5");
    // The pointer is used again after free -params, so that option must reset the parameter in
    // place and keep the command and its parameters alive.
    KPARAM* param = find_command("kept")->FirstParam();
    k_set_int(9, param->value);   // as a call or the dialog leaves it
    k_set_int(9, param->dialog_value);
    // A stored value wins over the declared default of 5, so a call without arguments returns 9.
    EXPECT_EQ(Run("kept"), "9");
    EXPECT_EQ(Run("free -params\nkept"), "5");
    EXPECT_EQ(param->dialog_value.type, KT::UNDEF);
}

TEST_F(UserCommandsTest, RecursiveCommandsGoWhenFreed)
{
    // Counting from a baseline keeps commands that exist already out of the comparison.
    const int before = KCOMMAND::kclass_KCOMMAND.instance_count;
    // The body of down calls down itself, so a reference held by its own compiled code could keep
    // the command alive after it leaves the list. The count returning to the baseline rules that
    // out.
    ASSERT_EQ(Run("command down\nparameter $n\nif $n > 0\ndown ($n - 1)\nend\nreturn $n\nend\ndown 3"), "3");
    EXPECT_GT(KCOMMAND::kclass_KCOMMAND.instance_count, before);
    free_user_commands();
    EXPECT_EQ(KCOMMAND::kclass_KCOMMAND.instance_count, before);
}

TEST_F(UserCommandsTest, DescriptionlessFileHeaderDescribesItsOwnCommand)
{
    // A command statement without a name opens no body and needs no end; its options go to the
    // command that owns the program text.
    KPTR<KCOMMAND> command(new_program_command("command description=\"Says hello\" -secret -nolearn\n1", PGM_KFILE));
    compile_command_program(command.get());
    EXPECT_TRUE(command->RowFlags() & CMD_SECRET);
    EXPECT_TRUE(command->RowFlags() & CMD_NO_LEARN);

    KPTR<KCOMMAND> named(new KCOMMAND("hello_file", "", nullptr));
    set_command_pgm(named.get(), new PGM);
    command_pgm(named.get())->text = "command description=\"Says hello\"\n1";
    compile_command_program(named.get());
    EXPECT_EQ(named->Help(), "Says hello");
    // The header of this second program has no -secret, so the flag stays off; it is set only
    // where the header asks for it.
    EXPECT_FALSE(named->RowFlags() & CMD_SECRET);
}

TEST_F(UserCommandsTest, GetActionWritesTheCommandStatement)
{
    ASSERT_EQ(Run("command shown description=\"Shows\" -secret\nreturn 1\nend\n1"), "1");
    KCOMMAND* command = find_command("shown");
    ASSERT_NE(command, nullptr);
    KPTR<ACTION> action(command->GetAction());
    ASSERT_TRUE(action);
    QString text;
    ASSERT_TRUE(action_to_text(EXEC_RAW_SEPARATORS, action.get(), text));
    // The raw form separates the words with character 4; blanks make the text comparable with a
    // typed statement. The description is written by position, without its keyword.
    text.replace(QChar(4), QChar(' '));
    EXPECT_TRUE(text.startsWith("command shown Shows")) << text.toStdString();
    EXPECT_TRUE(text.contains("-secret")) << text.toStdString();
    // A built-in command has no re-creating statement.
    EXPECT_EQ(find_command("while")->GetAction(), nullptr);
}
} // namespace
