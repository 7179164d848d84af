// Services of other layers that the streams call: the logical names
// (platform/path/path.h) and the IPC layer's descriptor and attach
// (platform/ipc/ipc.h), which stand above the streams and come through the
// hook.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/lock/lock.h"  // close_fd, al_fcntl and al_flock
#include "platform/stream/stream.h"

// The bytes of an expansion (EXPAND_PATH_SIZE of path.h).
enum { PATH_EXPAND_MAX = 4096 };

// _explode_fname: the next candidate of a logical name; 0 when there is none.
inline int strm_explode(char* out, const char* name, explode_state* state, const char* context, int retry) {
    if (al_hook.explode) return al_hook.explode(out, name, state, context, retry);
    if (!retry) al_set_error(ENOENT);
    return 0;
}

// expand_path_vars: ${NAME} references of a path expanded into out
// (PATH_EXPAND_MAX bytes). 1 (2 when ${DYN_PATH_ELEMS} occurs), 0 on failure.
inline int strm_expand(char* out, const char* text, int flags) {
    if (al_hook.expand) return al_hook.expand(out, text, flags);
    out[0] = 0;
    al_set_error(EINVAL);
    return 0;
}

// The descriptor behind an IPC stream of the socket or pipe transport, or -1.
inline int strm_ipc_fileno(const al_stream* s) { return al_hook.ipc_fileno ? al_hook.ipc_fileno(s) : -1; }
