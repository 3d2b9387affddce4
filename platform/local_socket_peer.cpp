/*
 * Asks the kernel which user is at a socket's other end and compares it with this process's
 * effective user; when the kernel gives no answer, the peer counts as someone else.
 */
#include "platform/local_socket_peer.h"

#include <sys/socket.h>
#include <unistd.h>

bool local_socket_peer_uid(qintptr descriptor, uid_t* uid)
{
    if (descriptor < 0)
        return false;
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    *uid = peer.uid;
    return true;
}

bool local_socket_peer_is_own_user(qintptr descriptor)
{
    uid_t uid = 0;
    return local_socket_peer_uid(descriptor, &uid) && uid == ::geteuid();
}
