#include "klang/pgm.h"

#include "klang/action.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/ksym.h"
#include "klang/macro_files.h"
#include "klang/user_commands.h"

#include <algorithm>

IMPLEMENT_KCLASS(PGM, KNODE, 1, "pgm")

namespace
{
PGM_HOOKS g_pgm_hooks;

PGM* as_pgm(const KOBJ* object)
{
    return object && object->IsKindOf(SERIAL_CLASS_OF(PGM)) ? static_cast<PGM*>(const_cast<KOBJ*>(object))
                                                            : nullptr;
}

KOBJ* hook_command_program(const KOBJ* command)
{
    return command_pgm(command);
}

int hook_program_mode(const KOBJ* program)
{
    const PGM* pgm = as_pgm(program);
    return pgm ? pgm->mode : 0;
}

QString hook_program_name(const KOBJ* program)
{
    const PGM* pgm = as_pgm(program);
    return pgm ? pgm->name : QString();
}

QString hook_program_file(const KOBJ* program)
{
    const PGM* pgm = as_pgm(program);
    return pgm ? pgm->path : QString();
}

bool hook_program_place(const KOBJ* program, uint32_t position, int* line, int* column)
{
    const PGM* pgm = as_pgm(program);
    return pgm && line && column && pgm->PlaceOf(position, *line, *column);
}

KNODE* hook_program_locals(KOBJ* program)
{
    PGM* pgm = as_pgm(program);
    return pgm ? pgm->variables.get() : nullptr;
}

void hook_count_local(KOBJ* program)
{
    if (PGM* pgm = as_pgm(program))
        ++pgm->variable_count;
}

} // namespace

PGM::PGM() : KNODE(&kclass_PGM)
{
    local_commands = new KNODE;
    variables = new KNODE;
    body = new KNODE;
}

PGM::~PGM()
{
    // The job's result is the value the program left in the frame that is current now.
    // Only the program made for the job reports: a command defined inside it copies the
    // mode (and the job) but is not the job.
    if (mode == PGM_JOB && job_owner && g_pgm_hooks.job_finished) {
        try {
            g_pgm_hooks.job_finished(job_id, &current_kframe()->result);
        } catch (...) {
            // A destructor throws nothing; the queue reports its own faults.
        }
    }
    // The body's actions and the symbols go with their list heads; the heads empty their
    // children when the last reference goes.
    if (body)
        body->DetachChildren();
    if (variables)
        variables->DetachChildren();
    // A recursive local command holds itself through its body: detaching it alone would
    // leave it alive for good.
    if (local_commands)
        release_command_list(local_commands.get());
    delete owned_row;
}

void PGM::LoadText()
{
    if (loaded || path.isEmpty())
        return;
    QString read;
    const MACRO_FILE_HOOKS& hooks = macro_file_hooks();
    if (!file_on_disk && hooks.editor_document && hooks.editor_document(path, &read)) {
        // The editor's text, saved or not, is what the user sees and means to run.
    } else if (!read_macro_file(path, read)) {
        k_error("Could not read K program '%s'", path);
    }
    text = read;
    loaded = 1;
}

void PGM::UnloadText()
{
    if (!loaded)
        return;
    loaded = 0;
    text.clear();
}

void PGM::NoteLines()
{
    line_starts.assign(1, 0);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        // CR LF ends one line, as the lexer reads it.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        line_starts.push_back(uint32_t(i + 1));
    }
}

bool PGM::PlaceOf(uint32_t position, int& line, int& column) const
{
    if (position == 0 || line_starts.empty())
        return false;
    const uint32_t offset = position - 1;
    const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    line = int(after - line_starts.begin());
    column = int(offset - line_starts[size_t(line - 1)]) + 1;
    return true;
}

ACTION* PGM::FirstAction() const
{
    KNODE* first = body ? body->GetFirstChild() : nullptr;
    return first && first->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(first) : nullptr;
}

void PGM::ClearCompiled()
{
    body->DetachChildren();
    variables->DetachChildren();
    release_command_list(local_commands.get());
    variable_count = 0;
}

PGM* command_pgm(const KOBJ* command)
{
    if (!command || !command->IsKindOf(SERIAL_CLASS_OF(KNODE)))
        return nullptr;
    for (KNODE* child = static_cast<const KNODE*>(command)->GetFirstChild(); child; child = child->GetNext())
        if (PGM* pgm = as_pgm(child))
            return pgm;
    return nullptr;
}

PGM* set_command_pgm(KCOMMAND* command, PGM* program)
{
    if (!command || !program)
        return program;
    KPTR<PGM> hold(program);
    if (PGM* old = command_pgm(command)) {
        if (old == program)
            return program;
        old->Detach();
    }
    if (program->IsLinked())
        program->Detach();
    command->AttachLastChild(program);
    return program;
}

PGM* frame_program(const KFRAME* frame)
{
    return frame ? command_pgm(frame->Command()) : nullptr;
}

KCOMMAND* new_program_command(const QString& text, int mode)
{
    auto* row = new COMMAND_TABLE_ENTRY{};
    row->flags = uint16_t(PT_INT);
    row->scope = SCOPE_LOCAL;

    auto* program = new PGM;
    program->owned_row = row;
    program->text = text;
    program->mode = uint8_t(mode);
    program->job_owner = mode == PGM_JOB;

    auto* command = new KCOMMAND(row);
    row->command = command;
    set_command_pgm(command, program);
    return command;
}

void set_pgm_hooks(const PGM_HOOKS& hooks)
{
    g_pgm_hooks = hooks;
}

const PGM_HOOKS& pgm_hooks()
{
    return g_pgm_hooks;
}

void install_pgm_hooks()
{
    KFRAME_HOOKS frame_hooks = kframe_hooks();
    frame_hooks.command_program = hook_command_program;
    frame_hooks.program_mode = hook_program_mode;
    frame_hooks.program_name = hook_program_name;
    frame_hooks.program_file = hook_program_file;
    frame_hooks.program_place = hook_program_place;
    set_kframe_hooks(frame_hooks);

    KSYM_HOOKS symbol_hooks = ksym_hooks();
    symbol_hooks.program_locals = hook_program_locals;
    symbol_hooks.count_local = hook_count_local;
    set_ksym_hooks(symbol_hooks);
}

void register_pgm()
{
    install_pgm_hooks();
}

void register_pgm_classes()
{
    register_class_PGM();
}
