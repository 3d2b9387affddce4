// KVAL: the 16-byte value cell of the command language. Every literal, variable value,
// command argument and result, every token of the lexer and every operator of a
// compiled expression is one cell. A cell owns at most one payload (a heap string or one
// counted object reference); every store releases the old payload first.
//
// The readers, writers and conversions below are the only way code outside this file
// should touch a cell's payload. Readers that fail raise a language error at the cell's
// source position (klang/kerror.h).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class KOBJ;
struct SERIAL_CLASS;

// Type and token codes of a cell. The names in comments are the type-name table's
// (k_type_name), which error messages use to print a token ("unexpected %s").
namespace KT
{
enum : uint8_t {
    UNDEF = 0,    // "UNDEF": an empty cell, a value never set
    INT = 1,      // "INT"
    DOUBLE = 2,   // "DOUBLE"
    STRING = 3,   // "STRING": text; also every word and name token
    OBJ = 4,      // "OBJ": object reference
    SYSVAR = 5,   // "SYSVAR": reference to an "@" system variable
    ASSIGN = 6,   // "="
    INDEX = 7,    // "[]" (emitted by the parser)
    COLON = 8,    // ":" member or component access
    NEGATE = 9,   // "-" unary (emitted by the parser; the lexer yields SUB)
    NOT = 10,     // "!"
    BITNOT = 11,  // "~"
    EQ = 12,      // "=="
    NE = 13,      // "!="
    LT = 14,      // "<"
    GT = 15,      // ">"
    LE = 16,      // "<="
    GE = 17,      // ">="
    ADD = 18,     // "+"
    SUB = 19,     // "-" (two operands)
    MUL = 20,     // "*"
    DIV = 21,     // "/"
    MOD = 22,     // "%"
    SHR = 23,     // ">>"
    SHL = 24,     // "<<"
    CONCAT = 25,  // "%%"
    BITAND = 26,  // "&"
    BITOR = 27,   // "|"
    BITXOR = 28,  // "^"
    AND = 29,     // "&&"
    OR = 30,      // "||"
    ADD_ASSIGN = 31,     // "+="
    SUB_ASSIGN = 32,     // "-="
    MUL_ASSIGN = 33,     // "*="
    DIV_ASSIGN = 34,     // "/="
    MOD_ASSIGN = 35,     // "%="
    SHR_ASSIGN = 36,     // ">>="
    SHL_ASSIGN = 37,     // "<<="
    CONCAT_ASSIGN = 38,  // "%%="
    BITAND_ASSIGN = 39,  // "&="
    BITOR_ASSIGN = 40,   // "|="
    BITXOR_ASSIGN = 41,  // "^="
    BLANK = 50,     // "_": white space between the words of a command statement
    ESCAPE = 51,    // "\e" (never produced)
    EOS = 52,       // "\n": end of statement; also closes every expression
    EOT = 53,       // "\p": end of text
    KEY = 54,       // "<KEY>": keystroke token (compiler only)
    LPAREN = 55,    // "("
    RPAREN = 56,    // ")"
    LBRACKET = 57,  // "["
    RBRACKET = 58,  // "]"
    ENUM = 70,      // "ENUM": choice value (parameter type; stored as INT)
    KVAL = 71,      // "KVAL": any value; the whole cell is handed over
    ANYOBJ = 72,    // "ANYOBJ": any object (parameter type)
    CLASS = 73,     // "CLASS"
    TOKEN = 74,     // "TOKEN"
    UNALLOC = 75,   // "UNALLOC"
    ACTION_KIND = 76,  // 76 + action kind: "NOP", "COMMAND", ... "RETURN"
    LEX_ERROR = 255,   // lexical error token; payload: the message text
};
} // namespace KT

// Storage flags (KVAL::flags).
inline constexpr uint8_t KV_INLINE = 0x01;     // STRING held inside the payload
inline constexpr uint8_t KV_CELL = 0x02;       // bound to a KVAL parameter: callee gets the cell
inline constexpr uint8_t KV_OWNED = 0x04;      // heap string, or one counted object reference
inline constexpr uint8_t KV_BORROWED = 0x08;   // OBJ not counted by this cell (an alias)
inline constexpr uint8_t KV_NULL = 0x10;       // explicit null: INT 0 carrying this bit
inline constexpr uint8_t KV_PLAIN_OBJ = 0x20;  // the object itself, never followed as a reference

// Syntax marks (KVAL::marks).
inline constexpr uint8_t KM_QUOTED = 0x01;    // STRING from a quoted literal (lexer)
inline constexpr uint8_t KM_OPTION = 0x02;    // written as "-name" (binding)
inline constexpr uint8_t KM_KEYWORD = 0x04;   // written as "name=value" (binding)
inline constexpr uint8_t KM_LISTCONT = 0x08;  // continues the keyword's list (binding)
inline constexpr uint8_t KM_ANYVAL = 0x10;    // bound to a KVAL parameter

// The 8-byte payload. A pointer takes all 8 bytes on 64-bit machines; an INT takes the
// first 4. Inline strings hold at most 3 UTF-16 units and their terminator.
union KVAL_PAYLOAD {
    int32_t i;
    uint32_t u;
    double d;
    char16_t chars[4];
    QString* text;   // owned heap string (STRING) or lexical error text (LEX_ERROR)
    KOBJ* obj;
    void* ptr;
    uint64_t bits;
};

struct KVAL {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint8_t param = 0;   // index of the bound parameter of the called command; 0 otherwise
    uint8_t marks = 0;
    uint32_t pos = 0;    // 1-based source position of the token; 0 when not set
    KVAL_PAYLOAD payload{.bits = 0};

    KVAL() = default;
    // A copy is k_copy (strings duplicated, objects counted again); a move is k_move.
    KVAL(const KVAL& other);
    KVAL(KVAL&& other) noexcept;
    KVAL& operator=(const KVAL& other);
    KVAL& operator=(KVAL&& other) noexcept;
    ~KVAL();

    bool IsNull() const;   // an explicit null (KV_NULL)
};
static_assert(sizeof(KVAL) == 16, "a value cell is 16 bytes");
static_assert(offsetof(KVAL, payload) == 8, "the payload is the cell's last 8 bytes");

// The name of a type or token code in the type-name table; codes without a name give
// "#<code>".
QString k_type_name(int code);

// ---- readers ----
// INT as stored; DOUBLE truncated toward zero; a one-character STRING gives its code.
// Anything else (objects included), a NaN or a real outside the 32-bit range raises
// "Number required".
int32_t k_int(const KVAL& cell);
// Like k_int, but the unset marker 0x80000000 where k_int would fail.
int32_t k_int_or_unset(const KVAL& cell);
// INT widened; DOUBLE as stored; a one-character STRING gives its code; anything else
// raises "Number required".
double k_real(const KVAL& cell);
// The text of a value, never an error: STRING its characters, INT decimal, DOUBLE the
// language's real form, OBJ "<class>(<address in hex>)"; other types give a null text.
QString k_text(const KVAL& cell);
// k_text, raising "String required" where it gives a null text.
QString k_string(const KVAL& cell);
// The characters of a STRING cell (inline or heap), zero-terminated; no checks.
const char16_t* k_string_ptr(const KVAL& cell);
// The object of an OBJ cell; anything else raises "k_object(): object required".
KOBJ* k_object(const KVAL& cell);
// Null for UNDEF, INT 0 and explicit nulls; otherwise k_object.
KOBJ* k_object_or_null(const KVAL& cell);
// The object when the cell holds one of the class (or a class derived from it); else null.
KOBJ* k_object_of_class(const KVAL& cell, const SERIAL_CLASS* runtime_class);
// Where the datum lives: the cell itself for KV_CELL; the characters of a STRING; the
// payload of a DOUBLE; the object of an OBJ; otherwise the payload's pointer word.
void* k_value_address(KVAL& cell);
// The system-variable reference code of a SYSVAR cell.
uint32_t k_sysvar_code(const KVAL& cell);
// The message of a lexical error token (empty for any other cell).
QString k_lex_error_text(const KVAL& cell);

// ---- writers: each releases the old payload first and leaves param, marks and pos ----
void k_set_int(int32_t value, KVAL& cell);
void k_set_real(double value, KVAL& cell);
// A null text stores INT 0 with KV_NULL; the cell's own current text is a no-op; up to 3
// units go inline, longer texts (and texts holding a zero unit) into a heap copy.
void k_set_string(const QString& text, KVAL& cell);
void k_set_char(char16_t code, KVAL& cell);
// The object the cell already holds is a no-op; null stores INT 0 with KV_NULL;
// otherwise OBJ with one counted reference (KV_OWNED).
void k_set_object(KOBJ* object, KVAL& cell);
// OBJ with KV_BORROWED: no reference is taken; the cell must not outlive the object.
void k_set_object_borrowed(KOBJ* object, KVAL& cell);
// A SYSVAR cell holding a system-variable reference code.
void k_set_sysvar(uint32_t code, KVAL& cell);
// A bare token (operator or punctuation code) without payload.
void k_set_token(int code, KVAL& cell);
// A lexical error token (LEX_ERROR) owning its message.
void k_set_lex_error(const QString& message, KVAL& cell);
// Stores by type code: 0 empties; 1 and 70 the integer in the low 32 bits of payload;
// 2 the double at the address; 3 the QString at the address (null address: a null text);
// 4 the KOBJ; 5 the system-variable reference code; 71 a k_copy of the KVAL at the
// address, keeping the destination's source position; any other code is stored with the
// low 32 bits of payload.
void k_set_typed(int type, intptr_t payload, KVAL& cell);
// Nothing when src is dst; a null src stores a null string. Strings are duplicated and
// objects counted again; KV_NULL and KV_PLAIN_OBJ are carried over, and param, marks and
// pos are copied from src.
void k_copy(const KVAL* src, KVAL& dst);
// Releases dst, moves the whole cell and leaves src empty; ownership moves with it.
void k_move(KVAL& src, KVAL& dst);
// A bit copy of the whole cell whose ownership, if any, becomes a borrowed alias.
void k_assign_borrowed(const KVAL& src, KVAL& dst);
// Frees an owned heap string, drops an owned object reference, clears type and flags.
void k_free(KVAL& cell);

// ---- conversions and comparisons ----
// Nothing when the cell already has the type or the type is KT::KVAL. To INT, DOUBLE or
// STRING: k_int, k_real or k_string of the value. To OBJ: only an explicit null passes,
// else "expected an object". Other types: "Value required" for UNDEF, else "wrong data
// type supplied".
void k_convert(KVAL& cell, int type);
// Converts both cells to a common type and returns it (see the source for the order of
// the rules). In arithmetic mode two non-numbers raise "Illegal arithmetic operation on
// non-integers". A returned STRING in arithmetic mode means "both INT, a character took
// part"; in compare mode it means "both INT, compare as texts" unless both are strings.
int k_promote(KVAL& a, KVAL& b, bool compare);
// 1 when both have the same value type 1-4 and equal values (objects: IsEquivalent).
int k_equal(KVAL& a, KVAL& b);
// The order of two values: -1, 0 or 1. Different types are promoted in compare mode
// first. Reals within the system tolerance compare equal; strings compare naturally
// (digit runs by value, case-sensitive); objects by identity.
int32_t k_compare(KVAL& a, KVAL& b);

// ---- integer arithmetic defined for every input (32-bit wrap, no overflow traps) ----
int32_t k_int_add(int32_t a, int32_t b);
int32_t k_int_sub(int32_t a, int32_t b);
int32_t k_int_mul(int32_t a, int32_t b);
int32_t k_int_neg(int32_t a);
// The divisor must not be 0 (the caller raises "Divide by zero"). INT_MIN / -1 is
// INT_MIN and INT_MIN % -1 is 0.
int32_t k_int_div(int32_t a, int32_t b);
int32_t k_int_mod(int32_t a, int32_t b);
// Shift counts use their low 5 bits; ">>" keeps the sign.
int32_t k_int_shl(int32_t a, int32_t count);
int32_t k_int_shr(int32_t a, int32_t count);

// ---- cell arrays: one block of empty cells, released cell by cell ----
KVAL* k_new_array(int count);      // null for a count below 1
void k_delete_array(KVAL* array);  // releases every cell; null is ignored
// When the array holds fewer than n cells: a new block of n, the old cells moved over, the
// old block freed; array and count are updated. Returns the array.
KVAL* k_grow_array(KVAL*& array, int& count, int n);
// Moves n cells between possibly overlapping ranges; each destination is released first
// and each source left empty.
void k_move_array(KVAL* src, KVAL* dst, int n);
void k_clear_array(KVAL* array, int n);
// The first cell of the code among n cells, or null. With n = -1 the scan stops at the
// first end-of-statement cell, which is returned only when it is the code sought.
KVAL* k_find_type(KVAL* array, int n, int code);
void k_fill_type(KVAL* array, int n, int code);

// KVAL_PTR: owns one heap cell; passes values to and from commands all over the system.
class KVAL_PTR {
public:
    KVAL_PTR();
    // Holds a counted reference to the object (an explicit null for null).
    explicit KVAL_PTR(KOBJ* object);
    KVAL_PTR(const KVAL_PTR& other);
    KVAL_PTR& operator=(const KVAL_PTR& other);
    ~KVAL_PTR();

    KVAL_PTR& operator=(KOBJ* object);       // k_set_object
    KVAL_PTR& operator=(const KVAL& value);   // k_copy

    KVAL* get() const { return m_cell; }
    KVAL* operator->() const { return m_cell; }
    KVAL& operator*() const { return *m_cell; }

private:
    KVAL* m_cell;
};
