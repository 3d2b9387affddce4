/*
 * Picks the code a letter is drawn with from its own code, its font and its neighbours.
 * contextual_char is the entry: it first settles digits and brackets for right-to-left fonts, then
 * takes the form joining_form derives from the neighbours and lets available_form lower it to one
 * the letter's row holds. Joining looks at the code the preceding letter shows, not just at its
 * base code, so the outcome for one letter depends on that of the letter before it.
 */
#include "model/contextual_forms.h"

#include "model/letter.h"
#include "render/char_class.h"
#include "render/font.h"

#include <iterator>

namespace
{
// clang-format off
constexpr FORMS_ROW forms_table[] = {
    {0x0621, {0xFE80, 0xFFFF, 0xFFFF, 0xFFFF}},
    {0x0622, {0xFE81, 0xFE82, 0xFFFF, 0xFFFF}},
    {0x0623, {0xFE83, 0xFE84, 0xFFFF, 0xFFFF}},
    {0x0624, {0xFE85, 0xFE86, 0xFFFF, 0xFFFF}},
    {0x0625, {0xFE87, 0xFE88, 0xFFFF, 0xFFFF}},
    {0x0626, {0xFE89, 0xFE8A, 0xFE8B, 0xFE8C}},
    {0x0627, {0xFE8D, 0xFE8E, 0xFFFF, 0xFFFF}},
    {0x0628, {0xFE8F, 0xFE90, 0xFE91, 0xFE92}},
    {0x0629, {0xFE93, 0xFE94, 0xFFFF, 0xFFFF}},
    {0x062A, {0xFE95, 0xFE96, 0xFE97, 0xFE98}},
    {0x062B, {0xFE99, 0xFE9A, 0xFE9B, 0xFE9C}},
    {0x062C, {0xFE9D, 0xFE9E, 0xFE9F, 0xFEA0}},
    {0x062D, {0xFEA1, 0xFEA2, 0xFEA3, 0xFEA4}},
    {0x062E, {0xFEA5, 0xFEA6, 0xFEA7, 0xFEA8}},
    {0x062F, {0xFEA9, 0xFEAA, 0xFFFF, 0xFFFF}},
    {0x0630, {0xFEAB, 0xFEAC, 0xFFFF, 0xFFFF}},
    {0x0631, {0xFEAD, 0xFEAE, 0xFFFF, 0xFFFF}},
    {0x0632, {0xFEAF, 0xFEB0, 0xFFFF, 0xFFFF}},
    {0x0633, {0xFEB1, 0xFEB2, 0xFEB3, 0xFEB4}},
    {0x0634, {0xFEB5, 0xFEB6, 0xFEB7, 0xFEB8}},
    {0x0635, {0xFEB9, 0xFEBA, 0xFEBB, 0xFEBC}},
    {0x0636, {0xFEBD, 0xFEBE, 0xFEBF, 0xFEC0}},
    {0x0637, {0xFEC1, 0xFEC2, 0xFEC3, 0xFEC4}},
    {0x0638, {0xFEC5, 0xFEC6, 0xFEC7, 0xFEC8}},
    {0x0639, {0xFEC9, 0xFECA, 0xFECB, 0xFECC}},
    {0x063A, {0xFECD, 0xFECE, 0xFECF, 0xFED0}},
    {0x0641, {0xFED1, 0xFED2, 0xFED3, 0xFED4}},
    {0x0642, {0xFED5, 0xFED6, 0xFED7, 0xFED8}},
    {0x0643, {0xFED9, 0xFEDA, 0xFEDB, 0xFEDC}},
    {0x0644, {0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0}},
    {0x0645, {0xFEE1, 0xFEE2, 0xFEE3, 0xFEE4}},
    {0x0646, {0xFEE5, 0xFEE6, 0xFEE7, 0xFEE8}},
    {0x0647, {0xFEE9, 0xFEEA, 0xFEEB, 0xFEEC}},
    {0x0648, {0xFEED, 0xFEEE, 0xFFFF, 0xFFFF}},
    {0x0649, {0xFEEF, 0xFEF0, 0xFFFF, 0xFFFF}},
    {0x064A, {0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4}},
    // The tatweel's forms are private-use codes of our own.
    {0x0640, {0xE005, 0xE006, 0xE007, 0xE008}},
    // The lam-alef ligatures typing makes (private use): isolated and final only.
    {0xE002, {0xFEF5, 0xFEF6, 0xFFFF, 0xFFFF}},
    {0xE003, {0xFEF7, 0xFEF8, 0xFFFF, 0xFFFF}},
    {0xE004, {0xFEF9, 0xFEFA, 0xFFFF, 0xFFFF}},
    {0xE001, {0xFEFB, 0xFEFC, 0xFFFF, 0xFFFF}},
    {0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
};

// Digits do not join, so only the isolated column is filled. The closing row with base 0 is what a
// failed lookup returns.
constexpr FORMS_ROW digits_table[] = {
    {u'0', {0x0660, 0xFFFF, 0xFFFF, 0xFFFF}}, {u'1', {0x0661, 0xFFFF, 0xFFFF, 0xFFFF}},
    {u'2', {0x0662, 0xFFFF, 0xFFFF, 0xFFFF}}, {u'3', {0x0663, 0xFFFF, 0xFFFF, 0xFFFF}},
    {u'4', {0x0664, 0xFFFF, 0xFFFF, 0xFFFF}}, {u'5', {0x0665, 0xFFFF, 0xFFFF, 0xFFFF}},
    {u'6', {0x0666, 0xFFFF, 0xFFFF, 0xFFFF}}, {u'7', {0x0667, 0xFFFF, 0xFFFF, 0xFFFF}},
    {u'8', {0x0668, 0xFFFF, 0xFFFF, 0xFFFF}}, {u'9', {0x0669, 0xFFFF, 0xFFFF, 0xFFFF}},
    {0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
};
// clang-format on

const FORMS_ROW& find_row(const FORMS_ROW* table, size_t count, char16_t c)
{
    // The last row is left out of the search because it is the answer for a miss, so a table needs
    // at least that one row.
    for (size_t i = 0; i + 1 < count; ++i)
        if (table[i].base == c)
            return table[i];
    return table[count - 1];
}

bool has_row(char16_t c)
{
    return c != 0 && forms_row(c).base != 0;
}

// Text control codes are not letters: joining looks past them.
bool is_non_letter(const LETTER* letter)
{
    return is_control_code(letter->Code());
}

// Returns null when only control codes precede. A neighbour without a row is still returned, and
// it then breaks the joining.
LETTER* previous_letter(const LETTER* letter)
{
    LETTER* at = letter->GetPrevLetter();
    while (at && is_non_letter(at))
        at = at->GetPrevLetter();
    return at;
}

LETTER* next_letter(const LETTER* letter)
{
    LETTER* at = letter->GetNextLetter();
    while (at && is_non_letter(at))
        at = at->GetNextLetter();
    return at;
}
} // namespace

const FORMS_ROW& forms_row(char16_t c)
{
    return find_row(forms_table, std::size(forms_table), c);
}

const FORMS_ROW& digit_row(char16_t c)
{
    return find_row(digits_table, std::size(digits_table), c);
}

char16_t private_use_to_tatweel(char16_t c)
{
    return c >= 0xE005 && c <= 0xE008 ? char16_t(0x0640) : c;
}

bool is_right_to_left_language(int32_t language_id)
{
    // The low ten bits of a language identifier hold the primary language, so regional variants
    // agree: 0x0401 and 0x0801 both give 0x01.
    switch (language_id & 0x3FF) {
    case 0x01:   // Arabic
    case 0x20:   // Urdu
    case 0x29:   // Farsi
    case 0x59:   // Sindhi
    case 0x60:   // Kashmiri
        return true;
    default:
        return false;
    }
}

int available_form(LETTER* letter, int form)
{
    if (!letter || !has_row(letter->Code()))
        return form_isolated;
    const FORMS_ROW& row = forms_row(letter->Code());
    // Form() indexes the row without a check, so a value outside 1 to 4 has to be replaced before
    // the loop.
    if (form < form_isolated || form > form_medial)
        form = form_isolated;
    // Medial falls back to final, and anything else to isolated, where the loop stops. For 0x0627
    // a medial request ends at final (0xFE8E), while an initial request ends at isolated (0xFE8D).
    while (row.Form(form) == no_form && form != form_isolated)
        form = form == form_medial ? form_final : form_isolated;
    return form;
}

// Judges by position alone and may name a form the letter's row does not have, which is why
// contextual_char passes the result through available_form.
int joining_form(LETTER* letter)
{
    if (!letter || !letter->GetFont())
        return form_isolated;
    const char16_t c = letter->Code();
    if (c == 0 || is_blank_char(c) || !has_row(c))
        return form_isolated;
    const LETTER* previous = previous_letter(letter);
    const LETTER* next = next_letter(letter);
    const bool next_joins = next && has_row(next->Code());
    if (previous && has_row(previous->Code())) {
        // The neighbour before joins forward unless it shows an end form.
        const FORMS_ROW& row = forms_row(previous->Code());
        // Any shown code other than the isolated or final form counts as joining forward. After
        // 0x0628 shown as 0xFE91 a letter becomes final, or medial if the next letter has a row
        // too.
        const char16_t shown = previous->ShownCode();
        if (shown != row.Form(form_isolated) && shown != row.Form(form_final))
            return next_joins ? form_medial : form_final;
    }
    return next_joins ? form_initial : form_isolated;
}

char16_t contextual_char(LETTER* letter)
{
    if (!letter)
        return 0;
    const char16_t c = letter->Code();
    FONT* font = letter->GetFont();
    if (!font || c == 0)
        return c;
    // The font's keyboard decides only digits and brackets, so '1' becomes 0x0661 here. Arabic
    // letters take their joined forms with any font.
    if (is_right_to_left_language(font->keyboard_id)) {
        if (const FORMS_ROW& digit = digit_row(c); digit.base != 0)
            return digit.Form(form_isolated);
        switch (c) {
        case u'{': return u'}';
        case u'}': return u'{';
        case u'[': return u']';
        case u']': return u'[';
        default: break;
        }
    }
    if (!has_row(c))
        return c;
    int form = available_form(letter, joining_form(letter));
    // An initial form needs a neighbour that joins back; one that cannot stands alone.
    if (form == form_initial) {
        if (LETTER* next = next_letter(letter)) {
            // If 0x0628 is followed by 0x0621, which has only an isolated form, the result drops
            // from initial 0xFE91 to isolated 0xFE8F.
            const int next_form = available_form(next, joining_form(next));
            if (next_form == form_isolated || next_form == form_initial)
                form = form_isolated;
        }
    }
    const FORMS_ROW& row = forms_row(c);
    return row.Form(available_form(letter, form));
}
