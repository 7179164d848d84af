// Services of other layers that the streams call. Each has a stand-in here
// (a weak definition in stream_deps.cpp) that the layer's own definition
// replaces when it is linked into the library.
#pragma once

#include "platform/stream/stream.h"

// Releases the process's record locks on the descriptor and closes it.
int close_fd(int fd);

// Expands ${NAME} references of a path into out (PATH_EXPAND_MAX bytes).
// 1 (2 when ${DYN_PATH_ELEMS} occurs), 0 on failure.
enum { PATH_EXPAND_MAX = 4096 };
int expand_path_vars(char* out, const char* text, int flags);

// The descriptor behind an IPC stream of the socket or pipe transport, or -1.
int ipc_conn_fileno(const al_stream* s);
