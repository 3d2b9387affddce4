/*
 * Checks how text is cut into tokens, both by the plain lexer, which hands errors back as tokens,
 * and by the compiler's reader, which raises them as exceptions. Most tests are tables: a row's
 * text goes through lex_all, each token becomes a short tagged string through describe, and
 * check_rows compares the joined lists. Tests of positions, end indexes and push-back call the
 * lexer functions directly, because those results are lost in the joined text. The fixture swaps
 * the process-wide error hooks before each test and restores them afterwards.
 */
#include "klang/lexer.h"

#include "core/errors.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// Errors are shown through the error layer; keep them off the terminal.
class LexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS hooks;
        // The box is replaced by a function that does nothing, so a raised error leaves nothing
        // but its exception and its error record to check.
        hooks.message_box = [](const QString&, int) {};
        set_error_ui_hooks(hooks);
    }
    void TearDown() override { set_error_ui_hooks(saved_ui); }

    ERROR_UI_HOOKS saved_ui;
};

// One token as a short text: "I:31", "D:0.5", "S:word", "Q:quoted", "E:message" or the
// type name of an operator or punctuation token ("+", "\n", "_").
QString describe(const KVAL& cell)
{
    // The prefix keeps apart cells whose values would print alike: the word 12:30 gives "S:12:30",
    // while the same characters in quotes carry KM_QUOTED and give "Q:12:30".
    switch (cell.type) {
    case KT::INT: return "I:" + QString::number(cell.payload.i);
    // Seventeen significant digits identify a double exactly, so a value that is off by its last
    // bit does not pass as equal. The expected reals in the tables, such as 0.25 and 2147483648.5,
    // are exact in binary and therefore print short.
    case KT::DOUBLE: return "D:" + QString::number(cell.payload.d, 'g', 17);
    case KT::STRING: return ((cell.marks & KM_QUOTED) ? "Q:" : "S:") + k_text(cell);
    case KT::LEX_ERROR: return "E:" + k_lex_error_text(cell);
    default: return k_type_name(cell.type);
    }
}

// The position counts from 1, unlike the index passed to next_token: a token that starts at index
// 0 has pos 1.
struct TOKEN {
    QString text;
    uint32_t pos;
};

// Every token of the text up to the end of text (not included), reading on after errors.
QList<TOKEN> lex_all(const QString& text, bool blank_mode = false)
{
    QList<TOKEN> tokens;
    KVAL cell;
    int index = 0;
    // The bound turns a lexer that stops advancing into a test failure instead of an endless loop.
    // The added 8 leaves passes for an empty text, where 4 * size is 0.
    for (int guard = 0; guard < 4 * text.size() + 8; ++guard) {
        const int end = next_token(text, index, blank_mode, cell);
        if (cell.type == KT::EOT)
            return tokens;
        tokens.append({describe(cell), cell.pos});
        // A blank token is exempt because it may leave the index where it was. Any other token
        // that consumes nothing would be read again on the next pass.
        EXPECT_TRUE(end > index || cell.type == KT::BLANK) << "no progress at " << index;
        // The end of one token is the start of the next, also after an error token, which is how
        // reading goes on past a bad name.
        index = end;
    }
    ADD_FAILURE() << "the lexer does not reach the end of " << text.toStdString();
    return tokens;
}

QStringList texts_of(const QList<TOKEN>& tokens)
{
    QStringList texts;
    for (const TOKEN& token : tokens)
        texts << token.text;
    return texts;
}

struct ROW {
    const char* name;
    QString text;
    QStringList expected;
};

// The lists are joined before they are compared, so a failure prints both token sequences whole,
// and a missing or extra token shows as well as a wrong one.
void check_rows(const std::vector<ROW>& rows, bool blank_mode = false)
{
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts_of(lex_all(row.text, blank_mode)).join(" | ").toStdString(),
                  row.expected.join(" | ").toStdString())
            << row.text.toStdString();
    }
}
} // namespace

TEST_F(LexerTest, Numbers)
{
    // Decimal integers stop at 2147483647, while hexadecimal ones may fill all 32 bits, so
    // 0xFFFFFFFF reads as -1. The limit on hex is the value and not the digit count: 0x000000001
    // has nine digits and is still 1. An exponent needs its sign to make a number, otherwise 1e5
    // stays a word.
    check_rows({
        {"hexadecimal", "0x1F", {"I:31"}},
        {"upper-case hex mark", "0X1f", {"I:31"}},
        {"a leading zero is not octal", "010", {"I:10"}},
        {"exponent without sign is a word", "1e5", {"S:1e5"}},
        {"exponent with sign is a real", "1e+5", {"D:100000"}},
        {"negative exponent", "25E-2", {"D:0.25"}},
        {"decimal real", "1.5", {"D:1.5"}},
        {"point first", ".5", {"D:0.5"}},
        {"point last", "2.", {"D:2"}},
        {"digits then letters are a word", "3d", {"S:3d"}},
        {"10abc is a word", "10abc", {"S:10abc"}},
        {"version-like text is a word", "1.5.3", {"S:1.5.3"}},
        {"real followed by a letter is a word", "1.5x", {"S:1.5x"}},
        {"hex without digits is a word", "0x", {"S:0x"}},
        {"hex followed by a letter is a word", "0x1g", {"S:0x1g"}},
        {"largest integer", "2147483647", {"I:2147483647"}},
        {"integer too large", "2147483648", {"E:number too large"}},
        {"far too large", "99999999999999999999999", {"E:number too large"}},
        {"a large real is fine", "2147483648.5", {"D:2147483648.5"}},
        {"hex takes any bit pattern", "0xFFFFFFFF", {"I:-1"}},
        {"hex too large", "0x100000000", {"E:number too large"}},
        {"hex with many leading zeros", "0x000000001", {"I:1"}},
        {"real beyond double range", "1e+999", {"E:number too large"}},
        {"tiny real reads as zero", "1e-999", {"D:0"}},
        {"point on its own", ".", {"E:decimal point on its own"}},
        {"point on its own before a blank", ". 1", {"E:decimal point on its own", "I:1"}},
        {"two points are a word", "..", {"S:.."}},
        {"relative path is a word", "./a.kvo", {"S:./a.kvo"}},
        {"minus is an operator", "-5", {"-", "I:5"}},
        {"number then division", "4/2", {"I:4", "/", "I:2"}},
        {"number then member access", "1.5:3", {"D:1.5", ":", "I:3"}},
    });
}

TEST_F(LexerTest, NumberReaderCalledDirectly)
{
    // str2num calls the number reader on text that may carry a sign.
    struct CASE {
        // The end is the index just after the number, so "-12" read from 0 ends at 3. An end of -1
        // means that no number starts there, and the cell is then not looked at.
        QString text;
        int end;
        QString expected;
    } cases[] = {
        {"-12", 3, "I:-12"},  {"+12", 3, "I:12"},         {"-0x10", 5, "I:-16"},
        {"-2147483648", 11, "I:-2147483648"}, {"-1.5e+1", 7, "D:-15"}, {"abc", -1, ""},
        {"-", -1, ""},        {"-.", -1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        KVAL cell;
        EXPECT_EQ(lex_number(c.text, 0, cell), c.end);
        if (c.end >= 0) {
            EXPECT_EQ(describe(cell), c.expected);
        }
    }

    int32_t value = 0;
    bool too_large = false;
    // A number that is too large is still consumed to its last digit, so the caller can go on
    // after it. The ten digits of 4294967296 give 10, with the value held at 0x80000000.
    EXPECT_EQ(lex_integer(u"4294967296", 0, value, too_large), 10);
    EXPECT_TRUE(too_large);
    EXPECT_EQ(uint32_t(value), 0x80000000u);
    // The flag is still true from the call before, so this also shows that lex_integer clears it
    // when it finds no digits and returns 0.
    EXPECT_EQ(lex_integer(u"x", 0, value, too_large), 0);
    EXPECT_FALSE(too_large);
}

TEST_F(LexerTest, WordsPathsAndTimecodes)
{
    // The type name of a statement end is a backslash and an n, two visible characters, hence the
    // doubled backslash in the expected lists. A colon joins 12:30 and c:/a/b into one word but
    // separates obj:width, and a slash starts a switch word only when a blank or a digit does not
    // follow.
    check_rows({
        {"timecode hours and minutes", "12:30", {"S:12:30"}},
        {"full timecode", "10:00:00:00", {"S:10:00:00:00"}},
        {"drive letter with slashes", "c:/a/b", {"S:c:/a/b"}},
        {"drive letter with backslashes", "c:\\titles\\a.kvo", {"S:c:\\titles\\a.kvo"}},
        {"switch word", "/all", {"S:/all"}},
        {"slash before a blank divides", "a / b", {"S:a", "/", "S:b"}},
        {"slash before a digit divides", "$a/2", {"S:$a", "/", "I:2"}},
        {"a colon after a longer word is member access", "obj:width", {"S:obj", ":", "S:width"}},
        {"braces and dots are name characters", "{a.b}", {"S:{a.b}"}},
        {"kana and ideographs are name characters", QString::fromUtf8("名前カナ"), {QString::fromUtf8("S:名前カナ")}},
        {"letters of any script", QString::fromUtf8("größe"), {QString::fromUtf8("S:größe")}},
        {"word, end of statement, word", "a;b", {"S:a", "\\n", "S:b"}},
        {"CR LF is one newline", "a\r\nb", {"S:a", "\\n", "S:b"}},
        {"lone CR is a newline", "a\rb", {"S:a", "\\n", "S:b"}},
    });
}

TEST_F(LexerTest, VariableNames)
{
    // A name that begins with a digit may have two digits at most and nothing else. A bad name is
    // consumed whole and yields a single error: in "$a.b.c + 1" the next token is the plus, not
    // ".c".
    check_rows({
        {"named variable", "$abc_1", {"S:$abc_1"}},
        {"two-digit positional", "$12", {"S:$12"}},
        {"three digits", "$123", {"E:illegal variable name"}},
        {"letter after the digits", "$1a", {"E:illegal variable name"}},
        {"dot in a name", "$a.b", {"E:illegal variable name"}},
        {"system variable", "@epsilon", {"S:@epsilon"}},
        {"dot in a system variable", "@a.b", {"E:illegal variable name"}},
        {"operator ends a name", "$a+1", {"S:$a", "+", "I:1"}},
        {"the lexer reads on after the bad name", "$a.b.c + 1", {"E:illegal variable name", "+", "I:1"}},
        {"a dollar alone", "$", {"S:$"}},
    });
}

TEST_F(LexerTest, StringsAndCharacters)
{
    // A character literal is the sum of its character codes, so 'AB' is 65 + 66 = 131 and '' is 0.
    // Within quotes a doubled quote stands for one, which makes four single quotes the code 39. An
    // unended literal stops before the newline, and that newline still comes out as a statement
    // end.
    check_rows({
        {"plain string", "\"a b\"", {"Q:a b"}},
        {"empty string", "\"\"", {"Q:"}},
        {"doubled quotes", "\"say \"\"hi\"\"\"", {"Q:say \"hi\""}},
        {"two doubled quotes alone", "\"\"\"\"\"\"", {"Q:\"\""}},
        {"newlines become LF", "\"a\r\nb\rc\nd\"", {"Q:a\nb\nc\nd"}},
        {"missing end quote", "\"abc", {"E:missing end quote"}},
        {"single character", "'A'", {"I:65"}},
        {"two characters add up", "'AB'", {"I:131"}},
        {"four single quotes", "''''", {"I:39"}},
        {"empty character literal", "''", {"I:0"}},
        {"missing single quote at the end", "'ab", {"E:missing single quote"}},
        {"missing single quote at a newline", "'a\nb", {"E:missing single quote", "\\n", "S:b"}},
    });
}

TEST_F(LexerTest, CommentsAndContinuations)
{
    // A hash comment yields the statement end itself, even where the text has no newline, while a
    // block comment yields nothing outside blank mode. A backslash before a line break disappears
    // wherever it stands, so "12", the break and "34" read as 1234. Before any other character it
    // stays, as paths need.
    check_rows({
        {"word then hash comment", "word # note", {"S:word", "\\n"}},
        {"hash comment eats its newline", "a # note\nb", {"S:a", "\\n", "S:b"}},
        {"continuation carries a hash comment on", "a # note\\\nstill\nb", {"S:a", "\\n", "S:b"}},
        {"block comment", "/* c */x", {"S:x"}},
        {"block comment over lines", "a /* one\ntwo */ b", {"S:a", "S:b"}},
        {"block comment not ended", "a /* c", {"S:a", "E:comment not ended"}},
        {"star slash needs its star", "/*/ x", {"E:comment not ended"}},
        {"continuation inside a word", "ab\\\ncd", {"S:abcd"}},
        {"continuation with CR LF inside a number", "12\\\r\n34", {"I:1234"}},
        {"continuation inside a string", "\"ab\\\ncd\"", {"Q:abcd"}},
        {"continuation inside a character literal", "'A\\\nB'", {"I:131"}},
        {"continuation inside an operator", "+\\\n=", {"+="}},
        {"continuation inside a three-character operator", "<<\\\n=", {"<<="}},
        {"continuation inside a real exponent", "1e\\\n+5", {"D:100000"}},
        {"continuation between tokens", "a \\\n b", {"S:a", "S:b"}},
        {"backslash inside a path stays", "a\\b", {"S:a\\b"}},
    });
}

TEST_F(LexerTest, Operators)
{
    // The codes are written as numbers, so renumbering the token types shows up here even if the
    // lexer and its constants change together.
    struct CASE {
        QString text;
        int code;
    } cases[] = {
        {"*", 20},   {"*=", 33},  {"(", 55},  {"/", 21},   {"/=", 34},  {")", 56},  {"+", 18},
        {"+=", 31},  {"[", 57},   {"-", 19},  {"-=", 32},  {"]", 58},   {"^", 28},  {"^=", 41},
        {"~", 11},   {"!", 10},   {"!=", 13}, {":", 8},    {"%", 22},   {"%=", 35}, {"%%", 25},
        {"%%=", 38}, {"&", 26},   {"&&", 29}, {"&=", 39},  {"<", 14},   {"<=", 16}, {"<<", 24},
        {"<<=", 37}, {"=", 6},    {"==", 12}, {">", 15},   {">=", 17},  {">>", 23}, {">>=", 36},
        {"|", 27},   {"||", 30},  {"|=", 40},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        KVAL cell;
        // The end must equal the length of the text, which proves that the longest operator wins:
        // ">>=" must not stop after ">" or ">>".
        EXPECT_EQ(next_token(c.text, 0, false, cell), c.text.size());
        EXPECT_EQ(cell.type, c.code);
        EXPECT_EQ(cell.pos, 1u);
    }
    check_rows({
        {"question mark", "?", {"E:unexpected character"}},
        {"comma", "a,b", {"S:a", "E:unexpected character", "S:b"}},
        {"zero unit is a character, not the end", QString(QChar(0)) + "x", {"E:unexpected character", "S:x"}},
        {"form feed is not a blank", "\f", {"E:unexpected character"}},
        {"doubled bar then equals", "||=", {"||", "="}},
    });
}

TEST_F(LexerTest, PositionsBlankModeAndEnd)
{
    // The quote stands at index 20, after the comment and a blank, so its position is 21. Skipped
    // comments and blanks still count towards the positions that follow.
    const QList<TOKEN> tokens = lex_all("  ab  +  12 /* x */ \"s\"");
    ASSERT_EQ(tokens.size(), 4);
    EXPECT_EQ(tokens[0].pos, 3u);
    EXPECT_EQ(tokens[1].pos, 7u);
    EXPECT_EQ(tokens[2].pos, 10u);
    EXPECT_EQ(tokens[3].pos, 21u);

    check_rows(
        {
            {"word, two blanks, number", "word  12", {"S:word", "_", "I:12"}},
            {"a comment counts as a blank", "a /* c */b", {"S:a", "_", "S:b"}},
            {"a comment after a bracket", "(/* c */b", {"(", "_", "S:b"}},
            {"no blank before the end", "a", {"S:a"}},
        },
        true);
    const QList<TOKEN> blanks = lex_all("a   b", true);
    ASSERT_EQ(blanks.size(), 3);
    EXPECT_EQ(blanks[1].pos, 5u);   // at the token after the blanks

    KVAL cell;
    // The cell starts out with a string in it, so the UNDEF found below shows that reading a null
    // view clears what the cell held.
    k_set_string("held", cell);
    EXPECT_EQ(next_token(QStringView(), 0, false, cell), -1);
    EXPECT_EQ(cell.type, KT::UNDEF);
    // The end of text is not consumed, and an index past the end is the end.
    EXPECT_EQ(next_token(u"ab", 2, false, cell), 2);
    EXPECT_EQ(cell.type, KT::EOT);
    EXPECT_EQ(next_token(u"ab", 99, false, cell), 2);
    EXPECT_EQ(cell.type, KT::EOT);
    // A negative index reads from the start, so "ab" is found and its end is 2.
    EXPECT_EQ(next_token(u"ab", -5, false, cell), 2);
    EXPECT_EQ(describe(cell), "S:ab");
}

TEST_F(LexerTest, LongWordsAndStringsAreKeptWhole)
{
    // The lengths are far beyond ordinary names, so a fixed-size buffer would show as a cut word.
    // The ends include the marks: 3000 characters and two quotes make 3002, and the dollar sign
    // makes 5001.
    const QString word = QString(5000, u'w');
    const QString text = QString(3000, u's');
    KVAL cell;
    EXPECT_EQ(next_token(word, 0, false, cell), 5000);
    EXPECT_EQ(k_text(cell), word);
    EXPECT_EQ(next_token("\"" + text + "\"", 0, false, cell), 3002);
    EXPECT_EQ(k_text(cell), text);
    EXPECT_EQ(next_token("$" + word, 0, false, cell), 5001);
    EXPECT_EQ(k_text(cell), "$" + word);
}

TEST_F(LexerTest, CompilerReaderEndsEveryTextWithAStatementEnd)
{
    // The length of the expected list sets how many tokens are read, so the first row also reads
    // once past the end and must get "\p" again. A statement end is supplied only when the text
    // did not finish with one: "a" and "a\n" give the same tokens up to the first "\p".
    struct CASE {
        const char* name;
        QString text;
        QStringList expected;
    } cases[] = {
        {"last line without newline", "a", {"S:a", "\\n", "\\p", "\\p"}},
        {"last line with newline", "a\n", {"S:a", "\\n", "\\p"}},
        {"empty text", "", {"\\p"}},
        {"only a comment", "# c", {"\\n", "\\p"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TOKEN_CURSOR cursor;
        cursor.text = c.text;
        QStringList seen;
        KVAL cell;
        for (int i = 0; i < c.expected.size(); ++i) {
            cf_next_token(cursor, cell, false);
            seen << describe(cell);
        }
        EXPECT_EQ(seen.join(" | ").toStdString(), c.expected.join(" | ").toStdString());
    }
}

TEST_F(LexerTest, CompilerReaderPushBackAndErrors)
{
    TOKEN_CURSOR cursor;
    cursor.text = "ab cd";
    KVAL cell;
    // Read in blank mode so that the blank becomes a token that can be pushed back. The next read
    // is in the other mode and skips the blank, which shows that push-back returns to the text and
    // does not replay a stored token.
    cf_next_token(cursor, cell, true);
    EXPECT_EQ(describe(cell), "S:ab");
    cf_next_token(cursor, cell, true);
    EXPECT_EQ(cell.type, KT::BLANK);
    cf_unread_token(cursor);
    // Push-back also restores the type of the token before, here the word "ab".
    EXPECT_EQ(cursor.previous_type, KT::STRING);
    cf_next_token(cursor, cell, false);
    EXPECT_EQ(describe(cell), "S:cd");
    EXPECT_EQ(cell.pos, 4u);
    // The end of the text stands for an end of statement once, also after a push-back.
    cf_next_token(cursor, cell, false);
    EXPECT_EQ(cell.type, KT::EOS);
    cf_unread_token(cursor);
    cf_next_token(cursor, cell, false);
    EXPECT_EQ(cell.type, KT::EOS);
    cf_next_token(cursor, cell, false);
    EXPECT_EQ(cell.type, KT::EOT);

    // The position is where the offending token starts, counted from 1: in "x $a.b" the dollar
    // sign is at index 2, giving 3. For an unended string or comment it is the opening mark and
    // not the end of the text.
    struct CASE {
        QString text;
        const char* message;
        uint32_t position;
    } errors[] = {
        {"x $a.b", "illegal variable name", 3},
        {"x /* open", "comment not ended", 3},
        {"\"open", "missing end quote", 1},
        {"x 2147483648", "number too large", 3},
    };
    for (const CASE& e : errors) {
        SCOPED_TRACE(e.message);
        TOKEN_CURSOR reader;
        reader.text = e.text;
        try {
            // Three reads are enough for every row, since the error lies in the first or second
            // token. Reaching the line after the loop means the error was swallowed.
            for (int i = 0; i < 3; ++i)
                cf_next_token(reader, cell, false);
            ADD_FAILURE() << "no error raised";
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Code(), 0);
            EXPECT_TRUE(error.Text().contains(e.message)) << error.Text().toStdString();
            EXPECT_EQ(k_error_record().position, e.position);
        }
    }
}
