/*
 * Implements the value cell declared in the header: its readers, writers, copy and move rules,
 * conversions, comparisons, wrapping integer arithmetic, cell arrays and an owning pointer.
 * Writers follow one sequence: prepare the new value, detach the old payload into a local
 * RELEASED, fill the cell, and let the local free the old payload on return. Storage flags decide
 * who frees a payload, so type, flags and payload must change together. Conversions read through
 * the readers and store through the writers; k_compare and k_promote build on them and may
 * therefore rewrite the cells they are given. Array functions shift cells with k_move, so
 * ownership travels without new references.
 */
#include "klang/kval.h"

#include "core/fstring.h"
#include "core/geometry.h"
#include "core/kobj.h"
#include "klang/kerror.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace
{
// Up to this many units (with the terminator) a string lives inside the payload.
constexpr int inline_units = 4;

struct TYPE_NAME {
    int code;
    const char* name;
};

// The codes have gaps, for example between 41 and 50, so a row's position is not its code and
// lookups must search for the code.
const TYPE_NAME type_names[] = {
    {0, "UNDEF"},   {1, "INT"},     {2, "DOUBLE"},   {3, "STRING"},   {4, "OBJ"},      {5, "SYSVAR"},
    {6, "="},       {7, "[]"},      {8, ":"},        {9, "-"},        {10, "!"},       {11, "~"},
    {12, "=="},     {13, "!="},     {14, "<"},       {15, ">"},       {16, "<="},      {17, ">="},
    {18, "+"},      {19, "-"},      {20, "*"},       {21, "/"},       {22, "%"},       {23, ">>"},
    {24, "<<"},     {25, "%%"},     {26, "&"},       {27, "|"},       {28, "^"},       {29, "&&"},
    {30, "||"},     {31, "+="},     {32, "-="},      {33, "*="},      {34, "/="},      {35, "%="},
    {36, ">>="},    {37, "<<="},    {38, "%%="},     {39, "&="},      {40, "|="},      {41, "^="},
    {50, "_"},      {51, "\\e"},    {52, "\\n"},     {53, "\\p"},     {54, "<KEY>"},   {55, "("},
    {56, ")"},      {57, "["},      {58, "]"},       {70, "ENUM"},    {71, "KVAL"},    {72, "ANYOBJ"},
    {73, "CLASS"},  {74, "TOKEN"},  {75, "UNALLOC"}, {76, "NOP"},     {77, "COMMAND"}, {78, "KFUNC"},
    {79, "KFILE"},  {80, "EXPRESSION"}, {81, "BRANCH"}, {82, "KEYLIST"}, {83, "PADLIST"}, {84, "MEMBER"},
    {85, "RETURN"},
};

// KV_OWNED also marks a counted object, so the type has to be tested before the payload may be
// treated as a string pointer.
bool owns_text(const KVAL& cell)
{
    return (cell.type == KT::STRING || cell.type == KT::LEX_ERROR) && (cell.flags & KV_OWNED) && cell.payload.text;
}

// The heap string of a STRING cell that is not inline (owned or borrowed).
const QString* heap_text(const KVAL& cell)
{
    // Inline characters share the union with the pointer; without the flag test, character codes
    // would be read as an address.
    if (cell.type != KT::STRING || (cell.flags & KV_INLINE))
        return nullptr;
    return cell.payload.text;
}

// Gives -1 for a cell that is not a STRING, which keeps it apart from an empty string's 0 and lets
// is_char reject other types without a test of its own.
int string_length(const KVAL& cell)
{
    if (cell.type != KT::STRING)
        return -1;
    if (cell.flags & KV_INLINE) {
        // The bound of 3 keeps the scan inside the payload; "A" is stored as 'A', 0, 0, 0 and
        // counts as 1.
        int n = 0;
        while (n < inline_units - 1 && cell.payload.chars[n])
            ++n;
        return n;
    }
    const QString* text = heap_text(cell);
    return text ? int(text->size()) : 0;
}

// Gives 0 for an empty or missing text, so callers that need a real character test is_char first.
char16_t first_unit(const KVAL& cell)
{
    if (cell.flags & KV_INLINE)
        return cell.payload.chars[0];
    const QString* text = heap_text(cell);
    return text && !text->isEmpty() ? text->at(0).unicode() : 0;
}

bool is_char(const KVAL& cell)
{
    return string_length(cell) == 1;
}

// Clears the cell's storage and hands back what it owned, so that the caller releases it
// after the cell holds its new value: releasing an object can run code that looks at
// other cells, and the new value may be an alias of the old one.
struct RELEASED {
    // At most one of the two pointers is set, because a cell owns one payload at most.
    QString* text = nullptr;
    KOBJ* object = nullptr;

    RELEASED() = default;
    // A copy would release the same payload a second time.
    RELEASED(const RELEASED&) = delete;
    RELEASED& operator=(const RELEASED&) = delete;
    ~RELEASED()
    {
        delete text;
        KOBJ::Release(object);
    }
};

// Borrowed payloads are forgotten, not released. Zeroing all 8 bytes is part of the contract:
// store_null takes its INT 0 from it and k_set_string its terminator. The param, marks and pos
// fields stay as they were.
void detach_payload(KVAL& cell, RELEASED& released)
{
    if (owns_text(cell))
        released.text = cell.payload.text;
    else if (cell.type == KT::OBJ && (cell.flags & KV_OWNED))
        released.object = cell.payload.obj;
    cell.type = KT::UNDEF;
    cell.flags = 0;
    cell.payload.bits = 0;
}

void store_null(KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::INT;
    cell.flags = KV_NULL;
}

// Takes 64 bits so that the difference of any two 32-bit integers reaches it without overflow.
int sign_of(int64_t value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// Integer of a value, or the unset marker: INT as stored, DOUBLE truncated when it fits,
// a one-character STRING its code. Objects never become numbers.
int32_t int_of(const KVAL& cell)
{
    switch (cell.type) {
    case KT::INT: return cell.payload.i;
    case KT::DOUBLE: {
        // Truncation comes before the range test, so 2147483647.9 still passes as 2147483647, and
        // -2.7 becomes -2.
        const double d = std::trunc(cell.payload.d);
        // NaN fails both tests; INT_MIN itself is the unset marker.
        if (!(d > -2147483648.0 && d < 2147483648.0))
            return unset_int_marker;
        return int32_t(d);
    }
    case KT::STRING:
        // The character code is taken, not the digit's value: the string "7" gives 55.
        if (is_char(cell))
            return first_unit(cell);
        return unset_int_marker;
    default: return unset_int_marker;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// The cell

KVAL::KVAL(const KVAL& other)
{
    // The default member initializers have already made this cell empty, so k_copy finds no old
    // payload to detach.
    k_copy(&other, *this);
}

KVAL::KVAL(KVAL&& other) noexcept
{
    // The new cell holds nothing yet, so the raw bytes can be taken over without a detach.
    // Clearing the source afterwards leaves a single owner; otherwise both destructors would free
    // the same payload.
    std::memcpy(static_cast<void*>(this), &other, sizeof(KVAL));
    other.type = 0;
    other.flags = 0;
    other.payload.bits = 0;
}

KVAL& KVAL::operator=(const KVAL& other)
{
    k_copy(&other, *this);
    return *this;
}

KVAL& KVAL::operator=(KVAL&& other) noexcept
{
    k_move(other, *this);
    return *this;
}

KVAL::~KVAL()
{
    k_free(*this);
}

bool KVAL::IsNull() const
{
    return (flags & KV_NULL) != 0;
}

QString k_type_name(int code)
{
    for (const TYPE_NAME& row : type_names)
        if (row.code == code)
            return QString::fromUtf8(row.name);
    return QStringLiteral("#%1").arg(code);
}

// ---------------------------------------------------------------------------------------
// Readers

int32_t k_int(const KVAL& cell)
{
    // Failure is recognised by the marker value alone, so an INT cell that stores the marker
    // itself also takes the error path.
    const int32_t value = int_of(cell);
    if (value == unset_int_marker)
        k_value_error(cell, "Number required");
    return value;
}

int32_t k_int_or_unset(const KVAL& cell)
{
    return int_of(cell);
}

double k_real(const KVAL& cell)
{
    switch (cell.type) {
    case KT::INT: return cell.payload.i;
    case KT::DOUBLE: return cell.payload.d;
    case KT::STRING:
        if (is_char(cell))
            return first_unit(cell);
        break;
    default: break;
    }
    // The error call raises and does not come back, which is why no return value follows it.
    k_value_error(cell, "Number required");
}

// A null result means the type has no text form, while an empty string or a null object gives a
// non-null "". k_string relies on that difference to decide whether to raise.
QString k_text(const KVAL& cell)
{
    switch (cell.type) {
    case KT::STRING:
        if (cell.flags & KV_INLINE)
            return QString::fromUtf16(cell.payload.chars, string_length(cell));
        if (const QString* text = heap_text(cell))
            return *text;
        return QStringLiteral("");
    case KT::INT: return FSTRING().FormatInt(cell.payload.i);
    case KT::DOUBLE: return FSTRING().FormatReal(cell.payload.d);
    case KT::OBJ: {
        const KOBJ* object = cell.payload.obj;
        if (!object)
            return QStringLiteral("");
        return object->GetClassName() + u'(' + QString::number(quintptr(object), 16) + u')';
    }
    default: return QString();
    }
}

QString k_string(const KVAL& cell)
{
    QString text = k_text(cell);
    // Tests for null, not for empty, so an empty STRING passes.
    if (text.isNull())
        k_value_error(cell, "String required");
    return text;
}

// The pointer reaches into the cell or its heap string, so it holds only until the cell is
// changed, moved or destroyed.
const char16_t* k_string_ptr(const KVAL& cell)
{
    if (cell.type == KT::STRING) {
        if (cell.flags & KV_INLINE)
            return cell.payload.chars;
        if (const QString* text = heap_text(cell))
            return reinterpret_cast<const char16_t*>(text->utf16());
    }
    return u"";
}

KOBJ* k_object(const KVAL& cell)
{
    if (cell.type != KT::OBJ)
        k_value_error(cell, "k_object(): object required");
    return cell.payload.obj;
}

KOBJ* k_object_or_null(const KVAL& cell)
{
    // An explicit null is stored as an INT, not an OBJ, so these cases must be sorted out before
    // k_object, which would raise on them.
    if (cell.type == KT::UNDEF || (cell.flags & KV_NULL) || (cell.type == KT::INT && cell.payload.i == 0))
        return nullptr;
    return k_object(cell);
}

KOBJ* k_object_of_class(const KVAL& cell, const SERIAL_CLASS* runtime_class)
{
    // The no_object marker is filtered out along with null, before IsKindOf is called through the
    // pointer. A null runtime_class accepts every remaining object.
    if (cell.type != KT::OBJ || !cell.payload.obj || cell.payload.obj == KOBJ::no_object)
        return nullptr;
    return !runtime_class || cell.payload.obj->IsKindOf(runtime_class) ? cell.payload.obj : nullptr;
}

void* k_value_address(KVAL& cell)
{
    // Tested before the type, since a cell bound this way is handed over whole whatever it holds.
    if (cell.flags & KV_CELL)
        return &cell;
    switch (cell.type) {
    case KT::STRING: return const_cast<char16_t*>(k_string_ptr(cell));
    case KT::DOUBLE: return &cell.payload.d;
    case KT::OBJ: return cell.payload.obj;
    case KT::INT:
    // The number itself travels as the pointer, sign-extended: -1 becomes a word of all one bits,
    // where the raw payload word would have zeros in its upper half.
    case KT::ENUM: return reinterpret_cast<void*>(intptr_t(cell.payload.i));
    default: return cell.payload.ptr;
    }
}

uint32_t k_sysvar_code(const KVAL& cell)
{
    return cell.type == KT::SYSVAR ? cell.payload.u : 0;
}

QString k_lex_error_text(const KVAL& cell)
{
    if (cell.type != KT::LEX_ERROR || !cell.payload.text)
        return QString();
    return *cell.payload.text;
}

// ---------------------------------------------------------------------------------------
// Writers

void k_set_int(int32_t value, KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::INT;
    cell.payload.i = value;
}

void k_set_real(double value, KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::DOUBLE;
    cell.payload.d = value;
}

void k_set_string(const QString& text, KVAL& cell)
{
    if (text.isNull()) {
        store_null(cell);
        return;
    }
    // Compares buffer addresses, not characters. It catches a text that shares its buffer with the
    // cell's heap string, in which case the cell keeps its storage and flags.
    if (cell.type == KT::STRING && text.constData() == reinterpret_cast<const QChar*>(k_string_ptr(cell)))
        return;
    // The text may be the cell's own heap string: keep it alive across the release.
    const QString copy = text;
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::STRING;
    // A unit 0 inside the text would end an inline string early: such texts go to the heap.
    if (copy.size() + 1 < 5 && !copy.contains(QChar(0))) {
        // Only the characters are copied; the terminator comes from the zeroed payload. "abc"
        // copies 6 bytes and leaves the fourth unit 0, while "abcd" fails the size test and goes
        // to the heap.
        std::memcpy(cell.payload.chars, copy.utf16(), size_t(copy.size()) * sizeof(char16_t));
        cell.flags = KV_INLINE;
    } else {
        cell.payload.text = new QString(copy);
        cell.flags = KV_OWNED;
    }
}

void k_set_char(char16_t code, KVAL& cell)
{
    k_set_string(QString(QChar(code)), cell);
}

void k_set_object(KOBJ* object, KVAL& cell)
{
    // The marker is turned into a plain null here, so the writer never counts a reference on it.
    if (object == KOBJ::no_object)
        object = nullptr;
    if (cell.type == KT::OBJ && cell.payload.obj == object && object) {
        // A borrowed alias of the same object becomes a counted reference.
        if (!(cell.flags & KV_OWNED)) {
            object->IncrementCount();
            cell.flags = uint8_t((cell.flags & ~KV_BORROWED) | KV_OWNED);
        }
        return;
    }
    // A null object is stored as an explicit null INT, so the cell's type is not OBJ afterwards.
    if (!object) {
        store_null(cell);
        return;
    }
    // Counted before the old payload goes: the old value may be what keeps it alive.
    object->IncrementCount();
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::OBJ;
    cell.flags = KV_OWNED;
    cell.payload.obj = object;
}

// Something else must keep the object alive. If this cell owned a reference to the same object,
// that reference is dropped on return.
void k_set_object_borrowed(KOBJ* object, KVAL& cell)
{
    if (object == KOBJ::no_object)
        object = nullptr;
    if (!object) {
        store_null(cell);
        return;
    }
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::OBJ;
    cell.flags = KV_BORROWED;
    cell.payload.obj = object;
}

void k_set_sysvar(uint32_t code, KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::SYSVAR;
    cell.payload.u = code;
}

void k_set_token(int code, KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
    // The type field is one byte, so the code must lie within 0 to 255.
    cell.type = uint8_t(code);
}

void k_set_lex_error(const QString& message, KVAL& cell)
{
    // Allocated before the cell is touched, so a failed allocation leaves the old value in place.
    auto* text = new QString(message);
    RELEASED old;
    detach_payload(cell, old);
    cell.type = KT::LEX_ERROR;
    cell.flags = KV_OWNED;
    cell.payload.text = text;
}

void k_set_typed(int type, intptr_t payload, KVAL& cell)
{
    switch (type) {
    case KT::UNDEF: k_free(cell); return;
    case KT::INT:
    // Only the low 32 bits count, so an all-ones payload gives -1. An ENUM is stored as an INT,
    // and its own code does not survive in the cell.
    case KT::ENUM: k_set_int(int32_t(uint32_t(uintptr_t(payload))), cell); return;
    case KT::DOUBLE: k_set_real(payload ? *reinterpret_cast<const double*>(payload) : 0.0, cell); return;
    case KT::STRING:
        // A null address becomes a null text, which k_set_string stores as an explicit null; the
        // DOUBLE case above uses 0.0 instead.
        k_set_string(payload ? *reinterpret_cast<const QString*>(payload) : QString(), cell);
        return;
    case KT::OBJ: k_set_object(reinterpret_cast<KOBJ*>(payload), cell); return;
    case KT::SYSVAR: k_set_sysvar(uint32_t(uintptr_t(payload)), cell); return;
    case KT::KVAL: {
        // k_copy overwrites pos, so the destination's is saved and put back; param and marks do
        // come from the source. A zero payload reaches k_copy as a null source and stores an
        // explicit null.
        const uint32_t pos = cell.pos;
        k_copy(reinterpret_cast<const KVAL*>(payload), cell);
        cell.pos = pos;
        return;
    }
    default: {
        RELEASED old;
        detach_payload(cell, old);
        cell.type = uint8_t(type);
        cell.payload.u = uint32_t(uintptr_t(payload));
        return;
    }
    }
}

// The new payload is built completely before dst is touched. A borrowed string or object becomes
// an owned one in the copy, so the copy does not depend on the lifetime of src.
void k_copy(const KVAL* src, KVAL& dst)
{
    if (src == &dst)
        return;
    if (!src) {
        store_null(dst);
        return;
    }
    KVAL_PAYLOAD payload = src->payload;
    uint8_t storage = 0;
    switch (src->type) {
    case KT::STRING:
        if (src->flags & KV_INLINE) {
            storage = KV_INLINE;
        } else {
            // A STRING with no heap text is copied as an empty, non-null string, so k_text of the
            // copy still gives a text.
            payload.text = new QString(src->payload.text ? *src->payload.text : QStringLiteral(""));
            storage = KV_OWNED;
        }
        break;
    case KT::LEX_ERROR:
        payload.text = new QString(src->payload.text ? *src->payload.text : QString());
        storage = KV_OWNED;
        break;
    case KT::OBJ:
        // Without a reference to count, KV_OWNED stays off, and detach_payload will later release
        // nothing for this cell.
        if (payload.obj && payload.obj != KOBJ::no_object) {
            payload.obj->IncrementCount();
            storage = KV_OWNED;
        }
        break;
    default: break;
    }
    // The old payload is freed only on return, after the last read of src below; src may lie
    // inside something that the old object keeps alive.
    RELEASED old;
    detach_payload(dst, old);
    dst.type = src->type;
    // Only these two flags describe the value. KV_CELL belongs to the source's binding and
    // KV_BORROWED to its storage, so neither is carried over.
    dst.flags = uint8_t(storage | (src->flags & (KV_NULL | KV_PLAIN_OBJ)));
    dst.payload = payload;
    dst.param = src->param;
    dst.marks = src->marks;
    dst.pos = src->pos;
}

// No string is duplicated and no reference counted, because ownership changes hands. The source
// loses type, flags and payload but keeps its param, marks and pos.
void k_move(KVAL& src, KVAL& dst)
{
    if (&src == &dst)
        return;
    RELEASED old;
    detach_payload(dst, old);
    std::memcpy(static_cast<void*>(&dst), &src, sizeof(KVAL));
    src.type = KT::UNDEF;
    src.flags = 0;
    src.payload.bits = 0;
}

// The alias is valid only while the owner keeps its payload. Numbers and inline strings lie within
// the copied bytes and so are independent of the source.
void k_assign_borrowed(const KVAL& src, KVAL& dst)
{
    if (&src == &dst)
        return;
    RELEASED old;
    detach_payload(dst, old);
    std::memcpy(static_cast<void*>(&dst), &src, sizeof(KVAL));
    // With KV_OWNED removed, detach_payload passes over this cell; leaving it set would free the
    // payload twice.
    if (dst.flags & KV_OWNED)
        dst.flags = uint8_t((dst.flags & ~KV_OWNED) | KV_BORROWED);
}

// Freeing a cell again does nothing, since the first call left it UNDEF with no flags. The param,
// marks and pos fields remain.
void k_free(KVAL& cell)
{
    RELEASED old;
    detach_payload(cell, old);
}

// ---------------------------------------------------------------------------------------
// Conversions and comparisons

void k_convert(KVAL& cell, int type)
{
    if (cell.type == type || type == KT::KVAL)
        return;
    switch (type) {
    // The value is read before the store begins, so a failed conversion raises with the cell
    // unchanged. The string "A" becomes INT 65.
    case KT::INT: k_set_int(k_int(cell), cell); return;
    case KT::DOUBLE: k_set_real(k_real(cell), cell); return;
    case KT::STRING: k_set_string(k_string(cell), cell); return;
    case KT::OBJ:
        // An explicit null passes as it is and remains an INT, so callers cannot rely on the type
        // being OBJ afterwards.
        if (cell.flags & KV_NULL)
            return;
        k_value_error(cell, "expected an object");
    default:
        if (cell.type == KT::UNDEF)
            k_value_error(cell, "Value required");
        k_value_error(cell, "wrong data type supplied");
    }
}

int k_promote(KVAL& a, KVAL& b, bool compare)
{
    // Cell a is converted first, so if b then raises, a has already changed.
    const auto both = [&](int type) {
        k_convert(a, type);
        k_convert(b, type);
    };
    if (compare) {
        // This rule must precede the string rule: 65 against "A" becomes 65 and 65, while 10
        // against "abc" falls through and becomes "10" and "abc".
        if ((a.type == KT::INT && is_char(b)) || (is_char(a) && b.type == KT::INT)) {
            both(KT::INT);
            return KT::STRING;
        }
        if (a.type == KT::STRING || b.type == KT::STRING) {
            both(KT::STRING);
            return KT::STRING;
        }
        // Only reached when neither cell is a STRING; 1.5 against "A" was already turned into two
        // texts above.
        if (a.type == KT::DOUBLE || b.type == KT::DOUBLE) {
            both(KT::DOUBLE);
            return KT::DOUBLE;
        }
        both(KT::INT);
        return KT::INT;
    }
    // DOUBLE is tested before characters here, the reverse of compare mode: "A" with 1.5 gives
    // 65.0 and 1.5.
    if (a.type == KT::DOUBLE || b.type == KT::DOUBLE) {
        both(KT::DOUBLE);
        return KT::DOUBLE;
    }
    // "A" with 1 gives 65 and 1, and the STRING result tells the caller that a character took part
    // although both cells are now INT.
    if (is_char(a) || is_char(b)) {
        both(KT::INT);
        return KT::STRING;
    }
    if (a.type == KT::INT || b.type == KT::INT) {
        both(KT::INT);
        return KT::INT;
    }
    // Neither cell is a number or a single character at this point. The error is placed at b
    // unless b has no source position, which pos 0 means.
    k_value_error(b.pos ? b : a, "Illegal arithmetic operation on non-integers");
}

// Nothing is promoted, so INT 1 and DOUBLE 1.0 are unequal, and so are two UNDEF cells. Flags are
// not looked at: an explicit null equals INT 0.
int k_equal(KVAL& a, KVAL& b)
{
    if (a.type != b.type || a.type < KT::INT || a.type > KT::OBJ)
        return 0;
    switch (a.type) {
    case KT::INT: return a.payload.i == b.payload.i;
    case KT::OBJ:
        if (a.payload.obj == b.payload.obj)
            return 1;
        return a.payload.obj && b.payload.obj && a.payload.obj->IsEquivalent(b.payload.obj) ? 1 : 0;
    // DOUBLE and STRING share the rules of k_compare, so reals within the tolerance are equal here
    // too.
    default: return k_compare(a, b) == 0;
    }
}

int32_t k_compare(KVAL& a, KVAL& b)
{
    // Promotion rewrites the caller's cells; pass copies if the original types are still needed.
    // The switch below then works on the type both now have.
    if (a.type != b.type)
        k_promote(a, b, true);
    switch (a.type) {
    // The 64-bit difference keeps the sign right at the extremes: -2147483648 minus 1 would wrap
    // to a positive number in 32 bits.
    case KT::INT: return sign_of(int64_t(a.payload.i) - int64_t(b.payload.i));
    case KT::DOUBLE: {
        const double d = a.payload.d - b.payload.d;
        const double e = get_epsilon();
        // Both tests fail for a NaN difference, which then gives 1 whichever way round the
        // operands are.
        if (d >= -e && d <= e)
            return 0;
        return d < 0 ? -1 : 1;
    }
    case KT::STRING: {
        const QString left = k_text(a);
        const QString right = k_text(b);
        return sign_of(natural_compare(left, right));
    }
    case KT::OBJ: {
        // Identity, never an address cut to 32 bits.
        std::less<const KOBJ*> less;
        if (a.payload.obj == b.payload.obj)
            return 0;
        return less(a.payload.obj, b.payload.obj) ? -1 : 1;
    }
    // Reached only by two cells of the same remaining type. Bare tokens have a zero payload and
    // compare equal; codes are ordered as signed numbers.
    default: return sign_of(int64_t(a.payload.i) - int64_t(b.payload.i));
    }
}

// ---------------------------------------------------------------------------------------
// Integer arithmetic: unsigned arithmetic wraps by definition, and the casts back to
// int32_t are modular since C++20.

int32_t k_int_add(int32_t a, int32_t b)
{
    // 2147483647 + 1 gives -2147483648.
    return int32_t(uint32_t(a) + uint32_t(b));
}

int32_t k_int_sub(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) - uint32_t(b));
}

int32_t k_int_mul(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) * uint32_t(b));
}

int32_t k_int_neg(int32_t a)
{
    // Negating INT_MIN gives INT_MIN again, which k_int_div relies on.
    return int32_t(0u - uint32_t(a));
}

int32_t k_int_div(int32_t a, int32_t b)
{
    // Returns 0 so that a zero divisor cannot trap; raising the language error is left to the
    // caller.
    if (b == 0)
        return 0;
    // INT_MIN / -1 would trap; the wrapped quotient is INT_MIN.
    if (b == -1)
        return k_int_neg(a);
    return a / b;
}

int32_t k_int_mod(int32_t a, int32_t b)
{
    // A remainder by -1 is 0 for every dividend, and answering early avoids the INT_MIN % -1 trap.
    // Otherwise the sign follows the dividend: -7 % 3 is -1.
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

int32_t k_int_shl(int32_t a, int32_t count)
{
    // The mask keeps the count within 0 to 31, since shifting by 32 or more is undefined in C++; a
    // count of 33 shifts by 1, and -1 shifts by 31.
    return int32_t(uint32_t(a) << (count & 31));
}

int32_t k_int_shr(int32_t a, int32_t count)
{
    return a >> (count & 31);
}

// ---------------------------------------------------------------------------------------
// Cell arrays

KVAL* k_new_array(int count)
{
    return count < 1 ? nullptr : new KVAL[size_t(count)];
}

void k_delete_array(KVAL* array)
{
    delete[] array;
}

// Grows to exactly n with no spare room, so repeated growth by one moves every cell each time.
// Pointers into the old block are invalid afterwards.
KVAL* k_grow_array(KVAL*& array, int& count, int n)
{
    if (count >= n)
        return array;
    KVAL* block = k_new_array(n);
    if (array && count > 0)
        k_move_array(array, block, count);
    // The moved cells are empty by now, so deleting the block releases none of the values that
    // went to the new one.
    k_delete_array(array);
    array = block;
    count = n;
    return array;
}

void k_move_array(KVAL* src, KVAL* dst, int n)
{
    if (!src || !dst || n < 1 || src == dst)
        return;
    // Works from the end when moving upwards. Shifting three cells up by one must move cell 2
    // before cell 1 lands on it; a forward loop would release values not yet moved.
    if (dst > src) {
        for (int i = n - 1; i >= 0; --i)
            k_move(src[i], dst[i]);
    } else {
        for (int i = 0; i < n; ++i)
            k_move(src[i], dst[i]);
    }
}

// The block and its cells stay usable; only their values go.
void k_clear_array(KVAL* array, int n)
{
    if (!array)
        return;
    for (int i = 0; i < n; ++i)
        k_free(array[i]);
}

KVAL* k_find_type(KVAL* array, int n, int code)
{
    if (!array)
        return nullptr;
    // The caller must guarantee an end-of-statement cell, as nothing else stops a search for an
    // absent code. The counted scan below does not stop at such a cell.
    if (n == -1) {
        // The statement's own end bounds the scan.
        for (KVAL* cell = array;; ++cell) {
            if (cell->type == KT::EOS)
                return code == KT::EOS ? cell : nullptr;
            if (cell->type == code)
                return cell;
        }
    }
    for (int i = 0; i < n; ++i)
        if (array[i].type == code)
            return &array[i];
    return nullptr;
}

// Only the type byte changes. Cells must not own a string or object at this point, because
// detach_payload chooses what to release by type and would no longer find it.
void k_fill_type(KVAL* array, int n, int code)
{
    if (!array)
        return;
    for (int i = 0; i < n; ++i)
        array[i].type = uint8_t(code);
}

// ---------------------------------------------------------------------------------------
// KVAL_PTR

KVAL_PTR::KVAL_PTR() : m_cell(new KVAL)
{
}

KVAL_PTR::KVAL_PTR(KOBJ* object) : m_cell(new KVAL)
{
    k_set_object(object, *m_cell);
}

// Each holder has its own cell, so the copy gets a separate value. As the class declares its copy
// operations but no move, passing a temporary also copies.
KVAL_PTR::KVAL_PTR(const KVAL_PTR& other) : m_cell(new KVAL)
{
    k_copy(other.m_cell, *m_cell);
}

KVAL_PTR& KVAL_PTR::operator=(const KVAL_PTR& other)
{
    // The existing cell is refilled, not replaced, so pointers from get() stay valid; assigning a
    // holder to itself ends at the identity test in k_copy.
    k_copy(other.m_cell, *m_cell);
    return *this;
}

KVAL_PTR::~KVAL_PTR()
{
    // Destroying the cell also releases the payload it owns, so any pointer obtained from get()
    // ends here.
    delete m_cell;
}

KVAL_PTR& KVAL_PTR::operator=(KOBJ* object)
{
    k_set_object(object, *m_cell);
    return *this;
}

KVAL_PTR& KVAL_PTR::operator=(const KVAL& value)
{
    k_copy(&value, *m_cell);
    return *this;
}
