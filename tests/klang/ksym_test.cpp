#include "klang/ksym.h"

#include "core/errors.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "support/language_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
using ktest::error_of;

QStringList names_in(const KNODE* list)
{
    QStringList names;
    for (KNODE* node = list ? list->GetFirstChild() : nullptr; node; node = node->GetNext())
        names << static_cast<KSYM*>(node)->name;
    return names;
}

// A small world of commands, programs and frames standing in for the compiler, the
// programs and the macro player: each command has a program (a plain node) with a list
// of locals; each frame may carry value records for locals and parameters.
struct WORLD {
    struct PROGRAM {
        KPTR<KNODE> program;
        KPTR<KNODE> locals;
        int mode = 0;
        int local_count = 0;
    };
    struct RECORDS {
        std::vector<KPTR<VAR>> locals;
        std::vector<KPTR<VAR>> params;
        bool has_params = false;
    };

    std::vector<std::unique_ptr<COMMAND_TABLE_ENTRY>> rows;
    std::vector<KPTR<KCOMMAND>> commands;
    std::map<const KOBJ*, PROGRAM> programs;   // by command
    std::map<KFRAME*, RECORDS> records;
    std::vector<std::unique_ptr<PARAMETER_TABLE_ENTRY>> param_rows;
    std::vector<std::unique_ptr<char16_t[]>> param_names;
    KOBJ* compiling = nullptr;   // command whose program is compiled (null: the frame's)
    int compile_state = 0;
    QStringList freed_commands;
    int saved_params_freed = 0;

    static WORLD* current;
    // The language's own hooks, back in place when the world goes.
    const KFRAME_HOOKS saved_frame_hooks = kframe_hooks();
    const KSYM_HOOKS saved_symbol_hooks = ksym_hooks();

    WORLD()
    {
        ktest::reset_language_state();   // no variables of another test in the lists
        current = this;
        KFRAME_HOOKS frame_hooks = kframe_hooks();
        frame_hooks.command_program = [](const KOBJ* command) -> KOBJ* {
            auto found = current->programs.find(command);
            return found == current->programs.end() ? nullptr : found->second.program.get();
        };
        frame_hooks.program_mode = [](const KOBJ* program) {
            for (auto& [command, p] : current->programs)
                if (p.program.get() == program)
                    return p.mode;
            return 0;
        };
        set_kframe_hooks(frame_hooks);

        KSYM_HOOKS hooks;
        hooks.compiling_program = []() -> KOBJ* {
            return current->compiling ? current->programs[current->compiling].program.get() : nullptr;
        };
        hooks.compiling_command = []() -> KOBJ* { return current->compiling; };
        hooks.program_locals = [](KOBJ* program) -> KNODE* {
            for (auto& [command, p] : current->programs)
                if (p.program.get() == program)
                    return p.locals.get();
            return nullptr;
        };
        hooks.count_local = [](KOBJ* program) {
            for (auto& [command, p] : current->programs)
                if (p.program.get() == program)
                    ++p.local_count;
        };
        hooks.frame_record = [](KFRAME* frame, bool parameter, int index) -> VAR* {
            auto found = current->records.find(frame);
            if (found == current->records.end())
                return nullptr;
            auto& list = parameter ? found->second.params : found->second.locals;
            if (parameter && !found->second.has_params)
                return nullptr;
            return index >= 0 && index < int(list.size()) ? list[size_t(index)].get() : nullptr;
        };
        hooks.new_positional_param = [](KOBJ* command, int n) -> KPARAM* {
            const QString digits = QString::number(n);
            auto name = std::make_unique<char16_t[]>(size_t(digits.size()) + 1);
            std::copy_n(reinterpret_cast<const char16_t*>(digits.utf16()), digits.size() + 1, name.get());
            auto row = std::make_unique<PARAMETER_TABLE_ENTRY>();
            row->name = name.get();
            row->help = u"";
            auto* cmd = static_cast<KCOMMAND*>(command);
            auto* param = new KPARAM(row.get(), cmd->ParamCount());
            // In natural order among the others, as the user-parameter code keeps them.
            KPARAM* after = nullptr;
            for (KPARAM* p = cmd->FirstParam(); p; p = p->NextParam())
                if (p->Name().toInt() < n)
                    after = p;
            if (after)
                after->InsertAfter(param);
            else if (cmd->FirstParam())
                cmd->FirstParam()->InsertBefore(param);
            else
                cmd->AttachLastChild(param);
            int index = 0;
            for (KPARAM* p = cmd->FirstParam(); p; p = p->NextParam())
                p->SetIndex(index++);
            current->param_names.push_back(std::move(name));
            current->param_rows.push_back(std::move(row));
            return param;
        };
        hooks.compile_state = [] { return current->compile_state; };
        hooks.free_user_commands = [] { current->freed_commands << "*"; };
        hooks.free_saved_params = [] { ++current->saved_params_freed; };
        hooks.free_command_named = [](const QString& name) {
            if (name == "font")
                return 2;
            current->freed_commands << name;
            return 1;
        };
        set_ksym_hooks(hooks);
    }

    ~WORLD()
    {
        ktest::reset_language_state();
        records.clear();
        free_global_symbols();
        free_temporary_symbols();
        set_ksym_hooks(saved_symbol_hooks);
        set_kframe_hooks(saved_frame_hooks);
        current = nullptr;
    }

    // A command whose programs put new variables in the scope (0: local by default).
    KCOMMAND* Command(const char16_t* name, uint8_t definition_scope, int mode = 3)
    {
        auto row = std::make_unique<COMMAND_TABLE_ENTRY>();
        row->name = name;
        row->definition_scope = definition_scope;
        auto* command = new KCOMMAND(row.get());
        commands.emplace_back(command);
        rows.push_back(std::move(row));
        PROGRAM& p = programs[command];
        p.program = new KNODE;
        p.locals = new KNODE;
        p.mode = mode;
        return command;
    }

    // A frame running the command, with value records for n locals and m parameters.
    KFRAME* Run(KCOMMAND* command, int locals = -1, int params = -1)
    {
        KFRAME* frame = kframe_push();
        frame->command = command;
        if (locals >= 0) {
            RECORDS& r = records[frame];
            for (int i = 0; i < locals; ++i)
                r.locals.emplace_back(new VAR);
            r.has_params = params >= 0;
            for (int i = 0; i < params; ++i)
                r.params.emplace_back(new VAR);
        }
        return frame;
    }

    void Pop()
    {
        records.erase(current_kframe());
        kframe_pop();
    }

    KNODE* Locals(KCOMMAND* command) { return programs[command].locals.get(); }
};
WORLD* WORLD::current = nullptr;

KSYM* as_symbol(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(KSYM)) ? static_cast<KSYM*>(object) : nullptr;
}
} // namespace

TEST(KSym, ListsStaySortedAndFindStopsEarly)
{
    WORLD world;
    for (const char* name : {"$m", "$b", "$z", "$a", "$B", "$mm"})
        insert_symbol(QString::fromLatin1(name), KSCOPE_GLOBAL);
    // UTF-16 code-unit order: capitals before small letters.
    EXPECT_EQ(names_in(global_symbol_list()), QStringList({"$B", "$a", "$b", "$m", "$mm", "$z"}));

    for (const char* name : {"$B", "$a", "$mm", "$z"}) {
        KSYM* found = find_in_list(QString::fromLatin1(name), global_symbol_list());
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->name, QString::fromLatin1(name));
        EXPECT_EQ(found->scope, KSCOPE_GLOBAL);
        EXPECT_NE(found->Var(), nullptr);   // a global's value is its VAR child
    }
    for (const char* name : {"$", "$A", "$c", "$zz", "$M"})
        EXPECT_EQ(find_in_list(QString::fromLatin1(name), global_symbol_list()), nullptr) << name;
    EXPECT_EQ(find_in_list(u"$a", nullptr), nullptr);
    EXPECT_EQ(find_in_list(u"$a", temporary_symbol_list()), nullptr);   // empty list

    try {
        insert_symbol("$m", KSCOPE_GLOBAL);
        ADD_FAILURE() << "duplicate accepted";
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Code(), int(DIVUD_EXCEPTION::program_error));
        EXPECT_EQ(error.Text(), QString("Duplicate symbol name inserted!!"));
    }
    EXPECT_THROW(head_symlist(6), DIVUD_EXCEPTION);
    EXPECT_EQ(head_symlist(KSCOPE_GLOBAL), global_symbol_list());
}

TEST(KSym, CommandBarVariablesAreGlobalAndOutliveTheLine)
{
    WORLD world;
    KCOMMAND* bar = world.Command(u"__bar", KSCOPE_GLOBAL, 1);
    world.Run(bar, 0);
    KSYM* a = as_symbol(lookup_or_create_variable("$a", 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->scope, KSCOPE_GLOBAL);
    k_set_int(7, symbol_value(a)->value);
    world.Pop();

    // The next line finds the same variable with its value.
    world.Run(bar, 0);
    EXPECT_EQ(lookup_or_create_variable("$a", 0), a);
    EXPECT_EQ(k_int(symbol_value(a)->value), 7);
    EXPECT_TRUE(names_in(world.Locals(bar)).isEmpty());
    world.Pop();
}

TEST(KSym, LocalsHaveOneValuePerFrame)
{
    WORLD world;
    KCOMMAND* body = world.Command(u"countdown", KSCOPE_LOCAL);

    // Compiling the body: new variables are locals of its program, counted by it.
    world.Run(body);
    KSYM* n = as_symbol(lookup_or_create_variable("$n", 0));
    KSYM* k = as_symbol(lookup_or_create_variable("$k", 0));
    ASSERT_TRUE(n && k);
    EXPECT_EQ(n->scope, KSCOPE_LOCAL);
    EXPECT_EQ(n->Var(), nullptr);   // a local's values live in the frames
    EXPECT_EQ(world.programs[body].local_count, 2);
    EXPECT_EQ(names_in(world.Locals(body)), QStringList({"$k", "$n"}));
    EXPECT_EQ(number_locals(world.Locals(body)), 2);
    EXPECT_EQ(k->index, 0);
    EXPECT_EQ(n->index, 1);
    EXPECT_TRUE(names_in(global_symbol_list()).isEmpty());
    world.Pop();

    // Two recursive calls: each frame has its own $n.
    world.Run(body, 2);
    k_set_int(1, symbol_value(n)->value);
    world.Run(body, 2);
    VAR* inner = symbol_value(n);
    k_set_int(2, inner->value);
    // A synchronous frame sharing the command (a parenthesised group) reads its caller's.
    kframe_push();
    EXPECT_EQ(symbol_value(n), inner);
    kframe_pop();
    world.Pop();
    EXPECT_EQ(k_int(symbol_value(n)->value), 1);
    world.Pop();

    // No frame runs the program any more.
    EXPECT_EQ(error_of([&] { symbol_value(n); }), QString("Missing local variable $n"));
    // A frame that runs it without value records.
    world.Run(body);
    EXPECT_EQ(error_of([&] { symbol_value(n); }), QString("Missing local variable $n"));
    world.Pop();
}

TEST(KSym, DefaultScopesAndDeclarations)
{
    WORLD world;
    KCOMMAND* bar = world.Command(u"__bar", KSCOPE_GLOBAL, 1);
    KCOMMAND* body = world.Command(u"user", KSCOPE_LOCAL);

    // $0 is always local, even where new variables are global.
    world.Run(bar);
    KSYM* zero = as_symbol(lookup_or_create_variable("$0", 0));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->scope, KSCOPE_LOCAL);
    EXPECT_EQ(names_in(world.Locals(bar)), QStringList({"$0"}));
    // An explicit scope wins over the default.
    EXPECT_EQ(as_symbol(lookup_or_create_variable("$t", KSCOPE_TEMPORARY))->scope, KSCOPE_TEMPORARY);
    world.Pop();
    EXPECT_TRUE(names_in(temporary_symbol_list()).isEmpty());   // gone at the bottom

    // global $a inside a body creates it globally; declaring it twice does nothing.
    world.Run(body);
    declare_variables(KSCOPE_GLOBAL, {"$a"});
    KSYM* a = find_in_list(u"$a", global_symbol_list());
    ASSERT_NE(a, nullptr);
    declare_variables(KSCOPE_GLOBAL, {"$a", "@object"});
    EXPECT_EQ(find_in_list(u"$a", global_symbol_list()), a);
    EXPECT_EQ(names_in(global_symbol_list()), QStringList({"$a", "@object"}));
    EXPECT_EQ(lookup_or_create_variable("$a", 0), a);   // the body now sees the global
    declare_variables(KSCOPE_LOCAL, {"$l"});
    EXPECT_EQ(names_in(world.Locals(body)), QStringList({"$l"}));

    EXPECT_EQ(error_of([] { declare_variables(KSCOPE_GLOBAL, {"$ok", "plain"}); }), QString("Variable required"));
    EXPECT_EQ(find_in_list(u"$ok", global_symbol_list()), nullptr);   // checked before creating

    // Inside a block being skipped, declarations do nothing.
    world.compile_state = 2;
    declare_variables(KSCOPE_GLOBAL, {"$skipped"});
    EXPECT_EQ(find_in_list(u"$skipped", global_symbol_list()), nullptr);
    world.compile_state = 0;

    // Without names the running command's default scope changes.
    EXPECT_EQ(running_default_scope(), KSCOPE_LOCAL);
    declare_variables(KSCOPE_GLOBAL, {});
    EXPECT_EQ(running_default_scope(), KSCOPE_GLOBAL);
    EXPECT_EQ(as_symbol(lookup_or_create_variable("$g", 0))->scope, KSCOPE_GLOBAL);
    world.Pop();
    EXPECT_EQ(running_default_scope(), KSCOPE_LOCAL);   // no running command
}

TEST(KSym, LocalsWithoutAProgramAreTemporary)
{
    WORLD world;
    // Nothing runs: a new variable has no program to belong to and lasts until the
    // frames are back at the bottom.
    world.Run(nullptr);
    KSYM* x = as_symbol(lookup_or_create_variable("$x", 0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->scope, KSCOPE_TEMPORARY);
    k_set_int(3, symbol_value(x)->value);
    EXPECT_EQ(lookup_or_create_variable("$x", 0), x);
    EXPECT_EQ(names_in(temporary_symbol_list()), QStringList({"$x"}));
    world.Pop();
    EXPECT_TRUE(names_in(temporary_symbol_list()).isEmpty());
}

TEST(KSym, PositionalParameters)
{
    WORLD world;
    struct CASE {
        const char* name;
        const char* use;
        QStringList params;
    } cases[] = {
        {"$2 makes 1 and 2", "$2", {"1", "2"}},
        {"$1 alone makes 1", "$1", {"1"}},
        {"two digits", "$12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KCOMMAND* body = world.Command(u"user", KSCOPE_LOCAL);
        world.compiling = body;
        KOBJ* found = lookup_or_create_variable(QString::fromLatin1(c.use), 0);
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->IsKindOf(SERIAL_CLASS_OF(KPARAM)));
        EXPECT_EQ(static_cast<KPARAM*>(found)->Name(), QString::fromLatin1(c.use).mid(1));
        QStringList made;
        for (KPARAM* p = body->FirstParam(); p; p = p->NextParam())
            made << p->Name();
        EXPECT_EQ(made, c.params);
        // Found again, not made again.
        EXPECT_EQ(lookup_or_create_variable(QString::fromLatin1(c.use), 0), found);
        EXPECT_EQ(body->ParamCount(), c.params.size());
    }

    // $3 after $1: the missing 2 and 3 are added; 1 stays.
    KCOMMAND* body = world.Command(u"user", KSCOPE_LOCAL);
    world.compiling = body;
    KOBJ* one = lookup_or_create_variable("$1", 0);
    lookup_or_create_variable("$3", 0);
    EXPECT_EQ(body->ParamCount(), 3);
    EXPECT_EQ(body->FirstParam(), one);

    // Not positional: no digits, three digits, $0 (a local).
    EXPECT_EQ(positional_number(u"$0"), 0);
    EXPECT_EQ(positional_number(u"$100"), 0);
    EXPECT_EQ(positional_number(u"$99"), 99);
    EXPECT_EQ(positional_number(u"$07"), 7);
    EXPECT_EQ(positional_number(u"$1a"), 0);
    EXPECT_EQ(positional_number(u"1"), 0);
    EXPECT_EQ(as_symbol(lookup_or_create_variable("$100", KSCOPE_GLOBAL))->scope, KSCOPE_GLOBAL);
    world.compiling = nullptr;
}

TEST(KSym, ParametersByNameAndTheirValues)
{
    WORLD world;
    static const PARAMETER_TABLE_ENTRY rows[] = {
        {u"size", u"", PT_INT, nullptr, nullptr, nullptr, {}, 0, u"sz", nullptr},
        {u"items", u"", PT_ANY | PAR_ARRAY | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    };
    KCOMMAND* body = world.Command(u"user", KSCOPE_LOCAL);
    auto* size = new KPARAM(&rows[0], 0);
    auto* items = new KPARAM(&rows[1], 1);
    body->AttachLastChild(size);
    body->AttachLastChild(items);

    world.compiling = body;
    EXPECT_EQ(find_variable(u"$size"), size);
    EXPECT_EQ(find_variable(u"$sz"), size);   // the alternative name
    EXPECT_EQ(find_variable(u"$items"), items);
    EXPECT_EQ(find_variable(u"size"), nullptr);   // only "$" names are parameters
    world.compiling = nullptr;

    // Values: the record of the nearest frame that runs the command.
    EXPECT_EQ(value_of_reference(size), nullptr);   // nothing runs it
    world.Run(body, 0, 2);
    VAR* outer = value_of_reference(size);
    ASSERT_NE(outer, nullptr);
    world.Run(body, 0, 2);
    EXPECT_NE(value_of_reference(size), outer);
    world.Pop();
    EXPECT_EQ(value_of_reference(size), outer);

    // An array parameter's record must hold the array's VAR.
    EXPECT_EQ(error_of([&] { value_of_reference(items); }), QString("No array supplied"));
    auto* array = new VAR;
    k_set_object(array, world.records[current_kframe()].params[1]->value);
    EXPECT_EQ(value_of_reference(items), array);
    world.Pop();

    // A frame that runs the command without parameter records.
    world.Run(body);
    EXPECT_EQ(error_of([&] { value_of_reference(size); }), QString("Missing parameter variable"));
    world.Pop();

    // A VAR is its own record, a symbol gives its value, anything else nothing.
    VAR var;
    EXPECT_EQ(value_of_reference(&var), &var);
    KSYM* g = insert_symbol("$g", KSCOPE_GLOBAL);
    EXPECT_EQ(value_of_reference(g), g->Var());
    KNODE node;
    EXPECT_EQ(value_of_reference(&node), nullptr);
    EXPECT_EQ(value_of_reference(nullptr), nullptr);
}

TEST(KSym, SystemCommandStringSeesCallersLocals)
{
    WORLD world;
    KCOMMAND* macro = world.Command(u"macro", KSCOPE_LOCAL, 3);
    KCOMMAND* system = world.Command(u"__system", KSCOPE_GLOBAL, 6);
    KCOMMAND* other = world.Command(u"other", KSCOPE_LOCAL, 3);

    world.Run(macro);
    KSYM* v = as_symbol(lookup_or_create_variable("$v", 0));
    world.Run(system);
    EXPECT_EQ(find_variable(u"$v"), v);
    world.Pop();
    // A program of another kind does not see them.
    world.Run(other);
    EXPECT_EQ(find_variable(u"$v"), nullptr);
    world.Pop();
    world.Pop();
}

TEST(KSym, Free)
{
    WORLD world;
    insert_symbol("$a", KSCOPE_GLOBAL);
    insert_symbol("$b", KSCOPE_GLOBAL);

    auto words = [](std::initializer_list<KVAL> cells) { return std::vector<KVAL>(cells); };
    auto word = [](const char* text, bool quoted = false) {
        KVAL cell;
        k_set_string(QString::fromLatin1(text), cell);
        if (quoted)
            cell.marks |= KM_QUOTED;
        return cell;
    };
    auto number = [](int value) {
        KVAL cell;
        k_set_int(value, cell);
        return cell;
    };

    std::vector<KVAL> names = words({word("$a"), word("mycommand")});
    free_declared(0, names.data(), int(names.size()));
    EXPECT_EQ(names_in(global_symbol_list()), QStringList({"$b"}));
    EXPECT_EQ(world.freed_commands, QStringList({"mycommand"}));

    struct CASE {
        const char* name;
        KVAL cell;
        QString error;
    } cases[] = {
        {"built-in command", word("font"), "Built-in command 'font' can't be freed"},
        {"a number", number(12), "Command or variable required"},
        {"a quoted text", word("text", true), "Command or variable required"},
        {"an unknown variable", word("$nosuch"), "no error"},
        {"a system variable", word("@object"), "no error"},
    };
    for (CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { free_declared(0, &c.cell, 1); }), c.error);
    }

    // Options.
    free_declared(FREE_VARIABLES, nullptr, 0);
    EXPECT_TRUE(names_in(global_symbol_list()).isEmpty());
    free_declared(FREE_ALL, nullptr, 0);
    EXPECT_EQ(world.freed_commands.last(), QString("*"));
    EXPECT_EQ(world.saved_params_freed, 1);

    // A local and a global of the same name both go.
    KCOMMAND* body = world.Command(u"user", KSCOPE_LOCAL);
    world.Run(body);
    insert_symbol("$d", KSCOPE_GLOBAL);
    insert_symbol("$d", KSCOPE_LOCAL);
    KVAL d = word("$d");
    free_declared(0, &d, 1);
    EXPECT_EQ(find_variable(u"$d"), nullptr);

    // Nothing happens while a block is being skipped.
    insert_symbol("$e", KSCOPE_GLOBAL);
    world.compile_state = 2;
    free_declared(FREE_VARIABLES, nullptr, 0);
    EXPECT_NE(find_variable(u"$e"), nullptr);
    world.compile_state = 0;
    world.Pop();
}

TEST(KSym, ValueRecordsAndNamingLinks)
{
    // A VAR that names its object as the holder clears that link when it goes.
    auto* node = new KNODE;
    const KPTR<KNODE> hold(node);
    {
        KPTR<VAR> var(new VAR);
        k_set_object(node, var->value);
        node->SetBinding(reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(var.get())));
        EXPECT_EQ(node->GetVar(), var.get());
    }
    EXPECT_EQ(node->Binding(), 0u);

    // A link to another holder is left alone.
    auto* other = new KNODE;
    const KPTR<KNODE> hold_other(other);
    KPTR<VAR> holder(new VAR);
    {
        KPTR<VAR> var(new VAR);
        k_set_object(other, var->value);
        other->SetBinding(reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(holder.get())));
    }
    EXPECT_EQ(other->GetVar(), holder.get());
    other->SetBinding(0);

    // A symbol removed while a value refers to it stays alive.
    WORLD world;
    KSYM* s = insert_symbol("$s", KSCOPE_GLOBAL);
    KVAL ref;
    k_set_object(s, ref);
    free_global_symbols();
    EXPECT_EQ(k_object(ref), s);
    EXPECT_EQ(s->name, QString("$s"));
    EXPECT_NE(s->Var(), nullptr);
}
