/*
 * Sorts single UTF-16 codes into classes (control, blank, text, case, accents, Thai letter groups)
 * and maps some to composed or display codes. Most tests rest on string_type_of's type bits or on
 * fixed code ranges. The Thai part is the one that needs context: thai_display_code reads a
 * letter's neighbours through a THAI_LETTER_RUN, may reorder the letters after it, and picks a
 * shifted form with the small mapping functions. THAI_TEXT_RUN carries out those reads and edits
 * on a string. The only changeable state is the Korean locale query, which is_text_char consults.
 */
#include "render/char_class.h"

#include "core/fstring.h"

#include <QLocale>

namespace
{
struct ACCENT_ROW {
    char16_t spacing;
    char16_t combining;
};
// Spacing accent to combining accent. The diaeresis and the ring take the macron and the
// overline, as the text model composes them.
constexpr ACCENT_ROW accent_table[] = {
    {0x005E, 0x0302}, {0x0060, 0x0300}, {0x007E, 0x0303}, {0x00A8, 0x0304},
    {0x00B4, 0x0301}, {0x00B0, 0x0305}, {0x00B8, 0x0327},
};

struct LAM_ALEF_ROW {
    char16_t lam;
    char16_t alef;
    char16_t ligature;
};
constexpr LAM_ALEF_ROW lam_alef_table[] = {
    {0x0644, 0x0627, 0xE001}, {0x0644, 0x0622, 0xE002},
    {0x0644, 0x0623, 0xE003}, {0x0644, 0x0625, 0xE004},
};

bool user_locale_is_korean()
{
    return QLocale::system().language() == QLocale::Korean;
}
KOREAN_LOCALE_QUERY korean_query = &user_locale_is_korean;
} // namespace

// Null puts the system locale's query back, so korean_query can be called without a check.
void set_korean_locale_query(KOREAN_LOCALE_QUERY query)
{
    korean_query = query ? query : &user_locale_is_korean;
}

uint32_t char_type(char16_t c, int kind)
{
    return string_type_of(c, kind);
}

bool is_vowel_mark(char16_t c)
{
    const uint32_t word = char_type(c, STRING_TYPE::ctype3);
    return (word & STRING_TYPE::c3_vowelmark) && !(word & STRING_TYPE::c3_alpha);
}

// The table is searched first, so a spacing accent gives its combining partner; a code that is
// already a mark gives itself, and 0 means no accent.
char16_t combining_accent(char16_t c)
{
    for (const ACCENT_ROW& row : accent_table)
        if (row.spacing == c)
            return row.combining;
    const uint32_t word = char_type(c, STRING_TYPE::ctype3);
    const uint32_t marks = STRING_TYPE::c3_nonspacing | STRING_TYPE::c3_diacritic | STRING_TYPE::c3_vowelmark;
    if ((word & marks) && !(word & (STRING_TYPE::c3_alpha | STRING_TYPE::c3_kashida)))
        return c;
    return 0;
}

char16_t lam_alef_ligature(char16_t c, char16_t next)
{
    for (const LAM_ALEF_ROW& row : lam_alef_table)
        if (row.lam == c && row.alef == next)
            return row.ligature;
    return 0;
}

// 0, 4 and 13 are not in the list, so is_blank_char does not count them as blank either.
bool is_control_code(char16_t c)
{
    switch (c) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8:
    case 9: case 10: case 11: case 12: case 14: case 15: case 16:
        return true;
    default:
        return false;
    }
}

bool is_tab_code(char16_t c)
{
    return c == tc_center || c == tc_right || c == tc_decimal || c == tc_centerrow || c == tc_tab ||
           c == tc_left;
}

bool is_blank_char(char16_t c)
{
    return c == u' ' || is_control_code(c);
}

bool is_text_char(char16_t c)
{
    if (is_control_code(c))
        return false;
    const uint32_t word = char_type(c, STRING_TYPE::ctype1);
    if (word & STRING_TYPE::c1_cntrl)
        return false;
    if (word & 0xFFFF)
        return true;
    // Codes with no type bits reach this point. A Korean locale accepts them all; elsewhere only
    // the private use range passes, which holds the ligature codes 0xE001 to 0xE004 and the
    // shifted Thai forms.
    if (korean_query())
        return true;
    return c >= 0xE000 && c <= 0xF8FF;
}

bool is_kana_char(char16_t c)
{
    return is_kana_or_ideograph(c);
}

bool is_lower_char(char16_t c)
{
    return char_type(c, STRING_TYPE::ctype1) & STRING_TYPE::c1_lower;
}

bool is_upper_char(char16_t c)
{
    return char_type(c, STRING_TYPE::ctype1) & STRING_TYPE::c1_upper;
}

bool chars_equal(char16_t a, char16_t b, bool exact)
{
    return exact ? a == b : wchar_upper(a) == wchar_upper(b);
}

// --- Thai ---------------------------------------------------------------------------

bool is_thai_tall_consonant(char16_t c)
{
    return c == 0x0E1B || c == 0x0E1D || c == 0x0E1F;
}

bool is_thai_descender_consonant(char16_t c)
{
    return c == 0x0E0E || c == 0x0E0F || c == 0x0E10;
}

bool is_thai_upper_vowel(char16_t c)
{
    return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E37) || c == 0x0E4D;
}

bool is_thai_tone_mark(char16_t c)
{
    return c >= 0x0E48 && c <= 0x0E4C;
}

bool is_thai_lower_vowel(char16_t c)
{
    return c >= 0x0E38 && c <= 0x0E3A;
}

// Each of these mappings keeps the order of the plain codes, so an offset does the work: 0x0E36
// becomes 0xF701 + 2 = 0xF703. A code outside the group comes back unchanged.
char16_t thai_upper_vowel_left(char16_t c)
{
    if (c == 0x0E31)
        return 0xF710;
    if (c >= 0x0E34 && c <= 0x0E37)
        return char16_t(0xF701 + (c - 0x0E34));
    if (c == 0x0E4D)
        return 0xF711;
    return c;
}

char16_t thai_tone_low_left(char16_t c)
{
    return is_thai_tone_mark(c) ? char16_t(0xF705 + (c - 0x0E48)) : c;
}

char16_t thai_tone_low(char16_t c)
{
    return is_thai_tone_mark(c) ? char16_t(0xF70A + (c - 0x0E48)) : c;
}

char16_t thai_tone_left(char16_t c)
{
    return is_thai_tone_mark(c) ? char16_t(0xF713 + (c - 0x0E48)) : c;
}

char16_t thai_lower_vowel_low(char16_t c)
{
    return is_thai_lower_vowel(c) ? char16_t(0xF718 + (c - 0x0E38)) : c;
}

// Returns the code to draw for the current letter, but may also edit the run after it. Ask for
// letters in text order: a SARA AM finds its shifted mark only once the consonant before it has
// been visited. Neighbours are matched by their plain codes, so a display code written back into
// the run would no longer be recognised.
char16_t thai_display_code(THAI_LETTER_RUN& run)
{
    const char16_t c = run.CodeAt(0);
    if (c == 0)
        return 0;
    if ((c < 0x0E00 || c > 0x0E7F) && (c < 0xF700 || c > 0xF71A))
        return c;

    char16_t n1 = run.CodeAt(1);
    char16_t n2 = run.CodeAt(2);
    bool split = true;
    // A shifted mark whose SARA AM has gone (deleted or moved) is removed.
    if (n1 == thai_sara_am_mark) {
        const char16_t n3 = run.CodeAt(3);
        if (!(n2 == thai_sara_am || (is_thai_tone_mark(n2) && n3 == thai_sara_am))) {
            run.Detach(1);
            // The removal moved the following letters up by one, so both neighbours are read
            // again.
            n1 = run.CodeAt(1);
            n2 = run.CodeAt(2);
            if (n1 == 0)
                split = false;
        }
    }
    // SARA AM after a consonant: the tone mark goes before it and a tall consonant gets
    // the shifted mark in front of both.
    if (split && n1 == thai_sara_am) {
        // Example: 0x0E1B, SARA AM, 0x0E48 first becomes 0x0E1B, mark, SARA AM, 0x0E48; the tone
        // mark at 3 then moves before 2, giving 0x0E1B, mark, 0x0E48, SARA AM. A second visit
        // finds the mark at 1 and changes nothing.
        int sara_am = 1;
        if (is_thai_tall_consonant(c)) {
            run.InsertComposedAfterCurrent(thai_sara_am_mark, 1);
            sara_am = 2;
        }
        if (is_thai_tone_mark(n2))
            run.MoveComposedBefore(sara_am + 1, sara_am);
    }

    const char16_t p1 = run.CodeAt(-1);
    const char16_t p2 = run.CodeAt(-2);
    // The edits above may have changed what follows; the letters before the current one are
    // untouched.
    n1 = run.CodeAt(1);
    if (c == thai_sara_am) {
        // With the shifted mark already in front, only the SARA AA part of SARA AM is left to
        // draw.
        if (p1 == thai_sara_am_mark || (is_thai_tone_mark(p1) && p2 == thai_sara_am_mark))
            return thai_sara_aa;
        return thai_sara_am;
    }
    if (is_thai_upper_vowel(c))
        return is_thai_tall_consonant(p1) ? thai_upper_vowel_left(c) : c;
    // The form depends on what the tone mark sits on. For 0x0E48: straight after tall 0x0E1B it is
    // 0xF705, after 0x0E1B and 0x0E34 it is 0xF713, after 0x0E01 and 0x0E34 it stays, and straight
    // after 0x0E01 it is 0xF70A.
    if (is_thai_tone_mark(c)) {
        if (n1 == thai_sara_am)
            return is_thai_tall_consonant(p2) ? thai_tone_left(c) : c;
        if (is_thai_tall_consonant(p1))
            return thai_tone_low_left(c);
        if (is_thai_upper_vowel(p1))
            return is_thai_tall_consonant(p2) ? thai_tone_left(c) : c;
        return thai_tone_low(c);
    }
    if (is_thai_lower_vowel(c))
        return is_thai_descender_consonant(p1) ? thai_lower_vowel_low(c) : c;
    // Here the consonant changes and not the vowel: 0x0E0D before 0x0E38 gives 0xF70F, while
    // 0x0E38 keeps its code because 0x0E0D is not among the descender consonants.
    if (c == 0x0E0D && is_thai_lower_vowel(n1))
        return 0xF70F;
    return c;
}

// 0 stands for no letter, so callers can look past either end of the text without checking.
char16_t THAI_TEXT_RUN::CodeAt(int offset) const
{
    const qsizetype at = qsizetype(m_index) + offset;
    if (!m_text || at < 0 || at >= m_text->size())
        return 0;
    return m_text->at(at).unicode();
}

void THAI_TEXT_RUN::Detach(int offset)
{
    const qsizetype at = qsizetype(m_index) + offset;
    // Only letters after the current one are removed, so m_index still points at the same letter.
    if (m_text && offset > 0 && at < m_text->size())
        m_text->remove(at, 1);
}

// The second argument is ignored; the code goes directly behind the current letter.
void THAI_TEXT_RUN::InsertComposedAfterCurrent(char16_t code, int)
{
    if (m_text && m_index >= 0 && m_index < m_text->size())
        m_text->insert(m_index + 1, QChar(code));
}

void THAI_TEXT_RUN::MoveComposedBefore(int offset, int before_offset)
{
    if (!m_text || offset <= 0 || before_offset <= 0 || offset == before_offset)
        return;
    const qsizetype from = qsizetype(m_index) + offset;
    const qsizetype to = qsizetype(m_index) + before_offset;
    if (from >= m_text->size() || to >= m_text->size())
        return;
    const QChar letter = m_text->at(from);
    m_text->remove(from, 1);
    // Taking the letter out shifts later positions down by one. Moving 1 before 3 in ABCD leaves
    // ACD, so B goes in at 2, giving ACBD.
    m_text->insert(from < to ? to - 1 : to, letter);
}
