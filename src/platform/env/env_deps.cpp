// Weak stand-in for the host name of the IPC layer.
#include "platform/env/env_deps.h"

#include <unistd.h>

#include <cassert>
#include <cstring>

__attribute__((weak)) int ipc_hostname(char* buffer, int size) {
    assert(buffer && size > 0);
    if (gethostname(buffer, static_cast<size_t>(size)) != 0 || !memchr(buffer, 0, static_cast<size_t>(size))) {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}
