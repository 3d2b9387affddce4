/*
 * Checks lookups in keyword tables by prefix, by whole keyword and by value, and the label shown
 * for a row. The functions get just a pointer, so a table marks its own last row with end_flag
 * instead of passing a count.
 */
#include "core/choice.h"

#include <gtest/gtest.h>

TEST(Choice, PrefixLookup)
{
    // The longer keyword comes first on purpose: for "pages" the search must go past that prefix
    // hit to reach the exact row, while "page" fits both and is ambiguous.
    static const CHOICE_TABLE_ENTRY pages[] = {
        {u"pages/sec", 2, nullptr, 0},
        {u"pages", 7, u"", CHOICE_TABLE_ENTRY::end_flag},
    };
    struct ROW {
        const char* name;
        const CHOICE_TABLE_ENTRY* table;
        QString text;
        const CHOICE_TABLE_ENTRY* expected;
    } rows[] = {
        {"unique prefix", rate_unit_choices, "f", &rate_unit_choices[1]},
        {"another unique prefix", rate_unit_choices, "s", &rate_unit_choices[4]},
        {"nothing matches", rate_unit_choices, "x", nullptr},
        {"exact keyword", rate_unit_choices, "none", &rate_unit_choices[5]},
        {"two rows start with it", pages, "page", choice_ambiguous},
        {"exact beats a longer row", pages, "pages", &pages[1]},
        {"empty text", rate_unit_choices, "", nullptr},
        {"case matters", rate_unit_choices, "F", nullptr},
        {"no table", nullptr, "f", nullptr},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares row addresses, which keeps no match (null) apart from choice_ambiguous.
        EXPECT_EQ(find_choice_prefix(row.table, row.text), row.expected);
    }
}

TEST(Choice, LookupsByKeywordAndValue)
{
    EXPECT_EQ(choice_value(rate_unit_choices, "lines/frame"), 4);
    // Unlike the prefix lookup, this needs the whole keyword: "lines" merely starts "lines/frame",
    // so the answer is -1.
    EXPECT_EQ(choice_value(rate_unit_choices, "lines"), -1);
    EXPECT_EQ(choice_keyword(rate_unit_choices, 0), QString("seconds"));
    // An unknown value gives an empty keyword, whereas a label for a null row is "?".
    EXPECT_EQ(choice_keyword(rate_unit_choices, 9), QString());
    EXPECT_EQ(find_choice_by_value(rate_unit_choices, -1), nullptr);
    EXPECT_EQ(choice_count(rate_unit_choices), 6);
    EXPECT_EQ(choice_count(value_type_choices), 4);
    EXPECT_EQ(choice_count(nullptr), 0);
    EXPECT_EQ(choice_value(value_type_choices, "OBJECT"), 4);

    static const CHOICE_TABLE_ENTRY labelled[] = {
        {u"homogeneous", 1, u"Items are all of the same type", 0},
        {u"heterogeneous", 2, u"", CHOICE_TABLE_ENTRY::end_flag},
    };
    EXPECT_EQ(choice_label(&labelled[0]), QString("Items are all of the same type"));
    EXPECT_EQ(choice_label(&labelled[1]), QString("heterogeneous"));   // empty help gives the keyword
    EXPECT_EQ(choice_label(nullptr), QString("?"));
    EXPECT_EQ(choice_label_by_value(labelled, 2), QString("heterogeneous"));
}
