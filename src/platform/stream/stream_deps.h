// Services of other layers that the streams call: path expansion and the
// IPC layer's descriptor and attach (platform/ipc/ipc.h).
#pragma once

#include <cstdint>

#include "platform/lock/lock.h"  // close_fd, al_fcntl and al_flock
#include "platform/stream/stream.h"

// Expands ${NAME} references of a path into out (PATH_EXPAND_MAX bytes).
// 1 (2 when ${DYN_PATH_ELEMS} occurs), 0 on failure.
enum { PATH_EXPAND_MAX = 4096 };
int expand_path_vars(char* out, const char* text, int flags);

// The descriptor behind an IPC stream of the socket or pipe transport, or -1.
int ipc_conn_fileno(const al_stream* s);

// Starts or reaches the server program of an attach text ("host!program"),
// passing it argc arguments, and fills pair: pair[0] carries its replies,
// pair[1] the requests to it. 0, or -1 (logged).
int ipc_attach(const char* name, int argc, char** argv, al_stream** pair);
