// Finding a running program by the name of its program file, among the processes of the
// user who runs this one (another user's processes are never looked at).
#pragma once

#include <QString>
#include <cstdint>

// The id of the first of the user's processes whose program file's name matches name, or
// else alternate (when not empty); -1 when none does. A name longer than four characters
// that does not end in ".exe" matches every program whose file name begins with exactly
// those characters (case counts); any other name matches a file name equal to it in any
// case. path, when given, receives the matching program's full path and is left alone
// when nothing matches.
int64_t FindRunningProcess(const QString& name, const QString& alternate = QString(), QString* path = nullptr);

// The name rule alone: whether a program file's name matches name.
bool process_name_matches(const QString& name, const QString& base_name);

// Where the process table is read ("/proc"); tests point it at a table of their own.
void set_process_table_root(const QString& root);
