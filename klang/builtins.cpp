/*
 * Implements the built-in functions and control commands that K scripts call. A call enters
 * through a glue function, which reads its arguments from a row of cells, hands plain values to
 * the matching cmd_ function or array routine and, where there is a result, writes it over
 * cells[0]. The parameter tables at the end give the order of those cells, so table, glue and
 * error indices must change together. Arrays are trees of VAR nodes found by "$" name, and writers
 * empty the output before filling it. Questions about nodes and protection go to shared hooks
 * installed from outside.
 */
#include "klang/builtins.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/knode.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/macro_files.h"

#include <QStringView>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace
{
// Shared by the whole program. cmd_objinfo tests each member before calling it, so an unset hook
// gives a fallback: an empty name, editable, not hidden, not in the current document.
BUILTIN_HOOKS g_hooks;

// ---- reading bound cells ----

// A text argument; an empty or null cell (a text left at its empty default) is "".
QString text_arg(const KVAL& cell)
{
    // Both kinds of absence are caught before k_string, so a missing argument and an empty one
    // look the same to the callers.
    if (cell.type == KT::UNDEF || cell.IsNull())
        return QString();
    return k_string(cell);
}

using glue::after_list;
using glue::switch_arg;

// The values of a list parameter that starts at cells[first]; an empty list is one empty
// cell, so the parameters after it start at first + max(count, 1).
std::vector<int32_t> int_list(const KVAL* cells, int first, int count)
{
    // count is the number of values really given. With count 0 the placeholder cell is not read
    // and the vector stays empty, which cmd_table takes as "split by delimiters".
    std::vector<int32_t> values;
    values.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        values.push_back(k_int(cells[first + i]));
    return values;
}

// Tests the type alone. A null object is therefore not empty here, although text_arg reads it as
// "".
bool is_empty_cell(const KVAL& cell)
{
    return cell.type == KT::UNDEF;
}

// Characters of text that count as delimiters; an empty text means the default set.
bool is_delimiter(QChar c, QStringView delimiters)
{
    // The default set is put in by the callers, cmd_strparse and parse_table_text, because their
    // defaults differ. An empty set passed here matches nothing.
    return delimiters.contains(c);
}

// ---- array elements ----

VAR* local_record(const QString& name)
{
    // Finds a name in the running frame: first among the program's locals, then among the
    // parameters of the running command, so a local hides a parameter of the same name.
    KFRAME* frame = current_kframe();
    KOBJ* program = frame->Program();
    const KSYM_HOOKS& hooks = ksym_hooks();
    if (program && hooks.program_locals) {
        if (KSYM* symbol = find_in_list(name, hooks.program_locals(program)))
            return symbol_value(symbol);
    }
    // Parameters of the running command ("$name", "$1" ...).
    KOBJ* running = frame->Command();
    // The frame's command may be another kind of object, so its class is checked before the cast.
    if (running && running->IsKindOf(SERIAL_CLASS_OF(KCOMMAND))) {
        // mid(1) drops the leading "$": "$name" is looked up as the parameter "name".
        if (KPARAM* param = find_param_exact(static_cast<KCOMMAND*>(running), QStringView(name).mid(1)))
            return value_of_reference(param);
    }
    // Null is not an error; array_variable goes on to the wider lookup.
    return nullptr;
}

// Writes go through element_of, which is used on arrays that have just been emptied. Reads use
// find_element instead, whose answer may be null.
void set_element_text(VAR* array, int32_t index, const QString& text)
{
    VAR* element = element_of(array, index);
    k_set_string(text, element->value);
}

// The element's cell of a row (itself an element of an array), or null.
const KVAL* element_value(VAR* row, int32_t column)
{
    // A row without this column gives null, which compare_values ranks first and cmd_array_join
    // treats as no match.
    VAR* element = find_element(row, nullptr, column);
    return element ? &element->value : nullptr;
}

// Orders two element values; missing and empty values come first.
int compare_values(const KVAL* a, const KVAL* b)
{
    // A missing element and an element without a value rank alike, so two of them are equal and
    // the next sort key decides between them.
    const bool a_empty = !a || is_empty_cell(*a);
    const bool b_empty = !b || is_empty_cell(*b);
    if (a_empty || b_empty)
        return a_empty == b_empty ? 0 : (a_empty ? -1 : 1);
    // k_compare promotes its operands in place: compare copies.
    KVAL x(*a);
    KVAL y(*b);
    return k_compare(x, y);
}

// ---- number reading ----

bool read_number(const QString& string, KVAL& result)
{
    // Skips blanks and reads one sign here, then leaves the digits to lex_number. For "  -5", at
    // stops on the 5 with negative set, the lexed cell holds 5 and the result becomes -5. On
    // failure result is left untouched.
    int at = 0;
    while (at < string.size() && (string[at] == u' ' || string[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < string.size() && (string[at] == u'-' || string[at] == u'+')) {
        negative = string[at] == u'-';
        ++at;
    }
    KVAL cell;
    const int end = lex_number(string, at, cell);
    // The lexer may yield other kinds of cell; integers and reals alone are accepted as numbers.
    if (end < 0 || (cell.type != KT::INT && cell.type != KT::DOUBLE))
        return false;
    // The type that was read is kept. Integers are negated through k_int_neg, reals by a plain
    // change of sign.
    if (cell.type == KT::INT)
        k_set_int(negative ? k_int_neg(cell.payload.i) : cell.payload.i, result);
    else
        k_set_real(negative ? -cell.payload.d : cell.payload.d, result);
    return true;
}

// ---- choices of parameters ----

int choice_row_count(const CHOICE_TABLE_ENTRY* table)
{
    // A parameter without choices has a null table and counts as zero rows, so choice_row needs no
    // separate case for it beyond its null test.
    return table ? choice_count(table) : 0;
}

// Script indices start at 1: index 1 is the first row of the table. Zero, negative and too large
// indices give null, which the callers turn into "" or 0.
const CHOICE_TABLE_ENTRY* choice_row(const CHOICE_TABLE_ENTRY* table, int32_t index)
{
    if (!table || index < 1 || index > choice_row_count(table))
        return nullptr;
    return table + (index - 1);
}

// A parameter object of a choice parameter: `enum_index`, `enum_name`, `enum_secret`.
int choice_param_valid(KVAL& value, KPARAM*)
{
    // Accepts a parameter whose choices come from a built-in table or from the user's own list,
    // since param_choices looks at both. A return of 1 means valid; otherwise the result of
    // set_param_error is passed on.
    KOBJ* object = k_object_of_class(value, SERIAL_CLASS_OF(KPARAM));
    if (!object || !param_choices(static_cast<KPARAM*>(object)))
        return set_param_error("Choice parameter required");
    return 1;
}

int not_negative_valid(KVAL& value, KPARAM*)
{
    // Looks at integer cells alone; other types pass. cmd_table repeats the test on the converted
    // number, which also covers calls made directly from C++.
    if (value.type == KT::INT && value.payload.i < 0)
        return set_param_error("must not be negative");
    return 1;
}

// ---- table files ----

constexpr int table_line_limit = 1000;

// Builds the full path of a table file. With file "t" and directory "/m" the result is "/m/t" plus
// the macro extension. An absolute file name ignores the directory, and an empty directory means
// the macro folder.
QString table_path(const QString& file, const QString& directory)
{
    FSTRING path(file);
    path.ToPosixPath();
    if (!path.IsAbsolutePath()) {
        FSTRING folder(directory.isEmpty() ? macro_folder() : directory);
        folder.ToPosixPath();
        // The slash is added when the folder lacks one; an empty folder gets none, which would
        // turn a relative name into one at the root.
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';
        path = FSTRING(folder + path);
    }
    // The dot is looked for in the file name alone, so a dotted folder such as "/a.b/t" still gets
    // the extension. The name is taken from a copy, which leaves path whole.
    if (!FSTRING(FSTRING(path).ToFileName()).HasDot())
        path += QString::fromUtf16(macro_file_extension);
    return path;
}

// Accepts CR, LF and CR LF as line ends, even mixed. "a\r\n\nb" gives "a", "" and "b": blank lines
// in the middle are kept.
QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // The LF of a CR LF pair is stepped over, or each such line would be followed by a false
        // empty one.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line end is a line too; a text that ends in a line end adds no empty
    // line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// The delimiter-separated tokens of a line; a token in double quotes loses its quotes
// and may hold delimiters.
QStringList line_tokens(const QString& line, QStringView delimiters)
{
    // Runs of delimiters count as one, so they yield no empty tokens; a pair of quotes with
    // nothing inside does. With blanks as delimiters, a "b c" d"e gives three tokens: a, then b c,
    // then d"e.
    QStringList tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && is_delimiter(line[i], delimiters))
            ++i;
        if (i >= n)
            break;
        // A quote has this meaning only at the start of a token; later in a token it is an
        // ordinary character.
        if (line[i] == u'"') {
            const qsizetype close = line.indexOf(u'"', i + 1);
            // indexOf gives -1 when there is no closing quote. The quote is then kept and the
            // token is read as plain text.
            if (close > i) {
                tokens.append(line.mid(i + 1, close - i - 1));
                // Reading resumes right behind the closing quote, so text that touches it begins a
                // token of its own.
                i = close + 1;
                continue;
            }
        }
        const qsizetype start = i;
        while (i < n && !is_delimiter(line[i], delimiters))
            ++i;
        tokens.append(line.mid(start, i - start));
    }
    return tokens;
}

// The columns of a line at fixed offsets (1-based; negative keeps leading delimiters).
QStringList line_columns(const QString& line, const std::vector<int32_t>& columns, QStringView delimiters)
{
    // Each column runs up to the start of the next one, the last to the end of the line. Columns 1
    // and 6 on "ab   cd" cover offsets 0 to 4 and 5 to 6 and give "ab" and "cd". The columns must
    // ascend by absolute value, which cmd_table checks.
    QStringList values;
    for (size_t k = 0; k < columns.size(); ++k) {
        // Widened to 64 bits before abs, because the smallest 32-bit integer has no positive
        // counterpart.
        const qsizetype start = qsizetype(std::abs(int64_t(columns[k]))) - 1;
        const qsizetype stop =
            k + 1 < columns.size() ? qsizetype(std::abs(int64_t(columns[k + 1]))) - 1 : line.size();
        // Both ends are clamped to the line, so a short line gives empty values and the number of
        // values still equals the number of columns.
        qsizetype from = std::min(start, line.size());
        qsizetype to = std::min(stop, line.size());
        if (columns[k] > 0)
            while (from < to && is_delimiter(line[from], delimiters))
                ++from;
        // Trailing delimiters are removed whatever the sign of the column.
        while (to > from && is_delimiter(line[to - 1], delimiters))
            --to;
        values.append(line.mid(from, to - from));
    }
    return values;
}

// Raises the error against a parameter of the routine, with index counted from 0 as in its
// parameter table.
[[noreturn]] void array_not_found(K_ROUTINE_KEY routine, int index, const char* message)
{
    k_param_error_text(routine, index, QString::fromLatin1(message));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Hooks

void set_builtin_hooks(const BUILTIN_HOOKS& hooks)
{
    // Replaces the whole set. To change one hook, start from a copy of builtin_hooks(), or the
    // others are lost.
    g_hooks = hooks;
}

const BUILTIN_HOOKS& builtin_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// String and conversion functions

int32_t cmd_length(const QString& string)
{
    // Counts UTF-16 units, the same units that cmd_index and cmd_substr use for positions.
    return int32_t(string.size());
}

int32_t cmd_index(const QString& string, const QString& substring, bool last)
{
    // Positions are 1-based so that 0 can mean "not found". "bc" in "abcabc" gives 2, or 5 when
    // last is set.
    const qsizetype at = last ? string.lastIndexOf(substring) : string.indexOf(substring);
    return at < 0 ? 0 : int32_t(at + 1);
}

// position counts from 1. For "abcdef", position 3 and length 2 give "cd", and without a length
// "cdef". A position outside the string gives "" rather than an error.
QString cmd_substr(const QString& string, int32_t position, int32_t length)
{
    if (position < 1 || position > string.size())
        return QStringLiteral("");
    const qsizetype from = position - 1;
    // Tested before the sign of length, so the marker for "no length given" is not taken for a
    // count.
    if (length == unset_int)
        return string.mid(from);
    if (length <= 0)
        return QStringLiteral("");
    // The length is cut to what is left, so asking for too many characters returns the rest of the
    // string.
    return string.mid(from, std::min<qsizetype>(length, string.size() - from));
}

QString cmd_lower(const QString& string)
{
    return string.toLower();
}

QString cmd_upper(const QString& string)
{
    return string.toUpper();
}

void cmd_str2num(const QString& string, KVAL& result)
{
    if (!read_number(string, result))
        k_param_error(cmd_str2num, 0, "String is not a valid number");
}

// Packs the characters into one integer, the first in the highest place: "AB" becomes 0x41 * 256 +
// 0x42 = 16706. An empty string gives 0.
int32_t cmd_str2ascii(const QString& string)
{
    // Four characters fill the 32 bits; a fifth would push the first one out.
    if (string.size() > 4)
        k_param_error(cmd_str2ascii, 0, "String longer than 4 bytes");
    uint32_t value = 0;
    // Only the low 8 bits of each character are kept. With four characters whose first is 0x80 or
    // above, the result is negative.
    for (QChar c : string)
        value = (value << 8) | (c.unicode() & 0xFFu);
    return int32_t(value);
}

QString cmd_ascii2str(int32_t ascii)
{
    // Zero has no non-zero byte to start from, and it is also what cmd_str2ascii gives for an
    // empty string, so it is refused.
    if (ascii == 0)
        k_param_error(cmd_ascii2str, 0, "Binary 0 not supported");
    // Taken as unsigned, so that negative codes unpack by their bit pattern.
    const uint32_t value = uint32_t(ascii);
    QString text;
    bool started = false;
    // Goes from the highest byte down, the reverse of cmd_str2ascii: 16706 gives back "AB".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char16_t byte = char16_t((value >> shift) & 0xFFu);
        // Zero bytes are skipped until the first character; later ones stay in the text.
        if (!started && byte == 0)
            continue;
        started = true;
        text.append(QChar(byte));
    }
    return text;
}

QString cmd_vartype(const KVAL& value)
{
    switch (value.type) {
    case KT::UNDEF: return QStringLiteral("NOVAL");
    // A null value can carry the type INT, so IsNull is what tells "no object" from the number 0.
    case KT::INT: return value.IsNull() ? QStringLiteral("OBJ") : QStringLiteral("INT");
    case KT::DOUBLE: return QStringLiteral("REAL");
    case KT::STRING: return QStringLiteral("STRING");
    case KT::OBJ: return QStringLiteral("OBJ");
    default: return QStringLiteral("");
    }
}

int32_t cmd_integer(const KVAL& value)
{
    return k_int(value);
}

QString cmd_num2str(const KVAL& value)
{
    const QString text = k_text(value);
    // k_text may return a null QString; the script is given an empty text instead.
    return text.isNull() ? QStringLiteral("") : text;
}

int32_t cmd_exists(const KVAL& value)
{
    // A null object or an empty text counts as existing; a cell without a value does not.
    return is_empty_cell(value) ? 0 : 1;
}

// Compares copies, as compare_values does, so the caller's cells keep their own types.
int32_t cmd_equivalent(const KVAL& a, const KVAL& b)
{
    KVAL x(a);
    KVAL y(b);
    return k_equal(x, y) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Introspection

void cmd_objinfo(KOBJ* object, int inquiry, KVAL& result)
{
    // Answers in two passes. The first switch settles name and editable for any object and
    // returns; for the other inquiries it stores the answer of a non-node. The second replaces
    // that answer when the object is a node.
    KNODE* node = object && object->IsKindOf(SERIAL_CLASS_OF(KNODE)) ? static_cast<KNODE*>(object) : nullptr;
    switch (inquiry) {
    case OBJINFO_NAME:
        k_set_string(object && g_hooks.object_name ? g_hooks.object_name(object) : QStringLiteral(""), result);
        // The hook may hand back a null text; the script still gets "".
        if (result.IsNull())
            k_set_string(QStringLiteral(""), result);
        return;
    case OBJINFO_EDITABLE:
        // No object gives a null result, which a script can tell from 0 (protected) and 1
        // (editable).
        if (!object)
            k_set_object(nullptr, result);
        else
            k_set_int(g_hooks.object_is_protected && g_hooks.object_is_protected(object) ? 0 : 1, result);
        return;
    // Without a node these numeric inquiries answer 0, while the relations (parent, next and so
    // on) and unknown inquiries answer with a null object.
    case OBJINFO_ISNODE:
    case OBJINFO_HIERARCHY:
    case OBJINFO_SIBLINGS:
    case OBJINFO_INDEX:
    case OBJINFO_LEVEL: k_set_int(0, result); break;
    default: k_set_object(nullptr, result); break;
    }
    if (!node)
        return;

    // Tells whether the first sibling is hidden, since the sibling count and index leave it out.
    // Nodes without a parent have no parent to ask for a first child, so GetNode supplies it.
    // Without the hook nothing counts as hidden.
    const bool first_hidden = [&] {
        KNODE* first = node->GetParent() ? node->GetParent()->GetFirstChild() : node->GetNode('a', false);
        return first && g_hooks.node_is_hidden && g_hooks.node_is_hidden(first);
    }();
    switch (inquiry) {
    case OBJINFO_ISNODE: k_set_int(1, result); break;
    case OBJINFO_HIERARCHY:
        k_set_int(g_hooks.node_in_current_document && g_hooks.node_in_current_document(node) ? 1 : 0, result);
        break;
    case OBJINFO_PARENT: k_set_object(node->GetParent(), result); break;
    case OBJINFO_NEXT: k_set_object(node->GetNext(), result); break;
    case OBJINFO_PREV: k_set_object(node->GetPrev(), result); break;
    case OBJINFO_CHILD: k_set_object(node->GetFirstChild(), result); break;
    case OBJINFO_LASTCHILD: k_set_object(node->GetLastChild(), result); break;
    case OBJINFO_ROOT: {
        KNODE* root = node;
        while (root->GetParent())
            root = root->GetParent();
        k_set_object(root, result);
        break;
    }
    // Goes back to the first sibling, then counts forward, so the node itself is included. Four
    // siblings with a hidden first one give 3.
    case OBJINFO_SIBLINGS: {
        KNODE* first = node;
        while (first->GetPrev())
            first = first->GetPrev();
        int32_t count = 0;
        for (KNODE* sibling = first; sibling; sibling = sibling->GetNext())
            ++count;
        k_set_int(first_hidden ? count - 1 : count, result);
        break;
    }
    // Counts from 1. Behind a hidden first sibling the second node has index 2 - 1 = 1, and the
    // hidden node itself gets 0.
    case OBJINFO_INDEX: {
        int32_t index = 1;
        for (KNODE* sibling = node->GetPrev(); sibling; sibling = sibling->GetPrev())
            ++index;
        k_set_int(first_hidden ? index - 1 : index, result);
        break;
    }
    // A node without a parent is at level 1, its children at level 2.
    case OBJINFO_LEVEL: {
        int32_t level = 1;
        for (KNODE* parent = node->GetParent(); parent; parent = parent->GetParent())
            ++level;
        k_set_int(level, result);
        break;
    }
    default: break;
    }
}

QString cmd_objtype(KOBJ* object, bool capitalize)
{
    // KOBJ::no_object is a marker for "nothing" and is treated like null, not asked for its class.
    if (!object || object == KOBJ::no_object)
        return QStringLiteral("");
    const QString name = object->GetClassName();
    return capitalize ? name : name.toLower();
}

KOBJ* cmd_cmd(const QString& name)
{
    // An unknown name, or a missing command index, gives null. A script can use this to test for a
    // command, while cmd_param raises an error.
    return command_index() ? find_command(name) : nullptr;
}

KPARAM* cmd_param(const QString& command_name, const QString& param_name)
{
    KCOMMAND* command = command_index() ? find_command(command_name) : nullptr;
    if (!command)
        k_param_error(cmd_param, 0, "Not a command name");
    bool ambiguous = false;
    // The name may be shortened as long as it fits one parameter; ambiguous then chooses which
    // message the error carries.
    KPARAM* param = find_param_prefix(command, param_name, &ambiguous);
    if (!param)
        k_param_error(cmd_param, 1, ambiguous ? "Ambiguous parameter name" : "Not a parameter name");
    return param;
}

const CHOICE_TABLE_ENTRY* param_choices(const KPARAM* param)
{
    if (!param)
        return nullptr;
    // The parameter's built-in table wins; the hook for user choice lists is asked only when there
    // is none. Null means the parameter has no choices, which choice_param_valid relies on.
    if (const CHOICE_TABLE_ENTRY* table = param_choice_table(param))
        return table;
    // A user parameter with a choice list of its own (any declared type).
    if (call_args_hooks().user_choice_table)
        return call_args_hooks().user_choice_table(param);
    return nullptr;
}

// Turns a keyword into its 1-based place in the table: the third row gives 3. With maximum set,
// the keyword is ignored and the number of rows is returned.
int32_t cmd_enum_index(KPARAM* param, const QString& keyword, bool maximum)
{
    const CHOICE_TABLE_ENTRY* table = param_choices(param);
    if (maximum)
        return choice_row_count(table);
    bool ambiguous = false;
    const CHOICE_TABLE_ENTRY* row = find_param_choice(table, keyword, &ambiguous);
    // Both an unknown and an ambiguous keyword end here when no row is returned; the difference is
    // not reported.
    if (!row)
        return -1;
    return int32_t(row - table) + 1;
}

QString cmd_enum_name(KPARAM* param, int32_t index, bool long_form)
{
    // An index out of range gives "" instead of an error.
    const CHOICE_TABLE_ENTRY* row = choice_row(param_choices(param), index);
    if (!row)
        return QStringLiteral("");
    if (long_form)
        return choice_label(row);
    // A row may have no keyword, and its pointer is then null.
    return row->keyword ? QString::fromUtf16(row->keyword) : QStringLiteral("");
}

int32_t cmd_enum_secret(KPARAM* param, int32_t index)
{
    const CHOICE_TABLE_ENTRY* row = choice_row(param_choices(param), index);
    return row && (row->flags & CHOICE_SECRET) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Control

void cmd_exit()
{
    // Only marks the frame and returns. The bottom frame is left alone, and so is a frame whose
    // exit option is KF_EXIT_END.
    KFRAME* frame = current_kframe();
    if (frame == bottom_kframe() || frame->ExitOption() == KF_EXIT_END)
        return;
    // The queued action is dropped along with setting the stop flag, so the frame has no next
    // action left.
    frame->next_action = nullptr;
    frame->flags |= KF_STOP;
}

void cmd_exit_option(int option, bool local, bool force)
{
    KFRAME* frame = current_kframe();
    // Options are ranked by value. An equal or weaker one changes nothing, not even the local
    // flag, unless force is set.
    if (frame->ExitOption() >= option && !force)
        return;
    frame->SetExitOption(option);
    // The flag is set or cleared each time the option changes, so it always describes the option
    // now in force.
    if (local)
        frame->flags |= KF_LOCAL_OPTION;
    else
        frame->flags &= ~KF_LOCAL_OPTION;
}


// Runs or learns a command given as an object or by name, by building the action that a written
// call would have produced. Without learn the command has not yet run when this returns; it waits
// in a new frame.
void cmd_execute(const KVAL& command_value, const KVAL* values, int count, bool use_defaults, bool learn)
{
    KCOMMAND* command = nullptr;
    if (command_value.type == KT::OBJ)
        command = static_cast<KCOMMAND*>(k_object_of_class(command_value, SERIAL_CLASS_OF(KCOMMAND)));
    else if (command_value.type == KT::STRING && command_index())
        command = find_command(k_string(command_value));
    if (!command)
        k_param_error(cmd_execute, 0, "Command required");

    // The call as written: the command's name, the values, the end of the statement.
    KPTR<ACTION> action(new ACTION(ACTION::KFILE, count + 2));
    // Slot 0 holds the name and the last slot the end token. Two values make four slots: name,
    // value 1, value 2, EOS, hence the size count + 2.
    k_set_string(command->Name(), action->values[0]);
    for (int i = 0; i < count; ++i) {
        k_copy(&values[i], action->values[i + 1]);
        // The number copied along with the cell belongs to the execute call itself; it is cleared
        // before bind_command_action binds the values to the new command.
        action->values[i + 1].param = 0;
    }
    k_set_token(KT::EOS, action->values[count + 1]);
    // The new action takes the source position of the running one, or 0 when none is running.
    action->pos = current_kframe()->running_action ? current_kframe()->running_action->pos : 0;
    bind_command_action(command, action.get());
    action->kind |= ACTION_EFFECT;
    if (!use_defaults)
        action->kind |= 0x20;   // arguments not given take the values last used

    // Learning is done at once through exec_command and pushes no frame.
    if (learn) {
        exec_command(EXEC_BY_ACTION | EXEC_LEARN_ALWAYS, nullptr, action.get());
        return;
    }
    // The action runs next, in a frame of its own; the caller's result holds it until then.
    KFRAME* caller = current_kframe();
    // caller has to be read before this push, since current_kframe() then means the new frame. The
    // object is stored in the caller's result because the local pointer lets go of the action on
    // return.
    KFRAME* frame = kframe_push();
    k_set_object(action.get(), caller->result);
    frame->next_action = action.get();
}

void glue_execute(KVAL* cells, int list_count)
{
    // The list lies between the command and the two switches. Three values fill cells 1 to 3 and
    // put the switches in 4 and 5; an empty list still takes cell 1, so they are in 2 and 3.
    const int rest = after_list(1, list_count);
    cmd_execute(cells[0], cells + 1, list_count, switch_arg(cells[rest]), switch_arg(cells[rest + 1]));
}

// ---------------------------------------------------------------------------------------
// Arrays

VAR* array_variable(const QString& name, bool create)
{
    // Resolves a "$" name to its record, nearest scope first: locals and parameters of the frame,
    // then find_variable, then a new symbol if create is set. A lone "$" or a name without it
    // gives null.
    if (name.size() < 2 || name[0] != u'$')
        return nullptr;
    if (VAR* record = local_record(name))
        return record;
    if (KOBJ* found = find_variable(name)) {
        // A symbol has a record of its own; any other object found is followed as a reference to
        // its value.
        if (found->IsKindOf(SERIAL_CLASS_OF(KSYM)))
            return symbol_value(static_cast<KSYM*>(found));
        return value_of_reference(found);
    }
    if (!create)
        return nullptr;
    // Made while running: no program can number it among its locals any more.
    KSYM* symbol = insert_symbol(name, KSCOPE_TEMPORARY);
    return symbol ? symbol->Var() : nullptr;
}

// Detaches the elements but keeps the array's own record, so pointers to the array stay valid.
// Null is accepted.
void empty_array(VAR* array)
{
    if (array)
        array->DetachChildren();
}

// Sorts indices, not values: the key arrays stay as they are. Keys "c", "a", "b" with count 3 put
// 2, 3, 1 in result. Unused keys are null.
void sort_array_indices(int32_t count, VAR* result, VAR* const keys[3], const int directions[3])
{
    std::vector<int32_t> order(size_t(std::max(count, 0)));
    // The indices start at 1, like the array elements they point to.
    std::iota(order.begin(), order.end(), 1);
    auto key_of = [&](int k, int32_t index) -> const KVAL* {
        VAR* element = find_element(keys[k], nullptr, index);
        return element ? &element->value : nullptr;
    };
    // Stable, so elements equal in all the keys keep their original order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        for (int k = 0; k < 3; ++k) {
            if (!keys[k])
                continue;
            // A negative direction flips the sign of the comparison, so missing values, which come
            // first when ascending, come last when descending.
            const int c = compare_values(key_of(k, a), key_of(k, b)) * (directions[k] < 0 ? -1 : 1);
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    // Emptied only after the sort has read the keys, so the result may be one of the key arrays.
    empty_array(result);
    for (int32_t i = 0; i < count; ++i) {
        cancel_check();
        k_set_int(order[size_t(i)], element_of(result, i + 1)->value);
    }
}

// Stores the tokens as elements 1, 2, ... and returns their number: " a  b " gives 2. Quotes have
// no special meaning here, unlike in line_tokens.
int32_t cmd_strparse(const QString& input, VAR* output, const QString& delimiter)
{
    // A line feed is in this default set because the input may hold several lines; tables are
    // already split into lines.
    const QString delimiters = delimiter.isEmpty() ? QStringLiteral(" \t\n") : delimiter;
    empty_array(output);
    int32_t n = 0;
    qsizetype i = 0;
    while (i < input.size()) {
        while (i < input.size() && is_delimiter(input[i], delimiters))
            ++i;
        const qsizetype start = i;
        while (i < input.size() && !is_delimiter(input[i], delimiters))
            ++i;
        // No characters are left when the input ends in delimiters; without this test an empty
        // token would be added.
        if (i > start)
            set_element_text(output, ++n, input.mid(start, i - start));
    }
    return n;
}

// Reads rows from text in three steps: find the line that starts with begin, skip after more
// lines, then take rows until a line starts with end or the text runs out. Row r and value c are
// stored as element c of element r.
int32_t parse_table_text(const QString& text, VAR* output, const QString& begin, int32_t after, const QString& end,
                         const std::vector<int32_t>& columns, const QString& delimiter)
{
    const QString delimiters = delimiter.isEmpty() ? QStringLiteral(" \t") : delimiter;
    empty_array(output);
    const QStringList lines = split_lines(text);
    qsizetype at = 0;
    auto check_length = [](const QString& line) {
        // Lines of 1000 characters or more are refused. The test covers lines searched for begin
        // and lines read as rows, not those skipped through after.
        if (line.size() >= table_line_limit)
            k_command_error(cmd_table, "Line too long in K program");
    };
    if (!begin.isEmpty()) {
        while (at < lines.size()) {
            check_length(lines[at]);
            // The increment moves past the matching line, so reading starts behind it. The match
            // is tested first, so a begin line that is the last line leaves the search normally,
            // with no rows behind it.
            if (lines[at++].startsWith(begin))
                break;
            if (at == lines.size())
                return 0;   // no line begins the table
        }
    }
    // With the begin line at index 2 and after 1, at goes from 3 to 4. It may pass the last line;
    // the loop below then reads nothing.
    at += std::max(after, 0);
    int32_t rows = 0;
    for (; at < lines.size(); ++at) {
        const QString& line = lines[at];
        check_length(line);
        if (!end.isEmpty() && line.startsWith(end))
            break;
        // An empty line takes no row number. A line made of delimiters alone does.
        if (line.isEmpty())
            continue;
        cancel_check();
        const QStringList values = columns.empty() ? line_tokens(line, delimiters)
                                                   : line_columns(line, columns, delimiters);
        VAR* row = element_of(output, ++rows);
        for (qsizetype c = 0; c < values.size(); ++c)
            set_element_text(row, int32_t(c + 1), values[c]);
    }
    return rows;
}

int32_t cmd_table(VAR* output, const QString& file, const QString& begin, int32_t after, const QString& end,
                  const std::vector<int32_t>& columns, const QString& delimiter, const QString& directory)
{
    // All argument checks come before the output array is emptied, so a refused call leaves its
    // old contents.
    if (after < 0)
        k_param_error(cmd_table, 3, "must not be negative");
    for (size_t k = 0; k < columns.size(); ++k) {
        if (columns[k] == 0)
            k_param_error(cmd_table, 5, "columns start with 1, not 0");
        // Compared by absolute value, as the sign only controls trimming: 1, -10, 20 passes and 5,
        // -5 does not. line_columns needs the order because each column ends where the next
        // begins.
        if (k > 0 && std::abs(int64_t(columns[k])) <= std::abs(int64_t(columns[k - 1])))
            k_param_error(cmd_table, 5, "non-ascending column value");
    }
    const QString path = table_path(file, directory);
    QString text;
    // An empty name is refused here because table_path would still build a path from the folder
    // and the extension.
    if (file.isEmpty() || !read_macro_file(path, text))
        k_param_error_s(cmd_table, 1, "Cannot read the file '%s'", path);
    return parse_table_text(text, output, begin, after, end, columns, delimiter);
}

// Pairs the rows of two arrays whose key columns are equal. The output follows the order of
// array1, and within one of its rows the order of array2; a row without a partner yields nothing.
int32_t cmd_array_join(VAR* output, VAR* array1, VAR* array2, int32_t col1, int32_t col2,
                       const std::vector<int32_t>& outlist, bool first)
{
    // outlist is read as pairs of array number and column, so an odd count would leave a column
    // out. The pairs are checked before the output is emptied.
    if (outlist.size() % 2 != 0)
        k_param_error(cmd_array_join, 5, "Must be in pairs");
    for (size_t k = 0; k < outlist.size(); k += 2)
        if (outlist[k] != 1 && outlist[k] != 2)
            k_param_error(cmd_array_join, 5, "Array number must be 1 or 2");
    // Happens before the inputs are read, so output must be a different array from array1 and
    // array2.
    empty_array(output);
    int32_t rows = 0;
    for (KNODE* a = array1->GetFirstChild(); a; a = a->GetNext()) {
        if (!a->IsKindOf(SERIAL_CLASS_OF(VAR)))
            continue;
        auto* row1 = static_cast<VAR*>(a);
        const KVAL* key1 = element_value(row1, col1);
        for (KNODE* b = array2->GetFirstChild(); b; b = b->GetNext()) {
            if (!b->IsKindOf(SERIAL_CLASS_OF(VAR)))
                continue;
            cancel_check();
            auto* row2 = static_cast<VAR*>(b);
            const KVAL* key2 = element_value(row2, col2);
            // A missing key matches nothing, not even another missing key.
            if (!key1 || !key2)
                continue;
            // Fresh copies for each pair keep the comparison from changing the type of a key that
            // is compared again with later rows.
            KVAL x(*key1);
            KVAL y(*key2);
            if (!k_equal(x, y))
                continue;
            VAR* joined = element_of(output, ++rows);
            // The pair number gives the output column. The list 1, 2, 2, 1 puts column 2 of the
            // first array in element 1 (k = 0) and column 1 of the second in element 2 (k = 2).
            for (size_t k = 0; k + 1 < outlist.size(); k += 2) {
                const KVAL* value = element_value(outlist[k] == 1 ? row1 : row2, outlist[k + 1]);
                VAR* element = element_of(joined, int32_t(k / 2 + 1));
                // The element is made even when the source has no value, so it stays in place
                // without one.
                if (value)
                    k_copy(value, element->value);
            }
            // Ends the search for this row of array1 only; the next row starts again at the top of
            // array2.
            if (first)
                break;
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------
// Glue

void glue_length(KVAL* cells, int)
{
    // As in the other glue functions, the arguments are read before the result is stored, because
    // cells[0] serves as both first argument and result.
    k_set_int(cmd_length(text_arg(cells[0])), cells[0]);
}

void glue_index(KVAL* cells, int)
{
    k_set_int(cmd_index(text_arg(cells[0]), text_arg(cells[1]), switch_arg(cells[2])), cells[0]);
}

void glue_substr(KVAL* cells, int)
{
    // An empty cell is turned into the marker that cmd_substr reads as "to the end of the string".
    const int32_t length = is_empty_cell(cells[2]) ? unset_int : k_int_or_unset(cells[2]);
    k_set_string(cmd_substr(text_arg(cells[0]), k_int(cells[1]), length), cells[0]);
}

void glue_lower(KVAL* cells, int)
{
    k_set_string(cmd_lower(text_arg(cells[0])), cells[0]);
}

void glue_upper(KVAL* cells, int)
{
    k_set_string(cmd_upper(text_arg(cells[0])), cells[0]);
}

void glue_integer(KVAL* cells, int)
{
    k_set_int(cmd_integer(cells[0]), cells[0]);
}

void glue_str2num(KVAL* cells, int)
{
    // The number is built aside and moved in afterwards, so cells[0] keeps its argument if the
    // conversion raises an error.
    KVAL result;
    cmd_str2num(text_arg(cells[0]), result);
    k_move(result, cells[0]);
}

void glue_num2str(KVAL* cells, int)
{
    k_set_string(cmd_num2str(cells[0]), cells[0]);
}

void glue_str2ascii(KVAL* cells, int)
{
    k_set_int(cmd_str2ascii(text_arg(cells[0])), cells[0]);
}

void glue_ascii2str(KVAL* cells, int)
{
    k_set_string(cmd_ascii2str(k_int(cells[0])), cells[0]);
}

void glue_vartype(KVAL* cells, int)
{
    k_set_string(cmd_vartype(cells[0]), cells[0]);
}

void glue_objinfo(KVAL* cells, int)
{
    // The object comes from cells[0], so the answer is built in a separate cell until the inquiry
    // is finished.
    KVAL result;
    cmd_objinfo(k_object_or_null(cells[0]), k_int(cells[1]), result);
    k_move(result, cells[0]);
}

void glue_objtype(KVAL* cells, int)
{
    // The object is optional; an empty cell is passed on as null and gives "".
    KOBJ* object = is_empty_cell(cells[0]) ? nullptr : k_object_or_null(cells[0]);
    k_set_string(cmd_objtype(object, switch_arg(cells[1])), cells[0]);
}

void glue_exists(KVAL* cells, int)
{
    k_set_int(cmd_exists(cells[0]), cells[0]);
}

void glue_equivalent(KVAL* cells, int)
{
    k_set_int(cmd_equivalent(cells[0], cells[1]), cells[0]);
}

void glue_cmd(KVAL* cells, int)
{
    k_set_object(cmd_cmd(text_arg(cells[0])), cells[0]);
}

void glue_param(KVAL* cells, int)
{
    KPARAM* param = cmd_param(text_arg(cells[0]), text_arg(cells[1]));
    k_set_object(param, cells[0]);
    // The parameter itself, not a reference to its argument value.
    cells[0].flags |= KV_PLAIN_OBJ;
}

namespace
{
KPARAM* param_arg(const KVAL& cell)
{
    // k_object_of_class is asked for this class, which is what the cast relies on.
    return static_cast<KPARAM*>(k_object_of_class(cell, SERIAL_CLASS_OF(KPARAM)));
}
} // namespace

void glue_enum_index(KVAL* cells, int)
{
    k_set_int(cmd_enum_index(param_arg(cells[0]), text_arg(cells[1]), switch_arg(cells[2])), cells[0]);
}

void glue_enum_name(KVAL* cells, int)
{
    k_set_string(cmd_enum_name(param_arg(cells[0]), k_int(cells[1]), switch_arg(cells[2])), cells[0]);
}

void glue_enum_secret(KVAL* cells, int)
{
    k_set_int(cmd_enum_secret(param_arg(cells[0]), k_int(cells[1])), cells[0]);
}

void glue_exit_option(KVAL* cells, int)
{
    cmd_exit_option(k_int(cells[0]), switch_arg(cells[1]), switch_arg(cells[2]));
}

void glue_sort(KVAL* cells, int)
{
    const int32_t count = k_int(cells[0]);
    if (count < 1)
        k_param_error(sort_array_indices, 0, "Nothing to sort");
    // The result array is made if it does not exist, while the key arrays must already be there.
    VAR* result = array_variable(text_arg(cells[1]), true);
    if (!result)
        k_param_error(sort_array_indices, 1, "Result array not found");
    static const char* const missing[3] = {"Primary key array not found", "Secondary key array not found",
                                           "Tertiary key array not found"};
    VAR* keys[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k) {
        const QString name = text_arg(cells[2 + k]);
        // The second and third keys may be left blank. A blank first key goes on to
        // array_variable, which gives null for it, and so ends in the error below. A third key
        // works without a second, as the sort skips null keys.
        if (k > 0 && name.isEmpty())
            continue;
        keys[k] = array_variable(name, false);
        // 2 + k is the row of the key in sort_params: key1 is parameter 2, counted from 0.
        if (!keys[k])
            array_not_found(k_routine_key(sort_array_indices), 2 + k, missing[k]);
    }
    const int directions[3] = {k_int(cells[5]), k_int(cells[6]), k_int(cells[7])};
    sort_array_indices(count, result, keys, directions);
}

void glue_strparse(KVAL* cells, int)
{
    VAR* output = array_variable(text_arg(cells[1]), true);
    if (!output)
        k_param_error(cmd_strparse, 1, "Result array not found");
    k_set_int(cmd_strparse(text_arg(cells[0]), output, text_arg(cells[2])), cells[0]);
}

void glue_table(KVAL* cells, int list_count)
{
    VAR* output = array_variable(text_arg(cells[0]), true);
    if (!output)
        k_param_error(cmd_table, 0, "Result array not found");
    // With three columns in cells 5 to 7, the delimiter is in cell 8 and the directory in 9;
    // without columns they are in 6 and 7.
    const int rest = after_list(5, list_count);
    const int32_t rows = cmd_table(output, text_arg(cells[1]), text_arg(cells[2]), k_int(cells[3]),
                                   text_arg(cells[4]), int_list(cells, 5, list_count), text_arg(cells[rest]),
                                   text_arg(cells[rest + 1]));
    k_set_int(rows, cells[0]);
}

void glue_array_join(KVAL* cells, int list_count)
{
    VAR* arrays[3];
    for (int k = 0; k < 3; ++k) {
        // Only the output, at k = 0, is made when missing; the two inputs must exist. k is also
        // the parameter index for the error.
        arrays[k] = array_variable(text_arg(cells[k]), k == 0);
        if (!arrays[k])
            k_param_error(cmd_array_join, k, "Array not found");
    }
    const int rest = after_list(5, list_count);
    const int32_t rows = cmd_array_join(arrays[0], arrays[1], arrays[2], k_int(cells[3]), k_int(cells[4]),
                                        int_list(cells, 5, list_count), switch_arg(cells[rest]));
    k_set_int(rows, cells[0]);
}

// ---------------------------------------------------------------------------------------
// Parameter rows of the functions in the macro and system table

namespace
{
// Short names for the flag combinations in the rows below. The tables carry no count: the row with
// LAST closes them, so a row added at the end must take the flag over from the one before.
constexpr uint32_t TEXT = PT_TEXT;
constexpr uint32_t TEXT_EMPTY = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t NAME = PT_NAME;
constexpr uint32_t NAME_EMPTY = PT_NAME | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
// A switch is an integer with a constant default, taken from the PARAM_DEFAULT entry of its row.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t ANY = PT_ANY;
constexpr uint32_t ANY_OPTIONAL = PT_ANY | PAR_OPTIONAL;
constexpr uint32_t OBJECT = PT_OBJECT;
constexpr uint32_t LAST = PAR_LAST;
constexpr PARAM_DEFAULT EMPTY_TEXT(u"");
} // namespace

// clang-format off
const CHOICE_TABLE_ENTRY exit_option_choices[] = {
    {u"error", KF_EXIT_ERROR, nullptr, 0},
    {u"cancel", KF_EXIT_CANCEL, nullptr, 0},
    {u"exit", KF_EXIT_EXIT, nullptr, 0},
    {u"end", KF_EXIT_END, nullptr, CHOICE_LAST},
};

// The second field is the value that cmd_objinfo switches on, so a new keyword needs a case there
// as well. CHOICE_LAST closes the table.
const CHOICE_TABLE_ENTRY objinfo_choices[] = {
    {u"isnode", OBJINFO_ISNODE, nullptr, 0},
    {u"hierarchy", OBJINFO_HIERARCHY, nullptr, 0},
    {u"parent", OBJINFO_PARENT, nullptr, 0},
    {u"next", OBJINFO_NEXT, nullptr, 0},
    {u"prev", OBJINFO_PREV, nullptr, 0},
    {u"child", OBJINFO_CHILD, nullptr, 0},
    {u"lastchild", OBJINFO_LASTCHILD, nullptr, 0},
    {u"root", OBJINFO_ROOT, nullptr, 0},
    {u"siblings", OBJINFO_SIBLINGS, nullptr, 0},
    {u"index", OBJINFO_INDEX, nullptr, 0},
    {u"level", OBJINFO_LEVEL, nullptr, 0},
    {u"name", OBJINFO_NAME, nullptr, 0},
    {u"editable", OBJINFO_EDITABLE, nullptr, CHOICE_LAST},
};

// The values are signs: sort_array_indices reverses its comparison for a negative one.
const CHOICE_TABLE_ENTRY sort_direction_choices[] = {
    {u"ascending", 1, nullptr, 0},
    {u"descending", -1, nullptr, CHOICE_LAST},
};

const PARAMETER_TABLE_ENTRY length_params[] = {
    {u"string", u"String", TEXT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY index_params[] = {
    {u"string", u"String to search", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"substring", u"Sub-string to find", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"last", u"Find the last occurrence", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The default for length comes from a function, so that leaving it out can mean "the rest of the
// string" rather than a fixed number.
const PARAMETER_TABLE_ENTRY substr_params[] = {
    {u"string", u"String", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"position", u"Position of the first character (from 1)", INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"length", u"Number of characters", INT | LAST, nullptr, nullptr, param_default_unset_int, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY case_params[] = {
    {u"string", u"String", TEXT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY integer_params[] = {
    {u"expression", u"Expression", ANY | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// Takes any value, not just text; the glue function converts it to text before it is read as a
// number.
const PARAMETER_TABLE_ENTRY str2num_params[] = {
    {u"string", u"String", ANY | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY num2str_params[] = {
    {u"number", u"Number", ANY | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY str2ascii_params[] = {
    {u"string", u"String (up to 4 characters)", TEXT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY ascii2str_params[] = {
    {u"ascii", u"ASCII code", INT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// Optional, so that a variable without a value reaches cmd_vartype and is answered with "NOVAL"
// instead of being refused.
const PARAMETER_TABLE_ENTRY vartype_params[] = {
    {u"variable", u"Variable", ANY_OPTIONAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY objinfo_params[] = {
    {u"object", u"Object", OBJECT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"function", u"Information wanted", CHOICE | LAST, nullptr, objinfo_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY objtype_params[] = {
    {u"object", u"Object", OBJECT | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"capitalize", u"Capitalize the type name", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY exists_params[] = {
    {u"variable", u"Variable", ANY_OPTIONAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// Both are optional, so variables without a value can be compared too.
const PARAMETER_TABLE_ENTRY equivalent_params[] = {
    {u"variable1", u"First variable", ANY_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"variable2", u"Second variable", ANY_OPTIONAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY cmd_params[] = {
    {u"cmd_name", u"Command name", TEXT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY param_params[] = {
    {u"cmd_name", u"Command name", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"param_name", u"Parameter name", TEXT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// choice_param_valid turns away parameters without choices, so the functions behind the three enum
// tables normally find a choice table.
const PARAMETER_TABLE_ENTRY enum_index_params[] = {
    {u"param_obj", u"PARAM object", OBJECT, choice_param_valid, nullptr, nullptr, {}, kclass_code("parm"), nullptr, nullptr},
    {u"keyword", u"Keyword", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"maximum", u"Return the number of choices", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY enum_name_params[] = {
    {u"param_obj", u"PARAM object", OBJECT, choice_param_valid, nullptr, nullptr, {}, kclass_code("parm"), nullptr, nullptr},
    {u"index", u"Index of the choice (from 1)", INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"long", u"Return the description", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY enum_secret_params[] = {
    {u"param_obj", u"PARAM object", OBJECT, choice_param_valid, nullptr, nullptr, {}, kclass_code("parm"), nullptr, nullptr},
    {u"index", u"Index of the choice (from 1)", INT | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY exit_option_params[] = {
    {u"option", u"When to stop", CHOICE, nullptr, exit_option_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"local", u"Only for this macro", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"force", u"Even when a stronger option is in force", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The list sits in the middle, so the cells of default and learn move with its length;
// glue_execute finds them through after_list.
const PARAMETER_TABLE_ENTRY execute_params[] = {
    {u"command", u"Command name or COMMAND object", ANY, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"params", u"Parameters of the command", ANY | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"default", u"Parameters not given take their defaults", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"learn", u"Learn the command instead of running it", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The order is fixed by glue_sort, which reads keys from cells 2 to 4 and directions from 5 to 7.
// The directions default to 1, ascending.
const PARAMETER_TABLE_ENTRY sort_params[] = {
    {u"count", u"Number of elements", INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"result", u"Array receiving the sorted indices", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"key1", u"Primary key array", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"key2", u"Secondary key array", NAME_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"key3", u"Tertiary key array", NAME_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"dir1", u"Primary direction", CHOICE, nullptr, sort_direction_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"dir2", u"Secondary direction", CHOICE, nullptr, sort_direction_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"dir3", u"Tertiary direction", CHOICE | LAST, nullptr, sort_direction_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY strparse_params[] = {
    {u"input", u"String to parse", TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"output", u"Array receiving the tokens", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"delimiter", u"Delimiter characters", TEXT_EMPTY | LAST, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
};
// cmd_table reports errors by row number here: 1 for file, 3 for after and 5 for columns. Moving a
// row means changing those numbers and the cell indices in glue_table.
const PARAMETER_TABLE_ENTRY table_params[] = {
    {u"output", u"Array receiving the table", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"file", u"Macro file holding the table", TEXT_EMPTY | PAR_FILE, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"begin", u"Text of the line before the table", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"after", u"Lines to skip after it", INT_CONST, not_negative_valid, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"end", u"Text of the line after the table", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"columns", u"Starting offsets of the columns", INT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"delimiter", u"Delimiter characters", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"directory", u"Folder of the file", TEXT_EMPTY | PAR_DIRECTORY | LAST, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
};
// Without outlist the joined rows are still made and counted, but they hold no elements.
const PARAMETER_TABLE_ENTRY array_join_params[] = {
    {u"output", u"Array receiving the joined rows", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"array1", u"First array", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"array2", u"Second array", NAME, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"col1", u"Column of the first array to match", INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"col2", u"Column of the second array to match", INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"outlist", u"Pairs of array number and column", INT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"first", u"Only the first match in the second array", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// clang-format on
