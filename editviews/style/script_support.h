// Script support: the script object a font's keyboard layout chooses, the two sample
// characters that show which script a font covers, the operator's sample text that
// replaces them everywhere, and the private-use code points typed as the Arabic tatweel.
//
// A font names its language through its keyboard layout (eight hexadecimal digits whose
// low ten bits are the primary language); whether its typeface covers a script is asked
// of the typeface itself, one character of the script at a time.
#pragma once

#include <QString>
#include <cstdint>

class FONT;

class SCRIPT_SUPPORT {
public:
    enum KIND : int { kind_default = 0, kind_hebrew = 1, kind_arabic = 2, kind_thai = 3 };
    explicit constexpr SCRIPT_SUPPORT(int kind) : m_kind(kind) {}
    int Kind() const { return m_kind; }
    // The character's low 16 bits, for every script.
    uint32_t MapTypedChar(uint32_t character) const { return character & 0xFFFF; }

private:
    int m_kind;
};

// "0000040D" Hebrew, "00000C01" Arabic, "0000041E" Thai, anything else the default.
const SCRIPT_SUPPORT& get_script_support(const QString& layout);

// The two characters previews of the font show: the sample text's first two (its first
// twice for one character), else the pair of the font's script when its typeface covers
// it, else "A" and "a". An output may stay 0 (Japanese with only one kana covered).
void get_sample_characters(uint32_t* first, uint32_t* second, FONT* font);
// The primary language (low ten bits) of the font's keyboard layout; 0 without one.
int font_primary_language(const FONT* font);

void set_sample_text(const QString& text);
QString get_sample_text();

// U+E005 to U+E008 become U+0640 (the upper 16 bits kept); others are returned as they are.
uint32_t private_use_to_tatweel(uint32_t character);
