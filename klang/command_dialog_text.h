// The language side of the command dialog: which command a text names, what a parameter
// shows when the dialog opens, and the one line of command text the dialog builds from
// the values its fields hold (each parameter's dialog value), written so that it reads
// back as the values the operator typed: a default left alone is not written, a field
// that holds more than one word is put in parentheses, and once a parameter was passed
// over the ones after it are written with their names.
#pragma once

#include <QString>

class KCOMMAND;
class KPARAM;
struct KVAL;

// The command name in a text: the first unquoted word that does not begin with "$" or
// "@"; when there is none, the last word read (or an empty text).
QString command_dialog_command_name(const QString& text);

// How the dialog treats a parameter.
enum DIALOG_FIELD_KIND : int { field_number, field_file, field_text, field_choice, field_switch };
DIALOG_FIELD_KIND dialog_field_kind(const KPARAM* param);

// The parameter's default as the dialog shows it; false when it has none to show (no
// default, or one of the unset markers).
bool dialog_default_value(KPARAM* param, KVAL& value);
// The text a value shows in an edit field (a choice or switch shows no text: empty).
QString dialog_value_text(const KPARAM* param, const KVAL& value);

// The text needs parentheses to be read back as one value of the parameter.
bool dialog_value_needs_parentheses(const QString& text, bool list_parameter);

// The command text from the parameters' dialog values, values apart by the separator
// character 4. Each written value's dialog value gets the 1-based position at which the
// value starts in the text.
QString build_command_dialog_text(KCOMMAND* command);

// The text as the compiler and the command bar take it: separators become blanks (the
// positions stay).
QString command_dialog_plain_text(const QString& text);
