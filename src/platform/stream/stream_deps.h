// Services of other layers that the streams call. Each has a stand-in here
// (a weak definition in stream_deps.cpp) that the layer's own definition
// replaces when it is linked into the library.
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
// pair[1] the requests to it. 0, or -1 (errno set). The stand-in reaches
// nothing (ENOENT).
int ipc_attach(const char* name, int argc, char** argv, al_stream** pair);
