// What the editing views' tests share: the language scope of every test program, and
// typing a field into the current graphic.
#pragma once

#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "support/language_scope.h"
#include "support/language_support.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

using ktest::LANGUAGE_SCOPE;

namespace ktest
{
// A field of the current graphic typed with the text in the current style; a language
// error fails the test.
inline FIELD* typed_field(const QString& text)
{
    for (const QString& line :
         {QStringLiteral("field box=(fbox -100 -200 -150 200)"), QStringLiteral("type \"%1\"").arg(text)}) {
        const TEXT_RESULT result = run_text(line);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(line) << ": " << qPrintable(result.error);
    }
    KGEN_DOC* graphic = get_kgen_doc();
    return graphic ? graphic->GetCurrentField(KGEN_DOC::field_look) : nullptr;
}

// The field's letters in order; with printing_only, without its control letters.
inline std::vector<LETTER*> letters_of(FIELD* field, bool printing_only)
{
    std::vector<LETTER*> letters;
    for (LETTER* at = field ? field->GetFirstLetter(false) : nullptr; at; at = at->GetNextLetter())
        if (!printing_only || !at->IsControlLike())
            letters.push_back(at);
    return letters;
}
} // namespace ktest
