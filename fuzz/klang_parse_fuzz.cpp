// Fuzz target: arbitrary bytes read as UTF-16 (little-endian) command text, cut into
// tokens all the way to the end and each statement without a lexical error handed to the
// expression parser; the same text also goes through the compiler's token reader. Every
// input must end in tokens or language errors, never a crash, a hang or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_klang_parse)
#include "core/errors.h"
#include "core/knode.h"
#include "core/kobj.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/parser.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
KNODE* g_locals = nullptr;

// Once per process: errors stay quiet, and "$" names go into a list of locals the target
// empties after every input.
void set_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ERROR_UI_HOOKS quiet;
    quiet.message_box = [](const QString&, int) {};
    set_error_ui_hooks(quiet);
    static KPTR<KNODE> locals = new KNODE;
    g_locals = locals.get();
    KSYM_HOOKS symbols;
    symbols.compiling_program = [] { return static_cast<KOBJ*>(g_locals); };
    symbols.program_locals = [](KOBJ* program) { return static_cast<KNODE*>(program); };
    set_ksym_hooks(symbols);
}

void parse_statement(std::vector<KVAL>& statement, KVAL*& output, int& output_count)
{
    try {
        KVAL* closing = ParseExpression(statement.data(), output, output_count);
        if (!closing || closing->type != KT::EOS)
            std::abort();
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != 0)
            std::abort();   // a program error: the parser's own fault
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up();
    QString text(reinterpret_cast<const QChar*>(u""), 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    const bool blank_mode = size % 2 == 1;

    KVAL* output = nullptr;
    int output_count = 0;
    std::vector<KVAL> statement;
    bool has_error = false;
    int index = 0;
    for (int guard = 0; guard < 4 * text.size() + 8; ++guard) {
        KVAL cell;
        const int end = next_token(text, index, blank_mode, cell);
        if (end < index && cell.type != KT::EOT)
            std::abort();
        has_error |= cell.type == KT::LEX_ERROR;
        const bool last = cell.type == KT::EOT;
        if (last)
            k_set_token(KT::EOS, cell);
        const bool closes = cell.type == KT::EOS;
        statement.push_back(std::move(cell));
        if (closes) {
            if (!has_error)
                parse_statement(statement, output, output_count);
            statement.clear();
            has_error = false;
        }
        if (last)
            break;
        index = end;
    }
    k_delete_array(output);

    TOKEN_CURSOR cursor;
    cursor.text = text;
    try {
        KVAL cell;
        for (int guard = 0; guard < 4 * text.size() + 8; ++guard) {
            cf_next_token(cursor, cell, guard % 2 == 0);
            if (cell.type == KT::EOT)
                break;
        }
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != 0)
            std::abort();
    }

    g_locals->DetachChildren();
    KOBJ::FreeTempList();
    return 0;
}
