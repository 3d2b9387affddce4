/*
 * Turns the values held in a command's parameters into one line of command text, and answers the
 * smaller questions this raises: which command a text names, what kind of field a parameter needs,
 * what its default is and how a value reads as text. build_command_dialog_text walks the
 * parameters, leaves out values that are empty or equal to their default, and quotes or
 * parenthesizes the others where needed. As it writes, it stores in each written value's pos where
 * that value stands in the text. Parts are divided by a control character, which
 * command_dialog_plain_text turns into spaces.
 */
#include "klang/command_dialog_text.h"

#include "core/errors.h"
#include "klang/call_args.h"
#include "klang/command_table.h"
#include "klang/command_text.h"
#include "klang/kcommand.h"
#include "klang/lexer.h"
#include "klang/kval.h"

namespace
{
// A control character rather than a space, so the boundary between two parameters stays distinct
// from blanks inside a value.
constexpr QChar separator(u'\x04');

bool is_empty_cell(const KVAL& value)
{
    return value.type == KT::UNDEF;
}

// Tells whether a value only stands for "not given": unset_int, unset_real or, for a choice, -1.
// In a number field -1 is an ordinary value and is kept.
bool is_unset_marker(const KPARAM* param, const KVAL& value)
{
    if (value.type == KT::INT && !value.IsNull()) {
        if (k_int(value) == unset_int)
            return true;
        return dialog_field_kind(param) == field_choice && k_int(value) == -1;
    }
    return value.type == KT::DOUBLE && k_real(value) == unset_real;
}

bool takes_text(uint32_t flags)
{
    const uint32_t type = flags & PT_MASK;
    return type == PT_TEXT || type == PT_NAME || (flags & (PAR_FILE | PAR_LASTFILE | PAR_NEWFILE | PAR_DIRECTORY));
}

// The value text of a parameter other than a choice or a switch; opened tells whether a
// "(" was put in front for the position to move past.
QString value_text(const KPARAM* param, const QString& text, bool list_parameter, bool& opened)
{
    opened = false;
    // Text that already opens with a parenthesis or a quote is taken as finished and passes
    // unchanged.
    if (text.startsWith(u'(') || text.startsWith(u'"'))
        return text;
    const uint32_t flags = param->TypeFlags();
    if (takes_text(flags))
        return quote_value_text(param, text);
    const uint32_t type = flags & PT_MASK;
    const bool numeric_or_object = type == PT_INT || type == PT_REAL || type == PT_OBJECT;
    // text[0] needs a non-empty text; build_command_dialog_text skips empty values before it calls
    // this.
    if (numeric_or_object && (text[0].isLetter() || text[0] == u'_')) {
        // A name in a number field is an expression to evaluate, never a keyword.
        opened = true;
        return u'(' + text + u')';
    }
    if (dialog_value_needs_parentheses(text, list_parameter))
        return u'(' + text + u')';
    return text;
}
} // namespace

// Returns the first unquoted word that does not begin with $ or @. If there is none, the last word
// passed over is returned, or an empty string when the text has no such word. Scanning stops at a
// lexer error.
QString command_dialog_command_name(const QString& text)
{
    KVAL cell;
    QString last;
    int index = 0;
    while (index >= 0) {
        index = next_token(text, index, true, cell);
        if (cell.type == KT::EOT || cell.type == KT::LEX_ERROR || index < 0)
            break;
        if (cell.type != KT::STRING || (cell.marks & KM_QUOTED))
            continue;
        const QString word = k_text(cell);
        if (word.isEmpty())
            continue;
        last = word;
        if (!word.startsWith(u'$') && !word.startsWith(u'@'))
            return word;
    }
    return last;
}

DIALOG_FIELD_KIND dialog_field_kind(const KPARAM* param)
{
    const uint32_t flags = param ? param->TypeFlags() : 0;
    // The switch flag is tested first, so it decides whatever the type bits say.
    if (flags & PAR_SWITCH)
        return field_switch;
    switch (flags & PT_MASK) {
    case PT_INT:
    case PT_REAL:
        return field_number;
    case PT_CHOICE:
        return field_choice;
    default:
        return (flags & (PAR_FILE | PAR_LASTFILE | PAR_NEWFILE)) ? field_file : field_text;
    }
}

// True only when the parameter has a default worth showing; on false the value is left freed and
// empty. Set value to nothing of worth beforehand, as its old content is released first.
bool dialog_default_value(KPARAM* param, KVAL& value)
{
    k_free(value);
    try {
        set_param_default(param, value);
    } catch (const DIVUD_EXCEPTION&) {
        // A default that cannot be worked out now (a system variable of a document that
        // is not there) leaves the field empty; the command works it out when it runs.
        k_free(value);
        return false;
    }
    if (is_empty_cell(value) || is_unset_marker(param, value)) {
        k_free(value);
        return false;
    }
    return true;
}

QString dialog_value_text(const KPARAM* param, const KVAL& value)
{
    if (value.IsNull())
        return QString();
    switch (value.type) {
    case KT::INT:
        // A choice gives its integer here, not its keyword; the keyword comes from
        // choice_value_text when the command text is built.
        return is_unset_marker(param, value) ? QString() : QString::number(k_int(value));
    case KT::DOUBLE:
        return is_unset_marker(param, value) ? QString() : real_number_text(k_real(value));
    case KT::STRING:
        return k_text(value);
    case KT::OBJ:
        return object_reference_text(k_object_or_null(value));
    default:
        return QString();
    }
}

// Scans the tokens to see whether the text would fall apart as a single argument: a top-level
// blank, a statement end or an unmatched bracket. For example "a b" needs parentheses, while "(a
// b)" does not, because its blank lies at depth 1. A list parameter may hold top-level blanks.
bool dialog_value_needs_parentheses(const QString& text, bool list_parameter)
{
    KVAL cell;
    int parens = 0;
    int brackets = 0;
    int index = 0;
    while (true) {
        const int start = index;
        index = next_token(text, index, true, cell);
        if (index < 0)
            break;
        const bool top = parens == 0 && brackets == 0;
        switch (cell.type) {
        case KT::EOT:
            return parens > 0 || brackets > 0;
        case KT::LEX_ERROR:
        case KT::EOS:
            return true;
        case KT::BLANK:
            // A comment ends the statement like a line end.
            if (top && text.mid(start, index - start).contains(u'#'))
                return true;
            if (top && !list_parameter)
                return true;
            break;
        case KT::LPAREN:
            ++parens;
            break;
        case KT::LBRACKET:
            ++brackets;
            break;
        case KT::RPAREN:
            // Going below zero means a closing parenthesis came before its opening one, as in
            // "1)+(2", which a final count of zero would hide.
            if (--parens < 0)
                return true;
            break;
        case KT::RBRACKET:
            if (--brackets < 0)
                return true;
            break;
        default:
            break;
        }
    }
    return parens > 0 || brackets > 0;
}

// Values are written by position until one is left out; from then on each value other than a
// switch carries its name. With parameters a, b, c and b left out, the parts are the command name,
// a's value and "c=" with c's value.
QString build_command_dialog_text(KCOMMAND* command)
{
    QString text = command->Name();
    bool skipped = false;
    KPARAM* list = nullptr;
    bool skipped_before_list = false;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const uint32_t flags = param->TypeFlags();
        KVAL& value = param->dialog_value;
        // The first list parameter is held back and written last. Setting skipped makes the
        // parameters that follow it in the command carry names, since they now stand ahead of the
        // list in the text.
        if ((flags & PAR_LIST) && !list) {
            list = param;
            skipped_before_list = skipped;
            skipped = true;
            continue;
        }
        const DIALOG_FIELD_KIND kind = dialog_field_kind(param);
        KVAL default_value;
        const bool has_default = dialog_default_value(param, default_value);
        if (kind == field_choice || kind == field_switch) {
            // An empty value, -1 (no choice made) or an integer equal to the default adds nothing
            // to the text. A default that is not an integer never matches, so the value is then
            // written.
            if (is_empty_cell(value) || (value.type == KT::INT && k_int(value) == -1) ||
                (has_default && default_value.type == KT::INT && value.type == KT::INT &&
                 k_int(default_value) == k_int(value))) {
                skipped = true;
                continue;
            }
            text += separator;
            value.pos = uint32_t(text.size() + 1);
            // A switch is written as its name alone: for one named fill, 1 gives "-fill" and 0
            // gives "-nofill".
            if (kind == field_switch)
                text += (k_int(value) ? QStringLiteral("-") : QStringLiteral("-no")) + param->Name();
            else
                text += (skipped ? param->Name() + u'=' : QString()) + choice_value_text(param, value);
            continue;
        }
        const QString shown = dialog_value_text(param, value);
        QString default_shown = has_default ? dialog_value_text(param, default_value) : QString();
        // Gives the default the same form as command_dialog_plain_text gives a text, so a
        // separator in it does not make it differ from a value holding a space there.
        default_shown.replace(separator, u' ');
        if (shown.isEmpty() || (has_default && default_shown == shown)) {
            skipped = true;
            continue;
        }
        text += separator;
        if (skipped)
            text += param->Name() + u'=';
        bool opened = false;
        const QString written = value_text(param, shown, false, opened);
        // Positions count from 1. With 5 characters written so far, the separator included, the
        // value starts at 6, or at 7 when value_text put a "(" before a name in a number or object
        // field.
        value.pos = uint32_t(text.size() + 1 + (opened ? 1 : 0));
        text += written;
    }
    if (list) {
        const QString shown = dialog_value_text(list, list->dialog_value);
        if (!shown.isEmpty()) {
            text += separator;
            // Only omissions ahead of the list count here, so skipped, which the list itself has
            // set, cannot be used.
            if (skipped_before_list)
                text += list->Name() + u'=';
            list->dialog_value.pos = uint32_t(text.size() + 1);
            // The list goes in as it stands, without quoting or added parentheses, so blanks
            // between its items remain.
            text += shown;
        }
    }
    return text;
}

QString command_dialog_plain_text(const QString& text)
{
    QString plain = text;
    // One character replaces one character, so the positions stored in the values still fit the
    // plain text.
    plain.replace(separator, u' ');
    return plain;
}
