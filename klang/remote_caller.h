// Callers outside the program: text that the automation link, the session bus or a
// plug-in sends runs in a frame marked remote and named after its caller (the transport
// and the peer). While such a frame stands on the stack the text is a remote caller's:
// what it may do to files is decided by core/remote_files.h, and the log names the caller
// of what it did (a shutdown). Frames marked remote for other reasons (settings read back,
// a layer's macro run on its own) name no caller.
#pragma once

#include <QString>

class KFRAME;
struct KVAL;

// Marks the frame remote and names its caller.
void name_remote_caller(KFRAME* frame, const QString& caller);
// The caller of the nearest named frame on the stack; empty when no remote caller's
// text runs.
QString running_remote_caller();
bool remote_caller_active();

// Runs the text for the caller as execute_command_guarded does, in a frame named after
// the caller, and never lets an exception pass: a language error leaves its message in
// error_text, and so does any other failure (failure_text, or "The command failed: " and
// what failed), the frames back at the caller's. The value of the text, or null when it
// had none or failed.
const KVAL* execute_remote_text(const QString& text, const QString& caller, QString& error_text,
                                const QString& failure_text = QString());
// The value as text for the caller: empty for none (a command that gives no value).
QString remote_result_text(const KVAL* value);

// Called by execute_command_guarded with the frame it pushed: names it after the caller of
// the execute_remote_text that runs it, if any.
void name_guarded_frame(KFRAME* frame);
// Called when a frame goes.
void forget_remote_caller(const KFRAME* frame);
