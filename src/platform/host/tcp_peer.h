// The owner of the other end of a loopback TCP connection: the check that
// stands in for the peer credentials that a local socket carries.
#pragma once

#include <sys/types.h>

// The user that owns the socket at the other end of the connected loopback
// socket fd (found in the kernel's table of TCP sockets): 0, or -1 with
// errno (ENOENT when the other end is not a socket of this host).
int host_tcp_peer_uid(int fd, uid_t* uid);
