// The character a letter of Arabic-script text shows among its neighbours: the isolated,
// final, initial or medial presentation form of an Arabic letter, and for fonts of a
// right-to-left keyboard layout Arabic-Indic digits and mirrored brackets. The letter
// geometry asks it through TITLE_TEXT_LINK::ArabicForm.
#pragma once

#include <cstdint>

class LETTER;

// Forms of a letter, in the order of a row's entries.
enum CONTEXT_FORM : int { form_isolated = 1, form_final = 2, form_initial = 3, form_medial = 4 };

// One base character and its four forms (0xFFFF: the letter has no such form); the row
// whose base is 0 ends the table and answers for every character without a row.
struct FORMS_ROW {
    char16_t base;
    char16_t forms[4];

    char16_t Form(int form) const { return forms[form - 1]; }
};
inline constexpr char16_t no_form = 0xFFFF;

// Table lookups; a character without a row gets the end row.
const FORMS_ROW& forms_row(char16_t c);
// The digit rows map '0'..'9' to their Arabic-Indic digits (forms[0]).
const FORMS_ROW& digit_row(char16_t c);
// The tatweel forms are private-use codes; this gives back the tatweel for each of them
// and the code itself for any other.
char16_t private_use_to_tatweel(char16_t c);
// True when the font's keyboard layout (its language identifier) is Arabic, Urdu, Farsi,
// Sindhi or Kashmiri.
bool is_right_to_left_language(int32_t language_id);

char16_t contextual_char(LETTER* letter);
int joining_form(LETTER* letter);
int available_form(LETTER* letter, int form);
