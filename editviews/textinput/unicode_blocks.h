// The named Unicode blocks the character map and the custom typeface window offer, in the
// order their block lists show them. The table ends with the entry "ZEEND" (codes 0, 0):
// walk it from the first entry and stop there; the marker is never shown.
#pragma once

#include <cstddef>

struct UNICODE_BLOCK {
    const char* name; // Latin-1 text, the name the block lists show
    char16_t first;
    char16_t last; // inclusive
};

// 68 blocks and the end marker.
inline constexpr std::size_t unicode_block_table_size = 69;
extern const UNICODE_BLOCK unicode_block_table[unicode_block_table_size];

// The name of the end marker.
inline constexpr const char* unicode_block_end_name = "ZEEND";

// Whether a code of a block may be offered as a character: never a control (0000-001F,
// 007F-009F), which has no glyph, a lone surrogate (D800-DFFF) nor a noncharacter
// (FDD0-FDEF, FFFE, FFFF), which no title can hold.
constexpr bool unicode_code_offered(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return false;
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    if (code >= 0xFDD0 && code <= 0xFDEF)
        return false;
    return code != 0xFFFE && code != 0xFFFF;
}
