// The compiler: compile frames, the statement loop, statements and command calls, the
// effect marks, and the compile-time routines of the control statements.
#include "klang/compiler.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/parser.h"
#include "klang/pgm.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

IMPLEMENT_KCLASS(CPLFRAME, KNODE, 1, "cpl")

namespace
{
CPLFRAME* g_current = nullptr;
// The position of the compile-time statement being run, for the frames it opens.
uint32_t g_statement_position = 0;

// The largest token and postfix arrays of frames gone, kept for the next long statement to
// grow into. A long line (a remote caller may send 64 K characters) needs arrays of a
// megabyte; taken fresh for every message, their pages came from the system and went back
// to it each time, which cost more than reading the line. Only large arrays are kept (a
// short statement never touches them) and none past spare_cells_max.
struct SPARE_CELLS {
    KVAL* cells = nullptr;
    int32_t count = 0;
};
SPARE_CELLS g_spare_cells[2];
constexpr int32_t spare_cells_min = 4096;
constexpr int32_t spare_cells_max = 1 << 17;

void keep_spare(SPARE_CELLS& spare, KVAL*& cells, int32_t& count)
{
    if (cells && count >= spare_cells_min && count > spare.count && count <= spare_cells_max) {
        // Empty as a new array is: whatever the frame left in its cells goes (the clearing
        // costs less than filling them did).
        for (int32_t i = 0; i < count; ++i)
            k_free(cells[i]);
        std::memset(static_cast<void*>(cells), 0, size_t(count) * sizeof(KVAL));
        std::swap(spare.cells, cells);
        std::swap(spare.count, count);
    }
    k_delete_array(cells);
    cells = nullptr;
    count = 0;
}

CPLFRAME* make_bottom()
{
    // Held for the whole run: never popped, never freed.
    auto* frame = new CPLFRAME;
    frame->IncrementCount();
    return frame;
}

PGM* frame_pgm(const CPLFRAME* frame)
{
    KOBJ* program = frame ? frame->program.get() : nullptr;
    return program && program->IsKindOf(SERIAL_CLASS_OF(PGM)) ? static_cast<PGM*>(program) : nullptr;
}

KCOMMAND* as_command(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)) ? static_cast<KCOMMAND*>(object) : nullptr;
}

ACTION* as_action(KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(object) : nullptr;
}

// The action a cell refers to (an OBJ holding an ACTION), or null.
ACTION* cell_action(const KVAL& cell)
{
    return cell.type == KT::OBJ ? as_action(cell.payload.obj) : nullptr;
}

bool cplframe_on_stack(const CPLFRAME* frame)
{
    for (const CPLFRAME* f = current_cplframe(); f; f = f->Previous())
        if (f == frame)
            return true;
    return false;
}

void pop_compile_frames_to(const CPLFRAME* frame)
{
    while (current_cplframe() != bottom_cplframe() && current_cplframe() != frame)
        cplframe_pop();
}

// The node that receives the actions being compiled: the current program's body.
KNODE* program_action_list()
{
    PGM* program = frame_pgm(current_cplframe());
    return program ? program->body.get() : nullptr;
}

KOBJ* hook_compiling_program()
{
    return current_cplframe() == bottom_cplframe() ? nullptr : current_cplframe()->program.get();
}

KOBJ* hook_compiling_command()
{
    return current_cplframe() == bottom_cplframe() ? nullptr : current_cplframe()->command.get();
}

int hook_compile_state()
{
    return compile_state();
}

// A call frame back at the bottom: every compile frame goes. Chained, so that whatever
// was hooked there before still runs.
void (*s_previous_pop_hook)() = nullptr;
void pop_compile_frames_hook()
{
    pop_compile_frames();
    if (s_previous_pop_hook)
        s_previous_pop_hook();
}

// ---- branches ----

// Stores a branch target. A jump back to an action already laid down borrows its
// target, so that a loop's actions never hold each other in a cycle.
void set_target(ACTION* branch, int which, ACTION* target, bool backward)
{
    KVAL& cell = branch->values[which];
    if (!target) {
        k_free(cell);
        return;
    }
    if (backward)
        k_set_object_borrowed(target, cell);
    else
        k_set_object(target, cell);
    cell.pos = branch->pos;
}

ACTION* emit_branch(ACTION* if_zero, ACTION* if_set, bool backward = false)
{
    auto* branch = new ACTION(ACTION::BRANCH, 2);
    branch->pos = g_statement_position;
    append_action(branch);
    set_target(branch, 0, if_zero, backward);
    set_target(branch, 1, if_set, backward);
    return branch;
}

ACTION* emit_jump(ACTION* target, bool backward = false)
{
    return emit_branch(target, target, backward);
}

ACTION* new_label()
{
    auto* label = new ACTION(ACTION::NOP, 0);
    label->pos = g_statement_position;
    return label;
}

// The state check every control statement makes first: true to go on. A block opener
// being skipped counts the nesting; anything met outside normal compiling stops it.
bool control_statement_proceeds(bool block_opener)
{
    CPLFRAME* frame = current_cplframe();
    switch (frame->state) {
    case CPL_NORMAL: return true;
    case CPL_SKIPPING:
        if (block_opener)
            ++frame->skip_depth;
        return false;
    default: frame->state = CPL_STOPPED; return false;
    }
}

// An EXPRESSION action of the cells, at the statement's position.
ACTION* expression_of(std::initializer_list<const KVAL*> cells)
{
    auto* action = new ACTION(ACTION::EXPRESSION, int(cells.size()));
    action->pos = g_statement_position;
    int i = 0;
    for (const KVAL* cell : cells) {
        k_copy(cell, action->values[i]);
        action->values[i].pos = g_statement_position;
        ++i;
    }
    return action;
}

KVAL token_cell(int code)
{
    KVAL cell;
    k_set_token(code, cell);
    return cell;
}

KVAL int_cell(int32_t value)
{
    KVAL cell;
    k_set_int(value, cell);
    return cell;
}

KVAL object_cell(KOBJ* object)
{
    KVAL cell;
    k_set_object(object, cell);
    return cell;
}

// Marked when any action of the run from action on carries the effect mark.
bool chain_has_effect(const ACTION* action)
{
    for (const KNODE* node = action; node; node = node->GetNext())
        if (node->IsKindOf(SERIAL_CLASS_OF(ACTION)) && (static_cast<const ACTION*>(node)->kind & ACTION_EFFECT))
            return true;
    return false;
}

bool is_assignment_operator(int type)
{
    return type == KT::ASSIGN || (type >= KT::ADD_ASSIGN && type <= KT::BITXOR_ASSIGN);
}

const KVAL* skip_blanks(const KVAL* cell)
{
    while (cell->type == KT::BLANK)
        ++cell;
    return cell;
}

bool ends_statement(const KVAL& cell)
{
    return cell.type == KT::EOS || cell.type == KT::EOT;
}

// Stores a cell at the end of the frame's token array.
void put_token(CPLFRAME* frame, int& n, KVAL& cell)
{
    grow_compile_array(compile_tokens, frame->tokens, frame->token_count, n + 1);
    k_move(cell, frame->tokens[n++]);
}

// Compiles the bracketed group opened by the token into a chain of its own; the token
// becomes an OBJ referring to the chain's first action.
void compile_group(KVAL& token)
{
    const bool bracket = token.type == KT::LBRACKET;
    const uint32_t opening = token.pos;
    CPLFRAME* frame = cplframe_push(bracket ? CPLFRAME::bracket_frame : CPLFRAME::parenthesis_frame);
    frame->opening_position = opening;
    ACTION* first = compile_statements();
    KPTR<ACTION> hold(first);
    cplframe_pop();
    // The group's actions are the last ones of the program: they leave it as a run
    // whose head the cell holds.
    break_list(first);
    mark_head_list(first);
    k_set_object(first, token);
    token.param = token.marks = 0;
    token.pos = first->pos ? first->pos : opening;
}

// The whole run from the action on, in order, each held while it moves.
std::vector<KPTR<ACTION>> run_of(ACTION* action)
{
    std::vector<KPTR<ACTION>> run;
    for (KNODE* node = action; node; node = node->GetNext())
        if (node->IsKindOf(SERIAL_CLASS_OF(ACTION)))
            run.emplace_back(static_cast<ACTION*>(node));
    return run;
}

int local_symbol_count(PGM* program)
{
    int n = 0;
    if (program && program->variables)
        for (KNODE* node = program->variables->GetFirstChild(); node; node = node->GetNext())
            ++n;
    return n;
}

void number_program_locals(PGM* program)
{
    if (program && program->variables)
        program->variable_count = number_locals(program->variables.get());
}

} // namespace

// ---------------------------------------------------------------------------------------
// CPLFRAME

CPLFRAME::CPLFRAME() : KNODE(&kclass_CPLFRAME)
{
}

CPLFRAME::~CPLFRAME()
{
    ReleaseArrays();
}

CPLFRAME* CPLFRAME::Previous() const
{
    KNODE* previous = GetPrev();
    return previous && previous->IsKindOf(SERIAL_CLASS_OF(CPLFRAME)) ? static_cast<CPLFRAME*>(previous) : nullptr;
}

void CPLFRAME::ReleaseArrays()
{
    keep_spare(g_spare_cells[compile_tokens], tokens, token_count);
    keep_spare(g_spare_cells[compile_output], output, output_count);
}

void grow_compile_array(COMPILE_ARRAY which, KVAL*& cells, int32_t& count, int32_t needed)
{
    if (needed <= count)
        return;
    // Doubling: grown by a fixed step, a long line's cells would be moved over and over
    // (its length squared).
    const int32_t wanted = std::max({count * 2, needed, 20});
    SPARE_CELLS& spare = g_spare_cells[which];
    if (wanted >= spare_cells_min && spare.count >= wanted) {
        if (count > 0)
            k_move_array(cells, spare.cells, count);
        k_delete_array(cells);
        cells = std::exchange(spare.cells, nullptr);
        count = std::exchange(spare.count, 0);
        return;
    }
    k_grow_array(cells, count, wanted);
}

// ---------------------------------------------------------------------------------------
// The frame stack

CPLFRAME* bottom_cplframe()
{
    static CPLFRAME* const bottom = make_bottom();
    return bottom;
}

CPLFRAME* current_cplframe()
{
    if (!g_current)
        g_current = bottom_cplframe();
    return g_current;
}

int compile_state()
{
    return current_cplframe()->state;
}

void set_compile_state(int state)
{
    CPLFRAME* frame = current_cplframe();
    frame->state = uint8_t(state);
    if (state == CPL_SKIPPING)
        frame->skip_depth = 0;
}

CPLFRAME* cplframe_push(int kind)
{
    CPLFRAME* previous = current_cplframe();
    int depth = 0;
    for (const CPLFRAME* frame = previous; frame && frame != bottom_cplframe(); frame = frame->Previous())
        ++depth;
    if (depth >= max_compile_nesting)
        k_error("too deeply nested");
    if (kind == CPLFRAME::loop_frame || kind == CPLFRAME::if_frame || kind == CPLFRAME::command_body_frame)
        previous->ReleaseArrays();
    auto* frame = new CPLFRAME;
    frame->kind = uint8_t(kind);
    if (kind != CPLFRAME::program_frame) {
        if (!previous)
            throw_program_error(QStringLiteral("Program error: Cplframe prev is NULL??"));
        frame->command = previous->command.get();
        frame->program = previous->program.get();
        frame->cursor = previous->cursor;
        if (kind != CPLFRAME::bracket_frame)
            frame->state = previous->state;
    }
    previous->Attach(frame, 'r');
    g_current = frame;
    return frame;
}

void cplframe_pop()
{
    CPLFRAME* frame = current_cplframe();
    CPLFRAME* previous = frame->Previous();
    if (frame == bottom_cplframe() || !previous)
        return;
    KPTR<CPLFRAME> hold(frame);
    frame->ReleaseArrays();
    if (frame->kind == CPLFRAME::program_frame) {
        if (PGM* program = frame_pgm(frame))
            program->UnloadText();
    } else {
        if (frame->kind == CPLFRAME::command_body_frame) {
            // A command whose body has no effect of its own can serve as a function.
            PGM* program = frame_pgm(frame);
            KCOMMAND* command = as_command(frame->command.get());
            if (command && command->row && program) {
                const ACTION* first = program->FirstAction();
                if (!chain_has_effect(first))
                    command->row->flags |= CMD_VALUE;
                else
                    command->row->flags &= uint16_t(~CMD_VALUE);
            }
        }
        // Hand the text position back; a command body read its enclosing program's text.
        previous->cursor.position = frame->cursor.position;
        previous->cursor.previous_position = frame->cursor.previous_position;
        previous->cursor.previous_type = frame->cursor.previous_type;
        previous->cursor.unread_type = frame->cursor.unread_type;
    }
    frame->loop_top = nullptr;
    frame->break_label.Reset();
    frame->pending_branch.Reset();
    frame->end_label.Reset();
    g_current = previous;
    frame->Detach();
}

void pop_compile_frames()
{
    while (current_cplframe() != bottom_cplframe()) {
        CPLFRAME* before = current_cplframe();
        cplframe_pop();
        if (current_cplframe() == before)
            break;
    }
    bottom_cplframe()->state = CPL_NORMAL;
}

// ---------------------------------------------------------------------------------------
// Programs

void compile_program(bool declaration)
{
    clear_current_param();
    KFRAME* call_frame = current_kframe();
    KCOMMAND* command = as_command(call_frame->Command());
    PGM* program = command_pgm(command);
    if (!program)
        throw_program_error(QStringLiteral("compile_program: the command has no program"));
    KPTR<KCOMMAND> hold_command(command);
    KPTR<PGM> hold_program(program);

    CPLFRAME* before = current_cplframe();
    try {
        CPLFRAME* frame = cplframe_push(CPLFRAME::program_frame);
        frame->state = declaration ? CPL_DECLARATIONS : CPL_NORMAL;
        frame->command = command;
        frame->program = program;
        switch (program->mode) {
        case PGM_COMMAND_BAR:
        case PGM_COMMAND_DIALOG:
        case PGM_INTERNAL:
        case PGM_COMMAND_EFFECT:
            if (command->row)
                command->row->definition_scope = KSCOPE_GLOBAL;
            break;
        default: break;
        }
        program->body->DetachChildren();
        program->LoadText();
        program->NoteLines();
        frame->cursor = TOKEN_CURSOR{};
        frame->cursor.text = program->text;
        compile_statements();
        number_program_locals(program);
        program->UnloadText();
    } catch (...) {
        // A caller that catches the error and goes on must not find this program's
        // blocks still open.
        if (cplframe_on_stack(before))
            pop_compile_frames_to(before);
        program->UnloadText();
        throw;
    }
    pop_compile_frames_to(before);
}

void compile_command_program(KCOMMAND* command, bool declaration)
{
    if (!command_pgm(command))
        throw_program_error(QStringLiteral("compile_command_program: the command has no program"));
    KFRAME* caller = current_kframe();
    KFRAME* frame = kframe_push();
    KPTR<KFRAME> hold(frame);
    frame->command = command;
    frame->state = KFRAME::compiling;
    try {
        compile_program(declaration);
    } catch (...) {
        kframe_pop_to(caller);
        throw;
    }
    frame->state = KFRAME::running;
    kframe_pop_to(caller);
}

// ---------------------------------------------------------------------------------------
// Statements

ACTION* compile_statements()
{
    CPLFRAME* start = current_cplframe();
    auto* nop = new ACTION(ACTION::NOP, 0);
    KPTR<ACTION> hold(nop);
    append_action(nop);
    nop->pos = start->cursor.position + 1;
    while (compile_one_statement()) {
    }
    CPLFRAME* frame = current_cplframe();
    if (frame != start && frame->state != CPL_STOPPED)
        k_error_at(frame->opening_position, "no corresponding 'end'");
    KNODE* next = nop->GetNext();
    if (next && next->IsKindOf(SERIAL_CLASS_OF(ACTION))) {
        KPTR<ACTION> successor(static_cast<ACTION*>(next));
        nop->Detach();
        return successor.get();
    }
    return nop;
}

int compile_one_statement()
{
    CPLFRAME* frame = current_cplframe();
    KVAL token;
    do {
        cf_next_token(frame->cursor, token, false);
    } while (token.type == KT::EOS);
    set_error_position(token.pos);
    cancel_check();

    if (token.type == KT::EOT) {
        switch (frame->kind) {
        case CPLFRAME::parenthesis_frame: k_error_at(frame->opening_position, "no corresponding ')'");
        case CPLFRAME::bracket_frame: k_error_at(frame->opening_position, "no corresponding ']'");
        case CPLFRAME::program_frame: break;
        default:
            if (frame->state != CPL_STOPPED)
                k_error_at(frame->opening_position, "no corresponding 'end'");
            break;
        }
        frame->state = CPL_STOPPED;
        return 0;
    }
    return compile_statement(token);
}

KVAL* collect_statement(KVAL& first)
{
    CPLFRAME* frame = current_cplframe();
    if (first.type == KT::LBRACKET)
        k_value_error(first, "unexpected %s", k_type_name(first.type));

    int n = 0;
    KVAL cell;
    k_move(first, cell);
    for (bool is_first = true;; is_first = false) {
        const int type = cell.type;
        if (type == KT::EOS || type == KT::EOT || type == KT::RPAREN || type == KT::RBRACKET) {
            if (is_first) {
                // An empty statement: the closing bracket of the group being compiled
                // ends the group (and is consumed with it).
                if ((type == KT::RPAREN && frame->kind != CPLFRAME::parenthesis_frame) ||
                    (type == KT::RBRACKET && frame->kind != CPLFRAME::bracket_frame))
                    k_value_error(cell, "unexpected %s", k_type_name(type));
                if (type == KT::EOT)
                    cf_unread_token(frame->cursor);
                return nullptr;
            }
            // The closing bracket ends the enclosing group, the end of text the program:
            // both are read again.
            if (type != KT::EOS)
                cf_unread_token(frame->cursor);
            const uint32_t position = cell.pos;
            k_set_token(KT::EOS, cell);
            cell.pos = position;
            put_token(frame, n, cell);
            return frame->tokens;
        }
        if (type == KT::LPAREN) {
            compile_group(cell);
            put_token(frame, n, cell);
        } else if (type == KT::LBRACKET) {
            const uint32_t position = cell.pos;
            KVAL open = token_cell(KT::LBRACKET);
            open.pos = position;
            put_token(frame, n, open);
            compile_group(cell);
            put_token(frame, n, cell);
            KVAL close = token_cell(KT::RBRACKET);
            close.pos = position;
            put_token(frame, n, close);
        } else {
            put_token(frame, n, cell);
        }
        cf_next_token(frame->cursor, cell, true);
    }
}

KVAL* find_command_call(KVAL* tokens)
{
    if (!tokens)
        return nullptr;
    if (is_command_word(tokens[0])) {
        const KVAL& next = tokens[1];
        if (next.type == KT::BLANK || ends_statement(next) || next.type == KT::OBJ)
            return &tokens[0];
        return nullptr;
    }
    if (!is_variable_name(tokens[0]))
        return nullptr;
    const KVAL* cell = skip_blanks(&tokens[1]);
    while (cell[0].type == KT::LBRACKET && cell[1].type == KT::OBJ && cell[2].type == KT::RBRACKET)
        cell = skip_blanks(cell + 3);
    if (!is_assignment_operator(cell->type))
        return nullptr;
    cell = skip_blanks(cell + 1);
    if (!is_command_word(*cell))
        return nullptr;
    const KVAL& next = cell[1];
    if (next.type == KT::BLANK || ends_statement(next))
        return const_cast<KVAL*>(cell);
    return nullptr;
}

int compile_statement(KVAL& first)
{
    CPLFRAME* frame = current_cplframe();
    KVAL* tokens = collect_statement(first);
    if (!tokens)
        return 0;
    const uint32_t first_position = tokens[0].pos;
    KVAL* call = find_command_call(tokens);
    const bool assignment = call && call != tokens;

    if ((!call || assignment) && frame->state != CPL_NORMAL) {
        switch (frame->state) {
        case CPL_SKIPPING: return 1;
        case CPL_SOUGHT: {
            const CPLFRAME* previous = frame->Previous();
            if (previous && previous->state != CPL_NORMAL)
                break;
            frame->state = CPL_STOPPED;
            return 0;
        }
        default: frame->state = CPL_STOPPED; return 0;
        }
    }

    if (call) {
        if (assignment) {
            // Refused before it runs: a statement would open or close blocks in the
            // middle of an expression.
            KCOMMAND* command = find_command(k_text(*call));
            if (command && (command->RowFlags() & CMD_STATEMENT))
                k_value_error(*call, "compile-time command in assign??");
        }
        const CPLFRAME* before = current_cplframe();
        ACTION* action = compile_command_call(*call);
        if (action)
            mark_action_effects(action);
        const int state = current_cplframe()->state;
        if (state != CPL_NORMAL)
            return state == CPL_STOPPED ? 0 : 1;
        if (!assignment)
            return 1;
        if (current_cplframe() != before)
            throw_program_error(QStringLiteral("command changed Cframe!!"));
        if (!action)
            throw_program_error(QStringLiteral("compile_statement: command call without action"));
        // The command's value is an operand of the assignment: its action leaves the
        // program and the cell holds it.
        KPTR<ACTION> hold(action);
        action->Detach();
        const uint32_t position = call->pos;
        k_set_object(action, *call);
        call->param = call->marks = 0;
        call->pos = position;
        KVAL& after = call[1];
        const uint32_t after_position = after.pos;
        k_set_token(KT::EOS, after);
        after.pos = after_position;
    }

    KVAL* end = ParseExpression(tokens, frame->output, frame->output_count);
    const int n = int(end - frame->output);
    auto* expression = new ACTION(ACTION::EXPRESSION, n);
    KPTR<ACTION> hold(expression);
    expression->pos = first_position;
    k_move_array(frame->output, expression->values, n);
    k_free(*end);
    append_action(expression);
    mark_action_effects(expression);
    return 1;
}

ACTION* compile_command_call(KVAL& token)
{
    CPLFRAME* frame = current_cplframe();
    KCOMMAND* command = find_command(k_text(token));
    const bool statement = command && (command->RowFlags() & CMD_STATEMENT);
    switch (frame->state) {
    case CPL_DECLARATIONS:
    case CPL_SOUGHT:
        if (!statement) {
            const CPLFRAME* previous = frame->Previous();
            if (!previous || previous->state == CPL_NORMAL) {
                frame->state = CPL_STOPPED;
                return nullptr;
            }
        }
        break;
    case CPL_SKIPPING:
        if (!statement)
            return nullptr;
        break;
    case CPL_STOPPED: return nullptr;
    default: break;
    }

    // A name no table or user command knows stays a KFILE action: the player loads the
    // K file of that name when it meets it.
    ACTION* action = kfile_action(command, &token);
    KPTR<ACTION> hold(action);
    if (command)
        bind_command_action(command, action, 0);
    if (!statement)
        return action;

    // A compile-time command runs now and leaves nothing of its own in the program.
    action->Detach();
    const uint32_t saved_position = g_statement_position;
    g_statement_position = token.pos ? token.pos : action->pos;
    try {
        execute_action(action);
    } catch (...) {
        g_statement_position = saved_position;
        throw;
    }
    g_statement_position = saved_position;
    return nullptr;
}

void mark_action_effects(ACTION* action)
{
    if (!action)
        return;
    action->kind &= uint8_t(~ACTION_EFFECT);
    KCOMMAND* command = nullptr;
    switch (action->Kind()) {
    case ACTION::KFILE: action->kind |= ACTION_EFFECT; return;
    case ACTION::COMMAND:
    case ACTION::KFUNC:
        // A user command's call (KFUNC) is judged like a built-in one: by its row.
        command = as_command(action->command.get());
        if (!command || !(command->RowFlags() & (CMD_STATEMENT | CMD_VALUE))) {
            action->kind |= ACTION_EFFECT;
            return;
        }
        break;
    case ACTION::EXPRESSION: break;
    default: return;
    }
    for (int i = 0; i < action->count; ++i) {
        const KVAL& cell = action->values[i];
        const ACTION* inner = cell_action(cell);
        if (!inner || !chain_has_effect(inner))
            continue;
        if (command) {
            // An argument taken as written is the command's to run or not.
            const KPARAM* param = command->ParamByIndex(cell.param);
            if (param && (param->TypeFlags() & PAR_AS_GIVEN))
                continue;
        }
        action->kind |= ACTION_EFFECT;
        return;
    }
}

ACTION* append_compiled(ACTION* action)
{
    if (!action)
        return nullptr;
    if (!action->IsLinked())
        return append_action(action);
    // A bracketed group's run moves over whole, in order.
    std::vector<KPTR<ACTION>> run = run_of(action);
    action->ClearFlags(KOBJ::flag_list_head);
    for (KPTR<ACTION>& member : run) {
        member->Detach();
        append_action(member.get());
    }
    return action;
}

// ---------------------------------------------------------------------------------------
// Control statements

void compile_if(ACTION* test)
{
    if (!control_statement_proceeds(true))
        return;
    CPLFRAME* frame = cplframe_push(CPLFRAME::if_frame);
    frame->opening_position = g_statement_position;
    append_compiled(test);
    frame->end_label = new_label();
    frame->pending_branch = emit_branch(frame->end_label.get(), nullptr);
}

void compile_elseif(ACTION* test)
{
    if (!control_statement_proceeds(false))
        return;
    CPLFRAME* frame = current_cplframe();
    if (frame->kind != CPLFRAME::if_frame || !frame->pending_branch)
        k_error("Misplaced elseif");
    emit_jump(frame->end_label.get());
    ACTION* first = append_compiled(test);
    if (!first)
        first = append_action(new_label());
    set_target(frame->pending_branch.get(), 0, first, false);
    frame->pending_branch = emit_branch(frame->end_label.get(), nullptr);
}

void compile_else(ACTION* command)
{
    if (!control_statement_proceeds(false))
        return;
    CPLFRAME* frame = current_cplframe();
    if (frame->kind != CPLFRAME::if_frame || !frame->pending_branch)
        k_error("Misplaced else");
    emit_jump(frame->end_label.get());
    ACTION* label = append_action(new_label());
    set_target(frame->pending_branch.get(), 0, label, false);
    append_compiled(command);
    frame->pending_branch.Reset();
}

void compile_for(ACTION* init, ACTION* test, ACTION* incr)
{
    if (!control_statement_proceeds(true))
        return;
    CPLFRAME* frame = cplframe_push(CPLFRAME::loop_frame);
    frame->opening_position = g_statement_position;
    frame->break_label = new_label();
    append_compiled(init);
    ACTION* jump = emit_jump(nullptr);
    ACTION* top = append_compiled(incr);
    if (!top)
        top = append_action(new_label());
    frame->loop_top = top;
    ACTION* first_test = append_compiled(test);
    if (!first_test)
        first_test = append_action(new_label());
    set_target(jump, 0, first_test, false);
    set_target(jump, 1, first_test, false);
    emit_branch(frame->break_label.get(), nullptr);
}

void compile_while(ACTION* test)
{
    if (!control_statement_proceeds(true))
        return;
    CPLFRAME* frame = cplframe_push(CPLFRAME::loop_frame);
    frame->opening_position = g_statement_position;
    frame->break_label = new_label();
    ACTION* top = append_compiled(test);
    if (!top)
        top = append_action(new_label());
    frame->loop_top = top;
    emit_branch(frame->break_label.get(), nullptr);
}

void compile_loop(ACTION* count)
{
    if (!control_statement_proceeds(true))
        return;
    if (!count) {
        // An endless loop: while 1.
        const KVAL one = int_cell(1);
        ACTION* test = expression_of({&one});
        KPTR<ACTION> hold(test);
        compile_while(test);
        return;
    }
    // The counter is a local no statement can name: its name begins with a digit.
    PGM* program = frame_pgm(current_cplframe());
    const QString name = FSTRING().Format("%d_LOOP", local_symbol_count(program));
    KSYM* counter = insert_symbol(name, KSCOPE_LOCAL);

    const KVAL variable = object_cell(counter);
    const KVAL counted = object_cell(count);
    const KVAL zero = int_cell(0);
    const KVAL one = int_cell(1);
    const KVAL assign = token_cell(KT::ASSIGN);
    const KVAL greater = token_cell(KT::GT);
    const KVAL decrement = token_cell(KT::SUB_ASSIGN);
    ACTION* init = expression_of({&variable, &counted, &assign});
    KPTR<ACTION> hold_init(init);
    ACTION* test = expression_of({&variable, &zero, &greater});
    KPTR<ACTION> hold_test(test);
    ACTION* incr = expression_of({&variable, &one, &decrement});
    KPTR<ACTION> hold_incr(incr);
    compile_for(init, test, incr);
}

namespace
{
// The innermost frame a break or continue belongs to: if blocks and parentheses are
// passed over.
CPLFRAME* enclosing_loop_frame()
{
    CPLFRAME* frame = current_cplframe();
    while (frame && (frame->kind == CPLFRAME::if_frame || frame->kind == CPLFRAME::parenthesis_frame))
        frame = frame->Previous();
    if (!frame || !frame->break_label)
        k_error("Misplaced break");
    return frame;
}
} // namespace

void compile_break()
{
    if (!control_statement_proceeds(false))
        return;
    emit_jump(enclosing_loop_frame()->break_label.get());
}

void compile_continue()
{
    if (!control_statement_proceeds(false))
        return;
    CPLFRAME* frame = enclosing_loop_frame();
    emit_jump(frame->loop_top, true);
}

void compile_return(ACTION* expression)
{
    if (!control_statement_proceeds(false))
        return;
    append_compiled(expression);
    auto* action = new ACTION(ACTION::RETURN, 0);
    action->pos = g_statement_position;
    append_action(action);
}

void compile_end()
{
    CPLFRAME* frame = current_cplframe();
    switch (frame->state) {
    case CPL_NORMAL: break;
    case CPL_SKIPPING:
        // The end of a nested block, or at depth 0 the end of the skipped body.
        if (frame->skip_depth > 0)
            --frame->skip_depth;
        else
            frame->state = CPL_DECLARATIONS;
        return;
    default: frame->state = CPL_STOPPED; return;
    }
    switch (frame->kind) {
    case CPLFRAME::if_frame:
        append_action(frame->end_label.get());
        cplframe_pop();
        return;
    case CPLFRAME::loop_frame:
        emit_jump(frame->loop_top, true);
        append_action(frame->break_label.get());
        cplframe_pop();
        return;
    case CPLFRAME::command_body_frame:
        number_program_locals(frame_pgm(frame));
        cplframe_pop();
        return;
    default: k_error("Misplaced end");
    }
}

void compile_noswap()
{
    if (PGM* program = frame_pgm(current_cplframe()))
        program->keep_loaded = true;
}

CPLFRAME* open_command_body(KCOMMAND* command)
{
    CPLFRAME* frame = cplframe_push(CPLFRAME::command_body_frame);
    frame->opening_position = g_statement_position;
    if (command) {
        frame->command = command;
        if (PGM* program = command_pgm(command))
            frame->program = program;
    }
    return frame;
}

void install_compiler_hooks()
{
    KFRAME_HOOKS frame_hooks = kframe_hooks();
    if (frame_hooks.pop_compile_frames != pop_compile_frames_hook) {
        s_previous_pop_hook = frame_hooks.pop_compile_frames;
        frame_hooks.pop_compile_frames = pop_compile_frames_hook;
        set_kframe_hooks(frame_hooks);
    }

    KSYM_HOOKS symbol_hooks = ksym_hooks();
    symbol_hooks.compiling_program = hook_compiling_program;
    symbol_hooks.compiling_command = hook_compiling_command;
    symbol_hooks.compile_state = hook_compile_state;
    set_ksym_hooks(symbol_hooks);

    ACTION_HOOKS action_hooks_now = action_hooks();
    action_hooks_now.compile_action_list = program_action_list;
    set_action_hooks(action_hooks_now);
}

void register_compiler()
{
    install_compiler_hooks();
}

void register_compiler_classes()
{
    register_class_CPLFRAME();
}
