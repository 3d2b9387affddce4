// While a sequence plays or waits at a pause (or the effect document plays), the program
// graphic is the run's: its own steps and the command events it runs change it, and so do
// the resumes, takes and cancels that steer it; nothing else does. Every road that would
// change the program graphic from outside the run (a key typed into its window, a command
// that works on the current graphic, a file read into it, a paste, a clear, a transfer)
// asks here first and is refused with the reason on the status line and in the log (a
// remote caller gets it as its error), the graphic left as it was.
#pragma once

#include <QString>

class DIVUD_DOC;

// The reason a change of the document is refused now: it is the program graphic, a run
// holds it, and what asks is not one of the run's command events. Empty when the document
// may change (any document outside a run, any other document during one).
QString program_change_refusal(const DIVUD_DOC* document);
// The same for the operator's own input (a key typed, a shortcut), which is never one of
// the run's steps whatever command text stands on the language's stack.
QString program_input_refusal(const DIVUD_DOC* document);
// Whether a run holds the program graphic now (whatever asks).
bool program_held_by_run();
// The reason said where the operator sees it: the status line and the log.
void show_refusal(const QString& reason);
// The same for work a command does: a remote caller gets the reason as its error (thrown
// here); a macro of the desk goes on after the refusal.
void refuse_command(const QString& reason);
// program_change_refusal, said by refuse_command when there is one: true when refused.
bool refuse_program_change(const DIVUD_DOC* document);
