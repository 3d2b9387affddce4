// The remote-callers log: what callers from outside the program (the automation link, the
// session bus, plug-ins) were refused, which of them shut it down, and when the link's
// clients came and went. It lies beside the program's log, in the same folder, under a
// name and rotation of its own, so that the traffic the program's log records (every link
// message and reply) cannot roll these lines out. A line that repeats the one before is
// counted, not written again; the count is told when another line comes, every 10,000
// repeats and when the log stops.
//
// Callers keep their lines in the program's log as well: remote_log only adds this one.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Adds the line (no line end needed); from any thread. Nothing is written before
// remote_log_start.
void remote_log(const QString& line);

// The log's place: "<folder>/RemoteCallers.txt", the older files "RemoteCallers_1.txt" ...
// Start-up passes the folder of the program's log.
constexpr int remote_log_files_to_keep = 4;
constexpr int64_t remote_log_max_bytes = 500000;
constexpr int remote_log_repeats_told_every = 10000;
void remote_log_start(const QString& folder);
// Tells a repeat count still pending and stops writing (the program's exit; tests).
void remote_log_stop();
// The files, the current one first; empty while stopped.
QStringList remote_log_files();
