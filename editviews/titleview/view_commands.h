// How the title views change a title: every key, click and drag ends in a command of the
// language, run by its name with its arguments in parameter order, as typed command text
// would run it: recorded for undo when the command is undoable and learned into the macro
// being recorded. Flag view_learned (1) for what the operator does; view_not_learned (5)
// for the intermediate steps of a mouse drag, which are run but never learned.
#pragma once

#include "klang/execute.h"

inline constexpr uint32_t view_learned = EXEC_RUN;
inline constexpr uint32_t view_not_learned = EXEC_RUN | EXEC_NO_LEARN;

// Runs the command; its integer result. A command this build does not know is reported
// on the status line and in the log ("command '<name>' is not available yet") and gives 0.
// The command's own errors pass as its exceptions.
int32_t run_view_command(const char16_t* name, const K_ARGS& args, uint32_t flags = view_learned);
