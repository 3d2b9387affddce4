// Unix socket names are held in a fixed field of the address (sun_path): a path that
// does not fit cannot be listened on or connected to, so it is refused before it is tried.
#pragma once

#include <QString>

// The most bytes a socket path may have (the field less its terminating zero).
int local_socket_path_limit();
// Empty when the path fits; else the reason, naming the path and both lengths.
QString local_socket_path_problem(const QString& path);
