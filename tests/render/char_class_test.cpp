/*
 * Checks the sorting of characters into control, blank, tab and text, then accents, ligatures,
 * letter case and the Thai display forms. For Thai, thai_pass calls thai_display_code at each
 * position of a string. That call may also insert, move or remove letters, so the cases compare
 * the changed text as well as the display codes. The Korean locale is simulated by a query
 * function that reads a flag shared across the file.
 */
#include "render/char_class.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
bool korean = false;
// Once this is installed with set_korean_locale_query, a test changes the locale just by setting
// the flag.
bool korean_locale() { return korean; }

// Runs the display step over every letter in turn, as the title model's pass does, and
// gives back the text (as changed by the step) and the display codes.
struct THAI_PASS {
    QString text;
    QString display;
};

THAI_PASS thai_pass(const QString& input)
{
    THAI_PASS pass{input, QString()};
    // The size is read again on every turn because a step can lengthen or shorten the text. A
    // length saved before the loop would miss an inserted letter or run past the end after a
    // removal.
    for (int i = 0; i < pass.text.size(); ++i) {
        THAI_TEXT_RUN run(&pass.text, i);
        pass.display += QChar(thai_display_code(run));
    }
    return pass;
}

QString u16(std::initializer_list<char16_t> codes)
{
    QString text;
    for (char16_t c : codes)
        text += QChar(c);
    return text;
}
} // namespace

TEST(CharClassTest, ControlAndBlankCodes)
{
    struct ROW {
        char16_t c;
        bool control, blank, tab, text;
    };
    // The groups overlap: tab codes are also control and blank, and the space is blank and text at
    // once. Codes 4, 13 and 17 belong to none of the four.
    const ROW rows[] = {
        {1, true, true, true, false},    {2, true, true, true, false},   {3, true, true, true, false},
        {4, false, false, false, false}, {5, true, true, true, false},   {6, true, true, false, false},
        {9, true, true, true, false},    {10, true, true, false, false}, {11, true, true, true, false},
        {12, true, true, false, false},  {13, false, false, false, false}, {16, true, true, false, false},
        {17, false, false, false, false}, {u' ', false, true, false, true}, {u'A', false, false, false, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(int(r.c));
        EXPECT_EQ(is_control_code(r.c), r.control);
        EXPECT_EQ(is_blank_char(r.c), r.blank);
        EXPECT_EQ(is_tab_code(r.c), r.tab);
        EXPECT_EQ(is_text_char(r.c), r.text);
    }
}

TEST(CharClassTest, UndefinedCodePointsAndTheKoreanLocale)
{
    set_korean_locale_query(&korean_locale);
    korean = false;
    // 0xE000 and 0xF8FF are the two ends of the private use area, whose codes count as text
    // although Unicode assigns them no characters.
    EXPECT_TRUE(is_text_char(0xE000));
    EXPECT_TRUE(is_text_char(0xF8FF));
    EXPECT_FALSE(is_text_char(0x0378));   // unassigned in the Greek block
    // The same unassigned code changes its answer with the locale, so the query has to be
    // consulted at each call and not only when it is installed.
    korean = true;
    EXPECT_TRUE(is_text_char(0x0378));
    EXPECT_FALSE(is_text_char(9));        // control codes never are
    // The query is process-wide state; left in place, it would decide the answers in later tests.
    set_korean_locale_query(nullptr);
}

TEST(CharClassTest, AccentsLigaturesAndCase)
{
    struct ACCENT {
        char16_t c, combining;
    };
    // A spacing accent gives its combining partner, a combining mark gives itself, and a letter
    // such as 0x0061 gives 0.
    const ACCENT accents[] = {
        {0x005E, 0x0302}, {0x0060, 0x0300}, {0x007E, 0x0303}, {0x00A8, 0x0304}, {0x00B4, 0x0301},
        {0x00B0, 0x0305}, {0x00B8, 0x0327}, {0x0061, 0},      {0x0301, 0x0301}, {0x0327, 0x0327},
    };
    for (const ACCENT& a : accents) {
        SCOPED_TRACE(int(a.c));
        EXPECT_EQ(combining_accent(a.c), a.combining);
    }
    EXPECT_EQ(lam_alef_ligature(0x0644, 0x0627), 0xE001);
    EXPECT_EQ(lam_alef_ligature(0x0644, 0x0625), 0xE004);
    // Order matters: lam followed by alef has a ligature, while the reverse order gives 0.
    EXPECT_EQ(lam_alef_ligature(0x0627, 0x0644), 0);
    EXPECT_TRUE(chars_equal(u'a', u'A', false));
    EXPECT_FALSE(chars_equal(u'a', u'A', true));
    EXPECT_TRUE(is_lower_char(u'a'));
    EXPECT_FALSE(is_lower_char(u'A'));
    EXPECT_TRUE(is_upper_char(u'A'));
    EXPECT_TRUE(is_kana_char(0x30A2));
    EXPECT_FALSE(is_kana_char(u'A'));
}

TEST(CharClassTest, ThaiDisplayForms)
{
    // The shifted shapes lie in the private use area, so they only draw properly with a font that
    // has Thai glyphs at these codes.
    EXPECT_EQ(thai_upper_vowel_left(0x0E31), 0xF710);
    EXPECT_EQ(thai_upper_vowel_left(0x0E34), 0xF701);
    EXPECT_EQ(thai_upper_vowel_left(0x0E37), 0xF704);
    EXPECT_EQ(thai_upper_vowel_left(0x0E4D), 0xF711);
    EXPECT_EQ(thai_tone_low_left(0x0E4C), 0xF709);
    EXPECT_EQ(thai_tone_low(0x0E48), 0xF70A);
    EXPECT_EQ(thai_tone_left(0x0E49), 0xF714);
    EXPECT_EQ(thai_lower_vowel_low(0x0E3A), 0xF71A);
    // Outside its first column a form's mapping leaves the code alone.
    EXPECT_EQ(thai_tone_low(0x0E38), 0x0E38);
    EXPECT_EQ(thai_lower_vowel_low(0x0E48), 0x0E48);
}

TEST(CharClassTest, ThaiDisplayCodes)
{
    const char16_t ko = 0x0E01;      // plain consonant
    const char16_t po = 0x0E1B;      // tall consonant
    const char16_t am = 0x0E33;      // SARA AM
    const char16_t tone = 0x0E48;    // MAI EK
    const char16_t upper = 0x0E34;   // SARA I
    struct ROW {
        const char* what;
        QString input;
        QString text;      // letters after the pass
        QString display;   // display codes
    };
    // After a tall consonant, SARA AM is shown in two parts: the mark 0xF711 is inserted into the
    // text, and SARA AM itself stays there but is displayed as 0x0E32. After a plain consonant
    // nothing is inserted, and SARA AM keeps its own code. In both cases a tone typed after SARA
    // AM ends up before it.
    const ROW rows[] = {
        {"tall consonant and SARA AM get the shifted mark", u16({po, am}), u16({po, 0xF711, am}),
         u16({po, 0xF711, 0x0E32})},
        {"with a tone mark: consonant, mark, tone, SARA AM", u16({po, am, tone}), u16({po, 0xF711, tone, am}),
         u16({po, 0xF711, 0xF713, 0x0E32})},
        {"plain consonant: the tone moves before SARA AM", u16({ko, am, tone}), u16({ko, tone, am}),
         u16({ko, tone, am})},
        {"stale mark at the end of the text is removed", u16({po, 0xF711}), u16({po}), u16({po})},
        {"stale mark before another letter is removed", u16({po, 0xF711, ko}), u16({po, ko}), u16({po, ko})},
        {"tone after a plain consonant", u16({ko, tone}), u16({ko, tone}), u16({ko, 0xF70A})},
        {"tone after a tall consonant", u16({po, 0x0E4C}), u16({po, 0x0E4C}), u16({po, 0xF709})},
        {"tone after an upper vowel after a tall consonant", u16({po, upper, tone}), u16({po, upper, tone}),
         u16({po, 0xF701, 0xF713})},
        {"tone after an upper vowel after a plain consonant", u16({ko, upper, tone}), u16({ko, upper, tone}),
         u16({ko, upper, tone})},
        {"lower vowel after a descender consonant", u16({0x0E0E, 0x0E38}), u16({0x0E0E, 0x0E38}),
         u16({0x0E0E, 0xF718})},
        {"YO YING before a lower vowel", u16({0x0E0D, 0x0E38}), u16({0x0E0D, 0x0E38}), u16({0xF70F, 0x0E38})},
        {"Latin text is left alone", QStringLiteral("Ab"), QStringLiteral("Ab"), QStringLiteral("Ab")},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        const THAI_PASS pass = thai_pass(r.input);
        EXPECT_EQ(pass.text, r.text);
        EXPECT_EQ(pass.display, r.display);
    }
}

TEST(CharClassTest, ThaiSaraAmDeletedAfterASplit)
{
    // Split, then the SARA AM is deleted: the next pass removes the shifted mark.
    THAI_PASS pass = thai_pass(u16({0x0E1B, 0x0E33}));
    // Two letters have become three: consonant, mark and SARA AM. Chopping the last one leaves the
    // mark without the letter that called for it.
    ASSERT_EQ(pass.text.size(), 3);
    pass.text.chop(1);
    const THAI_PASS again = thai_pass(pass.text);
    EXPECT_EQ(again.text, u16({0x0E1B}));
    // A second pass over an already split text changes nothing more.
    const THAI_PASS split = thai_pass(u16({0x0E1B, 0x0E33, 0x0E48}));
    // The pass runs over its own output, so it has to recognise a mark it has already inserted;
    // otherwise marks would pile up with each pass.
    const THAI_PASS stable = thai_pass(split.text);
    EXPECT_EQ(stable.text, split.text);
    EXPECT_EQ(stable.display, split.display);
}
