/*
 * Finds rows in keyword tables that end at a flagged row, not at a count or a null. One loop,
 * walk(), applies a test to the rows in order, and the searches by text, prefix and value hand it
 * different tests. The other functions turn the row found into a number, keyword or label. Results
 * point into the table itself, so there is nothing to free.
 */
#include "core/choice.h"

#include <QStringView>

namespace
{
// Stands for "more than one row matched"; never dereferenced by callers.
const CHOICE_TABLE_ENTRY ambiguous_row = {u"", 0, nullptr, CHOICE_TABLE_ENTRY::end_flag};

QStringView view(const char16_t* text)
{
    return text ? QStringView(text) : QStringView();
}

// Tests a row before looking at its end flag, so the last row can match too. The table needs at
// least one row; with no flagged row the loop would run past the array.
template <class F>
const CHOICE_TABLE_ENTRY* walk(const CHOICE_TABLE_ENTRY* table, F matches)
{
    if (!table)
        return nullptr;
    for (const CHOICE_TABLE_ENTRY* row = table;; ++row) {
        if (matches(*row))
            return row;
        if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
            return nullptr;
    }
}
} // namespace

const CHOICE_TABLE_ENTRY* const choice_ambiguous = &ambiguous_row;

const CHOICE_TABLE_ENTRY value_type_choices[] = {
    {u"INT", 1, nullptr, 0},
    {u"STRING", 3, nullptr, 0},
    {u"REAL", 2, nullptr, 0},
    {u"OBJECT", 4, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

const CHOICE_TABLE_ENTRY rate_unit_choices[] = {
    {u"chars/sec", 3, nullptr, 0}, {u"frames", 1, nullptr, 0}, {u"lines/frame", 4, nullptr, 0},
    {u"pages/sec", 2, nullptr, 0}, {u"seconds", 0, nullptr, 0}, {u"none", 5, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

const CHOICE_TABLE_ENTRY* find_choice(const CHOICE_TABLE_ENTRY* table, const QString& text)
{
    return walk(table, [&](const CHOICE_TABLE_ENTRY& row) { return view(row.keyword) == text; });
}

int choice_value(const CHOICE_TABLE_ENTRY* table, const QString& text)
{
    const CHOICE_TABLE_ENTRY* row = find_choice(table, text);
    return row ? row->value : -1;
}

const CHOICE_TABLE_ENTRY* find_choice_prefix(const CHOICE_TABLE_ENTRY* table, const QString& text)
{
    // An empty text would be a prefix of any keyword, so it is turned away before the walk.
    if (!table || text.isEmpty())
        return nullptr;
    const CHOICE_TABLE_ENTRY* candidate = nullptr;
    bool ambiguous = false;
    const CHOICE_TABLE_ENTRY* exact = walk(table, [&](const CHOICE_TABLE_ENTRY& row) {
        const QStringView keyword = view(row.keyword);
        if (keyword == text)
            return true;
        if (keyword.size() > text.size() && keyword.startsWith(text)) {
            if (candidate)
                ambiguous = true;
            else
                candidate = &row;
        }
        // Goes on after a prefix hit, because a later row may match exactly and that wins even
        // over an ambiguous prefix. In value_type_choices "RE" gives the REAL row, "re" gives
        // null.
        return false;
    });
    if (exact)
        return exact;
    return ambiguous ? choice_ambiguous : candidate;
}

const CHOICE_TABLE_ENTRY* find_choice_by_value(const CHOICE_TABLE_ENTRY* table, int value)
{
    // choice_value() returns -1 for no row, so -1 must not find one here.
    if (value == -1)
        return nullptr;
    return walk(table, [&](const CHOICE_TABLE_ENTRY& row) { return row.value == value; });
}

QString choice_keyword(const CHOICE_TABLE_ENTRY* table, int value)
{
    const CHOICE_TABLE_ENTRY* row = find_choice_by_value(table, value);
    return row ? view(row->keyword).toString() : QString();
}

QString choice_label_by_value(const CHOICE_TABLE_ENTRY* table, int value)
{
    const CHOICE_TABLE_ENTRY* row = find_choice_by_value(table, value);
    return row ? choice_label(row) : QString();
}

QString choice_label(const CHOICE_TABLE_ENTRY* row)
{
    if (!row)
        return "?";
    if (row->help && *row->help)
        return view(row->help).toString();
    return view(row->keyword).toString();
}

int choice_count(const CHOICE_TABLE_ENTRY* table)
{
    if (!table)
        return 0;
    // Starts at 1 for the flagged row, where the loop stops without counting it:
    // value_type_choices gives 1 + 3 = 4. Secret rows count too.
    int count = 1;
    for (const CHOICE_TABLE_ENTRY* row = table; !(row->flags & CHOICE_TABLE_ENTRY::end_flag); ++row)
        ++count;
    return count;
}
