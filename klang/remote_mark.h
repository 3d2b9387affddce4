// The mark of the work under way: who asked for it (klang/remote_files.h judges by it).
// Objects that keep a name to open later keep the mark of whoever gave the name.
#pragma once

#include <QString>

class ARCHIVE;

// Empty for the operator's own work.
struct REMOTE_MARK {
    QString caller;          // "the automation link (\\.\PIPE\X, process 12)", "a preset"
    bool untrusted = false;  // local text the operator did not write, not a remote caller
    bool IsSet() const { return !caller.isEmpty(); }
};

// The mark of the frames that run (main thread), else the thread's own; what a thread
// started now is handed.
REMOTE_MARK current_remote_mark();

// The mark written or read where an object that keeps one writes itself into an image this
// run alone keeps and reads back (core/archive_queries.h: archive_keeps_givers), so that
// undo and copies of the object give it back with the name; nothing in any other archive,
// so the stored forms of files, the clipboard and a plug-in's graphic stay as they are and
// no mark is ever read from bytes that came from outside.
void serialize_name_giver(ARCHIVE& archive, REMOTE_MARK& mark);
