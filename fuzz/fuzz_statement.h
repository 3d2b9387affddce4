// What the fuzz targets of the importers that write command lines share: a line made from
// outside bytes must be one statement of the language, cut into tokens without a lexical
// error and without an end of statement before its end (a name or a text that ended the
// statement, or began another, would steer what runs). Aborts otherwise.
#pragma once

#include "klang/kval.h"
#include "klang/lexer.h"

#include <QString>
#include <cstdlib>

inline void fuzz_expect_one_statement(const QString& line)
{
    int index = 0;
    for (int guard = 0; guard < 4 * line.size() + 8; ++guard) {
        KVAL cell;
        const int end = next_token(line, index, false, cell);
        if (cell.type == KT::EOT)
            return;
        if (cell.type == KT::LEX_ERROR || cell.type == KT::EOS || end <= index)
            std::abort();
        index = end;
    }
    std::abort();
}
