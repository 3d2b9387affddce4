// Callers outside the program: text that the automation link, the session bus or a
// plug-in sends runs in a frame marked quiet and named after its caller (the transport
// and the peer). While such a frame stands on the stack the text is a remote caller's:
// the language answers core/remote_files.h's question about the work under way with the
// frame's mark, so the mark holds for text that goes on running later (a wait, a job of
// the queue). Local text the operator did not write (a graphic's layer macros, an
// effect's command text) runs in frames marked untrusted, guarded alike. Frames marked
// quiet for other reasons (settings read back) name no caller.
#pragma once

#include "klang/remote_files.h"

#include <QString>

class KFRAME;
struct KVAL;

// Marks the frame quiet and names its caller.
void name_remote_caller(KFRAME* frame, const QString& caller);
// Marks the frame quiet and untrusted, naming what the text is ("a layer's macro").
void name_untrusted_frame(KFRAME* frame, const QString& what);
// The mark of the nearest named frame on the stack; empty when none.
REMOTE_MARK running_frame_mark();

// Runs the text for the caller as execute_command_guarded does, in a frame named after
// the caller, and never lets an exception pass: a language error leaves its message in
// error_text, and so does any other failure (failure_text, or "The command failed: " and
// what failed), the frames back at the caller's. The value of the text, or null when it
// had none or failed.
const KVAL* execute_remote_text(const QString& text, const QString& caller, QString& error_text,
                                const QString& failure_text = QString());
// Local text the operator did not write, run as execute_command_guarded does in a frame
// marked untrusted; a language error leaves its message in error_text.
KVAL* execute_untrusted_text(const QString& text, const QString& what, QString& error_text);
// The value as text for the caller: empty for none (a command that gives no value).
QString remote_result_text(const KVAL* value);

// Called by execute_command_guarded with the frame it pushed: marks it with the mark of
// the execute_remote_text or execute_untrusted_text that runs it, if any.
void name_guarded_frame(KFRAME* frame);
// Called when a frame goes.
void forget_remote_caller(const KFRAME* frame);
