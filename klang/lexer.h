// The lexer of the command language: cuts command text (UTF-16) into tokens, one value
// cell per token. Literals become INT, DOUBLE or STRING cells, words and variable names
// STRING cells, operators and punctuation cells whose type is the operator's code
// (KT::ADD ...). Every token carries its 1-based source position, counted in UTF-16 units
// from the start of the text being compiled.
//
// The text conventions users meet everywhere are decided here: a backslash directly
// before a newline joins the lines (anywhere, even inside a word, number or string), the
// comments "/* ... */" and "# ... end of line", doubled quotes inside quotes, and words
// that need no quotes although they hold ':' or '/' (drive-letter paths, timecodes,
// "/all"-style switches). Words and strings are kept whole whatever their length.
//
// Positions in the functions below are 0-based indexes into the whole text; a token's
// cell position is that index plus 1. The text ends at its length (a zero unit is a
// character like any other, not the end).
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

struct KVAL;

// Character classes of the language.
bool is_name_char(char16_t c);    // letter, digit, _ . $ @ \ { } or kana/ideograph
bool is_name_start(char16_t c);   // what may follow '/' to start a word: letter or _

// The next token of the text from index. Clears the cell (releasing what it held) and
// fills it; returns the index after the token (an end of text is not consumed, so it
// repeats). A null text gives an empty cell and -1. With blank mode set, blanks and
// comments before a token give a blank token (KT::BLANK) first. Lexical errors come back
// as an error token (KT::LEX_ERROR) carrying the message; nothing is thrown here. After
// an error token the index returned lies past the offending text, so a caller that reads
// on always moves forward.
int next_token(QStringView text, int index, bool blank_mode, KVAL& cell);

// A number at index: INT or DOUBLE in the cell and the index after it; -1 (cell
// untouched) when the text there is not a number, so the caller reads a word instead.
// An integer too large for 32 bits or a real beyond the double range ("number too
// large"), or a lone "." ("decimal point on its own"), gives an error token.
int lex_number(QStringView text, int index, KVAL& cell);

// The integer part of a number at index: an optional sign, decimal digits, or hexadecimal
// after "0x" (leading zeros never make octal). Returns the index after it; too_large is
// set when the value does not fit 32 bits (signed for decimal; any bit pattern for hex),
// and the value is then 0x80000000. No digits at all leave the index where it was.
int lex_integer(QStringView text, int index, int32_t& value, bool& too_large);

// A word or variable name at index (the first character is kept whatever it is); also
// used by the object-text reader.
int lex_word(QStringView text, int index, KVAL& cell);

// The readers of quoted strings, character literals and operators; index is at the
// opening quote or the operator's first character.
int lex_string(QStringView text, int index, KVAL& cell);
int lex_char(QStringView text, int index, KVAL& cell);
int lex_operator(QStringView text, int index, KVAL& cell);

// Stores an error token at index (position index + 1) carrying the message; returns index.
int lex_error(int index, KVAL& cell, const QString& message);

// Where the compiler reads: the program's text, the current position and one token of
// push-back. The compile frames keep one of these per program being compiled.
struct TOKEN_CURSOR {
    QString text;
    int position = 0;            // 0-based index of the next character to read
    int previous_position = 0;   // where the last token began to be read
    uint8_t previous_type = 0;   // type of the last token read; 0 before the first
    uint8_t unread_type = 0;     // type of the token before it, restored by an unread
};

// The compiler's reader: lexes the next token at the cursor. An end of text that follows
// any token but an end of statement becomes an end of statement, so every text ends with
// one and the next call gives the end of text. An error token is raised as a language
// error at its position.
void cf_next_token(TOKEN_CURSOR& cursor, KVAL& cell, bool blank_mode);
// Puts the last token back (one token of push-back).
void cf_unread_token(TOKEN_CURSOR& cursor);
