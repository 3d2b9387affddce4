/*
 * Picks the script object, the sample characters and the language number that stand for a font,
 * all from the keyboard layout text the font carries. Sample characters come from the operator's
 * sample text, then from a kana test for Japanese, then from a table keyed by primary language,
 * with "A" and "a" as the last resort. The typeface is asked about coverage before a script's pair
 * is used, while the operator's text is taken unasked. That text is a single string shared by the
 * whole program, so setting it changes the answer for every font that has a typeface.
 */
#include "editviews/style/script_support.h"

#include "render/font.h"
#include "render/typeface.h"

namespace
{
constexpr SCRIPT_SUPPORT default_script(SCRIPT_SUPPORT::kind_default);
constexpr SCRIPT_SUPPORT hebrew_script(SCRIPT_SUPPORT::kind_hebrew);
constexpr SCRIPT_SUPPORT arabic_script(SCRIPT_SUPPORT::kind_arabic);
constexpr SCRIPT_SUPPORT thai_script(SCRIPT_SUPPORT::kind_thai);

QString g_sample_text;

struct SCRIPT_ROW {
    // Unused places are zero-filled by the initializer, which ends a short row. A row may also use
    // all six, as the one starting with 0x02 does, so a reader must stop at the array's end too.
    int languages[6];   // primary languages, 0 ends the list
    char16_t first;
    char16_t second;
};

// The scripts by the primary languages that write in them; coverage is asked of the
// typeface with the pair's first character.
constexpr SCRIPT_ROW script_rows[] = {
    {{0x01, 0x20, 0x29, 0x59, 0x60}, 0x0627, 0x0628},
    {{0x02, 0x19, 0x1A, 0x22, 0x23, 0x3F}, 0x0410, 0x0430},
    {{0x04}, 0x5B57, 0x4F53},
    {{0x08}, 0x0391, 0x03B1},
    {{0x0D}, 0x05D0, 0x05D1},
    {{0x12}, 0xAC00, 0xAC01},
    {{0x1E}, 0x0E01, 0x0E02},
    {{0x2B}, 0x0531, 0x0532},
    {{0x37}, 0x10A0, 0x10D0},
    {{0x39, 0x4E, 0x4F, 0x61}, 0x0915, 0x0905},
    {{0x45, 0x4D, 0x58}, 0x0995, 0x0985},
    {{0x46}, 0x0A15, 0x0A05},
    {{0x47}, 0x0A95, 0x0A85},
    {{0x48}, 0x0B15, 0x0B05},
    {{0x49}, 0x0B95, 0x0B85},
    {{0x4A}, 0x0C15, 0x0C05},
    {{0x4B}, 0x0C95, 0x0C85},
    {{0x4C}, 0x0D15, 0x0D05},
};
// Kept out of the table because its two characters are tested one by one.
constexpr int japanese = 0x11;
} // namespace

const SCRIPT_SUPPORT& get_script_support(const QString& layout)
{
    // The whole text must match, not just the language: "00000401" gets the default script
    // although its low ten bits are 1, the same as those of "00000C01".
    if (layout.compare(QLatin1String("0000040D"), Qt::CaseInsensitive) == 0)
        return hebrew_script;
    if (layout.compare(QLatin1String("00000C01"), Qt::CaseInsensitive) == 0)
        return arabic_script;
    if (layout.compare(QLatin1String("0000041E"), Qt::CaseInsensitive) == 0)
        return thai_script;
    return default_script;
}

int font_primary_language(const FONT* font)
{
    if (!font || font->keyboard.isEmpty())
        return 0;
    bool ok = false;
    const uint32_t layout = font->keyboard.toUInt(&ok, 16);
    // "0000040D" parses to 0x40D and gives 0x0D. Text that is not hexadecimal gives 0, like a
    // missing layout.
    return ok ? int(layout & 0x3FF) : 0;
}

void get_sample_characters(uint32_t* first, uint32_t* second, FONT* font)
{
    *first = 0;
    *second = 0;
    // This test comes before the sample text, so a font without a typeface shows "A" and "a" even
    // while a sample text is set.
    TYPEFACE* face = font ? font->Typeface() : nullptr;
    if (!face) {
        *first = 'A';
        *second = 'a';
        return;
    }
    if (!g_sample_text.isEmpty()) {
        // UCS-4 makes a surrogate pair count as one character, so neither output can be half of
        // one.
        const QList<uint> codes = g_sample_text.toUcs4();
        *first = codes.value(0);
        *second = codes.size() > 1 ? codes.value(1) : codes.value(0);
        return;
    }
    const int language = font_primary_language(font);
    if (language == japanese) {
        if (face->HasChar(0x3042))
            *first = 0x3042;
        if (face->HasChar(0x30A2))
            *second = 0x30A2;
        if (*first || *second)
            return;
    } else if (language != 0) {
        for (const SCRIPT_ROW& row : script_rows)
            for (int l : row.languages) {
                if (l == 0)
                    break;
                // Without coverage the scan runs on, but no language stands in two rows, so it
                // ends at the Latin pair.
                if (l == language && face->HasChar(row.first)) {
                    *first = row.first;
                    *second = row.second;
                    return;
                }
            }
    }
    *first = 'A';
    *second = 'a';
}

void set_sample_text(const QString& text)
{
    g_sample_text = text;
}

QString get_sample_text()
{
    return g_sample_text;
}

uint32_t private_use_to_tatweel(uint32_t character)
{
    // Only the low half is compared: 0x1E006 has the low half 0xE006 and becomes 0x10640.
    const uint32_t low = character & 0xFFFF;
    if (low >= 0xE005 && low <= 0xE008)
        return (character & 0xFFFF0000u) | 0x0640;
    return character;
}
