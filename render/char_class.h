// Character classes: what one UTF-16 code unit of a title's text is (blank, text, a
// layout control code, a case, an accent, a lam-alef pair), and the display codes of
// Thai vowels and tone marks, which depend on the letters around them.
#pragma once

#include <QString>

#include <cstdint>

// Text control codes: code units that stand in a title's text for layout controls.
enum TEXT_CONTROL_CODE : char16_t {
    tc_center = 1, tc_right = 2, tc_decimal = 3, tc_centerrow = 5, tc_spacer = 6,
    tc_tab = 9, tc_newline = 10, tc_left = 11, tc_speed = 12,
};

// The class word of the string-type query: kind 1 (CT_CTYPE1) or 4 (CT_CTYPE3).
uint32_t char_type(char16_t c, int kind);
bool is_vowel_mark(char16_t c);
// The combining accent of a spacing accent, the code itself for a combining mark, else 0.
char16_t combining_accent(char16_t c);
// The private-use ligature of LAM followed by an ALEF, else 0.
char16_t lam_alef_ligature(char16_t c, char16_t next);
bool is_blank_char(char16_t c);
bool is_text_char(char16_t c);
bool is_tab_code(char16_t c);
bool is_control_code(char16_t c);
bool is_kana_char(char16_t c);
bool is_lower_char(char16_t c);
bool is_upper_char(char16_t c);
bool chars_equal(char16_t a, char16_t b, bool exact);

// Whether undefined code points count as text: under a Korean user locale they do. The
// default asks the user's locale on every call; tests replace it.
using KOREAN_LOCALE_QUERY = bool (*)();
void set_korean_locale_query(KOREAN_LOCALE_QUERY query);

// --- Thai ---------------------------------------------------------------------------

bool is_thai_tall_consonant(char16_t c);
bool is_thai_descender_consonant(char16_t c);
bool is_thai_upper_vowel(char16_t c);
bool is_thai_tone_mark(char16_t c);
bool is_thai_lower_vowel(char16_t c);
char16_t thai_upper_vowel_left(char16_t c);
char16_t thai_tone_low_left(char16_t c);
char16_t thai_tone_low(char16_t c);
char16_t thai_tone_left(char16_t c);
char16_t thai_lower_vowel_low(char16_t c);

inline constexpr char16_t thai_sara_am = 0x0E33;
inline constexpr char16_t thai_sara_aa = 0x0E32;
inline constexpr char16_t thai_sara_am_mark = 0xF711;   // the shifted nikhahit of a split SARA AM

// The letters around the one whose display code is asked, as the Thai step reads and
// changes them. The title model implements it over its letter tree (its attach and
// detach are undoable); THAI_TEXT_RUN does it over plain text.
class THAI_LETTER_RUN {
public:
    virtual ~THAI_LETTER_RUN() = default;
    // The code of the letter at an offset from the current one (negative: before it);
    // 0 when there is none or the neighbour is not a letter.
    virtual char16_t CodeAt(int offset) const = 0;
    // Removes the letter at a positive offset from the text.
    virtual void Detach(int offset) = 0;
    // Makes a new letter with the code, formatted like the letter at like_offset and
    // marked composed, right after the current letter.
    virtual void InsertComposedAfterCurrent(char16_t code, int like_offset) = 0;
    // Moves the letter at offset right before the letter now at before_offset (both
    // positive) and marks it composed.
    virtual void MoveComposedBefore(int offset, int before_offset) = 0;
};

// The display code of the current letter; may insert, move or remove letters after it.
char16_t thai_display_code(THAI_LETTER_RUN& run);

// THAI_LETTER_RUN over a string, current letter at an index.
class THAI_TEXT_RUN : public THAI_LETTER_RUN {
public:
    THAI_TEXT_RUN(QString* text, int index) : m_text(text), m_index(index) {}
    char16_t CodeAt(int offset) const override;
    void Detach(int offset) override;
    void InsertComposedAfterCurrent(char16_t code, int like_offset) override;
    void MoveComposedBefore(int offset, int before_offset) override;

private:
    QString* m_text;
    int m_index;
};
