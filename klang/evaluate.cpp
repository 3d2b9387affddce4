#include "klang/evaluate.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/action.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/sysvar.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
EVALUATE_HOOKS g_hooks;

// ---------------------------------------------------------------------------------------
// Cells

bool is_plain_value(const KVAL& cell)
{
    return cell.type == KT::INT || cell.type == KT::DOUBLE || cell.type == KT::STRING;
}

// The object a cell refers to, when it is a reference at all: an OBJ that is not marked
// as the object itself.
KOBJ* referred_object(const KVAL& cell)
{
    if (cell.type != KT::OBJ || (cell.flags & KV_PLAIN_OBJ))
        return nullptr;
    KOBJ* object = cell.payload.obj;
    return object == KOBJ::no_object ? nullptr : object;
}

bool is_value_record_holder(const KOBJ* object)
{
    return object && (object->IsKindOf(SERIAL_CLASS_OF(VAR)) || object->IsKindOf(SERIAL_CLASS_OF(KSYM)) ||
                      object->IsKindOf(SERIAL_CLASS_OF(KPARAM)));
}

ACTION* as_action(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(object) : nullptr;
}

ACTION* member_action_of(const KVAL& cell)
{
    ACTION* action = as_action(referred_object(cell));
    return action && action->Kind() == ACTION::MEMBER && action->count >= 3 ? action : nullptr;
}

// A reference cell to the object, counted, keeping the place and marks of the cell.
void set_reference(KOBJ* object, KVAL& cell)
{
    k_set_object(object, cell);
    cell.flags &= uint8_t(~KV_PLAIN_OBJ);
}

[[noreturn]] void value_required(const KVAL& cell)
{
    k_value_error(cell, "Value required");
}

// The integer of a value. An INT is taken as stored: k_int would read -2147483648 as the
// unset marker and refuse it, and integer arithmetic must be defined for every integer.
int32_t int_value(const KVAL& cell)
{
    return cell.type == KT::INT ? cell.payload.i : k_int(cell);
}

bool truth_of(const KVAL& cell)
{
    if (cell.type == KT::DOUBLE)
        return !is_zero_1e16(cell.payload.d);
    return int_value(cell) != 0;
}

// The remainder of two reals: a - q * b with q the quotient truncated to a 32-bit integer.
// Where the quotient does not fit 32 bits (or is not a number), the true remainder.
double real_remainder(double a, double b)
{
    const double q = std::trunc(a / b);
    if (q > -2147483649.0 && q < 2147483648.0)
        return a - double(int32_t(q)) * b;
    return std::fmod(a, b);
}

// ---------------------------------------------------------------------------------------
// Variables

// The first ancestor of a value record that is not itself a value record: the owner of
// the array (or the symbol) it belongs to.
KNODE* record_owner(VAR* record)
{
    KNODE* node = record;
    while (node && node->IsKindOf(SERIAL_CLASS_OF(VAR)))
        node = node->GetParent();
    return node;
}

bool bound_to_constant_sysvar(const KOBJ* object)
{
    unsigned row = 0;
    unsigned index = 0;
    if (!object->GetSysVarBinding(&row, &index))
        return false;
    if (int(row) >= sysvar_count())
        return false;
    return (sysvar_table()[row].flags & SV_CONST) != 0;
}

void store_in_record(VAR* record, const KVAL& value)
{
    const uintptr_t self = reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(record));
    if (KOBJ* old = referred_object(record->value); old && old->Binding() == self)
        old->SetBinding(0);
    k_copy(&value, record->value);
    record->value.param = 0;
    record->value.marks = 0;
    KNODE* owner = record_owner(record);
    if (owner)
        owner->Touch();
    if (record->value.type == KT::OBJ) {
        KOBJ* object = record->value.payload.obj;
        if (object && object != KOBJ::no_object) {
            // A constant system variable keeps its name on the object when a plain variable
            // takes it.
            const bool keep = owner && owner->IsKindOf(SERIAL_CLASS_OF(KSYM)) && bound_to_constant_sysvar(object);
            if (!keep)
                object->SetBinding(self);
        }
    }
}

void check_sysvar_subscript(const SYSVAR_ROW* row, int32_t index, const KVAL& cell)
{
    const int low = (row->flags & SV_INDEXED) ? row->min : 0;
    const int high = (row->flags & SV_INDEXED) ? row->max : 0;
    if (index < low || index > high)
        k_value_error(cell, "Subscript for @variable out of range");
}

// The form in which a cell goes onto the value stack: an alias that owns nothing, except
// that a reference to a variable, symbol or parameter becomes a counted reference to its
// value record (so that `free` run by an embedded command cannot pull it away).
void stack_alias(const KVAL& cell, KVAL& alias)
{
    if (KOBJ* object = referred_object(cell); is_value_record_holder(object)) {
        VAR* record = value_of_reference(object);
        if (!record)
            k_value_error(cell, "Variable required");
        set_reference(record, alias);
        alias.param = cell.param;
        alias.marks = cell.marks;
        alias.pos = cell.pos;
        return;
    }
    k_assign_borrowed(cell, alias);
}

// ---------------------------------------------------------------------------------------
// The value stack of one evaluation
//
// An evaluation owns the cells from its base up on the frame's stack. Nested evaluations
// in the same frame (a group run synchronously in a reused frame) stack above it, so cells
// are addressed by index: running any code may move the array. When nested code pops or
// resets the frame, the evaluation is abandoned.

struct ABANDONED {};

class EVALUATION {
public:
    static constexpr int initial_cells = 64;

    explicit EVALUATION(int cells) : m_hold(current_kframe()), m_frame(current_kframe())
    {
        KFRAME* frame = m_frame;
        m_base = frame->stack_top && frame->value_stack ? int(frame->stack_top - frame->value_stack) : 0;
        m_top = m_base;
        // Room for a usual expression at once; a push past it grows the stack. Room for every
        // cell of a long one (a remote line of 64 K characters holds tens of thousands) took
        // fresh memory for each run that its few levels never used.
        Reserve(m_base + std::min(cells, initial_cells) + 2);
        Sync();
    }
    ~EVALUATION()
    {
        if (!Intact())
            return;
        while (m_top > m_base)
            k_free(m_frame->value_stack[--m_top]);
        Sync();
    }
    EVALUATION(const EVALUATION&) = delete;
    EVALUATION& operator=(const EVALUATION&) = delete;

    KFRAME* Frame() const { return m_frame; }
    // The source position of the cell being run.
    void SetPosition(uint32_t position)
    {
        m_position = position;
        set_error_position(position);
    }
    int Count() const { return m_top - m_base; }
    int Top() const { return m_top - 1; }
    KVAL& At(int index) { return m_frame->value_stack[index]; }

    // The frame still holds this evaluation's cells where it left them.
    bool Intact() const
    {
        return m_frame->value_stack && m_frame->stack_capacity >= m_top &&
               m_frame->stack_top == m_frame->value_stack + m_top;
    }
    void CheckIntact() const
    {
        if (!Intact() || !kframe_on_stack(m_frame))
            throw ABANDONED{};
    }

    // Pushes the stack form of a cell that does not lie on the stack (stack_alias).
    void PushAlias(const KVAL& cell)
    {
        KVAL alias;
        stack_alias(cell, alias);
        PushMoved(alias);
    }
    // Pushes a cell, taking it over.
    void PushMoved(KVAL& cell)
    {
        Reserve(m_top + 1);
        k_move(cell, m_frame->value_stack[m_top++]);
        Sync();
    }
    void Pop()
    {
        k_free(m_frame->value_stack[--m_top]);
        Sync();
    }

    // The cell at the index becomes a value (see eval_value); the cell is moved out while
    // code may run, so that a moved stack never leaves it dangling.
    void MakeValue(int index)
    {
        if (is_plain_value(At(index)))
            return;
        KVAL local;
        k_move(At(index), local);
        eval_value(local);
        CheckIntact();
        // Errors of the operator are reported at the operator, not where nested code was.
        set_error_position(m_position);
        k_move(local, At(index));
    }
    // As MakeValue; an UNDEF value raises "Value required".
    void MakeDefinedValue(int index)
    {
        MakeValue(index);
        if (At(index).type == KT::UNDEF)
            value_required(At(index));
    }

private:
    void Reserve(int needed)
    {
        KFRAME* frame = m_frame;
        if (frame->stack_capacity >= needed && frame->value_stack)
            return;
        int capacity = frame->stack_capacity;
        k_grow_array(frame->value_stack, capacity, std::max(needed, frame->stack_capacity * 2));
        frame->stack_capacity = capacity;
    }
    void Sync() { m_frame->stack_top = m_frame->value_stack + m_top; }

    KPTR<KFRAME> m_hold;
    KFRAME* m_frame;
    int m_base = 0;
    int m_top = 0;
    uint32_t m_position = 0;
};

// ---------------------------------------------------------------------------------------
// Operators

void require_operands(EVALUATION& ev, int n, const KVAL& op)
{
    if (ev.Count() < n)
        k_value_error(op, "bad expression");
}

void do_assign(EVALUATION& ev)
{
    const int l = ev.Top() - 1;
    const int r = ev.Top();
    ev.MakeValue(r);

    // The value is taken off the stack first: storing it may run code.
    KVAL value;
    k_copy(&ev.At(r), value);
    KVAL target;
    k_assign_borrowed(ev.At(l), target);

    if (ACTION* member = member_action_of(target)) {
        if (!g_hooks.edit_member)
            k_value_error(member->values[1], "member access is not available yet");
        KPTR<KOBJ> hold(member);
        g_hooks.edit_member(k_object_or_null(member->values[0]), member->values[1], value,
                            member->values[2].type == KT::INT ? member->values[2].payload.i : 0);
        ev.CheckIntact();
    } else if (target.type == KT::SYSVAR) {
        SYSVAR_ROW* row = sysvar_from_ref(k_sysvar_code(target));
        if (!row)
            k_value_error(target, "@variable not found");
        if (!sysvar_set(value, row))
            sysvar_assign_error(row, target);
        ev.CheckIntact();
    } else {
        VAR* record = value_of_reference(referred_object(target));
        if (!record)
            k_value_error(target, "Variable required");
        store_in_record(record, value);
    }
    ev.Pop();
}

void do_index(EVALUATION& ev)
{
    const int b = ev.Top() - 1;
    const int x = ev.Top();
    ev.MakeValue(x);
    const int32_t index = int_value(ev.At(x));
    ev.Pop();

    KVAL& base = ev.At(b);
    if (ACTION* member = member_action_of(base)) {
        k_set_int(index, member->values[2]);
        return;
    }
    if (base.type == KT::SYSVAR) {
        SYSVAR_ROW* row = sysvar_from_ref(k_sysvar_code(base));
        if (!row)
            k_value_error(base, "System variable not found");
        check_sysvar_subscript(row, index, base);
        row->current = uint16_t(index);
        k_set_sysvar(sysvar_ref(row), base);
        return;
    }
    VAR* record = value_of_reference(referred_object(base));
    if (!record)
        k_value_error(base, "Variable required");
    set_reference(element_of(record, index), ev.At(b));
}

void do_member(EVALUATION& ev)
{
    const int l = ev.Top() - 1;
    const int r = ev.Top();
    ev.MakeValue(l);
    k_convert(ev.At(l), KT::OBJ);
    ev.MakeValue(r);
    k_convert(ev.At(r), KT::STRING);

    KPTR<ACTION> member(new ACTION(ACTION::MEMBER, 4));
    k_copy(&ev.At(l), member->values[0]);
    k_copy(&ev.At(r), member->values[1]);
    member->values[1].marks |= KM_KEYWORD;
    k_set_int(0, member->values[2]);
    member->pos = ev.At(l).pos;
    set_reference(member.get(), ev.At(l));
    ev.Pop();
}

void do_unary(EVALUATION& ev, int op)
{
    const int i = ev.Top();
    ev.MakeDefinedValue(i);
    KVAL& cell = ev.At(i);
    switch (op) {
    case KT::NEGATE:
        if (cell.type == KT::DOUBLE)
            k_set_real(-cell.payload.d, cell);
        else
            k_set_int(k_int_neg(int_value(cell)), cell);
        break;
    case KT::NOT: k_set_int(truth_of(cell) ? 0 : 1, cell); break;
    case KT::BITNOT: k_set_int(~int_value(cell), cell); break;
    }
}

void do_equality(EVALUATION& ev, int op)
{
    const int l = ev.Top() - 1;
    const int r = ev.Top();
    ev.MakeValue(l);
    ev.MakeValue(r);
    KVAL& a = ev.At(l);
    KVAL& b = ev.At(r);
    bool equal;
    if (a.type == KT::UNDEF || b.type == KT::UNDEF) {
        equal = a.type == b.type;
    } else if ((a.type == KT::OBJ && b.type != KT::OBJ && (b.flags & KV_NULL)) ||
               (b.type == KT::OBJ && a.type != KT::OBJ && (a.flags & KV_NULL))) {
        // An object is never the null object (rather than "Number required").
        equal = false;
    } else {
        equal = k_compare(a, b) == 0;
    }
    k_set_int((op == KT::EQ) == equal ? 1 : 0, a);
    ev.Pop();
}

void do_relation(EVALUATION& ev, int op)
{
    const int l = ev.Top() - 1;
    const int r = ev.Top();
    ev.MakeDefinedValue(l);
    ev.MakeDefinedValue(r);
    KVAL& a = ev.At(l);
    const int order = k_compare(a, ev.At(r));
    bool holds = false;
    switch (op) {
    case KT::LT: holds = order < 0; break;
    case KT::GT: holds = order > 0; break;
    case KT::LE: holds = order < 1; break;
    case KT::GE: holds = order >= 0; break;
    }
    k_set_int(holds ? 1 : 0, a);
    ev.Pop();
}

// A real beyond the double range is refused as the lexer refuses such a number: an
// infinity could be neither computed with nor written back as command text.
double finite_result(double value)
{
    if (!std::isfinite(value))
        k_error("number too large");
    return value;
}

// The two-operand operators on two values; the result goes to a.
void apply_binary(int op, KVAL& a, KVAL& b)
{
    switch (op) {
    case KT::ADD:
    case KT::SUB:
    case KT::MUL: {
        const bool add = op == KT::ADD;
        const bool sub = op == KT::SUB;
        if (a.type == KT::INT && b.type == KT::INT) {
            const int32_t x = a.payload.i;
            const int32_t y = b.payload.i;
            k_set_int(add ? k_int_add(x, y) : sub ? k_int_sub(x, y) : k_int_mul(x, y), a);
            return;
        }
        const int type = k_promote(a, b, false);
        if (type == KT::DOUBLE) {
            const double x = a.payload.d;
            const double y = b.payload.d;
            k_set_real(finite_result(add ? x + y : sub ? x - y : x * y), a);
            return;
        }
        const int32_t x = a.payload.i;
        const int32_t y = b.payload.i;
        const int32_t result = add ? k_int_add(x, y) : sub ? k_int_sub(x, y) : k_int_mul(x, y);
        // A character with a number moves along the character codes ("a" + 1 is "b").
        if (type == KT::STRING && !(op == KT::MUL))
            k_set_char(char16_t(uint32_t(result) & 0xFFFF), a);
        else
            k_set_int(result, a);
        return;
    }
    case KT::DIV:
    case KT::MOD: {
        const int type = a.type == KT::INT && b.type == KT::INT ? int(KT::INT) : k_promote(a, b, false);
        if (type == KT::DOUBLE) {
            const double x = a.payload.d;
            const double y = b.payload.d;
            if (is_zero_1e16(y))
                k_error("Divide by zero");
            k_set_real(finite_result(op == KT::DIV ? x / y : real_remainder(x, y)), a);
            return;
        }
        const int32_t x = a.payload.i;
        const int32_t y = b.payload.i;
        if (y == 0)
            k_error("Divide by zero");
        k_set_int(op == KT::DIV ? k_int_div(x, y) : k_int_mod(x, y), a);
        return;
    }
    case KT::SHR: k_set_int(k_int_shr(int_value(a), int_value(b)), a); return;
    case KT::SHL: k_set_int(k_int_shl(int_value(a), int_value(b)), a); return;
    case KT::CONCAT: {
        // Never a null text, which would store the null object.
        QString text = QStringLiteral("");
        text += k_text(a);
        text += k_text(b);
        k_set_string(text, a);
        return;
    }
    case KT::BITAND: k_set_int(int_value(a) & int_value(b), a); return;
    case KT::BITOR: k_set_int(int_value(a) | int_value(b), a); return;
    case KT::BITXOR: k_set_int(int_value(a) ^ int_value(b), a); return;
    case KT::AND: {
        const bool x = truth_of(a);
        const bool y = truth_of(b);
        k_set_int(x && y ? 1 : 0, a);
        return;
    }
    case KT::OR: {
        const bool x = truth_of(a);
        const bool y = truth_of(b);
        k_set_int(x || y ? 1 : 0, a);
        return;
    }
    }
}

void do_binary(EVALUATION& ev, int op)
{
    const int l = ev.Top() - 1;
    const int r = ev.Top();
    ev.MakeDefinedValue(l);
    ev.MakeDefinedValue(r);
    apply_binary(op, ev.At(l), ev.At(r));
    ev.Pop();
}

void do_compound(EVALUATION& ev, int op)
{
    // [target, value] becomes [target, copy of target, value]; the operation runs on the
    // copy and the value, and the assignment stores its result.
    KVAL right;
    k_move(ev.At(ev.Top()), right);
    ev.Pop();
    KVAL copy;
    k_assign_borrowed(ev.At(ev.Top()), copy);
    ev.PushMoved(copy);
    ev.PushMoved(right);
    do_binary(ev, op - (KT::ADD_ASSIGN - KT::ADD));
    do_assign(ev);
}

void run_cell(EVALUATION& ev, const KVAL& cell)
{
    const int op = cell.type;
    switch (op) {
    case KT::UNDEF:
    case KT::INT:
    case KT::DOUBLE:
    case KT::STRING:
    case KT::OBJ:
    case KT::SYSVAR: ev.PushAlias(cell); return;
    case KT::ASSIGN:
        require_operands(ev, 2, cell);
        do_assign(ev);
        return;
    case KT::INDEX:
        require_operands(ev, 2, cell);
        do_index(ev);
        return;
    case KT::COLON:
        require_operands(ev, 2, cell);
        do_member(ev);
        return;
    case KT::NEGATE:
    case KT::NOT:
    case KT::BITNOT:
        require_operands(ev, 1, cell);
        do_unary(ev, op);
        return;
    case KT::EQ:
    case KT::NE:
        require_operands(ev, 2, cell);
        do_equality(ev, op);
        return;
    default: break;
    }
    if (op >= KT::LT && op <= KT::GE) {
        require_operands(ev, 2, cell);
        do_relation(ev, op);
        return;
    }
    if (op >= KT::ADD && op <= KT::OR) {
        require_operands(ev, 2, cell);
        do_binary(ev, op);
        return;
    }
    if (op >= KT::ADD_ASSIGN && op <= KT::BITXOR_ASSIGN) {
        require_operands(ev, 2, cell);
        do_compound(ev, op);
        return;
    }
    k_unexpected(cell);
}

void perform_member_hook(ACTION* action)
{
    run_member_action(action);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Executors

void run_expression_action(ACTION* action)
{
    if (!action)
        return;
    const int count = std::max(0, int(action->count));
    try {
        EVALUATION ev(count);
        for (int i = 0; i < count; ++i) {
            const KVAL& cell = action->values[i];
            if (cell.type == KT::EOS || cell.type == KT::EOT)
                break;
            ev.SetPosition(cell.pos);
            run_cell(ev, cell);
        }
        KFRAME* frame = ev.Frame();
        if (ev.Count() == 0) {
            k_free(frame->result);
            return;
        }
        ev.MakeValue(ev.Top());
        // Copied, not moved: an alias of a borrowed string or object gets its own hold.
        k_copy(&ev.At(ev.Top()), frame->result);
    } catch (const ABANDONED&) {
        // Nested code unwound the frame this expression ran in: nothing is left to set.
    }
}

void run_member_action(ACTION* action)
{
    if (!action || action->count < 3)
        throw_program_error(QStringLiteral("run_member_action: not a member action"));
    const KVAL& name = action->values[1];
    if (!g_hooks.extract_member)
        k_value_error(name, "member access is not available yet");
    const KVAL& subscript = action->values[2];
    g_hooks.extract_member(k_object_or_null(action->values[0]), name,
                           subscript.type == KT::INT ? subscript.payload.i : 0);
}

// ---------------------------------------------------------------------------------------
// Cells and the stack

void eval_value(KVAL& cell)
{
    const uint8_t param = cell.param;
    const uint32_t pos = cell.pos;
    if (KOBJ* object = referred_object(cell)) {
        if (is_value_record_holder(object)) {
            // The cell may hold the only reference to the record's owner; a borrowed
            // alias holds none and loses none.
            KPTR<KOBJ> hold((cell.flags & KV_OWNED) ? object : nullptr);
            VAR* record = value_of_reference(object);
            if (!record)
                value_required(cell);
            k_copy(&record->value, cell);
        } else if (ACTION* action = as_action(object)) {
            // The cell is emptied before the action runs; the action may be held by the cell
            // alone, so the hold moves to a local.
            KVAL holder;
            k_move(cell, holder);
            if (action->Kind() == ACTION::MEMBER)
                run_member_action(action);
            else
                run_actions_now(action);
            k_move(current_kframe()->result, cell);
        }
    }
    while (cell.type == KT::SYSVAR) {
        SYSVAR_ROW* row = sysvar_from_ref(k_sysvar_code(cell));
        if (!row)
            k_value_error(cell, "@variable not found");
        const bool indexed = (row->flags & SV_INDEXED) != 0;
        const int current = row->current;
        if (indexed ? current != 0 && (current < row->min || current > row->max) : current != 0)
            k_value_error(cell, "bad subscript for @variable");
        sysvar_get(row, cell);
    }
    cell.param = param;
    cell.pos = pos;
    if (cell.type > KT::OBJ)
        value_required(cell);
}

void push_value(const KVAL& cell)
{
    KFRAME* frame = current_kframe();
    const int depth = frame->stack_top && frame->value_stack ? int(frame->stack_top - frame->value_stack) : 0;
    // Copied through a local: the cell may lie on the stack that is about to grow.
    KVAL alias;
    stack_alias(cell, alias);
    if (frame->stack_capacity < depth + 1 || !frame->value_stack) {
        int capacity = frame->stack_capacity;
        k_grow_array(frame->value_stack, capacity, std::max(depth + 1, capacity * 2));
        frame->stack_capacity = capacity;
    }
    k_move(alias, frame->value_stack[depth]);
    frame->stack_top = frame->value_stack + depth + 1;
}

void pop_value()
{
    KFRAME* frame = current_kframe();
    if (!frame->value_stack || !frame->stack_top || frame->stack_top == frame->value_stack)
        return;
    --frame->stack_top;
    k_free(*frame->stack_top);
}

VAR* element_of(VAR* variable, int32_t index)
{
    if (!variable)
        return nullptr;
    for (KNODE* child = variable->GetFirstChild(); child; child = child->GetNext()) {
        if (!child->IsKindOf(SERIAL_CLASS_OF(VAR)))
            continue;
        auto* element = static_cast<VAR*>(child);
        if (element->index == index)
            return element;
        if (element->index > index) {
            auto* created = new VAR;
            created->index = index;
            child->InsertBefore(created);
            return created;
        }
    }
    auto* created = new VAR;
    created->index = index;
    variable->AttachLastChild(created);
    return created;
}

VAR* find_element(VAR* variable, VAR* start, int32_t index)
{
    if (!variable)
        return nullptr;
    KNODE* child = start && start->GetParent() == variable ? start : variable->GetFirstChild();
    for (; child; child = child->GetNext()) {
        if (!child->IsKindOf(SERIAL_CLASS_OF(VAR)))
            continue;
        auto* element = static_cast<VAR*>(child);
        if (element->index == index)
            return element;
        if (element->index > index)
            return nullptr;
    }
    return nullptr;
}

void join_list_strings(KVAL& cell, bool with_blanks)
{
    const KFRAME* frame = current_kframe();
    QString text = QStringLiteral("");
    for (int i = 0; frame->list_first && i < frame->list_count; ++i) {
        KVAL value;
        k_copy(&frame->list_first[i], value);
        eval_value(value);
        if (i > 0 && with_blanks)
            text += u' ';
        text += k_text(value);
    }
    k_set_string(text, cell);
}

void concat_strings(KVAL& a, const KVAL& b, bool with_blank)
{
    QString text = QStringLiteral("");
    text += k_text(a);
    if (with_blank)
        text += u' ';
    text += k_text(b);
    k_set_string(text, a);
}

// ---------------------------------------------------------------------------------------
// Hooks

void set_evaluate_hooks(const EVALUATE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const EVALUATE_HOOKS& evaluate_hooks()
{
    return g_hooks;
}

void install_evaluator()
{
    set_action_executor(ACTION::EXPRESSION, run_expression_action);
    set_action_executor(ACTION::MEMBER, run_member_action);
    KFRAME_HOOKS hooks = kframe_hooks();
    hooks.perform_member = perform_member_hook;
    set_kframe_hooks(hooks);
}

void register_evaluate()
{
    install_evaluator();
}
