// PGM: one compiled unit of K text (a command-bar line, the macro editor's text, a macro
// file, a command dialog's call, internal text). It records where the text came from and
// how it was started, holds the text while the compiler reads it, and owns what the
// compiler made of it: the body (a list of ACTIONs in execution order), the program's
// variable symbols and the commands it defines. Every KCOMMAND that runs K text owns one,
// kept as the command's child beside its parameters.
#pragma once

#include "core/knode.h"

#include <QString>
#include <cstdint>
#include <vector>

class ACTION;
class KCOMMAND;
class KFRAME;
class KSYM;
struct KVAL;
struct COMMAND_TABLE_ENTRY;

// How a program was started (PGM::mode).
inline constexpr int PGM_COMMAND_BAR = 1;
inline constexpr int PGM_MACRO_EDITOR = 2;
inline constexpr int PGM_KFILE = 3;
inline constexpr int PGM_COMMAND_DIALOG = 4;
inline constexpr int PGM_INTERNAL = 5;
inline constexpr int PGM_SYSTEM = 6;
inline constexpr int PGM_COMMAND_EFFECT = 8;
inline constexpr int PGM_JOB = 9;

class PGM : public KNODE {
    DECLARE_KCLASS(PGM)

public:
    PGM();
    ~PGM() override;

    // Makes the text available to the compiler: a program with a path reads its file
    // once (decode_macro_text, klang/macro_files.h), or the text of the macro editor
    // document open on that path, unsaved changes and all; text handed over directly
    // stays as it is. An unreadable file raises "Could not read K program '%s'" and
    // leaves the program unloaded.
    void LoadText();
    // Forgets the text read from a file (text handed over directly is kept).
    void UnloadText();
    // Notes where the lines of the text begin, kept after the text is unloaded, so that
    // an error found while the program runs can name its line and column.
    void NoteLines();
    // The line and column (from 1) of a source position (from 1); false before the lines
    // were noted or without a position.
    bool PlaceOf(uint32_t position, int& line, int& column) const;

    // The first compiled action, or null for a program not compiled yet.
    ACTION* FirstAction() const;
    // Drops the compiled actions, variables and local commands (before a recompile).
    void ClearCompiled();

    int32_t variable_count = 0;   // variable slots a frame running this program needs
    KPTR<KNODE> local_commands;   // children: commands defined inside the program
    KPTR<KNODE> variables;        // children: the program's KSYMs, numbered in list order
    KPTR<KNODE> body;             // children: the compiled ACTIONs in execution order
    QString path;                 // the file the text comes from; empty for handed-over text
    QString text;
    std::vector<uint32_t> line_starts;   // offsets where the lines of the text begin
    uint8_t loaded = 0;           // 1 while text holds the file's text
    uint8_t mode = 0;             // PGM_*
    QString name;                 // the name a macro file was called by
    KPTR<KSYM> argument_count_variable;
    int32_t job_id = 0;           // the automation job a mode-9 program runs
    bool job_owner = false;       // made for the job itself (new_program_command, mode 9)
    bool keep_loaded = false;     // `noswap`: a command file stays loaded after its call
    // A file named from outside (the command line, a second copy of the program): its text
    // as it is on disk, never an open macro window's copy of it.
    bool file_on_disk = false;
    // The row of an anonymous command (new_program_command), freed with the program.
    COMMAND_TABLE_ENTRY* owned_row = nullptr;
};

// What a program needs of the automation queue, built later. Unset: nothing is handed on.
struct PGM_HOOKS {
    // The program made for an automation job has gone: the result of the frame then
    // current is the job's. Programs that merely copy mode 9 (commands defined inside a
    // job) do not report.
    void (*job_finished)(int32_t job_id, const KVAL* result) = nullptr;
};
void set_pgm_hooks(const PGM_HOOKS& hooks);
const PGM_HOOKS& pgm_hooks();

// The PGM a command owns (its PGM child), or null.
PGM* command_pgm(const KOBJ* command);
// Gives the command a program of its own, replacing one it had. Returns the program.
PGM* set_command_pgm(KCOMMAND* command, PGM* program);
// The program the frame runs (its command's), or null.
PGM* frame_program(const KFRAME* frame);

// An anonymous command (no name, a row of its own) whose program holds the text and the
// mode, ready for compile_program (klang/compiler.h); a mode-9 program made here is its
// job's own (job_owner). The command is a new temporary object: the caller takes a
// counted reference.
KCOMMAND* new_program_command(const QString& text, int mode);

// Fills the frames' program hooks (command_program, program_mode, program_name,
// program_file) and the symbols' program_locals and count_local hooks, keeping the
// others. Done at start-up; call again after replacing those hooks wholesale.
void install_pgm_hooks();
