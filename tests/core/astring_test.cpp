/*
 * Checks the narrow and wide counted strings: conversion through Windows-1252 bytes, growth on
 * assignment and append, direct writing into the buffer, and comparison. Many checks look at
 * capacity and buffer addresses as well as text, because reuse of a buffer, exact growth and the
 * shared empty string are part of what callers can observe. Capacity and length both leave out the
 * terminator, which is still expected right after the text. Bad arguments have to raise a program
 * error and leave the string as it was.
 */
#include "core/astring.h"
#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
// Copies by Length rather than up to the first zero, so embedded zeros take part in the
// comparison. The result owns its bytes and stays valid when the string changes later.
QByteArray bytes_of(const ASTRING& text)
{
    return QByteArray(text.Data(), text.Length());
}

// Takes a callable so that the bad call runs inside the try block. ADD_FAILURE records the failure
// without throwing, so a call that returns normally never enters the catch.
template <class F>
void expect_program_error(F&& call)
{
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Code(), DIVUD_EXCEPTION::program_error);
    }
}

// ---- conversions ----

TEST(AstringConversion, UnicodeToCodePageBytes)
{
    // The euro row splits its literal because a hex escape swallows every hex digit after it:
    // "\x805" would be read as one value too large for a char.
    const struct {
        const char* name;
        QString text;
        QByteArray bytes;
    } rows[] = {
        {"plain ASCII", "Title 1", "Title 1"},
        {"accented letters", QString::fromUtf8("café Ørsted"), "caf\xE9 \xD8rsted"},
        {"euro and typographic quotes", QString::fromUtf8("€5 “x”"), "\x80" "5 \x93x\x94"},
        {"letters of the 0x80 row", QString::fromUtf8("ŒšŸ"), "\x8C\x9A\x9F"},
        {"CJK outside the code page", QString::fromUtf8("中文"), "??"},
        {"a surrogate pair is one character", QString::fromUtf8("a😀b"), "a?b"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ASTRING from_qstring(row.text);
        EXPECT_EQ(bytes_of(from_qstring), row.bytes);
        // Length counts code page bytes, not UTF-16 units: "a😀b" is four units in the QString but
        // three bytes here.
        EXPECT_EQ(from_qstring.Length(), row.bytes.size());
        EXPECT_EQ(from_qstring.Data()[from_qstring.Length()], '\0');
        // The same through the counted wide string and the wide C string.
        EXPECT_EQ(bytes_of(ASTRING(WSTRING(row.text))), row.bytes);
        // utf16() gives a zero-terminated view owned by row.text, so the cast changes only the
        // name of the 16-bit unit type.
        EXPECT_EQ(bytes_of(ASTRING(reinterpret_cast<const char16_t*>(row.text.utf16()))), row.bytes);
    }
}

TEST(AstringConversion, CodePageBytesBackToUnicode)
{
    const struct {
        const char* name;
        const char* bytes;
        QString text;
    } rows[] = {
        {"accented", "na\xEFve", QString::fromUtf8("naïve")},
        {"euro", "\x80", QString::fromUtf8("€")},
        {"an undefined byte passes as its C1 control", "\x81", QString(QChar(0x81))},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Bytes to wide, bytes through the narrow string to wide, and narrow straight to QString
        // have to agree.
        EXPECT_EQ(WSTRING(row.bytes).ToQString(), row.text);
        EXPECT_EQ(WSTRING(ASTRING(row.bytes)).ToQString(), row.text);
        EXPECT_EQ(ASTRING(row.bytes).ToQString(), row.text);
    }
    // What the code page lacks comes back as its replacement.
    EXPECT_EQ(ASTRING(QString::fromUtf8("日本 é")).ToQString(), QString::fromUtf8("?? é"));
}

TEST(AstringConversion, NullAndEmptySourcesGiveTheSharedEmptyString)
{
    // The casts pick the constructor; a bare nullptr would fit both the char and the char16_t
    // pointer.
    const ASTRING rows[] = {ASTRING(), ASTRING(static_cast<const char*>(nullptr)), ASTRING(""),
                            ASTRING(static_cast<const char16_t*>(nullptr)), ASTRING(QString())};
    for (const ASTRING& text : rows) {
        EXPECT_TRUE(text.UsesSharedEmptyBuffer());
        // Compares addresses, not contents: an empty string must point at the one shared buffer
        // rather than hold an allocation of its own.
        EXPECT_EQ(text.Data(), ASTRING::Empty().Data());
        EXPECT_EQ(text.Capacity(), 0);
    }
    EXPECT_TRUE(WSTRING(static_cast<const char16_t*>(nullptr)).UsesSharedEmptyBuffer());
    EXPECT_TRUE(WSTRING(u"").UsesSharedEmptyBuffer());
    EXPECT_EQ(WSTRING().Data(), WSTRING::Empty().Data());
}

// ---- growth ----

TEST(AstringGrowth, AssignmentReusesTheBufferAndNeverShrinksIt)
{
    ASTRING text("0123456789");
    // Kept to show that the shorter assignment below writes into the same memory instead of moving
    // the text.
    const char* buffer = text.Data();
    text = "abc";
    EXPECT_EQ(text.Capacity(), 10);
    EXPECT_EQ(text.Length(), 3);
    EXPECT_EQ(text.Data(), buffer);
    EXPECT_EQ(bytes_of(text), "abc");
    EXPECT_EQ(text.Data()[3], '\0');

    text = "";   // empty keeps the buffer too
    EXPECT_EQ(text.Length(), 0);
    EXPECT_EQ(text.Capacity(), 10);

    text = "0123456789AB";   // longer: exactly the new size
    EXPECT_EQ(text.Capacity(), 12);
    EXPECT_EQ(bytes_of(text), "0123456789AB");

    const ASTRING copy(text);   // a copy holds just its text
    EXPECT_EQ(copy.Capacity(), 12);
    EXPECT_NE(copy.Data(), text.Data());
}

TEST(AstringGrowth, AppendGrowsToExactlyTheNewLength)
{
    ASTRING text("abcd");
    ASSERT_EQ(text.Capacity(), 4);
    // The buffer is full at 4, so each single character grows it by exactly one, with no spare
    // room for the next.
    text += 'e';
    EXPECT_EQ(text.Capacity(), 5);
    text += 'f';
    EXPECT_EQ(text.Capacity(), 6);
    EXPECT_EQ(bytes_of(text), "abcdef");

    // The capacity is still 6 from the appends above, and 2 + 2 characters fit, so the address
    // must not change.
    text = "ab";   // room left: appends in place
    const char* buffer = text.Data();
    text += "cd";
    EXPECT_EQ(text.Data(), buffer);
    EXPECT_EQ(text.Capacity(), 6);
    EXPECT_EQ(bytes_of(text), "abcd");

    WSTRING wide(u"wxyz");
    wide += u'!';
    EXPECT_EQ(wide.Capacity(), 5);
    EXPECT_EQ(wide.ToQString(), "wxyz!");
}

TEST(AstringGrowth, AppendFromItselfAndWithEmbeddedZeros)
{
    // Capacity 3 cannot hold 6 characters, so the append needs a larger buffer while its source
    // still lies in the old one. The old bytes must stay readable until they have been copied.
    ASTRING text("abc");
    text += text;   // the source is the buffer being replaced
    EXPECT_EQ(bytes_of(text), "abcabc");
    text = "xy";    // capacity 6 now: the source lies inside the buffer being written
    text.Append(2, text.Data());
    EXPECT_EQ(bytes_of(text), "xyxy");

    ASTRING zeros;
    // The count decides how much is taken; measuring up to the first zero would stop after "a".
    zeros.Append(3, "a\0b");
    EXPECT_EQ(zeros.Length(), 3);
    EXPECT_EQ(bytes_of(zeros), QByteArray("a\0b", 3));

    WSTRING wide(u"ab");
    wide.Append(wide.Length(), wide.Data());
    EXPECT_EQ(wide.ToQString(), "abab");
}

TEST(AstringGrowth, ConcatenationAndNullAppends)
{
    const ASTRING middle("mid");
    EXPECT_EQ(bytes_of(middle + "dle"), "middle");
    EXPECT_EQ(bytes_of("a " + middle), "a mid");
    EXPECT_EQ(bytes_of(middle + static_cast<const char*>(nullptr)), "mid");

    ASTRING text("x");
    text += static_cast<const char*>(nullptr);
    // A null source is accepted with a count of 0, but the next test shows that a count of 2 with
    // null is an error.
    text.Append(0, nullptr);
    EXPECT_EQ(bytes_of(text), "x");
}

TEST(AstringGrowth, BadAppendCountsAreProgramErrors)
{
    ASTRING text("keep");
    expect_program_error([&] { text.Append(-1, "x"); });
    expect_program_error([&] { text.Append(2, nullptr); });
    WSTRING wide(u"keep");
    expect_program_error([&] { wide.Append(-5, u"x"); });
    // The rejected calls must fail before they touch the text or its length.
    EXPECT_EQ(bytes_of(text), "keep");
    EXPECT_EQ(wide.ToQString(), "keep");
}

// ---- buffers ----

TEST(AstringBuffer, GetBufferKeepsTheTextAndReleaseSetsTheLength)
{
    ASTRING text("ab");
    // Asking for 8 grows the buffer and carries the text over, but the length stays 2 until the
    // buffer is released.
    char* buffer = text.GetBuffer(8);
    EXPECT_EQ(text.Capacity(), 8);
    EXPECT_EQ(text.Length(), 2);
    EXPECT_STREQ(buffer, "ab");
    // Writing through the pointer does not update the length. ReleaseBuffer without an argument
    // measures up to the terminator and gets 6.
    std::strcpy(buffer, "abcdef");
    text.ReleaseBuffer();
    EXPECT_EQ(bytes_of(text), "abcdef");

    EXPECT_EQ(text.GetBuffer(4), buffer);   // big enough: the same buffer
    // An explicit length cuts the text: the terminator goes to index 3, over the old "d".
    text.ReleaseBuffer(3);
    EXPECT_EQ(bytes_of(text), "abc");
    EXPECT_EQ(text.Data()[3], '\0');
}

TEST(AstringBuffer, ReleaseNeverReachesPastTheBuffer)
{
    ASTRING text("abcd");
    char* buffer = text.GetBuffer(4);
    // Fills the four characters and the terminator's place, so no zero is left to find. The
    // release has to stop at capacity 4 and put the terminator back.
    std::memset(buffer, 'z', 5);   // the terminator overwritten too
    text.ReleaseBuffer(-1);
    EXPECT_EQ(text.Length(), 4);
    EXPECT_EQ(text.Data()[4], '\0');

    // Accepted lengths run from -1, which means measure, up to the capacity: 5 is past 4, and -2
    // is no valid request.
    expect_program_error([&] { text.ReleaseBuffer(5); });
    expect_program_error([&] { text.ReleaseBuffer(-2); });
    EXPECT_EQ(bytes_of(text), "zzzz");

    ASTRING empty;
    // Asking for no room leaves the string on the shared buffer. Its zero must survive the
    // release, since the other empty strings read the same byte.
    empty.GetBuffer(0);
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.UsesSharedEmptyBuffer());
    EXPECT_EQ(ASTRING::Empty().Data()[0], '\0');
}

TEST(AstringBuffer, LeftTakesAtMostTheLength)
{
    // The count is clamped to the range from 0 to the length: 10 gives all four characters, -3
    // gives none.
    const struct {
        int count;
        QByteArray narrow;
        QString wide;
    } rows[] = {{10, "abcd", "abcd"}, {4, "abcd", "abcd"}, {2, "ab", "ab"}, {0, "", ""}, {-3, "", ""}};
    const ASTRING narrow("abcd");
    const WSTRING wide(u"abcd");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        const ASTRING left = narrow.Left(row.count);
        EXPECT_EQ(bytes_of(left), row.narrow);
        EXPECT_EQ(left.Capacity(), row.narrow.size());
        EXPECT_EQ(left.UsesSharedEmptyBuffer(), row.narrow.isEmpty());
        EXPECT_EQ(wide.Left(row.count).ToQString(), row.wide);
    }
}

// ---- comparison ----

TEST(AstringCompare, WideComparisonsStopAtTheTerminator)
{
    // The expected numbers are signs. In the "case" row "T" (0x54) sorts before "t" (0x74), so the
    // exact result is -1 while the other is 0. 0xFF21 has to rank above "a"; read as a signed
    // 16-bit number it would be negative and rank below.
    const struct {
        const char* name;
        const char16_t* mine;
        const char16_t* other;
        int exact;
        int nocase;
    } rows[] = {
        {"equal", u"abc", u"abc", 0, 0},
        {"smaller", u"abc", u"abd", -1, -1},
        {"greater", u"abd", u"abc", 1, 1},
        {"prefix first", u"ab", u"abc", -1, -1},
        {"case", u"Title", u"title", -1, 0},
        {"accented case", u"\u00C9t\u00E9", u"\u00E9T\u00C9", -1, 0},
        {"units compare unsigned", u"\uFF21", u"a", 1, 1},
        {"null counts as empty", u"", nullptr, 0, 0},
        {"text against null", u"a", nullptr, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const WSTRING mine(row.mine);
        // Only the sign is reduced and compared, so the size of the returned number is left open.
        EXPECT_EQ(mine.Compare(row.other) < 0 ? -1 : (mine.Compare(row.other) > 0 ? 1 : 0), row.exact);
        EXPECT_EQ(mine.CompareNoCase(row.other) < 0 ? -1 : (mine.CompareNoCase(row.other) > 0 ? 1 : 0),
                  row.nocase);
    }
}
}
