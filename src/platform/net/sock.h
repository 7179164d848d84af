// TCP sockets over IPv4: connecting by host name or address with retries
// and a connect time-out, the "unique socket" rendezvous by which a parent
// listens on a loopback port that the system chose and a started child
// connects back to it, option flags, and sending and receiving with a
// time-out in seconds. SIGPIPE never fires: a closed peer is a failure.
#pragma once

#include <cstdint>

// Option flags (sock_set_options and the connect operations).
enum : int32_t {
    SOCK_OFFICIAL_NAME = 0x01,  // sock_connect: replace the host text by its official name, cut at its first '.'
    SOCK_RETRY = 0x02,          // retry a refused connection
    SOCK_LINGER = 0x04,         // SO_LINGER on, 5 seconds
    SOCK_NODELAY = 0x08,        // TCP_NODELAY on
    SOCK_BLOCKING = 0x10,       // blocking mode
    SOCK_NONBLOCKING = 0x20,    // non-blocking mode (wins over SOCK_BLOCKING)
    SOCK_KEEPALIVE = 0x80,      // SO_KEEPALIVE on
};

// The process's socket settings. The defaults are those of the product; a
// program (or a test) may change them.
struct SockSettings {
    int32_t connect_retries;   // further attempts after a refused connect with SOCK_RETRY: 11
    int32_t retry_delay_ms;    // pause before each: 1000
    int32_t accept_timeout_ms; // AcceptUniqueSocket waits this long for its peer: 60000
};
SockSettings* sock_settings(void);

// A new TCP socket connected to host (a dotted IPv4 address, else a name)
// at port (a negative port is taken as its absolute value; 0 is refused),
// with the retry of SOCK_RETRY and no time-out, then the option flags. With
// SOCK_OFFICIAL_NAME and a host found by name, *host is replaced by newly
// allocated text (mal_alloc; the caller's old text is not freed). The
// socket, or -1 (logged).
int sock_connect(char** host, int32_t flags, int port);
// Connects socket to address (a sockaddr_in) with the retry of SOCK_RETRY
// and, when timeout is not -1, a wait of at most timeout seconds per
// attempt; on success applies the option flags. 0, or -1; *timed_out is 1
// when the time-out passed. A failed switch of blocking mode fails the
// connect.
int sock_wait_connect(int socket, const void* address, int32_t flags, int timeout, int* timed_out);

// A listening TCP socket on a loopback port that the system chose (backlog
// 1, close-on-exec): host_buffer (256 bytes) receives the address to
// connect to, *port_out the port in host order. The socket, or -1.
int ListenUnique(char* host_buffer, int* port_out);
// Connects to host at port without retry or time-out: the socket, or -1.
int ConnectUniqueSocket(const char* host, int port);
// Accepts one connection of a process of this user from this host, waiting
// at most sock_settings()->accept_timeout_ms in all; other peers are refused
// and dropped. The new socket (options unchanged), or -1 (ETIMEDOUT when
// none came in time).
int AcceptUniqueSocket(int listen_socket);

// Applies the option bits in the order blocking mode, linger, TCP_NODELAY,
// keep-alive: 0, or -1 at the first failure.
int sock_set_options(int32_t flags, int socket);
int sock_set_reuseaddr(int socket);
int sock_set_linger(int socket);
// Inheritable by started programs (flag non-zero) or not: 1, or 0 on failure.
int sock_set_inherit(int handle, int flag);
// The peer's address in dotted form, NUL-ended, in buffer: its length, or -1
// when there is no peer or it does not fit into size bytes with its NUL.
int sock_peer_address(int socket, char* buffer, int size);
void sock_shutdown(int socket);
void sock_shutdown_close(int socket);
void sock_close(int socket);

// Writes the whole block, for at most timeout seconds (-1: no limit): the
// length, or -1. On the time-out the socket is closed and *timed_out is 1:
// the caller must not use the socket again.
int SockSend(int socket, const void* buffer, int length, int timeout, int* timed_out);
// One receive of at most length bytes, waiting at most timeout seconds (-1:
// no limit): the count (above 0), 0 when length is not positive, -1 on
// failure, when the peer closed or on the time-out (*timed_out 1).
int SockRecv(int socket, void* buffer, int length, int timeout, int* timed_out);

struct servent;
// The TCP service entry of a name (cached), or NULL.
const servent* ipc_getservbyname(const char* name);
