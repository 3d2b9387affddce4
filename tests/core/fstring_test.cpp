/*
 * Turns numbers into command text and back, formats, edits, wraps and searches strings, stores
 * them in an archive, and passes messages on. Writing and reading numbers are tested as a pair,
 * because what one produces the other must accept, whatever locale the process uses. Resource
 * strings and message boxes come through hooks shared by the whole process, so a test that sets
 * them holds a HOOKS_GUARD to put the old ones back. The same care applies to the locale, which
 * one test changes and restores.
 */
#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "platform/file_error.h"

#include <QString>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
// Restores the hooks a test changed.
struct HOOKS_GUARD {
    // The hooks are copied when the guard is created, so it must be declared before the test sets
    // its own. The destructor then restores them however the test is left, a failed ASSERT
    // included.
    FSTRING_HOOKS saved = fstring_hooks();
    ~HOOKS_GUARD() { set_fstring_hooks(saved); }
};

// ---- number texts ----

TEST(FstringNumberText, FormatRealWritesTheCommandLanguageForm)
{
    // A whole number keeps its point, "12.", and a fraction loses the zero before it, ".5". Values
    // that round away are written as "0." without a sign: 1e-7, -1e-6 and -0.0 all end there,
    // while 1e-5 is large enough to appear as "1e-05". On the large side 123456789 is still
    // written out but 1e9 gets an exponent.
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {3.5, "3.5"},
        {0.05, ".05"},
        {0.00012, ".00012"},
        {1e-7, "0."},
        {25000000.0, "25000000."},
        {-1.0, "-1."},
        {0.5, ".5"},
        {-0.25, "-.25"},
        {12.0, "12."},
        {1.0, "1."},
        {12345678.0, "12345678."},
        {0.0, "0."},
        {-0.0, "0."},
        {-1e-6, "0."},
        {0.1, ".1"},
        {2.0 / 3.0, ".666667"},
        {0.999999, ".999999"},
        {0.9999999, "1."},          // rounds up into the next form
        {1234.5678, "1234.5678"},
        {-0.001, "-.001"},
        {0.0001, ".0001"},
        {9999999.0, "9999999."},
        {123456789.0, "123456789."},
        {1e9, "1e+09"},             // an exponent is kept as it is
        {1e-5, "1e-05"},
        {-2.5e-5, "-2.5e-05"},
        {unset_double_marker, "1.23987654e+14"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FSTRING().FormatReal(row.value), QString(row.text));
        // The free function must give the same text as the method, NaN and infinity included.
        EXPECT_EQ(double_to_cstring(row.value), QString(row.text));
    }
}

TEST(FstringNumberText, StripZerosKeepsThePointAndExponents)
{
    // Two cuts are made: zeros at the end of the fraction and the zero before the point.
    // "0.500000" first becomes "0.5", then ".5". With an exponent only the leading zero goes, so
    // "1.50e+10" stays. Without a point the zeros carry value, and "100" must not shrink to "1".
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"0.500000", ".5"},
        {"-0.250000", "-.25"},
        {"12.000000", "12."},
        {".000100", ".0001"},
        {"0.000", ".0"},        // the first digit after a leading point stays
        {"1.50e+10", "1.50e+10"},
        {"0.5e3", ".5e3"},
        {"0.", "0."},            // too short to lose its zero
        {"-0.", "-0."},
        {"100", "100"},          // no point: untouched
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(FSTRING(row.in).StripZeros(), QString(row.out));
    }
}

TEST(FstringNumberText, IntegerAndThousandsTexts)
{
    EXPECT_EQ(FSTRING().FormatInt(-12), QString("-12"));
    EXPECT_EQ(int_to_cstring(INT_MIN), QString("-2147483648"));
    // Groups of three are counted from the right and the sign is left out of the count, so -1234
    // gives "-1,234" and 100000 has no comma in front. INT64_MIN has no positive counterpart in 64
    // bits, so its digits cannot be had by simply negating it.
    const struct {
        int64_t value;
        const char* text;
    } rows[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {100000, "100,000"},
        {-1234, "-1,234"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FSTRING().FormatThousands(row.value), QString(row.text));
    }
}

TEST(FstringNumberText, ToIntReadsTheWholeText)
{
    // Leading blanks and one sign are allowed, but anything after the digits makes the whole text
    // unreadable and gives the marker. An empty text reads as 0, while blanks alone do not.
    // Numbers that are too large stop at the 32-bit limits and do not become the marker.
    const struct {
        const char* text;
        int32_t value;
    } rows[] = {
        {"12", 12},
        {"12a", unset_int_marker},
        {"", 0},
        {" 12", 12},
        {"12 ", unset_int_marker},
        {"-7", -7},
        {"+7", 7},
        {"-", unset_int_marker},
        {"   ", unset_int_marker},
        {"0x10", unset_int_marker},
        {"2147483647", INT32_MAX},
        {"99999999999999999999", INT32_MAX},   // saturates, as the 32-bit reader does
        {"-99999999999", INT32_MIN},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FSTRING(row.text).ToInt(), row.value);
    }
    EXPECT_EQ(FSTRING(QString::fromUtf8("１２")).ToInt(), unset_int_marker);   // full-width digits
    // The length of 3 keeps the zero character and the "2" in the string. The literal is split
    // because "\02" would be read as one octal escape.
    EXPECT_EQ(FSTRING(QString::fromLatin1("1\0" "2", 3)).ToInt(), unset_int_marker);       // an embedded zero
}

TEST(FstringNumberText, ToRealReadsOnlyPlainDecimals)
{
    // A decimal needs at least one digit, before or after the point, and an exponent needs its own
    // digits, so "." and "1.5e" are refused. The C library's strtod would also take "inf", "nan"
    // and "0x1p3"; here they give the marker. Trailing blanks are refused although leading ones
    // are not.
    const struct {
        const char* text;
        double value;
    } rows[] = {
        {"3.5", 3.5},
        {"", 0.0},
        {"1e3", 1000.0},
        {"-.5", -0.5},
        {"+2.", 2.0},
        {"  2", 2.0},
        {"2 ", unset_double_marker},
        {"12x", unset_double_marker},
        {"1,5", unset_double_marker},
        {".", unset_double_marker},
        {"+-1", unset_double_marker},
        {"inf", unset_double_marker},
        {"nan", unset_double_marker},
        {"0x1p3", unset_double_marker},
        {"1.5e", unset_double_marker},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The marker is a finite number, not NaN, so it can be compared with plain equality.
        EXPECT_EQ(FSTRING(row.text).ToReal(), row.value);
    }
    // The text a number was written as reads back as that number.
    for (double value : {3.5, -0.25, 0.00012, 25000000.0, 1e-5})
        EXPECT_DOUBLE_EQ(FSTRING(double_to_cstring(value)).ToReal(), value) << value;
}

// Numbers are command text, read back by the language: a comma locale in the process must
// not turn "3.5" into "3,5" on the way out or leave "3.5" unread on the way in.
TEST(FstringNumberText, NumbersIgnoreTheProcessLocale)
{
    // With a null name setlocale only reports the current locale. The text is copied because a
    // later call may overwrite the buffer it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* comma_locale = nullptr;
    // Systems spell locale names differently, so several are tried. The first call that succeeds
    // has already switched the process over, and the loop must stop there.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name)) {
            comma_locale = name;
            break;
        }
    }
    // The set-up generates de_DE.UTF-8; without it this check would prove nothing.
    ASSERT_NE(comma_locale, nullptr) << "no locale with a decimal comma: run scripts/setup.sh";
    char probe[16];
    // snprintf follows the process locale, so it can show that the comma is in force before the
    // FSTRING results are judged.
    std::snprintf(probe, sizeof probe, "%.1f", 3.5);
    EXPECT_STREQ(probe, "3,5") << comma_locale;   // the locale really is in force

    EXPECT_EQ(double_to_cstring(3.5), QString("3.5"));
    EXPECT_EQ(double_to_cstring(-0.25), QString("-.25"));
    EXPECT_EQ(double_to_cstring(1e9), QString("1e+09"));
    EXPECT_EQ(FSTRING().Format("%.2f|%g", 2.5, 0.125), QString("2.50|0.125"));
    EXPECT_EQ(FSTRING("3.5").ToReal(), 3.5);
    // The comma stays unreadable even while the locale calls it the decimal point.
    EXPECT_EQ(FSTRING("3,5").ToReal(), unset_double_marker);
    // The EXPECT checks do not leave the test, so this line is reached. The one ASSERT above fires
    // only when no locale could be set, and then there is nothing to restore.
    std::setlocale(LC_ALL, saved.c_str());
}

// ---- printf formatting ----

TEST(FstringFormat, ConversionsOnTypedArguments)
{
    const QString title = QString::fromUtf8("Größe");
    // Some results need working out. "%hd" keeps 16 bits, so 70000 becomes 70000 - 65536 = 4464. A
    // star width of -3 means left-aligned in 3 columns, "1  |". 2.25 with one decimal gives 2.2,
    // as an exact tie goes to the even digit. Where argument and conversion disagree, the
    // argument's own type decides: "%s" with 12 writes "12". A missing argument writes nothing,
    // and "%n" neither writes text nor stores through its argument.
    const struct {
        const char* name;
        // Formatted while the table is built, so each row can pass its own number and types of
        // arguments.
        QString result;
        const char* expected;
    } rows[] = {
        {"decimal", FSTRING().Format("%d items", 42), "42 items"},
        {"widths", FSTRING().Format("[%5d|%-5d|%05d]", 42, 42, -42), "[   42|42   |-0042]"},
        {"real", FSTRING().Format("%.2f %e", 2.5, 12345.678), "2.50 1.234568e+04"},
        {"real without locale", FSTRING().Format("%g", 0.0001), "0.0001"},
        {"int is 32 bits", FSTRING().Format("%x %u", -1, -1), "ffffffff 4294967295"},
        {"64-bit lengths", FSTRING().Format("%I64x %lld", -1LL, LLONG_MIN),
         "ffffffffffffffff -9223372036854775808"},
        {"short", FSTRING().Format("%hd", 70000), "4464"},
        {"star width and precision", FSTRING().Format("%*d|%.*f", 4, 7, 1, 2.25), "   7|2.2"},
        {"negative star width", FSTRING().Format("%*d|", -3, 1), "1  |"},
        {"texts of every kind", FSTRING().Format(u"%s, %s, %s", title, u"wide", "utf8 \xC3\xA9"),
         "Größe, wide, utf8 é"},
        {"text precision and width", FSTRING().Format("%.3s|%-6s|%4s", "abcdef", "ab", "x"), "abc|ab    |   x"},
        {"characters", FSTRING().Format("%c%c%c", u'\u00E9', 'A', 0x1F600), "éA😀"},
        {"percent", FSTRING().Format("100%%"), "100%"},
        {"lone percent at the end", FSTRING().Format("100%"), "100%"},
        {"unknown conversion kept", FSTRING().Format("%y"), "%y"},
        {"missing argument", FSTRING().Format("%d-%s-", 5), "5--"},
        {"number for text", FSTRING().Format("%s", 12), "12"},
        {"text for number", FSTRING().Format("%d", "x"), "x"},
        {"null texts", FSTRING().Format("%s %s", static_cast<const char*>(nullptr),
                                        static_cast<const char16_t*>(nullptr)),
         "(null) (null)"},
        {"no write through %n", FSTRING().Format("a%nb", 0), "ab"},
        {"pointer", FSTRING().Format("%p", reinterpret_cast<const void*>(0x1234)), "0000000000001234"},
        {"UTF-8 format", FSTRING().Format("\xC3\x9C %d", 1), "Ü 1"},
        {"QString format", FSTRING().Format(QString("%s=%d"), title, 3), "Größe=3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result, QString::fromUtf8(row.expected));
    }
}

TEST(FstringFormat, LongResultsAreNotCut)
{
    const QString long_text(6000, u'x');
    const FSTRING text = FSTRING().Format("<%s>", long_text);
    // 6000 characters and the two angle brackets: the result has to grow with its arguments.
    EXPECT_EQ(text.size(), 6002);
    EXPECT_EQ(FSTRING().Format("%5000d", 1).size(), 4096);   // absurd widths are capped
}

TEST(FstringFormat, ResourceFormatsComeThroughTheHook)
{
    HOOKS_GUARD guard;
    // The unsigned suffix matters: 7u selects the form that takes a resource number. Without a
    // hook to load the string the result is empty, and the old text "kept" does not come through.
    EXPECT_EQ(FSTRING("kept").Format(7u, 1, 2), QString());   // no resources yet
    FSTRING_HOOKS hooks;
    // Knows a single number and returns an empty string for others, which Format must turn into an
    // empty result.
    hooks.load_string = [](unsigned id) { return id == 7 ? QString("Item %d of %d") : QString(); };
    set_fstring_hooks(hooks);
    EXPECT_EQ(FSTRING().Format(7u, 1, 2), QString("Item 1 of 2"));
    EXPECT_EQ(FSTRING().Format(8u, 1), QString());
}

// ---- editing ----

TEST(FstringEdit, ReplaceCountsAndNeverRescans)
{
    // The search goes on behind each match, not inside it. In "aaa" the pair "aa" matches at 0,
    // the search resumes at 2 and the last "a" is left over: "ba", one replacement. Inserted text
    // is not searched again, or "b" to "bb" would never end. An empty search text matches nothing
    // and counts 0.
    const struct {
        const char* text;
        const char* old_text;
        const char* new_text;
        const char* result;
        int count;
    } rows[] = {
        {"aaa", "aa", "b", "ba", 1},
        {"abcabc", "b", "bb", "abbcabbc", 2},
        {"x", "", "y", "x", 0},
        {"Hello", "h", "j", "Hello", 0},
        {"a.b.c", ".", "", "abc", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FSTRING text(row.text);
        EXPECT_EQ(text.Replace(QString(row.old_text), QString(row.new_text)), row.count);
        EXPECT_EQ(text, QString(row.result));
    }
    FSTRING names("left_right_top");
    EXPECT_EQ(names.ReplaceChar(u'_', u' '), 2);
    EXPECT_EQ(names, QString("left right top"));
    // Works on what the line above left: the two underscores are blanks by now, so the count is 2
    // again.
    EXPECT_EQ(names.RemoveChar(u' '), 2);
    EXPECT_EQ(names, QString("leftrighttop"));
}

TEST(FstringEdit, SmallEdits)
{
    // Capitalize also lowers the rest of the text, and Quoted doubles the quotes inside before
    // adding the outer pair. Marker characters 3 and 4 become a tab and a blank. Their literals
    // are split because a hex escape would otherwise take the following "b" or "c" as another
    // digit.
    const struct {
        const char* name;
        QString result;
        const char* expected;
    } rows[] = {
        {"capitalize", FSTRING("hELLO wORLD").Capitalize(), "Hello world"},
        {"capitalize accented", FSTRING("éMILE").Capitalize(), "Émile"},
        {"capitalize empty", FSTRING("").Capitalize(), ""},
        {"quoted", FSTRING("say \"hi\"").Quoted(), "\"say \"\"hi\"\"\""},
        {"quoted empty", FSTRING("").Quoted(), "\"\""},
        {"markers", FSTRING("a\x03" "b\x04" "c").ExpandMarkers(), "a\tb c"},
        {"trim", FSTRING(" \t title \r\n").Trim(), "title"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result, QString::fromUtf8(row.expected));
    }
}

TEST(FstringEdit, MapByTableTakesTheFirstMatchingPair)
{
    // The pair with an empty first text ends the table, as no length is passed. "after_end" stands
    // behind it and must not be found.
    static const TEXT_PAIR table[] = {
        {u"left_right", u"Left to right"},
        {u"a", u"b"},
        {u"b", u"a"},   // would undo the pair above if matching went on
        {u"", u"ignored"},
        {u"after_end", u"never"},
    };
    // With reverse set, the second text of a pair is looked up and the first one written. An empty
    // text must stay unmapped and not match the closing pair.
    const struct {
        const char* text;
        bool reverse;
        const char* result;
        bool mapped;
    } rows[] = {
        {"left_right", false, "Left to right", true},
        {"Left to right", true, "left_right", true},
        {"a", false, "b", true},
        {"b", true, "a", true},
        {"LEFT_RIGHT", false, "LEFT_RIGHT", false},   // exact, case-sensitive
        {"after_end", false, "after_end", false},
        {"", false, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FSTRING text(row.text);
        EXPECT_EQ(text.MapByTable(table, row.reverse), row.mapped);
        EXPECT_EQ(text, QString(row.result));
    }
    FSTRING text("a");
    // A null table is allowed and maps nothing.
    EXPECT_FALSE(text.MapByTable(nullptr, false));
}

TEST(FstringEdit, ConstructionAndBuffers)
{
    // The number is both a limit on the text and a capacity to reserve: 3 cuts "abcdef" to "abc",
    // while 10 keeps all of "ab" and leaves room to grow. A null text or a negative number gives
    // an empty string.
    const FSTRING cut(3, u"abcdef");
    EXPECT_EQ(cut, QString("abc"));
    EXPECT_GE(cut.capacity(), 3);
    const FSTRING roomy(10, u"ab");
    EXPECT_EQ(roomy, QString("ab"));
    EXPECT_GE(roomy.capacity(), 10);
    EXPECT_EQ(FSTRING(5, nullptr), QString());
    EXPECT_EQ(FSTRING(-1, u"x"), QString());

    FSTRING text("some text");
    text.Reserve(100);
    EXPECT_GE(text.capacity(), 100);
    // Clearing must not give the buffer back, so the reserved room is still there for the next
    // text.
    text.ClearInPlace();
    EXPECT_TRUE(text.isEmpty());
    EXPECT_GE(text.capacity(), 100);
}

// ---- command-text wrapping ----

TEST(FstringWrap, BreaksAtTheLastMarkerOrRightThere)
{
    // A line is broken once its column count passes the width, so at width 10 a line without
    // markers holds 11 characters: 25 split into 11, 11 and 3. If the line has a marker, the break
    // goes behind the last one and the next line starts with a tab; otherwise the text is cut on
    // the spot, with no tab. A tab marker counts 4, so "ab" and the tab fill 6 columns and "c"
    // forces the break. A line feed restarts the count.
    const struct {
        const char* name;
        QString text;
        int width;
        QString wrapped;
    } rows[] = {
        {"25 plain characters at width 10", "abcdefghijklmnopqrstuvwxy", 10,
         "abcdefghijk\\\r\nlmnopqrstuv\\\r\nwxy"},
        {"blank marker at column 5", "abcd\x04" "efghijkl", 10, "abcd \\\r\n\tefghijkl"},
        {"tab marker counts 4 columns", "ab\x03" "cdefgh", 6, "ab\t\\\r\n\tcdefgh"},
        {"the last of two markers", "ab\x04" "cd\x04" "efghij", 6, "ab cd \\\r\n\tefghij"},
        {"line feed starts a new line", "abcdefgh\nabcdefgh", 8, "abcdefgh\nabcdefgh"},
        {"carriage return takes no column", "abcd\r\nefgh", 4, "abcd\r\nefgh"},
        {"marker at a line start is no break", "\x04" "abcdefghijkl", 5, " abcde\\\r\nfghijk\\\r\nl"},
        {"fits exactly", "abcdefghij", 10, "abcdefghij"},
        {"a surrogate pair is one column", QString::fromUtf8("ab😀cd"), 3, QString::fromUtf8("ab😀c\\\r\nd")},
        {"never broken between its halves", QString::fromUtf8("abc😀d"), 3, QString::fromUtf8("abc😀\\\r\nd")},
        {"empty", "", 10, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FSTRING(row.text).WrapCommandText(row.width), row.wrapped);
    }
}

TEST(FstringWrap, WidthBelowOneMeans72)
{
    // Widths of 0, -4 and the default all act as 72. The break comes after character 73, leaving 7
    // of the 80.
    const QString line(80, u'x');
    const QString expected = QString(73, u'x') + "\\\r\n" + QString(7, u'x');
    EXPECT_EQ(FSTRING(line).WrapCommandText(0), expected);
    EXPECT_EQ(FSTRING(line).WrapCommandText(-4), expected);
    EXPECT_EQ(FSTRING(line).WrapCommandText(), expected);
}

// ---- searching ----

TEST(FstringSearch, FindsCharactersAndTexts)
{
    // Positions count UTF-16 units, and é and ß take one each, so the final X is at 12.
    const FSTRING text(QString::fromUtf8("Café straße X"));
    EXPECT_EQ(text.Find(u'f'), 2);
    EXPECT_EQ(text.Find(u'z'), -1);
    EXPECT_EQ(text.Find('\xE9'), 3);   // the code-page byte of é
    EXPECT_EQ(text.FindNoCase(u"CAFÉ"), 0);
    EXPECT_EQ(text.FindNoCase(u"x"), 12);   // ß does not grow into SS before it
    EXPECT_EQ(text.FindNoCase(u"nowhere"), -1);
    EXPECT_EQ(cstring_find(text, u"stra"), 5);
    // The search text is in the code page, where é is a single byte. The blank after it ends the
    // hex escape.
    EXPECT_EQ(cstring_find_a(text, "\xE9 s"), 3);
    EXPECT_EQ(cstring_find_a(text, nullptr), -1);
}

TEST(FstringSearch, SplitsLists)
{
    // The list already holds an item to show that words are appended. Blanks and semicolons both
    // separate, and a run of them leaves no empty word.
    QStringList words{"kept"};
    FSTRING("a b;;c  d;").SplitWords(words);
    EXPECT_EQ(words, QStringList({"kept", "a", "b", "c", "d"}));

    QStringList items;
    // Only semicolons separate here, so the blank in "/x y" and the item that is just a blank are
    // kept, while empty items are dropped. The numbering follows what remains: item 1 is "/x y" in
    // spite of the doubled semicolon, and 3 is past the end.
    const FSTRING path_list("/My Titles;;/x y; ;");
    path_list.SplitSemicolons(items);
    EXPECT_EQ(items, QStringList({"/My Titles", "/x y", " "}));
    EXPECT_EQ(path_list.NthSemicolonItem(1), QString("/x y"));
    EXPECT_EQ(path_list.NthSemicolonItem(3), QString());
    EXPECT_EQ(path_list.NthSemicolonItem(-1), QString());
}

// ---- archive, errors, prompts ----

TEST(FstringSerialize, RoundTripsAndReadsAZeroCharacterAsEmpty)
{
    // Covers characters outside ASCII, an empty text, a length that does not fit in one byte, and
    // a lone zero character, which comes back empty.
    const QString texts[] = {QString::fromUtf8("Größe €"), QString(), QString(300, u'y'), QString(QChar(0))};
    MEMFILE file;
    {
        // The block ends the storing archive before the file is rewound, so nothing can still be
        // written once reading begins.
        ARCHIVE archive(&file, ARCHIVE::store);
        for (const QString& text : texts) {
            FSTRING stored(text);
            stored.Serialize(archive);
        }
    }
    file.Seek(0);
    ARCHIVE reader(&file, ARCHIVE::load);
    for (const QString& text : texts) {
        // Old content must be replaced, even when the stored text is empty.
        FSTRING loaded("old");
        // The same method stores or loads depending on the archive's mode, so texts have to be
        // read in the order they were written.
        loaded.Serialize(reader);
        EXPECT_EQ(loaded, text == QString(QChar(0)) ? QString() : text);
    }
}

TEST(FstringMessages, ExceptionTextsAndErrorNumbers)
{
    EXPECT_EQ(FSTRING().FromException(DIVUD_EXCEPTION("No such layer", 0)), QString("No such layer"));
    EXPECT_EQ(FSTRING().FromException(std::runtime_error("disk \xC3\xA9")), QString::fromUtf8("disk é"));
    const ARCHIVE_ERROR archive_error(ARCHIVE_ERROR::badClass, "/x/a.kvo");
    // Messages are cut to 79 characters, so the archive error's own description is cut the same
    // way before comparing.
    EXPECT_EQ(FSTRING().FromException(archive_error), archive_error.Describe().left(79));
    EXPECT_EQ(FSTRING().FromException(DIVUD_EXCEPTION(QString(100, u'e'), 4)).size(), 79);
    // A cut never leaves half of a surrogate pair.
    const QString emoji_at_cut = QString(78, u'a') + QString::fromUtf8("😀") + "tail";
    // The emoji takes units 78 and 79. A cut at 79 would keep only its first half, so the whole
    // pair goes and 78 characters remain.
    EXPECT_EQ(FSTRING().FromException(DIVUD_EXCEPTION(emoji_at_cut, 0)), QString(78, u'a'));

    EXPECT_EQ(FSTRING().SetLastErrorText(ENOENT), QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Without a number the method reads errno, which is therefore set directly before the call;
    // another library call in between could change it.
    errno = EACCES;
    EXPECT_EQ(FSTRING().SetLastErrorText(), QString::fromLocal8Bit(std::strerror(EACCES)));
}

TEST(FstringMessages, PromptsBoxesAndReports)
{
    HOOKS_GUARD guard;
    FSTRING("Ready to render").ShowPrompt();
    EXPECT_EQ(current_message_text(), QString("Ready to render"));

    // Without a hook no box is shown and the answer is 0.
    EXPECT_EQ(FSTRING("Save?").MessageBox(4), 0);   // no boxes yet
    // Static, so that the hook below can write to them without capturing anything.
    static QString seen;
    static unsigned seen_type = 0;
    FSTRING_HOOKS hooks;
    hooks.message_box = [](const QString& text, unsigned type, unsigned) {
        seen = text;
        seen_type = type;
        // A fixed answer, which MessageBox must hand back unchanged.
        return 6;
    };
    set_fstring_hooks(hooks);
    EXPECT_EQ(FSTRING("Save?").MessageBox(4, 17), 6);
    EXPECT_EQ(seen, QString("Save?"));
    EXPECT_EQ(seen_type, 4u);

    // An error report reaches the same current message as a prompt and replaces the one set above.
    FSTRING("Layer is locked").ReportError();
    EXPECT_EQ(current_message_text(), QString("Layer is locked"));
}
}
