// A connected pair of local stream sockets (close-on-exec) for tests of
// the wait loop and the socket layer: a and b are its two ends; the test
// closes them.
#pragma once

#include <sys/socket.h>

#include <gtest/gtest.h>

namespace zt {

struct SocketPair {
    int a = -1;
    int b = -1;
    SocketPair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        a = sv[0];
        b = sv[1];
    }
};

}  // namespace zt
