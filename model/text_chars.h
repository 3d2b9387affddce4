// Character tests of the layout, with the plain Latin range answered before the Unicode
// tables are asked (a private header of the letter and layout files).
#pragma once

#include "core/fstring.h"
#include "render/char_class.h"

// Kana and ideographs (all at U+2E80 or above).
inline bool is_cjk_char(char16_t c)
{
    return c >= 0x2E80 && is_kana_or_ideograph(c);
}

// Full-width symbols (full-width forms lie at U+3000 and above).
inline bool is_fullwidth_symbol(char16_t c)
{
    if (c < 0x2E80)
        return false;
    const uint16_t type = string_type_of(c, STRING_TYPE::ctype3);
    return (type & STRING_TYPE::c3_symbol) && (type & STRING_TYPE::c3_fullwidth);
}

// Spacing vowel marks that are no letters (the first is U+0903).
inline bool is_spacing_vowel_mark(char16_t c)
{
    return c >= 0x0900 && is_vowel_mark(c);
}

// The bidirectional class of the character (STRING_TYPE's second set).
inline uint16_t bidi_class_of(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return STRING_TYPE::c2_left_to_right;
    if (c >= u'0' && c <= u'9')
        return STRING_TYPE::c2_european_number;
    return string_type_of(c, STRING_TYPE::ctype2);
}
