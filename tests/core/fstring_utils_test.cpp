/*
 * Checks the core helpers for natural name ordering, tolerant rounding, hexadecimal parsing,
 * UTF-16 and byte copying, and character classification. Most tests loop over a table of inputs
 * and expected results, with SCOPED_TRACE naming the row in a failure, so a new case is usually a
 * new row. Sentinel values such as 0xDEAD show whether a helper wrote where it must not. The
 * default world size is program-wide and outlives the test that sets it.
 */
#include "core/fstring.h"
#include "core/rescalable.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// The comparison functions are checked by sign alone, so the tables do not depend on how large a
// non-zero result is.
int sign(int n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// ---- natural comparison ----

TEST(FstringNaturalCompare, DigitRunsCompareByValue)
{
    // Two rules decide a digit run. Its value comes first, so 2 sorts before 10; if the values
    // tie, the run with more leading zeros sorts first, so a010 precedes a10 although both hold
    // 10. The last row sets 20 digits against 21, which a conversion to a 64-bit integer could not
    // order.
    const struct {
        const char* a;
        const char* b;
        int nocase;
        int exact;   // 2: the locale's order of the letters decides
    } rows[] = {
        {"img2", "IMG10", -1, 2},        // by value, whatever the case
        {"file9", "file10", -1, -1},
        {"file10", "file9", 1, 1},
        {"a010", "a10", -1, -1},         // equal values: more zeros first
        {"a10", "a010", 1, 1},
        {"A2", "a2", 0, 2},
        {"x007y", "x7y", -1, -1},
        {"x7y2", "x7y10", -1, -1},       // continues after an equal run
        {"v1.10", "v1.9", 1, 1},
        {"page 12", "page 12", 0, 0},
        {"a", "ab", -1, -1},
        {"", "", 0, 0},
        {"", "a", -1, -1},
        {"abc", "abd", -1, -1},
        {"0", "00", 1, 1},               // runs of zeros alone: fewer zeros after more
        {"99999999999999999999", "100000000000000000000", -1, -1},   // beyond 64 bits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString("%1 vs %2").arg(row.a, row.b).toStdString());
        EXPECT_EQ(sign(natural_compare_nocase(QString(row.a), QString(row.b))), row.nocase);
        EXPECT_EQ(sign(natural_compare_nocase(QString(row.b), QString(row.a))), -row.nocase);
        // Rows marked 2 get only the case-blind check, because the case-sensitive answer can
        // change with the locale the test runs under.
        if (row.exact != 2) {
            EXPECT_EQ(sign(natural_compare(QString(row.a), QString(row.b))), row.exact);
        }
    }
}

TEST(FstringNaturalCompare, NullSortsFirst)
{
    EXPECT_EQ(natural_compare_nocase(QStringView(), QStringView()), 0);
    EXPECT_LT(natural_compare_nocase(QStringView(), u""), 0);
    EXPECT_GT(natural_compare(u"a", QStringView()), 0);
}

TEST(FstringNaturalCompare, SortsAFileList)
{
    QStringList names{"Title10.kvo", "title2.kvo", "Title1.kvo", "title01.kvo", "logo.kvo", "Title1a.kvo"};
    // std::sort wants a strict "less than", so the three-way result is reduced to its negative
    // case. Returning true on 0 as well would break the ordering rules std::sort relies on.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return natural_compare_nocase(a, b) < 0; });
    EXPECT_EQ(names, QStringList({"logo.kvo", "title01.kvo", "Title1.kvo", "Title1a.kvo", "title2.kvo",
                                  "Title10.kvo"}));
}

// ---- numbers ----

TEST(FstringRounding, TruncationAndRounding)
{
    const struct {
        double x;
        // The snap to a whole number needs a tiny gap: 2.999999999 lacks 1e-9 and becomes 3,
        // 2.9999 lacks 1e-4 and is cut to 2. Inputs beyond 32 bits stop at INT32_MIN or INT32_MAX.
        int32_t tolerant;
        // No tolerance shows in this column: -2.999999999 has the ceiling -2, while trunc_tolerant
        // takes the same input to -3.
        double ceiling;
    } truncs[] = {
        {2.5, 2, 3.0},
        {2.999999999, 3, 3.0},    // a hair short of 3
        {2.9999, 2, 3.0},
        {-2.5, -2, -2.0},
        {-2.999999999, -3, -2.0},
        {-3.000000001, -3, -3.0},  // a hair beyond -3 stays -3
        {0.0, 0, 0.0},
        {1e12, INT32_MAX, 1e12},
        {-1e12, INT32_MIN, -1e12},
    };
    for (const auto& row : truncs) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(trunc_tolerant(row.x), row.tolerant);
        EXPECT_EQ(ceil_double(row.x), row.ceiling);
    }
    EXPECT_EQ(trunc_tolerant(std::numeric_limits<double>::quiet_NaN()), 0);

    // The result is the rounded quotient times the step: 7.5 / 5 is 1.5, which rounds to 2 and
    // gives 10; 0.26 / 0.25 is 1.04, which gives 0.25. A step of 0 has no quotient and needs its
    // own case.
    const struct {
        double x;
        double step;
        double rounded;
    } multiples[] = {
        {7.0, 5.0, 5.0},
        {7.5, 5.0, 10.0},   // halves away from zero
        {-7.5, 5.0, -10.0},
        {-7.0, 5.0, -5.0},
        {7.0, -5.0, 5.0},   // the step's sign does not matter
        {0.26, 0.25, 0.25},
        {3.0, 0.0, 3.0},    // no step: unchanged
        {1e15, 1.0, 1e15},  // beyond 32 bits
    };
    for (const auto& row : multiples) {
        SCOPED_TRACE(QString("%1 by %2").arg(row.x).arg(row.step).toStdString());
        EXPECT_DOUBLE_EQ(round_to_multiple(row.x, row.step), row.rounded);
    }
    EXPECT_EQ(min_double(2.0, -3.0), -3.0);
}

TEST(FstringRounding, ToleranceTests)
{
    const struct {
        double x;
        bool zero16;
        bool zero6;
    } rows[] = {
        {0.0, true, true},   {1e-16, true, true},  {-1e-16, true, true}, {2e-16, false, true},
        {1e-6, false, true}, {-1e-6, false, true}, {1.1e-6, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(is_zero_1e16(row.x), row.zero16);
        EXPECT_EQ(is_zero_1e6(row.x), row.zero6);
    }
}

TEST(FstringRounding, PowerOfTenAtMost)
{
    // The sign does not count, so -250 gives 100, and 0 gives 0 because it has no power of ten at
    // or below it. For 0.0999 the answer is 0.01, since 0.1 is already larger.
    const struct {
        double x;
        double power;
    } rows[] = {
        {1.0, 1.0},     {9.99, 1.0},  {10.0, 10.0}, {999.0, 100.0}, {1000.0, 1000.0},
        {-250.0, 100.0}, {0.5, 0.1},  {0.1, 0.1},   {0.01, 0.01},   {0.0999, 0.01},
        {0.001, 0.001}, {1e-9, 1e-9}, {3e22, 1e22}, {1e300, 1e300}, {0.0, 0.0},
    };
    for (int pass = 0; pass < 2; ++pass) {   // the second pass answers from the cache
        for (const auto& row : rows) {
            SCOPED_TRACE(row.x);
            // Exact equality means the result has to be the very double that the literal denotes,
            // so a power built up with rounding errors would fail.
            EXPECT_EQ(power_of_ten_at_most(row.x), row.power);
            EXPECT_EQ(power_of_ten_at_most(row.x), row.power);
        }
    }
    EXPECT_TRUE(std::isinf(power_of_ten_at_most(std::numeric_limits<double>::infinity())));
}

TEST(FstringRounding, WorldHeightTimes)
{
    set_default_world(720, 486, 640.0, 480.0);
    EXPECT_DOUBLE_EQ(world_height_times(0.5), 240.0);
    set_default_world(1920, 1080, 1920.0, 1080.0);
    EXPECT_DOUBLE_EQ(world_height_times(2.0), 2160.0);
}

// ---- hexadecimal ----

TEST(FstringHex, ParseHex)
{
    const struct {
        const char* text;
        bool ok;
        uint32_t value;   // 0xDEAD when the value must stay untouched
    } rows[] = {
        {"", true, 0},
        {"ff", true, 0xFF},
        {"DeadBeef", true, 0xDEADBEEF},
        {"0010", true, 0x10},
        {"123456789", true, 0x23456789},   // the first digit shifts out
        {"12g", false, 0xDEAD},
        {"0x10", false, 0xDEAD},
        {" 1", false, 0xDEAD},
        {"-1", false, 0xDEAD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Refilled for each row, so a rejected text must leave it alone. In "12g" two valid digits
        // come before the bad one, which shows that a partial value is not stored.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(parse_hex(QString(row.text), &value), row.ok);
        EXPECT_EQ(value, row.value);
    }
    EXPECT_FALSE(parse_hex(u"\uFF11", nullptr));   // a full-width digit is not hex
    EXPECT_TRUE(parse_hex(u"1", nullptr));

    const struct {
        char16_t c;
        int value;
    } digits[] = {{u'0', 0}, {u'9', 9}, {u'A', 10}, {u'f', 15}, {u'g', -1}, {u'G', -1}, {u' ', -1}, {0xFF21, -1}};
    for (const auto& row : digits)
        EXPECT_EQ(hex_digit_value(row.c), row.value) << int(row.c);

    const unsigned char be[] = {0x12, 0xAB};
    EXPECT_EQ(read_be16(be), 0x12AB);
}

// ---- units and bytes ----

TEST(FstringUnits, IndexCopyAndCase)
{
    EXPECT_EQ(wchar_index(u'c', u"abc"), 2);
    EXPECT_EQ(wchar_index(u'z', u"abc"), -1);
    EXPECT_EQ(wchar_index(u'a', u""), -1);
    EXPECT_EQ(wchar_index(u'a', nullptr), -1);
    EXPECT_EQ(wchar_index(0, u"abc"), -1);

    // The x filling makes a lost terminator visible. The count excludes the terminator, so copying
    // 3 units writes 4, and the returned pointer stands on the terminator.
    char16_t dest[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(wcs_copy_n(dest, u"abcdef", 3), dest + 3);
    EXPECT_EQ(QString::fromUtf16(dest), QString("abc"));
    EXPECT_EQ(wcs_copy_n(dest, u"ab", 4), dest + 2);
    EXPECT_EQ(QString::fromUtf16(dest), QString("ab"));
    EXPECT_EQ(wcs_copy_n(dest, nullptr, 4), dest);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(wcs_copy_n(dest, u"abc", -1), dest);

    // One unit goes in and one comes out, so a letter whose upper case needs two, like U+00DF,
    // stays as it is, and so does half of a surrogate pair.
    const struct {
        char16_t c;
        char16_t upper;
        char16_t lower;
    } cases[] = {{u'a', u'A', u'a'}, {u'\u00E9', u'\u00C9', u'\u00E9'}, {u'\u00DF', u'\u00DF', u'\u00DF'},
                 {u'\u03A3', u'\u03A3', u'\u03C3'}, {u'1', u'1', u'1'}, {0xD83D, 0xD83D, 0xD83D}};
    for (const auto& row : cases) {
        EXPECT_EQ(wchar_upper(row.c), row.upper) << int(row.c);
        EXPECT_EQ(wchar_lower(row.c), row.lower) << int(row.c);
    }

    EXPECT_EQ(char_to_wchar('A'), u'A');
    // The bytes tested from 0x80 up follow Windows code page 1252. Where char is signed they are
    // negative, so they must be made unsigned before any table lookup.
    EXPECT_EQ(char_to_wchar('\x80'), u'\u20AC');
    EXPECT_EQ(char_to_wchar('\xE9'), u'\u00E9');
    EXPECT_EQ(ansi_char_to_wchar("\x9C" "x"), u'\u0153');
    EXPECT_EQ(ansi_char_to_wchar(nullptr), 0);
}

TEST(FstringUnits, ByteHelpers)
{
    uint32_t words[4] = {};
    // The count is in 32-bit words, not bytes. The fourth word is left out to catch a write past
    // the end, and a negative count must write nothing.
    fill_dwords(words, 3, 0xA5A5A5A5);
    EXPECT_EQ(words[2], 0xA5A5A5A5u);
    EXPECT_EQ(words[3], 0u);
    fill_dwords(words, -1, 7);
    EXPECT_EQ(words[0], 0xA5A5A5A5u);

    // Source comes first and destination second, the reverse of memcpy. Copying upwards byte by
    // byte here would reread bytes just written and give "ababab" instead of "ababcd".
    char forward[] = "abcdef";
    copy_bytes(forward, forward + 2, 4);   // the destination overlaps after the source
    EXPECT_STREQ(forward, "ababcd");
    char backward[] = "abcdef";
    copy_bytes(backward + 2, backward, 4);
    EXPECT_STREQ(backward, "cdefef");

    // As with memcmp, 0 means equal, so the result must not be read as a truth value. Zero bytes
    // count as equal.
    EXPECT_EQ(bytes_equal("abc", "abd", 2), 0);
    EXPECT_EQ(bytes_equal("abc", "abd", 3), 1);
    EXPECT_EQ(bytes_equal("abc", "xyz", 0), 0);
}

// ---- character classes ----

TEST(FstringCharClass, KanaAndIdeographs)
{
    const struct {
        const char* name;
        char16_t c;
        bool kana_or_ideograph;
        uint16_t must_have;   // of the third set
    } rows[] = {
        {"hiragana a", 0x3042, true, STRING_TYPE::c3_hiragana | STRING_TYPE::c3_fullwidth | STRING_TYPE::c3_alpha},
        {"katakana a", 0x30A2, true, STRING_TYPE::c3_katakana | STRING_TYPE::c3_fullwidth},
        {"half-width katakana a", 0xFF71, true, STRING_TYPE::c3_katakana | STRING_TYPE::c3_halfwidth},
        {"ideograph", 0x6F22, true, STRING_TYPE::c3_ideograph | STRING_TYPE::c3_alpha},
        {"iteration mark", 0x3005, true, STRING_TYPE::c3_ideograph},
        {"prolonged sound mark", 0x30FC, true, 0x8030},
        {"latin letter", u'A', false, STRING_TYPE::c3_alpha | STRING_TYPE::c3_halfwidth},
        {"accented letter", 0x00E9, false, STRING_TYPE::c3_alpha},
        {"ideographic comma", 0x3001, false, STRING_TYPE::c3_symbol | STRING_TYPE::c3_fullwidth},
        {"full-width A", 0xFF21, false, STRING_TYPE::c3_fullwidth | STRING_TYPE::c3_alpha},
        {"combining acute", 0x0301, false, STRING_TYPE::c3_nonspacing | STRING_TYPE::c3_diacritic},
        {"high surrogate", 0xD840, false, STRING_TYPE::c3_high_surrogate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_kana_or_ideograph(row.c), row.kana_or_ideograph);
        const uint16_t flags = string_type_of(row.c, STRING_TYPE::ctype3);
        EXPECT_EQ(flags & row.must_have, row.must_have) << std::hex << flags;
    }
    EXPECT_EQ(string_type_of(0x30FC, STRING_TYPE::ctype3), 0x8030);
    EXPECT_EQ(string_type_of(u'a', 3), 0);   // no such set
}

TEST(FstringCharClass, FirstAndSecondSets)
{
    // Both sets are compared in full, so an extra bit fails as well as a missing one; the third
    // set above is only checked for required bits.
    const struct {
        char16_t c;
        uint16_t ctype1;
        uint16_t ctype2;
    } rows[] = {
        {u'A', STRING_TYPE::c1_upper | STRING_TYPE::c1_xdigit | STRING_TYPE::c1_alpha | STRING_TYPE::c1_defined,
         STRING_TYPE::c2_left_to_right},
        {u'z', STRING_TYPE::c1_lower | STRING_TYPE::c1_alpha | STRING_TYPE::c1_defined, STRING_TYPE::c2_left_to_right},
        {u'7', STRING_TYPE::c1_digit | STRING_TYPE::c1_xdigit | STRING_TYPE::c1_defined,
         STRING_TYPE::c2_european_number},
        {u' ', STRING_TYPE::c1_space | STRING_TYPE::c1_blank | STRING_TYPE::c1_defined, STRING_TYPE::c2_white_space},
        {u'\t', STRING_TYPE::c1_space | STRING_TYPE::c1_blank | STRING_TYPE::c1_cntrl | STRING_TYPE::c1_defined,
         STRING_TYPE::c2_segment_separator},
        {u'!', STRING_TYPE::c1_punct | STRING_TYPE::c1_defined, STRING_TYPE::c2_other_neutral},
        {0x05D0, STRING_TYPE::c1_alpha | STRING_TYPE::c1_defined, STRING_TYPE::c2_right_to_left},
        {0x0378, 0, STRING_TYPE::c2_left_to_right},   // unassigned: not even defined
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.c));
        EXPECT_EQ(string_type_of(row.c, STRING_TYPE::ctype1), row.ctype1);
        EXPECT_EQ(string_type_of(row.c, STRING_TYPE::ctype2), row.ctype2);
    }
}

TEST(FstringCharClass, DefaultFontName)
{
    EXPECT_EQ(default_font_name(QLocale(QLocale::English, QLocale::UnitedStates)), QString("Arial"));
    EXPECT_EQ(default_font_name(QLocale(QLocale::German)), QString("Arial"));
    const char16_t gothic[] = {0xFF2D, 0xFF33, 0x0020, 0xFF30, 0x30B4, 0x30B7, 0x30C3, 0x30AF, 0};
    EXPECT_EQ(default_font_name(QLocale(QLocale::Japanese, QLocale::Japan)), QString::fromUtf16(gothic));
    // Omitting the locale must mean the system's, so this holds whatever language the machine runs
    // in.
    EXPECT_EQ(default_font_name(), default_font_name(QLocale::system()));
}
}
