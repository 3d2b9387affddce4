/*
 * Turns the tokens of one command statement into a call record, and then matches the arguments of
 * that record to the parameters of a command. build_kfile_action cuts the tokens at blanks into
 * one cell per name or value, marks the names, and has compound arguments parsed into actions of
 * their own. bind_command_action then works on those cells in two passes: the first notes which
 * parameter each name means, the second walks the parameters in order and copies each supplied
 * value through bind_value. The mark bits set while cutting (keyword, option, list continuation)
 * carry the information between the stages, so the call must be built before it is bound. Once all
 * arguments have been placed, the action's cell array is replaced and its kind changes.
 */
#include "klang/binding.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/parser.h"

#include <QString>
#include <algorithm>
#include <array>
#include <vector>

namespace
{
bool at_end(const KVAL& cell)
{
    // Both an end of statement and an end of text count, so a loop that tests this stops on the
    // last statement of a text as well.
    return cell.type == KT::EOS || cell.type == KT::EOT;
}

bool is_name_cell(const KVAL& cell)
{
    return (cell.marks & (KM_KEYWORD | KM_OPTION)) != 0;
}

uint32_t command_flags(const KCOMMAND* command)
{
    // A null command gives no flags, which lets build_kfile_action run for a command word that is
    // not known yet.
    return command ? command->RowFlags() : 0;
}

bool is_list_param(const KPARAM* param)
{
    return param && (param->TypeFlags() & PAR_LIST) != 0;
}

// Index of the first token from start on that is not a blank (the end included).
int skip_blanks(const KVAL* tokens, int index)
{
    while (tokens[index].type == KT::BLANK)
        ++index;
    return index;
}

// A new EXPRESSION action holding the postfix form of tokens[first, last) and closing
// with an end of statement. The tokens are copied.
ACTION* parse_argument_expression(const KVAL* tokens, int first, int last)
{
    // tokens[last] must exist even though it is not part of the range: its position is read below
    // for the closing cell. Callers pass the index of a blank or of the end token there.
    const int n = last - first;
    std::vector<KVAL> input(size_t(n) + 1);
    for (int i = 0; i < n; ++i)
        k_copy(&tokens[first + i], input[size_t(i)]);
    KVAL& close = input[size_t(n)];
    k_set_token(KT::EOS, close);
    // A closing token without a position borrows that of the first token, so the end cell still
    // points into the source where it can.
    close.pos = tokens[last].pos ? tokens[last].pos : tokens[first].pos;

    int output_count = n + 20;
    KVAL* output = k_new_array(output_count);
    KVAL* end = nullptr;
    // The output array belongs to this function alone, so it has to be freed before a syntax error
    // travels on to the caller.
    try {
        end = ParseExpression(input.data(), output, output_count);
    } catch (...) {
        k_delete_array(output);
        throw;
    }
    // end points one past the last cell written, so the difference is the exact cell count and the
    // action carries no spare cells from the larger work array.
    const int cells = int(end - output);
    auto* action = new ACTION(ACTION::EXPRESSION, cells);
    action->pos = tokens[first].pos;
    for (int i = 0; i < cells; ++i)
        k_move(output[i], action->values[i]);
    k_delete_array(output);
    return action;
}

// The cells of a KFILE action up to and including its end of statement.
int statement_cells(const ACTION* action)
{
    // The end cell is counted: a word, two values and an end of statement give 4. Without an end
    // cell the whole array counts.
    for (int i = 0; i < action->count; ++i)
        if (at_end(action->values[i]))
            return i + 1;
    return action->count;
}

// The cell after position k that a keyword name's value occupies is never positional.
bool is_positional_at(const KVAL* cells, int k)
{
    const KVAL& cell = cells[k];
    if (at_end(cell) || is_name_cell(cell) || (cell.marks & KM_LISTCONT))
        return false;
    // A keyword's value carries no mark of its own and is recognised by the cell before it. This
    // is why the function takes an array and an index rather than a single cell.
    return !(k > 0 && (cells[k - 1].marks & KM_KEYWORD));
}

// The next positional cell index from k on, before limit; -1 when none.
int next_positional_index(const KVAL* cells, int k, int limit)
{
    // An end cell stops the search even when it lies before limit, so limit may reach past the
    // statement.
    for (; k < limit && !at_end(cells[k]); ++k)
        if (is_positional_at(cells, k))
            return k;
    return -1;
}

// What one parameter was given by name.
struct NAMED {
    // A negative value means the parameter has not been named, which is also how a repeated name
    // is detected.
    int cell = -1;     // the keyword's value cell or the option's name cell
    int option = -1;   // -1 not an option; 1 the option by its name; 0 with "no"
};
} // namespace

// ---------------------------------------------------------------------------------------
// Lookup by name

KPARAM* find_param_exact(const KCOMMAND* command, QStringView name)
{
    if (!command || name.isEmpty())
        return nullptr;
    // Parameters are tried in their list order, so the first match wins if two share a name.
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam())
        if (param->Name() == name || (!param->AlternativeName().isEmpty() && param->AlternativeName() == name))
            return param;
    return nullptr;
}

KPARAM* find_param_prefix(const KCOMMAND* command, QStringView name, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    if (!command || name.isEmpty())
        return nullptr;
    KPARAM* candidate = nullptr;
    bool several = false;
    // With parameters `color` and `colormap`, the text `col` fits both and is ambiguous, while
    // `color` returns the first at once. A parameter whose name and alternative name both fit is
    // tested once and so counts as one candidate.
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const QString own = param->Name();
        const QString alternative = param->AlternativeName();
        if (own == name || (!alternative.isEmpty() && alternative == name))
            return param;   // an exact name wins even after candidates
        const bool fits = own.startsWith(name) || (!alternative.isEmpty() && alternative.startsWith(name));
        if (fits) {
            if (candidate && candidate != param)
                several = true;
            else
                candidate = param;
        }
    }
    if (several) {
        if (ambiguous)
            *ambiguous = true;
        return nullptr;
    }
    return candidate;
}

KPARAM* find_param_by_index(const KCOMMAND* command, int index)
{
    return command ? command->ParamByIndex(index) : nullptr;
}

KVAL* next_positional(KVAL* cell)
{
    if (!cell)
        return nullptr;
    // The value of a keyword name follows that name; a lone cell has no name before it.
    for (bool after_keyword = false; !at_end(*cell); ++cell) {
        // The same test as is_positional_at, but the keyword before the cell is remembered in a
        // flag because a bare pointer gives no way to look back safely.
        const bool positional = !is_name_cell(*cell) && !(cell->marks & KM_LISTCONT) && !after_keyword;
        if (positional)
            return cell;
        after_keyword = (cell->marks & KM_KEYWORD) != 0;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The call as written

bool is_single_argument_form(const KCOMMAND* command)
{
    // The flag alone is not enough: a statement command with two parameters, or with one list
    // parameter, still has its arguments split at blanks.
    if (!command || !(command_flags(command) & CMD_STATEMENT))
        return false;
    KPARAM* first = command->FirstParam();
    return first && !first->NextParam() && !is_list_param(first);
}

ACTION* build_kfile_action(KCOMMAND* command, const KVAL* tokens)
{
    if (!tokens)
        throw_program_error(QStringLiteral("kfile_action: no tokens"));
    int token_count = 0;
    int blanks = 0;
    while (!at_end(tokens[token_count])) {
        if (tokens[token_count].type == KT::BLANK)
            ++blanks;
        ++token_count;
    }
    const bool single = is_single_argument_form(command);
    // An upper bound for the cells. A single argument needs at most four: word, keyword name,
    // value and end. Otherwise each blank can introduce a name and a value, and there can be no
    // more cells than tokens plus the end. For `cmd a b=1` there are 7 tokens and 2 blanks, so
    // min(7, 8) = 7 cells are made and 5 are used.
    const int size = single ? 4 : std::min(2 * blanks + 3, token_count + 1);
    // A list-positional command may pass names on to another command, so any string before `=` is
    // accepted as a keyword name, not just a command word.
    const bool any_keyword_name = (command_flags(command) & CMD_LIST_POSITIONAL) != 0;

    // New objects wait on the temporary list until somebody holds them, so an error below
    // leaves nothing behind.
    auto* action = new ACTION(ACTION::KFILE, std::max(size, 2));
    KVAL* cells = action->values;
    const int capacity = action->count;
    action->pos = tokens[0].pos;
    k_copy(&tokens[0], cells[0]);
    int used = 1;
    // Set between a keyword name and its value. While it is set, the next token cannot start
    // another name, so in `x=-y` the `-y` is read as an expression and not as an option.
    bool keyword_waiting = false;

    int i = 1;
    while (true) {
        if (tokens[i].type == KT::BLANK) {
            ++i;
            continue;
        }
        if (at_end(tokens[i]))
            break;
        // Two free cells are required, one for this argument and one kept back for the end of
        // statement written after the loop.
        if (capacity - used < 2)
            k_value_error(tokens[i], "too many KVAL's in kfile_action!!");
        const KVAL& token = tokens[i];
        const KVAL& next = tokens[i + 1];

        // name=value
        if (!keyword_waiting && token.type == KT::STRING && next.type == KT::ASSIGN &&
            (any_keyword_name || is_command_word(token))) {
            // Reading two tokens ahead stays within the statement because the token at i + 1 is
            // `=`, not the end.
            const KVAL& value = tokens[i + 2];
            if (value.type == KT::BLANK || at_end(value))
                k_value_error(value.type == KT::BLANK || value.pos ? value : token, "keyword without value");
            KVAL& cell = cells[used++];
            k_copy(&token, cell);
            cell.marks = uint8_t((cell.marks & ~(KM_OPTION | KM_LISTCONT)) | KM_KEYWORD);
            keyword_waiting = true;
            // Moves past the name and the `=` straight onto the value, which the check above has
            // shown to be neither a blank nor the end.
            i += 2;
            continue;
        }
        // -name
        if (!keyword_waiting && token.type == KT::SUB && is_command_word(next)) {
            const KVAL& after = tokens[i + 2];
            // An option must be followed by a blank or the end, so `-name+1` is an error and is
            // not taken as a negated expression.
            if (after.type != KT::BLANK && !at_end(after))
                k_value_error(after, "unexpected character in boolean");
            KVAL& cell = cells[used++];
            k_copy(&next, cell);
            cell.marks = uint8_t((cell.marks & ~(KM_KEYWORD | KM_LISTCONT)) | KM_OPTION);
            i += 2;
            continue;
        }
        // A simple value: the token stands alone.
        const int lookahead = single ? skip_blanks(tokens, i + 1) : i + 1;
        // In the ordinary form a blank after the token is enough. In the single-argument form the
        // blanks were skipped first, so the token is alone if nothing else follows: `if a` is a
        // simple value, `if a > 1` is an expression.
        const bool alone = tokens[lookahead].type == KT::BLANK || at_end(tokens[lookahead]);
        const bool simple_type =
            token.type == KT::INT || token.type == KT::DOUBLE || token.type == KT::STRING || token.type == KT::OBJ;
        KVAL& cell = cells[used++];
        if (alone && simple_type) {
            k_copy(&token, cell);
            cell.marks &= uint8_t(~(KM_OPTION | KM_KEYWORD | KM_LISTCONT));
            // With a known command the name is left alone here, because bind_value must first see
            // whether the parameter wants the name itself or the variable's value.
            if (!command && is_variable_name(cell))
                resolve_variable(cell);
            i = single ? lookahead : i + 1;
        } else {
            // An expression: to the next blank, or in the single-argument form to the end.
            int last = i;
            // In the ordinary form `cmd a+b c` gives the expression `a+b` and then the value `c`;
            // in the single-argument form the blanks belong to the expression.
            while (!at_end(tokens[last]) && (single || tokens[last].type != KT::BLANK))
                ++last;
            // Trailing blanks of the single-argument form are not part of it.
            int stop = last;
            while (stop > i && tokens[stop - 1].type == KT::BLANK)
                --stop;
            ACTION* expression = parse_argument_expression(tokens, i, stop);
            k_set_object(expression, cell);
            cell.marks = 0;
            // The cell takes the position of the argument's first token, which binding uses to
            // place its error messages.
            cell.pos = token.pos;
            i = last;
        }
        // Reached after a value only; both name branches continue the loop before this point.
        keyword_waiting = false;
    }
    // The end of statement closes the action.
    KVAL& close = cells[used++];
    k_set_token(KT::EOS, close);
    close.pos = tokens[i].pos;

    // The first size was an estimate, so the array is replaced by one of exactly the used length.
    // This keeps count equal to the real number of cells, which bind_command_action relies on for
    // its size check.
    if (used < capacity) {
        KVAL* trimmed = k_new_array(used);
        k_move_array(cells, trimmed, used);
        // The local names cells and close refer to this array and must not be used from here on.
        k_delete_array(action->values);
        action->values = trimmed;
        action->count = used;
    }
    return action;
}

ACTION* kfile_action(KCOMMAND* command, const KVAL* tokens)
{
    // The call is built completely before it is appended, so an argument error adds nothing to the
    // program being compiled.
    return append_action(build_kfile_action(command, tokens));
}

// ---------------------------------------------------------------------------------------
// Binding the call to the command's parameters

void bind_value(const KVAL& source, KVAL& destination, KPARAM* param, const KCOMMAND* command)
{
    if (!param)
        throw_program_error(QStringLiteral("bind_value: no parameter"));
    const uint32_t flags = param->TypeFlags();
    // Works on a copy, so resolving a variable does not change the cell of the call.
    KVAL value(source);
    if ((flags & PT_MASK) != PT_NAME && is_variable_name(value)) {
        // The marks are kept across the lookup because a list of call text still needs to know
        // which cells are names.
        const uint8_t marks = value.marks;
        resolve_variable(value);
        value.marks = marks;
    }
    if (flags & PAR_AS_GIVEN) {
        ACTION* action = nullptr;
        // An argument that was already parsed into an action is used as it is; a plain value, or
        // an object of another class, gets wrapped below.
        if (value.type == KT::OBJ)
            action = static_cast<ACTION*>(k_object_of_class(value, SERIAL_CLASS_OF(ACTION)));
        if (action) {
            k_copy(&value, destination);
        } else {
            // Kept for the command to evaluate when it wants the value.
            action = new ACTION(ACTION::EXPRESSION, 1);
            action->pos = value.pos;
            k_copy(&value, action->values[0]);
            // The parameter index belongs to the outer cell, where it is set at the end of this
            // function, so the inner cell starts with 0.
            action->values[0].param = 0;
            // A keyword or option name keeps its mark inside: `edit` hands such names on
            // to the edited object's command.
            action->values[0].marks &= uint8_t(~KM_LISTCONT);
            const uint32_t position = value.pos;
            k_set_object(action, destination);
            destination.pos = position;
            destination.marks = 0;
        }
        // For commands without the statement flag, the action records the type and the choice list
        // its parameter expects, so they are at hand when the action is evaluated later.
        if (!(command_flags(command) & CMD_STATEMENT)) {
            action->result_type = uint8_t(param_value_type(flags));
            action->param_entry = param->row ? param->row->choices : nullptr;
        }
    } else {
        // Path arguments keep their slashes: paths are POSIX here, and Windows-form paths
        // are translated where files are opened.
        k_copy(&value, destination);
    }
    // The list of a list-positional command is the rest of a call as written (execute
    // binds it to its command again): its keyword and option names keep their marks.
    const bool call_text = (flags & PAR_LIST) && (command_flags(command) & CMD_LIST_POSITIONAL);
    destination.marks &= uint8_t(call_text ? ~KM_LISTCONT : ~(KM_OPTION | KM_KEYWORD | KM_LISTCONT));
    // The index fits into a byte because bind_command_action refuses indexes of max_bound_params
    // (192) or more.
    destination.param = uint8_t(param->Index());
}

ACTION* bind_command_action(KCOMMAND* command, ACTION* action, int /*flags*/)
{
    if (!command || !action)
        throw_program_error(QStringLiteral("bind_command_action: no command or action"));
    // Binding changes the kind, so a second attempt on the same action ends here.
    if (action->Kind() != ACTION::KFILE || !action->values)
        throw_program_error(QStringLiteral("bind_command_action: not a call as written"));

    KVAL* cells = action->values;
    const int n = statement_cells(action);
    // Arguments occupy cells 1 to end - 1. For a word, two values and an end cell, n is 4 and end
    // is 3.
    const int end = at_end(cells[n - 1]) ? n - 1 : n;   // the end-of-statement cell

    std::vector<KPARAM*> params;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        // The named table is indexed directly by parameter index, so the limit has to be checked
        // before any lookup below.
        if (param->Index() >= max_bound_params)
            throw_program_error(QStringLiteral("too many keyword parameters!!"));
        params.push_back(param);
    }
    KPARAM* list_param = nullptr;
    for (KPARAM* param : params)
        if (is_list_param(param)) {
            list_param = param;
            break;
        }

    std::array<NAMED, max_bound_params> named{};
    // Cells from list_start on belong to the list (the list-positional form); end otherwise.
    int list_start = end;
    // The highest parameter index reached while the arguments still followed parameter order. A
    // named parameter above it may not be assigned while positional values are pending. The
    // list-positional form sets it to the maximum, which switches that check off.
    int leading_run = -1;

    if ((command_flags(command) & CMD_LIST_POSITIONAL) && list_param) {
        const int list_index = list_param->Index();
        // Counts the arguments used up by parameters before the list. With the list at index 1 and
        // the values A, B and C, A is counted, B ends the loop, and the list starts at B.
        int taken = 0;
        int k = 1;
        while (k < end) {
            KVAL& cell = cells[k];
            if (is_name_cell(cell)) {
                const bool keyword = (cell.marks & KM_KEYWORD) != 0;
                const QString name = k_text(cell);
                // The lookup is exact here: a shortened or unknown name is no error but the start
                // of the list, since it may be meant for the command inside the list.
                KPARAM* param = find_param_exact(command, name);
                int option = 1;
                if (!param && !keyword && name.startsWith(u"no")) {
                    param = find_param_exact(command, QStringView(name).mid(2));
                    option = 0;
                }
                // A name already given and a keyword naming the list itself also start the list,
                // so repeated names end up in the call text.
                if (!param || named[size_t(param->Index())].cell >= 0 || (keyword && is_list_param(param)))
                    break;
                // Only the parameters before the list count against it; those after it
                // (edit's -relative and all=, execute's -default) are taken wherever they stand.
                const bool before_list = param->Index() < list_index;
                if (before_list && taken >= list_index)
                    break;
                if (before_list)
                    ++taken;
                named[size_t(param->Index())] = keyword ? NAMED{k + 1, -1} : NAMED{k, option};
                k += keyword ? 2 : 1;
                continue;
            }
            if (taken >= list_index)
                break;
            ++taken;
            ++k;
        }
        list_start = k;
        // Positional values before the list go to the parameters in order.
        leading_run = max_bound_params;
    } else {
        // Set after a keyword that names a list parameter: in `files=a b c` the cells b and c are
        // marked as continuations and join that list. The next option or a keyword for another
        // kind of parameter ends it.
        bool list_continues = false;
        bool in_order = true;
        int expected = 0;
        for (int k = 1; k < end; ++k) {
            KVAL& cell = cells[k];
            if (cell.marks & KM_KEYWORD) {
                bool ambiguous = false;
                const QString name = k_text(cell);
                KPARAM* param = find_param_prefix(command, name, &ambiguous);
                if (!param)
                    k_value_error(cell, "%s keyword '%s'=", ambiguous ? "ambiguous" : "undefined", name);
                NAMED& entry = named[size_t(param->Index())];
                if (entry.cell >= 0)
                    k_value_error(cell, "repeated keyword");
                entry = NAMED{k + 1, -1};
                list_continues = is_list_param(param);
                if (in_order && param->Index() == expected) {
                    leading_run = expected++;
                } else {
                    in_order = false;
                }
                ++k;   // the value
                // Clears a mark that an earlier pass over the same cells could have left on the
                // value.
                cells[k].marks &= uint8_t(~KM_LISTCONT);
                continue;
            }
            if (cell.marks & KM_OPTION) {
                bool ambiguous = false;
                const QString name = k_text(cell);
                int option = 1;
                // The full name is tried before the `no` form, so a parameter `north` answers to
                // `-north`. For `-nosave`, if no parameter begins with `nosave`, `save` is found
                // and stored as 0.
                KPARAM* param = find_param_prefix(command, name, &ambiguous);
                if (!param && name.startsWith(u"no")) {
                    bool rest_ambiguous = false;
                    param = find_param_prefix(command, QStringView(name).mid(2), &rest_ambiguous);
                    if (param) {
                        option = 0;
                        ambiguous = false;
                    } else {
                        ambiguous = ambiguous || rest_ambiguous;
                    }
                }
                if (!param)
                    k_value_error(cell, "%s option -'%s'", ambiguous ? "ambiguous" : "undefined", name);
                NAMED& entry = named[size_t(param->Index())];
                if (entry.cell >= 0)
                    k_value_error(cell, "repeated option");
                entry = NAMED{k, option};
                list_continues = false;
                if (in_order && param->Index() == expected)
                    leading_run = expected++;
                else
                    in_order = false;
                continue;
            }
            // A positional value.
            if (list_continues)
                cell.marks |= KM_LISTCONT;
            else
                cell.marks &= uint8_t(~KM_LISTCONT);
            // Follows which parameter this value would fall to, stepping over those already named.
            // Once a name has appeared out of order, the tracking stays off for the rest of the
            // call.
            if (in_order && !list_continues) {
                // A list parameter takes the run; the parameters after it follow the names.
                while (size_t(expected) < params.size() && named[size_t(expected)].cell >= 0)
                    ++expected;
                leading_run = expected;
                // A list keeps expected on itself, because the values that follow belong to it
                // too.
                if (!(size_t(expected) < params.size() && is_list_param(params[size_t(expected)])))
                    ++expected;
            }
        }
    }

    // Assign, in parameter order.
    std::vector<KVAL> result;
    result.reserve(size_t(n) + 1);
    // source refers to the action's cells and not to result, so growth of the vector cannot
    // invalidate it.
    auto take = [&](const KVAL& source, KPARAM* param) {
        result.emplace_back();
        bind_value(source, result.back(), param, command);
    };
    // Moves forward only, so positional values go to the unnamed parameters in the order they were
    // written.
    int cursor = 1;
    for (KPARAM* param : params) {
        const NAMED& entry = named[size_t(param->Index())];
        if (entry.cell >= 0) {
            const int pending = next_positional_index(cells, cursor, list_start);
            // With parameters a, b and c, `1 b=2 3` is accepted: the order holds and c gets 3. In
            // `b=2 1 3` the value 1 goes to a, then 3 is still pending when b is reached, and
            // since b came out of order this is an error.
            if (param->Index() > leading_run && pending >= 0) {
                // The error is placed at whichever of the two arguments stands later in the
                // source.
                const KVAL& at = cells[entry.cell].pos >= cells[pending].pos ? cells[entry.cell] : cells[pending];
                k_value_error(at, "parameter already supplied");
            }
            if (entry.option >= 0) {
                result.emplace_back();
                KVAL& cell = result.back();
                // An option becomes the integer 1 or 0 directly and does not pass through
                // bind_value, as there is no written value to convert.
                k_set_int(entry.option, cell);
                cell.pos = cells[entry.cell].pos;
                cell.param = uint8_t(param->Index());
            } else {
                take(cells[entry.cell], param);
                if (is_list_param(param))
                    for (int k = entry.cell + 1; k < end && (cells[k].marks & KM_LISTCONT); ++k)
                        take(cells[k], param);
            }
            continue;
        }
        if (is_list_param(param)) {
            // True for the list-positional form with text left over: every remaining cell is
            // taken, names included. Moving list_start and cursor to the end then leaves nothing
            // for later parameters to pick up as positional.
            if (list_start < end) {
                for (int k = list_start; k < end; ++k)
                    take(cells[k], param);
                list_start = end;
                cursor = end;
            } else {
                int k = next_positional_index(cells, cursor, end);
                if (k >= 0) {
                    // An ordinary list takes values up to the next name, and later parameters
                    // continue the search from there.
                    for (; k < end && !is_name_cell(cells[k]); ++k)
                        if (is_positional_at(cells, k))
                            take(cells[k], param);
                    cursor = k;
                }
            }
            continue;
        }
        const int k = next_positional_index(cells, cursor, list_start);
        // A parameter with no value left gets no cell, and the following parameters are still
        // visited because they may have been named.
        if (k >= 0) {
            take(cells[k], param);
            cursor = k + 1;
        }
    }
    // Whatever positional value remains found no parameter, so a call with too many values fails
    // instead of losing some.
    const int left = next_positional_index(cells, cursor, list_start);
    if (left >= 0)
        k_value_error(cells[left], "unexpected positional parameter");
    if (int(result.size()) > action->count + 1)
        throw_program_error(QStringLiteral("cmd action bigger than kfile action!!"));

    // Up to this point the action has kept its kind and its cell array, so an error raised above
    // leaves it a call as written. The new cells hold arguments only; the command word and the end
    // of statement are dropped.
    KVAL* bound = k_new_array(int(result.size()));
    for (size_t i = 0; i < result.size(); ++i)
        k_move(result[i], bound[i]);
    k_delete_array(action->values);
    action->values = bound;
    action->count = int(result.size());
    const bool built_in = command->row && command->row->scope == SCOPE_BUILT_IN;
    // The upper four bits stay, so an ACTION_EFFECT mark set earlier survives. A command without a
    // table row is treated as a user command.
    action->kind = uint8_t((action->kind & 0xF0) | (built_in ? ACTION::COMMAND : ACTION::KFUNC));
    const uint32_t result_type = command->row ? command->row->ResultType() : PT_ANY;
    action->result_type = uint8_t(result_type == PT_INVALID ? KT::KVAL : param_value_type(result_type));
    action->param_entry = nullptr;
    action->command = command;
    return action;
}
