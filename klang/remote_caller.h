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

// What one remote caller's work showed where nobody sees a box: a command that says why it
// did nothing and returns (a save refused for its extension, a file that could not be
// read) gives a value all the same. While the scope stands, the first error shown while
// that caller's frames run (warnings aside) is kept, so that the door answers the caller
// with it as its error. Scopes nest (the innermost of the caller keeps it); main thread only.
class REMOTE_REPORTS {
public:
    // The caller as its frames are named (name_remote_caller).
    explicit REMOTE_REPORTS(const QString& caller);
    REMOTE_REPORTS(const REMOTE_REPORTS&) = delete;
    REMOTE_REPORTS& operator=(const REMOTE_REPORTS&) = delete;
    ~REMOTE_REPORTS();
    // The first error shown; empty when none was.
    const QString& First() const { return m_first; }

private:
    friend void note_remote_report(const QString& text);
    QString m_caller;
    QString m_first;
};
// The error layer's word of an error shown in a quiet frame.
void note_remote_report(const QString& text);

// Runs the text for the caller as execute_command_guarded does, in a frame named after
// the caller, and never lets an exception pass: a language error leaves its message in
// error_text, and so does any other failure (failure_text, or "The command failed: " and
// what failed), or an error the text showed and went on from (REMOTE_REPORTS), the frames
// back at the caller's. The value of the text, or null when it had none or failed.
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
