/*
 * Cuts command text into tokens, one per call, and stores each in a KVAL whose position counts
 * from 1. next_token skips blanks and comments and picks a reader by the next character; the
 * reader returns the index after its token, or, for lex_number, -1 when the text is not a number
 * and may be a word. Looking ahead goes through look, so that a token may run across a continued
 * line. Bad text is stored as an error cell; cf_next_token raises it and keeps enough of the
 * cursor's past for cf_unread_token to take one token back.
 */
#include "klang/lexer.h"

#include "core/fstring.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <system_error>

namespace
{
constexpr int end_of_text = -1;

bool is_newline(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool is_ascii_digit(int c)
{
    return c >= u'0' && c <= u'9';
}

// The cap leaves room for adding 1 or 2 to an index without int overflow.
int text_size(QStringView text)
{
    return text.size() > INT_MAX - 2 ? INT_MAX - 2 : int(text.size());
}

// The index past any line continuations (a backslash directly before CR, LF or CR LF)
// that start at i. Every reader goes through this, so a continuation may stand anywhere.
int skip_continuations(QStringView text, int i)
{
    const int n = text_size(text);
    // Loops because one continuation may follow another. With a backslash, CR and LF at 2, 3 and 4
    // the result is 5; a backslash before anything else stays an ordinary character.
    while (i + 1 < n && text[i] == u'\\' && is_newline(text[i + 1].unicode())) {
        const bool cr = text[i + 1] == u'\r';
        i += 2;
        if (cr && i < n && text[i] == u'\n')
            ++i;
    }
    return i;
}

// The character at i after continuations (at is set to where it stands), or end_of_text.
int look(QStringView text, int i, int& at)
{
    at = skip_continuations(text, i);
    return at < text_size(text) ? int(text[at].unicode()) : end_of_text;
}

int look(QStringView text, int i)
{
    int at;
    return look(text, i, at);
}

// Index past the newline at i (CR LF counts as one).
int past_newline(QStringView text, int i)
{
    if (text[i] == u'\r' && i + 1 < text_size(text) && text[i + 1] == u'\n')
        return i + 2;
    return i + 1;
}

// Cells are reused from token to token, so the old value, quote mark and position must go before a
// new token is stored.
void reset_cell(KVAL& cell)
{
    k_free(cell);
    cell.param = 0;
    cell.marks = 0;
    cell.pos = 0;
}

void set_token_at(int code, int index, KVAL& cell)
{
    reset_cell(cell);
    k_set_token(code, cell);
    cell.pos = uint32_t(index) + 1;
}

// An empty text must still be a text: a null one would be stored as a null value.
QString non_null(QString text)
{
    if (text.isNull())
        return QString(reinterpret_cast<const QChar*>(u""), 0);
    return text;
}

// Narrower than is_name_char: a point, a brace or a second $ is no part of a variable's name.
bool is_variable_char(int c)
{
    return c != end_of_text && (c == u'_' || QChar(char16_t(c)).isLetterOrNumber());
}

// The integer part, also telling how many digits it read (0: no number starts here).
int read_integer(QStringView text, int index, int32_t& value, bool& too_large, int& digits)
{
    value = 0;
    too_large = false;
    digits = 0;
    int i = skip_continuations(text, index);
    bool negative = false;
    int at;
    const int first = look(text, i, at);
    // A plus is stepped over whatever follows. A minus is taken only with a digit behind it;
    // otherwise i stays in front of it and digits ends as 0.
    if (first == u'+') {
        i = at + 1;
    } else if (first == u'-') {
        int digit_at;
        if (is_ascii_digit(look(text, at + 1, digit_at))) {
            negative = true;
            i = digit_at;
        }
    }
    // Leading zeros never make octal; after them an "x" starts hexadecimal.
    int zeros = 0;
    int c = look(text, i, at);
    while (c == u'0') {
        ++zeros;
        i = at + 1;
        c = look(text, i, at);
    }
    digits = zeros;
    // The x counts only with a hex digit after it. In "0xg" the value is 0 and the index stays at
    // the x, which makes lex_number give the text back as no number.
    if (zeros > 0 && (c == u'x' || c == u'X')) {
        int hex_at;
        const int first_hex = look(text, at + 1, hex_at);
        if (first_hex != end_of_text && hex_digit_value(char16_t(first_hex)) >= 0) {
            uint64_t hex = 0;
            i = hex_at;
            int h;
            while ((c = look(text, i, at)) != end_of_text && (h = hex_digit_value(char16_t(c))) >= 0) {
                hex = (hex << 4) | uint64_t(h);
                // Cutting back to 32 bits keeps the next shift inside 64 bits, while too_large
                // remembers the overflow and the loop still reads the remaining digits.
                if (hex > 0xFFFFFFFFu) {
                    too_large = true;
                    hex &= 0xFFFFFFFFu;
                }
                ++digits;
                i = at + 1;
            }
            if (too_large) {
                value = INT32_MIN;
            } else {
                // Hex fills all 32 bits, so 0xFFFFFFFF reads as -1. Negating the unsigned value
                // avoids signed overflow.
                const uint32_t bits = negative ? 0u - uint32_t(hex) : uint32_t(hex);
                value = int32_t(bits);
            }
            return i;
        }
    }
    // The negative side reaches one further, so -2147483648 is read whole and 2147483648 is too
    // large. Digits after an overflow are passed over but no longer added, so decimal cannot wrap.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t decimal = 0;
    while (is_ascii_digit(c)) {
        if (!too_large) {
            decimal = decimal * 10 + uint64_t(c - u'0');
            if (decimal > limit)
                too_large = true;
        }
        ++digits;
        i = at + 1;
        c = look(text, i, at);
    }
    if (too_large)
        value = INT32_MIN;
    else
        value = negative ? int32_t(0u - uint32_t(decimal)) : int32_t(decimal);
    return i;
}

// A real in the C library's syntax (sign, digits with at most one point, an exponent
// with optional sign) from index: its characters without continuations, and the index
// after it. Empty when no digit was seen.
std::string scan_real(QStringView text, int index, int& end)
{
    std::string chars;
    int i = skip_continuations(text, index);
    end = i;
    int at;
    int c = look(text, i, at);
    if (c == u'+' || c == u'-') {
        // std::from_chars accepts a leading minus but no plus, so a plus is dropped.
        if (c == u'-')
            chars += '-';
        i = at + 1;
        c = look(text, i, at);
    }
    int mantissa_digits = 0;
    while (is_ascii_digit(c)) {
        chars += char(c);
        ++mantissa_digits;
        i = at + 1;
        c = look(text, i, at);
    }
    if (c == u'.') {
        chars += '.';
        i = at + 1;
        c = look(text, i, at);
        while (is_ascii_digit(c)) {
            chars += char(c);
            ++mantissa_digits;
            i = at + 1;
            c = look(text, i, at);
        }
    }
    if (mantissa_digits == 0)
        return std::string();
    end = i;
    if (c == u'e' || c == u'E') {
        // The exponent is held apart until a digit confirms it: "1e+" gives "1" with end at the e.
        // The small e is what lex_number searches for later.
        std::string exponent = "e";
        int j = at + 1;
        c = look(text, j, at);
        if (c == u'+' || c == u'-') {
            exponent += char(c);
            j = at + 1;
            c = look(text, j, at);
        }
        int exponent_digits = 0;
        while (is_ascii_digit(c)) {
            exponent += char(c);
            ++exponent_digits;
            j = at + 1;
            c = look(text, j, at);
        }
        if (exponent_digits > 0) {
            chars += exponent;
            end = j;
        }
    }
    return chars;
}

// The operator codes: one character, with "=" after it, and doubled.
struct OPERATOR_ROW {
    char16_t c;
    uint8_t single;
    uint8_t with_equals;   // 0: none
    uint8_t doubled;       // 0: none
    uint8_t doubled_with_equals;
};
// For '<' the four codes are those of <, <=, << and <<=. Since "==" is the form with an equals
// sign, '=' needs no doubled code.
constexpr OPERATOR_ROW operator_table[] = {
    {u'*', KT::MUL, KT::MUL_ASSIGN, 0, 0},
    {u'/', KT::DIV, KT::DIV_ASSIGN, 0, 0},
    {u'+', KT::ADD, KT::ADD_ASSIGN, 0, 0},
    {u'-', KT::SUB, KT::SUB_ASSIGN, 0, 0},
    {u'^', KT::BITXOR, KT::BITXOR_ASSIGN, 0, 0},
    {u'!', KT::NOT, KT::NE, 0, 0},
    {u'%', KT::MOD, KT::MOD_ASSIGN, KT::CONCAT, KT::CONCAT_ASSIGN},
    {u'&', KT::BITAND, KT::BITAND_ASSIGN, KT::AND, 0},
    {u'<', KT::LT, KT::LE, KT::SHL, KT::SHL_ASSIGN},
    {u'>', KT::GT, KT::GE, KT::SHR, KT::SHR_ASSIGN},
    {u'=', KT::ASSIGN, KT::EQ, 0, 0},
    {u'|', KT::BITOR, KT::BITOR_ASSIGN, KT::OR, 0},
    {u'(', KT::LPAREN, 0, 0, 0},
    {u')', KT::RPAREN, 0, 0, 0},
    {u'[', KT::LBRACKET, 0, 0, 0},
    {u']', KT::RBRACKET, 0, 0, 0},
    {u'~', KT::BITNOT, 0, 0, 0},
    {u':', KT::COLON, 0, 0, 0},
};
} // namespace

bool is_name_char(char16_t c)
{
    switch (c) {
    case u'_':
    case u'.':
    case u'$':
    case u'@':
    case u'\\':
    case u'{':
    case u'}': return true;
    default: break;
    }
    return QChar(c).isLetterOrNumber() || is_kana_or_ideograph(c);
}

// Decides in next_token whether a slash opens a path: "/usr" is a word, while in "/2" the slash is
// an operator.
bool is_name_start(char16_t c)
{
    return c == u'_' || QChar(c).isLetter();
}

// Returns the index it was given, so that a caller can take the larger of it and the end of the
// bad text.
int lex_error(int index, KVAL& cell, const QString& message)
{
    reset_cell(cell);
    k_set_lex_error(message, cell);
    cell.pos = uint32_t(index < 0 ? 0 : index) + 1;
    return index;
}

int lex_integer(QStringView text, int index, int32_t& value, bool& too_large)
{
    int digits;
    return read_integer(text, index, value, too_large, digits);
}

// Reads the integer first and turns to scan_real, from the start again, when a point or exponent
// follows. Each return of -1 leaves the cell untouched, so the caller can try the same text as a
// word.
int lex_number(QStringView text, int index, KVAL& cell)
{
    const int n = text_size(text);
    if (index < 0 || index >= n)
        return -1;
    const int start = skip_continuations(text, index);
    int32_t value;
    bool too_large;
    int digits;
    const int end = read_integer(text, start, value, too_large, digits);
    int at;
    const int next = look(text, end, at);
    // After plain digits an exponent needs its sign: "1e5" is a word and "1e+5" is 100000. With a
    // point the sign may be missing, so "1.5e3" reads as 1500.
    if (next == u'e' || next == u'E') {
        const int sign = look(text, at + 1);
        if (sign != u'+' && sign != u'-')
            return -1;
    }
    if (next != u'.' && next != u'e' && next != u'E') {
        if (digits == 0)
            return -1;
        if (next != end_of_text && (is_name_char(char16_t(next)) || next == u':'))
            return -1;   // 10abc, 3d and the timecode 10:00:00:00 are words
        if (too_large)
            return std::max(lex_error(start, cell, QStringLiteral("number too large")), end);
        reset_cell(cell);
        k_set_int(value, cell);
        cell.pos = uint32_t(start) + 1;
        return end;
    }

    int real_end;
    const std::string chars = scan_real(text, start, real_end);
    if (chars.empty()) {
        // No digit: a point on its own is an error unless a word goes on after it
        // (".." and "./name" are words).
        if (next != u'.')
            return -1;
        const int point_at = at;
        const int after = look(text, point_at + 1, at);
        if (after != end_of_text && (is_name_char(char16_t(after)) || after == u'/'))
            return -1;
        lex_error(point_at, cell, QStringLiteral("decimal point on its own"));
        return point_at + 1;
    }
    // In "1.2.3" scan_real stops after 1.2 and a second point follows, so the whole text is left
    // to lex_word.
    const int after = look(text, real_end);
    if (after != end_of_text && is_name_char(char16_t(after)))
        return -1;
    double real = 0.0;
    const auto result = std::from_chars(chars.data(), chars.data() + chars.size(), real);
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero like the C library; overflow is refused.
        const size_t e = chars.find('e');
        // std::from_chars reports both cases with one code, so the exponent's sign tells them
        // apart: 1e-400 becomes 0, 1e+400 an error.
        if (e == std::string::npos || chars[e + 1] != '-')
            return std::max(lex_error(start, cell, QStringLiteral("number too large")), real_end);
        real = chars[0] == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || !std::isfinite(real)) {
        return std::max(lex_error(start, cell, QStringLiteral("number too large")), real_end);
    }
    reset_cell(cell);
    k_set_real(real, cell);
    cell.pos = uint32_t(start) + 1;
    return real_end;
}

// Stores a variable name, a $ with digits or a plain word as a string. The first character is
// taken without a test, since the caller has chosen this reader by it.
int lex_word(QStringView text, int index, KVAL& cell)
{
    const int n = text_size(text);
    const int start = skip_continuations(text, std::max(index, 0));
    if (start >= n) {
        set_token_at(KT::EOT, n, cell);
        return n;
    }
    const char16_t first = text[start].unicode();
    QString word{QChar(first)};
    int i = start + 1;
    int at;
    int c;

    if (first == u'$' || first == u'@') {
        bool bad = false;
        if (first == u'$' && is_ascii_digit(look(text, i))) {
            // $1 to $99: one or two digits and nothing of a name after them.
            for (int k = 0; k < 2 && is_ascii_digit(c = look(text, i, at)); ++k) {
                word += QChar(char16_t(c));
                i = at + 1;
            }
            // "$12" is read whole; in "$123" the third digit is a name character, which makes the
            // name illegal.
            c = look(text, i, at);
            bad = c != end_of_text && is_name_char(char16_t(c));
        } else {
            while (is_variable_char(c = look(text, i, at))) {
                word += QChar(char16_t(c));
                i = at + 1;
            }
            bad = c != end_of_text && is_name_char(char16_t(c));
        }
        if (bad) {
            // Read over the rest of the name so that the next token starts after it.
            while ((c = look(text, i, at)) != end_of_text && is_name_char(char16_t(c)))
                i = at + 1;
            lex_error(start, cell, QStringLiteral("illegal variable name"));
            return i;
        }
    } else {
        // A ':' may follow a drive letter, and runs on in a word of digits and colons
        // (a timecode); '/' never ends a word, so paths need no quotes.
        bool digits_and_colons = is_ascii_digit(first) || first == u':';
        while ((c = look(text, i, at)) != end_of_text) {
            const char16_t u = char16_t(c);
            if (u == u':') {
                // The size test lets "c:" through, and the flag lets "10:00:00:00" through; in
                // "ab:" the colon ends the word, leaving "ab".
                if (word.size() != 1 && !digits_and_colons)
                    break;
            } else if (!is_name_char(u) && u != u'/') {
                break;
            }
            if (!is_ascii_digit(u) && u != u':')
                digits_and_colons = false;
            word += QChar(u);
            i = at + 1;
        }
    }
    reset_cell(cell);
    k_set_string(word, cell);
    cell.pos = uint32_t(start) + 1;
    return i;
}

// Expects the opening quote at index and steps over it without a test. A doubled quote inside
// stands for one, and line breaks are kept, with CR LF stored as a single newline.
int lex_string(QStringView text, int index, KVAL& cell)
{
    const int n = text_size(text);
    const int start = skip_continuations(text, std::max(index, 0));
    QString value = non_null(QString());
    int i = start + 1;
    for (;;) {
        i = skip_continuations(text, i);
        if (i >= n) {
            // The error is placed at the opening quote and the rest of the text is used up.
            lex_error(start, cell, QStringLiteral("missing end quote"));
            return n;
        }
        const char16_t c = text[i].unicode();
        if (c == u'"') {
            int at;
            if (look(text, i + 1, at) == u'"') {
                value += u'"';
                i = at + 1;
                continue;
            }
            i = i + 1;
            break;
        }
        if (is_newline(c)) {
            value += u'\n';
            i = past_newline(text, i);
            continue;
        }
        value += QChar(c);
        ++i;
    }
    reset_cell(cell);
    k_set_string(non_null(value), cell);
    cell.marks = KM_QUOTED;
    cell.pos = uint32_t(start) + 1;
    return i;
}

// Adds the character codes, so 'ab' gives 97 + 98 = 195 and '' gives 0. A doubled quote inside
// adds one quote's code, 39.
int lex_char(QStringView text, int index, KVAL& cell)
{
    const int n = text_size(text);
    const int start = skip_continuations(text, std::max(index, 0));
    uint32_t sum = 0;   // wraps like the language's integers
    int i = start + 1;
    for (;;) {
        i = skip_continuations(text, i);
        // A newline ends the search and is not consumed, so the next token is the end of the
        // statement.
        if (i >= n || is_newline(text[i].unicode())) {
            lex_error(start, cell, QStringLiteral("missing single quote"));
            return std::max(i, start + 1);
        }
        const char16_t c = text[i].unicode();
        if (c == u'\'') {
            int at;
            if (look(text, i + 1, at) == u'\'') {
                sum += u'\'';
                i = at + 1;
                continue;
            }
            ++i;
            break;
        }
        sum += c;
        ++i;
    }
    reset_cell(cell);
    k_set_int(int32_t(sum), cell);
    cell.pos = uint32_t(start) + 1;
    return i;
}

int lex_operator(QStringView text, int index, KVAL& cell)
{
    const int n = text_size(text);
    const int start = skip_continuations(text, std::max(index, 0));
    if (start >= n) {
        set_token_at(KT::EOT, n, cell);
        return n;
    }
    const char16_t c = text[start].unicode();
    for (const OPERATOR_ROW& row : operator_table) {
        if (row.c != c)
            continue;
        int at;
        // Looks for the longer forms: for ">>=" the second > selects the doubled code and the =
        // after it the last one, with end behind all three characters.
        const int second = look(text, start + 1, at);
        int code = row.single;
        int end = start + 1;
        if (row.with_equals && second == u'=') {
            code = row.with_equals;
            end = at + 1;
        } else if (row.doubled && second == c) {
            code = row.doubled;
            end = at + 1;
            int third_at;
            if (row.doubled_with_equals && look(text, end, third_at) == u'=') {
                code = row.doubled_with_equals;
                end = third_at + 1;
            }
        }
        set_token_at(code, start, cell);
        return end;
    }
    lex_error(start, cell, QStringLiteral("unexpected character"));
    return start + 1;
}

// Returns the index where the next call goes on, or -1 for a null text. An empty text that is not
// null gives an end of text.
int next_token(QStringView text, int index, bool blank_mode, KVAL& cell)
{
    reset_cell(cell);
    if (text.isNull())
        return -1;
    const int n = text_size(text);
    int i = skip_continuations(text, std::clamp(index, 0, n));

    // Blanks and /* */ comments, in any order.
    bool skipped = false;
    // Each pass takes a run of blanks and at most one comment; a pass that moves nowhere ends the
    // loop.
    for (;;) {
        int j = i;
        while (j < n && is_blank(text[j].unicode()))
            j = skip_continuations(text, j + 1);
        int star_at;
        if (j < n && text[j] == u'/' && look(text, j + 1, star_at) == u'*') {
            const int comment = j;
            // The search starts behind the opening star, so a slash, star, slash in a row does not
            // close its own comment.
            int k = star_at + 1;
            bool closed = false;
            while ((k = skip_continuations(text, k)) < n) {
                if (text[k] == u'*') {
                    int slash_at;
                    if (look(text, k + 1, slash_at) == u'/') {
                        k = slash_at + 1;
                        closed = true;
                        break;
                    }
                }
                ++k;
            }
            if (!closed) {
                lex_error(comment, cell, QStringLiteral("comment not ended"));
                return n;
            }
            j = skip_continuations(text, k);
        }
        if (j == i)
            break;
        skipped = true;
        i = j;
    }
    // In blank mode a whole run of blanks and comments becomes one token, and the token behind it
    // is read by the next call.
    if (skipped && blank_mode) {
        set_token_at(KT::BLANK, i, cell);
        return i;
    }
    if (i >= n) {
        set_token_at(KT::EOT, n, cell);
        return n;
    }

    const char16_t c = text[i].unicode();
    if (is_newline(c)) {
        set_token_at(KT::EOS, i, cell);
        return past_newline(text, i);
    }
    switch (c) {
    case u';': set_token_at(KT::EOS, i, cell); return i + 1;
    case u'#': {
        // To the end of the line; a continuation carries the comment on.
        int k = i + 1;
        while ((k = skip_continuations(text, k)) < n) {
            if (is_newline(text[k].unicode())) {
                k = past_newline(text, k);
                break;
            }
            ++k;
        }
        // The comment and the newline after it give one end of statement between them.
        set_token_at(KT::EOS, i, cell);
        return std::min(k, n);
    }
    case u'"': return lex_string(text, i, cell);
    case u'\'': return lex_char(text, i, cell);
    default: break;
    }
    // A result of -1 falls through to the word test: "3d" and ".." begin with a digit or a point
    // but become words.
    if (is_ascii_digit(c) || c == u'.') {
        const int end = lex_number(text, i, cell);
        if (end >= 0)
            return end;
    }
    if (is_name_char(c))
        return lex_word(text, i, cell);
    if (c == u'/') {
        const int after = look(text, i + 1);
        if (after != end_of_text && is_name_start(char16_t(after)))
            return lex_word(text, i, cell);
    }
    return lex_operator(text, i, cell);
}

// Moves the cursor one token on and saves the position and type from before, since the
// end-of-statement rule depends on the previous type. For the text "a" the calls give the word, an
// end of statement, then an end of text.
void cf_next_token(TOKEN_CURSOR& cursor, KVAL& cell, bool blank_mode)
{
    cursor.previous_position = cursor.position;
    int end = next_token(cursor.text, cursor.position, blank_mode, cell);
    if (end < 0) {   // no text at all reads as an empty one
        set_token_at(KT::EOT, 0, cell);
        end = cursor.position;
    }
    // Every text ends with an end of statement: the end of text that follows any other
    // token stands for one first, and is read again next time (it is never consumed).
    if (cell.type == KT::EOT && cursor.previous_type != 0 && cursor.previous_type != KT::EOS &&
        cursor.previous_type != KT::EOT)
        k_set_token(KT::EOS, cell);
    cursor.position = end;
    cursor.unread_type = cursor.previous_type;
    cursor.previous_type = cell.type;
    // Raised after the cursor has moved, so that reading can go on behind the bad text.
    if (cell.type == KT::LEX_ERROR)
        k_error_at(cell.pos, "%s", k_lex_error_text(cell));
}

// Takes back one token; a second call in a row goes no further. The type is restored too, so that
// an end of statement made from the end of the text comes out the same when read again.
void cf_unread_token(TOKEN_CURSOR& cursor)
{
    cursor.position = cursor.previous_position;
    cursor.previous_type = cursor.unread_type;
}
