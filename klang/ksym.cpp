// Symbol lists, lookup and creation of variables, where a symbol's value lives, and the
// declarations global, local, scope and free.
#include "klang/ksym.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/sysvar.h"

IMPLEMENT_KCLASS(KSYM, KNODE, 1, "sym")
IMPLEMENT_KCLASS(VAR, KNODE, 1, "var")

namespace
{
KSYM_HOOKS s_hooks;

// The two static lists. Built on first use so that no other static initialiser can
// reach them before they exist.
struct SYMBOL_LISTS {
    KNODE global;
    KNODE temporary;
};
SYMBOL_LISTS& symbol_lists()
{
    static SYMBOL_LISTS lists;
    return lists;
}

// The bottom frame is current again: the temporaries go. Chained into the frames' hook
// so that whatever was there before still runs.
void (*s_previous_clear_hook)() = nullptr;
void clear_temporaries_hook()
{
    free_temporary_symbols();
    if (s_previous_clear_hook)
        s_previous_clear_hook();
}

KSYM* as_symbol(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(KSYM)) ? static_cast<KSYM*>(object) : nullptr;
}

KPARAM* as_param(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(KPARAM)) ? static_cast<KPARAM*>(object) : nullptr;
}

KOBJ* frame_program(const KFRAME* frame)
{
    return frame ? frame->Program() : nullptr;
}

KNODE* locals_of(KOBJ* program)
{
    return program && s_hooks.program_locals ? s_hooks.program_locals(program) : nullptr;
}

// The program being compiled: the compile frame's, or at the bottom compile frame the
// current call frame's.
KOBJ* compiled_program()
{
    KOBJ* program = s_hooks.compiling_program ? s_hooks.compiling_program() : nullptr;
    return program ? program : frame_program(current_kframe());
}

KCOMMAND* compiled_command()
{
    KOBJ* command = s_hooks.compiling_command ? s_hooks.compiling_command() : nullptr;
    if (!command)
        command = current_kframe()->Command();
    return command && command->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)) ? static_cast<KCOMMAND*>(command)
                                                                  : nullptr;
}

int program_mode(const KOBJ* program)
{
    return program && kframe_hooks().program_mode ? kframe_hooks().program_mode(program) : 0;
}

int compile_state()
{
    return s_hooks.compile_state ? s_hooks.compile_state() : 0;
}

// The command's parameter whose name or alternative name is the text.
KPARAM* param_named(const KCOMMAND* command, QStringView name)
{
    if (!command || name.isEmpty())
        return nullptr;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        if (param->Name() == name)
            return param;
        const QString alternative = param->AlternativeName();
        if (!alternative.isEmpty() && alternative == name)
            return param;
    }
    return nullptr;
}

int compare_names(QStringView a, QStringView b)
{
    // UTF-16 code-unit order, as the lists are kept.
    return QStringView(a).compare(b, Qt::CaseSensitive);
}

[[noreturn]] void list_error(K_ROUTINE_KEY routine, int param_index, const char* message)
{
    if (routine)
        k_param_error_text(routine, param_index, QString::fromLatin1(message));
    k_error("%s", message);
}
} // namespace

// ---------------------------------------------------------------------------------------
// KSYM and VAR

KSYM::KSYM() : KNODE(&kclass_KSYM)
{
}

KSYM::KSYM(const QString& symbol_name, int symbol_scope) : KNODE(&kclass_KSYM)
{
    scope = uint8_t(symbol_scope);
    name = symbol_name;
}

KSYM::~KSYM() = default;

ACTION* KSYM::GetAction() const
{
    return s_hooks.declaration_action ? s_hooks.declaration_action(scope, name) : nullptr;
}

KOBJ* KSYM::Clone() const
{
    // A copy of the declaration only: the value stays with the original.
    auto* copy = new KSYM(name, scope);
    copy->index = index;
    return copy;
}

VAR* KSYM::Var() const
{
    KNODE* child = GetFirstChild();
    return child && child->IsKindOf(SERIAL_CLASS_OF(VAR)) ? static_cast<VAR*>(child) : nullptr;
}

VAR::VAR() : KNODE(&kclass_VAR)
{
}

VAR::~VAR()
{
    if (value.type == KT::OBJ && value.payload.obj && value.payload.obj != KOBJ::no_object &&
        value.payload.obj->Binding() == reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(this)))
        value.payload.obj->SetBinding(0);
}

KOBJ* VAR::Clone() const
{
    auto* copy = new VAR;
    k_copy(&value, copy->value);
    copy->index = index;
    return copy;
}

// ---------------------------------------------------------------------------------------
// Symbol lists

KNODE* global_symbol_list()
{
    return &symbol_lists().global;
}

KNODE* temporary_symbol_list()
{
    return &symbol_lists().temporary;
}

KNODE* head_symlist(int scope)
{
    if (scope == KSCOPE_GLOBAL)
        return global_symbol_list();
    if (scope == KSCOPE_LOCAL)
        return locals_of(compiled_program());
    throw_program_error(QStringLiteral("Bad call to head_symlist()!!"));
}

KSYM* find_in_list(QStringView name, const KNODE* list)
{
    if (!list)
        return nullptr;
    // The last symbol first: a name beyond it is not in the list, which makes appending
    // (the usual case while compiling) cost one comparison.
    auto* last = as_symbol(list->GetLastChild());
    if (!last)
        return nullptr;
    const int against_last = compare_names(name, last->name);
    if (against_last > 0)
        return nullptr;
    if (against_last == 0)
        return last;
    for (KNODE* node = list->GetFirstChild(); node; node = node->GetNext()) {
        KSYM* symbol = as_symbol(node);
        if (!symbol)
            continue;
        const int order = compare_names(name, symbol->name);
        if (order == 0)
            return symbol;
        if (order < 0)
            return nullptr;
    }
    return nullptr;
}

KSYM* find_symbol(QStringView name, int scope)
{
    return find_in_list(name, head_symlist(scope));
}

KSYM* insert_symbol(const QString& name, int scope)
{
    KNODE* list = nullptr;
    KOBJ* program = nullptr;
    if (scope == KSCOPE_LOCAL || scope == KSCOPE_COMPILE_LOCAL) {
        program = compiled_program();
        list = locals_of(program);
        if (!list) {
            // Nothing keeps locals here (no program, or none that holds them): the
            // variable lives until the stack of frames returns to the bottom.
            scope = KSCOPE_TEMPORARY;
            program = nullptr;
        }
    }
    if (!list)
        list = scope == KSCOPE_TEMPORARY ? temporary_symbol_list() : global_symbol_list();

    if (find_in_list(name, list))
        throw_program_error(QStringLiteral("Duplicate symbol name inserted!!"));

    auto* symbol = new KSYM(name, scope);
    if (scope != KSCOPE_LOCAL)
        symbol->AttachLastChild(new VAR);

    auto* last = as_symbol(list->GetLastChild());
    if (!last || compare_names(name, last->name) > 0) {
        list->AttachLastChild(symbol);
    } else {
        KNODE* before = nullptr;
        for (KNODE* node = list->GetFirstChild(); node; node = node->GetNext()) {
            KSYM* other = as_symbol(node);
            if (other && compare_names(name, other->name) < 0) {
                before = node;
                break;
            }
        }
        if (before)
            before->InsertBefore(symbol);
        else
            list->AttachLastChild(symbol);
    }
    if (scope == KSCOPE_LOCAL && s_hooks.count_local)
        s_hooks.count_local(program);
    return symbol;
}

// ---------------------------------------------------------------------------------------
// Variables

KOBJ* find_variable(QStringView name)
{
    if (KSYM* local = find_in_list(name, head_symlist(KSCOPE_LOCAL)))
        return local;
    if (name.startsWith(u'$')) {
        if (KPARAM* param = param_named(compiled_command(), name.mid(1)))
            return param;
    }
    // A system command string sees the locals of the programs that ran it.
    KFRAME* frame = current_kframe();
    if (program_mode(frame_program(frame)) == 6) {
        for (KFRAME* caller = kframe_program_caller(frame); caller; caller = kframe_program_caller(caller)) {
            if (KSYM* symbol = find_in_list(name, locals_of(frame_program(caller))))
                return symbol;
        }
    }
    if (KSYM* global = find_in_list(name, global_symbol_list()))
        return global;
    // Temporaries last: they are found again until the frames return to the bottom
    // (locals made where no program keeps them live there too).
    return find_in_list(name, temporary_symbol_list());
}

int positional_number(QStringView name)
{
    if (name.size() < 2 || name.size() > 3 || name.at(0) != u'$')
        return 0;
    int value = 0;
    for (QChar c : name.mid(1)) {
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

int running_default_scope()
{
    // While a command's body is compiled, its variables are that command's: a user
    // command's locals are local to each call even when the command bar defines it.
    KCOMMAND* running = compiled_command();
    if (!running)
        return KSCOPE_LOCAL;
    const COMMAND_TABLE_ENTRY* row = running->row;
    return row && row->definition_scope ? row->definition_scope : KSCOPE_LOCAL;
}

KOBJ* lookup_or_create_variable(const QString& name, int scope)
{
    if (KOBJ* found = find_variable(name))
        return found;
    if (const int n = positional_number(name); n >= 1)
        return positional_parameter(n);
    if (scope == 0)
        scope = name == u"$0" ? KSCOPE_LOCAL : running_default_scope();
    return insert_symbol(name, scope);
}

KPARAM* positional_parameter(int n)
{
    if (n < 1 || n > 99)
        k_error("Bad positional parameter $%d", n);
    KCOMMAND* command = compiled_command();
    if (!command || !s_hooks.new_positional_param)
        k_error("No command to take the positional parameter $%d", n);
    for (int k = n; k >= 1; --k) {
        const QString name = FSTRING().Format("$%d", k);
        if (!find_variable(name))
            s_hooks.new_positional_param(command, k);
    }
    KPARAM* param = as_param(find_variable(FSTRING().Format("$%d", n)));
    if (!param)
        throw_program_error(FSTRING().Format("positional parameter $%d was not made", n));
    return param;
}

VAR* symbol_value(KSYM* symbol)
{
    if (!symbol)
        return nullptr;
    if (symbol->scope != KSCOPE_LOCAL)
        return symbol->Var();
    // The frame that runs the symbol's program, from the current frame outward. A frame
    // without value records that runs the program (a synchronous frame pushed for a
    // group, which shares its caller's command) passes the search on to its caller.
    const KNODE* list = symbol->GetParent();
    if (list && s_hooks.frame_record) {
        for (KFRAME* frame = current_kframe(); frame; frame = frame->Caller()) {
            if (locals_of(frame_program(frame)) != list)
                continue;
            if (VAR* record = s_hooks.frame_record(frame, false, symbol->index))
                return record;
        }
    }
    k_error("Missing local variable %s", symbol->name);
}

VAR* value_of_reference(KOBJ* object)
{
    if (!object || object == KOBJ::no_object)
        return nullptr;
    if (object->IsKindOf(SERIAL_CLASS_OF(VAR)))
        return static_cast<VAR*>(object);
    if (KSYM* symbol = as_symbol(object))
        return symbol_value(symbol);
    KPARAM* param = as_param(object);
    if (!param)
        return nullptr;
    const KOBJ* command = param->Command();
    // As for locals, a frame without records (a synchronous frame sharing the command)
    // hands the search on to its caller.
    bool command_running = false;
    for (KFRAME* frame = current_kframe(); frame && frame != bottom_kframe(); frame = frame->Caller()) {
        if (frame->Command() != command)
            continue;
        command_running = true;
        VAR* record = s_hooks.frame_record ? s_hooks.frame_record(frame, true, param->Index()) : nullptr;
        if (!record)
            continue;
        if (param->TypeFlags() & PAR_ARRAY) {
            KOBJ* held = record->value.type == KT::OBJ ? record->value.payload.obj : nullptr;
            if (!held || held == KOBJ::no_object || !held->IsKindOf(SERIAL_CLASS_OF(VAR)))
                k_error("No array supplied");
            return static_cast<VAR*>(held);
        }
        return record;
    }
    if (command_running)
        k_error("Missing parameter variable");
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Lifetime

void free_temporary_symbols()
{
    temporary_symbol_list()->DetachChildren();
}

void free_global_symbols()
{
    global_symbol_list()->DetachChildren();
}

int number_locals(KNODE* list)
{
    if (!list)
        return 0;
    int count = 0;
    KNODE* node = list->GetFirstChild();
    while (node) {
        KNODE* next = node->GetNext();
        if (KSYM* symbol = as_symbol(node)) {
            if (symbol->scope == KSCOPE_COMPILE_LOCAL)
                symbol->Detach();
            else if (symbol->scope == KSCOPE_LOCAL)
                symbol->index = uint16_t(count++);
        }
        node = next;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Declarations

void declare_variables(int scope, const QStringList& names, K_ROUTINE_KEY routine, int param_index)
{
    if (names.isEmpty()) {
        KOBJ* running = current_kframe()->Command();
        if (running && running->IsKindOf(SERIAL_CLASS_OF(KCOMMAND))) {
            if (COMMAND_TABLE_ENTRY* row = static_cast<KCOMMAND*>(running)->row)
                row->definition_scope = uint8_t(scope);
        }
        return;
    }
    if (compile_state() != 0)
        return;
    for (const QString& name : names) {
        if (!name.startsWith(u'$') && !name.startsWith(u'@'))
            list_error(routine, param_index, "Variable required");
    }
    for (const QString& name : names) {
        KNODE* list = scope == KSCOPE_GLOBAL ? global_symbol_list() : head_symlist(KSCOPE_LOCAL);
        if (scope == KSCOPE_LOCAL && !list)
            list = temporary_symbol_list();   // where insert_symbol puts such a local
        if (!find_in_list(name, list))
            insert_symbol(name, scope);
    }
}

void free_declared(int options, const KVAL* names, int count, K_ROUTINE_KEY routine, int param_index)
{
    if (compile_state() != 0)
        return;
    if ((options & FREE_COMMANDS) && s_hooks.free_user_commands)
        s_hooks.free_user_commands();
    if (options & FREE_VARIABLES)
        free_global_symbols();
    if ((options & FREE_PARAMS) && s_hooks.free_saved_params)
        s_hooks.free_saved_params();
    if (options & FREE_SYSVARS)
        free_sysvar_refs();

    for (int i = 0; names && i < count; ++i) {
        const KVAL& cell = names[i];
        const QString text = cell.type == KT::STRING ? k_text(cell) : QString();
        if (text.startsWith(u'$')) {
            // Every variable of the name goes, innermost first; a parameter stays.
            while (KSYM* symbol = as_symbol(find_variable(text))) {
                if (!symbol->IsLinked())
                    break;
                symbol->Detach();
            }
        } else if (text.startsWith(u'@')) {
            if (SYSVAR_ROW* row = find_sysvar(text, SV_ALL_ELEMENTS))
                free_sysvar_ref(row);
        } else if (cell.type == KT::STRING && !(cell.marks & KM_QUOTED) && !text.isEmpty()) {
            const int freed = s_hooks.free_command_named ? s_hooks.free_command_named(text) : 0;
            if (freed == 2) {
                if (routine)
                    k_param_error_text(routine, param_index,
                                       FSTRING().Format("Built-in command '%s' can't be freed", text));
                k_error("Built-in command '%s' can't be freed", text);
            }
        } else {
            list_error(routine, param_index, "Command or variable required");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hooks

void set_ksym_hooks(const KSYM_HOOKS& hooks)
{
    s_hooks = hooks;
}

const KSYM_HOOKS& ksym_hooks()
{
    return s_hooks;
}

void register_ksym()
{
    KFRAME_HOOKS hooks = kframe_hooks();
    if (hooks.clear_temporary_symbols != clear_temporaries_hook) {
        s_previous_clear_hook = hooks.clear_temporary_symbols;
        hooks.clear_temporary_symbols = clear_temporaries_hook;
        set_kframe_hooks(hooks);
    }
}

void register_ksym_classes()
{
    register_class_KSYM();
    register_class_VAR();
}
