// The macro and system table's prompts, messages, objects, tree commands and
// diagnostics. Their rows join the table as one block (register_command_rows); the
// statements and built-in functions keep theirs in statement_commands.cpp.
#include "klang/system_commands.h"

#include "core/knode.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/list_object.h"
#include "klang/presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
// Carries out the operator prompts, LIST building, object duplication and the node tree commands,
// and registers their rows. A glue function typically turns the bound cells into plain arguments,
// calls its cmd_ routine and, when there is a result, writes it over cells[0]. Prompts go through
// presenter(); the tree commands reach the document through knode_hooks() and g_tree_hooks. Each
// hook is tested before it is called, with a fallback or no action when it is unset, so
// set_tree_command_hooks has to run before the commands that need the document's own behaviour.
TREE_COMMAND_HOOKS g_tree_hooks;

// ---- reading cells ----

QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

using glue::after_list;
using glue::switch_arg;

// ---- the current document's nodes ----

KNODE* current_node()
{
    return knode_hooks().current_node ? knode_hooks().current_node() : nullptr;
}

void make_current(KNODE* node)
{
    if (knode_hooks().set_current_node)
        knode_hooks().set_current_node(node);
}

const SERIAL_CLASS* display_node_class()
{
    // Falls back twice: when the hook is unset and when it returns null. KNODE itself is then the
    // wanted class, so any KNODE passes is_display_node.
    if (g_tree_hooks.display_node_class)
        if (const SERIAL_CLASS* runtime_class = g_tree_hooks.display_node_class())
            return runtime_class;
    return SERIAL_CLASS_OF(KNODE);
}

bool is_display_node(const KOBJ* object)
{
    // IsKindOf checks the serial class, which a hook may have chosen; the dynamic_cast checks the
    // C++ type. Together they make the static_cast in node_argument valid. The null test comes
    // first because IsKindOf is called through the pointer.
    return object && object->IsKindOf(display_node_class()) && dynamic_cast<const KNODE*>(object);
}

// The node argument of a tree command: null for none; a display node; anything else is
// "Node required" on that parameter.
template <class ROUTINE>
KNODE* node_argument(const KVAL& cell, ROUTINE routine, int index)
{
    KOBJ* object = k_object_or_null(cell);
    // No object is not an error here. The caller decides what null means: cmd_tree takes the
    // current node, cmd_attach looks for an anchor, cmd_detach does nothing.
    if (!object)
        return nullptr;
    if (!is_display_node(object))
        k_param_error(routine, index, "Node required");
    return static_cast<KNODE*>(object);
}

// A node argument left out (its default names @node, which reads the document's
// current node) is the current node; an explicit null stays null.
template <class ROUTINE>
KNODE* node_or_current(const KVAL& cell, ROUTINE routine, int index)
{
    if (cell.type == KT::UNDEF)
        return current_node();
    return node_argument(cell, routine, index);
}

// While "attach" and "detach" run, tree faults are the operator's errors, not the
// program's.
class ATTACH_REPORT_SCOPE {
public:
    // The setting is a plain on and off, not a count: the end of an inner scope would switch it
    // off for the outer one, so scopes must not be nested.
    ATTACH_REPORT_SCOPE() { set_attach_error_report(true); }
    ~ATTACH_REPORT_SCOPE() { set_attach_error_report(false); }
    ATTACH_REPORT_SCOPE(const ATTACH_REPORT_SCOPE&) = delete;
    ATTACH_REPORT_SCOPE& operator=(const ATTACH_REPORT_SCOPE&) = delete;
};

// Writes the result of `list`, `dup` and `tree` over cells[0], which held an input until now. The
// object can be null, as cmd_dup and cmd_tree return null when there is nothing to give.
void store_object(KOBJ* object, KVAL& cell)
{
    // Hold the new object while the cell lets go of its argument.
    KPTR<KOBJ> hold(object);
    k_set_object(object, cell);
}

// ---- glue ----

void glue_message(KVAL* cells, int list_count)
{
    QStringList items;
    for (int i = 0; i < list_count; ++i)
        items.append(k_text(cells[i]));
    cmd_message(items);
}

void glue_message_box(KVAL* cells, int)
{
    // An empty keyword is still a text (a null text would store the null object).
    const QString keyword = cmd_message_box(text_arg(cells[0]), k_int(cells[1]), k_int(cells[2]));
    k_set_string(keyword.isNull() ? QStringLiteral("") : keyword, cells[0]);
}

void glue_getstring(KVAL* cells, int)
{
    // When no answer comes back the cell is freed; otherwise the prompt text passed in cells[0]
    // would be left standing as the answer.
    QString answer;
    if (cmd_getstring(text_arg(cells[0]), text_arg(cells[1]), text_arg(cells[2]), answer))
        k_set_string(answer.isNull() ? QStringLiteral("") : answer, cells[0]);
    else
        k_free(cells[0]);
}

void glue_getnum(KVAL* cells, int)
{
    // The result is built in a local cell and moved in at the end, so cells[0] still holds the
    // prompt if cmd_getnum stops with a parameter error.
    KVAL result;
    cmd_getnum(text_arg(cells[0]), k_real(cells[1]), k_real(cells[2]), k_real(cells[3]), k_real(cells[4]),
               k_int(cells[5]), switch_arg(cells[6]), text_arg(cells[7]), result);
    k_move(result, cells[0]);
}

// sysdrive and kdrive share their glue; neither changes anything in this build.
void drive_selection_ignored(const QString&)
{
}

void glue_drive(KVAL* cells, int)
{
    drive_selection_ignored(text_arg(cells[0]));
}

void glue_dump(KVAL* cells, int)
{
    cmd_dump(cells[0], switch_arg(cells[1]));
}

void glue_list(KVAL* cells, int list_count)
{
    // The list has a varying length, so the cells behind it have no fixed numbers. With three
    // items in cells 0 to 2, count is in cell 3 and type in cell 4.
    const int rest = after_list(0, list_count);
    store_object(cmd_list(cells, list_count, k_int(cells[rest]), k_int(cells[rest + 1])), cells[0]);
}

void glue_dup(KVAL* cells, int)
{
    // Does not use node_or_current, because any object may be duplicated and not just a display
    // node. An undefined cell still means the current node.
    KOBJ* object = cells[0].type == KT::UNDEF ? current_node() : k_object_or_null(cells[0]);
    store_object(cmd_dup(object, switch_arg(cells[1])), cells[0]);
}

void glue_tree(KVAL* cells, int)
{
    KNODE* node = node_argument(cells[1], cmd_tree, 1);
    store_object(cmd_tree(k_int(cells[0]), node, k_int(cells[2]), switch_arg(cells[3])), cells[0]);
}

void glue_attach(KVAL* cells, int)
{
    KNODE* node = node_or_current(cells[0], cmd_attach, 0);
    KNODE* anchor = node_argument(cells[1], cmd_attach, 1);
    cmd_attach(node, anchor, switch_arg(cells[2]));
}

void glue_detach(KVAL* cells, int)
{
    cmd_detach(node_or_current(cells[0], cmd_detach, 0), k_int(cells[1]));
}

// ---- rows ----

constexpr uint32_t TEXT_EMPTY = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t REAL_CONST = PT_REAL | PAR_CONST_DEFAULT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// A node left out is the current document's node (the default names @node).
constexpr uint32_t NODE_OBJECT = PT_OBJECT | PAR_TEXT_DEFAULT | PAR_OPTIONAL;
constexpr uint32_t LAST = PAR_LAST;
constexpr PARAM_DEFAULT EMPTY_TEXT(u"");

// clang-format off
const CHOICE_TABLE_ENTRY message_box_button_choices[] = {
    {u"ok", MB_BUTTONS_OK, nullptr, 0},
    {u"okcancel", MB_BUTTONS_OKCANCEL, nullptr, 0},
    {u"abortretryignore", MB_BUTTONS_ABORTRETRYIGNORE, nullptr, 0},
    {u"yesnocancel", MB_BUTTONS_YESNOCANCEL, nullptr, 0},
    {u"yesno", MB_BUTTONS_YESNO, nullptr, 0},
    {u"retrycancel", MB_BUTTONS_RETRYCANCEL, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY message_box_icon_choices[] = {
    {u"exclamation", MB_ICON_EXCLAMATION, nullptr, 0},
    {u"information", MB_ICON_INFORMATION, nullptr, 0},
    {u"question", MB_ICON_QUESTION, nullptr, 0},
    {u"stop", MB_ICON_STOP, nullptr, CHOICE_LAST},
};
// `rounded` still gives a real: cmd_getnum turns just NUMBER_INTEGER into an int, and passes the
// type on to the dialog in the request.
const CHOICE_TABLE_ENTRY getnum_type_choices[] = {
    {u"float", NUMBER_FLOAT, nullptr, 0},
    {u"integer", NUMBER_INTEGER, nullptr, 0},
    {u"rounded", NUMBER_ROUNDED, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY list_type_choices[] = {
    {u"homogeneous", LIST::homogeneous_type, u"Items are all of the same type", 0},
    {u"heterogeneous", LIST::heterogeneous_type, u"Items may be of assorted types", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY tree_direction_choices[] = {
    {u"select", TREE_SELECT, nullptr, 0},
    {u"left", TREE_LEFT, nullptr, 0},
    {u"right", TREE_RIGHT, nullptr, 0},
    {u"up", TREE_UP, nullptr, 0},
    {u"down", TREE_DOWN, nullptr, 0},
    {u"end", TREE_END, nullptr, 0},
    {u"home", TREE_HOME, nullptr, 0},
    {u"a", TREE_FIRST, nullptr, 0},
    {u"z", TREE_LAST, nullptr, 0},
    {u"next", TREE_NEXT, nullptr, 0},
    {u"previous", TREE_PREVIOUS, nullptr, CHOICE_LAST},
};
// The value-type names offered for the class of "tree"; none of them names a K class,
// so a walk by keyword always looks for display nodes.
const CHOICE_TABLE_ENTRY tree_type_choices[] = {
    {u"INT", 1, nullptr, 0},
    {u"STRING", 3, nullptr, 0},
    {u"REAL", 2, nullptr, 0},
    {u"OBJECT", 4, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY detach_what_choices[] = {
    {u"node", DETACH_NODE, nullptr, 0},
    {u"all", DETACH_ALL, nullptr, 0},
    {u"children", DETACH_CHILDREN, nullptr, CHOICE_LAST},
};

const PARAMETER_TABLE_ENTRY message_params[] = {
    {u"list", u"Strings to show", PT_TEXT | PAR_LIST | PAR_OPTIONAL | LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY message_box_params[] = {
    {u"string", u"Message to display", PT_TEXT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"buttons", u"Buttons of the box", CHOICE, nullptr, message_box_button_choices, nullptr, PARAM_DEFAULT(MB_BUTTONS_OK), 0, nullptr, nullptr},
    {u"icon", u"Icon of the box", CHOICE | LAST, nullptr, message_box_icon_choices, nullptr, PARAM_DEFAULT(MB_ICON_INFORMATION), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY getstring_params[] = {
    {u"prompt", u"Prompt shown above the entry", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"init", u"Initial text", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"title", u"Title of the dialog", TEXT_EMPTY | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"getstring"), 0, nullptr, nullptr},
};
// The defaults apply one by one, so a lone minimum of 200 meets the default maximum 100 and
// cmd_getnum refuses the range.
const PARAMETER_TABLE_ENTRY getnum_params[] = {
    {u"prompt", u"Prompt shown above the entry", TEXT_EMPTY, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"init", u"Initial value", REAL_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"minimum", u"Smallest value accepted", REAL_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"maximum", u"Largest value accepted", REAL_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(100), 0, nullptr, nullptr},
    {u"increment", u"Step of the spin button", REAL_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"type", u"Kind of number", CHOICE, nullptr, getnum_type_choices, nullptr, PARAM_DEFAULT(NUMBER_FLOAT), 0, nullptr, nullptr},
    {u"clip", u"Clip values outside the range to its limits", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"title", u"Title of the dialog", TEXT_EMPTY | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"getnum"), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY drive_params[] = {
    {u"directory", u"Directory", TEXT_EMPTY | PAR_DIRECTORY | LAST, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY dump_params[] = {
    {u"variable", u"Variable or expression to display", PT_ANY, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"node", u"Display the node hierarchy", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY list_params[] = {
    {u"list", u"List of items", PT_ANY | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"count", u"Number of items in list", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"type", u"Type of list", CHOICE | LAST, nullptr, list_type_choices, nullptr, PARAM_DEFAULT(LIST::homogeneous_type), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY dup_params[] = {
    {u"object", u"OBJECT to duplicate", NODE_OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"node"), 0, nullptr, nullptr},
    {u"attach", u"Attach duplicated OBJECT to hierarchy", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The type default -1 matches none of the choices. cmd_tree asks for a named class when the type
// is positive, so -1 leaves it looking for display nodes.
const PARAMETER_TABLE_ENTRY tree_params[] = {
    {u"direction", u"Direction to move", CHOICE, nullptr, tree_direction_choices, nullptr, PARAM_DEFAULT(TREE_SELECT), 0, nullptr, nullptr},
    {u"node", u"Node to start from", NODE_OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"node"), 0, nullptr, nullptr},
    {u"type", u"Class of node to find", CHOICE, nullptr, tree_type_choices, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
    {u"wrap", u"Wrap around at the ends", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY attach_params[] = {
    {u"node", u"Node to attach", NODE_OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"node"), 0, nullptr, nullptr},
    {u"attachnode", u"Node to attach it to", NODE_OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"attachnode"), 0, nullptr, nullptr},
    {u"insert", u"Insert it between the node and its parent", SWITCH | LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY detach_params[] = {
    {u"node", u"Node to detach", NODE_OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"node"), 0, nullptr, nullptr},
    {u"what", u"What to detach", CHOICE | LAST, nullptr, detach_what_choices, nullptr, PARAM_DEFAULT(DETACH_ALL), 0, nullptr, nullptr},
};

// For rows whose glue stores nothing in cells[0]. CMD_OWN_RESULT is what sets them apart from rows
// such as `getstring`, whose glue puts its answer there.
constexpr uint16_t NO_RESULT = uint16_t(PT_INT) | CMD_OWN_RESULT;

COMMAND_TABLE_ENTRY system_rows[] = {
    // Program control and the operator.
    COMMAND_ROW(u"listreset", u"Reset @listnext to the first list parameter", nullptr, rewind_list_frame, nullptr, NO_RESULT | CMD_VALUE),
    COMMAND_ROW(u"message", u"Output a string to the Status Bar", glue_message, cmd_message, message_params, NO_RESULT | CMD_VALUE),
    COMMAND_ROW(u"message_box", u"Display a Message Box and wait for a response", glue_message_box, cmd_message_box, message_box_params, PT_TEXT | CMD_VALUE),
    COMMAND_ROW(u"getstring", u"Wait for user to type a string, and return it", glue_getstring, cmd_getstring, getstring_params, PT_TEXT | CMD_VALUE),
    COMMAND_ROW(u"getnum", u"Wait for the user to type a number, and return it", glue_getnum, cmd_getnum, getnum_params, PT_ANY | CMD_VALUE),
    COMMAND_ROW(u"sysdrive", u"Set drive for system program lookup", glue_drive, cmd_sysdrive, drive_params, NO_RESULT | CMD_SECRET),
    COMMAND_ROW(u"kdrive", u"Select disk drive for macro read, record and playback", glue_drive, cmd_kdrive, drive_params, NO_RESULT | CMD_SECRET),
    // Objects and hierarchy.
    COMMAND_ROW(u"list", u"Create a LIST object", glue_list, cmd_list, list_params, PT_OBJECT),
    COMMAND_ROW(u"dup", u"Duplicate an OBJECT", glue_dup, cmd_dup, dup_params, PT_OBJECT | CMD_SECRET | CMD_VALUE),
    COMMAND_ROW(u"tree", u"Move around the current hierarchy, setting @node", glue_tree, cmd_tree, tree_params, PT_OBJECT | CMD_SECRET),
    COMMAND_ROW(u"{", u"Move to last child of current node in hierarchy", nullptr, cmd_tree_last_child, nullptr, PT_OBJECT),
    COMMAND_ROW(u"}", u"Move to parent of current node in hierarchy", nullptr, cmd_tree_parent, nullptr, PT_OBJECT),
    COMMAND_ROW(u"attach", u"Attach a node to another node", glue_attach, cmd_attach, attach_params, NO_RESULT | CMD_SECRET | CMD_VALUE),
    COMMAND_ROW(u"detach", u"Detach a node from a hierarchy", glue_detach, cmd_detach, detach_params, NO_RESULT | CMD_SECRET | CMD_VALUE),
    // Diagnostics.
    COMMAND_ROW(u"dump", u"Display data about a variable or expression on the Status Monitor", glue_dump, cmd_dump, dump_params, NO_RESULT | CMD_SECRET | CMD_VALUE),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// Operator prompts and the status line

void cmd_message(const QStringList& items)
{
    presenter().ShowStatus(items.join(u' '));
}

QString cmd_message_box(const QString& text, int buttons, int icon)
{
    return message_box_answer_keyword(presenter().MessageBox(text, buttons, icon));
}

// Returns false and leaves answer untouched when the dialog yields nothing, which keeps an empty
// text that was really typed apart from no answer.
bool cmd_getstring(const QString& prompt, const QString& initial, const QString& title, QString& answer)
{
    const QString shown = prompt.isEmpty() ? QStringLiteral("Enter a text string") : prompt;
    std::optional<QString> typed = presenter().AskString(shown, initial, title);
    if (!typed)
        return false;
    answer = *typed;
    return true;
}

// Leaves result empty when no number comes back, so the caller can tell that from 0. The range
// test is written as a negated <= so that a NaN limit is refused as well; std::clamp needs ordered
// limits.
void cmd_getnum(const QString& prompt, double initial, double minimum, double maximum, double increment, int type,
                bool clip, const QString& title, KVAL& result)
{
    k_free(result);
    // An empty range would hold the dialog open for ever (and clipping into it is
    // undefined), so it is refused before anyone is asked.
    if (!(minimum <= maximum))
        k_param_error(cmd_getnum, 3, "maximum must not be less than minimum");
    NUMBER_REQUEST request;
    request.prompt = prompt.isEmpty() ? QStringLiteral("Enter a number") : prompt;
    request.title = title;
    request.initial = initial;
    request.minimum = minimum;
    request.maximum = maximum;
    request.increment = increment;
    request.type = type;
    request.clip = clip;
    std::optional<double> typed = presenter().AskNumber(request);
    // NaN counts as no answer: clamping would not remove it, and converting it to int32_t is
    // undefined.
    if (!typed || std::isnan(*typed))
        return;
    double value = *typed;
    if (clip)
        value = std::clamp(value, minimum, maximum);
    if (type == NUMBER_INTEGER) {
        constexpr double low = double(std::numeric_limits<int32_t>::min());
        constexpr double high = double(std::numeric_limits<int32_t>::max());
        // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp must come
        // before the cast, because converting a double outside the int32_t range is undefined: 3e9
        // becomes 2147483647. Both limits are exact as doubles.
        k_set_int(int32_t(std::clamp(std::round(value), low, high)), result);
    } else {
        k_set_real(value, result);
    }
}

// ---------------------------------------------------------------------------------------
// Accepted and ignored

void cmd_sysdrive(const QString& directory)
{
    drive_selection_ignored(directory);
}

void cmd_kdrive(const QString& directory)
{
    drive_selection_ignored(directory);
}

void cmd_dump(const KVAL&, bool)
{
}

// ---------------------------------------------------------------------------------------
// Objects

LIST* cmd_list(const KVAL* items, int item_count, int count, int type)
{
    // The row marks the list optional, so an empty one can arrive. It has to be refused before
    // items[0] is read below.
    if (!items || item_count <= 0)
        k_param_error(cmd_list, 0, "no list provided?");
    // A negative count fails here too, being smaller than any number of items. Three items with
    // count 2 are refused; with count 5 the list gets two spare places.
    if (count != 0 && count < item_count)
        k_param_error(cmd_list, 1, "more than 'size' items in list");
    const int capacity = count != 0 ? count : item_count;
    if (capacity > list_capacity_limit)
        k_param_error(cmd_list, 1, "no room for list");

    // The first item fixes the value type and, for an object, the class.
    const uint8_t first_type = items[0].type;
    // Null for values that are not objects, and also when the first item is a null object. The
    // class comparison is skipped in both cases and the type tags alone decide.
    const KOBJ* first_object = first_type == KT::OBJ ? k_object_or_null(items[0]) : nullptr;
    bool homogeneous = true;
    for (int i = 1; i < item_count; ++i) {
        const KVAL& item = items[i];
        if (item.type != first_type) {
            homogeneous = false;
            if (type == LIST::homogeneous_type)
                k_param_error(cmd_list, 0, "items in list are not all the same type");
            continue;
        }
        if (!first_object)
            continue;
        const KOBJ* object = k_object_or_null(item);
        if (object && object->ClassCode() != first_object->ClassCode()) {
            homogeneous = false;
            if (type == LIST::homogeneous_type)
                k_param_error_s(cmd_list, 0, "items in list are not all %s K-objects", object->GetClassName());
        }
    }

    LIST* list = nullptr;
    try {
        // The third argument records whether a count was given; make_list_action reads it back
        // through SizeGiven. A failed allocation is reported as an error on the count parameter.
        list = new LIST(capacity, type, count != 0);
    } catch (const std::bad_alloc&) {
        k_param_error(cmd_list, 1, "no room for list");
    }
    list->SetHomogeneous(homogeneous);
    for (int i = 0; i < item_count; ++i) {
        KVAL* cell = list->Item(i);
        k_copy(&items[i], *cell);
        // These fields belong to the argument's binding and not to its value. If the default flag
        // stayed set, a stored item could later pass for a parameter left out.
        cell->param = 0;
        cell->marks = 0;
        cell->flags &= uint8_t(~KV_FROM_DEFAULT);
    }
    return list;
}

// Turns a list back into a call of `list` that would rebuild it: the items, the count and the type
// in the order of list_params. Returns null when there is no list or the command is not
// registered.
ACTION* make_list_action(const LIST* list)
{
    if (!list || !command_index() || !find_command_by_routine(cmd_list))
        return nullptr;
    std::vector<K_ARG> items;
    // UsedCount leaves out the spare places. A list made from two items with count 5 gives those
    // two items and the count 5; one made without a count gets 0, which cmd_list reads as not
    // given.
    const int used = list->UsedCount();
    for (int i = 0; i < used; ++i)
        items.push_back(K_ARG::Cell(*list->Item(i)));
    K_ARGS args;
    args.push_back(K_ARG::List(std::move(items)));
    args.emplace_back(int32_t(list->SizeGiven() ? list->Capacity() : 0));
    args.emplace_back(int32_t(list->ListType()));
    return make_routine_action(cmd_list, args);
}

KOBJ* cmd_dup(KOBJ* object, bool attach)
{
    // The KPTR keeps the clone alive while Detach removes it from its parent, which may hold the
    // other reference.
    KPTR<KOBJ> clone(KOBJ::CloneOrNull(object));
    if (!clone)
        return nullptr;
    // A clone may come back linked to a parent. Unless attach is set it is taken out again;
    // objects that are not nodes fail the cast and are left alone.
    if (!attach)
        if (auto* node = dynamic_cast<KNODE*>(clone.get()); node && node->GetParent())
            node->Detach();
    KOBJ* result = clone.get();
    // The clone goes back to the temporary list so that the caller's reference is the
    // first one, as for any new object.
    result->AddToTempList();
    return result;
}

// ---------------------------------------------------------------------------------------
// Node trees

KOBJ* cmd_tree(int direction, KNODE* node, int type, bool wrap)
{
    // No walk takes place: type and wrap are ignored. Without a node the current one is reported,
    // and with a node that one becomes current.
    if (direction == TREE_SELECT) {
        if (!node)
            return current_node();
        make_current(node);
        return node;
    }
    KNODE* start = node ? node : current_node();
    if (!start)
        return nullptr;
    const SERIAL_CLASS* wanted = display_node_class();
    if (type > 0)
        if (const SERIAL_CLASS* named = kclass_runtime_class(uint32_t(type)))
            wanted = named;
    KNODE* found = start->GetNodeOfClass(wanted, direction, wrap);
    // When the walk finds nothing, or a node that is not a display node, start is used. It is made
    // current even so: given an explicit node, a failed walk still moves the current node there.
    KNODE* target = is_display_node(found) ? found : start;
    make_current(target);
    return target;
}

KOBJ* cmd_tree_last_child()
{
    return cmd_tree(TREE_END, nullptr, -1, false);
}

KOBJ* cmd_tree_parent()
{
    // The letters put into a field leave the text cursor, a letter of it, as @node: the
    // block they went into is the field's, so "}" leaves the field. Learned text of a
    // graphic relies on it: each field's block ends where the next field's begins.
    KNODE* start = current_node();
    const TREE_COMMAND_HOOKS& hooks = g_tree_hooks;
    // From the cursor the move is two levels in all: this step goes to its parent, and TREE_UP
    // below goes on from there. Without the hook, or with a parentless cursor, start stays as it
    // is.
    if (start && hooks.text_cursor && hooks.text_cursor(start) && start->GetParent())
        start = start->GetParent();
    return cmd_tree(TREE_UP, start, -1, false);
}

void cmd_attach(KNODE* node, KNODE* attachnode, bool insert)
{
    if (!node)
        return;
    // Held while the links change, because detaching it from an old parent could drop its last
    // reference.
    KPTR<KNODE> hold_node(node);
    KNODE* anchor = attachnode;
    if (anchor) {
        if (g_tree_hooks.in_document && !g_tree_hooks.in_document(anchor))
            return;
    } else {
        if (!g_tree_hooks.document_open || !g_tree_hooks.document_open() || !g_tree_hooks.attach_node)
            return;
        anchor = g_tree_hooks.attach_node();
        // The search goes from the present attach node to the current node and then to a new root.
        // attach_node is asked again after each step, as setting a node does not prove that it was
        // accepted.
        if (!anchor && g_tree_hooks.set_attach_node) {
            if (KNODE* current = current_node())
                g_tree_hooks.set_attach_node(current);
            anchor = g_tree_hooks.attach_node();
        }
        if (!anchor && g_tree_hooks.make_root) {
            g_tree_hooks.make_root();
            anchor = g_tree_hooks.attach_node();
        }
        if (!anchor)
            return;
    }
    KPTR<KNODE> hold_anchor(anchor);
    const int mode = insert ? 'm' : 'e';
    ATTACH_REPORT_SCOPE report;
    // The hook takes the place of attach_node with the same arguments, anchor first and node
    // second, the reverse of this routine's own order. The attach_node called below is the free
    // function, not the hook of that name.
    if (g_tree_hooks.attach_undoable)
        g_tree_hooks.attach_undoable(anchor, node, mode);
    else
        attach_node(anchor, node, mode);
}

void cmd_detach(KNODE* node, int what)
{
    if (!node)
        return;
    KPTR<KNODE> hold(node);
    ATTACH_REPORT_SCOPE report;
    switch (what) {
    // DETACH_ALL prefers the undo hook and falls back to Detach; a value of what outside the three
    // cases changes nothing.
    case DETACH_NODE: node->ReplaceByChildren(); break;
    case DETACH_ALL:
        if (g_tree_hooks.detach_undoable)
            g_tree_hooks.detach_undoable(node);
        else
            node->Detach();
        break;
    case DETACH_CHILDREN: node->DetachChildren(); break;
    default: break;
    }
}

void set_tree_command_hooks(const TREE_COMMAND_HOOKS& hooks)
{
    // Replaces the structure as a whole, so a member left unset switches that hook off. To change
    // one hook, copy tree_command_hooks(), alter the copy and pass it here.
    g_tree_hooks = hooks;
}

const TREE_COMMAND_HOOKS& tree_command_hooks()
{
    return g_tree_hooks;
}

void register_system_commands()
{
    register_command_rows(CT_MACRO_SYSTEM, system_rows);
}
