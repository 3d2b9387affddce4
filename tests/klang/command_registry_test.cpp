#include "core/errors.h"
#include "core/fstring.h"
#include "core/knode.h"
#include "klang/command_registry.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/unavailable_rows.h"
#include "support/language_support.h"

#include <QSet>
#include <QStringList>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <vector>

// ---------------------------------------------------------------------------------------
// Fixture tables: small tables of our own, built into indexes of their own (and, for the
// global lookups, into the process's index).

namespace
{
void impl_alpha() {}
void impl_file_open() {}
void impl_file_new() {}
void impl_shared() {}
void impl_other() {}
void impl_text_replace() {}

const PARAMETER_TABLE_ENTRY file_open_params[] = {
    {u"name", u"File name", PT_TEXT | PAR_FILE, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
    {u"mode", u"Mode", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"quiet", u"Quiet", PT_INT | PAR_SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, u"silent",
     nullptr},
    // Past the last row: never read.
    {u"beyond", u"Not a parameter", PT_INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};

// Two tables, so that table order and sort order differ: "shared_z" comes first in table
// order and last in name order among the two rows sharing a routine.
std::vector<COMMAND_TABLE_ENTRY> first_table()
{
    return {
        {u"alpha", u"First command", nullptr, k_implementation(impl_alpha), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"file_open", u"Open a file", nullptr, k_implementation(impl_file_open), file_open_params, 0, 0, 0, 0, 0,
         nullptr},
        {u"x10", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"debug_dump", nullptr, nullptr, k_implementation(impl_other), nullptr, CMD_SECRET, 0, 0, 0, 0, nullptr},
        {u"zzz_internal", nullptr, nullptr, k_implementation(impl_other), nullptr, CMD_SECRET, 0, 0, 0, 0, nullptr},
        {u"shared_z", nullptr, nullptr, k_implementation(impl_shared), nullptr, 0, 0, 0, 0, 0, nullptr},
        {},
    };
}

std::vector<COMMAND_TABLE_ENTRY> second_table()
{
    return {
        {u"aaa_debug", nullptr, nullptr, k_implementation(impl_other), nullptr, CMD_SECRET, 0, 0, 0, 0, nullptr},
        {u"file_new", nullptr, nullptr, k_implementation(impl_file_new), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"file_close", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"x1", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"x2", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr},
        {u"shared_a", nullptr, nullptr, k_implementation(impl_shared), nullptr, 0, 0, 0, 0, 0, nullptr},
        {},
    };
}

const QStringList sorted_names = {"aaa_debug", "alpha",    "debug_dump", "file_close", "file_new", "file_open",
                                  "shared_a",  "shared_z", "x1",         "x2",         "x10",      "zzz_internal"};

// Owns the rows of the fixture tables for one test.
struct FIXTURE_TABLES {
    std::vector<COMMAND_TABLE_ENTRY> first = first_table();
    std::vector<COMMAND_TABLE_ENTRY> second = second_table();

    std::vector<COMMAND_TABLE_REF> Refs()
    {
        return {{CT_MACRO_SYSTEM, first.data(), false}, {CT_TITLE_MODEL, second.data(), false}};
    }
};

QString name_of(const KCOMMAND* command)
{
    return command ? command->Name() : QString();
}

// A copy of a table's placeholder rows, so that a private index never writes into the
// rows the process's index uses.
std::vector<COMMAND_TABLE_ENTRY> copy_rows(const COMMAND_TABLE_ENTRY* rows)
{
    std::vector<COMMAND_TABLE_ENTRY> copy;
    for (; rows && rows->name; ++rows)
        copy.push_back(*rows);
    copy.push_back({});
    return copy;
}

// Placeholders of names no table builds, made from a list of the test's own the way the
// program makes its own list's rows: the program's list holds only commands still to come
// and may be empty.
constexpr std::array<UNAVAILABLE_COMMAND, 2> test_placeholders{{
    {CT_EFFECTS, u"zz_not_built", nullptr, 0},
    {CT_EFFECTS, u"zz_still_to_come", u"A command still to come", 0},
}};

UNAVAILABLE_ROWS* test_placeholder_rows()
{
    return unavailable_rows_of<test_placeholders>();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The index: order, lookups by name and by routine, the command objects

TEST(CommandIndex, SortsNamesNaturallyAndCaseInsensitively)
{
    FIXTURE_TABLES tables;
    COMMAND_INDEX index(tables.Refs());
    QStringList names;
    for (int i = 0; i < index.Count(); ++i)
        names << QString::fromUtf16(index.Row(i)->name);
    EXPECT_EQ(names, sorted_names);   // "x2" before "x10"
    EXPECT_EQ(index.Row(index.Count()), nullptr);
    EXPECT_EQ(index.Row(-1), nullptr);
}

TEST(CommandIndex, FindsByNameAndSteps)
{
    FIXTURE_TABLES tables;
    COMMAND_INDEX index(tables.Refs());
    struct CASE {
        const char* name;
        int direction;
        const char* expected;   // "" for none
    };
    const CASE cases[] = {
        {"FILE_OPEN", 0, "file_open"},      // case-insensitive
        {"File_New", 0, "file_new"},
        {"file_n", 0, ""},                   // exact only
        {"debug_dump", 0, "debug_dump"},    // secret commands are found by name
        {"file_n", 1, "file_new"},
        {"file_n", 2, "file_new"},
        {"file_n", -1, "file_close"},
        {"file_n", -2, "file_close"},
        {"file_new", 1, "file_new"},        // 1 and -1 return an exact match
        {"file_new", -1, "file_new"},
        {"file_new", 2, "file_open"},       // 2 and -2 step over it
        {"file_new", -2, "file_close"},
        {"alpha", 2, "file_close"},         // secret debug_dump stepped over
        {"file_close", -2, "alpha"},
        {"x2", 2, "x10"},
        {"x10", -2, "x2"},
        {"x3", 1, "x10"},
        {"x3", -1, "x2"},
        {"x10", 2, ""},                     // only a secret command after it
        {"a", -2, ""},                      // only a secret command before it
        {"zzzz", -1, "x10"},
        {"", 0, ""},
        {"", 2, "alpha"},                   // the first command not secret
        {"", 1, "alpha"},
        {"", -2, "x10"},                    // the last command not secret
        {"", -1, ""},                       // only row 0, which is secret
    };
    for (const CASE& c : cases)
        EXPECT_EQ(name_of(index.Find(QString::fromUtf8(c.name), c.direction)), QString::fromUtf8(c.expected))
            << c.name << " direction " << c.direction;
}

TEST(CommandIndex, EmptyIndexFindsNothing)
{
    COMMAND_INDEX index({});
    EXPECT_EQ(index.Count(), 0);
    for (int direction : {-2, -1, 0, 1, 2}) {
        EXPECT_EQ(index.Find(QString(), direction), nullptr);
        EXPECT_EQ(index.Find(QStringLiteral("x"), direction), nullptr);
    }
}

TEST(CommandIndex, FindsByRoutineInTableOrder)
{
    FIXTURE_TABLES tables;
    COMMAND_INDEX index(tables.Refs());
    EXPECT_EQ(name_of(index.FindByRoutine(k_implementation(impl_file_new))), "file_new");
    // Two rows share the routine: the first in table order wins, not the first by name.
    EXPECT_EQ(name_of(index.FindByRoutine(k_implementation(impl_shared))), "shared_z");
    EXPECT_EQ(index.FindByRoutine(k_implementation(impl_text_replace)), nullptr);
    EXPECT_EQ(index.FindByRoutine(nullptr), nullptr);
}

// Rows bound to another routine after the index was built (a test's stand-in, and the
// program's routine put back): the lookup reads the sorted copy of the routines, so it is
// told; a row rebound without a word is still found by its new routine, and the old one
// finds the next row that has it.
TEST(CommandIndex, FindsRowsBoundToAnotherRoutine)
{
    struct CASE {
        const char* rebound;
        void (*routine)();
        bool told;
        void (*looked_up)();
        const char* expected;
    };
    const CASE cases[] = {
        {"file_new", impl_text_replace, true, impl_text_replace, "file_new"},
        {"file_new", impl_text_replace, true, impl_file_new, ""},
        {"file_new", impl_text_replace, false, impl_text_replace, "file_new"},
        {"file_new", impl_text_replace, false, impl_file_new, ""},
        // An earlier row takes a routine a later row had: the first in table order wins.
        {"alpha", impl_shared, true, impl_shared, "alpha"},
        {"alpha", impl_shared, true, impl_alpha, ""},
        // The first of two rows leaves their routine: the second is found.
        {"shared_z", impl_alpha, true, impl_shared, "shared_a"},
        {"shared_z", impl_alpha, false, impl_shared, "shared_a"},
        {"shared_z", impl_alpha, true, impl_alpha, "alpha"},
    };
    for (const CASE& c : cases) {
        FIXTURE_TABLES tables;
        COMMAND_INDEX index(tables.Refs());
        COMMAND_TABLE_ENTRY* row = index.Find(QString::fromUtf8(c.rebound), 0)->row;
        row->implementation = k_implementation(c.routine);
        if (c.told)
            index.RoutinesChanged();
        EXPECT_EQ(name_of(index.FindByRoutine(k_implementation(c.looked_up))), QString::fromUtf8(c.expected))
            << c.rebound << (c.told ? " told" : " untold");
    }
}

TEST(CommandIndex, MakesCommandsWithTheirParameters)
{
    FIXTURE_TABLES tables;
    COMMAND_INDEX index(tables.Refs());

    // The list holds one command per row, in index order, each bound to its row.
    int i = 0;
    for (KNODE* node = index.CommandList()->GetFirstChild(); node; node = node->GetNext(), ++i) {
        auto* command = static_cast<KCOMMAND*>(node);
        ASSERT_LT(i, index.Count());
        EXPECT_EQ(command->row, index.Row(i));
        EXPECT_EQ(index.Row(i)->command, command);
        EXPECT_EQ(index.Row(i)->scope, SCOPE_BUILT_IN);
    }
    EXPECT_EQ(i, index.Count());

    KCOMMAND* open = index.Find(QStringLiteral("file_open"), 0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Help(), "Open a file");
    // Parameters in table order, indexed from 0, ending at the last row.
    ASSERT_EQ(open->ParamCount(), 3);
    QStringList names;
    for (KPARAM* param = open->FirstParam(); param; param = param->NextParam()) {
        EXPECT_EQ(param->Index(), names.size());
        EXPECT_EQ(param->Command(), open);
        names << param->Name();
    }
    EXPECT_EQ(names, (QStringList{"name", "mode", "quiet"}));
    EXPECT_EQ(open->ParamByIndex(2)->AlternativeName(), "silent");
    EXPECT_EQ(open->ParamByIndex(3), nullptr);
    EXPECT_EQ(index.Find(QStringLiteral("alpha"), 0)->ParamCount(), 0);
}

TEST(CommandIndex, ReleasesItsCommandsAndUnbindsTheRows)
{
    FIXTURE_TABLES tables;
    {
        COMMAND_INDEX index(tables.Refs());
        ASSERT_NE(tables.first[0].command, nullptr);
    }
    for (const auto& row : tables.first)
        EXPECT_EQ(row.command, nullptr);
    // A command somebody still holds outlives the index and forgets its row binding.
    KPTR<KCOMMAND> held;
    {
        COMMAND_INDEX index(tables.Refs());
        held = index.Find(QStringLiteral("alpha"), 0);
    }
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->IsLinked());
    EXPECT_EQ(held->Name(), "alpha");
    EXPECT_EQ(tables.first[0].command, nullptr);
}

// ---------------------------------------------------------------------------------------
// Table faults: refused as a whole, before any row is touched

TEST(CommandIndex, RefusesFaultyTables)
{
    static PARAMETER_TABLE_ENTRY endless[300] = {};   // no row carries PAR_LAST
    struct CASE {
        const char* what;
        std::vector<COMMAND_TABLE_ENTRY> first;
        std::vector<COMMAND_TABLE_ENTRY> second;
        const char* message;
    };
    const K_IMPLEMENTATION routine = k_implementation(impl_other);
    const std::vector<CASE> cases = {
        {"duplicate over two tables",
         {{u"dup", nullptr, nullptr, routine, nullptr, 0, 0, 0, 0, 0, nullptr}, {}},
         {{u"dup", nullptr, nullptr, routine, nullptr, 0, 0, 0, 0, 0, nullptr}, {}},
         "duplicate command name 'dup'"},
        {"duplicate differing in case",
         {{u"Dup", nullptr, nullptr, routine, nullptr, 0, 0, 0, 0, 0, nullptr},
          {u"dup", nullptr, nullptr, routine, nullptr, 0, 0, 0, 0, 0, nullptr}, {}},
         {{}},
         "duplicate command name"},
        {"row without implementation",
         {{u"lazy", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr}, {}},
         {{}},
         "command 'lazy' has no implementation"},
        {"row with an empty name",
         {{u"", nullptr, nullptr, routine, nullptr, 0, 0, 0, 0, 0, nullptr}, {}},
         {{}},
         "row without a name"},
        {"parameter table without its last row",
         {{u"endless", nullptr, nullptr, routine, endless, 0, 0, 0, 0, 0, nullptr}, {}},
         {{}},
         "parameter table of 'endless' has no last row"},
    };
    for (CASE c : cases) {
        std::vector<COMMAND_TABLE_REF> refs = {{1, c.first.data(), false}, {2, c.second.data(), false}};
        const auto [code, text] = ktest::thrown([&] { COMMAND_INDEX index(refs); });
        EXPECT_EQ(code, DIVUD_EXCEPTION::program_error) << c.what;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.message))) << c.what << ": " << text.toStdString();
        for (const auto& row : c.first)
            EXPECT_EQ(row.command, nullptr) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Placeholders

TEST(PlaceholderCommands, GiveWayToARealRowOfTheSameName)
{
    std::vector<COMMAND_TABLE_ENTRY> placeholders = copy_rows(test_placeholder_rows()->Rows(CT_EFFECTS));
    ASSERT_EQ(placeholders.size(), test_placeholders.size() + 1);
    const QString taken = QString::fromUtf16(placeholders[0].name);
    const QString kept = QString::fromUtf16(placeholders[1].name);
    std::vector<COMMAND_TABLE_ENTRY> real = {
        {placeholders[0].name, u"The real one", nullptr, k_implementation(impl_alpha), nullptr, 0, 0, 0, 0, 0, nullptr},
        {},
    };
    // The placeholder table comes first in table order, and still the real row wins.
    COMMAND_INDEX index({{CT_EFFECTS, placeholders.data(), true}, {CT_EFFECTS, real.data(), false}});
    EXPECT_EQ(index.Count(), int(placeholders.size()) - 1);
    KCOMMAND* command = index.Find(taken.toUpper(), 0);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->row, &real[0]);
    EXPECT_FALSE(index.IsPlaceholder(command->row));
    EXPECT_EQ(index.FindByRoutine(placeholders[0].implementation), nullptr);
    KCOMMAND* other = index.Find(kept, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(index.IsPlaceholder(other->row));
}

TEST(PlaceholderCommands, AreNotListedTwice)
{
    std::vector<COMMAND_TABLE_ENTRY> once = copy_rows(test_placeholder_rows()->Rows(CT_EFFECTS));
    std::vector<COMMAND_TABLE_ENTRY> twice = copy_rows(test_placeholder_rows()->Rows(CT_EFFECTS));
    ASSERT_GT(once.size(), 1u);
    const auto [code, text] =
        ktest::thrown([&] { COMMAND_INDEX index({{CT_EFFECTS, once.data(), true}, {CT_EFFECTS, twice.data(), true}}); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::program_error);
    EXPECT_TRUE(text.contains("duplicate command name")) << text.toStdString();
}

TEST(PlaceholderCommands, EntryOutsideTheTablesIsRefused)
{
    const K_GLUE glue = test_placeholder_rows()->Rows(CT_EFFECTS)[0].glue;
    const K_IMPLEMENTATION routine = test_placeholder_rows()->Rows(CT_EFFECTS)[0].implementation;
    for (int table : {0, -1, command_table_count + 1}) {
        const UNAVAILABLE_COMMAND entry{table, u"zz_nowhere", nullptr, 0};
        const auto [code, text] = ktest::thrown([&] { make_unavailable_rows(&entry, 1, &glue, &routine); });
        EXPECT_EQ(code, DIVUD_EXCEPTION::program_error) << table;
        EXPECT_TRUE(text.contains("zz_nowhere")) << text.toStdString();
    }
}

TEST(PlaceholderCommands, ListsHoldValidNamesWithinTheTableSizes)
{
    // Rows per table in the table list; a table never holds more.
    const std::map<int, int> table_rows = {{1, 1},  {2, 6},  {3, 63}, {4, 8},   {5, 79},  {6, 81}, {7, 3},
                                           {8, 14}, {9, 53}, {10, 1}, {11, 10}, {12, 24}, {13, 4}, {14, 18}};
    // The program's own list (empty once every command has come) and the test's, made the
    // same way.
    const auto check = [&](const char* list, auto rows_of, QSet<QString>& names) {
        SCOPED_TRACE(list);
        for (int number = 0; number <= command_table_count + 1; ++number) {
            const COMMAND_TABLE_ENTRY* rows = rows_of(number);
            if (number < 1 || number > command_table_count) {
                EXPECT_EQ(rows, nullptr);
                continue;
            }
            int count = 0;
            for (; rows && rows->name; ++rows, ++count) {
                const QString name = QString::fromUtf16(rows->name);
                EXPECT_FALSE(names.contains(name)) << name.toStdString();
                names.insert(name);
                for (QChar c : name)
                    EXPECT_TRUE(c.isDigit() || c == u'_' || (c >= u'a' && c <= u'z')) << name.toStdString();
                EXPECT_NE(rows->glue, nullptr);
                EXPECT_NE(rows->implementation, nullptr);
                // Any arguments reach the glue, keyword and option words included.
                ASSERT_NE(rows->parameters, nullptr);
                EXPECT_TRUE(rows->parameters[0].type_flags & PAR_LIST);
                EXPECT_TRUE(rows->parameters[0].IsLast());
                EXPECT_TRUE(rows->flags & CMD_LIST_POSITIONAL);
            }
            EXPECT_LE(count, table_rows.at(number)) << "table " << number;
        }
    };
    QSet<QString> program_names;
    check("the program's list", [](int number) { return unavailable_command_rows(number); }, program_names);
    QSet<QString> test_names;
    check("the test's list", [](int number) { return test_placeholder_rows()->Rows(number); }, test_names);
    EXPECT_EQ(test_names, QSet<QString>({"zz_not_built", "zz_still_to_come"}));
}

TEST(PlaceholderCommands, ProgramListNamesOnlyCommandsNotBuilt)
{
    create_command_index();
    ASSERT_NE(command_index(), nullptr);
    for (int number = 1; number <= command_table_count; ++number) {
        for (const COMMAND_TABLE_ENTRY* row = unavailable_command_rows(number); row && row->name; ++row) {
            const QString name = QString::fromUtf16(row->name);
            KCOMMAND* command = find_command(name);
            ASSERT_NE(command, nullptr) << name.toStdString();
            EXPECT_EQ(command->row, row) << name.toStdString() << " is built: take it out of the list";
        }
    }
    destroy_command_index();
    EXPECT_EQ(command_index(), nullptr);
}

TEST(PlaceholderCommands, ReportThatTheyAreNotAvailableYet)
{
    // The test's placeholder rows stand after the registered tables, as the program's own do.
    ktest::install_language_runtime();
    std::vector<COMMAND_TABLE_ENTRY> rows = copy_rows(test_placeholder_rows()->Rows(CT_EFFECTS));
    destroy_command_index();
    std::vector<COMMAND_TABLE_REF> tables = registered_command_tables();
    tables.push_back({CT_EFFECTS, rows.data(), true});
    create_command_index(tables);
    ASSERT_NE(command_index(), nullptr);

    struct CASE {
        const char* line;
        const char* name;
    };
    const CASE cases[] = {
        {"zz_not_built", "zz_not_built"},
        {"ZZ_NOT_BUILT 1 \"two\" three=3", "zz_not_built"},   // any arguments reach the glue
        {"zz_still_to_come -option 4.5", "zz_still_to_come"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.line);
        const QString message = ktest::run_typed(QString::fromUtf8(c.line), -1).second;
        EXPECT_TRUE(message.contains(QStringLiteral("command '%1' is not available yet").arg(c.name)))
            << message.toStdString();
    }

    for (const COMMAND_TABLE_ENTRY* row = rows.data(); row->name; ++row) {
        const QString name = QString::fromUtf16(row->name);
        SCOPED_TRACE(name.toStdString());
        KCOMMAND* command = find_command(name.toUpper());
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->row, row);
        EXPECT_TRUE(command_index()->IsPlaceholder(command->row));
        // Each placeholder has routines of its own, which name it.
        EXPECT_EQ(find_command_by_routine(row->implementation), command);
        const QString expected = QStringLiteral("command '%1' is not available yet").arg(name);
        const auto by_routine = ktest::thrown([&] { row->implementation(); });
        EXPECT_EQ(by_routine.first, DIVUD_EXCEPTION::already_reported);
        EXPECT_EQ(by_routine.second, expected);
        KVAL cells[2];
        const auto by_glue = ktest::thrown([&] { row->glue(cells, 1); });
        EXPECT_EQ(by_glue.second, expected);
    }
    ktest::reset_language_state();
    destroy_command_index();
    EXPECT_EQ(command_index(), nullptr);
}

// ---------------------------------------------------------------------------------------
// The process's index: merged lookups, display names, stepping, the error path's hooks

namespace
{
// User commands of two scopes, each list sorted, searched as the list search does.
struct USER_LISTS {
    std::vector<COMMAND_TABLE_ENTRY> local_rows = {
        {u"alpha", nullptr, nullptr, nullptr, nullptr, 5, 0, 0, SCOPE_LOCAL, 2, nullptr},
    };
    std::vector<COMMAND_TABLE_ENTRY> global_rows = {
        {u"file_nb", nullptr, nullptr, nullptr, nullptr, 5, 0, 0, SCOPE_GLOBAL, 2, nullptr},
        {u"zz_user", nullptr, nullptr, nullptr, nullptr, 5, 0, 0, SCOPE_GLOBAL, 2, nullptr},
    };
    std::vector<KPTR<KCOMMAND>> local;
    std::vector<KPTR<KCOMMAND>> global;

    USER_LISTS()
    {
        for (auto& row : local_rows)
            local.emplace_back(new KCOMMAND(&row));
        for (auto& row : global_rows)
            global.emplace_back(new KCOMMAND(&row));
    }
};
USER_LISTS* g_users = nullptr;

KCOMMAND* find_in(const std::vector<KPTR<KCOMMAND>>& list, const QString& name, int direction)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const int c = natural_compare_nocase(list[i]->Name(), name);
        if (c == 0) {
            if (direction == 2)
                return i + 1 < list.size() ? list[i + 1].get() : nullptr;
            if (direction == -2)
                return i > 0 ? list[i - 1].get() : nullptr;
            return list[i].get();
        }
        if (c > 0) {
            if (direction == 0)
                return nullptr;
            return direction > 0 ? list[i].get() : (i > 0 ? list[i - 1].get() : nullptr);
        }
    }
    return direction < 0 && !list.empty() ? list.back().get() : nullptr;
}

KCOMMAND* find_user(const QString& name, int scope, int direction)
{
    if (!g_users)
        return nullptr;
    if (scope == SCOPE_LOCAL)
        return find_in(g_users->local, name, direction);
    if (scope == SCOPE_GLOBAL)
        return find_in(g_users->global, name, direction);
    return nullptr;
}

QString load_test_string(unsigned id)
{
    return id == 900 ? QStringLiteral("text replace") : QString();
}

// The process's index over the fixture tables plus rows with display names.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        destroy_command_index();
        extra = {
            {u"text_replace", nullptr, nullptr, k_implementation(impl_text_replace), nullptr, 0, 900, 0, 0, 0, nullptr},
            {u"nostring", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 901, 0, 0, 0, nullptr},
            {u"root", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr},
            {},
        };
        std::vector<COMMAND_TABLE_REF> refs = tables.Refs();
        refs.push_back({CT_STYLES, extra.data(), false});
        destroy_command_index();   // an index another test left would be kept
        create_command_index(refs);
        saved_registry_hooks = command_registry_hooks();
        COMMAND_REGISTRY_HOOKS hooks;
        hooks.find_user_command = find_user;
        set_command_registry_hooks(hooks);
        g_users = &users;
        FSTRING_HOOKS strings = fstring_hooks();
        strings.load_string = load_test_string;
        set_fstring_hooks(strings);
    }
    void TearDown() override
    {
        g_users = nullptr;
        set_command_registry_hooks(saved_registry_hooks);
        FSTRING_HOOKS strings = fstring_hooks();
        strings.load_string = nullptr;
        set_fstring_hooks(strings);
        destroy_command_index();
    }

    FIXTURE_TABLES tables;
    std::vector<COMMAND_TABLE_ENTRY> extra;
    USER_LISTS users;
    COMMAND_REGISTRY_HOOKS saved_registry_hooks;
};
} // namespace

// A test standing in for a command binds its row to another routine and tells the
// registry, and again when it puts the program's back.
TEST_F(RegistryTest, TheLookupByRoutineFollowsARowToldToBeRebound)
{
    COMMAND_TABLE_ENTRY& alpha = tables.first[0];
    ASSERT_EQ(find_command_by_routine(impl_shared), find_command(QStringLiteral("shared_z")));
    alpha.implementation = k_implementation(impl_shared);
    command_routines_changed();
    EXPECT_EQ(name_of(find_command_by_routine(impl_shared)), "alpha");
    EXPECT_EQ(find_command_by_routine(impl_alpha), nullptr);
    alpha.implementation = k_implementation(impl_alpha);
    command_routines_changed();
    EXPECT_EQ(name_of(find_command_by_routine(impl_shared)), "shared_z");
    EXPECT_EQ(name_of(find_command_by_routine(impl_alpha)), "alpha");
}

TEST_F(RegistryTest, MergesUserCommandsIntoTheNearestName)
{
    struct CASE {
        const char* text;
        int direction;
        const char* expected;
    };
    const CASE cases[] = {
        {"file_n", 2, "file_nb"},          // a user command nearer than the built-in one
        {"file_new", -2, "file_nb"},
        {"file_nb", 2, "file_new"},
        {"x10", 2, "zz_user"},             // past the last built-in command
        {"zz_user", 2, ""},
        {"", 2, "alpha"},
        {"", -2, "x10"},                   // user lists give nothing before an empty name
        {"file_n some arguments", 2, "file_nb"},   // only the leading name counts
        {"text_replace", 0, "text_replace"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(step_command_name(QString::fromUtf8(c.text), c.direction), QString::fromUtf8(c.expected))
            << c.text << " direction " << c.direction;
}

TEST_F(RegistryTest, BuiltInCommandsShadowUserCommands)
{
    // "alpha" is also a local user command: the built-in row is found first.
    EXPECT_EQ(find_command_row(QStringLiteral("alpha"), 0), &tables.first[0]);
    EXPECT_EQ(find_command(QStringLiteral("ALPHA")), tables.first[0].command);
    EXPECT_EQ(find_command(QStringLiteral("ZZ_user")), users.global[1].get());
    EXPECT_EQ(find_command(QStringLiteral("nothing")), nullptr);
    EXPECT_EQ(find_command(QString()), nullptr);
}

TEST_F(RegistryTest, DisplayNames)
{
    EXPECT_EQ(command_display_name(QStringLiteral("text_replace")), "text replace");
    EXPECT_EQ(command_display_name(QStringLiteral("TEXT_REPLACE")), "text replace");
    EXPECT_EQ(command_display_name(QStringLiteral("nostring")), "nostring");   // id without a string
    EXPECT_EQ(command_display_name(QStringLiteral("root")), "root");           // no id
    EXPECT_EQ(command_display_name(QStringLiteral("zz_user")), "zz_user");
    EXPECT_EQ(command_display_name(QStringLiteral("unknown")), QString());
}

TEST_F(RegistryTest, ErrorsNameTheCommandOfARoutine)
{
    EXPECT_EQ(name_of(find_command_by_routine(impl_file_open)), "file_open");
    const auto [code, text] = ktest::thrown([] { k_command_error(impl_file_open, "cannot open %s", QStringLiteral("x")); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::already_reported);
    EXPECT_TRUE(text.contains("[file_open]")) << text.toStdString();
    EXPECT_TRUE(text.contains("cannot open x")) << text.toStdString();

    const KERROR_HOOKS& hooks = kerror_hooks();
    ASSERT_NE(hooks.command_param, nullptr);
    KCOMMAND* open = find_command(QStringLiteral("file_open"));
    KOBJ* quiet = hooks.command_param(open, 2);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(hooks.param_name(quiet), "quiet");
    EXPECT_FALSE(hooks.param_is_list(quiet));
    EXPECT_EQ(hooks.command_routine(open), reinterpret_cast<K_ROUTINE_KEY>(&impl_file_open));
    EXPECT_EQ(hooks.command_param(open, 3), nullptr);
}

TEST_F(RegistryTest, CreatingTwiceKeepsTheFirstIndex)
{
    COMMAND_INDEX* first = command_index();
    create_command_index();
    EXPECT_EQ(command_index(), first);
    EXPECT_EQ(find_command(QStringLiteral("root")), extra[2].command);
}

// ---------------------------------------------------------------------------------------
// The command bar's line and the held working action

namespace
{
struct BAR_LOG {
    bool recording = false;
    QStringList learned;
    QStringList run;
    int reruns = 0;
};
BAR_LOG* g_bar = nullptr;
} // namespace

TEST(CommandLine, RunsAndLearnsTheLastLine)
{
    BAR_LOG log;
    g_bar = &log;
    const COMMAND_REGISTRY_HOOKS saved = command_registry_hooks();
    COMMAND_REGISTRY_HOOKS hooks;
    hooks.recording = [] { return g_bar->recording; };
    hooks.learn_line = [](const QString& line) { g_bar->learned << line; };
    hooks.run_command_bar_program = [](const QString& line) { g_bar->run << line; };
    set_command_registry_hooks(hooks);
    clear_last_command_line();

    run_command_line(QString());   // nothing typed and no line before: nothing
    EXPECT_TRUE(log.run.isEmpty());
    run_command_line(QStringLiteral("field"));
    log.recording = true;
    run_command_line(QStringLiteral("text \"a b\""));
    EXPECT_EQ(log.run, (QStringList{"field", "text \"a b\""}));
    EXPECT_EQ(log.learned, (QStringList{"text \"a b\""}));   // only while recording
    EXPECT_EQ(last_command_line(), "text \"a b\"");

    clear_last_command_line();
    set_command_registry_hooks(saved);
    g_bar = nullptr;
}

TEST(CommandLine, DoBtnReleasesOnlyAHeldAction)
{
    BAR_LOG log;
    g_bar = &log;
    const COMMAND_REGISTRY_HOOKS saved = command_registry_hooks();
    COMMAND_REGISTRY_HOOKS hooks;
    hooks.run_frame_actions = [] { ++g_bar->reruns; };
    set_command_registry_hooks(hooks);

    set_step_grant(0);
    const auto [code, text] = ktest::thrown([] { do_btn(); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::program_error);
    EXPECT_EQ(text, "do_btn called unexpectedly");
    EXPECT_EQ(log.reruns, 0);
    EXPECT_EQ(step_grant(), 0);

    set_step_grant(1);
    do_btn();
    EXPECT_EQ(step_grant(), 2);
    EXPECT_EQ(log.reruns, 1);

    set_step_grant(0);
    set_command_registry_hooks(saved);
    g_bar = nullptr;
}

TEST(ParamValueType, MapsTypeCodes)
{
    const std::pair<uint32_t, int> cases[] = {
        {PT_INT, KT::INT},      {PT_REAL, KT::DOUBLE}, {PT_TEXT, KT::STRING},      {PT_CHOICE, KT::ENUM},
        {PT_OBJECT, KT::OBJ},   {PT_ANY, KT::KVAL},    {PT_NAME, KT::STRING},      {PT_REAL | PAR_LIST | PAR_LAST, KT::DOUBLE},
    };
    for (const auto& [flags, type] : cases)
        EXPECT_EQ(param_value_type(flags), type) << flags;
    const auto [code, text] = ktest::thrown([] { param_value_type(PT_INVALID | PAR_LAST); });
    EXPECT_EQ(code, DIVUD_EXCEPTION::already_reported);
    EXPECT_TRUE(text.contains("Invalid parameter type!!")) << text.toStdString();
}

// A table whose rows live in several files: every block is listed after the table's own
// rows, in the order of their first names whatever order the files registered in.
TEST(CommandTables, BlocksOfRowsFollowTheTableInNameOrder)
{
    static COMMAND_TABLE_ENTRY block_b[] = {
        {u"zz_block_b", nullptr, nullptr, k_implementation(impl_other), nullptr, 0, 0, 0, 0, 0, nullptr}, {}};
    static COMMAND_TABLE_ENTRY block_a[] = {
        {u"zz_block_a", nullptr, nullptr, k_implementation(impl_shared), nullptr, 0, 0, 0, 0, 0, nullptr}, {}};
    register_command_rows(CT_UNDO, block_b);
    register_command_rows(CT_UNDO, block_a);
    register_command_rows(CT_UNDO, block_a);   // the same block again changes nothing

    std::vector<COMMAND_TABLE_ENTRY*> undo_blocks;
    for (const COMMAND_TABLE_REF& ref : registered_command_tables()) {
        if (ref.number == CT_UNDO && !ref.placeholder)
            undo_blocks.push_back(ref.rows);
    }
    ASSERT_GE(undo_blocks.size(), 2u);
    EXPECT_EQ(undo_blocks[undo_blocks.size() - 2], block_a);
    EXPECT_EQ(undo_blocks.back(), block_b);
}
