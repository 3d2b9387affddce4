/*
 * Defines, finds and frees commands written in the language itself. The command statement checks
 * the name, removes a command of that name from the chosen list, gives the new one a PGM and opens
 * its body. Commands sit in lists sorted by name, two under static heads and one in each program,
 * and insertion and search depend on the same name order. The free statement checks its words and
 * passes them with option bits to free_declared. The installed hooks let the registry, the symbol
 * code and the bottom frame reach these searches and freeing functions.
 */
#include "klang/user_commands.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/knode.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kparam.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/parser.h"
#include "klang/pgm.h"

#include <algorithm>
#include <vector>

namespace
{
// The static heads: 0 is the built-in list of the command index.
constexpr int global_head = 1;
constexpr int k_program_head = 2;

constexpr uint8_t from_default = 0x40;
// How deep the search for a command's references to itself follows nested groups.
constexpr int max_group_depth = 32;

// The order is that of command_statement_params. The numbers serve both as cell indexes in
// glue_command and as parameter numbers in k_param_error, so the table and this list must change
// together.
enum : int { CC_NAME = 0, CC_DESCRIPTION, CC_GLOBAL, CC_SECRET, CC_LEARN, CC_PROMPT_BOX };

// Null, the null object and objects of another class all give null, so callers can pass a cell's
// object or a list node without testing it first.
KCOMMAND* as_command(KOBJ* object)
{
    return object && object != KOBJ::no_object && object->IsKindOf(SERIAL_CLASS_OF(KCOMMAND))
               ? static_cast<KCOMMAND*>(object)
               : nullptr;
}

ACTION* as_action(KOBJ* object)
{
    return object && object != KOBJ::no_object && object->IsKindOf(SERIAL_CLASS_OF(ACTION))
               ? static_cast<ACTION*>(object)
               : nullptr;
}

// The search starts at the node itself, so a caller that steps through a list passes GetNext() of
// the command it has.
KCOMMAND* next_command(KNODE* node)
{
    for (; node; node = node->GetNext())
        if (KCOMMAND* command = as_command(node))
            return command;
    return nullptr;
}

KCOMMAND* previous_command(KNODE* node)
{
    for (; node; node = node->GetPrev())
        if (KCOMMAND* command = as_command(node))
            return command;
    return nullptr;
}

// This must order names as find_in_command_list does, because that search stops at the first name
// that is not smaller. An item compared with a node that is no command sorts after it.
int compare_commands(const KNODE* item, const KNODE* child)
{
    const KCOMMAND* a = as_command(const_cast<KNODE*>(item));
    const KCOMMAND* b = as_command(const_cast<KNODE*>(child));
    if (!b)
        return 1;
    return natural_compare_nocase(a ? a->Name() : QString(), b->Name());
}

// Null when the frame has no program; the searches and release_command_list take a null list as an
// empty one.
KNODE* program_commands(const KFRAME* frame)
{
    PGM* program = frame_program(frame);
    return program ? program->local_commands.get() : nullptr;
}

// How many references the command's own compiled body holds to it (a recursive call).
int self_references(const KNODE* first, const KCOMMAND* command, int depth)
{
    // A reference nested deeper than 32 groups is not counted. The total is then too small to
    // match RefCount in release_if_self_held, so the body is kept.
    if (depth > max_group_depth)
        return 0;
    int count = 0;
    for (const KNODE* node = first; node; node = node->GetNext()) {
        const ACTION* action = as_action(const_cast<KNODE*>(node));
        if (!action)
            continue;
        if (action->command.get() == command)
            ++count;
        for (int i = 0; i < action->count; ++i) {
            // The total is compared with RefCount, so a borrowed cell, which holds no reference of
            // its own, must stay out of it.
            const KVAL& cell = action->values[i];
            if (cell.type != KT::OBJ || (cell.flags & KV_BORROWED))
                continue;
            // An action without a parent is taken as the head of a nested group. It is passed on
            // as the first node, so the siblings linked after it are walked too. An action with a
            // parent is not entered.
            if (cell.payload.obj == command)
                ++count;
            else if (const ACTION* group = as_action(cell.payload.obj); group && !group->GetParent())
                count += self_references(group, command, depth + 1);
        }
    }
    return count;
}

// A command that nothing but its own body and the one hold of the caller (who keeps it
// alive meanwhile) refers to lets go of the body, and so can go.
void release_if_self_held(KCOMMAND* command)
{
    PGM* program = command_pgm(command);
    if (!program || !program->body)
        return;
    const int self = self_references(program->body->GetFirstChild(), command, 0);
    // A body that calls its own command twice gives self = 2, and with the caller's hold RefCount
    // is 3, so the body is released and the cycle broken. One more holder elsewhere makes it 4,
    // and the body stays usable for that holder.
    if (self > 0 && command->RefCount() == self + 1) {
        release_command_list(program->local_commands.get());
        program->ClearCompiled();
    }
}

// The user command of that name in a list, all of them.
bool remove_named(KNODE* list, const QString& name)
{
    bool removed = false;
    // The loop ends because remove_user_command detaches each command it is given, so the next
    // search cannot find it again.
    while (KCOMMAND* command = find_in_command_list(list, name, 0)) {
        remove_user_command(command);
        removed = true;
    }
    return removed;
}

void clear_param_values(KNODE* list)
{
    if (!list)
        return;
    for (KCOMMAND* command = next_command(list->GetFirstChild()); command;
         command = next_command(command->GetNext())) {
        for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
            k_free(param->dialog_value);
            k_free(param->value);
            // A user parameter's declared default is part of its definition: it comes back.
            if (param->user)
                k_copy(&param->user->declared_default, param->value);
        }
    }
}

// ---- hooks ----

KCOMMAND* hook_find_user_command(const QString& name, int scope, int direction)
{
    // Other scopes are turned away here, since head_cmdlist raises an error for a scope without a
    // list and SCOPE_BUILT_IN would search the command index instead.
    if (scope != SCOPE_GLOBAL && scope != SCOPE_LOCAL && scope != SCOPE_K_PROGRAM)
        return nullptr;
    return find_command_in_scope(name, scope, direction);
}

void (*s_previous_bottom_hook)() = nullptr;
void bottom_frame_hook()
{
    // The K program commands go first, then the hook that was installed earlier still gets its
    // call.
    free_k_program_commands();
    if (s_previous_bottom_hook)
        s_previous_bottom_hook();
}

constexpr uint32_t TEXT_EMPTY = PT_TEXT | PAR_CONST_DEFAULT | PAR_OPTIONAL;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
} // namespace

// clang-format off
const PARAMETER_TABLE_ENTRY command_statement_params[] = {
    {u"name", u"Name of the command", PT_NAME | PAR_CONST_DEFAULT | PAR_OPTIONAL, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"description", u"Description of the command", TEXT_EMPTY, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"global", u"Define the command globally", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"secret", u"Does not appear in Help", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"learn", u"The command dialog learns the command", SWITCH | PAR_SECRET, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"prompt_box", u"Box of the command dialog", PT_OBJECT | PAR_TEXT_DEFAULT | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("box "), nullptr, nullptr},
};
// glue_free reads the five switches by their position after the list, so their order here is fixed
// by the on(0) to on(4) calls there.
const PARAMETER_TABLE_ENTRY free_statement_params[] = {
    {u"list", u"Commands and variables to free", PT_NAME | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"commands", u"Free every user command", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"variables", u"Free every global variable", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"sysvars", u"Free every system-variable reference", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"params", u"Clear the saved parameter values", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"all", u"All of the above", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// clang-format on

// ---------------------------------------------------------------------------------------
// Lists and searches

KNODE* head_cmdlist(int scope)
{
    // The local list may be null, when the current frame has no program. SCOPE_BUILT_IN is not
    // served here and ends in the error.
    switch (scope) {
    case SCOPE_GLOBAL: return command_list_head(global_head);
    case SCOPE_K_PROGRAM: return command_list_head(k_program_head);
    case SCOPE_LOCAL: return program_commands(current_kframe());
    default: k_error("Bad call to head_cmdlist()!!");
    }
}

// Direction 0 accepts only the exact name; 1 and -1 accept it too, but fall back to the next or
// previous command. 2 and -2 step past an exact match. In a list of alpha and gamma, beta gives
// gamma for 1 and alpha for -1, while alpha with 2 gives gamma.
KCOMMAND* find_in_command_list(const KNODE* list, const QString& name, int direction)
{
    if (!list)
        return nullptr;
    KCOMMAND* after = nullptr;
    for (KCOMMAND* command = next_command(list->GetFirstChild()); command;
         command = next_command(command->GetNext())) {
        const int order = natural_compare_nocase(command->Name(), name);
        // The list is sorted, so the first name that is not smaller is either the match or the
        // command that would follow it.
        if (order < 0)
            continue;
        if (order == 0) {
            if (direction >= -1 && direction <= 1)
                return command;
            if (direction == 2)
                return next_command(command->GetNext());
            return previous_command(command->GetPrev());
        }
        after = command;
        break;
    }
    if (direction == 0)
        return nullptr;
    if (direction > 0)
        return after;
    // No command after the name means that all of them sort before it, so the last one is its
    // predecessor.
    return after ? previous_command(after->GetPrev()) : previous_command(list->GetLastChild());
}

KCOMMAND* find_command_in_scope(const QString& name, int scope, int direction)
{
    if (scope == SCOPE_BUILT_IN) {
        COMMAND_INDEX* index = command_index();
        return index ? index->Find(name, direction) : nullptr;
    }
    if (scope != SCOPE_LOCAL)
        return find_in_command_list(head_cmdlist(scope), name, direction);
    KFRAME* frame = current_kframe();
    if (KCOMMAND* found = find_in_command_list(program_commands(frame), name, direction))
        return found;
    // Programs are tried from the current one outwards through its callers. The first list that
    // gives an answer ends the search, also when the direction asks for a neighbour.
    for (KFRAME* caller = kframe_program_caller(frame); caller; caller = kframe_program_caller(caller))
        if (KCOMMAND* found = find_in_command_list(program_commands(caller), name, direction))
            return found;
    return nullptr;
}

void add_user_command(KCOMMAND* command, int scope)
{
    if (!command)
        return;
    KNODE* list = head_cmdlist(scope);
    // The insertion fails on a name already in the list, so a caller that redefines a command has
    // to remove the old one first.
    if (!insert_sorted_child(command, list, compare_commands))
        k_error("Adding duplicate command name!!");
    // The scope is kept in the row, where cmd_command later reads it to tell a user command from a
    // built-in one.
    if (command->row)
        command->row->scope = uint8_t(scope);
}

void remove_user_command(KCOMMAND* command)
{
    if (!command || !command->GetParent())
        return;
    // The list's reference may be the last one, so this hold keeps the command alive through
    // Detach. It is also the one extra reference that release_if_self_held allows for in its
    // count.
    KPTR<KCOMMAND> hold(command);
    command->Detach();
    release_if_self_held(command);
}

// A row can ask for its definitions to be global; without a command or a row, or with another
// value there, they are local.
int definition_scope()
{
    const KCOMMAND* command = as_command(current_kframe()->Command());
    const COMMAND_TABLE_ENTRY* row = command ? command->row : nullptr;
    return row && row->definition_scope == SCOPE_GLOBAL ? SCOPE_GLOBAL : SCOPE_LOCAL;
}

// ---------------------------------------------------------------------------------------
// The command statement

void cmd_command(const QString& name, const QString& description, bool global, bool secret, bool learn,
                 KOBJ* prompt_box)
{
    CPLFRAME* frame = current_cplframe();
    // The state tells what a command statement means at this point. While a body is being skipped
    // it is an error. After the sought body it marks the end of that body, so the state becomes
    // CPL_STOPPED and later statements return at once. In other states the frame must be of kind
    // program_frame.
    switch (frame->state) {
    case CPL_SKIPPING: k_error("illegal nested command");
    case CPL_SOUGHT: frame->state = CPL_STOPPED; return;
    case CPL_STOPPED: return;
    default:
        if (frame->kind != CPLFRAME::program_frame)
            k_error("illegal nested command");
        break;
    }

    // Names starting with $ or @ are refused, as are names the command index already holds, so a
    // user command cannot take the name of an indexed one. An empty name passes, because it stands
    // for the file's own command.
    if (!name.isEmpty()) {
        if (name.startsWith(u'$') || name.startsWith(u'@'))
            k_param_error(&cmd_command, CC_NAME, "Function name required");
        if (command_index() && command_index()->Find(name, 0))
            k_param_error(&cmd_command, CC_NAME, "Reserved command name");
    }

    if (frame->state == CPL_DECLARATIONS) {
        // Reading a macro file's declaration: only the body of the command sought counts.
        const KCOMMAND* sought = as_command(frame->command.get());
        // A named command other than the sought one has its body skipped. An empty name goes on to
        // CPL_SOUGHT, since it describes the file's own command, and the next command statement
        // then stops the reading.
        if (!name.isEmpty() && (!sought || name != sought->Name())) {
            set_compile_state(CPL_SKIPPING);
            return;
        }
        set_compile_state(CPL_SOUGHT);
    }

    if (name.isEmpty()) {
        // The first statement of a macro file: it describes the file's own command.
        KCOMMAND* own = as_command(current_kframe()->Command());
        // A command without a row, or one whose row has the built-in scope, is left unchanged.
        if (!own || !own->row || own->row->scope == SCOPE_BUILT_IN)
            return;
        if (secret)
            own->row->flags |= CMD_SECRET;
        else
            own->row->flags &= uint16_t(~CMD_SECRET);
        if (learn)
            own->row->flags &= uint16_t(~CMD_NO_LEARN);
        else
            own->row->flags |= CMD_NO_LEARN;
        // A help text the row already has wins over the description in the file.
        if (!description.isEmpty() && (!own->row->help || !own->row->help[0]))
            own->SetDescription(description);
        return;
    }

    // The same list serves the removal and the insertion below. The removal must come first,
    // because add_user_command raises an error on a duplicate name.
    const int scope = global ? SCOPE_GLOBAL : definition_scope();
    // A new definition replaces the old one.
    remove_user_command(find_in_command_list(head_cmdlist(scope), name, 0));

    KPTR<KCOMMAND> command(new KCOMMAND(name, description, prompt_box));
    if (secret)
        command->row->flags |= CMD_SECRET;
    if (!learn)
        command->row->flags |= CMD_NO_LEARN;

    auto* program = new PGM;
    set_command_pgm(command.get(), program);
    // The new program takes over the source details of the program around it, as its body is part
    // of the same text.
    if (const KOBJ* enclosing_object = frame->program.get();
        enclosing_object && enclosing_object->IsKindOf(SERIAL_CLASS_OF(PGM))) {
        const auto* enclosing = static_cast<const PGM*>(enclosing_object);
        program->path = enclosing->path;
        program->text = enclosing->text;
        program->loaded = enclosing->loaded;
        program->mode = enclosing->mode;
        program->name = enclosing->name;
        program->job_id = enclosing->job_id;
    }
    // The command is in its list before its body is opened, so a body that calls its own command
    // can find it by name.
    add_user_command(command.get(), scope);
    open_command_body(command.get());
}

void glue_command(KVAL* cells, int)
{
    KOBJ* box = cells[CC_PROMPT_BOX].type == KT::OBJ && cells[CC_PROMPT_BOX].payload.obj != KOBJ::no_object
                    ? cells[CC_PROMPT_BOX].payload.obj
                    : nullptr;
    cmd_command(k_text(cells[CC_NAME]), k_text(cells[CC_DESCRIPTION]), k_int(cells[CC_GLOBAL]) != 0,
                k_int(cells[CC_SECRET]) != 0, k_int(cells[CC_LEARN]) != 0, box);
    // Cell 0 also holds the name argument, so the result is written only after the arguments have
    // been used.
    k_set_int(1, cells[0]);
}

// Builds the command statement that would declare this command, with arguments in the order of the
// CC_ indexes. The global switch is always 0, and learn is the reverse of CMD_NO_LEARN. The result
// is null when the command has no row or cmd_command is not registered.
ACTION* make_command_action(const KCOMMAND* command)
{
    if (!command || !command->row || !find_command_by_routine(&cmd_command))
        return nullptr;
    const uint16_t flags = command->row->flags;
    K_ARGS args;
    args.emplace_back(command->Name());
    args.emplace_back(command->Help());
    args.emplace_back(int32_t(0));
    args.emplace_back(int32_t((flags & CMD_SECRET) ? 1 : 0));
    args.emplace_back(int32_t((flags & CMD_NO_LEARN) ? 0 : 1));
    args.push_back(command->prompt_box ? K_ARG(command->prompt_box.get()) : K_ARG::Null());
    return make_routine_action(&cmd_command, args);
}

// ---------------------------------------------------------------------------------------
// free

void cmd_free(const KVAL* names, int count, bool commands, bool variables, bool sysvars, bool params, bool all)
{
    // A word that is neither a name of a variable nor of a command (free 12) is refused
    // before anything is freed.
    for (int i = 0; names && i < count; ++i) {
        const KVAL& cell = names[i];
        const QString text = k_text(cell);
        // Names with these prefixes need no further check; other entries must be unquoted words
        // that is_command_word accepts.
        if (text.startsWith(u'$') || text.startsWith(u'@'))
            continue;
        const bool word = !text.isEmpty() && (text[0].isLetter() || text[0] == u'_');
        if (cell.type != KT::STRING || (cell.marks & KM_QUOTED) || !word || !is_command_word(cell))
            k_param_error(&cmd_free, 0, "Command or variable required");
    }
    // The all switch sets each of the four bits, whatever the single switches say.
    int options = 0;
    if (all || commands)
        options |= FREE_COMMANDS;
    if (all || variables)
        options |= FREE_VARIABLES;
    if (all || sysvars)
        options |= FREE_SYSVARS;
    if (all || params)
        options |= FREE_PARAMS;
    free_declared(options, names, count, k_routine_key(&cmd_free), 0);
}

void glue_free(KVAL* cells, int list_count)
{
    // An empty list still takes one cell. With no names the switches are cells 1 to 5, with three
    // names they are cells 3 to 7. An undefined cell counts as off.
    const int after = std::max(list_count, 1);
    auto on = [&](int i) { return cells[after + i].type != KT::UNDEF && k_int(cells[after + i]) != 0; };
    cmd_free(list_count > 0 ? cells : nullptr, list_count, on(0), on(1), on(2), on(3), on(4));
}

// Local lists are not touched here; they belong to their programs.
void free_user_commands()
{
    release_command_list(command_list_head(global_head));
    release_command_list(command_list_head(k_program_head));
}

// List 0 holds the built-in commands, so their saved values are cleared as well. Local commands
// are reached through the frames from the current one outwards.
void free_saved_params()
{
    clear_param_values(command_list_head(0));
    clear_param_values(command_list_head(global_head));
    clear_param_values(command_list_head(k_program_head));
    for (KFRAME* frame = current_kframe(); frame; frame = frame->Caller())
        clear_param_values(program_commands(frame));
}

// Returns 2 for a built-in name, which is never freed, 1 when at least one command was removed,
// and 0 when none was found.
int free_command_named(const QString& name)
{
    if (command_index() && command_index()->Find(name, 0))
        return 2;
    bool freed = remove_named(command_list_head(global_head), name);
    // The call stands before the || so that it runs even when an earlier list already gave a
    // match.
    freed = remove_named(command_list_head(k_program_head), name) || freed;
    freed = remove_named(program_commands(current_kframe()), name) || freed;
    return freed ? 1 : 0;
}

void free_k_program_commands()
{
    release_command_list(command_list_head(k_program_head));
}

void release_command_list(KNODE* list)
{
    if (!list)
        return;
    // Each pass starts again from the first child, because removing a command may destroy the node
    // a saved position would point at. Children that are not commands stay in the list.
    while (KCOMMAND* command = next_command(list->GetFirstChild()))
        remove_user_command(command);
}

// ---------------------------------------------------------------------------------------
// Hooks

void install_user_command_hooks()
{
    // The current hooks are read, changed and set again, so that the members not named here keep
    // their values.
    COMMAND_REGISTRY_HOOKS registry = command_registry_hooks();
    registry.find_user_command = hook_find_user_command;
    set_command_registry_hooks(registry);

    KSYM_HOOKS symbols = ksym_hooks();
    symbols.free_user_commands = free_user_commands;
    symbols.free_saved_params = free_saved_params;
    symbols.free_command_named = free_command_named;
    set_ksym_hooks(symbols);

    KFRAME_HOOKS frames = kframe_hooks();
    // Without this test a second call would store bottom_frame_hook as its own predecessor, and it
    // would then call itself without end.
    if (frames.clear_temporary_symbols != bottom_frame_hook) {
        s_previous_bottom_hook = frames.clear_temporary_symbols;
        frames.clear_temporary_symbols = bottom_frame_hook;
        set_kframe_hooks(frames);
    }
}

void register_user_commands()
{
    install_user_command_hooks();
}
