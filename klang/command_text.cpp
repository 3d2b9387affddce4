/*
 * Turns one parameter value into command text that can be read back. param_value_text is the
 * dispatcher: it settles switches first, then the optional name prefix, then values taken as
 * written, and last the declared type, borrowing the cell's own type when the parameter accepts
 * anything. Texts and choice keywords go through quote_value_text, which asks the lexer, by way of
 * needs_quotes, whether the bare word would survive. Objects are written as a reference when a
 * variable or system variable holds them, and as command text otherwise.
 */
#include "klang/command_text.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/sysvar.h"

#include <cmath>

namespace
{
// Array indices written for one element, outermost first; deeper ones are left out.
constexpr int max_written_indices = 10;

// A null parameter gives an empty name. An empty alternative name falls back to the main one, so
// the flag can be passed for a row without an alternative.
QString param_name(const KPARAM* param, int flags)
{
    if (!param)
        return QString();
    if (flags & PVT_ALT_NAME) {
        const QString alternative = param->AlternativeName();
        if (!alternative.isEmpty())
            return alternative;
    }
    return param->Name();
}

// Compares the range itself because QChar::isDigit would also accept the digits of other scripts.
bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A value cell holds nothing at all (never set, or emptied).
bool is_empty_cell(const KVAL& value)
{
    return value.type == KT::UNDEF;
}

// A null integer counts as off, and so does a cell holding anything but a number, so these are
// written in the "-no" form.
bool is_switch_on(const KVAL& value)
{
    switch (value.type) {
    case KT::INT: return value.payload.i != 0 && !value.IsNull();
    case KT::DOUBLE: return value.payload.d != 0;
    default: return false;
    }
}

QString integer_text(const KVAL& value)
{
    if (value.type == KT::UNDEF)
        return QStringLiteral("@noval");
    // A cell that holds no number, under an integer parameter, is written as its plain text
    // without quoting.
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return k_text(value);
    const int32_t number = k_int_or_unset(value);
    if (number == unset_int_marker)
        return QStringLiteral("@noval");
    return QString::number(number);
}

QString real_text(const KVAL& value)
{
    if (value.type == KT::UNDEF)
        return QStringLiteral("@noval");
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return k_text(value);
    const double number = k_real(value);
    // The unset marker is caught before formatting, so an unset real becomes a word and never
    // reaches real_number_text.
    if (number == unset_double_marker)
        return QStringLiteral("@noval");
    return real_number_text(number);
}

QString text_value_text(const KPARAM* param, const KVAL& value)
{
    // Empty is tested before null so that the two keep different words. Both words go out bare,
    // while a real text reading "@null" is quoted by quote_value_text unless the parameter takes a
    // name.
    if (is_empty_cell(value))
        return QStringLiteral("@noval");
    if (value.IsNull())
        return QStringLiteral("@null");
    return quote_value_text(param, k_text(value));
}

// The command text of an action taken as written: a call in parentheses, the value of a
// one-cell expression as a value; else nothing readable.
QString given_action_text(const ACTION* action, int flags)
{
    QString text;
    // Only a single-cell expression holding a number or a text is written as a plain value; longer
    // expressions and other cell types go on to action_to_text.
    if (action->Kind() == ACTION::EXPRESSION && action->count == 1 && action->values) {
        const KVAL& only = action->values[0];
        switch (only.type) {
        case KT::INT: return integer_text(only);
        case KT::DOUBLE: return real_text(only);
        case KT::STRING: return quote_value_text(nullptr, k_text(only));
        default: break;
        }
    }
    if (!action_to_text(EXEC_RAW_SEPARATORS, const_cast<ACTION*>(action), text))
        return QString();
    return (flags & PVT_NO_PARENS) ? text : u'(' + text + u')';
}

QString object_value_text(const KVAL& value, int flags)
{
    if (is_empty_cell(value))
        return QStringLiteral("@noval");
    if (value.IsNull())
        return QStringLiteral("@null");
    // A cell that is neither empty nor null but holds no object still gets a word, so payload.obj
    // is read only when the type says it is there.
    if (value.type != KT::OBJ)
        return QStringLiteral("NULL");
    const KOBJ* object = value.payload.obj;
    if (!object || object == KOBJ::no_object)
        return QStringLiteral("@null");
    // The reference is tried first: it names the existing object, whereas command text describes
    // how to create one.
    const QString reference = object_reference_text(object);
    if (!reference.isEmpty())
        return reference;
    if (object->IsKindOf(SERIAL_CLASS_OF(ACTION)))
        return given_action_text(static_cast<const ACTION*>(object), flags);
    // Markers stay raw: the writer of the whole line turns them into blanks and tabs.
    const QString text = object_to_command_text(object, int(EXEC_RAW_SEPARATORS));
    return (flags & PVT_NO_PARENS) ? text : u'(' + text + u')';
}

// The VAR that an element belongs to is its parent VAR; the outermost VAR is held by a
// symbol (its first child) or stands in a frame for a parameter or a local.
QString holder_name(const KNODE* outermost)
{
    const KNODE* parent = outermost->GetParent();
    if (parent && parent->IsKindOf(SERIAL_CLASS_OF(KSYM)))
        return static_cast<const KSYM*>(parent)->name;
    // variable_text takes the empty name as "no reference", and object_value_text then falls back
    // to the object's command text.
    return QString();
}
} // namespace

bool needs_quotes(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return true;
    const QChar first = text[0];
    // A lone "0" passes this test, but "007" and "0.5" are quoted.
    if (n >= 2 && first == u'0')
        return true;
    if (!is_name_char(first.unicode()) && !(first == u'/' && n >= 2 && is_name_start(text[1].unicode())))
        return true;
    // A digit start together with a slash is quoted, as in "3/4"; a colon in second place exempts
    // the text from this test, as in "3:/a".
    if (n >= 2 && is_ascii_digit(first) && text[1] != u':' && text.contains(u'/'))
        return true;
    KVAL cell;
    // The lexer must take the whole text as one word; if it stops before the end, the rest would
    // be read as something else.
    if (lex_word(text, 0, cell) < n)
        return true;
    // Text that reads as a real would come back as a number.
    if (text.contains(u'.') && lex_number(text, 0, cell) == n)
        return true;
    return false;
}

QString quote_value_text(const KPARAM* param, const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    const bool takes_name = param && (param->TypeFlags() & PT_MASK) == PT_NAME;
    // needs_quotes is not asked for these texts; the parameter type alone decides. "$x" stays bare
    // for a PT_NAME parameter and is quoted for a PT_TEXT one or when there is no parameter.
    const bool variable_like = text.startsWith(u'@') || text.startsWith(u'$');
    // An "@" or "$" word would read back as a variable; a name parameter wants it bare.
    if (variable_like ? !takes_name : needs_quotes(text)) {
        FSTRING quoted(text);
        return quoted.Quoted();
    }
    return text;
}

QString choice_value_text(const KPARAM* param, const KVAL& value)
{
    // Built-only actions carry a choice as its keyword already.
    if (value.type == KT::STRING)
        return quote_value_text(param, k_text(value));
    const CHOICE_TABLE_ENTRY* table = param && param->row ? param->row->choices : nullptr;
    const int32_t number = k_int_or_unset(value);
    // The unset marker is ruled out before the lookup, so it is never searched for as a choice
    // value. No table, an unset number and an unlisted number all end as "?".
    const QString keyword = table && number != unset_int_marker ? choice_keyword(table, number) : QString();
    if (keyword.isEmpty())
        return QStringLiteral("?");
    return quote_value_text(param, keyword);
}

QString variable_text(const KOBJ* var)
{
    if (!var || !var->IsKindOf(SERIAL_CLASS_OF(VAR)))
        return QString();
    std::vector<int32_t> indices;
    const KNODE* node = static_cast<const VAR*>(var);
    for (;;) {
        const KNODE* parent = node->GetParent();
        if (!parent || !parent->IsKindOf(SERIAL_CLASS_OF(VAR)))
            break;
        // Indices are gathered from the innermost element outwards. The outermost VAR leaves the
        // loop before this line, so its own index is not collected.
        indices.push_back(static_cast<const VAR*>(node)->index);
        node = parent;
    }
    QString text = holder_name(node);
    if (text.isEmpty())
        return QString();
    const int written = int(std::min<size_t>(indices.size(), max_written_indices));
    // Reads the list backwards to write the outermost index first: for a[2][5] the list is {5, 2},
    // giving "[2]" and then "[5]". With twelve levels the two innermost are dropped.
    for (int i = 0; i < written; ++i)
        text += QStringLiteral("[%1]").arg(indices[indices.size() - 1 - size_t(i)]);
    return text;
}

QString object_reference_text(const KOBJ* object)
{
    if (!object || object == KOBJ::no_object)
        return QString();
    unsigned row_index = 0;
    unsigned element = 0;
    // A system variable binding wins over an ordinary variable that holds the same object.
    if (object->GetSysVarBinding(&row_index, &element))
        return sysvar_reference_text(object);   // runs no stand-in and creates nothing
    const KOBJ* var = object->GetVar();
    if (!var)
        return QString();
    // A record that no longer holds the object names it no more.
    if (var->IsKindOf(SERIAL_CLASS_OF(VAR))) {
        const KVAL& held = static_cast<const VAR*>(var)->value;
        if (held.type != KT::OBJ || held.payload.obj != object)
            return QString();
    }
    return variable_text(var);
}

QString real_number_text(double value)
{
    if (!std::isfinite(value))
        k_error("not a finite number");
    return FSTRING().FormatReal(value);
}

QString param_value_text(const KPARAM* param, const KVAL& value, int flags)
{
    // Without a parameter the value is written by its cell type, and the empty name keeps the
    // prefix out.
    const uint32_t type_flags = param ? param->TypeFlags() : uint32_t(PT_ANY);
    const QString name = param_name(param, flags);
    // Returns before the prefix is built, so PVT_WITH_NAME has no effect on a switch: "grid" gives
    // "-grid" or "-nogrid", never "grid=1".
    if (type_flags & PAR_SWITCH)
        return (is_switch_on(value) ? QStringLiteral("-") : QStringLiteral("-no")) + name;

    QString text;
    if ((flags & PVT_WITH_NAME) && !name.isEmpty())
        text = name + u'=';
    // Tested before the declared type, because an argument taken as written may hold an action
    // even where the row says integer or text.
    if (type_flags & PAR_AS_GIVEN)
        return text + object_value_text(value, flags);

    uint32_t type = type_flags & PT_MASK;
    if (type == PT_ANY) {
        switch (value.type) {
        // A null integer is sent down the object path, where object_value_text writes it as
        // "@null" instead of a number.
        case KT::INT: type = value.IsNull() ? PT_OBJECT : PT_INT; break;
        case KT::DOUBLE: type = PT_REAL; break;
        case KT::STRING: type = PT_TEXT; break;
        case KT::OBJ: type = PT_OBJECT; break;
        case KT::UNDEF: return text + QStringLiteral("@noval");
        default: return text;
        }
    }
    // For a parameter with a definite type, that type picks the writer whatever the cell holds, so
    // each writer copes with foreign cells itself. PT_INVALID leaves just the prefix, if there is
    // one.
    switch (type) {
    case PT_INT: return text + integer_text(value);
    case PT_REAL: return text + real_text(value);
    case PT_CHOICE: return text + choice_value_text(param, value);
    case PT_TEXT:
    case PT_NAME: return text + text_value_text(param, value);
    case PT_OBJECT: return text + object_value_text(value, flags);
    default: return text;
    }
}
