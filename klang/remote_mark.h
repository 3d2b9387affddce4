// The mark of the work under way: who asked for it (klang/remote_files.h judges by it).
// Objects that keep a name to open later keep the mark of whoever gave the name.
#pragma once

#include <QString>

// Empty for the operator's own work.
struct REMOTE_MARK {
    QString caller;          // "the automation link (\\.\PIPE\X, process 12)", "a preset"
    bool untrusted = false;  // local text the operator did not write, not a remote caller
    bool IsSet() const { return !caller.isEmpty(); }
};

// The mark of the frames that run (main thread), else the thread's own; what a thread
// started now is handed.
REMOTE_MARK current_remote_mark();
