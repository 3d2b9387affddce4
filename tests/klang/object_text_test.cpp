// Objects as command text, edited in place through their creating command, read one
// argument at a time, and given private copies of their parts: through command text, the
// member syntax of expressions, and the routines called from code.
#include "klang/object_text.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/geometry_commands.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

// ---- a test object: a part (an object), a count, a label and a list of items ----

class OT_HOLDER : public KOBJ {
    DECLARE_KCLASS(OT_HOLDER)

public:
    // The class record passed up to KOBJ is what ties an instance to its class, so a derived test
    // class gets its own record through its own declaration.
    OT_HOLDER() : KOBJ(&kclass_OT_HOLDER) {}
    // Copying shares the part rather than duplicating it, because the KPTR member only takes
    // another reference. The other fields are copied by value.
    OT_HOLDER(const OT_HOLDER& other) = default;
    OT_HOLDER& operator=(const OT_HOLDER& other) = default;

    // Rebuilds the call that would create this object from its current fields. Writing as text,
    // extract, member reads and edit all start from this call, so a field left out here would be
    // lost by them.
    ACTION* GetAction() const override;
    KOBJ* Clone() const override { return new OT_HOLDER(*this); }

    // A counted reference, so the part outlives the argument cell or variable it came from. Null
    // is a valid state and stands for "no part".
    KPTR<KOBJ> part;
    int32_t count = 0;
    QString label;
    std::vector<int32_t> items;
};
IMPLEMENT_KCLASS(OT_HOLDER, KOBJ, 1, "otho")

// Same fields, but no way to move its state: cannot be edited in place.
class OT_FIXED : public OT_HOLDER {
    DECLARE_KCLASS(OT_FIXED)

public:
    OT_FIXED() = default;
    KOBJ* Clone() const override { return new OT_FIXED; }
};
IMPLEMENT_KCLASS(OT_FIXED, OT_HOLDER, 1, "otfx")

// The test classes register as the program loads: the registry takes records in any order.
static const bool object_text_test_classes_registered = (register_class_OT_HOLDER(), register_class_OT_FIXED(), true);

namespace
{
int g_actions_built = 0;        // GetAction calls
int g_rebuilding_seen = 0;      // of them, made while the frame's rebuild flag was set
int g_holders_made = 0;         // runs of the creating command

void glue_ot_holder(KVAL* cells, int list_count);

// The plain creating routine, run by the command glue and also called directly by tests that need
// a holder without a program. Each run is counted, which lets a test prove that an edit was
// refused or skipped before anything was created. The caller takes hold of the new object.
OT_HOLDER* impl_ot_holder(KOBJ* part, int32_t count, const QString& label, const std::vector<int32_t>& items)
{
    ++g_holders_made;
    auto* holder = new OT_HOLDER;
    holder->part = part;
    holder->count = count;
    holder->label = label;
    holder->items = items;
    return holder;
}

// Unpacks the argument cells for the creating routine. Cells 0 to 2 are part, count and label in
// table order, and the list values follow from cell 3, so `ot_holder count=1 items=7 8` arrives
// with a list count of 2 and its items in cells 3 and 4.
void glue_ot_holder(KVAL* cells, int list_count)
{
    std::vector<int32_t> items;
    for (int i = 0; i < list_count; ++i)
        items.push_back(k_int(cells[3 + i]));
    OT_HOLDER* made = impl_ot_holder(k_object_or_null(cells[0]), k_int(cells[1]), k_text(cells[2]), items);
    // The result goes into the cell that held the part. This must come last, after every argument
    // is read; the holder already has its own reference to the part by then.
    k_set_object(made, cells[0]);
}

// The order here must match the routine's arguments and the cell numbers used in the glue. The
// list stands last because it takes a varying number of cells. Part and count have defaults, while
// label and items may simply be absent.
const PARAMETER_TABLE_ENTRY ot_holder_params[] = {
    {u"part", u"", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr,
     nullptr},
    {u"count", u"", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"label", u"", PT_TEXT | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"items", u"", PT_INT | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

// Ties the command name to its glue, its implementation and its parameters. The empty row ends the
// table and must stay last.
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"ot_holder", u"", glue_ot_holder, k_implementation(impl_ot_holder), ot_holder_params, PT_OBJECT, 0, 0, 0, 0,
     nullptr},
    {},
};

} // namespace

// Counts each call, and separately those made during a rebuild, before building the action. The
// tests compare the two counters to see which operations set the rebuild flag.
ACTION* OT_HOLDER::GetAction() const
{
    ++g_actions_built;
    if (current_kframe()->flags & KF_RECREATING)
        ++g_rebuilding_seen;
    // This local hides the member of the same name, which is why the loop below has to say
    // `this->items`.
    std::vector<K_ARG> items;
    for (int32_t item : this->items)
        items.emplace_back(item);
    // The routine passed here is the same one given in the command row, and the arguments follow
    // its parameter order. A missing part is passed as an explicit null so that count, label and
    // items keep their places.
    return make_routine_action(impl_ot_holder,
                               {part ? K_ARG(part.get()) : K_ARG::Null(), K_ARG(count), K_ARG(label), K_ARG::List(items)});
}

namespace
{
class ObjectTextTest : public ::testing::Test {
protected:
    // Every test starts with zeroed counters, no leftover variables, a fixed world size and a
    // fresh command index. Leftovers are freed before the runtime is installed.
    void SetUp() override
    {
        g_actions_built = g_rebuilding_seen = g_holders_made = 0;
        // Variables a test before this one left (temporaries live until the frames return
        // to the bottom, which a test that only parses never does) would take the names.
        free_temporary_symbols();
        free_global_symbols();
        // Fixes the world mapping, so that results do not depend on what an earlier test set.
        set_default_world(720, 486, 640.0, 480.0);
        ktest::install_language_runtime();
        install_object_text_hooks();
        // Only the holder class is registered as assignable. OT_FIXED is left out on purpose: that
        // is what makes edits of it fail.
        register_assignable_class<OT_HOLDER>();

        ktest::rebuild_command_index(g_rows);
        install_geometry_command_hooks();
    }
    // Resets the language state first, then drops global and temporary symbols, then the command
    // index, and last the temporary objects that may still hold references.
    void TearDown() override
    {
        ktest::reset_language_state();
        free_global_symbols();
        free_temporary_symbols();
        destroy_command_index();
        KOBJ::FreeTempList();
    }

    // The value of a program as text, or "error: <message>".
    static QString Run(const QString& text)
    {
        return ktest::text_or_error(text, ktest::AFTER_ERROR::unwind_then_pop);
    }
    // The object a global variable holds.
    static KOBJ* Held(const char* name)
    {
        // Gives null when the variable does not exist. The pointer is borrowed: the variable keeps
        // the object alive, so it must not be used after the variable is changed or freed.
        KSYM* symbol = find_symbol(QString::fromUtf8(name), KSCOPE_GLOBAL);
        return symbol && symbol->Var() ? k_object_or_null(symbol->Var()->value) : nullptr;
    }
    // Null also when the variable holds an object of another class, so tests check it before use.
    static OT_HOLDER* Holder(const char* name) { return dynamic_cast<OT_HOLDER*>(Held(name)); }

    // The error a routine call raises, or empty.
    template <class BODY>
    static QString Raised(BODY body)
    {
        // A routine called straight from code has no program run around it to tidy up after an
        // error. The handler therefore unwinds the error state and returns to the bottom frame
        // itself, so that the next call in the same test starts from a usable state.
        try {
            body();
        } catch (const DIVUD_EXCEPTION& e) {
            error_unwind(0);
            kframe_pop_to(bottom_kframe());
            return e.Text();
        }
        return QString();
    }
};

// Makes the cell that stands for `count=` in a list of arguments. Without the keyword mark the
// name would be an ordinary text value.
KVAL keyword_cell(const char* name)
{
    KVAL cell;
    k_set_string(QString::fromUtf8(name), cell);
    cell.marks = KM_KEYWORD;
    return cell;
}

using ktest::int_cell;

struct TEXT_CASE {
    const char* name;
    const char* program;
    const char* result;
};

// Runs the rows in order within one language state, so variables set by one row are visible to
// later ones and reordering a table can change its results. A failing row is reported under its
// name and the rest still run.
void run_cases(const TEXT_CASE* cases, size_t n, QString (*run)(const QString&))
{
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(run(QString::fromUtf8(cases[i].program)).toStdString(), cases[i].result);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// obj2str and the value writer

TEST_F(ObjectTextTest, ObjectsAreWrittenAsTheirCreatingCommand)
{
    // A value can go without its name while nothing before it is skipped: `ot_holder $p 5` gives
    // part and count by position. With a null part left out, count needs its name, as in
    // `ot_holder count=3`. List values are written bare at the end, as in `count=1 7 8`.
    const TEXT_CASE cases[] = {
        {"unnamed object", "obj2str (ot_holder count=3)", "ot_holder count=3"},
        {"object held in a variable", "$h = ot_holder count=4 label=abc; obj2str $h", "ot_holder count=4 label=abc"},
        {"held part written by its variable", "$p = point 1 2; obj2str (ot_holder $p 5)", "ot_holder $p 5"},
        {"held part in an array element", "$a[2] = point 1 2; obj2str (ot_holder $a[2])", "ot_holder $a[2]"},
        {"unnamed part in parentheses", "obj2str (ot_holder (point 1 2))", "ot_holder (point 1. 2.)"},
        {"text like a number is quoted", "obj2str (ot_holder label=\"1.5\")", "ot_holder label=\"1.5\""},
        {"text with a blank is quoted", "obj2str (ot_holder label=\"a b\")", "ot_holder label=\"a b\""},
        {"list values last", "obj2str (ot_holder count=1 items=7 8)", "ot_holder count=1 7 8"},
        {"geometry object", "$b = fbox 10 -10 -20 20; obj2str $b", "fbox 10. -10. -20. 20."},
    };
    run_cases(cases, std::size(cases), Run);
}

// A step of a program answers itself as the action that makes it, but it is a command, not
// an object one makes: it has no command text of its own, while the object it makes has.
TEST_F(ObjectTextTest, AProgramStepHasNoCommandTextOfItsOwn)
{
    KPTR<OT_HOLDER> holder(new OT_HOLDER);
    holder->count = 6;
    EXPECT_EQ(object_to_command_text(holder.get(), 0), "ot_holder count=6");
    KPTR<ACTION> step(holder->GetAction());
    ASSERT_TRUE(step);
    // This is the condition that could mislead the text writer: the step returns itself, so asking
    // it for its creating action does give a non-null answer.
    ASSERT_EQ(step->GetAction(), step.get());
    EXPECT_EQ(object_to_command_text(step.get(), 0), QString());
    EXPECT_EQ(step->ToCommandText(), QString());
}

TEST_F(ObjectTextTest, Obj2strKeepsTheMarkersOnlyWhenLearning)
{
    EXPECT_EQ(Run("$h = ot_holder count=2 items=1; obj2str $h -learn"),
              QStringLiteral("ot_holder") + QChar(marker_blank) + QStringLiteral("count=2") + QChar(marker_blank) + u'1');
    // The variable from the previous run is still there, so the same object is written both ways:
    // with marker characters between the arguments above, with plain blanks here.
    EXPECT_EQ(Run("obj2str $h"), "ot_holder count=2 1");
    // A null object gives an empty text instead of an error.
    EXPECT_EQ(cmd_obj2str(nullptr, 0), "");
}

TEST_F(ObjectTextTest, ObjectLabelNamesTheHoldingVariableOrTheClass)
{
    Run("$h = ot_holder");
    // Starts false so that the first call has to set it; the second call has to clear it again.
    bool named = false;
    EXPECT_EQ(object_label(Held("$h"), &named), "$h");
    EXPECT_TRUE(named);
    KPTR<OT_HOLDER> loose(new OT_HOLDER);
    EXPECT_EQ(object_label(loose.get(), &named), loose->GetClassName());
    EXPECT_FALSE(named);
}

// ---------------------------------------------------------------------------------------
// extract and member reads

TEST_F(ObjectTextTest, ExtractReadsOneArgumentOfTheCreatingCall)
{
    // The closing `1` gives the program a known value, so the assertion shows that the setup ran
    // to its end without an error.
    ASSERT_EQ(Run("$c = ot_holder count=9 label=abc items=1 2 3 4 5; 1"), "1");
    const TEXT_CASE cases[] = {
        {"plain parameter", "extract $c count", "9"},
        {"by prefix", "extract $c lab", "abc"},
        {"index ignored by a plain parameter", "extract $c count 4", "9"},
        {"list count with index 0", "extract $c items 0", "5"},
        {"list value", "extract $c items 2", "2"},
        {"list value past the end", "extract $c items 7", "error: Can't find 'items[7]' in object"},
        {"no such parameter", "extract $c width", "error: 'width' is not a parameter of the 'ot_holder' command"},
        {"member read", "$c:count", "9"},
        {"member read of a list counts it", "$c:items", "5"},
        {"member read with a subscript", "$c:items[4]", "4"},
        {"member of a geometry object", "$b = fbox 10 -10 -20 20; $b:left", "-20."},
        {"member that is no parameter", "$c:width", "error: 'width' is not a parameter of the 'ot_holder' command"},
    };
    run_cases(cases, std::size(cases), Run);
    // An empty list has nothing at index 1.
    EXPECT_EQ(Run("extract (ot_holder) items"), "error: Can't find 'items' in object");
}

TEST_F(ObjectTextTest, ExtractOfAnObjectWithoutCommandFails)
{
    // A VAR stands in for an object that no command creates, so there is no call to read an
    // argument from.
    KPTR<KOBJ> plain(new VAR);
    KVAL name;
    k_set_string(QStringLiteral("x"), name);
    const QString error = Raised([&] { cmd_extract(plain.get(), name, 1); });
    EXPECT_TRUE(error.contains(QStringLiteral("Command for %1 not found").arg(plain->GetClassName()))) << error.toStdString();
}

TEST_F(ObjectTextTest, TheRebuildFlagIsSetOnlyWhileTheCreatingCallIsBuilt)
{
    Run("$c = ot_holder count=1");
    // Cleared after the setup, so that only the operations below are counted.
    g_actions_built = g_rebuilding_seen = 0;
    EXPECT_EQ(Run("extract $c count"), "1");
    EXPECT_EQ(Run("edit $c count=2; $c:count"), "2");
    // One build for extract, one for edit and one for the member read `$c:count` after it make
    // three, and all three saw the flag.
    EXPECT_EQ(g_actions_built, 3);
    EXPECT_EQ(g_rebuilding_seen, 3);
    EXPECT_FALSE(current_kframe()->flags & KF_RECREATING);
    Run("obj2str $c");
    EXPECT_EQ(g_rebuilding_seen, 3);   // writing text is no rebuild

    // An edit that fails clears the flag too.
    EXPECT_TRUE(Run("edit $c width=2").startsWith("error:"));
    // The failed edit left through an exception. A flag still set on the bottom frame would make
    // later, unrelated calls look like rebuilds.
    EXPECT_FALSE(bottom_kframe()->flags & KF_RECREATING);
}

// ---------------------------------------------------------------------------------------
// edit

TEST_F(ObjectTextTest, EditChangesTheObjectInPlace)
{
    // Both variables hold the same object, so a change made through `$a` has to show through `$b`.
    ASSERT_EQ(Run("$a = fbox 10 -10 -20 20; $b = $a; 1"), "1");
    KOBJ* before = Held("$a");
    // Taken before the edits, to show at the end that editing leaks no reference.
    const int32_t count = before->RefCount();
    EXPECT_EQ(Run("edit $a top=50; $b:top"), "50.");
    EXPECT_EQ(Held("$a"), before);
    EXPECT_EQ(Held("$b"), before);
    EXPECT_EQ(Run("obj2str $b"), "fbox 50. -10. -20. 20.");
    EXPECT_EQ(Run("edit $a; obj2str $a"), "fbox 50. -10. -20. 20.");
    // The edited object is the command's value.
    EXPECT_EQ(Run("$r = edit $a bottom=-30; $r:bottom"), "-30.");
    EXPECT_EQ(Held("$r"), before);
    // Temporary objects can still hold references after a run. They are dropped first so that the
    // count below reflects lasting holders only.
    KOBJ::FreeTempList();
    EXPECT_EQ(before->RefCount(), count + 1);   // and $r
}

TEST_F(ObjectTextTest, EditWithoutValuesRunsNothing)
{
    Run("$c = ot_holder count=1");
    // Reset after the setup, which itself ran the creating command once.
    g_holders_made = g_actions_built = 0;
    EXPECT_EQ(Run("$r = edit $c; $r:count"), "1");
    EXPECT_EQ(g_holders_made, 0);
    // The command still answers with the object it was given, not with a copy.
    EXPECT_EQ(Held("$r"), Held("$c"));
}

TEST_F(ObjectTextTest, MemberAssignmentEditsTheObject)
{
    Run("$c = ot_holder count=1 items=1 2 3; $d = $c");
    // The rows build on each other. Count stays 7 from the first row, and the list goes from 1 2 3
    // to 1 42 3 by the subscript, then to 1 42 3 9 by the append.
    const TEXT_CASE cases[] = {
        {"plain member", "$c:count = 7; $d:count", "7"},
        {"list element replaced", "$c:items[2] = 42; obj2str $d", "ot_holder count=7 1 42 3"},
        {"list without subscript appends", "$c:items = 9; obj2str $d", "ot_holder count=7 1 42 3 9"},
        {"geometry member", "$b = fbox 10 -10 -20 20; $b:right = 30; obj2str $b", "fbox 10. -10. -20. 30."},
        {"bad member name", "$c:width = 1", "error: undefined keyword 'width'="},
    };
    run_cases(cases, std::size(cases), Run);
    // After all the assignments, including the failed one, both variables still hold one object.
    EXPECT_EQ(Held("$c"), Held("$d"));
}

TEST_F(ObjectTextTest, EditMergesListValues)
{
    struct LIST_CASE {
        const char* name;
        EDIT_OPTIONS options;
        std::vector<int32_t> values;
        std::vector<int32_t> items;
        int32_t count;
    };
    // Positions count from 1 in the list as it was before the edit. Deleting 1 to 2 and inserting
    // 6 at 4 therefore puts 6 before the old fourth value: 1 2 3 4 5 becomes 3 6 4 5. A deletion
    // with new values and no insert position puts them where the deleted ones stood.
    const LIST_CASE cases[] = {
        {"appended by default", {}, {7}, {1, 2, 3, 4, 5, 7}, 1},
        {"two replaced", {.delete_from = 2, .thru = 3}, {8, 9}, {1, 8, 9, 4, 5}, 1},
        {"one deleted", {.delete_from = 2}, {}, {1, 3, 4, 5}, 1},
        {"inserted first", {.insert_at = 1}, {0}, {0, 1, 2, 3, 4, 5}, 1},
        {"inserted after a deletion range", {.delete_from = 1, .thru = 2, .insert_at = 4}, {6}, {3, 6, 4, 5}, 1},
        {"thru below delete means delete", {.delete_from = 5, .thru = 1}, {}, {1, 2, 3, 4}, 1},
        {"conservative keeps values nothing replaces", {.delete_from = 2, .conservative = true}, {}, {1, 2, 3, 4, 5}, 1},
        {"past the end appends", {.delete_from = 9}, {6}, {1, 2, 3, 4, 5, 6}, 1},
    };
    for (const LIST_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new holder for each row, so that no row sees the list another one changed.
        KPTR<OT_HOLDER> holder(impl_ot_holder(nullptr, 1, QString(), {1, 2, 3, 4, 5}));
        std::vector<KVAL> values;
        // One keyword introduces the whole list. Rows without values pass no cells at all, so the
        // options alone must be enough to drive the edit.
        if (!c.values.empty())
            values.push_back(keyword_cell("items"));
        for (int32_t v : c.values)
            values.push_back(int_cell(v));
        EXPECT_EQ(edit_object(holder.get(), values.data(), int(values.size()), c.options), holder.get());
        EXPECT_EQ(holder->items, c.items);
        // The parameter nobody named must come through the rebuild unchanged.
        EXPECT_EQ(holder->count, c.count);
    }
}

// With the relative option, numbers are added to the values of the creating call: count 2 plus 1
// gives 3, and top 10 plus 2.5 gives 12.5.
TEST_F(ObjectTextTest, EditRelativeAddsToTheCreatingValues)
{
    KPTR<OT_HOLDER> holder(impl_ot_holder(nullptr, 2, QStringLiteral("x"), {}));
    KVAL values[] = {keyword_cell("count"), int_cell(1), keyword_cell("label"), KVAL()};
    k_set_string(QStringLiteral("y"), values[3]);
    EDIT_OPTIONS options;
    options.relative = true;
    edit_object(holder.get(), values, 4, options);
    EXPECT_EQ(holder->count, 3);
    EXPECT_EQ(holder->label, "y");   // texts are replaced

    // The constructor takes left, top, right, bottom, unlike the fbox command, which takes top,
    // bottom, left, right. The top here is thus 10.
    KPTR<FBOX> box(new FBOX(-20, 10, 20, -10));
    KVAL real_values[2] = {keyword_cell("top"), KVAL()};
    k_set_real(2.5, real_values[1]);
    edit_object(box.get(), real_values, 2, options);
    EXPECT_EQ(box->rect.top, 12.5);
}

TEST_F(ObjectTextTest, EditAllCopiesAnotherObjectOfTheSameClass)
{
    KPTR<OT_HOLDER> target(impl_ot_holder(nullptr, 1, QStringLiteral("a"), {1}));
    KPTR<OT_HOLDER> model(impl_ot_holder(nullptr, 4, QStringLiteral("b"), {5, 6}));
    EDIT_OPTIONS options;
    // The options carry a plain pointer, so the model has to stay alive for the whole call; the
    // KPTR above sees to that.
    options.all = model.get();
    EXPECT_EQ(edit_object(target.get(), nullptr, 0, options), target.get());
    // The edited object is also left as the result of the current frame, which is how the command
    // form gets its value.
    EXPECT_EQ(k_object_or_null(current_kframe()->result), target.get());
    EXPECT_EQ(target->count, 4);
    EXPECT_EQ(target->label, "b");
    EXPECT_EQ(target->items, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(model->count, 4);   // the model itself is untouched

    // A box is not a holder, so the class check must refuse it.
    KPTR<FBOX> other(new FBOX(1, -1, -1, 1));
    options.all = other.get();
    EXPECT_TRUE(Raised([&] { edit_object(target.get(), nullptr, 0, options); })
                    .contains("Must be same type as original object"));
    options.all = model.get();
    // The model already supplies every value, so giving values of one's own as well is an error.
    KVAL values[] = {keyword_cell("count"), int_cell(1)};
    EXPECT_TRUE(Raised([&] { edit_object(target.get(), values, 2, options); })
                    .contains("Too many parameters with 'all' option"));
}

TEST_F(ObjectTextTest, ObjectsThatCannotBeEditedAreRefused)
{
    KVAL values[] = {keyword_cell("count"), int_cell(1)};
    KPTR<KOBJ> plain(new VAR);   // no creating command
    EXPECT_TRUE(Raised([&] { edit_object(plain.get(), values, 2, {}); }).contains("Can't edit object"));

    // A creating command but no way to move the state: nothing runs.
    KPTR<OT_FIXED> fixed(new OT_FIXED);
    g_holders_made = 0;
    EXPECT_TRUE(Raised([&] { edit_object(fixed.get(), values, 2, {}); }).contains("Can't edit object"));
    EXPECT_EQ(g_holders_made, 0);

    KPTR<OT_HOLDER> constant(impl_ot_holder(nullptr, 1, QString(), {}));
    // The flag alone makes an otherwise editable object refuse, and the count checked below shows
    // it was not changed on the way.
    constant->SetFlags(KOBJ::flag_sysvar_created);
    EXPECT_TRUE(Raised([&] { edit_object(constant.get(), values, 2, {}); }).contains("Not allowed to edit object"));
    EXPECT_EQ(constant->count, 1);

    // A null object is passed through as null and raises nothing.
    EXPECT_EQ(edit_object(nullptr, values, 2, {}), nullptr);
}

TEST_F(ObjectTextTest, ReplacingContentsKeepsIdentity)
{
    KPTR<FBOX> target(new FBOX(-1, 1, 1, -1));
    KPTR<FBOX> source(new FBOX(-6, 5, 6, -5));
    // The serial must grow, so that anything comparing serials notices the new contents although
    // the object's address is the same.
    const uint32_t serial = target->Serial();
    // Both boxes already exist here. An unchanged count shows that the replacement neither added
    // an entry nor dropped one.
    const int rings = rescalable_count();
    replace_object_contents(target.get(), source.get());
    EXPECT_EQ(target->rect.left, -6);
    EXPECT_GT(target->Serial(), serial);
    EXPECT_EQ(rescalable_count(), rings);
    replace_object_contents(target.get(), nullptr);   // nothing
    replace_object_contents(target.get(), target.get());

    // Replacing contents works only within one class; a point cannot become the contents of a box.
    KPTR<PT> point(new PT(1, 2));
    const QString error = Raised([&] { replace_object_contents(target.get(), point.get()); });
    EXPECT_TRUE(error.contains("edit changed object type")) << error.toStdString();
}

// ---------------------------------------------------------------------------------------
// unique

TEST_F(ObjectTextTest, UniqueGivesAnObjectAPrivateCopyOfItsPart)
{
    ASSERT_EQ(Run("$p = point 1 2; $h = ot_holder $p 3; $u = unique $h part; 1"), "1");
    OT_HOLDER* holder = Holder("$h");
    ASSERT_NE(holder, nullptr);
    // The variable still holds the original point, which is compared below with the copy the
    // holder now has.
    KOBJ* shared = Held("$p");
    KOBJ* copy = Held("$u");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(holder->part.get(), copy);
    // Equal in value but a different object: the holder can now change its part without touching
    // `$p`.
    EXPECT_TRUE(copy->IsEquivalent(shared));
    EXPECT_EQ(holder->count, 3);
    // A part that is no object gives null.
    EXPECT_EQ(Run("unique $h count"), "0");
}
