/*
 * Turns the tokens of one expression into postfix cells with a table-driven shift-reduce parser.
 * ParseExpression writes operands to the output as it reads them and pushes their symbols; before
 * a push, shifts and choose_reduction decide between waiting for more input and replacing the top
 * symbols by a rule's left side, which may append an operator. The symbol stack belongs to one
 * call, while the output array may move whenever it grows. A name is resolved in its own cell
 * before that cell is moved to the output. For $a + 2 * 3 the result is $a, 2, 3, MUL, ADD.
 */
#include "klang/parser.h"

#include "klang/compiler.h"
#include "klang/kerror.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/sysvar.h"

#include <QString>
#include <cstdint>

namespace
{
// Grammar symbols are bytes: token codes for terminals, capital letters for nonterminals,
// and the two operand symbols 'U' (a value: number, string, word, object) and 'G' (a
// variable). Z is the goal.
constexpr uint8_t sym_value = 'U';
// Also the left side of an index rule, so $a[1] is still a variable and can take another subscript
// or an assignment. A plain value never becomes an I, which is why 5 = 3 stops with "unexpected
// continuation of expression".
constexpr uint8_t sym_variable = 'G';
constexpr uint8_t sym_goal = 'Z';
// Cells whose type code would read as a nonterminal take part in no rule.
constexpr uint8_t sym_none = 0xFF;

// Short right sides are padded with zeros; the table a rule stands in, not the row, tells its
// length.
struct RULE {
    uint8_t left;
    uint8_t right[4];
    uint8_t emits;   // operator code appended on reduction; 0 none
};

// The four rule tables, searched in this order and each in its own order; the first
// match wins. Precedence and associativity follow from these rows alone.
constexpr RULE four_symbol_rules[] = {
    {'I', {'M', KT::LBRACKET, 'E', KT::RBRACKET}, KT::INDEX},
    {'G', {'G', KT::LBRACKET, 'E', KT::RBRACKET}, KT::INDEX},
};

// In the binary operator rows the left operand is the rule's own symbol, so $a - $b - $c reduces
// to S before the second minus is shifted and gives $a $b SUB $c SUB. H climbs only to Z, which
// makes an assignment a whole statement and not an operand.
constexpr RULE three_symbol_rules[] = {
    {'H', {'I', KT::ASSIGN, 'E'}, KT::ASSIGN},
    {'H', {'I', KT::ADD_ASSIGN, 'E'}, KT::ADD_ASSIGN},
    {'H', {'I', KT::SUB_ASSIGN, 'E'}, KT::SUB_ASSIGN},
    {'H', {'I', KT::DIV_ASSIGN, 'E'}, KT::DIV_ASSIGN},
    {'H', {'I', KT::MUL_ASSIGN, 'E'}, KT::MUL_ASSIGN},
    {'H', {'I', KT::MOD_ASSIGN, 'E'}, KT::MOD_ASSIGN},
    {'H', {'I', KT::SHR_ASSIGN, 'E'}, KT::SHR_ASSIGN},
    {'H', {'I', KT::SHL_ASSIGN, 'E'}, KT::SHL_ASSIGN},
    {'H', {'I', KT::CONCAT_ASSIGN, 'E'}, KT::CONCAT_ASSIGN},
    {'H', {'I', KT::BITAND_ASSIGN, 'E'}, KT::BITAND_ASSIGN},
    {'H', {'I', KT::BITOR_ASSIGN, 'E'}, KT::BITOR_ASSIGN},
    {'H', {'I', KT::BITXOR_ASSIGN, 'E'}, KT::BITXOR_ASSIGN},
    {'E', {'E', KT::OR, 'O'}, KT::OR},
    {'O', {'O', KT::AND, 'A'}, KT::AND},
    {'A', {'A', KT::BITOR, 'B'}, KT::BITOR},
    {'B', {'B', KT::BITXOR, 'X'}, KT::BITXOR},
    {'X', {'X', KT::BITAND, 'N'}, KT::BITAND},
    {'N', {'N', KT::EQ, 'Q'}, KT::EQ},
    {'N', {'N', KT::NE, 'Q'}, KT::NE},
    {'Q', {'Q', KT::LT, 'C'}, KT::LT},
    {'Q', {'Q', KT::GT, 'C'}, KT::GT},
    {'Q', {'Q', KT::LE, 'C'}, KT::LE},
    {'Q', {'Q', KT::GE, 'C'}, KT::GE},
    {'C', {'C', KT::CONCAT, 'D'}, KT::CONCAT},
    {'D', {'D', KT::SHL, 'S'}, KT::SHL},
    {'D', {'D', KT::SHR, 'S'}, KT::SHR},
    {'S', {'S', KT::ADD, 'T'}, KT::ADD},
    {'S', {'S', KT::SUB, 'T'}, KT::SUB},
    {'T', {'T', KT::MUL, 'J'}, KT::MUL},
    {'T', {'T', KT::DIV, 'J'}, KT::DIV},
    {'T', {'T', KT::MOD, 'J'}, KT::MOD},
    {'M', {'J', KT::COLON, 'G'}, KT::COLON},
    {'M', {'J', KT::COLON, 'U'}, KT::COLON},
    {'U', {KT::LPAREN, 'E', KT::RPAREN}, 0},
};

// The operand is a whole T, so -$a * $b multiplies first and then negates, while -$a + $b negates
// $a alone.
constexpr RULE two_symbol_rules[] = {
    {'U', {KT::SUB, 'T'}, KT::NEGATE},
    {'U', {KT::NOT, 'T'}, KT::NOT},
    {'U', {KT::BITNOT, 'T'}, KT::BITNOT},
};

// No right side occurs twice, so the climb towards Z has no choice of route; shifts stops it at
// the level where the next operator fits.
constexpr RULE one_symbol_rules[] = {
    {'Z', {'H'}, 0}, {'H', {'E'}, 0}, {'E', {'O'}, 0}, {'O', {'A'}, 0}, {'A', {'B'}, 0},
    {'B', {'X'}, 0}, {'X', {'N'}, 0}, {'N', {'Q'}, 0}, {'Q', {'C'}, 0}, {'C', {'D'}, 0},
    {'D', {'S'}, 0}, {'S', {'T'}, 0}, {'T', {'J'}, 0}, {'J', {'F'}, 0}, {'F', {'U'}, 0},
    {'U', {'I'}, 0}, {'I', {'G'}, 0}, {'I', {'M'}, 0},
};

constexpr int stack_capacity = 256;

// The symbol stack with its parallel stack of source positions; local to one parse.
struct PARSE_STACK {
    uint8_t symbols[stack_capacity];
    uint32_t positions[stack_capacity];
    int n = 0;

    uint8_t Top(int k) const { return symbols[n - 1 - k]; }   // k = 0 is the top
    // The top m symbols equal the first m of the sequence.
    bool TopIs(const uint8_t* sequence, int m) const
    {
        if (n < m)
            return false;
        for (int k = 0; k < m; ++k) {
            if (symbols[n - m + k] != sequence[k])
                return false;
        }
        return true;
    }
};

// Tells whether c continues a rule already begun on the stack. Asking this before reducing gives
// the tighter operator its turn: with S + T on the stack and * next, T * fits a rule and waits,
// but with + next nothing fits and S + T is reduced.
bool shifts(const PARSE_STACK& stack, uint8_t c)
{
    const int n = stack.n;
    if (n == 0)
        return false;
    for (const RULE& rule : four_symbol_rules) {
        // An index rule waits for [ after one symbol and for ] after three. In $o:width[2] the
        // colon is reduced first and the member is indexed; in $o:$n[2] the bracket binds to $n.
        for (int m = n < 3 ? n : 3; m >= 1; --m) {
            if (stack.TopIs(rule.right, m) && c == rule.right[m])
                return true;
        }
    }
    if (c != sym_variable && c != sym_value) {
        for (const RULE& rule : three_symbol_rules) {
            if (n > 1 && stack.TopIs(rule.right, 2) && c == rule.right[2])
                return true;
            if (stack.Top(0) == rule.right[0] && c == rule.right[1])
                return true;
        }
    }
    for (const RULE& rule : two_symbol_rules) {
        if (stack.Top(0) == rule.right[0] && c == rule.right[1])
            return true;
    }
    return false;
}

// The rule to reduce by, with its length; null when none applies.
const RULE* choose_reduction(const PARSE_STACK& stack, bool at_end, int& length)
{
    // Longer right sides go first: in S - T the negation rule also matches the top two symbols,
    // and taking it would leave $a followed by a negated $b instead of a subtraction.
    const int n = stack.n;
    if (n >= 4) {
        for (const RULE& rule : four_symbol_rules) {
            if (stack.TopIs(rule.right, 4)) {
                length = 4;
                return &rule;
            }
        }
    }
    if (n >= 3) {
        for (const RULE& rule : three_symbol_rules) {
            if (stack.TopIs(rule.right, 3)) {
                length = 3;
                return &rule;
            }
        }
    }
    if (n >= 2) {
        for (const RULE& rule : two_symbol_rules) {
            if (stack.TopIs(rule.right, 2)) {
                length = 2;
                return &rule;
            }
        }
    }
    if (n >= 1 && stack.Top(0) >= 'A' && stack.Top(0) != sym_none) {
        length = 1;
        // A lone symbol at the end is complete whatever its level, so it goes to Z without
        // climbing the chain.
        if (n == 1 && at_end) {
            static constexpr RULE straight_to_goal = {sym_goal, {0}, 0};
            return &straight_to_goal;
        }
        for (const RULE& rule : one_symbol_rules) {
            if (rule.right[0] == stack.Top(0))
                return &rule;
        }
    }
    return nullptr;
}

// The next output cell, the array grown when it is full.
KVAL& output_cell(KVAL*& output, int& output_count, int index)
{
    grow_compile_array(compile_output, output, output_count, index + 1);
    return output[index];
}

bool is_unquoted_string(const KVAL& cell)
{
    return cell.type == KT::STRING && !(cell.marks & KM_QUOTED);
}

bool is_ascii_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

// $7 and $12 are names, $123 and $1a are not, and a quoted "$a" stays plain text.
bool is_variable_name(const KVAL& cell)
{
    if (!is_unquoted_string(cell))
        return false;
    const QString name = k_text(cell);
    if (name.size() < 2)
        return false;
    if (name[0] == u'@')
        return true;
    if (name[0] != u'$')
        return false;
    if (!is_ascii_digit(name[1].unicode()))
        return true;
    return name.size() == 2 || (name.size() == 3 && is_ascii_digit(name[2].unicode()));
}

// Not the opposite of is_variable_name: a lone $ and $123 fail both tests.
bool is_command_word(const KVAL& cell)
{
    if (!is_unquoted_string(cell))
        return false;
    const QString word = k_text(cell);
    return !word.isEmpty() && word[0] != u'$' && word[0] != u'@';
}

void resolve_variable(KVAL& cell)
{
    // Read before the cell is overwritten, since both branches replace the text that holds the
    // name.
    const QString name = k_text(cell);
    if (name.startsWith(u'@')) {
        SYSVAR_ROW* row = find_sysvar(name, 0);
        if (!row)
            k_value_error(cell, "undefined system variable %s", name);
        k_set_sysvar(sysvar_ref(row), cell);
        return;
    }
    k_set_object(lookup_or_create_variable(name, 0), cell);
}

KVAL* ParseExpression(KVAL* tokens, KVAL*& output, int& output_count)
{
    PARSE_STACK stack;
    int out = 0;
    uint32_t first_position = 0;
    bool first = true;

    for (KVAL* input = tokens;; ++input) {
        if (input->type == KT::BLANK)
            continue;
        if (first) {
            first_position = input->pos;
            first = false;
        }
        const bool at_end = input->type == KT::EOS || input->type == KT::EOT;
        const uint32_t position = input->pos;

        // Operands go to the output at once; the stack only sees their symbol.
        uint8_t c;
        switch (input->type) {
        case KT::INT:
        case KT::DOUBLE:
        case KT::OBJ:
            c = sym_value;
            break;
        case KT::STRING:
            c = sym_value;
            if (is_variable_name(*input)) {
                resolve_variable(*input);
                c = sym_variable;
            }
            break;
        default:
            c = at_end ? uint8_t(KT::EOS) : input->type >= 'A' ? sym_none : input->type;
            break;
        }
        // The cell errors name, by value: the output may move as it grows.
        const uint8_t input_type = input->type;
        // In a well-formed expression an operand follows an operator or an opening bracket, where
        // no reduction is waiting, so writing it before the loop keeps the postfix order.
        if (c == sym_value || c == sym_variable)
            k_move(*input, output_cell(output, output_count, out++));

        // At the end nothing is pushed any more, so the loop leaves only through the goal or an
        // error; an empty expression is a "bad expression" at once. Elsewhere a symbol is pushed
        // when nothing can be reduced, even if shifts refused it, as with an operand after +.
        while (at_end || !shifts(stack, c)) {
            int length = 0;
            const RULE* rule = choose_reduction(stack, at_end, length);
            if (!rule) {
                if (at_end)
                    k_error_at(first_position, "bad expression");
                break;
            }
            const int n = stack.n;
            if (rule->emits) {
                KVAL& op = output_cell(output, output_count, out++);
                k_set_token(rule->emits, op);
                op.param = 0;
                op.marks = 0;
                // For two and three symbols this is the operator's own position; for an index it
                // is the end of the subscript.
                op.pos = stack.positions[n - (length >= 2 ? 2 : 1)];
            }
            const uint32_t handle_end = stack.positions[n - 1];
            stack.n -= length;
            stack.symbols[stack.n] = rule->left;
            stack.positions[stack.n] = handle_end;
            ++stack.n;

            if (stack.symbols[0] == sym_goal) {
                if (!at_end)
                    k_error_at(position, "unexpected continuation of expression");
                if (stack.n != 1)
                    k_error_at(position, "unexpected %s", k_type_name(input_type));
                // Here out is not advanced, so the closing cell stands just past the postfix cells
                // and its index is their number.
                KVAL& closing = output_cell(output, output_count, out);
                k_move(*input, closing);
                return &closing;
            }
        }

        // The stack takes 256 symbols; 257 opening parentheses in a row would end the compilation
        // here.
        if (stack.n >= stack_capacity)
            k_error_at(first_position, "parsing stack overflow!!");
        stack.symbols[stack.n] = c;
        stack.positions[stack.n] = position;
        ++stack.n;
    }
}
