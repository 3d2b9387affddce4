// Command text of one parameter value: how the command-text writer, the command dialog
// and the settings store write a value so that reading the text back gives the value
// again (quoting, choice keywords, unset and null markers, objects by the variable that
// holds them or by their creating command).
#pragma once

#include <QString>

struct KVAL;
class KOBJ;
class KPARAM;

// Flags of param_value_text.
inline constexpr int PVT_WITH_NAME = 0x1;    // "name=" first
inline constexpr int PVT_NO_PARENS = 0x2;    // a nested object's command text without "( )"
inline constexpr int PVT_ALT_NAME = 0x4;     // the alternative name, where the row has one

// One value as command text. A switch is "-name" or "-noname"; integers and reals
// "@noval" when unset; a choice its keyword ("?" for none); a text quoted as needed, "@null"
// for a null text and "@noval" for an empty cell; an object the variable that holds it or
// its creating command in parentheses.
QString param_value_text(const KPARAM* param, const KVAL& value, int flags);
// A real number as command text. NaN and the infinities have no command text that reads
// back: they are refused with a language error.
QString real_number_text(double value);
// True when the text would not read back as the same single word.
bool needs_quotes(const QString& text);
// The text quoted where needed: empty as two double quotes; "@"/"$" texts unless the
// parameter takes a name (type 6); else by needs_quotes.
QString quote_value_text(const KPARAM* param, const QString& text);
// The keyword of a choice value, quoted as needed; "?" when no keyword has the value.
QString choice_value_text(const KPARAM* param, const KVAL& value);
// The name of the variable or parameter holding a value record (a VAR), followed by
// "[n]" for each array index on the way down to it (at most 10); empty when none.
QString variable_text(const KOBJ* var);
// The reference text of an object held by a variable, or by a system variable whose
// current value it is; empty when nothing holds it.
QString object_reference_text(const KOBJ* object);
