// Who is at the other end of a local (Unix) socket: the kernel's record of the peer's
// credentials, taken when it connected.
#pragma once

#include <QtGlobal>

#include <sys/types.h>

// The user id of the process at the other end of a connected local socket; false when the
// system does not say (not a local socket, already closed).
bool local_socket_peer_uid(qintptr descriptor, uid_t* uid);
// The peer runs as the same user as this process.
bool local_socket_peer_is_own_user(qintptr descriptor);
