// The peer's user of a local socket, as the kernel recorded it at the connection.
#include "platform/local_socket_peer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

TEST(LocalSocketPeer, AConnectedPeerIsThisUserAndAnythingElseIsNobody)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    uid_t uid = 12345;
    EXPECT_TRUE(local_socket_peer_uid(ends[0], &uid));
    EXPECT_EQ(uid, ::geteuid());
    EXPECT_TRUE(local_socket_peer_is_own_user(ends[1]));
    ::close(ends[0]);
    ::close(ends[1]);

    // Not a socket, or no descriptor: the peer is not known, so not this user.
    int pipe_ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(local_socket_peer_is_own_user(pipe_ends[0]));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_FALSE(local_socket_peer_is_own_user(-1));
}
