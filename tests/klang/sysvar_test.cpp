/*
 * Checks the table of system variables directly through its C++ interface, without running K
 * programs. A test finds a row by name, reads or assigns it through a KVAL cell, and compares the
 * result, the return code or the error text. Rows are shared by the process, and a lookup writes
 * the wanted subscript into the row it returns, so a later lookup of the same row changes what an
 * earlier pointer refers to. Tests that install their own accessors keep the previous ones and put
 * them back, because later tests use the same rows.
 */
#include "klang/sysvar.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/geometry.h"
#include "core/knode.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "support/language_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using ktest::error_of;

// The lookup passes subscript 0, so besides finding the row this clears a subscript an earlier
// access left in it. A missing name is reported but does not stop the test, and null is returned.
SYSVAR_ROW* row(const char* name)
{
    SYSVAR_ROW* found = sysvar_lookup(QString::fromLatin1(name), 0);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

using ktest::int_cell;
using ktest::real_cell;
using ktest::text_cell;
// Reads through the row as a program would and turns the value into text; an integer comes out as
// its decimal digits, so 200 gives "200".
QString read_text(SYSVAR_ROW* r)
{
    KVAL cell;
    sysvar_get(r, cell);
    return k_text(cell);
}

// Accessors the tests install in rows whose owners are built elsewhere.
int g_created = 0;
// Makes a different object on each call and counts the calls, so a test can tell a value kept by
// the row from one made again. It has the signature of both getter and creator and is installed as
// either.
void make_node(KVAL& result, SYSVAR_ROW*)
{
    ++g_created;
    k_set_object(new KNODE, result);
}
void get_42(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(42, result);
}

// The seed, the colour space and the tolerance belong to the whole process: each test
// leaves them as a fresh run has them.
class SysVar : public ::testing::Test {
protected:
    // The counter starts at 0 for each test, so the expected numbers of created objects do not
    // depend on which tests ran before.
    void SetUp() override
    {
        g_created = 0;
        ktest::reset_language_state();   // no parameter left current to name in messages
    }
    void TearDown() override { ktest::reset_language_values(); }
};
} // namespace

// A lookup has two results: the row, and the subscript left in its current field. A subscript in
// the text beats the one passed in, so "fontlist[3]" with 5 leaves 3, while a row without elements
// drops both, so "object[2]" with 7 leaves 0. Names must match whole and in case.
TEST_F(SysVar, LookupByName)
{
    struct CASE {
        const char* name;
        QString text;
        uint16_t subscript;
        const char16_t* found;   // null: no row
        uint16_t current;
    } cases[] = {
        {"plain name", "epsilon", 0, u"epsilon", 0},
        {"case matters", "Epsilon", 0, nullptr, 0},
        {"unknown", "nosuch", 0, nullptr, 0},
        {"the start of a row's name", "epsilo", 0, nullptr, 0},
        {"a row's name with more after it", "epsilonx", 0, nullptr, 0},
        {"a row's name at the start of another's", "font", 0, u"font", 0},
        {"subscript passed to an indexed row", "fontlist", 5, u"fontlist", 5},
        {"subscript written in the text wins", "fontlist[3]", 5, u"fontlist", 3},
        {"subscript of a plain row is dropped", "object[2]", 7, u"object", 0},
        {"subscript that is no number", "fontlist[x]", 0, nullptr, 0},
        {"subscript too large", "fontlist[70000]", 0, nullptr, 0},
        {"all elements", "looklist", SV_ALL_ELEMENTS, u"looklist", SV_ALL_ELEMENTS},
        {"empty name", "", 0, nullptr, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SYSVAR_ROW* found = sysvar_lookup(c.text, c.subscript);
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(QStringView(found->name), QStringView(c.found));
        // Must be checked before the next lookup, since several cases return the same fontlist row
        // and each overwrites its current subscript.
        EXPECT_EQ(found->current, c.current);
    }

    // find_sysvar wants the name with its leading @ and raises an error without it, whereas
    // sysvar_lookup takes the bare name and answers null when nothing matches.
    EXPECT_EQ(find_sysvar(u"@random", 0), row("random"));
    EXPECT_EQ(error_of([] { find_sysvar(u"random", 0); }), QString("Bad sysvar name 'random'!!"));
}

TEST_F(SysVar, TableAndSortedIndex)
{
    // Every row of the table is reachable by its name, and the index is sorted naturally
    // (case-sensitive) and ended by null.
    ASSERT_GT(sysvar_count(), 90);
    SYSVAR_ROW* const* sorted = sysvar_sorted();
    int n = 0;
    for (; sorted[n]; ++n) {
        if (n > 0) {
            // Strictly less, not less or equal: two rows of the same name would compare as 0 and
            // fail here.
            EXPECT_LT(natural_compare(QStringView(sorted[n - 1]->name), QStringView(sorted[n]->name)), 0);
        }
    }
    // Together with the strict order above, equal counts show that no row was left out of the
    // index.
    EXPECT_EQ(n, sysvar_count());
    for (int i = 0; i < sysvar_count(); ++i) {
        SYSVAR_ROW* r = &sysvar_table()[i];
        // Getting back the very same row, not just some row, also proves that no earlier row
        // shadows this one under the same name.
        EXPECT_EQ(sysvar_lookup(QString::fromUtf16(r->name), 0), r);
        // No row is without both storage and a getter.
        EXPECT_TRUE(r->address || r->getter) << QString::fromUtf16(r->name).toStdString();
    }
    // The table ends with an entry whose name is null, one past the counted rows, so it can be
    // walked without the count.
    EXPECT_EQ(sysvar_table()[sysvar_count()].name, nullptr);
}

// A reference code packs a row into 32 bits: bit 0 is set, bits 1 to 15 hold the row's index, and
// the high 16 bits hold its subscript. Index 10 with subscript 6 gives (6 << 16) | (10 << 1) | 1,
// which is 393237.
TEST_F(SysVar, ReferenceCodes)
{
    for (int i = 0; i < sysvar_count(); ++i) {
        SYSVAR_ROW* r = &sysvar_table()[i];
        r->current = 0;
        const uint32_t code = sysvar_ref(r);
        EXPECT_EQ(code & 1u, 1u);
        EXPECT_EQ((code >> 1) & 0x7FFFu, uint32_t(i));
        EXPECT_EQ(sysvar_from_ref(code), r);
    }

    // The subscript travels in the high half and comes back as the current one.
    SYSVAR_ROW* fontlist = sysvar_lookup(u"fontlist", 6);
    const uint32_t code = sysvar_ref(fontlist);
    EXPECT_EQ(code >> 16, 6u);
    // Overwrites the row's subscript with 1, so the 6 found after decoding can only have come from
    // the code.
    sysvar_lookup(u"fontlist", 1);
    EXPECT_EQ(sysvar_from_ref(code), fontlist);
    EXPECT_EQ(fontlist->current, 6);

    SYSVAR_ROW outside{};
    // A row outside the table has no index to encode. The answer 0 is even, so it cannot be
    // mistaken for a reference to a row.
    EXPECT_EQ(sysvar_ref(&outside), 0u);
    EXPECT_EQ(sysvar_ref(nullptr), 0u);
    EXPECT_EQ(sysvar_from_ref(code & ~1u), nullptr);                         // even: an object
    EXPECT_EQ(sysvar_from_ref(1u | (uint32_t(sysvar_count()) << 1)), nullptr);  // past the table
    // With all bits set the index part is 32767, which lies past the table, so the odd marker bit
    // alone is not enough for a code to be accepted.
    EXPECT_EQ(sysvar_from_ref(0xFFFFFFFFu), nullptr);
}

// Subscripts count from 1 and offsets from 0, so [3] is offset 2. Both 0 and SV_ALL_ELEMENTS mean
// that no single element is named: the text then has no brackets and the offset is 0.
TEST_F(SysVar, TextAndIndexOffset)
{
    struct CASE {
        uint16_t current;
        QString text;
        int offset;
    } cases[] = {
        {3, "@fontlist[3]", 2},
        {1, "@fontlist[1]", 0},
        {0, "@fontlist", 0},
        {SV_ALL_ELEMENTS, "@fontlist", 0},
    };
    SYSVAR_ROW* fontlist = row("fontlist");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.current);
        // Set directly instead of through a lookup, so only the formatting and the offset are
        // under test.
        fontlist->current = c.current;
        EXPECT_EQ(sysvar_text(fontlist), c.text);
        EXPECT_EQ(sysvar_index_offset(fontlist), c.offset);
    }
    EXPECT_EQ(sysvar_text(row("object")), QString("@object"));
}

TEST_F(SysVar, RandomSequenceAndSeed)
{
    SYSVAR_ROW* random = row("random");
    KVAL cell;
    sysvar_get(random, cell);
    ASSERT_EQ(cell.type, KT::DOUBLE);
    EXPECT_DOUBLE_EQ(cell.payload.d, 0.9894487592342537);
    // Reading has a side effect: each read moves the seed on, and this is the seed after exactly
    // one read from the starting state.
    EXPECT_EQ(random_seed_value(), 1103527590u);
    sysvar_get(random, cell);
    const double second = cell.payload.d;

    // Seeding with 1 restores the sequence.
    EXPECT_NE(sysvar_set(int_cell(1), random), 0);
    sysvar_get(random, cell);
    EXPECT_DOUBLE_EQ(cell.payload.d, 0.9894487592342537);
    sysvar_get(random, cell);
    EXPECT_DOUBLE_EQ(cell.payload.d, second);

    struct CASE {
        const char* name;
        KVAL value;
        uint32_t seed;
    } cases[] = {
        {"fraction scaled to the integer range", real_cell(0.5), 1073741823u},
        {"negative taken as its size", int_cell(-3), 3u},
        {"fraction of a real above one dropped", real_cell(7.9), 7u},
        {"zero", int_cell(0), 0u},
        {"beyond 32 bits taken modulo 2^32", real_cell(4294967296.0 + 5.0), 5u},
        {"huge real", real_cell(1e300), uint32_t(std::fmod(1e300, 4294967296.0))},
        {"infinity", real_cell(INFINITY), 0u},
        {"not a number", real_cell(NAN), 0u},
    };
    // The seed is checked straight after the assignment, with no read between that would move it
    // on. A real of 0.5 is scaled by 2147483647 to 1073741823.5 and cut to 1073741823; 7.9 is
    // above one, so it is only cut to 7; 4294967301 wraps to 5. Infinity and NaN are accepted and
    // give 0.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(sysvar_set(c.value, random), 0);
        EXPECT_EQ(random_seed_value(), c.seed);
    }
    // Every value read lies in 0..1.
    for (int i = 0; i < 1000; ++i) {
        // The last case above left the seed at 0, so this run also shows that a zero seed yields
        // values within the range.
        sysvar_get(random, cell);
        EXPECT_GE(cell.payload.d, 0.0);
        EXPECT_LE(cell.payload.d, 1.0);
    }
}

// The cases form a chain: each starts from the value the one before it left. The refused ones must
// therefore still read "ntsc", set by the prefix "n", so reordering the cases changes what they
// should expect. "hs" is refused because it begins both hsv and hsl, and 2.9 is cut to 2, which is
// hsv.
TEST_F(SysVar, ChoiceRowAssignment)
{
    SYSVAR_ROW* colorspace = row("colorspace");
    EXPECT_EQ(read_text(colorspace), QString("hsv"));

    struct CASE {
        const char* name;
        KVAL value;
        bool accepted;
        QString reads;
    } cases[] = {
        {"number of a choice", int_cell(3), true, "hsl"},
        {"keyword", text_cell("yuv"), true, "yuv"},
        {"unique prefix", text_cell("n"), true, "ntsc"},
        {"ambiguous prefix keeps the value", text_cell("hs"), false, "ntsc"},
        {"number without a choice", int_cell(7), false, "ntsc"},
        {"one character without a choice", text_cell("q"), false, "ntsc"},
        {"real truncated to a choice", real_cell(2.9), true, "hsv"},
        {"unique prefix y", text_cell("y"), true, "yuv"},
    };
    for (CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sysvar_set(c.value, colorspace) != 0, c.accepted);
        EXPECT_EQ(read_text(colorspace), c.reads);
        if (!c.accepted) {
            // sysvar_set reports a refusal only by returning 0; turning that into an error for the
            // user is this separate call.
            EXPECT_EQ(error_of([&] { sysvar_assign_error(colorspace, c.value); }),
                      QString("Invalid assignment to @colorspace"));
        }
    }
}

// A value that is itself a choice is taken first; otherwise 0 to 9 is tried as the digit's
// character code. Here 1 is no choice but '1' (49) is, so 1 gives 49, while 0 is found directly
// and stays 0. 11 is neither and gives -1, the answer for no match.
TEST_F(SysVar, ChoiceConversion)
{
    static const CHOICE_TABLE_ENTRY digits[] = {
        {u"one", '1', nullptr, 0},
        {u"zero", 0, nullptr, 0},
        {u"ten", 10, nullptr, CHOICE_TABLE_ENTRY::end_flag},
    };
    // This row is not in the table; the conversion needs only the row it is handed, with its list
    // of choices.
    SYSVAR_ROW r{u"test", u"", SV_ENUM, nullptr, nullptr, nullptr, nullptr, 0, digits, 0, 0, 0, 0};
    KVAL object_cell;
    k_set_object(new KNODE, object_cell);

    struct CASE {
        const char* name;
        KVAL value;
        int expected;
    } cases[] = {
        {"a digit's value stands for its character", int_cell(1), '1'},
        {"a value that is a choice", int_cell(0), 0},
        {"a value above 9 is not mapped", int_cell(10), 10},
        {"no choice and no digit", int_cell(11), -1},
        {"one-character text by its code", text_cell("1"), '1'},
        {"one-character text that is a prefix", text_cell("o"), '1'},
        {"unique prefix", text_cell("t"), 10},
        {"a longer text that matches nothing", text_cell("eleven"), -1},
        {"a real beyond the integers", real_cell(1e20), -1},
        {"a real that is not a number", real_cell(NAN), -1},
        {"an object", object_cell, -1},
        {"an empty cell", KVAL(), -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sysvar_enum_value(c.value, &r), c.expected);
    }
    r.choices = nullptr;
    // 0 was a valid choice a moment ago; without a list of choices nothing can match, so it now
    // gives -1.
    EXPECT_EQ(sysvar_enum_value(int_cell(0), &r), -1);
}

// There are two steps to a refusal: sysvar_set returns 0 and may leave a reason, then
// sysvar_assign_error raises the message and appends that reason after a colon if there is one. A
// read-only row leaves no reason, so its message ends at the name.
TEST_F(SysVar, ReadOnlyAndSubscriptRefusals)
{
    SYSVAR_ROW* dots = row("dots");
    EXPECT_EQ(sysvar_set(int_cell(720), dots), 0);
    KVAL target;
    target.pos = 9;
    EXPECT_EQ(error_of([&] { sysvar_assign_error(dots, target); }), QString("Invalid assignment to @dots"));

    SYSVAR_ROW* fontlist = sysvar_lookup(u"fontlist", 9);
    EXPECT_EQ(sysvar_set(int_cell(1), fontlist), 0);
    EXPECT_EQ(sysvar_error_text(), QString("Subscript for @variable out of range"));
    // Has to follow the refused assignment directly, because the reason it appends is emptied by
    // the next sysvar_set.
    EXPECT_EQ(error_of([&] { sysvar_assign_error(fontlist, target); }),
              QString("Invalid assignment to @fontlist[9]:Subscript for @variable out of range"));
    fontlist->current = SV_ALL_ELEMENTS;
    EXPECT_EQ(sysvar_set(int_cell(1), fontlist), 0);

    // Reading past the last element is an error, not the neighbour's value.
    KVAL cell;
    // Puts subscript 9 back, since the row was just switched to all elements.
    sysvar_lookup(u"fontlist", 9);
    EXPECT_EQ(error_of([&] { sysvar_get(fontlist, cell); }), QString("Subscript for @fontlist[9] out of range"));

    // A plain row accessed with a subscript refuses too.
    SYSVAR_ROW* object = row("object");
    // Set by hand because a lookup drops the subscript of a plain row and could not produce this
    // state.
    object->current = 1;
    EXPECT_EQ(sysvar_set(int_cell(0), object), 0);
    EXPECT_EQ(sysvar_error_text(), QString("Subscript for @variable out of range"));
    // Without this the assignment below would be refused again for its subscript.
    object->current = 0;

    // The error text is emptied before every assignment.
    EXPECT_NE(sysvar_set(int_cell(0), object), 0);
    EXPECT_TRUE(sysvar_error_text().isEmpty());
}

TEST_F(SysVar, EpsilonSetsTheSystemTolerance)
{
    SYSVAR_ROW* epsilon = row("epsilon");
    KVAL cell;
    sysvar_get(epsilon, cell);
    EXPECT_EQ(cell.payload.d, 1e-16);

    for (KVAL value : {int_cell(0), real_cell(-1e-10), real_cell(NAN), text_cell("small")}) {
        // Zero, negative, NaN and non-numeric values are all refused, and the tolerance in force
        // stays as it was.
        EXPECT_EQ(sysvar_set(value, epsilon), 0);
        EXPECT_EQ(get_epsilon(), 1e-16);
    }

    KVAL a = real_cell(1.0);
    KVAL b = real_cell(1.0 + 5e-11);
    // The numbers differ by 5e-11, which is more than the starting tolerance of 1e-16, so they are
    // unequal. Once epsilon is 1e-10 the same difference lies within it and they compare as equal.
    EXPECT_NE(k_compare(a, b), 0);
    EXPECT_NE(sysvar_set(real_cell(1e-10), epsilon), 0);
    EXPECT_EQ(get_epsilon(), 1e-10);
    EXPECT_DOUBLE_EQ(get_matrix_tolerance(), 1e-6);
    // Both cells are filled again so that the second comparison starts from the same inputs and
    // differs only in the tolerance.
    a = real_cell(1.0);
    b = real_cell(1.0 + 5e-11);
    EXPECT_EQ(k_compare(a, b), 0);
    reset_tolerances();
}

// A creator runs when a row is read while its slot is empty, and the object then stays in the slot
// for later reads. Three creations are expected before the release by name: black, preference, and
// black again after free_sysvar_refs emptied it; preference keeps its object.
TEST_F(SysVar, StoredObjectsWithCreators)
{
    const SYSVAR_ACCESSORS black_before = set_sysvar_accessors(u"black", {nullptr, nullptr, make_node});
    const SYSVAR_ACCESSORS preference_before = set_sysvar_accessors(u"preference", {nullptr, nullptr, make_node});
    SYSVAR_ROW* black = row("black");
    SYSVAR_ROW* preference = row("preference");
    EXPECT_TRUE(sysvar_is_available(black));

    KVAL first, second;
    sysvar_get(black, first);
    sysvar_get(black, second);
    KOBJ* made = k_object(first);
    EXPECT_EQ(k_object(second), made);
    EXPECT_EQ(g_created, 1);
    // A row without setter protects what its creator made, and names it.
    EXPECT_TRUE(made->Flags() & KOBJ::flag_sysvar_created);
    // sysvar_ref packs the current subscript into the code, so it is cleared to match the link the
    // object was given when the row was read without one.
    black->current = 0;
    EXPECT_EQ(made->Binding(), uintptr_t(sysvar_ref(black)));

    KVAL kept;
    sysvar_get(preference, kept);
    KOBJ* preference_object = k_object(kept);

    // Releasing the references: the row's object goes, a kept row's stays.
    const KPTR<KOBJ> hold(made);
    free_sysvar_refs();
    KVAL third;
    sysvar_get(black, third);
    EXPECT_NE(k_object(third), made);
    EXPECT_EQ(g_created, 3);
    KVAL kept_again;
    sysvar_get(preference, kept_again);
    EXPECT_EQ(k_object(kept_again), preference_object);

    // free of one row by name (all elements) releases it as well.
    KOBJ* current_black = k_object(third);
    free_sysvar_ref(find_sysvar(u"@black", SV_ALL_ELEMENTS));
    KVAL fourth;
    sysvar_get(black, fourth);
    EXPECT_NE(k_object(fourth), current_black);

    restore_sysvar_accessors(u"black", black_before);
    restore_sysvar_accessors(u"preference", preference_before);
    // Drops the last object made by the test's creator, so that it does not stay in the shared row
    // for later tests.
    free_sysvar_ref(black);
    black->current = SV_ALL_ELEMENTS;
}

TEST_F(SysVar, ObjectSlotAndNamingLinks)
{
    // @object: any object, assigned and read back; an empty slot reads as null.
    SYSVAR_ROW* object = row("object");
    KVAL cell;
    sysvar_get(object, cell);
    EXPECT_TRUE(cell.IsNull());

    auto* node = new KNODE;
    const KPTR<KOBJ> hold(node);
    EXPECT_EQ(set_sysvar_object(u"@object", node), 1);
    EXPECT_EQ(get_sysvar_val(u"@object"), node);
    // The object now carries the row's reference code as its link, which is how it can later be
    // written by the variable's name.
    EXPECT_EQ(node->Binding(), uintptr_t(sysvar_ref(object)));
    EXPECT_FALSE(node->Flags() & KOBJ::flag_sysvar_created);   // the row has a setter

    // A link already there is left alone.
    auto* other = new KNODE;
    const KPTR<KOBJ> hold_other(other);
    // The value is even, so it is not a reference to a system variable; reading the row must not
    // replace it with one.
    other->SetBinding(0x1234 << 1);
    set_sysvar_object(u"object", other);
    sysvar_get(object, cell);
    EXPECT_EQ(other->Binding(), uintptr_t(0x1234 << 1));

    // SV_NO_LINK rows give no link.
    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"safefbox", {make_node, nullptr, nullptr});
    KVAL safe;
    sysvar_get(row("safefbox"), safe);
    // A link of 0 means that the object has none.
    EXPECT_EQ(k_object(safe)->Binding(), 0u);
    restore_sysvar_accessors(u"safefbox", before);

    // The generic object setter refuses an object of another class than the row's.
    const SYSVAR_ACCESSORS debug_before = set_sysvar_accessors(u"debug_options", {nullptr, sysvar_set_object, nullptr});
    // The row gets the generic setter for this check. A refused object shows as a return of 0 with
    // a reason in the error text, not as an exception.
    EXPECT_EQ(set_sysvar_object(u"@debug_options", node), 0);
    EXPECT_FALSE(sysvar_error_text().isEmpty());
    restore_sysvar_accessors(u"debug_options", debug_before);

    set_sysvar_object(u"@object", nullptr);
    sysvar_get(object, cell);
    EXPECT_TRUE(cell.IsNull());
}

TEST_F(SysVar, GetterObjectOutlivesTheCall)
{
    // A getter that makes a new object: the by-name reader keeps it on the temporary list.
    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"field", {make_node, nullptr, nullptr});
    KOBJ* object = get_sysvar_val(u"@field");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->OnTempList());
    // The temporary list holds the only reference, so the pointer is good just until FreeTempList
    // runs and must not be used after it.
    EXPECT_EQ(object->RefCount(), 1);
    KOBJ::FreeTempList();
    restore_sysvar_accessors(u"field", before);
    EXPECT_EQ(get_sysvar_val(u"@epsilon"), nullptr);   // not an object row
}

TEST_F(SysVar, ByNameErrors)
{
    KVAL cell;
    EXPECT_EQ(error_of([] { get_sysvar_val(u"@nosuch"); }), QString("undefined system variable '@nosuch'"));
    EXPECT_EQ(error_of([&] { get_sysvar_into(u"@nosuch", cell); }), QString("undefined system variable '@nosuch'"));
    // Caught by hand because the error's code is checked as well as its text, and the text
    // includes the name of the function that raised it.
    try {
        set_sysvar_val(u"@nosuch", 0, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Code(), int(DIVUD_EXCEPTION::program_error));
        EXPECT_TRUE(error.Text().contains("set_sysvar_val(): undefined system variable '@nosuch'"));
    }
    EXPECT_EQ(error_of([&] { sysvar_get(nullptr, cell); }), QString("@variable not found"));
    get_sysvar_into(u"@build", cell);
    EXPECT_EQ(cell.type, KT::INT);
}

// Until an owner installs its accessors, both reading and assigning such a row raise an error that
// names the variable. set_sysvar_accessors hands back the accessors it replaced, and restoring
// those makes the row unavailable again.
TEST_F(SysVar, StandInsUntilTheOwnerInstalls)
{
    // A row whose owner (the title model) comes later.
    SYSVAR_ROW* layer_count = row("layer_count");
    EXPECT_FALSE(sysvar_is_available(layer_count));
    KVAL cell;
    EXPECT_EQ(error_of([&] { sysvar_get(layer_count, cell); }),
              QString("system variable '@layer_count' is not available yet"));
    EXPECT_EQ(error_of([&] { sysvar_set(int_cell(1), row("wordwrap")); }),
              QString("system variable '@wordwrap' is not available yet"));

    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"layer_count", {get_42, nullptr, nullptr});
    EXPECT_TRUE(sysvar_is_available(layer_count));
    sysvar_get(layer_count, cell);
    EXPECT_EQ(k_int(cell), 42);
    restore_sysvar_accessors(u"layer_count", before);
    EXPECT_FALSE(sysvar_is_available(layer_count));

    EXPECT_THROW(set_sysvar_accessors(u"nosuch", {get_42, nullptr, nullptr}), DIVUD_EXCEPTION);
}

TEST_F(SysVar, ValuesOfThisSubsystem)
{
    KVAL cell;
    // Filled first, so the undefined type checked below must come from the read and not from an
    // untouched cell.
    k_set_int(5, cell);
    sysvar_get(row("noval"), cell);
    EXPECT_EQ(cell.type, KT::UNDEF);
    sysvar_get(row("null"), cell);
    EXPECT_TRUE(cell.IsNull());

    // @returnval copies the current frame's result.
    k_set_string(QStringLiteral("done"), current_kframe()->result);
    sysvar_get(row("returnval"), cell);
    EXPECT_EQ(k_text(cell), QString("done"));
    EXPECT_EQ(k_text(current_kframe()->result), QString("done"));   // a copy, not a move
    // With the frame's result freed, the variable reads as undefined instead of repeating the text
    // it gave before.
    k_free(current_kframe()->result);
    sysvar_get(row("returnval"), cell);
    EXPECT_EQ(cell.type, KT::UNDEF);

    // Stored values written by their owners; an empty text reads as text, not as null.
    sysvar_store_string(u"@version", QString());
    sysvar_get(row("version"), cell);
    EXPECT_EQ(cell.type, KT::STRING);
    sysvar_store_string(u"version", "2.5");
    EXPECT_EQ(read_text(row("version")), QString("2.5"));
    // 200 does not fit a signed byte; it must read back as 200, not as a negative number.
    sysvar_store_int(u"inputbyte", 200);
    EXPECT_EQ(read_text(row("inputbyte")), QString("200"));
    // The store functions check the kind of row they are given: a number is refused for a text row
    // and a text for @dots, both by exception and not by a return code.
    EXPECT_THROW(sysvar_store_int(u"version", 1), DIVUD_EXCEPTION);
    EXPECT_THROW(sysvar_store_string(u"dots", "x"), DIVUD_EXCEPTION);

    sysvar_get(row("clock"), cell);
    EXPECT_EQ(cell.type, KT::INT);
    sysvar_get(row("ticker"), cell);
    EXPECT_EQ(cell.type, KT::INT);
}
