#include "klang/action.h"

#include "core/errors.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/klang_registrations.h"

IMPLEMENT_KCLASS(ACTION, KNODE, 1, "actn")

namespace
{
constexpr int kind_slots = 16;   // the kind is the low four bits of the kind byte

void run_nothing(ACTION*)
{
}

// The executors; the evaluator and the macro player fill in theirs.
ACTION_EXECUTOR g_executors[kind_slots] = {
    run_nothing,         // NOP
    nullptr,             // COMMAND
    nullptr,             // KFUNC
    nullptr,             // KFILE
    nullptr,             // EXPRESSION
    run_branch_action,   // BRANCH
    run_nothing,         // KEYLIST
    run_nothing,         // PADLIST
    nullptr,             // MEMBER
    run_return_action,   // RETURN
};

ACTION_HOOKS g_hooks;

// The number of cells an action of the kind is made with.
int cells_for_kind(int kind, int count)
{
    switch (kind & 0x0F) {
    case ACTION::COMMAND:
    case ACTION::KFUNC:
    case ACTION::KFILE:
    case ACTION::EXPRESSION:
    case ACTION::MEMBER: return count > 0 ? count : 0;
    case ACTION::BRANCH: return 2;
    case ACTION::KEYLIST: return 1;
    default: return 0;
    }
}

// The action a branch cell names; null for an empty cell.
ACTION* branch_target(const KVAL& cell)
{
    if (cell.type == KT::UNDEF || cell.IsNull())
        return nullptr;
    KOBJ* object = k_object_of_class(cell, SERIAL_CLASS_OF(ACTION));
    if (!object)
        throw_program_error(QStringLiteral("branch target is not an action"));
    return static_cast<ACTION*>(object);
}
} // namespace

ACTION::ACTION() : KNODE(&kclass_ACTION)
{
}

ACTION::ACTION(int kind, int count) : KNODE(&kclass_ACTION), kind(uint8_t(kind))
{
    this->count = cells_for_kind(kind, count);
    values = k_new_array(this->count);
}

ACTION::~ACTION()
{
    k_delete_array(values);
    values = nullptr;
    count = 0;
}

int ACTION::CountUnboundValues() const
{
    int n = 0;
    for (int i = 0; i < count && values; ++i)
        if (values[i].param == 0)
            ++n;
    return n;
}

ACTION* ACTION::GetAction() const
{
    return kind == COMMAND || kind == KFUNC ? const_cast<ACTION*>(this) : nullptr;
}

KOBJ* ACTION::Clone() const
{
    return copy_action(this);
}

ACTION* copy_action(const ACTION* action)
{
    if (!action)
        return nullptr;
    auto* copy = new ACTION;
    copy->kind = uint8_t(action->kind & 0x0F);
    // The call stays a call of the same command at the same place: without its command a
    // copied COMMAND action could not run.
    copy->result_type = action->result_type;
    copy->command = action->command.get();
    copy->param_entry = action->param_entry;
    copy->pos = action->pos;
    copy->count = action->values && action->count > 0 ? action->count : 0;
    copy->values = k_new_array(copy->count);
    for (int i = 0; i < copy->count; ++i)
        k_copy(&action->values[i], copy->values[i]);
    return copy;
}

KVAL* new_kval_array(int n, KVAL_PTR& holder)
{
    auto* action = new ACTION(ACTION::EXPRESSION, n);
    holder = action;
    return action->values;
}

ACTION* emit_action(int kind, int count)
{
    return append_action(new ACTION(kind, count));
}

ACTION* append_action(ACTION* action)
{
    if (!action)
        throw_program_error(QStringLiteral("append_action: no action"));
    KNODE* list = g_hooks.compile_action_list ? g_hooks.compile_action_list() : nullptr;
    if (!list) {
        // A new action nobody took would stay on the temporary list; it goes with it.
        throw_program_error(QStringLiteral("append_action: no program is being compiled"));
    }
    list->AttachLastChild(action);
    return action;
}

void set_action_executor(int kind, ACTION_EXECUTOR executor)
{
    if (kind >= 0 && kind < kind_slots)
        g_executors[kind] = executor;
}

ACTION_EXECUTOR action_executor(int kind)
{
    return kind >= 0 && kind < kind_slots ? g_executors[kind] : nullptr;
}

void execute_action(ACTION* action)
{
    if (!action)
        throw_program_error(QStringLiteral("execute_action: no action"));
    ACTION_EXECUTOR executor = g_executors[action->Kind()];
    if (!executor)
        throw_program_error(QStringLiteral("No executor for action kind %1 (%2)")
                                .arg(action->Kind())
                                .arg(k_type_name(KT::ACTION_KIND + action->Kind())));
    executor(action);
}

void run_branch_action(ACTION* action)
{
    if (!action || action->count < 2 || !action->values)
        throw_program_error(QStringLiteral("branch action without targets"));
    ACTION* if_zero = branch_target(action->values[0]);
    ACTION* if_set = branch_target(action->values[1]);
    KFRAME* frame = current_kframe();
    ACTION* target = if_zero;
    if (if_zero != if_set)
        target = k_int(frame->result) != 0 ? if_set : if_zero;
    if (target)
        frame->next_action = target;
}

void run_return_action(ACTION*)
{
    current_kframe()->next_action = nullptr;
}

void set_action_hooks(const ACTION_HOOKS& hooks)
{
    g_hooks = hooks;
}

ACTION_HOOKS action_hooks()
{
    return g_hooks;
}

void register_action_classes()
{
    register_class_ACTION();
}
