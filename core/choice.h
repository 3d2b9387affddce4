// Choice tables: static keyword tables through which parameters and settings accept a
// word and store a number. A table runs from its first row to the row carrying the end
// flag, inclusive; keywords compare as exact UTF-16 text, case included.
#pragma once

#include <QString>
#include <cstdint>

struct CHOICE_TABLE_ENTRY {
    // end_flag marks the last row; a secret keyword is accepted but not listed.
    enum : uint16_t { end_flag = 0x100, secret_flag = 0x1000 };

    const char16_t* keyword;
    int32_t value;
    const char16_t* help;   // may be null or empty
    uint16_t flags;
};

const CHOICE_TABLE_ENTRY* find_choice(const CHOICE_TABLE_ENTRY* table, const QString& text);
int choice_value(const CHOICE_TABLE_ENTRY* table, const QString& text);

// The row that the text names or is the only proper prefix of. Ambiguous prefixes give
// choice_ambiguous, nothing gives null.
extern const CHOICE_TABLE_ENTRY* const choice_ambiguous;
const CHOICE_TABLE_ENTRY* find_choice_prefix(const CHOICE_TABLE_ENTRY* table, const QString& text);

const CHOICE_TABLE_ENTRY* find_choice_by_value(const CHOICE_TABLE_ENTRY* table, int value);
QString choice_keyword(const CHOICE_TABLE_ENTRY* table, int value);
QString choice_label_by_value(const CHOICE_TABLE_ENTRY* table, int value);
// "?" for no row; the help text when there is one; else the keyword.
QString choice_label(const CHOICE_TABLE_ENTRY* row);
int choice_count(const CHOICE_TABLE_ENTRY* table);

// The command-language value types by name.
extern const CHOICE_TABLE_ENTRY value_type_choices[];
// Units of effect rates.
extern const CHOICE_TABLE_ENTRY rate_unit_choices[];
