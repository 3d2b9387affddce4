// Random command texts through the lexer and the expression parser: every text must end
// in tokens or language errors, never a crash, a hang or a program error.
#include "core/errors.h"
#include "klang/kerror.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/parser.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
KNODE* g_locals = nullptr;

// Mostly the characters the language gives a meaning to, with any UTF-16 unit (lone
// surrogates and the zero unit included) now and then.
QString random_text(std::mt19937& random)
{
    static const char16_t interesting[] = u"$@#;\"'\\\n\r\t /*+-=<>!%&|^~()[]:.,0123456789abcxeE_{}";
    const int alphabet = int(std::size(interesting)) - 1;
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    std::uniform_int_distribution<int> kind(0, 15);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    QString text;
    for (int n = length(random); n > 0; --n)
        text += QChar(char16_t(kind(random) == 0 ? unit(random) : interesting[pick(random)]));
    return text;
}

// A run of the language's tokens, so that the parser sees more than its first few
// symbols: nested brackets, chained operators, assignments and subscripts.
QString random_token_text(std::mt19937& random)
{
    static const char* const words[] = {
        "$a", "$b", "@epsilon", "@nosuch", "1", "2.5", "'A'", "\"s\"", "w", "obj", "(", ")", "[",
        "]", ":", "=", "+=", "%%=", "-", "!", "~", "+", "*", "/", "%", "%%", "<<", ">>", "<",
        "==", "&", "^", "|", "&&", "||", ";", "$1",
    };
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    QString text;
    for (int n = length(random); n > 0; --n) {
        text += QString::fromUtf8(words[pick(random)]);
        text += u' ';
    }
    return text;
}

// Lexes the whole text, checking that every token moves on and sits inside the text,
// and parses each statement that has no lexical error.
void lex_and_parse(const QString& text, bool blank_mode, KVAL*& output, int& output_count)
{
    if (text.isNull()) {
        KVAL cell;
        ASSERT_EQ(next_token(text, 0, blank_mode, cell), -1);
        return;
    }
    std::vector<KVAL> statement;
    bool statement_has_error = false;
    int index = 0;
    int blanks_in_a_row = 0;
    for (int guard = 0;; ++guard) {
        ASSERT_LT(guard, 4 * text.size() + 8) << "no end reached";
        KVAL cell;
        const int end = next_token(text, index, blank_mode, cell);
        ASSERT_GE(cell.pos, 1u);
        ASSERT_LE(cell.pos, uint32_t(text.size()) + 1);
        ASSERT_LE(end, text.size());
        if (cell.type == KT::BLANK) {
            ASSERT_LT(++blanks_in_a_row, 2) << "two blank tokens in a row";
        } else {
            blanks_in_a_row = 0;
            if (cell.type != KT::EOT) {
                ASSERT_GT(end, index) << "a token that does not move on";
            }
        }
        if (cell.type == KT::LEX_ERROR) {
            ASSERT_FALSE(k_lex_error_text(cell).isEmpty());
            statement_has_error = true;
        }
        const bool last = cell.type == KT::EOT;
        const bool closes = last || cell.type == KT::EOS;
        if (last)
            k_set_token(KT::EOS, cell);
        statement.push_back(std::move(cell));
        if (closes) {
            if (!statement_has_error) {
                try {
                    KVAL* closing = ParseExpression(statement.data(), output, output_count);
                    ASSERT_EQ(closing->type, KT::EOS);
                    ASSERT_LE(closing - output, int(statement.size()) * 2);
                } catch (const DIVUD_EXCEPTION& error) {
                    ASSERT_EQ(error.Code(), 0) << error.Text().toStdString();
                }
            }
            statement.clear();
            statement_has_error = false;
        }
        if (last)
            return;
        index = end;
    }
}

// The compiler's reader over the same text: tokens until the end or the first error.
void read_as_compiler(const QString& text)
{
    TOKEN_CURSOR cursor;
    cursor.text = text;
    KVAL cell;
    try {
        for (int guard = 0; guard < 4 * text.size() + 8; ++guard) {
            cf_next_token(cursor, cell, guard % 2 == 0);
            if (cell.type == KT::EOT)
                return;
        }
        ADD_FAILURE() << "the compiler's reader does not reach the end";
    } catch (const DIVUD_EXCEPTION& error) {
        ASSERT_EQ(error.Code(), 0) << error.Text().toStdString();
    }
}
} // namespace

TEST(ParseRandom, HundredThousandTextsEndInTokensOrErrors)
{
    const ERROR_UI_HOOKS saved_ui = error_ui_hooks();
    const KSYM_HOOKS saved_symbols = ksym_hooks();
    ERROR_UI_HOOKS quiet;
    quiet.message_box = [](const QString&, int) {};
    set_error_ui_hooks(quiet);
    KPTR<KNODE> locals = new KNODE;
    g_locals = locals.get();
    KSYM_HOOKS symbols;
    symbols.compiling_program = [] { return static_cast<KOBJ*>(g_locals); };
    symbols.program_locals = [](KOBJ* program) { return static_cast<KNODE*>(program); };
    set_ksym_hooks(symbols);

    std::mt19937 random(20240611);
    KVAL* output = nullptr;
    int output_count = 0;
    for (int i = 0; i < 100000; ++i) {
        const QString text = i % 4 == 3 ? random_token_text(random) : random_text(random);
        SCOPED_TRACE(text.toStdString());
        lex_and_parse(text, i % 2 == 1, output, output_count);
        read_as_compiler(text);
        if (HasFatalFailure())
            break;
        if (i % 1000 == 999)
            locals->DetachChildren();
    }
    k_delete_array(output);

    set_ksym_hooks(saved_symbols);
    locals->DetachChildren();
    // Statements compiled outside a program make temporaries, which only a return to the
    // bottom frame frees: this test never runs one, so it frees them itself.
    free_temporary_symbols();
    g_locals = nullptr;
    set_error_ui_hooks(saved_ui);
}
