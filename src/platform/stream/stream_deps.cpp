// Stand-ins for the services of other layers that the streams call (see
// stream_deps.h): no IPC descriptors or attaches.
// Weak, so the layers' own definitions take their place.
#include "platform/stream/stream_deps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/host/last_error.h"

__attribute__((weak)) int ipc_conn_fileno(const al_stream*) { return -1; }

__attribute__((weak)) int ipc_attach(const char*, int, char**, al_stream**) {
    al_set_error(ENOENT);
    return -1;
}
