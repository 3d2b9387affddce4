/*
 * Checks the KVAL value cell: how it stores texts, numbers and objects, who owns the storage, and
 * what its readers, conversions, comparisons and array helpers do at their limits. A typical test
 * writes a cell with one of the k_set_ functions, reads it back through a reader such as k_text or
 * k_int, and looks at the type and flags in between. Ownership is measured by the reference count
 * of an object that the test itself holds, so a lost or doubled reference shows as a wrong number.
 * Failures are caught with reported(), which gives the error text to compare. The error position
 * is shared state, so the fixture clears it before and after a test.
 */
#include "klang/kval.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/geometry.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "klang/kerror.h"
#include "support/language_support.h"

#include <QStringList>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using ktest::reported;

// Fixture that keeps error reporting quiet and gives a test a cleared error position to start
// from.
class KvalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from a copy of the hooks in force, so replacing the message box leaves the other
        // hooks as they were.
        ERROR_UI_HOOKS hooks = error_ui_hooks();
        hooks.message_box = [](const QString&, int) {};
        set_error_ui_hooks(hooks);
        clear_error_position();
    }
    void TearDown() override { clear_error_position(); }
};

using ktest::int_cell;
using ktest::real_cell;
using ktest::text_cell;

// An object kept alive by the test, whatever the cells do with it.
struct HELD {
    // This reference counts as one, so an expected RefCount() is 1 plus the number of cells that
    // own the object.
    KPTR<KOBJ> ref{new KOBJ};
    KOBJ* get() const { return ref.get(); }
};
} // namespace

// ---- storage ----

TEST_F(KvalTest, ShortStringsLiveInlineLongerOnesOnTheHeap)
{
    // Inline storage takes at most three UTF-16 units, and the terminator must fit as well. Units
    // count, not characters: the surrogate pair is one character but two units, so it stays
    // inline. A zero unit inside the text forces the heap even at three units, because the inline
    // form could not tell that zero from the end.
    struct ROW {
        const char* name;
        QString text;
        uint8_t storage;
    } rows[] = {
        {"empty", QStringLiteral(""), KV_INLINE},
        {"three units", QStringLiteral("abc"), KV_INLINE},
        {"four units", QStringLiteral("abcd"), KV_OWNED},
        {"long", QString(5000, u'x'), KV_OWNED},
        {"zero unit inside", QString::fromUtf16(u"a\0b", 3), KV_OWNED},
        {"surrogate pair", QString::fromUtf16(u"\U0001F600"), KV_INLINE},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KVAL cell;
        k_set_string(row.text, cell);
        EXPECT_EQ(cell.type, KT::STRING);
        // Compares the whole flags byte, so a stray extra flag fails the row too.
        EXPECT_EQ(cell.flags, row.storage);
        EXPECT_EQ(k_text(cell), row.text);
        EXPECT_EQ(QString::fromUtf16(k_string_ptr(cell), row.text.size()), row.text);
        // The stored text is zero-terminated in both kinds of storage, just past its last unit.
        EXPECT_EQ(k_string_ptr(cell)[row.text.size()], 0);
        // A copy reads back the same and owns its own storage.
        KVAL copy(cell);
        // The source is freed before the copy is read, so a copy that merely pointed into the
        // source's storage would be caught here.
        k_free(cell);
        EXPECT_EQ(k_text(copy), row.text);
    }
}

TEST_F(KvalTest, NullTextsAndNullObjectsAreAnIntegerZeroMarkedNull)
{
    KVAL from_text;
    k_set_string(QString(), from_text);
    KVAL from_object;
    k_set_object(nullptr, from_object);
    KVAL from_marker;
    k_set_object(KOBJ::no_object, from_marker);
    // All three routes must end in the same state: an INT cell with payload 0 that IsNull() tells
    // apart from an ordinary zero.
    for (KVAL* cell : {&from_text, &from_object, &from_marker}) {
        EXPECT_EQ(cell->type, KT::INT);
        EXPECT_EQ(cell->payload.i, 0);
        EXPECT_TRUE(cell->IsNull());
        EXPECT_EQ(k_object_or_null(*cell), nullptr);
        k_convert(*cell, KT::OBJ);   // an explicit null passes as an object
        EXPECT_EQ(cell->type, KT::INT);
    }
    // A plain zero is not a null. k_object_or_null() still reads it as no object, but k_convert()
    // to OBJ accepts only the marked null and raises for this one.
    KVAL zero = int_cell(0);
    EXPECT_EQ(k_object_or_null(zero), nullptr);
    EXPECT_EQ(reported([&] { k_convert(zero, KT::OBJ); }), QString("expected an object"));
}

TEST_F(KvalTest, WritersReleaseTheOldPayloadAndKeepTheSyntaxFields)
{
    // One cell takes an object, a text, a real and an integer in turn. The value changes with each
    // write, while param, marks and pos describe the cell's place in the source and must survive.
    HELD object;
    KVAL cell;
    cell.param = 3;
    cell.marks = KM_QUOTED;
    cell.pos = 17;
    k_set_object(object.get(), cell);
    EXPECT_EQ(object.get()->RefCount(), 2);
    k_set_string(QStringLiteral("a long text"), cell);
    // Back to 1: writing the text released the cell's reference to the object.
    EXPECT_EQ(object.get()->RefCount(), 1);
    k_set_real(2.5, cell);
    k_set_int(4, cell);
    // The heap text's ownership flag must be gone as well, or a later free would treat the integer
    // payload as a pointer.
    EXPECT_EQ(cell.flags, 0);
    EXPECT_EQ(cell.param, 3);
    EXPECT_EQ(cell.marks, KM_QUOTED);
    EXPECT_EQ(cell.pos, 17u);
}

TEST_F(KvalTest, StoringWhatTheCellAlreadyHoldsChangesNothing)
{
    HELD object;
    KVAL cell;
    k_set_object(object.get(), cell);
    // The second store must leave the count at 2. Releasing the old value before taking the new
    // one would be dangerous if the cell held the last reference.
    k_set_object(object.get(), cell);
    EXPECT_EQ(object.get()->RefCount(), 2);

    // The cell's own heap text, handed back in.
    k_set_string(QStringLiteral("its own text"), cell);
    // The address is kept to show that storing an equal text leaves the existing heap block in
    // place instead of allocating another.
    const char16_t* before = k_string_ptr(cell);
    k_set_string(k_text(cell), cell);
    EXPECT_EQ(k_string_ptr(cell), before);
    EXPECT_EQ(k_text(cell), QString("its own text"));

    // A borrowed alias of the object becomes a counted reference.
    KVAL alias;
    // A borrowed cell points at the object without counting, so its owner must outlive it. Storing
    // the same object with k_set_object() is therefore not a no-op: the flag turns to KV_OWNED and
    // the count goes from 1 to 2.
    k_set_object_borrowed(object.get(), alias);
    EXPECT_EQ(object.get()->RefCount(), 1);
    k_set_object(object.get(), alias);
    EXPECT_EQ(alias.flags, KV_OWNED);
    EXPECT_EQ(object.get()->RefCount(), 2);
}

TEST_F(KvalTest, CopyMoveAndBorrowedAliasesCountReferencesRightly)
{
    HELD object;
    KVAL src;
    k_set_object(object.get(), src);
    // An extra flag beside the ownership bit, set to show that k_copy() carries it along with
    // param, marks and pos.
    src.flags |= KV_PLAIN_OBJ;
    src.param = 2;
    src.marks = KM_KEYWORD;
    src.pos = 9;

    KVAL copy;
    k_copy(&src, copy);
    // Three references: the test's own, src and copy.
    EXPECT_EQ(object.get()->RefCount(), 3);
    EXPECT_EQ(copy.flags, KV_OWNED | KV_PLAIN_OBJ);
    EXPECT_EQ(copy.param, 2);
    EXPECT_EQ(copy.marks, KM_KEYWORD);
    EXPECT_EQ(copy.pos, 9u);

    k_copy(&copy, copy);   // self-copy is nothing
    EXPECT_EQ(object.get()->RefCount(), 3);

    KVAL alias;
    k_assign_borrowed(copy, alias);
    // The alias is taken from an owning cell, so the ownership bit must be replaced by KV_BORROWED
    // and not merely added to. Freeing the alias then leaves the count at 3.
    EXPECT_EQ(alias.flags & (KV_OWNED | KV_BORROWED), KV_BORROWED);
    k_free(alias);
    EXPECT_EQ(object.get()->RefCount(), 3);

    KVAL moved;
    // A move hands over the reference without counting. The source ends as UNDEF with no flags, so
    // its destructor has nothing to release and the count stays at 3.
    k_move(copy, moved);
    EXPECT_EQ(copy.type, KT::UNDEF);
    EXPECT_EQ(copy.flags, 0);
    EXPECT_EQ(object.get()->RefCount(), 3);
    k_free(moved);
    k_free(src);
    EXPECT_EQ(object.get()->RefCount(), 1);

    KVAL from_null;
    k_set_int(5, from_null);
    // A null source pointer is allowed and overwrites the old 5 with a marked null.
    k_copy(nullptr, from_null);
    EXPECT_TRUE(from_null.IsNull());
}

TEST_F(KvalTest, SetTypedStoresByTypeCode)
{
    // The meaning of the second argument of k_set_typed() depends on the type code: the number
    // itself for INT, ENUM and SYSVAR, the object pointer for OBJ, and the address of a double,
    // QString or KVAL for those types. A mismatched pair would read memory as the wrong type, and
    // the compiler can't catch it.
    HELD object;
    double real = 2.25;
    QString text = QStringLiteral("typed");
    KVAL source = int_cell(77);
    source.pos = 3;

    KVAL cell;
    cell.pos = 40;
    k_set_typed(KT::INT, intptr_t(-5), cell);
    EXPECT_EQ(cell.type, KT::INT);
    EXPECT_EQ(cell.payload.i, -5);
    // ENUM is only a way to pass the value; the cell itself becomes an INT.
    k_set_typed(KT::ENUM, intptr_t(2), cell);
    EXPECT_EQ(cell.type, KT::INT);
    k_set_typed(KT::DOUBLE, reinterpret_cast<intptr_t>(&real), cell);
    EXPECT_EQ(cell.payload.d, 2.25);
    k_set_typed(KT::STRING, reinterpret_cast<intptr_t>(&text), cell);
    EXPECT_EQ(k_text(cell), text);
    // A zero address for a text is accepted and stores a null.
    k_set_typed(KT::STRING, 0, cell);
    EXPECT_TRUE(cell.IsNull());
    k_set_typed(KT::OBJ, reinterpret_cast<intptr_t>(object.get()), cell);
    EXPECT_EQ(k_object(cell), object.get());
    k_set_typed(KT::SYSVAR, intptr_t(0x10005), cell);
    EXPECT_EQ(k_sysvar_code(cell), 0x10005u);
    // Copies the value 77 from source but not its pos of 3, unlike k_copy(), which takes the
    // position too.
    k_set_typed(KT::KVAL, reinterpret_cast<intptr_t>(&source), cell);
    EXPECT_EQ(cell.payload.i, 77);
    EXPECT_EQ(cell.pos, 40u);   // the destination keeps its place
    k_set_typed(KT::LPAREN, 0, cell);
    EXPECT_EQ(cell.type, KT::LPAREN);
    k_set_typed(KT::UNDEF, 0, cell);
    EXPECT_EQ(cell.type, KT::UNDEF);
    // The object went into the cell once and was replaced by the system variable code, so only the
    // test's reference is left.
    EXPECT_EQ(object.get()->RefCount(), 1);
}

TEST_F(KvalTest, LexicalErrorTokensOwnTheirMessage)
{
    KVAL cell;
    k_set_lex_error(QStringLiteral("comment not ended"), cell);
    EXPECT_EQ(cell.type, KT::LEX_ERROR);
    KVAL copy(cell);
    // Freeing the original first shows that the copied token has its own message.
    k_free(cell);
    EXPECT_EQ(k_lex_error_text(copy), QString("comment not ended"));
    EXPECT_EQ(k_lex_error_text(int_cell(1)), QString());
}

// ---- readers ----

TEST_F(KvalTest, IntegerOfAValue)
{
    HELD object;
    KVAL obj;
    k_set_object(object.get(), obj);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A text counts as a number only when it is exactly one unit long, and gives that unit's code:
    // "A" is 65. Reals are cut toward zero, so 2147483647.9 still fits as INT_MAX, while 3e9 does
    // not. The real -2147483648.0 would fit an int32_t but is refused all the same.
    struct ROW {
        const char* name;
        KVAL cell;
        int32_t value;   // unset_int_marker: "Number required"
    } rows[] = {
        {"int", int_cell(-12), -12},
        {"int max", int_cell(INT_MAX), INT_MAX},
        {"char", text_cell("A"), 65},
        {"two chars", text_cell("AB"), unset_int_marker},
        {"empty text", text_cell(""), unset_int_marker},
        {"real", real_cell(2.9), 2},
        {"negative real", real_cell(-2.9), -2},
        {"real near the top", real_cell(2147483647.9), INT_MAX},
        {"real above the range", real_cell(3e9), unset_int_marker},
        {"real below the range", real_cell(-3e9), unset_int_marker},
        {"real at the marker", real_cell(-2147483648.0), unset_int_marker},
        {"infinity", real_cell(std::numeric_limits<double>::infinity()), unset_int_marker},
        {"nan", real_cell(nan), unset_int_marker},
        {"object", obj, unset_int_marker},
        {"undef", KVAL(), unset_int_marker},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // A position to recognise: the error raised below must report the cell's own pos, 21.
        row.cell.pos = 21;
        EXPECT_EQ(k_int_or_unset(row.cell), row.value);
        if (row.value == unset_int_marker) {
            // Cleared for each failing row, so that a position left by the row before can't
            // satisfy the check.
            clear_error_position();
            EXPECT_EQ(reported([&] { k_int(row.cell); }), QString("Number required"));
            EXPECT_EQ(error_position(), 21u);
        } else {
            EXPECT_EQ(k_int(row.cell), row.value);
        }
    }
}

TEST_F(KvalTest, RealOfAValue)
{
    HELD object;
    KVAL obj;
    k_set_object(object.get(), obj);
    // Follows the integer rules: integers widen, and a single character gives its code, here 97.
    // Objects, longer texts and undefined cells raise.
    EXPECT_EQ(k_real(int_cell(-3)), -3.0);
    EXPECT_EQ(k_real(real_cell(1.25)), 1.25);
    EXPECT_EQ(k_real(text_cell("a")), 97.0);
    for (const KVAL& cell : {obj, text_cell("ab"), KVAL()})
        EXPECT_EQ(reported([&] { k_real(cell); }), QString("Number required"));
}

TEST_F(KvalTest, TextOfAValue)
{
    HELD object;
    KVAL obj;
    k_set_object(object.get(), obj);
    EXPECT_EQ(k_text(int_cell(-42)), QString("-42"));
    EXPECT_EQ(k_text(real_cell(2.5)), QString(FSTRING().FormatReal(2.5)));
    // An object reads as its class name followed by its address in hexadecimal in parentheses.
    EXPECT_EQ(k_text(obj), object.get()->GetClassName() + "(" +
                               QString::number(quintptr(object.get()), 16) + ")");
    // k_text() answers with a null string where a value has no text, and k_string() is the strict
    // form that raises for the same cell.
    EXPECT_TRUE(k_text(KVAL()).isNull());
    KVAL sysvar;
    k_set_sysvar(3, sysvar);
    EXPECT_TRUE(k_text(sysvar).isNull());
    EXPECT_EQ(reported([&] { k_string(KVAL()); }), QString("String required"));
    EXPECT_EQ(k_string(int_cell(8)), QString("8"));

    // Texts are values: many alive at once never share storage.
    QStringList texts;
    // Eight texts are collected before the first is compared. With one shared buffer they would
    // all read "77", the last one written.
    for (int i = 0; i < 8; ++i)
        texts << k_text(int_cell(i * 11));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(texts[i], QString::number(i * 11));
}

TEST_F(KvalTest, ObjectReaders)
{
    HELD object;
    KPTR<KNODE> node(new KNODE);
    KVAL obj;
    k_set_object(object.get(), obj);
    KVAL node_cell;
    k_set_object(node.get(), node_cell);
    EXPECT_EQ(k_object(obj), object.get());
    EXPECT_EQ(k_object_or_null(obj), object.get());
    EXPECT_EQ(reported([&] { k_object(int_cell(3)); }), QString("k_object(): object required"));
    EXPECT_EQ(reported([&] { k_object_or_null(int_cell(3)); }), QString("k_object(): object required"));
    // The class test accepts derived classes, so a KNODE passes as a KOBJ. A wrong class or a cell
    // without an object gives nullptr, whereas k_object() raises for the latter.
    EXPECT_EQ(k_object_of_class(node_cell, SERIAL_CLASS_OF(KOBJ)), node.get());
    EXPECT_EQ(k_object_of_class(node_cell, SERIAL_CLASS_OF(KNODE)), node.get());
    EXPECT_EQ(k_object_of_class(obj, SERIAL_CLASS_OF(KNODE)), nullptr);
    EXPECT_EQ(k_object_of_class(int_cell(1), SERIAL_CLASS_OF(KOBJ)), nullptr);
}

TEST_F(KvalTest, ValueAddress)
{
    HELD object;
    KVAL real = real_cell(1.5);
    KVAL text = text_cell("abcdef");
    KVAL obj;
    k_set_object(object.get(), obj);
    // With KV_CELL set, the address is that of the cell itself and not of its payload.
    KVAL bound = int_cell(3);
    bound.flags |= KV_CELL;
    EXPECT_EQ(k_value_address(real), &real.payload.d);
    EXPECT_EQ(k_value_address(text), k_string_ptr(text));
    EXPECT_EQ(k_value_address(obj), object.get());
    EXPECT_EQ(k_value_address(bound), &bound);
}

TEST_F(KvalTest, TypeNames)
{
    // Codes from ACTION_KIND upward take action names, and a code without a name is shown as "#"
    // and its decimal number.
    struct ROW {
        int code;
        const char* name;
    } rows[] = {{KT::UNDEF, "UNDEF"},   {KT::SYSVAR, "SYSVAR"}, {KT::NEGATE, "-"},     {KT::CONCAT, "%%"},
                {KT::BITXOR_ASSIGN, "^="}, {KT::BLANK, "_"},    {KT::EOS, "\\n"},      {KT::EOT, "\\p"},
                {KT::RBRACKET, "]"},       {KT::UNALLOC, "UNALLOC"}, {KT::ACTION_KIND, "NOP"},
                {KT::ACTION_KIND + 9, "RETURN"}, {45, "#45"}, {255, "#255"}};
    for (const ROW& row : rows)
        EXPECT_EQ(k_type_name(row.code), QString(row.name)) << row.code;
}

// ---- conversions and comparisons ----

TEST_F(KvalTest, ConvertChangesTheTypeOrRaises)
{
    // One cell goes through a chain of conversions in place: "A" becomes 65, then 65.0, then the
    // text of that real. KT::KVAL asks for no particular type, so the last step leaves the text
    // alone.
    KVAL cell = text_cell("A");
    k_convert(cell, KT::INT);
    EXPECT_EQ(cell.type, KT::INT);
    EXPECT_EQ(cell.payload.i, 65);
    k_convert(cell, KT::DOUBLE);
    EXPECT_EQ(cell.payload.d, 65.0);
    k_convert(cell, KT::STRING);
    EXPECT_EQ(k_text(cell), QString(FSTRING().FormatReal(65.0)));
    k_convert(cell, KT::KVAL);
    EXPECT_EQ(cell.type, KT::STRING);

    // An undefined cell gets its own message; a cell that has a value but can't become the wanted
    // type gets the general one.
    KVAL undef;
    EXPECT_EQ(reported([&] { k_convert(undef, KT::SYSVAR); }), QString("Value required"));
    EXPECT_EQ(reported([&] { k_convert(cell, KT::SYSVAR); }), QString("wrong data type supplied"));
    EXPECT_EQ(reported([&] { k_convert(cell, KT::OBJ); }), QString("expected an object"));
}

TEST_F(KvalTest, PromoteInArithmetic)
{
    // k_promote() converts both operands in place to a common type and returns the type the result
    // should have. The two differ for a character and an integer: the operands become INT, while
    // the returned STRING tells the caller to turn the result back into a character.
    struct ROW {
        const char* name;
        KVAL a, b;
        int type;   // -1: "Illegal arithmetic operation on non-integers"
        int a_type;
    } rows[] = {
        {"char and int", text_cell("a"), int_cell(1), KT::STRING, KT::INT},
        {"int and real", int_cell(2), real_cell(1.5), KT::DOUBLE, KT::DOUBLE},
        {"two ints", int_cell(2), int_cell(3), KT::INT, KT::INT},
        {"char and real", text_cell("a"), real_cell(0.5), KT::DOUBLE, KT::DOUBLE},
        {"two texts", text_cell("ab"), text_cell("cd"), -1, 0},
        {"two undefs", KVAL(), KVAL(), -1, 0},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.type < 0) {
            EXPECT_EQ(reported([&] { k_promote(row.a, row.b, false); }),
                      QString("Illegal arithmetic operation on non-integers"));
            continue;
        }
        EXPECT_EQ(k_promote(row.a, row.b, false), row.type);
        EXPECT_EQ(row.a.type, row.a_type);
        EXPECT_EQ(row.b.type, row.a_type);
    }
    // "a" + 1: both integers, the caller gives back the character "b".
    KVAL a = text_cell("a");
    KVAL one = int_cell(1);
    ASSERT_EQ(k_promote(a, one, false), KT::STRING);
    KVAL sum;
    // The operands are now 97 and 1; their sum 98 is the code of "b".
    k_set_char(char16_t(k_int_add(a.payload.i, one.payload.i)), sum);
    EXPECT_EQ(k_text(sum), QString("b"));
}

TEST_F(KvalTest, CompareOrdersValues)
{
    HELD first;
    HELD second;
    KVAL x, y;
    k_set_object(first.get(), x);
    k_set_object(second.get(), y);
    // Which object comes first is not fixed, so only the properties of an order are checked:
    // different objects never tie, and swapping them flips the sign.
    const int object_order = k_compare(x, y);
    EXPECT_NE(object_order, 0);
    EXPECT_EQ(k_compare(y, x), -object_order);   // identity order, never a cut address
    EXPECT_EQ(k_compare(x, x), 0);

    // Digit runs compare as numbers, so "x2" comes before "x10" although "2" sorts after "1". An
    // integer against a longer text is compared as text: "12" against "9a" gives 12 over 9.
    // Against a single character it is compared by code, so 65 equals "A". The extreme integers
    // would overflow if the order were taken from a plain subtraction.
    struct ROW {
        const char* name;
        KVAL a, b;
        int order;
    } rows[] = {
        {"ints", int_cell(1), int_cell(2), -1},
        {"extreme ints", int_cell(INT_MIN), int_cell(INT_MAX), -1},
        {"extreme ints reversed", int_cell(INT_MAX), int_cell(INT_MIN), 1},
        {"reals within the tolerance", real_cell(1.0), real_cell(1.0 + 1e-17), 0},
        {"reals apart", real_cell(1.0), real_cell(1.001), -1},
        {"int against real", int_cell(2), real_cell(1.5), 1},
        {"texts by digit runs", text_cell("x2"), text_cell("x10"), -1},
        {"texts case-sensitive", text_cell("B"), text_cell("a"), -1},
        {"equal texts", text_cell("same text"), text_cell("same text"), 0},
        {"int against text", int_cell(12), text_cell("9a"), 1},
        {"int against char", int_cell(65), text_cell("A"), 0},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(k_compare(row.a, row.b), row.order);
    }
    KVAL num = int_cell(1);
    // An object has no order against a number, so this raises instead of picking one.
    EXPECT_EQ(reported([&] { k_compare(x, num); }), QString("Number required"));
}

TEST_F(KvalTest, EqualNeedsTheSameValueType)
{
    HELD object;
    // A second, separate object. k_equal() calls it equal to the first, while k_compare() gives
    // two separate objects a non-zero order, so the two functions are not interchangeable for
    // objects.
    KPTR<KOBJ> twin(new KOBJ);
    KVAL a, b, c;
    k_set_object(object.get(), a);
    k_set_object(object.get(), b);
    k_set_object(twin.get(), c);
    // No conversion takes place here: the integer 4 and the real 4.0 are unequal. Two undefined
    // cells are not equal either.
    struct ROW {
        const char* name;
        KVAL x, y;
        int equal;
    } rows[] = {
        {"same ints", int_cell(4), int_cell(4), 1},
        {"other ints", int_cell(4), int_cell(5), 0},
        {"int and real", int_cell(4), real_cell(4.0), 0},
        {"close reals", real_cell(0.5), real_cell(0.5 + 1e-18), 1},
        {"texts", text_cell("abcd"), text_cell("abcd"), 1},
        {"same object", a, b, 1},
        {"equivalent objects", a, c, 1},
        {"undefs", KVAL(), KVAL(), 0},
    };
    for (ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(k_equal(row.x, row.y), row.equal);
    }
}

TEST_F(KvalTest, IntegerArithmeticIsDefinedForEveryInput)
{
    // These inputs overflow or are undefined with the plain C++ operators on int. Sums and
    // products keep the low 32 bits: 0x10000 * 0x10000 is 2^32, which leaves 0. Shift counts use
    // their low five bits, so 33 acts as 1, 36 as 4 and -1 as 31. Division cuts toward zero and
    // the remainder takes the sign of the dividend: -7 gives -3 and -1.
    struct ROW {
        const char* name;
        int32_t (*op)(int32_t, int32_t);
        int32_t a, b, result;
    } rows[] = {
        {"add wraps", k_int_add, INT_MAX, 1, INT_MIN},
        {"sub wraps", k_int_sub, INT_MIN, 1, INT_MAX},
        {"mul wraps", k_int_mul, 0x10000, 0x10000, 0},
        {"mul negative", k_int_mul, INT_MIN, -1, INT_MIN},
        {"div", k_int_div, -7, 2, -3},
        {"div min by minus one", k_int_div, INT_MIN, -1, INT_MIN},
        {"mod", k_int_mod, -7, 2, -1},
        {"mod min by minus one", k_int_mod, INT_MIN, -1, 0},
        {"shl masks the count", k_int_shl, 1, 33, 2},
        {"shl into the sign", k_int_shl, 1, 31, INT_MIN},
        {"shr keeps the sign", k_int_shr, -8, 1, -4},
        {"shr masks the count", k_int_shr, 256, 36, 16},
        {"shr negative count", k_int_shr, 256, -1, 0},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(row.op(row.a, row.b), row.result) << row.name;
    EXPECT_EQ(k_int_neg(INT_MIN), INT_MIN);
    EXPECT_EQ(k_int_neg(5), -5);
}

// ---- arrays and holders ----

TEST_F(KvalTest, ArraysGrowMoveAndFind)
{
    HELD object;
    // An empty array is a null pointer, and k_delete_array() accepts it, so callers need no
    // special case.
    EXPECT_EQ(k_new_array(0), nullptr);
    k_delete_array(nullptr);

    int count = 2;
    KVAL* array = k_new_array(count);
    k_set_string(QStringLiteral("first cell"), array[0]);
    k_set_object(object.get(), array[1]);
    // Writes the new size back through count. The caller must go on with the updated array
    // pointer, since growing may move the cells.
    k_grow_array(array, count, 5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(k_text(array[0]), QString("first cell"));
    EXPECT_EQ(k_object(array[1]), object.get());
    // Still one owning cell besides the test's reference: growing moved the cells and left no
    // second count behind.
    EXPECT_EQ(object.get()->RefCount(), 2);
    KVAL* same = array;
    k_grow_array(array, count, 3);   // big enough already
    EXPECT_EQ(array, same);

    // Overlapping moves, both directions.
    k_move_array(array, array + 1, 2);
    // Cells 0 and 1 went to 1 and 2. Cell 1 is both source and destination, so the object there
    // has to move first or the text would overwrite it. The cell left vacant is UNDEF.
    EXPECT_EQ(array[0].type, KT::UNDEF);
    EXPECT_EQ(k_text(array[1]), QString("first cell"));
    EXPECT_EQ(k_object(array[2]), object.get());
    // The opposite direction needs the opposite order, first cell first, and leaves cell 2 vacant.
    k_move_array(array + 1, array, 2);
    EXPECT_EQ(k_text(array[0]), QString("first cell"));
    EXPECT_EQ(array[2].type, KT::UNDEF);
    EXPECT_EQ(object.get()->RefCount(), 2);

    // The array is now text, object, UNDEF, EOS, RPAREN, which puts the parenthesis behind the end
    // of the statement.
    k_set_token(KT::EOS, array[3]);
    k_set_token(KT::RPAREN, array[4]);
    // An explicit count of 5 searches right past the EOS. With -1 the EOS is the limit, though it
    // can itself be the type looked for.
    EXPECT_EQ(k_find_type(array, 5, KT::RPAREN), &array[4]);
    EXPECT_EQ(k_find_type(array, -1, KT::RPAREN), nullptr);   // the statement ends first
    EXPECT_EQ(k_find_type(array, -1, KT::EOS), &array[3]);
    EXPECT_EQ(k_find_type(array, -1, KT::OBJ), &array[1]);
    EXPECT_EQ(k_find_type(nullptr, 3, KT::OBJ), nullptr);

    // Clearing releases what the cells own but keeps the array allocated, so it can be filled
    // again and must still be deleted.
    k_clear_array(array, count);
    EXPECT_EQ(object.get()->RefCount(), 1);
    k_fill_type(array, count, KT::BLANK);
    EXPECT_EQ(array[4].type, KT::BLANK);
    k_delete_array(array);
}

TEST_F(KvalTest, KvalPtrOwnsOneCell)
{
    HELD object;
    {
        // Built from an object pointer, the holder takes its own reference; copying the holder
        // takes another.
        KVAL_PTR holder(object.get());
        EXPECT_EQ(object.get()->RefCount(), 2);
        KVAL_PTR copy(holder);
        EXPECT_EQ(object.get()->RefCount(), 3);
        // Assigning a plain cell to the holder releases the object it held, which brings the count
        // from 3 back to 2.
        copy = int_cell(9);
        EXPECT_EQ(copy->payload.i, 9);
        EXPECT_EQ(object.get()->RefCount(), 2);
        KVAL_PTR null_holder(nullptr);
        EXPECT_TRUE(null_holder->IsNull());
        null_holder = object.get();
        EXPECT_EQ(k_object(*null_holder), object.get());
    }
    // The holders released their references when the block ended, including the one that
    // null_holder took by assignment.
    EXPECT_EQ(object.get()->RefCount(), 1);
}
